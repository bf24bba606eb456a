// Tables a user reads more easily than "corrs.out": a tab-separated table with
// a header row, and an SVG picture of the pairs.  A shard writes its pairs'
// table and the merge reads them back exactly, so a merged set of shards gives
// the same tables as a whole run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace talwick {

// How a pair's fit ended: normally, at the search's evaluation limit, with
// a frequency at or below 1e-5 or a rate at or above 1e5, or not at all (a
// pair of PAIRMODE 0 or 1 whose properties do not correlate enough).
enum class PairFit { kOk, kCycleLimit, kAtBound, kUnfitted };

// The word of the table for fit, and back; false for a word that is none.
const char* PairFitWord(PairFit fit);
bool ReadPairFitWord(const char* word, PairFit* fit);

// One pair of a scan: the values of its "corrs.out" line, with every number
// as computed (not rounded to the line's six decimals).
struct CorrLine_ {
  int site1 = 0;
  int site2 = 0;
  int helix1 = -1;
  int helix2 = -1;
  double distance = -1.0;  // below 0: unknown
  double basic = 0.0;
  int basicCount = 0;
  double gob = 0.0;
  int gobCount = 0;
  double improvement = 0.0;
  double startLnL = 0.0;
  double fittedLnL = 0.0;
  double pi[4] = {0.0, 0.0, 0.0, 0.0};   // the fitted model (when fitted)
  double rates[4] = {0.0, 0.0, 0.0, 0.0};
  PairFit fit = PairFit::kUnfitted;
  bool structure = true;  // false: the scan had no structure (helix and distance unknown)
  std::string residue1;   // the structure's residue of each site ("A:58"); empty: unknown
  std::string residue2;
};

// The tests of every line of a scan: p_chi2 from lr and df, p_null from a
// null (NaN without one), q_chi2 and q by Benjamini-Hochberg from p_chi2 and
// p_null over the pairs whose fit ended `ok` (NaN for the others).
struct PairTests_ {
  int df = 0;
  std::vector<double> pChi2;
  std::vector<double> pNull;
  std::vector<double> qChi2;
  std::vector<double> q;
};

// The table of a scan, "corrs.tsv": a header row and one row per line with
// site_i, site_j, helix_i, helix_j, distance, basic, basic_count, gob,
// gob_count, delta_lnl, start_lnl, fitted_lnl, pi0..pi3, r0..r3, residue_i,
// residue_j, lr (2 delta_lnl), df, p_chi2, p_null, q_chi2, q and fit.  Numbers have the
// fewest digits that read back to the same double; NA marks a missing value:
// every likelihood, model and test column of an unfitted pair, an unknown
// distance or residue, and the helix fields of a scan without a structure.
// Without tests (null), the test columns p_null, q_chi2 and q are NA and
// p_chi2 is still given; the table then reads back into the same lines.
void WriteCorrsTable(FILE* out, const std::vector<CorrLine_>& lines, const PairTests_* tests,
                     int df);
// Reads a table written by WriteCorrsTable.  A table of another form ends the
// run naming fileName and the line (status 1).
std::vector<CorrLine_> ReadCorrsTable(FILE* in, const char* fileName);
// A site-by-site picture: DeltaLnL of each pair above the diagonal (grey for
// a pair that was not fitted), the structure distance below it where known,
// each with its colour scale, and the site numbers along both axes.  With
// tests, the 20 strongest discoveries (fits that ended ok, by q then gain)
// are outlined in black.
void WriteCorrsPicture(FILE* out, const std::vector<CorrLine_>& lines,
                       const PairTests_* tests = nullptr);

// One pair of a null scan: the replicate it was drawn from and its line.
struct NullLine_ {
  int replicate = 0;
  CorrLine_ line;
};

// "null_pairs.tsv": a header row (replicate, site_i, site_j, delta_lnl, fit)
// and one row per null pair, delta_lnl with every digit (NA unfitted).
void WriteNullTable(FILE* out, const std::vector<NullLine_>& lines);
// Reads such a table back exactly; a file that is not one ends the run,
// naming the file and line.
std::vector<NullLine_> ReadNullTable(const std::string& name);

}  // namespace talwick
