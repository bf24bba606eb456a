// The Newick reader: node numbering, links and lengths of the trees as read
// and unrooted, the characters it skips, and the input it refuses.
#include "tree/newick.h"

#include <gtest/gtest.h>

#include "tree/tree_fixture.h"
#include "support/reset.h"

using namespace talwick;

namespace {

using NewickReader = TreeTest;
using NewickReaderDeathTest = TreeTest;

TEST_F(NewickReader, TwoGroupTopBecomesCentralBranchOfTheGroups) {
  TreeNode_* handle = ReadTreeText("((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);");
  TreeNode_* ab = Numbered(1);
  TreeNode_* cd = Numbered(4);
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(handle, cd);
  EXPECT_EQ(NumNodes, 6);
  EXPECT_EQ(Numbered(0), nullptr);  // the top node is gone
  EXPECT_EQ(cd->up, ab);
  EXPECT_EQ(ab->up, cd);
  EXPECT_DOUBLE_EQ(cd->distance, 0.9);
  EXPECT_EQ(ab->distance, UNSET);
  EXPECT_DOUBLE_EQ(getdist(ab, cd), 0.9);
  const struct {
    const char* name;
    int id;
    TreeNode_* parent;
    double length;
  } tips[] = {{"A", 2, ab, 0.1}, {"B", 3, ab, 0.2}, {"C", 5, cd, 0.4}, {"D", 6, cd, 0.5}};
  for (const auto& tip : tips) {
    TreeNode_* node = Named(tip.name);
    ASSERT_NE(node, nullptr) << tip.name;
    EXPECT_EQ(node->id, tip.id) << tip.name;
    EXPECT_EQ(node->up, tip.parent) << tip.name;
    EXPECT_DOUBLE_EQ(node->distance, tip.length) << tip.name;
    EXPECT_EQ(node->left, nullptr);
    EXPECT_EQ(node->right, nullptr);
  }
  EXPECT_EQ(ab->left, Named("A"));
  EXPECT_EQ(ab->right, Named("B"));
  EXPECT_EQ(cd->left, Named("C"));
  EXPECT_EQ(cd->right, Named("D"));
  // The registry keeps creation order: 1 to 6.
  int expected = 1;
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) EXPECT_EQ(n->id, expected++);
  EXPECT_EQ(expected, 7);
}

TEST_F(NewickReader, ThreeElementTopKeepsTopNode) {
  TreeNode_* handle = ReadTreeText("(A:0.1,B:0.2,(C:0.3,D:0.4):0.5);");
  TreeNode_* top = Numbered(0);
  ASSERT_EQ(handle, top);
  EXPECT_EQ(NumNodes, 6);
  EXPECT_EQ(top->up, Named("A"));
  EXPECT_EQ(top->left, Named("B"));
  EXPECT_EQ(top->right, Numbered(3));
  EXPECT_EQ(Named("A")->id, 1);
  EXPECT_EQ(Named("A")->up, top);
  EXPECT_DOUBLE_EQ(Named("A")->distance, 0.1);
  EXPECT_EQ(top->distance, UNSET);
  EXPECT_EQ(Named("B")->up, top);
  EXPECT_EQ(Numbered(3)->up, top);
  EXPECT_DOUBLE_EQ(Numbered(3)->distance, 0.5);
  EXPECT_EQ(Named("C")->id, 4);
  EXPECT_EQ(Named("D")->id, 5);
}

TEST_F(NewickReader, SingleGroupTopLeavesTwoTipsJoined) {
  TreeNode_* handle = ReadTreeText("((A:1,B:2));");
  TreeNode_* a = Named("A");
  TreeNode_* b = Named("B");
  EXPECT_EQ(handle, a);
  EXPECT_EQ(NumNodes, 2);
  EXPECT_EQ(a->up, b);
  EXPECT_EQ(b->up, a);
  EXPECT_DOUBLE_EQ(a->distance, 3.0);
  EXPECT_EQ(b->distance, UNSET);
}

TEST_F(NewickReader, SingleTipTopIsTheWholeTree) {
  TreeNode_* handle = ReadTreeText("(A);");
  ASSERT_EQ(handle, Named("A"));
  EXPECT_EQ(handle->up, nullptr);
  EXPECT_EQ(NumNodes, 1);
}

TEST_F(NewickReader, SkipsBlanksLineEndsAndQuotesButKeepsTabsAndReturns) {
  ReadTreeText("junk x\n;\n('Homo sapiens':1,\n  B\t:2 ,C\r:3);(Z,Y,X);");
  EXPECT_NE(Named("Homosapiens"), nullptr);
  EXPECT_NE(Named("B\t"), nullptr);
  EXPECT_NE(Named("C\r"), nullptr);
  EXPECT_EQ(Named("Z"), nullptr);  // the second tree is not read
  EXPECT_EQ(Named("x"), nullptr);
}

TEST_F(NewickReader, SkipsWriterAnnotationsButKeepsOtherBrackets) {
  TreeNode_* handle = ReadTreeText(
      "(A[1][&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:]:0.5\n,[&x]B[&y:1.5,"
      "C[&&NHX]:2)\n[&&treetool:Tree:tty=Boxed]\n;");
  EXPECT_EQ(handle, Numbered(0));
  EXPECT_DOUBLE_EQ(Named("A[1]")->distance, 0.5);
  EXPECT_DOUBLE_EQ(Named("[&x]B[&y")->distance, 1.5);
  EXPECT_DOUBLE_EQ(Named("C[&&NHX]")->distance, 2.0);  // only the writer's own are skipped
  ResetGlobals();
  ReadTreeText("(D[&&treetoo]:1,E[&&treetool:x]:2,F);");  // a prefix that stops short
  EXPECT_DOUBLE_EQ(Named("D[&&treetoo]")->distance, 1.0);
  EXPECT_DOUBLE_EQ(Named("E")->distance, 2.0);
  ResetGlobals();
  EXPECT_EXIT(ReadTreeText("(A,B[&:,C);"), testing::ExitedWithCode(1),
              "the ':' at byte offset 6 is not followed");
}

TEST_F(NewickReader, ShortAndMissingLengths) {
  ReadTreeText("(A:0,B:-2,(C:1e-9,(D,E:7):0.25):1);");
  for (const char* name : {"A", "B", "C"}) EXPECT_DOUBLE_EQ(Named(name)->distance, 0.00001) << name;
  EXPECT_EQ(Named("D")->distance, UNSET);
  EXPECT_DOUBLE_EQ(Named("E")->distance, 7.0);
}

TEST_F(NewickReader, LengthAfterThreeElementTopGoesToTopNode) {
  TreeNode_* top = ReadTreeText("(A:1,B,C):2.5");
  TreeNode_* a = Named("A");
  EXPECT_DOUBLE_EQ(top->distance, 2.5);
  EXPECT_DOUBLE_EQ(getdist(top, a), 2.5);
  EXPECT_DOUBLE_EQ(getdist(a, top), 1.0);
}

TEST_F(NewickReader, NoOpeningParenthesisGivesNoTree) {
  testing::internal::CaptureStderr();
  TreeNode_* handle = ReadTreeText("A:1,B:2;\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No tree format in treefile!");
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(NumNodes, 0);
}

TEST_F(NewickReaderDeathTest, MisplacedCharactersEndWithStatusTen) {
  const struct {
    const char* text;
    int signal;
  } cases[] = {
      {"((A),B);", 1},      // a one-element group first in the top group
      {"(A:1", 1},          // the file ends after the first element
      {"((A,B)", 1},        //
      {"(,A);", 2},         // an element starting with a structure character
      {"((A,", 2},          // the file ends where an element should begin
      {"((),A);", 2},       // an empty group
      {"(A,());", 2},       //
      {"(B,(A));", 3},      // a one-element group second in the top group
      {"(((A),B),C);", 3},  // ... first in an inner group
      {"(A,B:1 C);", 3},    // two names in a row
      {"(A,B,C,D);", 4},    // four elements in the top group
      {"((A,B,C),D);", 4},  // three in an inner group
      {"(B,C,(A));", 4},    // a one-element group third in the top group
      {"((B,(A)),C);", 4},  // ... second in an inner group
  };
  for (const auto& c : cases) {
    const std::string message =
        "\nerror in tree reading. Misplaced signal " + std::to_string(c.signal) + ".\n";
    EXPECT_EXIT(ReadTreeText(c.text), testing::ExitedWithCode(10), message) << c.text;
  }
}

TEST_F(NewickReaderDeathTest, OverlongNameIsRefusedWithItsOffset) {
  const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
  ReadTreeText("(" + name31 + ":1,B,C);");
  EXPECT_STREQ(Named(name31.c_str())->name, name31.c_str());
  ResetGlobals();
  EXPECT_EXIT(ReadTreeText("x y\n(A,(B,'" + name31 + "f':1),C);"), testing::ExitedWithCode(1),
              "tip name beginning '" + name31 + "' at byte offset 11 is longer than 31");
}

TEST_F(NewickReaderDeathTest, ColonWithoutNumberIsRefusedWithItsOffset) {
  EXPECT_EXIT(ReadTreeText("(A:1,B:,C:2);"), testing::ExitedWithCode(1),
              "the ':' at byte offset 6 is not followed by a number");
  EXPECT_EXIT(ReadTreeText("(A:1,(B:1,C:1):x,D:2);"), testing::ExitedWithCode(1),
              "the ':' at byte offset 14 is not followed by a number");
}

TEST_F(NewickReaderDeathTest, EveryBranchMustHaveALength) {
  const struct {
    const char* text;
    const char* named;
  } refused[] = {
      {"((A:1,B:1):1,(C:1,D):1);", "tip 'D'"},
      {"((A:1,B:1):1,(C:1,D:1));", "node 4 and the group that is node 1"},  // half of the
      {"((A:1,B:1),(C:1,D:1):2);", "node 4 and the group that is node 1"},  // joined branch
      {"(A:1,(B:1,C:1),D:1);", "the group that is node 2"},
      {"((A:1,B:1):1,C);", "tip 'C' and the group that is node 1"},  // the handle's
  };
  for (const auto& c : refused) {
    EXPECT_EXIT(RequireBranchLengths(ReadTreeText(c.text)), testing::ExitedWithCode(1),
                std::string(c.named) + " has no length")
        << c.text;
    ResetGlobals();
  }
  // The central branch needs its length in one half only; a single group at
  // the top has no branch above it.
  for (const char* text : {"(A,B:1,C:1):2;", "(A:1,B:1,C:1);", "((A:1,B:2));"}) {
    RequireBranchLengths(ReadTreeText(text));
    ResetGlobals();
  }
}

}  // namespace
