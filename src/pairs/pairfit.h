// Maximum-likelihood fitting of a pair model: a coordinate-wise search over
// the eight parameters with an adaptive step.
//
// Parameters are visited in the order 0..7, skipping those the restriction
// flags tie or freeze (flag 0: 2 and 3; flag 4: the rates; flag 3: 5, 6, 7;
// flag 2: 6; flag 1: 7).  A parameter is stepped while the log-likelihood
// improves; a worse trial is undone and the step reversed or quartered.  The
// search ends after a whole cycle that gains less than 1e-6, or after 5003
// evaluations beyond the starting one.  Every parameter stays above 1e-5 and
// below its upper bound (0.9999999 for a frequency, 1e5 for a rate) once it is
// inside, and a trial with a frequency at or below 0 is never evaluated.
#pragma once

#include <cstdio>

#include "../pairs/pairmodel.h"
#include "../tree/node.h"

namespace talwick {

constexpr double kParamLowerBound = 1e-5;
constexpr double kFreqUpperBound = 0.9999999;
constexpr double kRateUpperBound = 1e5;

// Fits the pair (site1, site2) starting from model, which receives the fitted
// model (parameters and decomposition).  *startLnL receives the starting
// log-likelihood; the result is the best one, never below it.
double MaxLikePW(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                 const int* restrictions, double* startLnL);
// MaxLikePW writing its lines to messages; *reachedLimit (when not null)
// tells whether the search ended at its evaluation limit.  Leaves firstpass
// alone while it is 0, so fits may run on several threads at once.
double FitPairModel(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                    const int* restrictions, double* startLnL, FILE* messages,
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
                 int* improved);

}  // namespace talwick
