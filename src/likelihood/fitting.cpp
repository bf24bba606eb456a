#include "likelihood/fitting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/draws.h"
#include "likelihood/evaluation.h"
#include "likelihood/likelihood.h"
#include "likelihood/selection.h"
#include "residues/freqs.h"
#include "residues/splits.h"
#include "model/branchmodel.h"
#include "tree/treeout.h"

namespace talwick {

namespace {

constexpr int kStates = 2;
// The searches start below every log-likelihood, however large the tree;
// a search that reaches no point above it reports kNothingReached.
constexpr double kStartBest = -HUGE_VAL;
constexpr double kNothingReached = -10000.0;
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
// priors.  A search lays the tree out once for its site (SiteWalk_) and
// evaluates through it when it can; the result is the same number.
//
// With `fewest` above 0 the result is the conditional log-likelihood: the
// site's log-likelihood less the log of the probability that a column with
// the same tips observed is one the fit keeps (each class on at least
// `fewest` tips).
double Evaluate(TreeNode_* tree, const int* splitRow, int site, const double* siteFreqs,
                double rate, int nstates, SiteWalk_* walk, int fewest = 0) {
  double like = 0.0;
  if (walk != nullptr && SiteWalkReady(walk)) {
    like = EvaluateSiteWalk(walk, siteFreqs, rate);
  } else {
    SiteModelA(tree, site, siteFreqs, rate, nullptr);
    like = CalcLike(tree, siteFreqs, splitRow, site, nstates);
  }
  if (fewest <= 0) return like;
  // The searches may step a little beyond the ends of the ranges; there the
  // chance of a kept column means nothing, and the point counts as
  // impossible.
  if (!(rate > 0.0) || !(siteFreqs[0] >= kFreqLower && siteFreqs[0] <= kFreqUpper)) {
    return -HUGE_VAL;
  }
  const double kept = KeptProbability(tree, splitRow, site, siteFreqs, fewest);
  if (!(kept > 0.0)) return -HUGE_VAL;
  return like - std::log(kept);
}

// The walk of the search running on this thread, kept so that its storage
// serves every site.
SiteWalk_* WalkFor(TreeNode_* tree, const int* splitRow, int site, int nstates) {
  thread_local SiteWalk_ walk;
  walk.ready = false;
  if (nstates == kStates) PrepareSiteWalk(&walk, tree, splitRow, site);
  return &walk;
}

// Writes "x L" to a scan's file and keeps x when L beats the best so far.
void Record(FILE* out, double x, double like, double* best, double* bestX) {
  if (out != nullptr) fprintf(out, "%lf %lf\n", x, like);
  if (like > *best) {
    *best = like;
    *bestX = x;
  }
}

double Reached(double best) {
  return best == kStartBest ? kNothingReached : best;
}

void SetFreq(double* siteFreqs, double f) {
  siteFreqs[0] = f;
  siteFreqs[1] = 1.0 - f;
}

// Where this thread's searches write the lines they write beside their trace.
thread_local FILE* fitMessages = nullptr;

FILE* FitMessages() {
  return fitMessages != nullptr ? fitMessages : stderr;
}

}  // namespace

void SetFitMessageStream(FILE* stream) {
  fitMessages = stream;
}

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
  return MaxLikeConditional(tree, splitRow, site, siteFreqs, nstates, rate, siteRates, 0);
}

double MaxLikeConditional(TreeNode_* tree, const int* splitRow, int site, double* siteFreqs,
                          int nstates, double* rate, double* siteRates, int fewest) {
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
  SiteWalk_* walk = WalkFor(tree, splitRow, site, nstates);
  auto trace = [&]() {
    if (loudness > 1) {
      fprintf(stderr, "%f %f; %f %f, %f %f ; %f %f : %d\n", like, best, *rate, siteFreqs[0],
              rateStep, freqStep, bestRate, bestFreq, fails);
    }
  };
  for (int count = 0;; count++) {
    like = Evaluate(tree, splitRow, site, siteFreqs, *rate, nstates, walk, fewest);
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
      const double difference =
          bestAfterFreq == bestAfterRate ? 0.0 : std::fabs(bestAfterFreq - bestAfterRate);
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
      fprintf(FitMessages(), " %d circles reached, stop with mostlike %f\n", count,
              Reached(best));
      break;
    }
  }
  *rate = bestRate;
  SetFreq(siteFreqs, bestFreq);
  siteRates[site] = bestRate;
  trace();
  return Reached(best);
}

double ScanRates(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate,
                 double factor) {
  FILE* out = fopen("test.out", "w");
  double best = kStartBest;
  double bestRate = *rate;
  SiteWalk_* walk = WalkFor(tree, split[site], site, kStates);
  *rate /= 10.0;
  for (int k = 0; k < 200; k++) {
    Record(out, *rate, Evaluate(tree, split[site], site, siteFreqs, *rate, kStates, walk), &best,
           &bestRate);
    *rate *= factor;
  }
  fprintf(stderr, "bestrate = %lf (L= %lf).\n", bestRate, Reached(best));
  if (out != nullptr) fclose(out);
  *rate = bestRate;
  return Reached(best);
}

double ScanFreqs(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate) {
  FILE* out = fopen("test_pi.out", "w");
  double best = kStartBest;
  double bestFreq = siteFreqs[0];
  SiteWalk_* walk = WalkFor(tree, split[site], site, kStates);
  for (double f = 0.0; f < 1.0; f += 0.01) {
    SetFreq(siteFreqs, f);
    Record(out, f, Evaluate(tree, split[site], site, siteFreqs, *rate, kStates, walk), &best,
           &bestFreq);
  }
  fprintf(stderr, "bestfreq = %lf. (L = %lf)\n", bestFreq, Reached(best));
  SetFreq(siteFreqs, bestFreq);
  if (out != nullptr) fclose(out);
  return Reached(best);
}

double RanRateFreqs(TreeNode_* tree, int** split, int site, double* siteFreqs, double* rate,
                    double factor) {
  FILE* out = fopen("test_ran.out", "w");
  double spread = factor;
  double bestRate = *rate;
  double bestFreq = siteFreqs[0];
  double best = kStartBest;
  SiteWalk_* walk = WalkFor(tree, split[site], site, kStates);
  for (int k = 0; k < kRandomTrials; k++) {
    const double u1 = UniformDraw();
    double f = bestFreq * (1.0 + (u1 - 0.5) / (4.0 * spread));
    if (f > kRandomFreqUpper) f = kRandomFreqUpper;
    if (f <= 0.0) f = kRandomFreqLower;
    SetFreq(siteFreqs, f);
    const double u2 = UniformDraw();
    *rate = bestRate * (1.0 + (u2 - 0.5) / spread);
    const double like = Evaluate(tree, split[site], site, siteFreqs, *rate, kStates, walk);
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
  fprintf(stderr, "bestfreq = %lf. bestrate = %lf.(L = %lf)\n", bestFreq, bestRate,
          Reached(best));
  if (out != nullptr) fclose(out);
  *rate = bestRate;
  SetFreq(siteFreqs, bestFreq);
  return Reached(best);
}

namespace {

// A point the likelihood cannot reach (log-likelihood minus infinity or not a
// number) counts as this far down, so that the searches below compare only
// finite numbers.
constexpr double kFarDown = -1e300;

// One site evaluated at many points: the tree laid out once for the site.
struct SiteProbe_ {
  TreeNode_* tree;
  const int* splitRow;
  int site;
  SiteWalk_* walk;
  double rateTop;  // the highest rate searched: the range's end, or a fit beyond it
  int fewest;      // above 0: the conditional likelihood (Evaluate)

  double At(double rate, double freq) const {
    const double point[3] = {freq, 1.0 - freq, 0.0};
    const double like = Evaluate(tree, splitRow, site, point, rate, kStates, walk, fewest);
    return std::isnan(like) || like < kFarDown ? kFarDown : like;
  }
};

// Brent's minimiser without derivatives (golden-section steps with parabolic
// interpolation) for the largest value of value(x) on [a, b]; returns the
// place and leaves the value there in *top.  The step never goes below tol.
template <typename Value>
double Maximise(Value value, double a, double b, double tol, double* top) {
  const double golden = 0.5 * (3.0 - std::sqrt(5.0));
  double x = a + golden * (b - a);
  double w = x;
  double v = x;
  double fx = -value(x);
  double fw = fx;
  double fv = fx;
  double d = 0.0;
  double e = 0.0;
  for (int k = 0; k < 200; k++) {
    const double middle = 0.5 * (a + b);
    const double t1 = tol;
    const double t2 = 2.0 * t1;
    if (std::fabs(x - middle) <= t2 - 0.5 * (b - a)) break;
    bool parabolic = false;
    if (std::fabs(e) > t1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) {
        p = -p;
      } else {
        q = -q;
      }
      r = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < t2 || b - u < t2) d = x < middle ? t1 : -t1;
        parabolic = true;
      }
    }
    if (!parabolic) {
      e = (x < middle ? b : a) - x;
      d = golden * e;
    }
    const double u = x + (std::fabs(d) >= t1 ? d : (d > 0.0 ? t1 : -t1));
    const double fu = -value(u);
    if (fu <= fx) {
      if (u < x) {
        b = x;
      } else {
        a = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  *top = -fx;
  return x;
}

// Where a function that is positive at `inside` and negative at `outside`
// crosses 0: false position with the Illinois halving of the end that stays,
// until the bracket is narrower than tol or the value lies within 1e-7 of 0.
template <typename Value>
double Crossing(Value value, double inside, double valueInside, double outside, double valueOutside,
                double tol) {
  double a = inside;
  double fa = valueInside;
  double b = outside;
  double fb = valueOutside;
  int kept = 0;  // the end that stayed in the last step: -1 inside, +1 outside
  for (int k = 0; k < 100 && std::fabs(b - a) > tol; k++) {
    double c = (a * fb - b * fa) / (fb - fa);
    if (!(c > std::fmin(a, b) && c < std::fmax(a, b))) c = 0.5 * (a + b);
    const double fc = value(c);
    if (std::fabs(fc) < 1e-7) return c;
    if (fc > 0.0) {
      a = c;
      fa = fc;
      if (kept == 1) fb /= 2.0;
      kept = 1;
    } else {
      b = c;
      fb = fc;
      if (kept == -1) fa /= 2.0;
      kept = -1;
    }
  }
  return 0.5 * (a + b);
}

// Steps of the searches over the nuisance parameter, and widths at which the
// ends of an interval are taken as found.
constexpr double kLogRateStep = 1e-6;
constexpr double kFreqStep = 1e-6;
constexpr double kLogRateWidth = 1e-7;
constexpr double kFreqWidth = 1e-8;

// The best log-likelihood over the frequency at one rate, whose place it
// leaves in *freq; the frequency given in *freq (found at a nearby rate) is
// tried as well.
double BestOverFreq(const SiteProbe_& probe, double rate, double* freq) {
  double top = 0.0;
  double f = Maximise([&](double x) { return probe.At(rate, x); }, kFitFreqLower, kFitFreqUpper,
                      kFreqStep, &top);
  const double atGuess = probe.At(rate, *freq);
  if (atGuess > top) {
    top = atGuess;
    f = *freq;
  }
  *freq = f;
  return top;
}

// The best log-likelihood over the rate (searched on a log scale) at one
// frequency, whose place it leaves in *rate; the rate given in *rate (found at
// a nearby frequency) is tried as well.
double BestOverRate(const SiteProbe_& probe, double freq, double* rate) {
  double top = 0.0;
  double r =
      std::exp(Maximise([&](double x) { return probe.At(std::exp(x), freq); },
                        std::log(kFitRateLower), std::log(probe.rateTop), kLogRateStep, &top));
  const double atGuess = probe.At(*rate, freq);
  if (atGuess > top) {
    top = atGuess;
    r = *rate;
  }
  *rate = r;
  return top;
}

}  // namespace

double ProfileRate(TreeNode_* tree, const int* splitRow, int site, double rate, double* freq) {
  const SiteProbe_ probe{tree, splitRow, site, WalkFor(tree, splitRow, site, kStates),
                         kFitRateUpper, 0};
  return BestOverFreq(probe, rate, freq);
}

double ProfileFreq(TreeNode_* tree, const int* splitRow, int site, double freq, double* rate) {
  const SiteProbe_ probe{tree, splitRow, site, WalkFor(tree, splitRow, site, kStates),
                         kFitRateUpper, 0};
  return BestOverRate(probe, freq, rate);
}

SiteInterval_ ProfileInterval(TreeNode_* tree, const int* splitRow, int site, double rate,
                              double freq, double best, int fewest) {
  // A search that ran past the end of the rate range (it may, by one step)
  // has its rate searched up to the fitted rate.
  const SiteProbe_ probe{tree, splitRow, site, WalkFor(tree, splitRow, site, kStates),
                         std::fmax(kFitRateUpper, rate), fewest};
  // The profiles at the fitted point may reach a little above the fit.
  double top = best;
  double nearFreq = freq;
  double nearRate = rate;
  top = std::fmax(top, BestOverFreq(probe, rate, &nearFreq));
  top = std::fmax(top, BestOverRate(probe, freq, &nearRate));
  const double level = top - kProfileDrop;

  const double inside = top - level;
  SiteInterval_ interval;

  // The rate, on a log scale.  A fitted rate at or beyond an end of the range
  // is its own cut end.
  double freqGuess = freq;
  const auto rateExcess = [&](double x) {
    return BestOverFreq(probe, std::exp(x), &freqGuess) - level;
  };
  const double x0 = std::log(rate);
  const auto rateEnd = [&](double rangeEnd, bool upper, double* out, bool* cut) {
    if (upper ? rate >= rangeEnd : rate <= rangeEnd) {
      *out = rate;
      *cut = true;
      return;
    }
    const double end = std::log(rangeEnd);
    freqGuess = freq;
    const double atEnd = rateExcess(end);
    if (atEnd >= 0.0) {
      *out = rangeEnd;
      *cut = true;
      return;
    }
    freqGuess = freq;
    *out = std::exp(Crossing(rateExcess, x0, inside, end, atEnd, kLogRateWidth));
  };
  rateEnd(kFitRateLower, false, &interval.rateLo, &interval.rateLoCut);
  rateEnd(kFitRateUpper, true, &interval.rateHi, &interval.rateHiCut);

  // The class-1 frequency.
  double rateGuess = rate;
  const auto freqExcess = [&](double f) { return BestOverRate(probe, f, &rateGuess) - level; };
  const auto freqEnd = [&](double end, bool upper, double* out, bool* cut) {
    if (upper ? freq >= end : freq <= end) {
      *out = freq;
      *cut = true;
      return;
    }
    rateGuess = rate;
    const double atEnd = freqExcess(end);
    if (atEnd >= 0.0) {
      *out = end;
      *cut = true;
      return;
    }
    rateGuess = rate;
    *out = Crossing(freqExcess, freq, inside, end, atEnd, kFreqWidth);
  };
  freqEnd(kFitFreqLower, false, &interval.freqLo, &interval.freqLoCut);
  freqEnd(kFitFreqUpper, true, &interval.freqHi, &interval.freqHiCut);
  return interval;
}

namespace {

// The Gauss-Legendre rule of kFreqNodes nodes on the fit's frequency range,
// its weights summing to the range's width.  The nodes are the roots of the
// Legendre polynomial, found by Newton's method from Tricomi's estimates.
struct FreqRule_ {
  double node[kFreqNodes];
  double weight[kFreqNodes];
  FreqRule_() {
    const double mid = 0.5 * (kFitFreqUpper + kFitFreqLower);
    const double half = 0.5 * (kFitFreqUpper - kFitFreqLower);
    const int n = kFreqNodes;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; i++) {
      double x = std::cos(pi * (i + 0.75) / (n + 0.5));
      double slope = 1.0;
      for (int step = 0; step < 100; step++) {
        double p0 = 1.0;
        double p1 = x;
        for (int k = 2; k <= n; k++) {
          const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
          p0 = p1;
          p1 = p2;
        }
        slope = n * (x * p1 - p0) / (x * x - 1.0);
        const double next = x - p1 / slope;
        const bool done = std::fabs(next - x) < 1e-15;
        x = next;
        if (done) break;
      }
      node[i] = mid - half * x;
      weight[i] = 2.0 * half / ((1.0 - x * x) * slope * slope);
    }
  }
};

const FreqRule_& FreqRule() {
  static const FreqRule_ rule;
  return rule;
}

// The log of the likelihood averaged over the class-1 frequency (uniform on
// the fit's range) at one rate; the frequency's posterior mean goes to
// *meanFreq when it is not null.
//
// With `fewest` above 0 the average is divided by the chance, averaged alike,
// that a column with the same tips observed is one the fit keeps: the
// probability of the column among the kept columns when the columns'
// frequencies are spread uniformly (not the average of the likelihood each
// divided by its own chance of a kept column).  The frequency's posterior mean
// is the same either way: being kept tells nothing the column does not.
double Marginal(const SiteProbe_& probe, double rate, double* meanFreq, int fewest = 0) {
  const FreqRule_& rule = FreqRule();
  double like[kFreqNodes];
  double kept = 0.0;
  double top = kFarDown;
  for (int i = 0; i < kFreqNodes; i++) {
    like[i] = probe.At(rate, rule.node[i]);
    top = std::fmax(top, like[i]);
    if (fewest > 0) {
      // At() has just left the branch matrices of this rate and frequency.
      const double point[2] = {rule.node[i], 1.0 - rule.node[i]};
      kept += rule.weight[i] * KeptProbability(probe.tree, probe.splitRow, probe.site, point, fewest);
    }
  }
  if (top <= kFarDown) return kFarDown;
  if (fewest > 0 && !(kept > 0.0)) return kFarDown;
  double sum = 0.0;
  double moment = 0.0;
  for (int i = 0; i < kFreqNodes; i++) {
    const double part = rule.weight[i] * std::exp(like[i] - top);
    sum += part;
    moment += part * rule.node[i];
  }
  if (meanFreq != nullptr) *meanFreq = moment / sum;
  if (fewest > 0) return top + std::log(sum / kept);
  return top + std::log(sum / (kFitFreqUpper - kFitFreqLower));
}

}  // namespace

double MarginalLikelihood(TreeNode_* tree, const int* splitRow, int site, double rate,
                          double* meanFreq, int fewest) {
  const SiteProbe_ probe{tree, splitRow, site, WalkFor(tree, splitRow, site, kStates),
                         kFitRateUpper, 0};
  return Marginal(probe, rate, meanFreq, fewest);
}

double FreqQuadratureNode(int i) { return FreqRule().node[i]; }

double FitIntegrated(TreeNode_* tree, const int* splitRow, int site, double* rate, double* freq,
                     SiteInterval_* interval, int fewest) {
  const SiteProbe_ probe{tree, splitRow, site, WalkFor(tree, splitRow, site, kStates),
                         kFitRateUpper, 0};
  const auto value = [&](double x) { return Marginal(probe, std::exp(x), nullptr, fewest); };
  const double low = std::log(kFitRateLower);
  const double high = std::log(kFitRateUpper);
  double best = 0.0;
  double x0 = Maximise(value, low, high, kLogRateStep, &best);
  // The search's start, when better, and the ends of the range.
  const double start = std::log(std::fmin(std::fmax(*rate, kFitRateLower), kFitRateUpper));
  for (const double x : {start, low, high}) {
    const double v = value(x);
    if (v > best) {
      best = v;
      x0 = x;
    }
  }
  *rate = x0 == low ? kFitRateLower : x0 == high ? kFitRateUpper : std::exp(x0);
  best = Marginal(probe, *rate, freq, fewest);
  if (interval == nullptr) return best;
  const double level = best - kProfileDrop;
  const auto excess = [&](double x) { return value(x) - level; };
  const auto rateEnd = [&](double end, double rangeEnd, double* out, bool* cut) {
    *cut = false;
    if (x0 == end) {
      *out = *rate;
      *cut = true;
      return;
    }
    const double atEnd = excess(end);
    if (atEnd >= 0.0) {
      *out = rangeEnd;
      *cut = true;
      return;
    }
    *out = std::exp(Crossing(excess, x0, best - level, end, atEnd, kLogRateWidth));
  };
  rateEnd(low, kFitRateLower, &interval->rateLo, &interval->rateLoCut);
  rateEnd(high, kFitRateUpper, &interval->rateHi, &interval->rateHiCut);
  return best;
}

SiteInterval_ IntegratedInterval(TreeNode_* tree, const int* splitRow, int site, double rate,
                                 double freq, int fewest, double* siteRates) {
  // The frequency's ends are those of the fit with the frequency fitted,
  // found again from the integrated fit's point; the rate's those of the
  // averaged likelihood.
  double row[3] = {freq, 1.0 - freq, 0.0};
  double fittedRate = rate;
  const double best =
      MaxLikeConditional(tree, splitRow, site, row, kStates, &fittedRate, siteRates, fewest);
  SiteInterval_ interval = ProfileInterval(tree, splitRow, site, fittedRate, row[0], best, fewest);
  double integratedRate = rate;
  double meanFreq = freq;
  FitIntegrated(tree, splitRow, site, &integratedRate, &meanFreq, &interval, fewest);
  return interval;
}

void ProfileSites(TreeNode_* tree, const int* useMask, int** split, double** classFreqs,
                  const double* siteRates, const double* siteLnL, SiteInterval_* intervals,
                  char** conditionalOn, bool integrated) {
  AddModelA(tree, classFreqs, 1.0, nullptr);
  std::vector<double> scratch(integrated ? static_cast<size_t>(NumSites) : 0);
  for (int i = 0; i < NumSites; i++) {
    if (useMask[i] <= 0 || siteLnL[i] == 0.0) continue;
    const int fewest = conditionalOn != nullptr ? FewestPerClass(conditionalOn, split[i], i) : 0;
    if (integrated) {
      intervals[i] =
          IntegratedInterval(tree, split[i], i, siteRates[i], classFreqs[i][0], fewest,
                             scratch.data());
      continue;
    }
    intervals[i] =
        ProfileInterval(tree, split[i], i, siteRates[i], classFreqs[i][0], siteLnL[i], fewest);
  }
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
                double* siteRates, FitRule rule, bool conditional = false,
                bool integrated = false) {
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
    const int fewest = conditional ? FewestPerClass(seqs, split[i], i) : 0;
    if (loudness >= 0) {
      double like = CalcLike(tree, row, split[i], i, kStates);
      if (fewest > 0) like -= std::log(KeptProbability(tree, split[i], i, row, fewest));
      fprintf(stderr, "Site %d rate %f freq %f likelihood: %11f\n", i, rate, row[0], like);
    }
    bool fit = true;
    if (rule == FitRule::kBothClassesShared) {
      const double f = row[0];
      // One sequence's share of the rows in the tree (a row without a tip
      // counts nowhere).
      const double one = OneSequenceShare();
      if (f >= 1.0 - one || f <= one) {
        fit = false;
        row[0] = f > 0.5 ? 1.0 : 0.0;
      }
    } else if (siteLnL[i] == 0.0 || siteRates[i] == *startRate || siteRates[i] <= averageRate) {
      fit = false;
      row[0] = row[0] > 0.5 ? 1.0 : 0.0;
      row[1] = 1.0 - row[0];
    }
    siteLnL[i] =
        fit ? MaxLikeConditional(tree, split[i], i, row, kStates, &rate, siteRates, fewest) : 0.0;
    if (fit && integrated) {
      double freq = row[0];
      siteLnL[i] = FitIntegrated(tree, split[i], i, &rate, &freq, nullptr, fewest);
      row[0] = freq;
      row[1] = 1.0 - freq;
    }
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

double FitSitesConditional(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                           int** split, int testSite, double** classFreqs, double* startRate,
                           double* siteLnL, double* siteRates) {
  return FitSites(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate, siteLnL,
                  siteRates, FitRule::kBothClassesShared, true);
}

double FitSitesIntegrated(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                          int** split, int testSite, double** classFreqs, double* startRate,
                          double* siteLnL, double* siteRates, bool conditional) {
  return FitSites(tree, useMask, freqs, seqs, split, testSite, classFreqs, startRate, siteLnL,
                  siteRates, FitRule::kBothClassesShared, conditional, true);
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
