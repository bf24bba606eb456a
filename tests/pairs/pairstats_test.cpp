// The tests of a pair's gain: degrees of freedom against a direct count of
// the pair model's free parameters, the chi-square tail, Benjamini-Hochberg,
// and p-values from a null with its estimated tail.
#include "pairs/pairstats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/alloc.h"
#include "pairs/pairfit.h"
#include "pairs/pairmodel.h"

using namespace talwick;

namespace {

// The values that make a model's likelihood: the frequencies and the
// off-diagonal entries of Q.
std::vector<double> LikelihoodValues(const Model_* m) {
  std::vector<double> v(m->pi, m->pi + 4);
  double** q = GetPQMat(m, 0);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      if (i != j) v.push_back(q[i][j]);
    }
  }
  freedmat(q, 4, 4);
  return v;
}

// The rank of the rows, by elimination with a relative tolerance.
int Rank(std::vector<std::vector<double>> rows) {
  int rank = 0;
  const size_t columns = rows.empty() ? 0 : rows[0].size();
  double largest = 0.0;
  for (const auto& r : rows) {
    for (double x : r) largest = std::max(largest, std::fabs(x));
  }
  const double tolerance = largest * 1e-6;
  for (size_t c = 0; c < columns && rank < static_cast<int>(rows.size()); c++) {
    size_t pivot = rank;
    for (size_t r = rank; r < rows.size(); r++) {
      if (std::fabs(rows[r][c]) > std::fabs(rows[pivot][c])) pivot = r;
    }
    if (std::fabs(rows[pivot][c]) <= tolerance) continue;
    std::swap(rows[pivot], rows[rank]);
    for (size_t r = rank + 1; r < rows.size(); r++) {
      const double f = rows[r][c] / rows[rank][c];
      for (size_t k = c; k < columns; k++) rows[r][k] -= f * rows[rank][k];
    }
    rank++;
  }
  return rank;
}

// For every combination of the five flags: the directions the fit can step
// (each parameter it visits, with the flags' ties applied) span a space of
// the likelihood's values whose dimension, less the two independent sites'
// parameters (their two frequencies, and their two rates unless the rates
// are kept), is the df.
TEST(PairTests, DegreesOfFreedomCountTheModelsFreeParameters) {
  for (int bits = 0; bits < 32; bits++) {
    int flags[5];
    for (int k = 0; k < 5; k++) flags[k] = (bits >> k) & 1;
    Model_* base = makepairmodel(flags, 0.3, 0.6, 1.5, 0.7);
    UpDatePW(base, 0, 0.0, flags);  // onto the flags' ties
    const std::vector<double> at = LikelihoodValues(base);
    Model_* moved = makepairmodel(flags, 0.5, 0.5, 1.0, 1.0);
    std::vector<std::vector<double>> directions;
    for (int param = 0; param <= 7; param = NextPairParam(param, flags)) {
      CopyPWModel(base, moved);
      UpDatePW(moved, param, param <= 3 ? 1e-4 : 1e-3, flags);
      std::vector<double> d = LikelihoodValues(moved);
      for (size_t k = 0; k < d.size(); k++) d[k] -= at[k];
      directions.push_back(d);
    }
    const int independent = flags[4] ? 2 : 4;
    EXPECT_EQ(PairModelDf(flags), Rank(directions) - independent)
        << "flags " << flags[0] << flags[1] << flags[2] << flags[3] << flags[4];
    freepairmodel(base);
    freepairmodel(moved);
  }
}

TEST(PairTests, ChiSquareTail) {
  struct Case {
    double x;
    int df;
    double p;
  };
  const std::vector<Case> cases = {{3.841458820694124, 1, 0.05},
                                   {7.814727903251178, 3, 0.05},
                                   {6.634896601021214, 1, 0.01},
                                   {0.0, 1, 1.0},
                                   {-0.5, 2, 1.0},
                                   {2.0, 2, std::exp(-1.0)}};
  for (const Case& c : cases) EXPECT_NEAR(ChiSquareTail(c.x, c.df), c.p, 1e-12) << c.x;
  EXPECT_TRUE(std::isnan(ChiSquareTail(3.0, 0)));
  EXPECT_TRUE(std::isnan(ChiSquareTail(NAN, 1)));
  EXPECT_LT(ChiSquareTail(200.0, 1), 1e-40);
}

TEST(PairTests, BenjaminiHochbergSkipsMissingValues) {
  const double nan = NAN;
  const std::vector<double> q = BenjaminiHochberg({0.01, 0.04, 0.03, nan, 0.5, 0.04});
  // m = 5: sorted 0.01, 0.03, 0.04, 0.04, 0.5 -> 0.05, 0.075, 0.05, 0.05, 0.5,
  // then the running minimum from the top.
  const std::vector<double> expected = {0.05, 0.05, 0.05, nan, 0.5, 0.05};
  ASSERT_EQ(q.size(), expected.size());
  for (size_t k = 0; k < q.size(); k++) {
    if (std::isnan(expected[k])) {
      EXPECT_TRUE(std::isnan(q[k]));
    } else {
      EXPECT_NEAR(q[k], expected[k], 1e-15) << k;
    }
  }
}

// Null gains at the quantiles of a known distribution.
std::vector<double> Quantiles(int n, double (*inverse)(double)) {
  std::vector<double> values;
  for (int k = 0; k < n; k++) values.push_back(inverse((k + 0.5) / n));
  return values;
}

TEST(PairTests, NullPValuesCountAndEstimateTheTail) {
  // Exponential gains (mean 1): the fitted tail is near exp(-x).
  const NullGains_ null =
      MakeNullGains(Quantiles(10000, [](double u) { return -std::log(1.0 - u); }));
  ASSERT_TRUE(null.tail.fitted);
  EXPECT_NEAR(null.tail.shape, 0.0, 0.1);
  // Below the tail: the count, (1 + reached) / (1 + n).
  const double counted = NullPValue(null, 1.0);
  EXPECT_NEAR(counted, std::exp(-1.0), 1e-3);
  EXPECT_EQ(counted, (1.0 + 3679.0) / 10001.0);
  // Beyond the largest null gain (about 9.9): the estimate, not 1/10001, down
  // to the smallest p_null, 0.01 / 10001.
  EXPECT_EQ(NullPValue(null, 20.0), SmallestNullP(10000));
  for (double gain : {11.0, 12.0, 13.0}) {
    const double p = NullPValue(null, gain);
    EXPECT_GT(p, std::exp(-gain) / 2.0) << gain;
    EXPECT_LT(p, std::exp(-gain) * 2.0) << gain;
  }
  EXPECT_TRUE(std::isnan(NullPValue(null, NAN)));

  // Uniform gains have a tail with an end; it is held at the exponential, so
  // no p-value falls towards 0 near the end or jumps back beyond it.
  const NullGains_ bounded = MakeNullGains(Quantiles(10000, [](double u) { return u; }));
  EXPECT_LE(bounded.tail.shape, 0.0);
  EXPECT_LE(NullPValue(bounded, 2.0), NullPValue(bounded, 1.0));
  EXPECT_GE(NullPValue(bounded, 1.0), 1e-6);
  EXPECT_GE(NullPValue(bounded, 1e9), SmallestNullP(10000));
  // A null too small for a tail fit gives counts only.
  const NullGains_ small = MakeNullGains({0.5, 1.0, 2.0, NAN});
  EXPECT_FALSE(small.tail.fitted);
  EXPECT_EQ(small.sorted.size(), 3u);
  EXPECT_EQ(NullPValue(small, 1.0), 3.0 / 4.0);
  EXPECT_EQ(NullPValue(small, 9.0), 1.0 / 4.0);
}

// p_null never rises as the gain rises, across the switch from counting to
// the tail's estimate and far beyond the largest null gain, for nulls of
// several forms; and it is never below the smallest p_null.
TEST(PairTests, NullPValuesNeverRiseWithTheGain) {
  struct Case {
    const char* name;
    std::vector<double> gains;
  };
  std::vector<double> mixed = Quantiles(4000, [](double u) { return -std::log(1.0 - u); });
  for (double g : Quantiles(300, [](double u) { return 6.0 + 3.0 * u; })) mixed.push_back(g);
  const std::vector<Case> cases = {
      {"exponential", Quantiles(10000, [](double u) { return -std::log(1.0 - u); })},
      {"uniform", Quantiles(10000, [](double u) { return u; })},
      {"heavy", Quantiles(3000, [](double u) { return std::pow(1.0 - u, -0.5) - 1.0; })},
      {"mixed", mixed},
      {"small", {0.1, 0.5, 0.5, 2.0, 3.0}},
  };
  for (const Case& c : cases) {
    const NullGains_ null = MakeNullGains(c.gains);
    const double top = null.sorted.back();
    double last = 1.0;
    for (int k = 0; k <= 20000; k++) {
      const double gain = 3.0 * top * k / 20000.0;
      const double p = NullPValue(null, gain);
      ASSERT_LE(p, last) << c.name << " at " << gain;
      ASSERT_GE(p, SmallestNullP(null.sorted.size())) << c.name << " at " << gain;
      last = p;
    }
  }
}

// p_chi2 for every fitted pair; p_null of an ok pair from the ok null gains
// and of a boundary pair (at_bound or cycle_limit) from the boundary ones;
// q_chi2 and q over the ok pairs only.
TEST(PairTests, TestsOfAScan) {
  std::vector<CorrLine_> lines(4);
  lines[0].improvement = 0.5;
  lines[0].fit = PairFit::kOk;
  lines[1].fit = PairFit::kUnfitted;
  lines[2].improvement = 6.0;
  lines[2].fit = PairFit::kCycleLimit;
  lines[3].improvement = 2.0;
  lines[3].fit = PairFit::kOk;
  const PairTests_ chi = TestPairs(lines, 1, nullptr);
  EXPECT_NEAR(chi.pChi2[0], ChiSquareTail(1.0, 1), 0.0);
  EXPECT_NEAR(chi.pChi2[2], ChiSquareTail(12.0, 1), 0.0);
  EXPECT_TRUE(std::isnan(chi.pChi2[1]));
  EXPECT_TRUE(std::isnan(chi.pNull[0]));
  EXPECT_TRUE(std::isnan(chi.q[0]));
  EXPECT_NEAR(chi.qChi2[3], ChiSquareTail(4.0, 1) * 2.0, 1e-15);
  EXPECT_NEAR(chi.qChi2[0], ChiSquareTail(1.0, 1), 1e-15);
  EXPECT_TRUE(std::isnan(chi.qChi2[1]));
  EXPECT_TRUE(std::isnan(chi.qChi2[2]));
  PairNull_ null;
  null.ok = MakeNullGains({0.1, 0.2, 0.3, 1.0});
  null.boundary = MakeNullGains({5.0, 7.0, 8.0});
  const PairTests_ withNull = TestPairs(lines, 1, &null);
  EXPECT_EQ(withNull.pNull[0], 2.0 / 5.0);
  EXPECT_EQ(withNull.pNull[3], 1.0 / 5.0);
  EXPECT_EQ(withNull.pNull[2], 3.0 / 4.0);
  EXPECT_EQ(withNull.q[0], 2.0 / 5.0);
  EXPECT_EQ(withNull.q[3], 2.0 / 5.0);
  EXPECT_TRUE(std::isnan(withNull.q[2]));
  EXPECT_TRUE(std::isnan(withNull.q[1]));
}

}  // namespace
