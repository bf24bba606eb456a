// The laid-out evaluation of one site gives what SiteModelA and CalcLike give,
// to the last bit, and leaves every matrix and vector of the site as they do.
#include "likelihood/evaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "support/table_sizes.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "tree/tables.h"
#include "tree/tree_fixture.h"

namespace {

constexpr int kG = 0;   // class 1 in the split row below
constexpr int kK = 18;  // class 2

class SiteWalk : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    for (int r = 0; r < kNumResidues; r++) split[r] = 0;
    split[kG] = 1;
    split[kK] = 2;
    freqs = dmat(kTestSites, 2);
  }
  void TearDown() override {
    freedmat(freqs, kTestSites, 2);
    TreeTest::TearDown();
  }
  // Reads the tree and gives tip i the row rows[i] (tips in registry order).
  TreeNode_* Tree(const std::string& text, const std::vector<std::string>& rows) {
    TreeNode_* top = ReadTreeText(text);
    held = rows;
    size_t k = 0;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      if (n->name[0] != '\0' && k < held.size()) n->seq = held[k++].data();
    }
    NumSites = static_cast<int>(held[0].size()) - 1;
    for (int s = 0; s < NumSites; s++) freqs[s][0] = freqs[s][1] = 0.5;
    AddModelA(top, freqs, 1.0, nullptr);
    return top;
  }
  // Every matrix entry and vector entry of the site, as bits.
  std::vector<unsigned long long> Snapshot(int site) {
    std::vector<unsigned long long> bits;
    auto put = [&](double v) {
      unsigned long long b;
      std::memcpy(&b, &v, sizeof b);
      bits.push_back(b);
    };
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      for (int a = 0; a < 2; a++) {
        for (int b = 0; b < 2; b++) put(n->pmat[site][a][b]);
      }
      for (double** t : {n->lleft, n->lright, n->lup}) {
        for (int i = 0; i < 2; i++) put(t[site][i]);
      }
      put(n->distance);
    }
    return bits;
  }
  void Poison(int site) {
    EnsureLikeTables(NodeList, 2);
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      for (int a = 0; a < 2; a++) {
        for (int b = 0; b < 2; b++) n->pmat[site][a][b] = -7.0;
      }
      for (double** t : {n->lleft, n->lright, n->lup}) {
        t[site][0] = t[site][1] = -7.0;
      }
    }
  }
  // Evaluates the site at a spread of points both ways and compares.
  void ExpectSameAsGeneralRoutines(TreeNode_* start, int site) {
    SiteWalk_ walk;
    ASSERT_TRUE(PrepareSiteWalk(&walk, start, split, site));
    const double points[][2] = {{0.5, 1.0}, {0.5, 1.0}, {0.1, 1.0},   {0.9999999, 1e-6},
                                {0.3, 10.0}, {1e-5, 0.37}, {0.0, 2.0}, {0.62, 0.0}};
    for (const auto& point : points) {
      SCOPED_TRACE("f " + std::to_string(point[0]) + " rate " + std::to_string(point[1]));
      double f[2] = {point[0], 1.0 - point[0]};
      Poison(site);  // entries neither way writes stay poisoned in both
      SiteModelA(start, site, f, point[1], nullptr);
      const double general = CalcLike(start, f, split, site, 2);
      const std::vector<unsigned long long> expected = Snapshot(site);
      Poison(site);
      const double laidOut = EvaluateSiteWalk(&walk, f, point[1]);
      EXPECT_EQ(std::memcmp(&general, &laidOut, sizeof general), 0) << general << " " << laidOut;
      EXPECT_EQ(Snapshot(site), expected);
    }
  }
  int split[kNumResidues + 1];
  double** freqs = nullptr;
  std::vector<std::string> held;
};

TEST_F(SiteWalk, GivesTheGeneralRoutinesResultBitForBit) {
  struct Case {
    const char* name;
    const char* tree;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"star", "(a:0.2,b:0.3,c:0.4);", {"GK*", "KK*", "GG*"}},
      {"gaps and letters without a class",
       "((a:0.1,b:0.25):0.3,(c:0.05,d:0.5):0.2,e:0.15);",
       {"G-*", "K.*", "-A*", "GB*", "KK*"}},
      {"deeper tree",
       "(((a:0.1,b:0.2):0.05,(c:0.3,(d:0.01,e:0.4):0.2):0.1):0.07,(f:0.2,g:0.1):0.3,h:0.6);",
       {"GGK*", "GKK*", "KGK*", "GG-*", "KKG*", "GKG*", "KGG*", "G-K*"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetGlobals();
    TreeNode_* start = Tree(k.tree, k.rows);
    for (int site = 0; site < NumSites; site++) ExpectSameAsGeneralRoutines(start, site);
  }
}

TEST_F(SiteWalk, StartsAtATipAndRepairsTheCentralBranchLikeTheBranchModel) {
  TreeNode_* start = Tree("((a:0.1,b:0.25):0.3,c:0.05,d:0.5);", {"GK*", "KK*", "G-*", "KG*"});
  TreeNode_* a = Named("a");
  ExpectSameAsGeneralRoutines(a, 0);  // a tip as the start takes the rest through up
  // The central branch's length held by one end only: the other takes it on
  // its first visit; a length that cannot be repaired stays negative.
  TreeNode_* partner = start->up;
  ASSERT_EQ(partner->up, start);
  start->distance = UNSET;
  partner->distance = 0.4;
  ExpectSameAsGeneralRoutines(start, 1);
  EXPECT_EQ(start->distance, 0.4);
  Named("b")->distance = -0.5;
  testing::internal::CaptureStderr();
  ExpectSameAsGeneralRoutines(start, 1);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Error in up up match (distance)."), std::string::npos);
}

TEST_F(SiteWalk, LeavesToTheGeneralRoutinesWhatItCannotLayOut) {
  TreeNode_* start = Tree("(a:0.2,b:0.3,c:0.4);", {"GK*", "KK*", "GG*"});
  SiteWalk_ walk;
  EXPECT_FALSE(PrepareSiteWalk(&walk, start, split, 5));  // no matrices that far
  Named("b")->up = nullptr;                               // links that disagree
  EXPECT_FALSE(PrepareSiteWalk(&walk, start, split, 0));
  Named("b")->up = start;
  loudness = 2;  // the traversal diagnostics come from the general routines
  EXPECT_FALSE(PrepareSiteWalk(&walk, start, split, 0));
  loudness = 0;
  EXPECT_TRUE(PrepareSiteWalk(&walk, start, split, 0));
  EXPECT_TRUE(SiteWalkReady(&walk));
}

}  // namespace
