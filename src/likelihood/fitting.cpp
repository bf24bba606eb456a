#include "likelihood/fitting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/draws.h"
#include "likelihood/likelihood.h"
#include "residues/freqs.h"
#include "residues/splits.h"
#include "model/branchmodel.h"
#include "tree/treeout.h"

namespace talwick {

namespace {

constexpr int kStates = 2;
constexpr double kStartBest = -10000.0;
constexpr double kRateLower = 1e-6;
constexpr double kRateUpper = 10.0;
constexpr double kFreqLower = 1e-5;
constexpr double kFreqUpper = 0.9999999;
// The random search keeps its trial frequencies within these bounds.
constexpr double kRandomFreqUpper = 0.99999;
constexpr double kRandomFreqLower = 0.00001;
// Random trials of the random search.
constexpr int kRandomTrials = 100;
constexpr double kFirstFreqStep = 0.004;
constexpr double kSmallestRateStep = 1e-6;
constexpr double kSmallestFreqStep = 1e-5;
constexpr double kSmallestGain = 1e-6;
constexpr double kConverged = 1e-6;
constexpr int kMaxEvaluations = 8000;

// The site's log-likelihood at one point: the branch matrices for the
// frequencies and rate, then the pruning likelihood with the frequencies as
// priors.
double Evaluate(TreeNode_* tree, const int* splitRow, int site, const double* siteFreqs,
                double rate, int nstates) {
  SiteModelA(tree, site, siteFreqs, rate, nullptr);
  return CalcLike(tree, siteFreqs, splitRow, site, nstates);
}

// Writes "x L" to a scan's file and keeps x when L beats the best so far.
void Record(FILE* out, double x, double like, double* best, double* bestX) {
  if (out != nullptr) fprintf(out, "%lf %lf\n", x, like);
  if (like > *best) {
    *best = like;
    *bestX = x;
  }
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
    Record(out, *rate, Evaluate(tree, split[site], site, siteFreqs, *rate, kStates), &best,
           &bestRate);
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
    Record(out, f, Evaluate(tree, split[site], site, siteFreqs, *rate, kStates), &best, &bestFreq);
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
  for (int k = 0; k < kRandomTrials; k++) {
    const double u1 = UniformDraw();
    double f = bestFreq * (1.0 + (u1 - 0.5) / (4.0 * spread));
    if (f > kRandomFreqUpper) f = kRandomFreqUpper;
    if (f <= 0.0) f = kRandomFreqLower;
    SetFreq(siteFreqs, f);
    const double u2 = UniformDraw();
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

namespace {

// Which sites a pass over the alignment fits.
enum class FitRule {
  kBothClassesShared,  // both classes held by more than one sequence's share
  kAboveAverageRate,   // an earlier fit gave a rate above the average
};

// The fitting pass shared by SimpleModel2 and SimpleModel3.
double FitSites(TreeNode_* tree, const int* useMask, double** freqs, char** seqs, int** split,
                int testSite, double** classFreqs, const double* startRate, double* siteLnL,
                double* siteRates, FitRule rule) {
  fprintf(stderr, "\nSimple Model Calculations (Max: %d).\n", NumSites);
  GetSFreqs(seqs, freqs, classFreqs, split);
  AddModelA(tree, classFreqs, *startRate, nullptr);
  int first = 0;
  int last = NumSites - 1;
  if (loudness > 0) {
    fputs("Only performing analysis on the one test site!\n\n", stderr);
    first = last = testSite;
    if (testSite < 0 || testSite >= NumSites) {
      fprintf(stderr, "Test site %d lies outside the sites 0 to %d; no site is fitted.\n", testSite,
              NumSites - 1);
      return 0.0;
    }
  }
  double averageRate = 0.0;
  if (rule == FitRule::kAboveAverageRate) {
    int fitted = 0;
    for (int i = 0; i < NumSites; i++) {
      if (siteLnL[i] != 0.0) {
        averageRate += siteRates[i];
        fitted++;
      }
    }
    if (fitted > 0) averageRate /= fitted;
  }
  for (int i = first; i <= last; i++) {
    if (useMask[i] <= 0) continue;
    double rate = *startRate;
    double* row = classFreqs[i];
    if (loudness > 0) PrintLikes(stderr, tree, freqs[i], split[i], 2, i, nullptr);
    if (loudness >= 0) {
      const double like = CalcLike(tree, row, split[i], i, kStates);
      fprintf(stderr, "Site %d rate %f freq %f likelihood: %11f\n", i, rate, row[0], like);
    }
    bool fit = true;
    if (rule == FitRule::kBothClassesShared) {
      const double f = row[0];
      const double one = 1.0 / NumSeqs;
      if (f >= 1.0 - one || f <= one) {
        fit = false;
        row[0] = f > 0.5 ? 1.0 : 0.0;
      }
    } else if (siteLnL[i] == 0.0 || siteRates[i] == *startRate || siteRates[i] <= averageRate) {
      fit = false;
      row[0] = row[0] > 0.5 ? 1.0 : 0.0;
      row[1] = 1.0 - row[0];
    }
    siteLnL[i] = fit ? MaxLikeA(tree, split[i], i, row, kStates, &rate, siteRates) : 0.0;
    siteRates[i] = rate;
    fprintf(stdout, "site %d rate %f freq %f likelihood: %11f\n", i, siteRates[i], row[0],
            siteLnL[i]);
    fflush(stdout);
  }
  return 0.0;
}

}  // namespace

double SimpleModel2(TreeNode_* tree, const int* useMask, double** freqs, char** seqs, int** split,
                    int testSite, double** classFreqs, double* startRate, double* siteLnL,
                    double* siteRates) {
  return FitSites(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate, siteLnL,
                  siteRates, FitRule::kBothClassesShared);
}

double SimpleModel3(TreeNode_* tree, const int* useMask, double** freqs, char** seqs, int** split,
                    int testSite, double** classFreqs, double* startRate, double* siteLnL,
                    double* siteRates) {
  return FitSites(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate, siteLnL,
                  siteRates, FitRule::kAboveAverageRate);
}

double SimpleModel(TreeNode_* tree, double** freqs, char** seqs, int** split, int site,
                   double** classFreqs, double* rate, double factor) {
  randsplit(split, seqs);
  GetSFreqs(seqs, freqs, classFreqs, split);
  double* row = classFreqs[site];
  if (loudness > 0) fprintf(stderr, "1 %f  sf[0]: %lf  sf[1]:%lf\n", *rate, row[0], row[1]);
  AddModelA(tree, classFreqs, *rate, nullptr);
  PrintLikes(stderr, tree, freqs[site], split[site], kStates, site, nullptr);
  if (loudness > 1) fprintf(stderr, "2 %f  sf[0]: %lf  sf[1]:%lf\n", *rate, row[0], row[1]);
  treeprint(stderr, tree, nullptr, -1);
  const double like = CalcLike(tree, row, split[site], site, kStates);
  fprintf(stderr, "Site %d rate %lf likelihood: %lf\n", site, *rate, like);
  ScanRates(tree, split, site, row, rate, factor);
  ScanFreqs(tree, split, site, row, rate);
  return RanRateFreqs(tree, split, site, row, rate, factor);
}

}  // namespace talwick
