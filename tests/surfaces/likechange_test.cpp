// Likelihood-change colouring: the change measure against the site
// likelihood, the two colour scales and what the reports say.
#include "surfaces/likechange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "tree/node.h"
#include "tree/tree_fixture.h"

using namespace talwick;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ChangeColour, FixedScaleStepsByTenNinths) {
  struct Case {
    double d;
    int colour;
  };
  const Case cases[] = {{0.0, 6},   {0.5, 6},   {5.0, 18},  {8.0, 20},   {50.0, 20},
                        {-0.5, 4},  {-3.5, 1},  {-5.0, 0},  {1.2, 9},    {7.0, 24},
                        {kInf, 20}, {-kInf, 0}, {kNaN, 6},  {-1e300, 0}, {1e300, 20}};
  for (const Case& c : cases) EXPECT_EQ(ColourOfChange(c.d), c.colour) << "d = " << c.d;
}

TEST(ChangeColour, ScaledBetweenTheExtremes) {
  struct Case {
    double d, maxChange, minChange;
    double v, step;
    int colour;
  };
  const Case cases[] = {
      {-14.0, 10.0, -14.0, 0.125, 0.25, 1},
      {0.0, 10.0, -14.0, 7.125, 0.25, 7},
      {10.0, 10.0, -14.0, 24.125, 0.25, 24},
      {3.0, 3.0, 3.0, 12.0, 0.0, 12},     // no width: the middle of the scale
      {-kInf, 2.0, 2.0, 12.0, 0.0, 12},
  };
  for (const Case& c : cases) {
    double v = -1.0, step = -1.0;
    EXPECT_EQ(ScaledColour(c.d, c.maxChange, c.minChange, &v, &step), c.colour) << c.d;
    EXPECT_DOUBLE_EQ(v, c.v) << c.d;
    EXPECT_DOUBLE_EQ(step, c.step) << c.d;
  }
  // Positions beyond any int, or not a number, end at the ends of the scale.
  double v = 0.0, step = 0.0;
  EXPECT_EQ(ScaledColour(1e300, 1e-300, 0.0, &v, &step), 24);
  EXPECT_EQ(ScaledColour(-1e300, 1e-300, 0.0, &v, &step), 1);
  EXPECT_EQ(ScaledColour(kNaN, 1.0, 0.0, &v, &step), 1);
  EXPECT_EQ(ScaledColour(kInf, kInf, -kInf, &v, &step), 1);
}

// Tips carry the letters of two sites; G is class 1 (state 0), K class 2.
// '-', 'X' and 'B' carry no class.
class LikeChange : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    classFreqs = dmat(kTestSites, 2);
    for (int r = 0; r < kNumResidues; r++) splitRow[r] = 0;
    splitRow[0] = 1;   // G
    splitRow[18] = 2;  // K
  }
  void TearDown() override {
    freedmat(classFreqs, kTestSites, 2);
    TreeTest::TearDown();
  }
  // Reads the tree, binds every tip to its row and builds the model.
  TreeNode_* Build(const std::string& newick, const std::map<std::string, std::string>& letters,
                   int sites, double f0 = 0.3, double rate = 0.8) {
    TreeNode_* handle = ReadTreeText(newick);
    NumSites = sites;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      auto found = letters.find(n->name);
      if (found == letters.end()) continue;
      rows.push_back(found->second + "*");
    }
    int k = 0;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      if (letters.count(n->name) != 0) n->seq = rows[k++].data();
    }
    for (int s = 0; s < sites; s++) {
      classFreqs[s][0] = f0;
      classFreqs[s][1] = 1.0 - f0;
    }
    AddModelA(handle, classFreqs, rate, nullptr);
    return handle;
  }
  std::vector<TreeNode_*> Nodes() const {
    std::vector<TreeNode_*> all;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) all.push_back(n);
    return all;
  }
  double** classFreqs = nullptr;
  int splitRow[kNumResidues + 1];
  std::vector<std::string> rows;
};

const char* const kSix = "((A:0.2,B:0.3):0.1,(C:0.4,(D:0.5,E:0.6):0.2):0.15,F:0.25);";

// Whatever node the likelihood starts from (the handle, a tip, a deep tip)
// and whatever letters the tips show, every node's three sides give the site
// likelihood, and on every branch a change and no change together make it up.
TEST_F(LikeChange, ChangeAndNoChangeMakeUpTheSiteLikelihoodOnEveryBranch) {
  const std::map<std::string, std::string> letters = {
      {"A", "GK"}, {"B", "KX"}, {"C", "G-"}, {"D", "GB"}, {"E", "KG"}, {"F", "KK"}};
  for (const char* start : {"", "A", "D"}) {
    for (int site = 0; site < 2; site++) {
      SCOPED_TRACE(std::string("start '") + start + "' site " + std::to_string(site));
      ResetGlobals();
      rows.clear();
      TreeNode_* handle = Build(kSix, letters, 2);
      TreeNode_* from = *start != '\0' ? Named(start) : handle;
      const double* priors = classFreqs[site];
      const double likelihood = CalcLike2(from, priors, splitRow, site, 2);
      ASSERT_GT(likelihood, 0.0);
      CalcLikeChange(from, nullptr, classFreqs, 2);
      for (TreeNode_* n : Nodes()) {
        double sides = 0.0;
        for (int i = 0; i < 2; i++) {
          sides += priors[i] * n->lleft[site][i] * n->lright[site][i] * n->lup[site][i];
        }
        EXPECT_NEAR(sides / likelihood, 1.0, 1e-12) << "node " << n->id;
        const double both = std::exp(n->lc[site]) + std::exp(n->lnc[site]);
        EXPECT_NEAR(both / likelihood, 1.0, 1e-12) << "node " << n->id;
      }
    }
  }
}

// Only site 0 is computed: site 1's side vectors read 0, so it gets minus
// infinity both ways and no loud line.
TEST_F(LikeChange, SiteNeverComputedGivesMinusInfinityQuietly) {
  TreeNode_* handle = Build(kSix, {{"A", "GK"}, {"B", "KG"}, {"C", "GG"}, {"D", "GK"},
                                   {"E", "KG"}, {"F", "KK"}}, 2);
  CalcLike2(handle, classFreqs[0], splitRow, 0, 2);
  for (TreeNode_* n : Nodes()) {
    for (double** side : {n->lleft, n->lright, n->lup}) {
      ASSERT_EQ(side[1][0], 0.0);
      ASSERT_EQ(side[1][1], 0.0);
    }
  }
  loudness = 2;
  const ProgramRun run = RunInChild([&] { CalcLikeChange(handle, nullptr, classFreqs, 2); });
  loudness = 0;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("site 1 "), std::string::npos);
  EXPECT_NE(run.out.find("site 0 node "), std::string::npos);  // a change somewhere explains more
  CalcLikeChange(handle, nullptr, classFreqs, 2);
  for (TreeNode_* n : Nodes()) {
    EXPECT_EQ(n->lc[1], -kInf);
    EXPECT_EQ(n->lnc[1], -kInf);
    EXPECT_TRUE(std::isfinite(n->lc[0]));
  }
}

// Sets lc - lnc of the nodes in registry order to the given values.
void SetChanges(const std::vector<TreeNode_*>& nodes, const std::vector<double>& d, int site) {
  for (size_t k = 0; k < nodes.size(); k++) {
    nodes[k]->lnc[site] = -2.0;
    nodes[k]->lc[site] = -2.0 + (k < d.size() ? d[k] : 0.0);
  }
}

TEST_F(LikeChange, ColourReportsAndSummariesFollowTheChangeMeasure) {
  TreeNode_* handle = Build(kSix, {{"A", "G"}, {"B", "K"}, {"C", "G"}, {"D", "G"},
                                   {"E", "K"}, {"F", "K"}}, 1);
  CalcLike2(handle, classFreqs[0], splitRow, 0, 2);
  CalcLikeChange(handle, nullptr, classFreqs, 2);
  const std::vector<TreeNode_*> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 10u);
  const std::vector<double> d = {0.0, 0.5, 5.0, 8.0, 50.0, -0.5, -3.5, -5.0, 1.0, 2.0};
  const int colours[] = {6, 6, 18, 20, 20, 4, 1, 0, 6, 9};
  SetChanges(nodes, d, 0);
  // The last node has no change vectors: it keeps its colour and is not reported.
  TreeNode_* bare = nodes.back();
  freedvec(bare->lc);
  bare->lc = nullptr;
  bare->color = 77;

  double high = -1000.0, low = 1000.0;
  LikeChangeMaxMin(handle, nullptr, 0, &high, &low);
  EXPECT_EQ(high, 50.0);
  EXPECT_EQ(low, -5.0);
  double sum = 99.0, squares = 99.0;
  EXPECT_EQ(LikeChangeMeanVar(handle, nullptr, 0, &sum, &squares), 10);
  EXPECT_NEAR(sum, 55.5, 1e-12);  // the bare node counts but adds nothing
  EXPECT_NEAR(squares, 0 + 0.25 + 25 + 64 + 2500 + 0.25 + 12.25 + 25 + 1, 1e-9);

  const ProgramRun report = RunInChild([&] { LikeChangeColor(handle, 0); });
  EXPECT_EQ(report.err.rfind("\nSite: 0\n  ID  CLR      C           NC          C-NC       dist  AA "
                             "Name \n",
                             0),
            0u);
  // Four lines per reported node after the heading.
  EXPECT_EQ(CountOf(report.err, "\n"), 3 + 4 * 9);
  LikeChangeColor(handle, 0);
  for (size_t k = 0; k + 1 < nodes.size(); k++) EXPECT_EQ(nodes[k]->color, colours[k]) << k;
  EXPECT_EQ(bare->color, 77);
  // A node's line: number, colour, lc, lnc, d, length, letter, name.
  TreeNode_* a = Named("A");
  char line[200];
  snprintf(line, sizeof line, "%4d %4d %11f %11f %11f %11f %3c %s\n", a->id, a->color, a->lc[0],
           a->lnc[0], a->lc[0] - a->lnc[0], a->distance, 'G', "A");
  EXPECT_NE(report.err.find(line), std::string::npos) << report.err;
  LikeChangeColor(nullptr, 0);  // nothing to colour

  const ProgramRun scaled = RunInChild([&] { ColorLC2(handle, nullptr, 0, 10.0, -14.0); });
  EXPECT_EQ(CountOf(scaled.out, "\n"), 9);
  ColorLC2(handle, nullptr, 0, 10.0, -14.0);
  EXPECT_EQ(nodes[0]->color, 7);  // d = 0: v = 7.125
  EXPECT_EQ(nodes[4]->color, 24);
  snprintf(line, sizeof line, "%d 7.125000 7 0.000000 -14.000000 10.000000 0.250000\n",
           nodes[0]->id);
  EXPECT_NE(scaled.out.find(line), std::string::npos) << scaled.out;

  // Equal extremes: the middle colour for every node, and no NaN printed.
  const ProgramRun flat = RunInChild([&] { ColorLC2(handle, nullptr, 0, 2.0, 2.0); });
  EXPECT_EQ(flat.out.find("nan"), std::string::npos);
  snprintf(line, sizeof line, "%d 12.000000 12 5.000000 2.000000 2.000000 0.000000\n",
           nodes[2]->id);
  EXPECT_NE(flat.out.find(line), std::string::npos) << flat.out;
  ColorLC2(handle, nullptr, 0, 2.0, 2.0);
  for (size_t k = 0; k + 1 < nodes.size(); k++) EXPECT_EQ(nodes[k]->color, 12);
}

}  // namespace
