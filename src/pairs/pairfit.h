// Maximum-likelihood fitting of a pair model: a coordinate-wise search over
// the eight parameters with an adaptive step.
//
// Parameters are visited in the order 0..7, skipping those the restriction
// flags tie or freeze (flag 0: 2 and 3; flag 4: the rates; flag 3: 5, 6, 7;
// flag 2: 6; flag 1: 7).  A parameter is stepped while the log-likelihood
// improves; a worse trial is undone and the step reversed or quartered.  The
// search ends after a whole cycle that gains less than 1e-6, or after 5003
// evaluations beyond the starting one.  Every parameter stays above 1e-5 and
// below its upper bound (0.9999999 for a frequency; for a rate 1e5 under the
// design's bounds, 10 under the one bound shared with the single-site fit)
// once it is inside, and a trial with a frequency at or below 0 is never
// evaluated.
#pragma once

#include <cstdio>

#include "../pairs/pairmodel.h"
#include "../tree/node.h"

namespace talwick {

constexpr double kParamLowerBound = 1e-5;
constexpr double kFreqUpperBound = 0.9999999;
constexpr double kRateUpperBound = 1e5;
// The upper end of the single-site fit's rate range: the one bound under
// which the pair model and the model of two independent sites are compared.
constexpr double kSiteRateUpperBound = 10.0;

// The box a pair fit searches.  `exact` steps land on a bound instead of
// creeping towards it (and the first step of each parameter respects it
// too), so that a fit pressed against a bound ends on it.
struct PairBounds_ {
  double lower = kParamLowerBound;
  double freqUpper = kFreqUpperBound;
  double rateUpper = kRateUpperBound;
  bool exact = false;
};
// The pair fit's own bounds, as the correlation reports have always used them.
constexpr PairBounds_ kDesignPairBounds{};
// The bounds of the single-site fit: rates at most 10, steps that land on the
// bounds.
constexpr PairBounds_ kOnePairBound{kParamLowerBound, kFreqUpperBound, kSiteRateUpperBound, true};

// Fits the pair (site1, site2) starting from model, which receives the fitted
// model (parameters and decomposition).  *startLnL receives the starting
// log-likelihood; the result is the best one, never below it.
double MaxLikePW(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                 const int* restrictions, double* startLnL);
// MaxLikePW writing its lines to messages; *reachedLimit (when not null)
// tells whether the search ended at its evaluation limit.  Leaves firstpass
// alone while it is 0, so fits may run on several threads at once.
// messages may be null (no lines).  Under bounds other than the design's,
// the parameters are searched inside those bounds.
double FitPairModel(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                    const int* restrictions, double* startLnL, FILE* messages,
                    bool* reachedLimit, const PairBounds_& bounds = kDesignPairBounds);
// The model of two independent sites (frequencies a product of two sites',
// R0 the second site's rate, R1 the first's) fitted to the pair's data under
// bounds, from the model given (moved inside the bounds first); the fitted
// model is left in model and its log-likelihood returned.  This is the null
// model of the pair test maximised over the same box as the pair model, and
// over the same tips (a tip with a gap at either site is missing for both).
double FitIndependentPair(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                          const int* restrictions, const PairBounds_& bounds,
                          bool* reachedLimit);
// The parameter visited after param: param + 1, past those the flags tie or
// freeze; above 7 when the cycle is complete.
int NextPairParam(int param, const int* restrictions);
// Adapts the step of parameter param after a trial: quarters it after a
// failure that follows an improvement or a reversal, else reverses it (or
// quarters it when the reversal would go below 0), then keeps the parameter
// inside its bounds.  A parameter already at or beyond a bound gets no step
// further out (the step becomes 0); a step back inside is kept.
void IncrementPW(const Model_* model, int param, double* step, int failCount, int* flipped,
                 int* improved, const PairBounds_& bounds = kDesignPairBounds);

}  // namespace talwick
