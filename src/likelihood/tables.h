// Tab-separated tables that a user can read into a spreadsheet, R or pandas as
// they are: a header row, one row per site, "NA" for a missing value, numbers
// written plainly with every digit needed to read back the same double.  They
// are written beside the system's own files, which stay as they are.
//
// Sites are alignment columns counted from 0.  "class1" is the first class of
// a site's split (residues below the site's mean property value, state 0,
// the letter A of a simulated alignment), as in "SiteL.crypt"; "class2" the
// rest (state 1, K).
#pragma once

#include <cstdio>
#include <string>

#include "../base/numbers.h"
#include "fitting.h"

namespace talwick {

// The upper end of the rate search of a site fit; a fitted rate at or beyond
// it ran into the end of the search.
inline constexpr double kRateSearchEnd = 10.0;

// "SiteL.tsv": one row per site with a mask entry above 0, in site order, with
// the columns site, rate, class1_freq, class2_freq, log_likelihood, fitted,
// rate_lo, rate_hi, freq_lo, freq_hi (the 95 % profile-likelihood intervals
// of the rate and the class-1 frequency, from intervals[site]), at_bound and
// n_with_residue (in-tree sequences with one of the twenty residues at the
// site).  at_bound is "no", or the values that ended at an end of the search,
// joined by commas: "rate" for a rate at or beyond kRateSearchEnd, and the
// names of the interval ends that are cut there.  A site counts as fitted when
// its log-likelihood is not 0 (an unfitted site keeps 0); its log-likelihood,
// intervals and at_bound are NA when it was not fitted, and the intervals are
// NA when `intervals` is null.
void WriteSiteTable(FILE* out, const int* mask, double** classFreqs, const double* siteLnL,
                    const double* siteRates, char** seqs, const SiteInterval_* intervals);

// "<seed>_SimSeqs.tsv": the rows of "<seed>_SimSeqs.out" (the sites whose mask
// entry is exactly 1), with the columns site, rate and class1_freq.
void WriteSimTable(FILE* out, const int* mask, double** classFreqs, const double* siteRates);

}  // namespace talwick
