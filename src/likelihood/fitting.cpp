#include "likelihood/fitting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "likelihood/likelihood.h"
#include "simulation/branchmodel.h"

namespace {

constexpr int kStates = 2;
constexpr double kStartBest = -10000.0;
constexpr double kRateLower = 1e-6;
constexpr double kRateUpper = 10.0;
constexpr double kFreqLower = 1e-5;
constexpr double kFreqUpper = 0.9999999;
constexpr double kFirstFreqStep = 0.004;
constexpr double kSmallestRateStep = 1e-6;
constexpr double kSmallestFreqStep = 1e-5;
constexpr double kSmallestGain = 1e-6;
constexpr double kConverged = 1e-6;
constexpr int kMaxEvaluations = 8000;
constexpr double kRandomMax = 2147483647.0;

// The site's log-likelihood at one point: the branch matrices for the
// frequencies and rate, then the pruning likelihood with the frequencies as
// priors.
double Evaluate(TreeNode_* tree, const int* splitRow, int site, const double* siteFreqs,
                double rate, int nstates) {
  SiteModelA(tree, site, siteFreqs, rate, nullptr);
  return CalcLike(tree, siteFreqs, splitRow, site, nstates);
}

void SetFreq(double* siteFreqs, double f) {
  siteFreqs[0] = f;
  siteFreqs[1] = 1.0 - f;
}

}  // namespace

void Increment(double value, double* step, double lower, double upper, int fails, int* reversed,
               int* improved) {
  if (fails != 0) {
    if (*improved || *reversed) {
      *step /= 4.0;
      *improved = 0;
      *reversed = 0;
    } else {
      *step = -*step;
      *improved = 0;
      *reversed = 1;
    }
  }
  if (value <= lower && *step < 0.0) {
    *step = 0.0;
    return;
  }
  if (value >= upper && *step > 0.0) {
    *step = 0.0;
    return;
  }
  while (!(value + *step > lower && value + *step < upper)) {
    if (std::fabs(*step) > upper / 10.0) {
      *step *= 0.9;
      *improved = 0;
    } else {
      return;
    }
  }
}

double MaxLikeA(TreeNode_* tree, const int* splitRow, int site, double* siteFreqs, int nstates,
                double* rate, double* siteRates) {
  double best = kStartBest;
  double bestRate = *rate;
  double bestFreq = siteFreqs[0];
  bool ratePhase = true;
  double rateStep = *rate / 5.0;
  double freqStep = 0.0;
  int fails = 0;
  int improved = 0;
  int reversed = 0;
  double gain = 1.0;
  double bestAfterRate = kStartBest;
  double bestAfterFreq = kStartBest;
  double like = 0.0;
  auto trace = [&]() {
    if (loudness > 1) {
      fprintf(stderr, "%f %f; %f %f, %f %f ; %f %f : %d\n", like, best, *rate, siteFreqs[0],
              rateStep, freqStep, bestRate, bestFreq, fails);
    }
  };
  for (int count = 0;; count++) {
    like = Evaluate(tree, splitRow, site, siteFreqs, *rate, nstates);
    trace();
    if (like > best) {
      gain = like - best;
      best = like;
      bestRate = *rate;
      bestFreq = siteFreqs[0];
      fails = 0;
      improved = 1;
    } else {
      fails++;
      *rate = bestRate;
      SetFreq(siteFreqs, bestFreq);
    }
    bool phaseEnded = false;
    if (ratePhase) {
      if (best >= 0.0 || std::fabs(rateStep) < kSmallestRateStep || gain < kSmallestGain) {
        bestAfterRate = best;
        ratePhase = false;
        phaseEnded = true;
        rateStep = 0.0;
        freqStep = kFirstFreqStep;
      } else {
        Increment(*rate, &rateStep, kRateLower, kRateUpper, fails, &reversed, &improved);
      }
    } else {
      if (best >= 0.0 || std::fabs(freqStep) < kSmallestFreqStep || gain < kSmallestGain) {
        bestAfterFreq = best;
        ratePhase = true;
        phaseEnded = true;
        freqStep = 0.0;
        rateStep = *rate / 5.0;
      } else {
        Increment(siteFreqs[0], &freqStep, kFreqLower, kFreqUpper, fails, &reversed, &improved);
      }
    }
    if (phaseEnded) {
      reversed = 0;
      improved = 0;
      fails = 0;
      gain = 1.0;
      const double difference = std::fabs(bestAfterFreq - bestAfterRate);
      if (difference < kConverged) {
        if (loudness > 1) {
          fprintf(stderr, "Leave: %f %f %f\n", bestAfterFreq, bestAfterRate, difference);
        }
        break;
      }
    } else {
      *rate += rateStep;
      SetFreq(siteFreqs, siteFreqs[0] + freqStep);
    }
    if (count > kMaxEvaluations) {
      fprintf(stderr, " %d circles reached, stop with mostlike %f\n", count, best);
      break;
    }
  }
  *rate = bestRate;
  SetFreq(siteFreqs, bestFreq);
  siteRates[site] = bestRate;
  trace();
  return best;
}

double ScanRates(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate,
                 double factor) {
  FILE* out = fopen("test.out", "w");
  double best = kStartBest;
  double bestRate = *rate;
  *rate /= 10.0;
  for (int k = 0; k < 200; k++) {
    const double like = Evaluate(tree, split[site], site, siteFreqs, *rate, kStates);
    if (out != nullptr) fprintf(out, "%lf %lf\n", *rate, like);
    if (like > best) {
      best = like;
      bestRate = *rate;
    }
    *rate *= factor;
  }
  fprintf(stderr, "bestrate = %lf (L= %lf).\n", bestRate, best);
  if (out != nullptr) fclose(out);
  *rate = bestRate;
  return best;
}

double ScanFreqs(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate) {
  FILE* out = fopen("test_pi.out", "w");
  double best = kStartBest;
  double bestFreq = siteFreqs[0];
  for (double f = 0.0; f < 1.0; f += 0.01) {
    SetFreq(siteFreqs, f);
    const double like = Evaluate(tree, split[site], site, siteFreqs, *rate, kStates);
    if (out != nullptr) fprintf(out, "%lf %lf\n", f, like);
    if (like > best) {
      best = like;
      bestFreq = f;
    }
  }
  fprintf(stderr, "bestfreq = %lf. (L = %lf)\n", bestFreq, best);
  SetFreq(siteFreqs, bestFreq);
  if (out != nullptr) fclose(out);
  return best;
}

double RanRateFreqs(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate,
                    double factor) {
  FILE* out = fopen("test_ran.out", "w");
  double spread = factor;
  double bestRate = *rate;
  double bestFreq = siteFreqs[0];
  double best = kStartBest;
  for (int k = 0; k < 100; k++) {
    const double u1 = random() / kRandomMax;
    double f = bestFreq * (1.0 + (u1 - 0.5) / (4.0 * spread));
    if (f > 0.99999) f = 0.99999;
    if (f <= 0.0) f = 0.00001;
    SetFreq(siteFreqs, f);
    const double u2 = random() / kRandomMax;
    *rate = bestRate * (1.0 + (u2 - 0.5) / spread);
    const double like = Evaluate(tree, split[site], site, siteFreqs, *rate, kStates);
    if (out != nullptr) {
      fprintf(out, "%lf %lf %lf\n", f, *rate, like);
      fflush(out);
    }
    if (like > best) {
      bestFreq = f;
      bestRate = *rate;
      best = like;
    }
    spread *= 1.01;
  }
  fprintf(stderr, "bestfreq = %lf. bestrate = %lf.(L = %lf)\n", bestFreq, bestRate, best);
  if (out != nullptr) fclose(out);
  *rate = bestRate;
  SetFreq(siteFreqs, bestFreq);
  return best;
}

double getstepsize(double value, int count) {
  const double step = value * 10.0 / count;
  if (step < 0.1) return 0.1;
  if (step > 10.0) return 10.0;
  return step;
}
