// Surface sampling on a four-tip tree of three sites (site 1 outside the
// mask): the grids, the reports, the files, and the walks that turn a draw
// into a grid point.
#include "surfaces/sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "likelihood/fitting.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "tree/node.h"
#include "tree/tree_fixture.h"

using namespace talwick;

namespace {

TEST(SampleGrid, TwentyFrequenciesAddedUpFromZero) {
  const std::vector<double> fs = SampleFrequencies();
  ASSERT_EQ(fs.size(), 20u);
  double f = 0.0;
  for (int j = 0; j < 20; j++) {
    EXPECT_EQ(fs[j], f) << j;  // exactly the repeated sum
    f += 0.05;
  }
  EXPECT_LT(fs[19], 0.96);
}

// A walk over the weights: the first routine moves on while the draw is
// greater than the weight, the second takes the first weight greater than
// what is left; both take the last point when the draw runs past the end.
TEST(SampleWalk, DrawsReachTheirPointOrTheLastOne) {
  struct Case {
    std::vector<double> w;
    double u;
    int whileAbove;
    int toAbove;
  };
  const Case cases[] = {
      {{0.25, 0.25, 0.5}, 0.0, 0, 0},
      {{0.0, 0.5, 0.5}, 0.0, 0, 1},     // a zero weight is never taken by the second walk
      {{0.25, 0.25, 0.5}, 0.25, 0, 1},  // equal to the first weight
      {{0.25, 0.25, 0.5}, 0.3, 1, 1},
      {{0.25, 0.25, 0.5}, 1.0, 2, 2},   // u = 1.0 runs past the end of the second walk
      {{0.3, 0.3, 0.3}, 1.0, 2, 2},     // sums below 1: past the end
      {{0.0, 0.0, 0.7, 0.0}, 0.7, 2, 3},  // the only weight equals the draw
      {{0.0, 0.0, 0.0}, 0.0, 0, 2},     // a total of 0
      {{0.0, 0.0, 0.0}, 0.5, 2, 2},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.w.size());
    EXPECT_EQ(WalkWhileAbove(c.w.data(), n, c.u), c.whileAbove) << "u = " << c.u;
    EXPECT_EQ(WalkToAbove(c.w.data(), n, c.u), c.toAbove) << "u = " << c.u;
  }
}

constexpr int kSites = 3;
constexpr int kSeed = 17;
const char* const kTree = "((A:0.2,B:0.3):0.1,C:0.4,D:0.5);";
const char* const kRows[4][2] = {{"A", "GGG"}, {"B", "GKK"}, {"C", "KGG"}, {"D", "KKG"}};

class Sampling : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    handle = ReadTreeText(kTree);
    NumSites = kSites;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      for (const auto& row : kRows) {
        if (std::string(n->name) == row[0]) {
          rows.push_back(std::string(row[1]) + "*");
          n->seq = nullptr;
        }
      }
    }
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      for (size_t k = 0; k < 4; k++) {
        if (std::string(n->name) == kRows[k][0]) n->seq = rows[k].data();
      }
    }
    mask = ivec(kTestSites);
    for (int s = 0; s < kTestSites; s++) mask[s] = 0;
    mask[0] = mask[2] = 1;
    mask[kSites] = -1;
    split = imat(kTestSites, kNumResidues);
    classFreqs = dmat(kTestSites, 2);
    siteRates = dvec(kTestSites);
    siteLnL = dvec(kTestSites);
    for (int s = 0; s < kSites; s++) {
      for (int r = 0; r < kNumResidues; r++) split[s][r] = 0;
      split[s][0] = 1;   // G
      split[s][18] = 2;  // K
      classFreqs[s][0] = 0.4;
      classFreqs[s][1] = 0.6;
      siteLnL[s] = 0.0;
    }
    siteRates[0] = 1.02;  // step 0.2
    siteRates[1] = 1.0;
    siteRates[2] = 0.1;   // step 0.1, the floor
  }
  void TearDown() override {
    freeivec(mask);
    freeimat(split, kTestSites, kNumResidues);
    freedmat(classFreqs, kTestSites, 2);
    freedvec(siteRates);
    freedvec(siteLnL);
    TreeTest::TearDown();
  }
  // Runs one of the routines in a child process of the folder.
  ProgramRun Sample(bool perSite) {
    return RunInChild([&] {
      srandom(kSeed);
      double rate = 1.0;
      if (perSite) {
        SimpleModelSample2(handle, mask, nullptr, nullptr, split, 0, classFreqs, &rate, siteLnL,
                           siteRates);
      } else {
        SurfaceSet_ keep;
        SimpleModelSample(handle, mask, nullptr, nullptr, split, 0, classFreqs, &rate, siteLnL,
                          siteRates, &keep);
        // What the routine hands back, in full precision, for the checks below.
        FILE* out = fopen("keep.txt", "w");
        fprintf(out, "%d %zu\n", keep.counted, keep.sites.size());
        for (const SurfaceGrid_& g : keep.sites) {
          fprintf(out, "%d %.17g\n", g.site, g.total);
          for (double v : g.values) fprintf(out, "%.17g\n", v);
        }
        for (double v : keep.average.values) fprintf(out, "%.17g\n", v);
        fclose(out);
      }
    });
  }
  // The class-1 frequency that the run's first draws give sites 0 and 2.
  std::vector<double> DrawnClasses() {
    srandom(kSeed);
    std::vector<double> f(kSites, 0.4);
    f[0] = static_cast<int>(2.0 * (random() / 2147483647.0));
    f[2] = static_cast<int>(2.0 * (random() / 2147483647.0));
    return f;
  }
  // The likelihood of a site at one grid point, computed afresh.
  double GridValue(int site, double f0, double f, double rate) {
    int row[kNumResidues + 1];
    for (int r = 0; r < kNumResidues; r++) row[r] = split[site][r];
    if (f0 == 0.0) row[18] = 1;
    const double pair[2] = {f, 1.0 - f};
    AddModelA(handle, classFreqs, 1.0, nullptr);
    SiteModelA(handle, site, pair, rate, nullptr);
    return CalcLike2(handle, pair, row, site, 2);
  }
  TreeNode_* handle = nullptr;
  std::vector<std::string> rows;
  int* mask = nullptr;
  int** split = nullptr;
  double** classFreqs = nullptr;
  double* siteRates = nullptr;
  double* siteLnL = nullptr;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Point {
  double rate, freq, value;
};
Point ReadPoint(const std::string& line) {
  Point p{};
  EXPECT_EQ(sscanf(line.c_str(), "%lf %lf %lf", &p.rate, &p.freq, &p.value), 3) << line;
  return p;
}

TEST_F(Sampling, OneGridForEverySiteAveragedAndDrawnFrom) {
  InTempFolder folder;
  const ProgramRun run = Sample(false);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("\nSimple Model Calculations (Max: 3).\n"
                          "minrate 0.000000 rategrowth 1.000000  minfreq 0.000000 maxfreq 1.000000\n"
                          "ratestep 0.500000 ratenum 201 freqstep 0.050000 freqnum 20 minsite 0 "
                          "maxsite 3.\n0.000000 0.500000 1.000000 ",
                          0),
            0u)
      << run.err.substr(0, 400);
  EXPECT_NE(run.out.find("Mask In Use"), std::string::npos);
  EXPECT_NE(run.err.find("\n\nsite lhoods:\n\nSitesums:0 "), std::string::npos);
  EXPECT_NE(run.err.find("\nRatesums: \n0.000000 "), std::string::npos);
  EXPECT_NE(run.err.find("\n\nRateFreqsums: 0.000000 0.050000 "), std::string::npos);
  EXPECT_EQ(run.err.substr(run.err.size() - 2), "\n\n");

  // 201 x 20 points per masked site, rate by rate, frequency by frequency.
  const std::vector<double> f0 = DrawnClasses();
  const std::vector<std::string> lines = Lines(folder.Read("site_distribs.out"));
  ASSERT_EQ(lines.size(), 2 * (1 + 4020 + 2u));
  EXPECT_EQ(lines[0], "#Site   0");
  EXPECT_EQ(lines[4023], "#Site   2");
  const std::vector<double> fs = SampleFrequencies();
  for (int site : {0, 2}) {
    const size_t first = site == 0 ? 1 : 4024;
    for (int i = 0; i < 201; i++) {
      for (int j = 0; j < 20; j++) {
        const Point p = ReadPoint(lines[first + i * 20 + j]);
        ASSERT_EQ(p.rate, std::stod(std::to_string(i * 0.5)));
        ASSERT_NEAR(p.freq, fs[j], 5e-7);
        if (i == 0) {
          // rate 0: only frequency 0 for a site drawn to 0
          EXPECT_EQ(p.value, j == 0 && f0[site] == 0.0 ? 10000.0 : 0.0) << i << " " << j;
        } else if (j == 0) {
          EXPECT_EQ(p.value, 0.0);
        }
      }
    }
    // Two points computed afresh.
    for (auto [i, j] : {std::pair{2, 6}, std::pair{200, 19}}) {
      const Point p = ReadPoint(lines[first + i * 20 + j]);
      EXPECT_NEAR(p.value, GridValue(site, f0[site], fs[j], i * 0.5) * 10000.0, 5e-7);
    }
  }

  // The average is the mean of the two normalised surfaces and sums to 1.
  std::istringstream keep(folder.Read("keep.txt"));
  int counted = 0;
  size_t kept = 0;
  keep >> counted >> kept;
  ASSERT_EQ(counted, 2);
  ASSERT_EQ(kept, 2u);
  std::vector<double> totals(2), sum(4020, 0.0);
  std::vector<std::vector<double>> grids(2, std::vector<double>(4020));
  for (int s = 0; s < 2; s++) {
    int site = 0;
    keep >> site >> totals[s];
    for (double& v : grids[s]) keep >> v;
  }
  double whole = 0.0;
  for (int k = 0; k < 4020; k++) {
    double average = 0.0;
    keep >> average;
    EXPECT_NEAR(average, (grids[0][k] / totals[0] + grids[1][k] / totals[1]) / 2.0, 1e-15);
    whole += average;
  }
  EXPECT_NEAR(whole, 1.0, 1e-12);

  // 10000 draws, numbered, each a point of the grid.
  const std::vector<std::string> drawn = Lines(folder.Read("randsite.crypt"));
  ASSERT_EQ(drawn.size(), 10000u);
  for (int n : {0, 7, 999, 9999}) {
    int number = -1;
    double rate = -1, freq = -1;
    char head[8];
    snprintf(head, sizeof head, "%3d ", n);
    EXPECT_EQ(drawn[n].rfind(head, 0), 0u) << drawn[n];
    ASSERT_EQ(sscanf(drawn[n].c_str(), "%d %lf %lf", &number, &rate, &freq), 3);
    EXPECT_EQ(std::fmod(rate, 0.5), 0.0);
    EXPECT_LE(rate, 100.0);
    EXPECT_NEAR(std::fmod(freq + 1e-7, 0.05), 0.0, 1e-6);
  }
}

TEST_F(Sampling, PerSiteGridsScaleToTheFittedRates) {
  InTempFolder folder;
  const ProgramRun run = Sample(true);
  ASSERT_EQ(run.status, 0) << run.err;
  // Fewer than 30 sites: the header still names 30, and 0.5 as the step.
  EXPECT_NE(run.err.find("ratestep 0.500000 ratenum 51 freqstep 0.050000 freqnum 20 minsite 0 "
                         "maxsite 30.\n0.000000 0.050000 "),
            std::string::npos);
  // The reports end with the site sums.
  const size_t sums = run.err.find("\nSitesums:0 ");
  ASSERT_NE(sums, std::string::npos);
  EXPECT_EQ(run.err.find("\n\n", sums), run.err.size() - 2);
  EXPECT_EQ(run.err.find("Ratesums"), std::string::npos);
  EXPECT_EQ(run.err.find("RateFreqsums"), std::string::npos);
  EXPECT_FALSE(folder.Read("site_distribs.out").size() > 0);
  EXPECT_TRUE(folder.Read("1_distrib.out").empty());

  const std::vector<double> fs = SampleFrequencies();
  const std::vector<double> f0 = DrawnClasses();
  const double steps[3] = {0.2, 0.0, 0.1};
  for (int site : {0, 2}) {
    EXPECT_DOUBLE_EQ(getstepsize(siteRates[site], 51), steps[site]);
    const std::vector<std::string> lines = Lines(folder.Read(std::to_string(site) + "_distrib.out"));
    ASSERT_EQ(lines.size(), 1 + 1020 + 2u) << site;
    char head[16];
    snprintf(head, sizeof head, "#Site %3d", site);
    EXPECT_EQ(lines[0], head);
    for (int i = 0; i < 51; i++) {
      for (int j = 0; j < 20; j++) {
        const Point p = ReadPoint(lines[1 + i * 20 + j]);
        ASSERT_NEAR(p.rate, i * steps[site], 5e-7);
        ASSERT_NEAR(p.freq, fs[j], 5e-7);
        if (j == 0) {
          EXPECT_EQ(p.value, f0[site] == 0.0 ? 10000.0 : 0.0);
        } else if (i == 0) {
          EXPECT_EQ(p.value, 10000.0);  // a drawn frequency is 0 or 1
        }
      }
    }
    const Point p = ReadPoint(lines[1 + 30 * 20 + 9]);
    EXPECT_NEAR(p.value, GridValue(site, f0[site], fs[9], 30 * steps[site]) * 10000.0, 5e-7);
  }
  // One draw per masked site, three fields.
  const std::vector<std::string> drawn = Lines(folder.Read("randsite.crypt"));
  ASSERT_EQ(drawn.size(), 2u);
  for (size_t k = 0; k < 2; k++) {
    int site = -1;
    double rate = 0, freq = 0, extra = 0;
    EXPECT_EQ(sscanf(drawn[k].c_str(), "%d %lf %lf %lf", &site, &rate, &freq, &extra), 3);
    EXPECT_EQ(site, k == 0 ? 0 : 2);
    EXPECT_EQ(drawn[k].substr(0, 4), k == 0 ? "  0 " : "  2 ");
  }
}

}  // namespace
