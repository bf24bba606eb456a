/*
 * Writes per-site results as tab-separated tables, one line for each site the mask selects. Both
 * writers format their doubles through one helper, so no precision is lost and non-finite values
 * become NA. The site and sequence counts come from globals that must be set before a call.
 */
#include "programs/tables.h"

#include <charconv>
#include <cmath>

#include "base/aalist.h"
#include "base/globals.h"

namespace talwick {

std::string PlainNumber(double value) {
  if (!std::isfinite(value)) return "NA";
  // Fixed notation without a precision gives the shortest digits that read back as the same
  // double, so 1e-7 becomes 0.0000001; 400 characters hold even the longest, about 330.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

namespace {

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

int SequencesWithResidue(char** seqs, int site) {
  int count = 0;
  for (int i = 0; i < NumSeqs; i++) {
    if (SeqsInTree[i] && frombase(static_cast<unsigned char>(seqs[i][site])) < kNumResidues) {
      count++;
    }
  }
  return count;
}

}  // namespace

void WriteSiteTable(FILE* out, const int* mask, double** classFreqs, const double* siteLnL,
                    const double* siteRates, char** seqs) {
  fputs("site\trate\tfreq_class0\tfreq_class1\tlog_likelihood\tfitted\tat_bound\tn_with_residue\n",
        out);
  for (int i = 0; i < NumSites; i++) {
    if (mask[i] <= 0) continue;
    // A log-likelihood of exactly 0 marks an unfitted site: its rate and frequencies are still
    // printed, but log_likelihood and at_bound become NA.
    const bool fitted = siteLnL[i] != 0.0;
    const double f = classFreqs[i][0];
    fprintf(out, "%d\t%s\t%s\t%s\t%s\t%s\t%s\t%d\n", i, PlainNumber(siteRates[i]).c_str(),
            PlainNumber(f).c_str(), PlainNumber(1.0 - f).c_str(),
            fitted ? PlainNumber(siteLnL[i]).c_str() : "NA", fitted ? "yes" : "no",
            fitted ? YesNo(siteRates[i] >= kRateSearchEnd) : "NA", SequencesWithResidue(seqs, i));
  }
}

void WriteSimTable(FILE* out, const int* mask, double** classFreqs, const double* siteRates) {
  fputs("site\trate\tfreq_class0\n", out);
  for (int i = 0; i < NumSites; i++) {
    // Stricter than the site table: a mask value of 2 is listed there but skipped here.
    if (mask[i] != 1) continue;
    fprintf(out, "%d\t%s\t%s\n", i, PlainNumber(siteRates[i]).c_str(),
            PlainNumber(classFreqs[i][0]).c_str());
  }
}

}  // namespace talwick
