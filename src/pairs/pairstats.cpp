#include "pairs/pairstats.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

namespace talwick {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kTailStart = 250;        // exceedances tried first
constexpr int kTailStep = 10;          // fewer by this after a rejected fit
constexpr int kTailFewest = 30;        // no fit below this many
constexpr double kFitAccepted = 0.757; // Anderson-Darling 5 % point
constexpr int kCountedEnough = 10;     // null gains at or above a pair's that need no tail
constexpr double kSmallestShare = 0.01; // p_null is never below this / (1 + null gains)

// Domain errors give NaN instead of an exception.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

double ParetoSurvival(double y, double scale, double shape) {
  if (y <= 0.0) return 1.0;
  if (shape == 0.0) return std::exp(-y / scale);
  const double base = 1.0 - shape * y / scale;
  if (base <= 0.0) return 0.0;
  return std::pow(base, 1.0 / shape);
}

// Probability-weighted moment estimates of scale and shape from ascending
// exceedances.
bool FitMoments(const std::vector<double>& y, double* scale, double* shape) {
  const double n = static_cast<double>(y.size());
  double a0 = 0.0;
  double a1 = 0.0;
  for (size_t j = 0; j < y.size(); j++) {
    a0 += y[j];
    a1 += (n - 1.0 - static_cast<double>(j)) / (n - 1.0) * y[j];
  }
  a0 /= n;
  a1 /= n;
  const double d = a0 - 2.0 * a1;
  if (!(d > 0.0) || !(a0 > 0.0)) return false;
  *shape = a0 / d - 2.0;
  *scale = 2.0 * a0 * a1 / d;
  return std::isfinite(*shape) && *scale > 0.0;
}

double AndersonDarling(const std::vector<double>& y, double scale, double shape) {
  const size_t n = y.size();
  double sum = 0.0;
  for (size_t i = 0; i < n; i++) {
    const double low = 1.0 - ParetoSurvival(y[i], scale, shape);
    const double high = ParetoSurvival(y[n - 1 - i], scale, shape);
    const double clampedLow = std::max(low, 1e-300);
    const double clampedHigh = std::max(high, 1e-300);
    sum += (2.0 * static_cast<double>(i) + 1.0) * (std::log(clampedLow) + std::log(clampedHigh));
  }
  return -static_cast<double>(n) - sum / static_cast<double>(n);
}

}  // namespace

int PairModelDf(const int* restrictions) {
  const bool productFreqs = restrictions[0] != 0;
  const bool oneRate = restrictions[3] != 0;
  const bool keptRates = restrictions[4] != 0;
  const int pairFreqs = productFreqs ? 2 : 3;
  const int pairRates = keptRates ? 0 : (oneRate ? 1 : 2);
  const int sitesParams = keptRates ? 2 : 4;
  return pairFreqs + pairRates - sitesParams;
}

double ChiSquareTail(double x, int df) {
  if (df < 1 || std::isnan(x)) return kNaN;
  if (x <= 0.0) return 1.0;
  if (std::isinf(x)) return 0.0;
  const boost::math::chi_squared_distribution<double, Quiet> dist(df);
  return boost::math::cdf(boost::math::complement(dist, x));
}

std::vector<double> BenjaminiHochberg(const std::vector<double>& p) {
  std::vector<double> q(p.size(), kNaN);
  std::vector<size_t> order;
  for (size_t k = 0; k < p.size(); k++) {
    if (!std::isnan(p[k])) order.push_back(k);
  }
  // Ascending p, ties in input order, so the result does not depend on the sort.
  std::stable_sort(order.begin(), order.end(), [&p](size_t a, size_t b) { return p[a] < p[b]; });
  const double m = static_cast<double>(order.size());
  double running = 1.0;
  for (size_t r = order.size(); r-- > 0;) {
    const double value = p[order[r]] * m / static_cast<double>(r + 1);
    running = std::min(running, value);
    q[order[r]] = running;
  }
  return q;
}

ParetoTail_ FitParetoTail(const std::vector<double>& ascending) {
  ParetoTail_ tail;
  const int n = static_cast<int>(ascending.size());
  // At least one value must lie below the exceedances for a threshold.
  int exceedances = std::min(kTailStart, (n - 1) / 2);
  for (; exceedances >= kTailFewest; exceedances -= kTailStep) {
    const double last = ascending[n - exceedances];
    const double next = ascending[n - exceedances - 1];
    if (!(last > next)) continue;  // a tie across the threshold: no clean cut
    const double threshold = (last + next) / 2.0;
    std::vector<double> y(ascending.end() - exceedances, ascending.end());
    for (double& v : y) v -= threshold;
    double scale = 0.0;
    double shape = 0.0;
    if (!FitMoments(y, &scale, &shape)) continue;
    if (shape > 0.0) {
      // A tail with an end: held at the exponential tail, whose scale is
      // the mean exceedance.
      shape = 0.0;
      scale = 0.0;
      for (double v : y) scale += v;
      scale /= static_cast<double>(y.size());
      if (!(scale > 0.0)) continue;
    }
    if (AndersonDarling(y, scale, shape) >= kFitAccepted) continue;
    tail.fitted = true;
    tail.threshold = threshold;
    tail.share = static_cast<double>(exceedances) / static_cast<double>(n);
    tail.scale = scale;
    tail.shape = shape;
    tail.exceedances = exceedances;
    return tail;
  }
  return tail;
}

NullGains_ MakeNullGains(std::vector<double> gains) {
  NullGains_ null;
  gains.erase(std::remove_if(gains.begin(), gains.end(),
                             [](double g) { return !std::isfinite(g); }),
              gains.end());
  std::sort(gains.begin(), gains.end());
  null.sorted = std::move(gains);
  null.tail = FitParetoTail(null.sorted);
  return null;
}

double SmallestNullP(size_t n) {
  return kSmallestShare / (1.0 + static_cast<double>(n));
}

namespace {

// The counted value, or the tail's estimate where fewer than 10 null gains
// reach the gain.
double RawNullP(const NullGains_& null, double gain) {
  const auto at = std::lower_bound(null.sorted.begin(), null.sorted.end(), gain);
  const auto reached = static_cast<double>(null.sorted.end() - at);
  const double total = static_cast<double>(null.sorted.size());
  const double counted = (1.0 + reached) / (1.0 + total);
  if (reached >= kCountedEnough || !null.tail.fitted || gain <= null.tail.threshold) {
    return counted;
  }
  const double estimate =
      null.tail.share * ParetoSurvival(gain - null.tail.threshold, null.tail.scale, null.tail.shape);
  return estimate > 0.0 ? estimate : counted;
}

}  // namespace

double NullPValue(const NullGains_& null, double gain) {
  if (std::isnan(gain) || null.sorted.empty()) return kNaN;
  // The running minimum along the gain.  Below the 10th largest null gain
  // the value is counted and falls with the gain; above it, it is the least
  // of the value here and at every null gain (and the tail's threshold) from
  // there up to here, where the counted and the estimated values meet.
  const size_t n = null.sorted.size();
  double p = RawNullP(null, gain);
  const size_t from = n > static_cast<size_t>(kCountedEnough) ? n - kCountedEnough : 0;
  std::vector<double> points(null.sorted.begin() + static_cast<std::ptrdiff_t>(from),
                             null.sorted.end());
  if (null.tail.fitted) points.push_back(null.tail.threshold);
  for (double point : points) {
    if (point <= gain && point >= null.sorted[from]) p = std::min(p, RawNullP(null, point));
  }
  return std::max(p, SmallestNullP(n));
}

namespace {

// Benjamini-Hochberg over the `ok` lines only.
std::vector<double> OkOnly(const std::vector<CorrLine_>& lines, std::vector<double> p) {
  for (size_t k = 0; k < lines.size(); k++) {
    if (lines[k].fit != PairFit::kOk) p[k] = kNaN;
  }
  return BenjaminiHochberg(p);
}

}  // namespace

PairTests_ TestPairs(const std::vector<CorrLine_>& lines, int df, const PairNull_* null) {
  PairTests_ tests;
  tests.df = df;
  tests.pChi2.assign(lines.size(), kNaN);
  tests.pNull.assign(lines.size(), kNaN);
  for (size_t k = 0; k < lines.size(); k++) {
    if (lines[k].fit == PairFit::kUnfitted) continue;
    tests.pChi2[k] = ChiSquareTail(2.0 * lines[k].improvement, df);
    if (null != nullptr) {
      const NullGains_& pool = lines[k].fit == PairFit::kOk ? null->ok : null->boundary;
      tests.pNull[k] = NullPValue(pool, lines[k].improvement);
    }
  }
  tests.qChi2 = OkOnly(lines, tests.pChi2);
  tests.q = OkOnly(lines, tests.pNull);
  return tests;
}

std::vector<size_t> StrongestOkPairs(const std::vector<CorrLine_>& lines, const PairTests_& tests,
                                     size_t count) {
  bool anyQ = false;
  for (size_t k = 0; k < tests.q.size(); k++) anyQ = anyQ || !std::isnan(tests.q[k]);
  const std::vector<double>& q = anyQ ? tests.q : tests.qChi2;
  const auto key = [&q](size_t k) {
    return k < q.size() && !std::isnan(q[k]) ? q[k] : std::numeric_limits<double>::infinity();
  };
  std::vector<size_t> order;
  for (size_t k = 0; k < lines.size(); k++) {
    if (lines[k].fit == PairFit::kOk) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (key(a) != key(b)) return key(a) < key(b);
    return lines[a].improvement > lines[b].improvement;
  });
  if (order.size() > count) order.resize(count);
  return order;
}

}  // namespace talwick
