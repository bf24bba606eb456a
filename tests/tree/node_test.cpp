// Branch lookups on the central branch and the subtree exchange.
#include <gtest/gtest.h>

#include "tree/tree_fixture.h"
#include "tree/treeout.h"
#include "support/failure.h"

using namespace talwick;

namespace {

using TreeNodes = TreeTest;
using TreeNodesDeathTest = TreeTest;

TEST_F(TreeNodes, CentralBranchLengthAndColourFromEitherEnd) {
  TreeNode_* cd = ReadTreeText("((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);");
  TreeNode_* ab = cd->up;
  EXPECT_DOUBLE_EQ(getdist(ab, cd), 0.9);
  EXPECT_DOUBLE_EQ(getdist(cd, ab), 0.9);
  EXPECT_EQ(getdist(Named("A"), Named("C")), UNSET);  // not neighbours
  ab->color = 7;
  cd->color = 3;
  EXPECT_EQ(getcolor(ab, cd), 7);
  EXPECT_EQ(getcolor(cd, ab), 3);
}

TEST_F(TreeNodes, RegistryKeepsCreationOrderAndNumbersAfterRemovals) {
  TreeNode_* nodes[10];
  for (int i = 0; i < 10; i++) {
    nodes[i] = MakeTNode();
    nodes[i]->distance = 1.5;
    AddNodeList(nodes[i], nodes[i]->id);
  }
  EXPECT_EQ(NodeList, nodes[0]);
  EXPECT_EQ(nodes[0]->distance, UNSET);  // the first node of an empty registry
  EXPECT_EQ(nodes[1]->distance, 1.5);
  // The head, one in the middle and the last.
  for (int gone : {0, 4, 9}) {
    RemNodeList(nodes[gone]);
    freeTNode(nodes[gone]);
  }
  EXPECT_EQ(NumNodes, 7);
  const int left[] = {1, 2, 3, 5, 6, 7, 8};
  const TreeNode_* previous = nullptr;
  const TreeNode_* n = NodeList;
  for (int id : left) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->id, id);
    EXPECT_EQ(n->prev, previous);
    previous = n;
    n = n->next;
  }
  EXPECT_EQ(n, nullptr);

  // Appending goes on after the new last record, without a walk from the head.
  TreeNode_* later = MakeTNode();
  later->id = 20;
  AddNodeList(later, later->id);
  EXPECT_EQ(nodes[8]->next, later);
  EXPECT_EQ(later->prev, nodes[8]);
  EXPECT_EQ(later->next, nullptr);
}

TEST_F(TreeNodes, NullNeighbourIsReportedWithoutLineEnd) {
  TreeNode_* top = ReadTreeText("(A:1,B:2,C:3);");
  TreeNode_* b = Named("B");
  b->color = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(getdist(b, nullptr), UNSET);
  EXPECT_EQ(getcolor(nullptr, b), 0);
  EXPECT_EQ(getdist(b, Named("C")), UNSET);  // not neighbours: no message
  EXPECT_EQ(getcolor(top, b), 5);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Error: no distance when a node is null (" + std::to_string(NodeTag(b)) +
                     "--0)Error: no color when a node is null (0--" + std::to_string(NodeTag(b)) +
                     ")");
}

TEST_F(TreeNodes, SwapExchangesSubtreesAndKeepsTheirLengths) {
  TreeNode_* handle = ReadTreeText("(((A:1,B:2):3,C:4):5,(D:6,E:7):8);");
  TreeNode_* ab = Named("A")->up;
  TreeNode_* d = Named("D");
  testing::internal::CaptureStderr();
  swapnodes(ab->id, d->id);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "swapping nodes " + std::to_string(ab->id) + " and " + std::to_string(d->id) + ".\n");
  EXPECT_EQ(ab->up, handle);
  EXPECT_EQ(handle->left, ab);
  EXPECT_EQ(d->up, Named("C")->up);
  EXPECT_DOUBLE_EQ(ab->distance, 3.0);
  EXPECT_DOUBLE_EQ(Tree_Length(handle, nullptr), 36.0);  // lengths travel with their nodes
}

TEST_F(TreeNodesDeathTest, SwapRefusesNodeInsideTheOthersSubtree) {
  ReadTreeText("(((A:1,B:2):3,C:4):5,(D:6,E:7):8);");
  const int ab = Named("A")->up->id;
  EXPECT_TALWICK_ERROR(swapnodes(ab, Named("B")->id), 1, "subtree");
  EXPECT_TALWICK_ERROR(swapnodes(Named("A")->id, 99), 1, "out of range");
  // The handle (D,E) and its partner on the central branch: each is the
  // other's up, so the exchange would hang each below itself.
  TreeNode_* de = Named("D")->up;
  EXPECT_TALWICK_ERROR(swapnodes(de->id, de->up->id), 1, "central branch");
}

}  // namespace
