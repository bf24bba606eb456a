#include "pairs/pairfit.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/globals.h"
#include "pairs/pairlike.h"

namespace talwick {

namespace {

constexpr double kStartStep = 0.02;
constexpr double kTolerance = 1e-6;
constexpr int kLimitMessageFrom = 5000;  // iteration counts above this are reported
constexpr int kLastIteration = 5001;     // the search stops after the count above this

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

void IncrementPW(const Model_* model, int param, double* step, int failCount, int* flipped,
                 int* improved) {
  const double v = GetParamValue(model, param);
  const double lower = kParamLowerBound;
  const double upper = param <= 3 ? kFreqUpperBound : kRateUpperBound;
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
                    bool* reachedLimit) {
  double best = -10000.0;
  double cycleStart = -10000.0;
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
  fprintf(messages, "; Starting Pairwise Likelihood: %lf.\n", *startLnL);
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
      flipped = 0;
      improved = 0;
      failures = 0;
      lastImprovement = 1.0;
    } else {
      IncrementPW(current, param, &step, failures, &flipped, &improved);
    }
    if (param > 7) {
      param = 0;
      if (best - cycleStart < kTolerance) {
        stop = true;
      } else {
        cycleStart = best;
      }
    }
    UpDatePW(current, param, step, restrictions);
    if (iterations > kLimitMessageFrom) {
      fprintf(messages, "%d cycles reached.  %d %d %lf.\n", iterations, site1, site2, best);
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
  return best;
}

}  // namespace talwick
