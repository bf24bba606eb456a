// Tables a user reads more easily than "corrs.out": a tab-separated table with
// a header row, and an SVG picture of the pairs.  Both are made from the lines
// of "corrs.out" alone, so a merged set of shards gives the same tables as a
// whole run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace talwick {

// One line of "corrs.out".
struct CorrLine_ {
  int site1 = 0;
  int site2 = 0;
  int helix1 = -1;
  int helix2 = -1;
  double distance = -1.0;
  double basic = 0.0;
  int basicCount = 0;
  double gob = 0.0;
  int gobCount = 0;
  double improvement = 0.0;
  double startLnL = 0.0;
  double fittedLnL = 0.0;
  bool fitted = false;  // the line carries the fitted frequencies and rates
  double pi[4] = {0.0, 0.0, 0.0, 0.0};
  double rates[4] = {0.0, 0.0, 0.0, 0.0};
};

// Reads every line of a "corrs.out" stream.  A line that does not have the
// report's form ends the run with a message naming fileName and the line
// number (status 1).
std::vector<CorrLine_> ReadCorrs(FILE* in, const char* fileName);
// One row per line with the header row site_i, site_j, helix_i, helix_j,
// distance, basic, basic_count, gob, gob_count, delta_lnl, start_lnl,
// fitted_lnl, pi0..pi3, r0..r3; the last eight are empty for a pair without
// fitted values.  Numbers keep the six decimals of "corrs.out".
void WriteCorrsTable(FILE* out, const std::vector<CorrLine_>& lines);
// A site-by-site picture: DeltaLnL of each pair above the diagonal, the
// structure distance below it where known, each with its colour scale, and the
// site numbers along both axes.
void WriteCorrsPicture(FILE* out, const std::vector<CorrLine_>& lines);

}  // namespace talwick
