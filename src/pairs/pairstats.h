// Tests of a pair's gain over two independent sites.
//
// A fit's likelihood-ratio statistic is lr = 2 DeltaLnL.  Its degrees of
// freedom are the free parameters of the pair model under the restriction
// flags minus those of the two independent sites it starts from.  The pair
// model's frequencies have 3 free values (2 when flag 0 keeps them a product
// of two sites' frequencies); of its rates only R0 and R1 enter Q, so it has
// 2 free rates (1 when flag 3 ties them, 0 when flag 4 keeps the starting
// rates; flags 1 and 2 tie R2 and R3 only, which change no likelihood).  Two
// independent sites have 2 frequencies and 2 rates; with flag 4 the rates are
// the single sites' in both models and count in neither.  So:
//
//   flags (1 and 2 change nothing)   df
//   none                              1
//   0                                 0
//   3                                 0
//   0 and 3                          -1
//   4, or 3 and 4                     1
//   0 and 4, or 0, 3 and 4            0
//
// A df below 1 leaves no chi-square test (p_chi2 is then missing).
//
// p_null compares a pair's gain with gains of pairs scanned on data simulated
// under independent sites: (1 + null gains at least as large) / (1 + null
// gains).  A pair whose fit ended `ok` is compared with the null pairs whose
// fit ended `ok`, and a pair whose fit ended at a bound or at the evaluation
// limit with the null pairs whose fit ended so: boundary fits have a null
// distribution of their own (their gains are larger), so each group is
// calibrated on its own.
//
// Where fewer than 10 null gains reach a pair's, the tail beyond the largest
// null gains is estimated by a generalized Pareto distribution (Knijnenburg,
// Wessels, Reinders and Shmulevich 2009, "Fewer permutations, more accurate
// P-values"): the largest 250 gains (fewer for a small null) above a
// threshold halfway between the last of them and the next are fitted by
// probability-weighted moments (Hosking and Wallis 1987).  The shape is
// held at 0 or below (an exponential or heavier tail): a fitted tail with an
// end would give p-values that fall towards 0 just below its end.  The fit
// is kept when the Anderson-Darling statistic of the exceedances is below
// 0.757 (the 5 % point for a shape near 0, Choulakian and Stephens 2001),
// else the number of exceedances is lowered by 10 and the fit tried again,
// down to 30.  Where no fit is kept, p_null is the count-based value.
//
// p_null never rises as the gain rises: it is the running minimum, along the
// gain, of the counted or estimated value; and it is never below
// 0.01 / (1 + null gains), the smallest p_null reported.
#pragma once

#include <vector>

#include "../pairs/corrtables.h"

namespace talwick {

// Degrees of freedom of lr for the five restriction flags (see above).
int PairModelDf(const int* restrictions);

// The upper tail of chi-square with df degrees of freedom at x; NaN when df
// is below 1 or x is not a number.  A negative x counts as 0.
double ChiSquareTail(double x, int df);

// Benjamini-Hochberg q-values of p; entries that are not numbers are left
// out of the count and get NaN.
std::vector<double> BenjaminiHochberg(const std::vector<double>& p);

// A generalized Pareto tail: the survival beyond `threshold` is
// share * S(x - threshold), S(y) = (1 - k y / scale)^(1/k) (exp(-y / scale)
// for k = 0).
struct ParetoTail_ {
  bool fitted = false;  // false: no fit was kept
  double threshold = 0.0;
  double share = 0.0;  // exceedances / null gains
  double scale = 0.0;
  double shape = 0.0;  // k of Hosking's form (the tail is bounded for k > 0)
  int exceedances = 0;
};

// The pooled null gains, sorted, with their tail fit.
struct NullGains_ {
  std::vector<double> sorted;  // ascending
  ParetoTail_ tail;
};

// Sorts the null gains (non-finite values are dropped) and fits their tail.
NullGains_ MakeNullGains(std::vector<double> gains);
// Fits the tail of ascending values; `fitted` is false when no fit is kept.
ParetoTail_ FitParetoTail(const std::vector<double>& ascending);
// p_null of a gain; NaN when gain is not a number or the null is empty.
double NullPValue(const NullGains_& null, double gain);
// The smallest p_null of a null of n gains.
double SmallestNullP(size_t n);

// The null of a scan: the gains of null pairs whose fit ended `ok`, and of
// those whose fit ended at a bound or at the evaluation limit.
struct PairNull_ {
  NullGains_ ok;
  NullGains_ boundary;
};

// p_chi2 of every fitted line; with a null, p_null of every fitted line (an
// `ok` pair against the `ok` null gains, a boundary pair against the boundary
// null gains); q_chi2 (from p_chi2) and, with a null, q (from p_null), both
// Benjamini-Hochberg over the pairs whose fit ended `ok` only.  Every other
// entry is NaN.
PairTests_ TestPairs(const std::vector<CorrLine_>& lines, int df, const PairNull_* null);

// The indices of the count strongest discoveries: lines whose fit ended `ok`,
// by q (q_chi2 where no line has a q), smallest first, then by the gain,
// largest first; ties keep the lines' order.
std::vector<size_t> StrongestOkPairs(const std::vector<CorrLine_>& lines, const PairTests_& tests,
                                     size_t count);

}  // namespace talwick
