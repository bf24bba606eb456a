/*
 * Formats per-site results as tab-separated rows on a stream that the caller opens and closes.
 * Both writers print a header, then walk the NumSites columns upwards and skip those their mask
 * rejects, so the site field can jump. The result arrays are only read, so the fit must have
 * filled them first.
 */
#include "likelihood/tables.h"

#include <charconv>
#include <cmath>

#include "base/aalist.h"
#include "base/globals.h"
#include "base/numbers.h"

namespace talwick {

namespace {

int SequencesWithResidue(char** seqs, int site) {
  int count = 0;
  for (int i = 0; i < NumSeqs; i++) {
    if (InTreeRow(i) && frombase(static_cast<unsigned char>(seqs[i][site])) < kNumResidues) {
      count++;
    }
  }
  return count;
}

}  // namespace

void WriteSiteTable(FILE* out, const int* mask, double** classFreqs, const double* siteLnL,
                    const double* siteRates, char** seqs, const SiteInterval_* intervals) {
  fputs(
      "site\trate\tclass1_freq\tclass2_freq\tlog_likelihood\tfitted\trate_lo\t"
      "rate_hi\tfreq_lo\tfreq_hi\tat_bound\tn_with_residue\n",
      out);
  for (int i = 0; i < NumSites; i++) {
    if (mask[i] <= 0) continue;
    const bool fitted = siteLnL[i] != 0.0;
    const double f = classFreqs[i][0];
    std::string ends[4] = {"NA", "NA", "NA", "NA"};
    std::string bound = "NA";
    if (fitted) {
      // From here an empty string means nothing at a bound yet; a rate of 10.0 with its upper end
      // cut builds "rate,rate_hi".
      bound.clear();
      if (siteRates[i] >= kRateSearchEnd) bound = "rate";
      if (intervals != nullptr) {
        const SiteInterval_& v = intervals[i];
        // These three arrays share the index k with ends, so their order must match the header's
        // interval columns.
        const double values[4] = {v.rateLo, v.rateHi, v.freqLo, v.freqHi};
        const bool cut[4] = {v.rateLoCut, v.rateHiCut, v.freqLoCut, v.freqHiCut};
        const char* names[4] = {"rate_lo", "rate_hi", "freq_lo", "freq_hi"};
        for (int k = 0; k < 4; k++) {
          ends[k] = PlainNumber(values[k]);
          if (!cut[k]) continue;
          if (!bound.empty()) bound += ',';
          bound += names[k];
        }
      }
      if (bound.empty()) bound = "no";
    }
    // Class 2 is derived from f, so 0.25 gives 0.75 and classFreqs[i][1] is not read.
    fprintf(out, "%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\n", i,
            PlainNumber(siteRates[i]).c_str(), PlainNumber(f).c_str(), PlainNumber(1.0 - f).c_str(),
            fitted ? PlainNumber(siteLnL[i]).c_str() : "NA", fitted ? "yes" : "no", ends[0].c_str(),
            ends[1].c_str(), ends[2].c_str(), ends[3].c_str(), bound.c_str(),
            SequencesWithResidue(seqs, i));
  }
}

void WriteSimTable(FILE* out, const int* mask, double** classFreqs, const double* siteRates) {
  fputs("site\trate\tclass1_freq\n", out);
  for (int i = 0; i < NumSites; i++) {
    // Stricter than the site table's test: a mask entry of 2 gets a row there but none here.
    if (mask[i] != 1) continue;
    fprintf(out, "%d\t%s\t%s\n", i, PlainNumber(siteRates[i]).c_str(),
            PlainNumber(classFreqs[i][0]).c_str());
  }
}

}  // namespace talwick
