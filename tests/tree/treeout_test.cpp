// Tree output: the annotated Newick text with its colour table, the trace on
// standard error, the tree length and the diagnostic dumps.
#include "tree/treeout.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "tree/tree_fixture.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

using TreeOutput = TreeTest;

// Reading this joins the two branches at the two-child top into one of 0.3 + 0.6 = 0.9, which
// leaves six nodes: four tips and two inner nodes.
const char kExample[] = "((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);";
// The annotation of a branch in colour 1, the value that bfc and bbc both show. The length and
// line end follow it separately, since a branch may have neither.
const std::string kAnnotation =
    "[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]";

// With pos at -1 the tips are written by name; a position from 0 up writes each tip's residue at
// that index of its sequence instead.
std::string Print(TreeNode_* handle, int pos = -1) {
  return Written([&](FILE* file) { treeprint(file, handle, nullptr, pos); });
}

TEST_F(TreeOutput, WorkedExampleGivesTheNineLinesAndTrace) {
  TreeNode_* handle = ReadTreeText(kExample);
  testing::internal::CaptureStderr();
  const std::string text = Print(handle);
  // One "1 2 " pair per node, so six pairs for this tree.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1 2 1 2 1 2 1 2 1 2 1 2 ");
  EXPECT_EQ(text, TestData("tree/four_tips.tree.out"));

  // Higher loudness may add to the trace only: the tree text has to stay identical, and the extra
  // line comes after the first pair.
  loudness = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Print(handle), text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1 2 Printing Tree.\n1 2 1 2 1 2 1 2 1 2 ");
}

TEST_F(TreeOutput, NamesAreWrittenSoThatTheyReadBackAsTheyWere) {
  const struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"CDC15_YEAST/25-272", "CDC15_YEAST/25-272"},  // needs no quotes: bare, as ever
      {"A.b-c|d*e", "A.b-c|d*e"},
      {"Homo sapiens", "'Homo sapiens'"},  // bare, it would read back as Homosapiens
      {"x,y:(z)", "'x,y:(z)'"},            // bare, it would end the tree's reading
      {"it's", "'it''s'"},
      {"[b]", "'[b]'"},  // bare, a comment
      {"a;b", "'a;b'"},
      {"tab\there", "'tab\there'"},
  };
  // Each pass wraps the tree so far in a new pair with the next name, giving (X:1,first:1):1, then
  // ((X:1,first:1):1,second:1):1, so every name ends up as a tip of one nested tree.
  std::string tree = "X:1";
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](FILE* f) { nameprint(f, c.name); }), c.written) << c.name;
    tree = "(" + tree + "," + c.written + ":1):1";
  }
  // A tree holding every name, written and read again, keeps them all.
  TreeNode_* handle = ReadTreeText(tree + ";");
  testing::internal::CaptureStderr();
  const std::string text = Print(handle);
  testing::internal::GetCapturedStderr();
  // The first tree must be gone before the second reading, so that a name found afterwards can
  // only have come from the printed text.
  ResetGlobals();
  ReadTreeText(text);
  for (const auto& c : cases) EXPECT_NE(Named(c.name), nullptr) << c.name << "\n" << text;
}

TEST_F(TreeOutput, ColourOutsideOneToTwentyFourIsWrittenAsOne) {
  TreeNode_* top = ReadTreeText("(A:1,B:1,C:1);");
  TreeNode_* b = Named("B");
  const struct {
    // 0 and 25 lie just outside the accepted range, 1 and 24 on its edges.
    int colour;
    int written;
  } cases[] = {{0, 1}, {25, 1}, {-3, 1}, {1, 1}, {7, 7}, {24, 24}};
  for (const auto& c : cases) {
    b->color = c.colour;
    const std::string expected =
        "[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=" + std::to_string(c.written) +
        ":bbt=10:bbc=" + std::to_string(c.written) + ":]:1.000\n";
    // The colour is set on B's end only, yet both argument orders must give the same text, with
    // that colour in bfc and bbc alike.
    EXPECT_EQ(Written([&](FILE* f) { printdist(f, b, top); }), expected) << c.colour;
    EXPECT_EQ(Written([&](FILE* f) { printdist(f, top, b); }), expected) << c.colour;
  }
}

TEST_F(TreeOutput, BranchWithoutLengthHasNoColonAndNoLineEnd) {
  TreeNode_* top = ReadTreeText("(A:1.25,B,C:0.0004);");
  testing::internal::CaptureStderr();
  const std::string text = Print(top);
  testing::internal::GetCapturedStderr();
  // Cuts the text before the tree-wide annotation and colour table, leaving the tree alone. C's
  // 0.0004 rounds to 0.000 but still gets its colon and line end, because it has a length; B has
  // none, so the comma follows its annotation directly.
  EXPECT_EQ(text.substr(0, text.find("\n[&&treetool:Tree")),
            "(A" + kAnnotation + ":1.250\n,B" + kAnnotation + ",C" + kAnnotation + ":0.000\n)");
  // The sum uses the stored lengths, not the three printed decimals, and B adds nothing.
  EXPECT_DOUBLE_EQ(Tree_Length(top, nullptr), 1.25 + 0.0004);
}

TEST_F(TreeOutput, TipHandleStartsAgainAtItsNeighbour) {
  TreeNode_* tip = ReadTreeText("((A:1,B:1):1,C:1);");
  // With a two-child top whose second child is a tip, the handle is that tip, and its branch
  // carries 1 + 1 = 2.
  ASSERT_EQ(tip, Named("C"));
  testing::internal::CaptureStderr();
  const std::string fromTip = Print(tip);
  const std::string tipTrace = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  const std::string fromNeighbour = Print(tip->up);
  const std::string neighbourTrace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fromTip, fromNeighbour);
  // The call on the tip writes its own pair before starting over at the neighbour, hence one extra
  // "1 2 ".
  EXPECT_EQ(tipTrace, "1 2 " + neighbourTrace);
  // Calling rfind with position 0 can match only at the start, so a result of 0 means the text
  // begins with this string.
  EXPECT_EQ(fromTip.rfind("(C" + kAnnotation + ":2.000\n,A", 0), 0u) << fromTip;
}

TEST_F(TreeOutput, SitePositionWritesEachTipsResidue) {
  TreeNode_* handle = ReadTreeText("(A:1,B:1,C:1);");
  char a[] = "MKVL*", b[] = "MKVI*", c[] = "GAVF*";
  // The nodes point into these local arrays, which must therefore outlive the printing.
  Named("A")->seq = a;
  Named("B")->seq = b;
  Named("C")->seq = c;
  testing::internal::CaptureStderr();
  const std::string text = Print(handle, 3);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.rfind("(L" + kAnnotation + ":1.000\n,I" + kAnnotation + ":1.000\n,F", 0), 0u)
      << text;
}

TEST_F(TreeOutput, ColourTableStepsTheWheelInFifths) {
  const std::string table = Written([](FILE* f) { TreeToolEnd(f); });
  ASSERT_EQ(table.rfind("\n[&&treetool:Tree:tty=Boxed]\n[&&treetool:Color:0,0,0:", 0), 0u);
  ASSERT_EQ(table.substr(table.size() - 2), "]\n");
  // 31 triples: black, then six runs of five in which one channel moves.
  int values[31][3];
  const char* at = table.c_str() + table.find("Color:") + 6;
  for (auto& triple : values) {
    int used = 0;
    // The %n stores how many characters were consumed and is not counted in the result, so a full
    // match returns 3 and the next triple starts at at + used.
    ASSERT_EQ(sscanf(at, "%d,%d,%d:%n", &triple[0], &triple[1], &triple[2], &used), 3);
    at += used;
  }
  EXPECT_STREQ(at, "]\n");
  // The rising values are multiples of 13107, but the last two falling ones are one below 26214
  // and 13107. The comparison is exact, so the two lists cannot be derived from each other by
  // reversal.
  const int falling[5] = {65535, 52428, 39321, 26213, 13106};
  const int rising[5] = {0, 13107, 26214, 39321, 52428};
  const int full = 65535;
  for (int i = 0; i < 5; i++) {
    // The runs start at yellow, red, magenta, blue, cyan and green, and each stops one step short
    // of the next corner. For run 2 and i = 3, entry 1 + 10 + 3 = 14 is 26213,0,65535.
    const int expected[6][3] = {{full, falling[i], 0}, {full, 0, rising[i]},  {falling[i], 0, full},
                                {0, rising[i], full},  {0, full, falling[i]}, {rising[i], full, 0}};
    for (int run = 0; run < 6; run++) {
      for (int ch = 0; ch < 3; ch++) {
        EXPECT_EQ(values[1 + run * 5 + i][ch], expected[run][ch]) << run << " " << i;
      }
    }
  }
}

TEST_F(TreeOutput, TreeLengthCountsEveryBranchOnceAndMissingAsZero) {
  EXPECT_DOUBLE_EQ(Tree_Length(ReadTreeText(kExample), nullptr), 2.1);
  ResetGlobals();
  TreeNode_* top = ReadTreeText("(A:1,B,(C:2,D):4);");
  // 1 + 0 + 2 + 0 + 4 = 7, and starting from tip C must reach the same branches.
  EXPECT_DOUBLE_EQ(Tree_Length(top, nullptr), 7.0);
  EXPECT_DOUBLE_EQ(Tree_Length(Named("C"), nullptr), 7.0);
  EXPECT_DOUBLE_EQ(Tree_Length(nullptr, nullptr), 0.0);
}

TEST_F(TreeOutput, NodeViewWritesOneLinePerNode) {
  TreeNode_* handle = ReadTreeText(kExample);
  char row[] = "GAV*";
  Named("C")->seq = row;
  const std::string text = Written([&](FILE* f) { Tree_View(f, handle, nullptr); });
  EXPECT_EQ(CountOf(text, "\n"), 6);
  // Left, Right and Up give the number in parentheses of the linked node, with 0 for no link: Up 2
  // here is the node printed as 1 (2), whose Up 5 leads back.
  EXPECT_EQ(text.rfind("Node 4 (5).  Left 6 Right 7 Up 2 Distance 0.900000 Seq 0 Name \n", 0), 0u)
      << text;
  // The far end of the joined branch shows -10000000 while the handle's end shows 0.9, so the
  // length is read from one end only.
  EXPECT_NE(text.find("Node 1 (2).  Left 3 Right 4 Up 5 Distance -10000000.000000 Seq 0 Name \n"),
            std::string::npos);
  EXPECT_NE(text.find("Node 6 (7).  Left 0 Right 0 Up 5 Distance 0.500000 Seq 0 Name D\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Seq 0 Name C\n"), std::string::npos);  // C has a sequence
}

TEST_F(TreeOutput, CounttipsStoresCountsBelowEachNode) {
  TreeNode_* handle = ReadTreeText("(((A:1,B:2):3,C:4):5,(D:6,E:7):8);");
  // The handle is the node joining D and E: 2 tips on its own side and 3 across its up link.
  EXPECT_EQ(counttips(handle, nullptr), 5);
  EXPECT_EQ(handle->numtips, 5);
  EXPECT_EQ(handle->up->numtips, 3);  // seen from (D,E)
  EXPECT_EQ(Named("A")->up->numtips, 2);
  EXPECT_EQ(Named("E")->numtips, 1);
  // Five tips and three inner nodes.
  EXPECT_EQ(NumCycles, 8);  // one call per node
}

TEST_F(TreeOutput, CounttipsTakesAnyNumberOfCalls) {
  TreeNode_* handle = ReadTreeText("((A:1,B:1):1,C:1,D:1);");
  for (int i = 0; i < 1000; i++) ASSERT_EQ(counttips(handle, nullptr), 4) << "call " << i + 1;
  // Counts are set afresh on each call, while NumCycles keeps adding up: four tips and two inner
  // nodes make 6 per call.
  EXPECT_EQ(Named("A")->up->numtips, 2);  // A and B
  EXPECT_EQ(NumCycles, 1000 * 6);         // one count per node and call
}

TEST_F(TreeOutput, ChopKeepsTheSignOfItsArgument) {
  // The result is the remainder after dividing by 1000, so 999 stays and 1000 becomes 0.
  const int cases[][2] = {{1234, 234}, {-1234, -234}, {999, 999}, {1000, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(chop(c[0]), c[1]) << c[0];
}

TEST_F(TreeOutput, SecondDumpWritesNodesToErrorAndTipsToFile) {
  TreeNode_* handle = ReadTreeText(kExample);
  testing::internal::CaptureStderr();
  const std::string tips = Written([&](FILE* f) { treeprint2(f, handle, nullptr); });
  const std::string err = testing::internal::GetCapturedStderr();
  // The handle's own tips C and D come first, then A and B across its up link.
  EXPECT_EQ(tips, "CDAB");
  // Numtips is 0 because no tip count was run on this tree.
  EXPECT_EQ(err.rfind("\nHead 5 From 0 Name \n  left 6 right 7 up 2\n  prev 4 next 6\n"
                      " 5 distance 0.900000  ID 4  Numtips 0\n",
                      0),
            0u)
      << err;
  EXPECT_EQ(CountOf(err, "\nHead "), 6);
}

}  // namespace
