#include "pairs/pairfit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/globals.h"
#include "pairs/pairlike.h"

namespace talwick {

namespace {

constexpr double kStartStep = 0.02;
constexpr double kTolerance = 1e-6;
// What a fit reports when no model had a log-likelihood (every one impossible).
constexpr double kNothingReached = -10000.0;
constexpr int kLimitMessageFrom = 5000;  // iteration counts above this are reported
constexpr int kLastIteration = 5001;     // the search stops after the count above this
constexpr int kIndependentRestarts = 8;  // fresh starts of the independent sites' fit at most

bool HasFrequencyAtOrBelowZero(const Model_* model) {
  for (double pi : model->pi) {
    if (pi <= 0.0) return true;
  }
  return false;
}

}  // namespace

int NextPairParam(int param, const int* restrictions) {
  param++;
  if (restrictions[0] && (param == 2 || param == 3)) param += 2;
  if (restrictions[4] && param == 4) param += 4;
  if (param > 4) {
    if (restrictions[3]) param += 4;
    if (restrictions[2] && param == 6) param += 1;
    if (restrictions[1] && param == 7) param += 1;
  }
  return param;
}

namespace {

double UpperBound(int param, const PairBounds_& bounds) {
  return param <= 3 ? bounds.freqUpper : bounds.rateUpper;
}

// The first step of a parameter under exact bounds: one that would cross a
// bound lands on it, and one outwards from a parameter already on a bound
// goes inwards instead.
void FirstStepInside(double v, double* step, double lower, double upper) {
  if (v + *step > upper) *step = v >= upper ? -std::fabs(*step) : upper - v;
  if (v + *step < lower) *step = v <= lower ? std::fabs(*step) : lower - v;
}

}  // namespace

void IncrementPW(const Model_* model, int param, double* step, int failCount, int* flipped,
                 int* improved, const PairBounds_& bounds) {
  const double v = GetParamValue(model, param);
  const double lower = bounds.lower;
  const double upper = UpperBound(param, bounds);
  if (failCount != 0) {
    if (*improved || *flipped) {
      *step = *step / 4.0;
      *improved = 0;
      *flipped = 0;
    } else {
      if (v - *step < 0.0) {
        *step = *step / 4.0;
      } else {
        *step = -*step;
      }
      *improved = 0;
      *flipped = 1 - *flipped;
    }
  }
  // At or beyond a bound, only a step back inside is allowed.
  if (v <= lower) {
    if (*step < 0.0) *step = 0.0;
    return;
  }
  if (v >= upper) {
    if (*step > 0.0) *step = 0.0;
    return;
  }
  if (bounds.exact) {
    // A step across a bound lands on it.
    if (v + *step > upper) *step = upper - v;
    if (v + *step < lower) *step = lower - v;
    return;
  }
  while (v + *step <= lower || v + *step >= upper) {
    *step = *step * 0.9;
    *improved = 0;
  }
}

double MaxLikePW(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                 const int* restrictions, double* startLnL) {
  return FitPairModel(node, site1, site2, split, model, restrictions, startLnL, stderr, nullptr);
}

double FitPairModel(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                    const int* restrictions, double* startLnL, FILE* messages,
                    bool* reachedLimit, const PairBounds_& bounds) {
  // The search starts below every log-likelihood, however large the tree.
  double best = -std::numeric_limits<double>::infinity();
  double cycleStart = best;
  double step = kStartStep;
  double lastImprovement = 1.0;
  int param = 0;
  int failures = 0;
  int improved = 0;
  int flipped = 0;
  int iterations = 0;
  Model_* bestModel = makepairmodel(restrictions, 0.5, 0.5, 1.0, 1.0);
  Model_* current = makepairmodel(restrictions, 0.5, 0.5, 1.0, 1.0);
  CopyPWModel(model, bestModel);
  CopyPWModel(model, current);
  // The tree and the tips' states are read once for all the evaluations.
  PairWalk_ walk;
  PlanPairWalk(node, split[site1], split[site2], site1, site2, &walk);

  *startLnL = PairWalkLnL(&walk, current);
  if (messages != nullptr) fprintf(messages, "; Starting Pairwise Likelihood: %lf.\n", *startLnL);
  if (reachedLimit != nullptr) *reachedLimit = false;

  bool stop = false;
  while (!stop) {
    // A trial that took a frequency to 0 or below is worse than anything.
    const double lnl = HasFrequencyAtOrBelowZero(current)
                           ? -std::numeric_limits<double>::infinity()
                           : PairWalkLnL(&walk, current);
    if (firstpass != 0) firstpass = 0;  // never written while it reads 0
    if (lnl > best) {
      lastImprovement = lnl - best;
      best = lnl;
      CopyPWModel(current, bestModel);
      KeepPairEvaluation(&walk);
      failures = 0;
      improved = 1;
    } else {
      failures++;
      CopyPWModel(bestModel, current);
    }
    if (best >= 0.0 || std::fabs(step) < kTolerance || lastImprovement < kTolerance) {
      param = NextPairParam(param, restrictions);
      step = (param <= 3 || param > 7) ? kStartStep : GetParamValue(bestModel, param) / 10.0;
      if (bounds.exact && param <= 7) {
        FirstStepInside(GetParamValue(current, param), &step, bounds.lower,
                        UpperBound(param, bounds));
      }
      flipped = 0;
      improved = 0;
      failures = 0;
      lastImprovement = 1.0;
    } else {
      IncrementPW(current, param, &step, failures, &flipped, &improved, bounds);
    }
    if (param > 7) {
      param = 0;
      if (best == cycleStart || best - cycleStart < kTolerance) {
        stop = true;
      } else {
        cycleStart = best;
      }
    }
    UpDatePW(current, param, step, restrictions);
    if (iterations > kLimitMessageFrom) {
      if (messages != nullptr) {
        fprintf(messages, "%d cycles reached.  %d %d %lf.\n", iterations, site1, site2, best);
      }
      if (iterations > kLastIteration) {
        stop = true;
        if (reachedLimit != nullptr) *reachedLimit = true;
      }
    }
    iterations++;
  }
  CopyPWModel(bestModel, model);
  freepairmodel(bestModel);
  freepairmodel(current);
  // No model had a log-likelihood at all (every one was impossible).
  if (best == -std::numeric_limits<double>::infinity()) return kNothingReached;
  return best;
}

namespace {

// The independent sites' fit from the model given, started again from where
// it stopped (with fresh steps) until a new start gains nothing more: the
// coordinate search can stall on a ridge between a rate and a frequency.
double FitIndependentFrom(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                          const int* independent, const PairBounds_& bounds, bool* limit) {
  double start = 0.0;
  double best = FitPairModel(node, site1, site2, split, model, independent, &start, nullptr,
                             limit, bounds);
  for (int round = 0; round < kIndependentRestarts; round++) {
    bool again = false;
    const double next = FitPairModel(node, site1, site2, split, model, independent, &start,
                                     nullptr, &again, bounds);
    *limit = *limit || again;
    const bool gained = next - best > kTolerance;
    best = std::max(best, next);
    if (!gained) break;
  }
  return best;
}

}  // namespace

double FitIndependentPair(TreeNode_* node, int site1, int site2, int** split, Model_* model,
                          const int* restrictions, const PairBounds_& bounds,
                          bool* reachedLimit) {
  // Frequencies a product of the two sites' (flag 0), R0 and R1 free unless
  // the rates are kept; flags 1 and 2 tie only R2 and R3.
  const int independent[5] = {1, restrictions[1], restrictions[2], 0, restrictions[4]};
  for (double& rate : model->rates) rate = std::clamp(rate, bounds.lower, bounds.rateUpper);
  // On the pair's data (a sequence with a gap at either site is missing for
  // both) the single sites' fit may sit on a lesser peak: starts from rates
  // of 1 and of 5 are kept when they reach higher.
  bool limit = false;
  double best =
      FitIndependentFrom(node, site1, site2, split, model, independent, bounds, &limit);
  if (!restrictions[4]) {
    for (double rate : {1.0, 5.0}) {
      Model_* other = makepairmodel(independent, 0.5, 0.5, 1.0, 1.0);
      CopyPWModel(model, other);
      for (double& r : other->rates) r = rate;
      bool otherLimit = false;
      const double value =
          FitIndependentFrom(node, site1, site2, split, other, independent, bounds, &otherLimit);
      if (value > best) {
        best = value;
        limit = otherLimit;
        CopyPWModel(other, model);
      }
      freepairmodel(other);
    }
  }
  if (reachedLimit != nullptr) *reachedLimit = limit;
  return best;
}

}  // namespace talwick
