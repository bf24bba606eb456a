// Fitting one site's rate and class frequency: the step rule, the search, the
// scans and the random search.
#include "likelihood/fitting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/text.h"
#include "tree/node.h"

using namespace talwick;

namespace {

TEST(Increment, QuartersReversesAndKeepsWithinBounds) {
  struct Case {
    const char* what;
    double value, step, lower, upper;
    int fails, reversed, improved;
    double wantStep;
    int wantReversed, wantImproved;
  };
  const Case cases[] = {
      {"no failure keeps the step", 1.0, 0.2, 1e-6, 10.0, 0, 0, 1, 0.2, 0, 1},
      {"failure after an improvement quarters", 1.0, 0.4, 1e-6, 10.0, 1, 0, 1, 0.1, 0, 0},
      {"failure after a negative improvement keeps the sign", 1.0, -0.4, 1e-6, 10.0, 1, 0, 1, -0.1,
       0, 0},
      {"first failure reverses", 1.0, 0.4, 1e-6, 10.0, 1, 0, 0, -0.4, 1, 0},
      {"failure after the reversal quarters", 1.0, -0.4, 1e-6, 10.0, 2, 1, 0, -0.1, 0, 0},
      {"at the upper bound going up stops", 10.0, 0.5, 1e-6, 10.0, 0, 0, 0, 0.0, 0, 0},
      {"above the upper bound going up stops", 12.0, 0.5, 1e-6, 10.0, 0, 0, 1, 0.0, 0, 1},
      {"at the lower bound going down stops", 1e-6, -0.1, 1e-6, 10.0, 0, 0, 0, 0.0, 0, 0},
      {"at the upper bound going down moves", 10.0, -0.5, 1e-6, 10.0, 0, 0, 0, -0.5, 0, 0},
      {"a small step past the bound is kept", 9.8, 0.5, 1e-6, 10.0, 0, 0, 1, 0.5, 0, 1},
      {"a frequency step past the bound is kept", 0.99, 0.05, 1e-5, 0.9999999, 0, 0, 1, 0.05, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double step = k.step;
    int reversed = k.reversed;
    int improved = k.improved;
    Increment(k.value, &step, k.lower, k.upper, k.fails, &reversed, &improved);
    EXPECT_DOUBLE_EQ(step, k.wantStep);
    EXPECT_EQ(reversed, k.wantReversed);
    EXPECT_EQ(improved, k.wantImproved);
  }
}

TEST(Increment, ShrinksALargeStepUntilItFitsBelowTheBound) {
  double step = 2.0;
  int reversed = 0;
  int improved = 1;
  Increment(9.0, &step, 1e-6, 10.0, 0, &reversed, &improved);
  EXPECT_DOUBLE_EQ(step, 2.0 * std::pow(0.9, 7));  // 0.9565938
  EXPECT_NEAR(step, 0.9565938, 1e-7);
  EXPECT_LT(9.0 + step, 10.0);
  EXPECT_EQ(improved, 0);
}

TEST(GetStepSize, ScalesAndClamps) {
  struct Case {
    double value;
    int count;
    double want;
  };
  const Case cases[] = {{1.0, 50, 0.2}, {0.1, 50, 0.1}, {100.0, 50, 10.0},
                        {0.5, 50, 0.1}, {3.0, 10, 3.0}, {60.0, 50, 10.0}};
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(getstepsize(k.value, k.count), k.want) << k.value << " " << k.count;
  }
}

// A five-tip tree with a site whose classes are G (1) and K (2), run in a
// fresh folder so the scans' files can be read back.
class Fitting : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    NumSites = 3;
    freqs = dmat(kTestSites, 2);
    siteRates = dvec(kTestSites);
    split = imat(kTestSites, kNumResidues);
    for (int site = 0; site < NumSites; site++) {
      for (int r = 0; r < kNumResidues; r++) split[site][r] = 0;
      split[site][0] = 1;   // G
      split[site][18] = 2;  // K
      freqs[site][0] = 0.6;
      freqs[site][1] = 0.4;
    }
    const char* letters[] = {"GGG*", "GGK*", "KGG*", "KGK*", "GKG*"};
    const double lengths[] = {0.1, 0.2, 0.3, 0.15, 0.25};
    x = Node();
    y = Node();
    for (int t = 0; t < 5; t++) {
      rows.emplace_back(letters[t]);
      tips[t] = Node();
      tips[t]->distance = lengths[t];
    }
    for (int t = 0; t < 5; t++) {
      tips[t]->seq = rows[t].data();
      seqs[t] = rows[t].data();
    }
    seqs[5] = nullptr;
    residueFreqs = dmat(kTestSites, kNumResidues);
    Join(x, tips[0], tips[1], y);
    Join(y, tips[2], tips[3], nullptr);
    z = Node();
    // y's up is z, and z's up is y: the central branch; z holds the last tip.
    y->up = z;
    z->up = y;
    z->left = tips[4];
    tips[4]->up = z;
    z->right = x;
    x->up = z;
    x->distance = 0.2;
    y->distance = 0.35;
    z->distance = UNSET;
    AddModelA(z, freqs, 1.0, nullptr);

    folder = std::filesystem::temp_directory_path() /
             ("talwick_fit_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    freedmat(freqs, kTestSites, 2);
    freedvec(siteRates);
    freedmat(residueFreqs, kTestSites, kNumResidues);
    freeimat(split, kTestSites, kNumResidues);
    ResetGlobals();
  }
  TreeNode_* Node() {
    TreeNode_* n = MakeTNode();
    AddNodeList(n, n->id);
    return n;
  }
  static void Join(TreeNode_* parent, TreeNode_* l, TreeNode_* r, TreeNode_* up) {
    parent->left = l;
    parent->right = r;
    parent->up = up;
    l->up = parent;
    r->up = parent;
  }
  // Residue frequencies of sites 0 to 2: G as given, K the rest.
  void ResidueFreqs(std::initializer_list<double> g) {
    int site = 0;
    for (double share : g) {
      for (int r = 0; r < kNumResidues; r++) residueFreqs[site][r] = 0.0;
      residueFreqs[site][0] = share;
      residueFreqs[site][18] = 1.0 - share;
      site++;
    }
  }
  // The log-likelihood of site at one point, found directly.
  double At(int site, double f, double rate) {
    double point[3] = {f, 1.0 - f, 0.0};
    SiteModelA(z, site, point, rate, nullptr);
    return CalcLike(z, point, split[site], site, 2);
  }
  static std::vector<std::vector<double>> Columns(const std::string& name) {
    std::vector<std::vector<double>> lines;
    for (const std::string& line : Lines(ReadFile(name))) lines.push_back(Numbers(line));
    return lines;
  }
  double** freqs;
  double** residueFreqs;
  char* seqs[6];
  double* siteRates;
  int** split;
  std::vector<std::string> rows;
  TreeNode_* tips[5];
  TreeNode_ *x, *y, *z;
  std::filesystem::path folder, previous;
};

// The result is a local maximum: no nearby rate or frequency does better, and
// it is no worse than the start.
TEST_F(Fitting, MaxLikeAReachesALocalMaximumFromTheStart) {
  const double start = At(0, 0.6, 1.0);
  double rate = 1.0;
  const double best = MaxLikeA(z, split[0], 0, freqs[0], 2, &rate, siteRates);
  EXPECT_GE(best, start);
  EXPECT_EQ(siteRates[0], rate);
  EXPECT_DOUBLE_EQ(freqs[0][1], 1.0 - freqs[0][0]);
  EXPECT_DOUBLE_EQ(At(0, freqs[0][0], rate), best);
  for (double dr : {-1e-3, 1e-3}) EXPECT_LE(At(0, freqs[0][0], rate * (1 + dr)), best + 1e-7);
  for (double df : {-1e-3, 1e-3}) EXPECT_LE(At(0, freqs[0][0] + df, rate), best + 1e-7);
}

// Above loudness 1 the search ends with "Leave:" (the two phase-end bests and
// their difference), then the trace line once more at the best point.
TEST_F(Fitting, MaxLikeAClosesItsTraceAtTheBestPoint) {
  loudness = 2;
  double rate = 1.0;
  testing::internal::CaptureStderr();
  const double best = MaxLikeA(z, split[0], 0, freqs[0], 2, &rate, siteRates);
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t leave = err.rfind("Leave: ");
  ASSERT_NE(leave, std::string::npos);
  std::istringstream tail(err.substr(leave));
  std::string leaveLine, traceLine, rest;
  std::getline(tail, leaveLine);
  std::getline(tail, traceLine);
  EXPECT_FALSE(std::getline(tail, rest));
  double afterFreq = 0.0, afterRate = 0.0, difference = 1.0;
  ASSERT_EQ(sscanf(leaveLine.c_str(), "Leave: %lf %lf %lf", &afterFreq, &afterRate, &difference),
            3);
  EXPECT_NEAR(afterFreq, best, 1e-6);
  EXPECT_NEAR(afterRate, best, 1.5e-6);
  EXPECT_LT(difference, 1e-6);
  char tailWant[128];
  snprintf(tailWant, sizeof tailWant, "; %f %f : %d", rate, freqs[0][0], 0);
  const std::string ending = tailWant;
  ASSERT_GE(traceLine.size(), ending.size());
  EXPECT_EQ(traceLine.substr(traceLine.size() - ending.size()), ending) << traceLine;
  char head[64];
  snprintf(head, sizeof head, " %f; %f %f, ", best, rate, freqs[0][0]);
  EXPECT_NE(traceLine.find(head), std::string::npos) << traceLine;
}

// Frequencies (0, 1) with a tip in class 1 give likelihood 0 whatever the rate:
// minus infinity never becomes the best, and the search ends at its start.
TEST_F(Fitting, MaxLikeANeverTakesAnImpossiblePoint) {
  freqs[0][0] = 0.0;
  freqs[0][1] = 1.0;
  double rate = 0.7;
  const double best = MaxLikeA(z, split[0], 0, freqs[0], 2, &rate, siteRates);
  EXPECT_EQ(best, -10000.0);
  EXPECT_EQ(rate, 0.7);
  EXPECT_EQ(siteRates[0], 0.7);
  EXPECT_EQ(freqs[0][0], 0.0);
}

TEST_F(Fitting, ScanRatesTriesTwoHundredRatesFromATenthUpwards) {
  double rate = 2.0;
  const double best = ScanRates(z, split, 0, freqs[0], &rate, 1.05);
  const auto lines = Columns("test.out");
  ASSERT_EQ(lines.size(), 200u);
  double most = -10000.0;
  double rateOfMost = 0.0;
  for (size_t k = 0; k < lines.size(); k++) {
    const double tried = 0.2 * std::pow(1.05, static_cast<double>(k));
    EXPECT_NEAR(lines[k][0], tried, 1e-6 * std::max(1.0, tried));
    EXPECT_NEAR(lines[k][1], At(0, 0.6, lines[k][0]), 1e-5 * std::max(1.0, tried));
    if (lines[k][1] > most) {
      most = lines[k][1];
      rateOfMost = lines[k][0];
    }
  }
  EXPECT_NEAR(best, most, 1e-6);
  EXPECT_NEAR(rate, rateOfMost, 1e-6);
}

TEST_F(Fitting, ScanFreqsStartsAtZeroAndNeverKeepsAnImpossiblePoint) {
  double rate = 1.0;
  const double best = ScanFreqs(z, split, 0, freqs[0], &rate);
  const auto lines = Columns("test_pi.out");
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[0][0], 0.0);
  EXPECT_TRUE(std::isinf(lines[0][1]));  // class-1 tips at frequency 0
  EXPECT_NEAR(lines[99][0], 0.99, 1e-6);
  double most = -10000.0;
  for (const auto& line : lines) most = std::max(most, line[1]);
  EXPECT_NEAR(best, most, 1e-6);
  EXPECT_GT(freqs[0][0], 0.0);
  EXPECT_DOUBLE_EQ(freqs[0][0] + freqs[0][1], 1.0);
  EXPECT_NEAR(At(0, freqs[0][0], rate), best, 1e-6);
  EXPECT_EQ(rate, 1.0);
}

// Each move draws the frequency's number first, then the rate's, around the
// best point so far, the spread growing by 1% a move.
TEST_F(Fitting, RanRateFreqsDrawsFrequencyThenRate) {
  srandom(11);
  double rate = 1.5;
  const double best = RanRateFreqs(z, split, 0, freqs[0], &rate, 3.0);
  const auto lines = Columns("test_ran.out");
  ASSERT_EQ(lines.size(), 100u);
  srandom(11);
  double bestFreq = 0.6, bestRate = 1.5, most = -10000.0, spread = 3.0;
  for (const auto& line : lines) {
    const double u1 = random() / 2147483647.0;
    const double u2 = random() / 2147483647.0;
    const double f = std::min(bestFreq * (1.0 + (u1 - 0.5) / (4.0 * spread)), 0.99999);
    const double r = bestRate * (1.0 + (u2 - 0.5) / spread);
    EXPECT_NEAR(line[0], f, 1e-6);
    EXPECT_NEAR(line[1], r, 1e-6);
    const double like = At(0, f, r);
    EXPECT_NEAR(line[2], like, 1e-6);
    if (like > most) {
      most = like;
      bestFreq = f;
      bestRate = r;
    }
    spread *= 1.01;
  }
  EXPECT_DOUBLE_EQ(best, most);
  EXPECT_DOUBLE_EQ(rate, bestRate);
  EXPECT_DOUBLE_EQ(freqs[0][0], bestFreq);
}

// The single-site exploration runs the rate scan, then the frequency scan at
// the rate the first found best, then the random search from the point the
// two left, and returns what the random search found.
TEST_F(Fitting, SimpleModelChainsTheThreeSearches) {
  NumSeqs = 5;
  SeqsInTree.assign(5, 1);
  ResidueFreqs({0.6, 0.6, 0.6});  // G K: class 1 and class 2 of the random split
  srandom(23);
  double rate = 2.0;
  testing::internal::CaptureStderr();
  const double best = SimpleModel(z, residueFreqs, seqs, split, 0, freqs, &rate, 1.05);
  const std::string err = testing::internal::GetCapturedStderr();

  const auto rates = Columns("test.out");
  const auto pis = Columns("test_pi.out");
  const auto moves = Columns("test_ran.out");
  ASSERT_EQ(rates.size(), 200u);
  ASSERT_EQ(pis.size(), 100u);
  ASSERT_EQ(moves.size(), 100u);
  EXPECT_NEAR(rates[0][0], 0.2, 1e-12);
  double scanRate = 0.0;
  double most = -10000.0;
  for (const auto& line : rates) {
    if (line[1] > most) most = line[1], scanRate = line[0];
  }
  // Every frequency is tried at the best rate of the scan before it.
  for (size_t k = 1; k < pis.size(); k++) {
    EXPECT_NEAR(pis[k][1], At(0, pis[k][0], scanRate), 1e-5) << pis[k][0];
  }
  double scanFreq = 0.0;
  most = -10000.0;
  for (const auto& line : pis) {
    if (line[1] > most) most = line[1], scanFreq = line[0];
  }
  // The first random move is drawn around both bests.
  srandom(23);
  const double u1 = random() / 2147483647.0;
  const double u2 = random() / 2147483647.0;
  EXPECT_NEAR(moves[0][0], scanFreq * (1.0 + (u1 - 0.5) / (4.0 * 1.05)), 1e-6);
  EXPECT_NEAR(moves[0][1], scanRate * (1.0 + (u2 - 0.5) / 1.05), 1e-5);
  double ranBest = -10000.0;
  for (const auto& line : moves) ranBest = std::max(ranBest, line[2]);
  EXPECT_NEAR(best, ranBest, 1e-6);
  EXPECT_DOUBLE_EQ(At(0, freqs[0][0], rate), best);

  char site[96];
  snprintf(site, sizeof site, "Site 0 rate %lf likelihood: %lf\n", 2.0, At(0, 0.6, 2.0));
  const size_t header = err.find("20 residues split into 2 states at site 0.\n");
  const size_t start = err.find(site);
  const size_t scans[3] = {err.find("bestrate = "), err.find("bestfreq = "),
                           err.find(". bestrate = ")};
  EXPECT_EQ(header, 0u);
  ASSERT_NE(start, std::string::npos) << err;
  EXPECT_LT(start, scans[0]);
  EXPECT_LT(scans[0], scans[1]);
  EXPECT_LT(scans[1], scans[2]);
  EXPECT_NE(scans[2], std::string::npos);
}

// With 10 sequences a class held at a frequency of 0.05 (under one sequence's
// share) leaves the site unfitted; the other sites are fitted.
TEST_F(Fitting, SimpleModel2SkipsSitesWithANearlyEmptyClass) {
  NumSeqs = 10;
  ResidueFreqs({0.95, 0.05, 0.6});
  int useMask[4] = {1, 1, 1, -1};
  double siteLnL[4] = {};
  double start = 0.7;
  testing::internal::CaptureStdout();
  SimpleModel2(z, useMask, residueFreqs, seqs, split, 1, freqs, &start, siteLnL, siteRates);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string unfitted =
      "site 0 rate 0.700000 freq 1.000000 likelihood:    0.000000\n"
      "site 1 rate 0.700000 freq 0.000000 likelihood:    0.000000\n";
  EXPECT_EQ(out.substr(0, unfitted.size()), unfitted);
  EXPECT_EQ(freqs[0][1], 1.0 - 0.95);  // entry 1 is left alone
  EXPECT_EQ(siteRates[0], 0.7);
  EXPECT_EQ(siteRates[1], 0.7);
  EXPECT_LT(siteLnL[2], 0.0);
  EXPECT_NE(siteRates[2], 0.7);
  EXPECT_DOUBLE_EQ(At(2, freqs[2][0], siteRates[2]), siteLnL[2]);
  EXPECT_GE(siteLnL[2], At(2, 0.6, 0.7));
  EXPECT_NE(out.find("site 2 rate "), std::string::npos);
}

TEST_F(Fitting, SimpleModel2AboveLoudnessZeroFitsOnlyTheTestSite) {
  NumSeqs = 5;
  ResidueFreqs({0.6, 0.6, 0.6});
  int useMask[4] = {1, 1, 1, -1};
  double siteLnL[4] = {0.0, 0.0, 0.0, 0.0};
  double start = 0.7;
  loudness = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SimpleModel2(z, useMask, residueFreqs, seqs, split, 1, freqs, &start, siteLnL, siteRates);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("site 1 rate ", 0), 0u);
  EXPECT_EQ(CountOf(out, "site "), 1);
  EXPECT_NE(err.find("Only performing analysis on the one test site!\n\n"), std::string::npos);
  EXPECT_NE(err.find("20 residues split into 2 states at site 1.\n"), std::string::npos);
  EXPECT_LT(siteLnL[1], 0.0);
  EXPECT_EQ(siteLnL[0], 0.0);
}

// Only sites whose earlier rate lies above the average of the fitted sites
// (siteLnL not 0) are fitted again; the others are reset.
TEST_F(Fitting, SimpleModel3RefitsOnlyFastSites) {
  NumSeqs = 5;
  ResidueFreqs({0.6, 0.6, 0.6});
  int useMask[4] = {1, 1, 1, -1};
  double siteLnL[4] = {-3.0, -4.0, 0.0, 0.0};
  siteRates[0] = 2.0;  // above the average (2.0 + 0.5) / 2
  siteRates[1] = 0.5;
  siteRates[2] = 3.0;  // not counted: its siteLnL is 0
  double start = 0.7;
  testing::internal::CaptureStdout();
  SimpleModel3(z, useMask, residueFreqs, seqs, split, 0, freqs, &start, siteLnL, siteRates);
  testing::internal::GetCapturedStdout();
  EXPECT_LT(siteLnL[0], 0.0);
  EXPECT_DOUBLE_EQ(At(0, freqs[0][0], siteRates[0]), siteLnL[0]);
  for (int site : {1, 2}) {
    EXPECT_EQ(siteLnL[site], 0.0);
    EXPECT_EQ(siteRates[site], 0.7);
    EXPECT_EQ(freqs[site][0], 1.0);
    EXPECT_EQ(freqs[site][1], 0.0);
  }
}

// Each end of a profile-likelihood interval is where the profile, found here
// by brute force over a fine grid of the other parameter, lies 1.92 below the
// maximum; an end the drop does not reach is the end of the search range.
TEST_F(Fitting, ProfileIntervalEndsLieTheDropBelowTheMaximum) {
  for (const int site : {0, 2}) {
    SCOPED_TRACE("site " + std::to_string(site));
    double rate = 1.0;
    const double best = MaxLikeA(z, split[site], site, freqs[site], 2, &rate, siteRates);
    const double freq = freqs[site][0];
    const SiteInterval_ v = ProfileInterval(z, split[site], site, rate, freq, best);
    auto overFreq = [&](double r) {
      double top = -HUGE_VAL;
      for (int k = 1; k < 10000; k++) top = std::max(top, At(site, k / 10000.0, r));
      return top;
    };
    // Up to the fitted rate when the search ran past the end of the range.
    const double highest = std::log10(std::max(rate, kFitRateUpper));
    auto overRate = [&](double f) {
      double top = -HUGE_VAL;
      for (int k = 0; k <= 14000; k++) {
        top = std::max(top, At(site, f, std::pow(10.0, -6.0 + k * (highest + 6.0) / 14000.0)));
      }
      return top;
    };
    const double level = std::max({best, overFreq(rate), overRate(freq)}) - kProfileDrop;
    struct End {
      const char* name;
      double value;
      bool cut;
      double rangeEnd;
      bool isRate;
    };
    const End ends[] = {{"rate_lo", v.rateLo, v.rateLoCut, kFitRateLower, true},
                        {"rate_hi", v.rateHi, v.rateHiCut, kFitRateUpper, true},
                        {"freq_lo", v.freqLo, v.freqLoCut, kFitFreqLower, false},
                        {"freq_hi", v.freqHi, v.freqHiCut, kFitFreqUpper, false}};
    for (const End& e : ends) {
      SCOPED_TRACE(e.name);
      const double profile = e.isRate ? overFreq(e.value) : overRate(e.value);
      if (e.cut) {
        // The end of the range, or the fitted rate when it lies beyond.
        EXPECT_EQ(e.value,
                  std::string(e.name) == "rate_hi" ? std::max(rate, e.rangeEnd) : e.rangeEnd);
        EXPECT_GE(profile, level - 1e-6);
      } else {
        EXPECT_NEAR(profile, level, 1e-5);
      }
    }
    EXPECT_LT(v.rateLo, rate);
    EXPECT_GE(v.rateHi, rate);
    EXPECT_LT(v.freqLo, freq);
    EXPECT_GT(v.freqHi, freq);
    // Every end of this small tree is either cut or found, and at least one
    // of each parameter is found.
    EXPECT_FALSE(v.rateLoCut && v.rateHiCut);
    EXPECT_FALSE(v.freqLoCut && v.freqHiCut);
  }
}

// The profile of one parameter is the best over the other: no grid point of
// the other parameter does better, and the place it reports gives its value.
TEST_F(Fitting, ProfilesAreTheBestOverTheOtherParameter) {
  for (const double r : {0.05, 0.8, 6.0}) {
    double f = 0.5;
    const double top = ProfileRate(z, split[0], 0, r, &f);
    EXPECT_EQ(At(0, f, r), top);
    for (int k = 1; k < 100; k++) EXPECT_LE(At(0, k / 100.0, r), top + 1e-12);
  }
  for (const double f : {0.1, 0.5, 0.9}) {
    double r = 1.0;
    const double top = ProfileFreq(z, split[0], 0, f, &r);
    EXPECT_EQ(At(0, f, r), top);
    for (int k = 0; k <= 70; k++) EXPECT_LE(At(0, f, std::pow(10.0, -6.0 + k / 10.0)), top + 1e-12);
  }
}

// The integrated fit's likelihood is the plain likelihood averaged over a
// uniform class-1 frequency: its Gauss-Legendre rule matches a fine composite
// Simpson integral on the same range, and so does the frequency's posterior
// mean, at slow, middling, fast and saturated rates.
TEST_F(Fitting, MarginalLikelihoodMatchesAFineGridIntegral) {
  for (const int site : {0, 1, 2}) {
    for (const double rate : {0.001, 0.05, 0.8, 6.0, 10.0}) {
      SCOPED_TRACE("site " + std::to_string(site) + " rate " + std::to_string(rate));
      const int steps = 20000;  // even
      const double h = (kFitFreqUpper - kFitFreqLower) / steps;
      double whole = 0.0;
      double moment = 0.0;
      for (int k = 0; k <= steps; k++) {
        const double f = kFitFreqLower + k * h;
        const double weight = (k == 0 || k == steps) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
        const double like = std::exp(At(site, f, rate));
        whole += weight * like;
        moment += weight * like * f;
      }
      whole *= h / 3.0;
      moment *= h / 3.0;
      double mean = 0.0;
      const double marginal = MarginalLikelihood(z, split[site], site, rate, &mean);
      EXPECT_NEAR(marginal, std::log(whole / (kFitFreqUpper - kFitFreqLower)), 1e-9);
      EXPECT_NEAR(mean, moment / whole, 1e-9);
    }
  }
  // The rule's nodes lie inside the range, in order.
  for (int i = 1; i < kFreqNodes; i++) EXPECT_LT(FreqQuadratureNode(i - 1), FreqQuadratureNode(i));
  EXPECT_GT(FreqQuadratureNode(0), kFitFreqLower);
  EXPECT_LT(FreqQuadratureNode(kFreqNodes - 1), kFitFreqUpper);
}

// The integrated fit's rate is the best of the averaged likelihood over a
// grid of rates, its frequency the posterior mean there, and its interval's
// ends lie the drop below the maximum or are cut at the range's ends; the
// frequency ends it was given stay.
TEST_F(Fitting, FitIntegratedMaximisesTheAveragedLikelihood) {
  for (const int site : {0, 2}) {
    SCOPED_TRACE("site " + std::to_string(site));
    double rate = 1.0;
    double freq = 0.0;
    SiteInterval_ v;
    v.freqLo = 0.25;
    v.freqHi = 0.75;
    const double best = FitIntegrated(z, split[site], site, &rate, &freq, &v);
    double mean = 0.0;
    EXPECT_EQ(MarginalLikelihood(z, split[site], site, rate, &mean), best);
    EXPECT_EQ(mean, freq);
    for (int k = 0; k <= 700; k++) {
      EXPECT_LE(MarginalLikelihood(z, split[site], site, std::pow(10.0, -6.0 + k / 100.0), nullptr),
                best + 1e-9);
    }
    const double level = best - kProfileDrop;
    for (const auto& [end, cut, rangeEnd] :
         {std::tuple{v.rateLo, v.rateLoCut, kFitRateLower},
          std::tuple{v.rateHi, v.rateHiCut, kFitRateUpper}}) {
      const double there = MarginalLikelihood(z, split[site], site, end, nullptr);
      if (cut) {
        EXPECT_EQ(end, rangeEnd);
        EXPECT_GE(there, level - 1e-9);
      } else {
        EXPECT_NEAR(there, level, 1e-5);
      }
    }
    EXPECT_LT(v.rateLo, rate);
    EXPECT_GE(v.rateHi, rate);
    EXPECT_EQ(v.freqLo, 0.25);
    EXPECT_EQ(v.freqHi, 0.75);
  }
}

}  // namespace
