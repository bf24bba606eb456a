// Fitting a pair model: the visiting order of the parameters, the step and its
// bounds, and whole fits under the restriction flags.
#include "pairs/pairfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pair_fixture.h"
#include "pairs/pairlike.h"
#include "support/run_program.h"

namespace {

TEST(PairFitOrder, VisitingOrderFollowsTheFlags) {
  struct Case {
    int flags[5];
    std::vector<int> order;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{1, 0, 0, 0, 0}, {0, 1, 4, 5, 6, 7}},
      {{0, 0, 0, 0, 1}, {0, 1, 2, 3}},
      {{0, 0, 0, 1, 0}, {0, 1, 2, 3, 4}},
      {{0, 0, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 7}},
      {{0, 1, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
      {{0, 1, 1, 0, 0}, {0, 1, 2, 3, 4, 5}},
      {{1, 0, 0, 0, 1}, {0, 1}},
      {{1, 1, 1, 1, 0}, {0, 1, 4}},
  };
  for (const Case& c : cases) {
    std::vector<int> order = {0};
    for (int p = NextPairParam(0, c.flags); p <= 7; p = NextPairParam(p, c.flags)) {
      order.push_back(p);
    }
    EXPECT_EQ(order, c.order) << c.flags[0] << c.flags[1] << c.flags[2] << c.flags[3]
                              << c.flags[4];
  }
}

class PairFit : public PairTest {
 protected:
  void SetUp() override {
    PairTest::SetUp();
    Split(0, "A", "L");
    Split(1, "G", "K");
  }
};

TEST_F(PairFit, IncrementKeepsParametersInsideTheirBounds) {
  struct Case {
    int param;
    double value;
    double step;
    int failCount;
    int flipped;
    int improved;
    double newStep;
    int newFlipped;
    int newImproved;
  };
  const std::vector<Case> cases = {
      // Inside, after a success: the step stays.
      {1, 0.5, 0.02, 0, 0, 1, 0.02, 0, 1},
      // A failure after an improvement or a reversal quarters the step.
      {1, 0.5, 0.02, 1, 0, 1, 0.005, 0, 0},
      {1, 0.5, -0.02, 2, 1, 0, -0.005, 0, 0},
      // A first failure reverses it, or quarters it where reversing goes below 0.
      {1, 0.5, 0.02, 1, 0, 0, -0.02, 1, 0},
      {1, 0.01, 0.02, 1, 0, 0, 0.005, 1, 0},
      // At or below the lower bound a step further down becomes 0, a step up
      // is kept as it is.
      {2, 1e-5, -0.02, 0, 0, 1, 0.0, 0, 1},
      {2, -0.003, -0.001, 0, 0, 1, 0.0, 0, 1},
      {2, 1e-6, 0.3, 0, 0, 1, 0.3, 0, 1},
      {5, 1e-5, -0.1, 0, 0, 1, 0.0, 0, 1},
      // At or above the upper bound, the same the other way.
      {0, 0.9999999, 0.02, 0, 0, 1, 0.0, 0, 1},
      {0, 0.9999999, -0.02, 0, 0, 1, -0.02, 0, 1},
      {6, 1e5, 1000.0, 0, 0, 1, 0.0, 0, 1},
      {6, 2e5, -10.0, 0, 0, 1, -10.0, 0, 1},
  };
  for (const Case& c : cases) {
    Model_* m = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
    if (c.param <= 3) {
      m->pi[c.param] = c.value;
    } else {
      m->rates[c.param - 4] = c.value;
    }
    double step = c.step;
    int flipped = c.flipped;
    int improved = c.improved;
    IncrementPW(m, c.param, &step, c.failCount, &flipped, &improved);
    EXPECT_EQ(step, c.newStep) << "param " << c.param << " at " << c.value << " step " << c.step;
    EXPECT_EQ(flipped, c.newFlipped) << "param " << c.param << " at " << c.value;
    EXPECT_EQ(improved, c.newImproved) << "param " << c.param << " at " << c.value;
    freepairmodel(m);
  }
}

TEST_F(PairFit, IncrementShrinksAStepThatWouldCrossABound) {
  for (double value : {0.99, 0.00002}) {
    Model_* m = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
    m->pi[1] = value;
    double step = value > 0.5 ? 0.05 : -0.05;
    int flipped = 0;
    int improved = 1;
    IncrementPW(m, 1, &step, 0, &flipped, &improved);
    EXPECT_GT(value + step, kParamLowerBound);
    EXPECT_LT(value + step, kFreqUpperBound);
    const double previous = step / 0.9;  // the last step refused
    EXPECT_TRUE(value + previous <= kParamLowerBound || value + previous >= kFreqUpperBound);
    EXPECT_EQ(improved, 0);
    freepairmodel(m);
  }
}

// Tips where the two sites change together: only Aa and Bb are seen.
const std::map<std::string, std::string> kTogether = {
    {"a", "AG"}, {"b", "AG"}, {"c", "LK"}, {"d", "LK"}, {"e", "AG"}, {"f", "LK"}};
// And a mixed pattern.
const std::map<std::string, std::string> kMixed = {
    {"a", "AG"}, {"b", "AK"}, {"c", "LK"}, {"d", "LK"}, {"e", "AG"}, {"f", "LG"}};

TEST_F(PairFit, FitNeverEndsBelowItsStartAndKeepsTheFlags) {
  struct Case {
    int flags[5];
  };
  const std::vector<Case> cases = {{{0, 0, 0, 0, 0}}, {{1, 0, 0, 0, 0}}, {{0, 0, 0, 0, 1}},
                                   {{0, 0, 0, 1, 0}}, {{0, 1, 1, 0, 0}}, {{1, 0, 0, 0, 1}}};
  for (const auto* pattern : {&kTogether, &kMixed}) {
    for (const Case& c : cases) {
      TreeNode_* start = Tree(kSixTips, *pattern);
      Model_* m = makepairmodel(c.flags, 0.5, 0.5, 1.2, 0.8);
      double startLnL = 0.0;
      testing::internal::CaptureStderr();
      const double best = MaxLikePW(start, 0, 1, split, m, c.flags, &startLnL);
      const std::string err = testing::internal::GetCapturedStderr();
      const std::string label = std::to_string(c.flags[0]) + std::to_string(c.flags[1]) +
                                std::to_string(c.flags[2]) + std::to_string(c.flags[3]) +
                                std::to_string(c.flags[4]);
      EXPECT_GE(best, startLnL) << label;
      EXPECT_EQ(err.rfind("; Starting Pairwise Likelihood: ", 0), 0u) << label;
      // The model handed back is the best one.
      EXPECT_EQ(CalcPWLike(start, split[0], split[1], 0, 1, m), best) << label;
      for (double pi : m->pi) EXPECT_GT(pi, 0.0) << label;
      if (c.flags[0]) {
        EXPECT_NEAR(m->pi[0] * m->pi[3], m->pi[1] * m->pi[2], 1e-12) << label;
      }
      if (c.flags[4] && !c.flags[1] && !c.flags[2] && !c.flags[3]) {
        EXPECT_EQ(m->rates[0], 0.8);
        EXPECT_EQ(m->rates[3], 0.8);
        EXPECT_EQ(m->rates[1], 1.2);
        EXPECT_EQ(m->rates[2], 1.2);
      }
      freepairmodel(m);
      ResetGlobals();
    }
  }
}

// Under the one bound a step across a bound lands on it, and one outwards
// from a bound becomes 0.
TEST_F(PairFit, OneBoundStepsLandOnTheBound) {
  struct Case {
    int param;
    double value;
    double step;
    double newStep;
  };
  const std::vector<Case> cases = {
      {4, 9.0, 2.5, 1.0},     // a rate lands on 10
      {5, 10.0, 0.5, 0.0},    // and stays there
      {5, 10.0, -0.5, -0.5},  // or steps back inside
      {1, 0.01, -0.5, 1e-5 - 0.01},
      {1, 0.5, 0.02, 0.02},
  };
  for (const Case& c : cases) {
    Model_* m = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
    if (c.param <= 3) {
      m->pi[c.param] = c.value;
    } else {
      m->rates[c.param - 4] = c.value;
    }
    double step = c.step;
    int flipped = 0;
    int improved = 1;
    IncrementPW(m, c.param, &step, 0, &flipped, &improved, kOnePairBound);
    EXPECT_DOUBLE_EQ(step, c.newStep) << "param " << c.param << " at " << c.value;
    freepairmodel(m);
  }
}

// The independent sites refitted to the pair's data under the one bound: a
// product of two sites' frequencies, rates at most 10 (from a start above),
// no lower than the start; the pair fit from there gains, within the bound.
TEST_F(PairFit, OneBoundRefitsTheIndependentSitesAndFitsThePairWithinIt) {
  const int none[5] = {0, 0, 0, 0, 0};
  for (const auto* pattern : {&kTogether, &kMixed}) {
    TreeNode_* start = Tree(kSixTips, *pattern);
    Model_* m = makepairmodel(none, 0.5, 0.5, 25.0, 0.8);
    Model_* clamped = makepairmodel(none, 0.5, 0.5, 10.0, 0.8);
    const double atStart = CalcPWLike(start, split[0], split[1], 0, 1, clamped);
    bool limit = true;
    const double independent =
        FitIndependentPair(start, 0, 1, split, m, none, kOnePairBound, &limit);
    EXPECT_FALSE(limit);
    EXPECT_GE(independent, atStart);
    EXPECT_NEAR(m->pi[0] * m->pi[3], m->pi[1] * m->pi[2], 1e-12);
    EXPECT_NEAR(CalcPWLike(start, split[0], split[1], 0, 1, m), independent, 1e-12);
    double startLnL = 0.0;
    const double pair = FitPairModel(start, 0, 1, split, m, none, &startLnL, nullptr, &limit,
                                     kOnePairBound);
    EXPECT_NEAR(startLnL, independent, 1e-12);
    EXPECT_GE(pair, independent);
    for (double rate : m->rates) EXPECT_LE(rate, kSiteRateUpperBound);
    freepairmodel(m);
    freepairmodel(clamped);
    ResetGlobals();
  }
}

}  // namespace
