// Pruning to the tips with sequences: the worked trees, joined lengths, and a
// handle that is itself a tip without a sequence.
#include "tree/prune.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree/tree_fixture.h"
#include "tree/treeout.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

using TreePruning = TreeTest;
using TreePruningDeathTest = TreeTest;

// Drives PruneTree on small trees whose node numbers and branch lengths can be worked out by hand.
// A typical test reads a tree, marks the tips that are to stay through GiveSeqs, prunes, and
// checks the returned handle, the up links across the central branch, the joined lengths and
// NumNodes. Nodes are looked up by Named or Numbered after the pruning, as both walk the registry
// and so find only what is still in it. The fixture resets the globals around a whole test, so a
// test that reads several trees resets between them itself.
char gRow[] = "GAVL*";

// Gives the named tips a sequence.
void GiveSeqs(const std::vector<const char*>& names) {
  // The names must belong to the tree just read: Named gives null for an unknown one, and the
  // result is written through at once.
  for (const char* name : names) Named(name)->seq = gRow;
}

// Prunes with the deletion lines kept off the test's output.
TreeNode_* PruneQuietly(TreeNode_* handle) {
  // Only one capture of stderr can be open at a time, so a test must not call this while its own
  // is running.
  testing::internal::CaptureStderr();
  TreeNode_* result = PruneTree(handle);
  testing::internal::GetCapturedStderr();
  return result;
}

TEST_F(TreePruning, EveryTipSequencedLeavesTreeUnchanged) {
  TreeNode_* handle = ReadTreeText("((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);");
  GiveSeqs({"A", "B", "C", "D"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(PruneTree(handle), handle);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Four tips and two groups. The root is not counted, as its two branches form one central branch
  // of 0.3 + 0.6 = 0.9.
  EXPECT_EQ(NumNodes, 6);
  EXPECT_DOUBLE_EQ(handle->distance, 0.9);
  EXPECT_DOUBLE_EQ(Tree_Length(handle, nullptr), 2.1);
}

// Without B the group (A,B) keeps only A and the central branch, so it is spliced out as well and
// A takes its end: 0.1 + 0.9 = 1.0. Of the six nodes A, C, D and the handle are left.
TEST_F(TreePruning, MissingTipNextToCentralGroupJoinsIntoCentralBranch) {
  TreeNode_* handle = ReadTreeText("((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);");
  GiveSeqs({"A", "C", "D"});
  testing::internal::CaptureStderr();
  TreeNode_* result = PruneTree(handle);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("deleting node 3 (", 0), 0u) << err;
  EXPECT_NE(err.find(") in TreeWSeqs\n"), std::string::npos);
  EXPECT_EQ(result, handle);
  EXPECT_EQ(NumNodes, 4);
  TreeNode_* a = Named("A");
  EXPECT_EQ(a->up, handle);
  EXPECT_EQ(handle->up, a);
  EXPECT_DOUBLE_EQ(a->distance, 1.0);
  // The joined length is stored at A alone, and getdist still has to find it whichever end is
  // named first.
  EXPECT_EQ(handle->distance, UNSET);
  EXPECT_DOUBLE_EQ(getdist(a, handle), 1.0);
  EXPECT_DOUBLE_EQ(getdist(handle, a), 1.0);
}

TEST_F(TreePruning, RemovedHandleJoinsItsTwoNeighboursAsTheCentralBranch) {
  // Without D the handle (C,D) keeps two neighbours; without A and B the
  // group (A,B) goes first and the handle is left with C and D.
  const struct {
    std::vector<const char*> sequenced;
    const char* newHandle;
    const char* partner;  // null: the group (A,B), node 1
    // Without D, C's 0.4 joins the central 0.9 to give 1.3; without A and B, the handle's own two
    // branches join, 0.4 + 0.5 = 0.9.
    double length;
    int nodesLeft;
  } cases[] = {{{"A", "B", "C"}, "C", nullptr, 1.3, 4}, {{"C", "D"}, "C", "D", 0.9, 2}};
  for (const auto& c : cases) {
    ResetGlobals();
    TreeNode_* handle = ReadTreeText("((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);");
    GiveSeqs(c.sequenced);
    TreeNode_* result = PruneQuietly(handle);
    TreeNode_* partner = c.partner != nullptr ? Named(c.partner) : Numbered(1);
    ASSERT_EQ(result, Named(c.newHandle));
    EXPECT_EQ(result->up, partner);
    EXPECT_EQ(partner->up, result);
    EXPECT_DOUBLE_EQ(result->distance, c.length);
    // When the handle itself is spliced out, both new ends carry the length, unlike the case above
    // where one end stays UNSET.
    EXPECT_DOUBLE_EQ(partner->distance, c.length);
    EXPECT_EQ(NumNodes, c.nodesLeft);
  }
}

// Losing C leaves its group with (A,B) at 3 and the central branch at 5 + 8 = 13, which join to
// 16. The total is then 1 + 2 + 6 + 7 + 16 = 32.
TEST_F(TreePruning, FiveTipsLosingOneJoinThreeBranches) {
  TreeNode_* handle = ReadTreeText("(((A:1,B:2):3,C:4):5,(D:6,E:7):8);");
  GiveSeqs({"A", "B", "D", "E"});
  TreeNode_* result = PruneQuietly(handle);
  TreeNode_* de = Named("D")->up;
  TreeNode_* ab = Named("A")->up;
  EXPECT_EQ(result, de);
  EXPECT_EQ(de->up, ab);
  EXPECT_EQ(ab->up, de);
  EXPECT_EQ(Named("B")->up, ab);
  EXPECT_EQ(Named("E")->up, de);
  EXPECT_DOUBLE_EQ(getdist(ab, de), 16.0);
  EXPECT_DOUBLE_EQ(getdist(de, ab), 16.0);
  EXPECT_DOUBLE_EQ(Tree_Length(result, nullptr), 32.0);
  // The numbers of the nodes left keep their values.
  EXPECT_EQ(Named("A")->id, 3);
  // Numbers follow the order of reading from 0 at the root, so E is 8; C's 5 and its group's 1
  // stay as gaps.
  EXPECT_EQ(Named("E")->id, 8);
  EXPECT_EQ(NumNodes, 6);
}

// D and its group (C,D) both go, hence two nodes fewer, and C takes over the group's branch: 3 + 5
// = 8. The central branch, 7 + 10 = 17, is not touched.
TEST_F(TreePruning, DeepTipWithoutSequenceHandsItsLengthsToItsSister) {
  TreeNode_* handle = ReadTreeText("((A:1,(B:2,(C:3,D:4):5):6):7,(E:8,F:9):10);");
  GiveSeqs({"A", "B", "C", "E", "F"});
  const int before = NumNodes;
  TreeNode_* result = PruneQuietly(handle);
  EXPECT_EQ(result, handle);
  EXPECT_EQ(NumNodes, before - 2);
  TreeNode_* c = Named("C");
  EXPECT_DOUBLE_EQ(c->distance, 8.0);
  EXPECT_EQ(c->up, Named("B")->up);
  EXPECT_DOUBLE_EQ(Tree_Length(result, nullptr), 1 + 2 + 8 + 6 + 17 + 8 + 9);
}

TEST_F(TreePruning, HandleTipWithoutSequenceIsRemovedFromItsNeighbour) {
  // A rooted tree whose root holds a single tip: that tip becomes the handle.
  TreeNode_* handle = ReadTreeText("((A:1,(B:2,C:3):4):5,D:6);");
  ASSERT_EQ(handle, Named("D"));
  GiveSeqs({"A", "B", "C"});
  // A handle that is about to be removed cannot anchor the pruning, so the start moves to its
  // neighbour across the central branch.
  EXPECT_EQ(PruneStart(handle), handle->up);
  testing::internal::CaptureStderr();
  TreeNode_* result = PruneTree(handle);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("deleting node"), std::string::npos);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Named("D"), nullptr);
  // The root's group is spliced out: A and (B,C) join, 1 + 4.
  TreeNode_* a = Named("A");
  TreeNode_* bc = Named("B")->up;
  EXPECT_EQ(result, a);
  EXPECT_EQ(a->up, bc);
  EXPECT_EQ(bc->up, a);
  EXPECT_DOUBLE_EQ(getdist(a, bc), 5.0);
  EXPECT_DOUBLE_EQ(Tree_Length(result, nullptr), 10.0);
  EXPECT_EQ(TipsWithSeqs(result, nullptr), 3);
  EXPECT_EQ(NumNodes, 4);
}

TEST_F(TreePruningDeathTest, FewerThanThreeSequencedTipsAreRefused) {
  const struct {
    std::vector<const char*> sequenced;
    const char* message;
  } cases[] = {
      {{"A", "C"}, "only 2 tips of the tree have a sequence"},
      {{"A"}, "only 1 tip of the tree has a sequence"},
      {{}, "only 0 tips of the tree have a sequence"},
  };
  // Reset, reading and pruning sit inside the checked statement, so a tree with one tip or none
  // left must also get through PruneTree to reach the message about its count.
  for (const auto& c : cases) {
    EXPECT_TALWICK_ERROR(
        {
          ResetGlobals();
          TreeNode_* handle = ReadTreeText("((A:1,B:2):3,(C:4,D:5):6);");
          GiveSeqs(c.sequenced);
          RequireThreeTips(PruneTree(handle));
        }, 1, c.message);
  }
}

}  // namespace
