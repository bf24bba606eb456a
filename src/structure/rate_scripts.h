// Per-site results painted on a structure: each mapped residue's fitted rate
// in the temperature-factor column of a copy of the chain, and PyMOL and
// ChimeraX scripts that colour the chain by it on a ramp that readers with
// any colour vision tell apart (viridis, five steps), grey where a residue has
// no fitted site, and that draw the strongest correlated pairs as distance
// lines between their alpha carbons.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pdb_reader.h"
#include "residue_map.h"

namespace talwick {

constexpr int kPairsDrawn = 20;      // strongest pairs drawn on the structure
constexpr double kNoRate = -1.0;     // temperature factor of a residue without a fitted site

// Two alignment columns that change together.
struct PairLink_ {
  int column_a = 0;
  int column_b = 0;
};

// The count strongest pairs of a pair table (a header row naming site_i,
// site_j and delta_lnl, and maybe fit, q and q_chi2): where the table has a
// fit column, only pairs whose fit ended `ok`; by q, smallest first (q_chi2
// where no row has a q), then by delta_lnl, largest first; ties keep the
// table's order.  A pair with neither a q nor a delta_lnl is passed over; one
// without a q comes after those with one.  A table without the named columns
// is refused (status 1) naming tableName.
std::vector<PairLink_> StrongestPairs(FILE* table, const char* tableName, int count);

// Sets the temperature factor of every atom of the chain to the rate of the
// column its residue maps to (rates per column, negative for none), or kNoRate.
// Rates at or above 1000 are written as 999.99, which is all the column holds.
void PaintRates(Chain_* chain, const ResidueMap_& map, const std::vector<double>& rates);

// The scripts that load "<object>.pdb" as object, colour it by temperature
// factor and draw the pairs.
void PrintRatesPymol(FILE* out, const std::string& object, const ResidueMap_& map,
                     const std::vector<double>& rates, const std::vector<PairLink_>& pairs);
void PrintRatesChimerax(FILE* out, const std::string& object, const ResidueMap_& map,
                        const std::vector<double>& rates, const std::vector<PairLink_>& pairs);

}  // namespace talwick
