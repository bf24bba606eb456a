// The Newick reader: node numbering, links and lengths of the trees as read
// and unrooted, the characters it skips, and the input it refuses.
#include "tree/newick.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tree/tree_fixture.h"
#include "tree/treeout.h"
#include "support/reset.h"
#include "support/failure.h"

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

TEST_F(NewickReader, SkipsBlanksAndLineEndsButKeepsTabs) {
  // A byte-order mark, like all text before the first '(', is skipped.
  ReadTreeText("\xEF\xBB\xBFjunk x\n;\n(Homo sapiens:1,\n  B\t:2 ,C\r\n:3);(Z,Y,X);");
  EXPECT_NE(Named("Homosapiens"), nullptr);
  EXPECT_NE(Named("B\t"), nullptr);
  EXPECT_NE(Named("C"), nullptr);
  EXPECT_EQ(Named("Z"), nullptr);  // the second tree is not read
  EXPECT_EQ(Named("x"), nullptr);
}

TEST_F(NewickReader, QuotedNamesKeepTheirInside) {
  ReadTreeText("('Homo sapiens':1,'it''s (x,y):[z]'\n:2,O'Brien:3);");
  EXPECT_DOUBLE_EQ(Named("Homo sapiens")->distance, 1.0);
  EXPECT_DOUBLE_EQ(Named("it's (x,y):[z]")->distance, 2.0);
  EXPECT_DOUBLE_EQ(Named("OBrien")->distance, 3.0);  // a quote inside a plain name is dropped
}

TEST_F(NewickReader, SkipsComments) {
  TreeNode_* handle = ReadTreeText(
      "(A[1][&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:]:0.5\n,[&x]B[&y]:1.5,"
      "C[&&NHX:S=human]:2)\n[&&treetool:Tree:tty=Boxed]\n;");
  EXPECT_EQ(handle, Numbered(0));
  EXPECT_DOUBLE_EQ(Named("A")->distance, 0.5);
  EXPECT_DOUBLE_EQ(Named("B")->distance, 1.5);
  EXPECT_DOUBLE_EQ(Named("C")->distance, 2.0);
}

// The tree as the tree writer gives it back, and what went to standard error
// while it was read.
struct Written {
  std::string tree;
  std::string err;
};
Written ReadAndWrite(const std::string& text) {
  ResetGlobals();
  testing::internal::CaptureStderr();
  TreeNode_* handle = ReadTreeText(text);
  Written written;
  written.err = testing::internal::GetCapturedStderr();
  FILE* out = std::tmpfile();
  treeprint(out, handle, nullptr, -1);
  rewind(out);
  for (int c = getc(out); c != EOF; c = getc(out)) written.tree += static_cast<char>(c);
  fclose(out);
  return written;
}

TEST_F(NewickReader, LabelsAfterGroupsAreIgnoredAndCounted) {
  const struct {
    const char* labelled;
    const char* plain;
    int labels;
  } cases[] = {
      // FastTree: support values on inner groups, none on the outermost.
      {"((A:0.1,B:0.2)0.950:0.3,(C:0.4,D:0.5)0.871:0.6,E:0.7);",
       "((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6,E:0.7);", 2},
      // IQ-TREE: inner node names and an outermost one, and SH-aLRT/bootstrap pairs.
      {"((A:0.1,B:0.2)Node2:0.3,((C:0.4,D:0.5)87.5/100:0.6,E:0.7)Node3/95:0.8,F:0.9)Node1;",
       "((A:0.1,B:0.2):0.3,((C:0.4,D:0.5):0.6,E:0.7):0.8,F:0.9);", 4},
      // Quoted labels, and tip names quoted that need no quotes.
      {"(('A':0.1,'B':0.2)'inner one':0.3,(C:0.4,D:0.5)'it''s (x)':0.6)'the root';",
       "((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);", 3},
      // An outermost group of one, and labels after comments.
      {"(((A:1,B:2)[c]x[d]:3,C:4)y)z;", "(((A:1,B:2):3,C:4));", 3},
  };
  for (const auto& c : cases) {
    const Written labelled = ReadAndWrite(c.labelled);
    const Written plain = ReadAndWrite(c.plain);
    EXPECT_EQ(labelled.tree, plain.tree) << c.labelled;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(labelled.err, "talwick: 'the tree file': " + std::to_string(c.labels) +
                                " labels after ')' (support values or inner node names) read "
                                "and ignored\n")
        << c.labelled;
  }
  EXPECT_EQ(ReadAndWrite("((A:1,B:1)1:1,C:1);").err,
            "talwick: 'the tree file': 1 label after ')' (support values or inner node names) "
            "read and ignored\n");
}

TEST_F(NewickReader, ShortAndMissingLengths) {
  ReadTreeText("(A:0,B:-2,(C:1e-9,(D,E:7):0.25):1);");
  for (const char* name : {"A", "B", "C"}) EXPECT_DOUBLE_EQ(Named(name)->distance, 0.00001) << name;
  EXPECT_EQ(Named("D")->distance, UNSET);
  EXPECT_DOUBLE_EQ(Named("E")->distance, 7.0);
}

TEST_F(NewickReader, NegativeLengthsAreReadAsTheShortestWithAWarning) {
  const struct {
    const char* text;
    TreeLengths_ counts;
    const char* warning;  // "" for none
  } cases[] = {
      {"(A:1,(B:-0.5,C:0):-2,\nD:-1e-3);", {5, 3, 4},
       "talwick: warning: 'the tree file': 3 branch lengths are negative (the first, -0.5, of "
       "tip 'B' at line 1, byte offset 8) and are read as 0.00001\n"},
      {"(A:1,\n((B:1,C:1):-0.25,D:1):1,E:1);", {7, 1, 1},
       "talwick: warning: 'the tree file': 1 branch length is negative (the first, -0.25, of "
       "the group ('B', 'C') at line 2, byte offset 17) and is read as 0.00001\n"},
      {"(A:0,B:0,C:0);", {3, 0, 3}, ""},  // zero alone is no fault of the tree's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ResetGlobals();
    FILE* file = std::tmpfile();
    fputs(c.text, file);
    rewind(file);
    TreeLengths_ counts;
    testing::internal::CaptureStderr();
    GetTree(file, "the tree file", &counts);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    fclose(file);
    EXPECT_EQ(counts.given, c.counts.given);
    EXPECT_EQ(counts.negative, c.counts.negative);
    EXPECT_EQ(counts.belowFloor, c.counts.belowFloor);
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      if (IsSet(n->distance)) {
        EXPECT_GE(n->distance, 0.00001) << n->id;
      }
    }
  }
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
      {"((A,B)0.9(C,D),E);", 1},  // a group right after a label
      {"(A,(B,C)'x'y,D);", 3},    // a name right after a quoted label
  };
  for (const auto& c : cases) {
    const std::string message =
        "\nerror in tree reading. Misplaced signal " + std::to_string(c.signal) + ".\n";
    SCOPED_TRACE(c.text);
    EXPECT_TALWICK_ERROR(ReadTreeText(c.text), 10, message);
  }
}

// text with every character that an extended regular expression reads as an
// operator taken literally.
std::string Literal(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string("()[]{}.*+?|^$\\").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

TEST_F(NewickReaderDeathTest, PolytomyIsNamedWithItsGroupAndTheWayToResolveIt) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"((A,B,C),D);", "line 1, byte offset 1: the group ('A', 'B', ...) that opens there holds "
                       "more than two elements (a polytomy)"},
      {"(X:1,\n (((P,Q),(R,S),T),U));", "line 2, byte offset 8: the group ('P', 'Q', 'R', 'S', "
                                        "...) that opens there holds more than two elements"},
      {"(A,B,C,D);", "line 1, byte offset 0: the group ('A', 'B', 'C', ...) that opens there "
                     "holds more than three elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string pattern = Literal(std::string("\nerror in tree reading. Misplaced signal 4.\n"
                                              "talwick: 'the tree file', ") +
                                  c.message);
    pattern.insert(0, 1, '^');
    pattern.append(".*; resolve it into groups of two");
    EXPECT_TALWICK_ERROR(ReadTreeText(c.text), 10, pattern);
  }
}

TEST_F(NewickReaderDeathTest, ControlBytesAreRefusedWithTheirLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {std::string("(A:1,\nB\0C:1,D:1);", 17), "line 2, byte offset 7: a NUL byte"},
      {std::string("(A:1,\n'B\0C':1,D:1);", 19), "line 2, byte offset 8: a NUL byte"},
      {std::string("(\0A:1,B:1,D:1);", 15), "line 1, byte offset 1: a NUL byte"},
      {"(A:1,B[x\x01]:1,D:1);", "line 1, byte offset 8: the control byte 0x01"},
      {"(A:1,B\x7F:1,D:1);", "line 1, byte offset 6: the control byte 0x7F"},
      {"(A:1,B:1,\rD:1);", "line 1, byte offset 9: a carriage return that ends no line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_TALWICK_ERROR(ReadTreeText(c.text), 1,
                         "talwick: error in tree reading: 'the tree file', " + c.message +
                             "; a tree file holds printable text, blanks, tabs and line ends");
  }
  // Before the first '(' nothing is read, whatever it holds.
  ReadTreeText(std::string("x\0\x01\n(A:1,B:1,C:1);", 18));
  EXPECT_NE(Named("C"), nullptr);
}

TEST_F(NewickReaderDeathTest, LongNamesAreReadWhole) {
  const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
  const std::string name200 = std::string(170, 'n') + "_" + name31 + "z";
  ReadTreeText("x y\n(A,(B," + name200 + ":1),'" + name200 + " q''d':1);");
  EXPECT_STREQ(Named(name200.c_str())->name, name200.c_str());
  EXPECT_NE(Named((name200 + " q'd").c_str()), nullptr);
}

TEST_F(NewickReaderDeathTest, QuotedNamesThatCannotBeTipNamesAreRefused) {
  const std::string name31 = "ABCDEFGHIJKLM OPQRSTUVWXYZabcde";
  const struct {
    std::string text;
    int status;
    std::string message;
  } cases[] = {
      {"(A,'B", 10, "'the tree file', the quote at byte offset 3 opens a label that is never closed"},
      {"(A,(B,C)'x", 10, "the quote at byte offset 8 opens a label that is never closed"},
      {"(A,'',C);", 1, "the quoted tip name at byte offset 3 is empty"},
      {"(A,'B\nC',D);", 1, "the quoted label at byte offset 3 holds a line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TALWICK_ERROR(ReadTreeText(c.text), c.status, c.message);
  }
  ReadTreeText("(A,'" + name31 + "',C);");
  EXPECT_NE(Named(name31.c_str()), nullptr);
}

TEST_F(NewickReaderDeathTest, ColonWithoutNumberIsRefusedWithItsOffset) {
  EXPECT_TALWICK_ERROR(ReadTreeText("(A:1,B:,C:2);"), 1,
              "the ':' at byte offset 6 is not followed by a number");
  EXPECT_TALWICK_ERROR(ReadTreeText("(A:1,(B:1,C:1):x,D:2);"), 1,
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
    SCOPED_TRACE(c.text);
    EXPECT_TALWICK_ERROR(RequireBranchLengths(ReadTreeText(c.text)), 1,
                         std::string(c.named) + " has no length");
    ResetGlobals();
  }
  // The central branch needs its length in one half only; a single group at
  // the top has no branch above it.
  for (const char* text : {"(A,B:1,C:1):2;", "(A:1,B:1,C:1);", "((A:1,B:2));"}) {
    RequireBranchLengths(ReadTreeText(text));
    ResetGlobals();
  }
}

// A caterpillar of `groups` nested groups, the deepest holding two tips.
std::string Nested(int groups) {
  std::string tree(static_cast<size_t>(groups - 1), '(');
  tree += "(T0:1,T1:1)";
  for (int i = 2; i <= groups; i++) tree += ":1,T" + std::to_string(i) + ":1)";
  return tree + ";";
}

// A stream of `text` that cannot be read twice.
FILE* PipeOf(const std::string& text) {
  int ends[2];
  if (pipe(ends) != 0) return nullptr;
  const bool written = write(ends[1], text.data(), text.size()) ==
                       static_cast<ssize_t>(text.size());  // fits the pipe's buffer
  close(ends[1]);
  if (!written) return nullptr;
  return fdopen(ends[0], "r");
}

TEST_F(NewickReaderDeathTest, NestingDeeperThanTheReaderFollowsIsRefused) {
  ReadTreeText(Nested(3000));
  EXPECT_NE(Named("T3000"), nullptr);
  ResetGlobals();
  EXPECT_TALWICK_ERROR(ReadTreeText(Nested(20001)), 1,
              "'the tree file', byte offset 20000: the tree is nested more than 20000 groups "
              "deep, deeper than the reader follows");
  // A stream that cannot be looked through first is refused by the reader's
  // own count, or where its stack runs short first (as under the sanitizers).
  EXPECT_TALWICK_ERROR(
      {
        FILE* file = PipeOf(std::string(20002, '('));
        if (file != nullptr) GetTree(file);
      }, 1, "the tree is nested .*groups deep.*, deeper than the reader follows");
}

void* ReadTreeFile(void* file) {
  try {
    GetTree(static_cast<FILE*>(file));
  } catch (const std::exception& failure) {
    fputs(failure.what(), stderr);
    std::_Exit(1);
  }
  return nullptr;
}

TEST_F(NewickReaderDeathTest, DeepNestingEndsWithAMessageOnASmallStack) {
  // A thread of a program that uses the library may have a stack this small.
  const auto readOnSmallStack = [](const std::string& text) {
    FILE* file = std::tmpfile();
    fputs(text.c_str(), file);
    rewind(file);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, ReadTreeFile, file) == 0) pthread_join(thread, nullptr);
  };
  EXPECT_EXIT(readOnSmallStack(std::string(4000, '(')), testing::ExitedWithCode(1),
              "byte offset [0-9]+: the tree is nested [0-9]+ groups deep here, deeper than the "
              "reader follows on this thread's stack");
}

}  // namespace
