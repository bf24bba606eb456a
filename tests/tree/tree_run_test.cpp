// Whole runs up to the tree output: "tree.out", the trace and tree length on
// standard error, and the statuses of trees that cannot be used.  A run puts
// its files in place only when it ends well, so each run has what the later
// stages need (a split definition, and no site to read from SiteL.crypt, as
// no column of these alignments varies); only the tree stage is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"
#include "tree/tree_fixture.h"
#include "support/reset.h"

using namespace talwick;

namespace {

// Runs the built programs on small inputs and compares the files and the standard error they
// leave. Pir and RunTree assemble the input files, and a ProgramRun hands back status, error text
// and files. The later tests also read the written trees back: PathLengths compares distances
// between tips before and after a run, while TipNames and BiopythonTipNames compare names through
// two separate readers. Those helpers use the same global registry as the reader in this process,
// so it has to be reset between trees. The first two fields of the control line must match the
// file names RunTree uses.
const char kControl[] = "t.nwk s.pir 0 1 1 1 0 0 0 0 0 0\n";
const char kExample[] = "((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);\n";

// Gives each name the same row, which is what keeps the columns from varying. In PIR the line
// after the '>P1;' header is a free title, here the name again, and '*' ends the sequence.
std::string Pir(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += ">P1;" + name + "\n" + name + "\nGAVLK*\n";
  return text;
}

// Runs the program on one tree and an alignment holding the given names; a tip of the tree missing
// from names is thereby a tip without a sequence.
ProgramRun RunTree(const std::string& tree, const std::vector<std::string>& names,
                   const std::vector<std::string>& args = {}) {
  return RunTalwick({{"control_file", kControl},
                     {"t.nwk", tree},
                     {"s.pir", Pir(names)},
                     {"splitdef", TestData("pairs/splitdef")},
                     {"SiteL.crypt", ""}},
                    args);
}

TEST(TreeRun, FourTipExampleWritesTheNineLinesAndItsLength) {
  ProgramRun run = RunTree(kExample, {"A", "B", "C", "D"});
  EXPECT_EQ(run.File("tree.out"), TestData("tree/four_tips.tree.out"));
  // The length is the four tip branches, 0.1 + 0.2 + 0.4 + 0.5, plus the central 0.9.
  EXPECT_NE(run.err.find("Tree read next.\nTree read.\nSeqs read.\nSeq/tree compared.\n"
                         "ExtraTips removed\nExtraInternode removed\nTree rearranged.\n"
                         "Tree Length: 2.100000 \n1 2 1 2 1 2 1 2 1 2 1 2 "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("deleting node"), std::string::npos);
}

TEST(TreeRun, LoudnessTwoDumpsNodesBeforeTheLength) {
  ProgramRun run = RunTree(kExample, {"A", "B", "C", "D"}, {"2", "0", "0", "2"});
  const size_t from = run.err.find("Tree rearranged.\n");
  const size_t to = run.err.find("Tree Length: 2.100000 \n1 2 Printing Tree.\n1 2 ");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos) << run.err;
  // The cut starts at the progress line, not after it, so that its line end is there for a Node
  // line that follows directly to match.
  const std::string dump = run.err.substr(from, to - from);
  EXPECT_EQ(CountOf(dump, "\nNode "), 6) << dump;
  // The handle (C,D) has id 4. The other numbers are one above the ids: C is 5 and shows as 6, D
  // is 6 and shows as 7, and the group (A,B) is 1 and shows as 2.
  EXPECT_NE(dump.find("\nNode 4 (5).  Left 6 Right 7 Up 2 Distance 0.900000 Seq "),
            std::string::npos);
  EXPECT_EQ(run.File("tree.out"), TestData("tree/four_tips.tree.out"));
}

TEST(TreeRun, PruningRemovesTipsWithoutSequences) {
  // D lacks a sequence and E has one without a tip.
  ProgramRun run = RunTree(kExample, {"E", "C", "A", "B"});
  EXPECT_NE(run.err.find("deleting node 6 ("), std::string::npos);
  // With D gone its group is spliced out and C gets 0.4 + 0.9 = 1.3, so the total is 0.1 + 0.2 +
  // 1.3 = 1.6.
  EXPECT_NE(run.err.find("Tree Length: 1.600000 \n"), std::string::npos) << run.err;
  const std::string& tree = run.File("tree.out");
  // The new handle is tip C, so the writer starts at its neighbour (A,B).
  EXPECT_EQ(tree.substr(0, tree.find("\n[&&treetool:Tree")),
            "(C[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:1.300\n"
            ",A[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:0.100\n"
            ",B[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:0.200\n)");
  // A search for the bare letter is enough, as nothing else in the file is written with a capital
  // D.
  EXPECT_EQ(tree.find('D'), std::string::npos);
}

TEST(TreeRun, HandleTipWithoutSequenceIsPruned) {
  // D becomes the handle and is then removed. Its neighbour is left with A and (B,C), which join
  // at 1 + 4 = 5, so the total is 5 + 2 + 3 = 10.
  ProgramRun run = RunTree("((A:1,(B:2,C:3):4):5,D:6);", {"A", "B", "C"});
  EXPECT_NE(run.err.find("Tree rearranged.\nTree Length: 10.000000 \n"), std::string::npos)
      << run.err;
  const std::string& tree = run.File("tree.out");
  EXPECT_EQ(tree.substr(0, tree.find("\n[&&treetool:Tree")),
            "(A[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:5.000\n"
            ",B[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:2.000\n"
            ",C[&&treetool:Node:nbc=0:][&&treetool:Branch:bft=10:bfc=1:bbt=10:bbc=1:]:3.000\n)");
}

TEST(TreeRun, MisplacedCharacterEndsWithStatusTenAndKeepsEarlierOutputs) {
  const struct {
    const char* tree;
    int signal;
  } cases[] = {{"((A,B),,D);", 2}, {"(A,());", 2}, {"(B,(A));", 3}, {"(A,B,C,D);", 4}};
  for (const auto& c : cases) {
    // The outputs of an earlier run stay as they were; nothing else is left.
    ProgramRun run = RunTalwick({{"control_file", kControl},
                                 {"t.nwk", c.tree},
                                 {"s.pir", Pir({"A", "B", "C", "D"})},
                                 {"tree.out", "earlier tree\n"},
                                 {"seq.out", "earlier alignment\n"}});
    EXPECT_EQ(run.status, 10) << c.tree;
    // The system's line follows the progress line; a line naming the place ends the output.
    const std::string lines = "Tree read next.\n\nerror in tree reading. Misplaced signal " +
                              std::to_string(c.signal) + ".\ntalwick: 't.nwk', ";
    EXPECT_NE(run.err.find(lines), std::string::npos) << run.err;
    EXPECT_EQ(run.File("tree.out"), "earlier tree\n");
    EXPECT_EQ(run.File("seq.out"), "earlier alignment\n");
    // The three inputs and the two earlier outputs make five, so a sixth would be a leftover of
    // the failed run.
    EXPECT_EQ(run.files.size(), 5u);
  }
}

// The second case also has too few sequences, but must end with the message about the missing
// length: that check comes before the count of tips.
TEST(TreeRun, UnusableTreesEndWithStatusOne) {
  const struct {
    const char* tree;
    std::vector<std::string> names;
    const char* tail;
  } cases[] = {
      {"A:1;\n", {"A"},
       "Tree read next.\nNo tree format in treefile!\ntalwick: 't.nwk' holds no '(' and so "
       "no tree\n"},
      {"((A:1,B:1):1,(C:1,D):1);",
       {"A"},
       "the branch of tip 'D' has no length; every branch needs ':' and a length.\n"},
      {kExample,
       {"A", "D"},
       "talwick: only 2 tips of the tree have a sequence in the alignment; at least 3 "
       "are needed to write or simulate the tree.\n"},
      {kExample,
       {"X"},
       "It is an empty tree\ntalwick: only 0 tips of the tree have a sequence in the "
       "alignment; at least 3 are needed to write or simulate the tree.\n"},
      // A long tip name is read whole; only B of the three has a sequence.
      {"(ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:1,B:1,C:1);",
       {"B"},
       "1 tip of the tree has a sequence in the alignment; at least 3 are needed to write or "
       "simulate the tree.\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = RunTree(c.tree, c.names);
    EXPECT_EQ(run.status, 1) << c.tree;
    const std::string tail = c.tail;
    // Without this guard a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw instead of reporting a failure.
    ASSERT_GE(run.err.size(), tail.size());
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << run.err;
    EXPECT_EQ(run.File("tree.out"), "");
  }
}

// Path lengths between every two tips of the tree at handle, by name.
std::map<std::string, std::map<std::string, double>> PathLengths(const TreeNode_* handle) {
  std::vector<const TreeNode_*> tips;
  // The tree is walked as an unrooted one: a node's neighbours are left, right and up, and the one
  // just come from is skipped. The two ends of the central branch are each other's up, so that
  // test alone stops the walk from going back and forth between them.
  std::vector<std::pair<const TreeNode_*, const TreeNode_*>> stack = {{handle, nullptr}};
  while (!stack.empty()) {
    auto [node, from] = stack.back();
    stack.pop_back();
    // A node counts as a tip when it has a name, and names are the keys of the result, so they
    // must differ within a tree.
    if (node->name[0] != '\0') tips.push_back(node);
    for (const TreeNode_* next : {node->left, node->right, node->up}) {
      if (next != nullptr && next != from) stack.push_back({next, node});
    }
  }
  std::map<std::string, std::map<std::string, double>> lengths;
  for (const TreeNode_* tip : tips) {
    struct Step {
      const TreeNode_* node;
      const TreeNode_* from;
      double length;
    };
    // A second walk starts at each tip and adds up the branches on the way. In the four-tip
    // example A reaches C with 0.1 + 0.9 + 0.4 = 1.4. That makes tips times nodes steps, which is
    // still little for three hundred tips.
    std::vector<Step> walk = {{tip, nullptr, 0.0}};
    while (!walk.empty()) {
      Step s = walk.back();
      walk.pop_back();
      if (s.node->name[0] != '\0' && s.node != tip) lengths[tip->name][s.node->name] = s.length;
      for (const TreeNode_* next : {s.node->left, s.node->right, s.node->up}) {
        if (next != nullptr && next != s.from) {
          walk.push_back({next, s.node, s.length + getdist(s.node, next)});
        }
      }
    }
  }
  // The result holds copies of names and lengths and no node pointers, so it stays usable after
  // the registry is reset.
  return lengths;
}

class TreeRoundTrip : public TreeTest {};

TEST_F(TreeRoundTrip, ForeignTreeOfThreeHundredTipsKeepsPathLengths) {
  const std::string original = TestData("tree/tips300.nwk");
  const auto before = PathLengths(ReadTreeText(original));
  ASSERT_EQ(before.size(), 300u);
  std::vector<std::string> kept;
  int dropped = 0;
  int i = 0;
  for (const auto& entry : before) {
    // Drops the entries 3, 10, 17 and so on up to 297 in name order: 43 of the 300 tips, which
    // leaves 257.
    if (i++ % 7 == 3) {
      dropped++;
    } else {
      kept.push_back(entry.first);
    }
  }
  // A sequence without a tip must not turn up in the tree, hence the 'size() - 1' when the tips
  // are counted below.
  kept.push_back("NotInTree");
  // Clears the first tree from the registry before the written one is read in the same test.
  ResetGlobals();

  ProgramRun run = RunTree(original, kept);
  // One such line is expected for each dropped tip; the inner nodes spliced out along with them
  // add none.
  EXPECT_EQ(CountOf(run.err, " in TreeWSeqs\n"), dropped);
  ASSERT_NE(run.err.find("Tree Length: "), std::string::npos) << run.err;
  const std::string written = run.File("tree.out");
  const auto after = PathLengths(ReadTreeText(written));
  ASSERT_EQ(after.size(), kept.size() - 1);
  for (const auto& [a, row] : after) {
    // Each tip must reach all the others, so a tree that came apart would show here as a short
    // row.
    ASSERT_EQ(row.size(), after.size() - 1);
    for (const auto& [b, length] : row) {
      // The lookup is checked first because at() throws on a missing key.
      ASSERT_TRUE(before.count(a) && before.at(a).count(b)) << a << " " << b;
      // The tree is written with three decimals, so paths are compared in whole thousandths. This
      // also absorbs the small binary errors of summing: 0.1 + 0.2 is not exactly 0.3 but still
      // gives 300.
      EXPECT_EQ(std::lround(length * 1000), std::lround(before.at(a).at(b) * 1000))
          << a << " " << b;
    }
  }
}

// The tip names of a tree text as the reader takes them.
std::set<std::string> TipNames(const std::string& tree) {
  // Callers need not use the tree fixture, so the registry is cleared here before the reading and
  // again at the end. The names are copied into the set before that second reset; equal names
  // count once.
  ResetGlobals();
  testing::internal::CaptureStderr();
  ReadTreeText(tree);
  testing::internal::GetCapturedStderr();
  std::set<std::string> names;
  for (const TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    if (n->name[0] != '\0') names.insert(n->name);
  }
  ResetGlobals();
  return names;
}

// The tip names of each tree file as Biopython's Newick reader takes them, or
// nothing when Biopython is missing.
std::vector<std::set<std::string>> BiopythonTipNames(const std::vector<std::string>& paths) {
  // The script stands between single quotes for the shell, so it uses only double quotes inside.
  // '\n' in the C++ text is a real line break in the script, while '\\n' reaches Python as its own
  // escape.
  std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom Bio import Phylo\nfor path in sys.argv[1:]:\n"
      "    tree = Phylo.read(path, \"newick\")\n"
      "    print(\"\\n\".join(t.name for t in tree.get_terminals()))\n    print(\"//\")'";
  // The paths are put in single quotes too and therefore must not contain one.
  for (const std::string& path : paths) command += " '" + path + "'";
  std::vector<std::set<std::string>> trees;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return trees;
  std::string text;
  // The pipe is read to its end before pclose, so the script is never cut off while printing; c is
  // an int so that EOF differs from every byte.
  for (int c = getc(pipe); c != EOF; c = getc(pipe)) text += static_cast<char>(c);
  // A script that fails midway may have printed some trees already; they are thrown away, so the
  // caller gets the full list or an empty one.
  if (pclose(pipe) != 0) return {};
  std::set<std::string> names;
  for (const std::string& line : Lines(text)) {
    // A line '//' closes one tree. A tip name with a line break in it, or one that is just '//',
    // would upset this split; a tab does no harm.
    if (line == "//") {
      trees.push_back(names);
      names.clear();
    } else {
      names.insert(line);
    }
  }
  return trees;
}

TEST(TreeRun, EveryWrittenTreeReadsBackWithTheAlignmentsNames) {
  auto files = ExampleFiles(
      "kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"});
  // Names that a bare Newick name cannot hold, given quoted in the tree and
  // as they are in the alignment.
  const struct {
    const char* old;
    const char* name;
    // In a quoted Newick name a single quote is written twice, so "it's" becomes "it''s"; the
    // other special characters stand as they are.
    const char* quoted;
  } renames[] = {
      {"CDC15_YEAST/25-272", "Homo sapiens", "'Homo sapiens'"},
      {"BYR2_SCHPO/394-658", "x,y:(z)", "'x,y:(z)'"},
      {"STE20_YEAST/620-871", "it's [1];", "'it''s [1];'"},
      {"MKK1_YEAST/221-488", "tab\there", "'tab\there'"},
  };
  for (const auto& r : renames) {
    std::string& pir = files["kinases.pir"];
    std::string& tree = files["kinases.nwk"];
    const size_t inPir = pir.find(std::string(">P1;") + r.old + "\n");
    const size_t inTree = tree.find(std::string(r.old) + ":");
    ASSERT_NE(inPir, std::string::npos) << r.old;
    ASSERT_NE(inTree, std::string::npos) << r.old;
    // The offset 4 skips '>P1;', so only the name in the header changes and the title line below
    // it stays.
    pir.replace(inPir + 4, std::strlen(r.old), r.name);
    tree.replace(inTree, std::strlen(r.old), r.quoted);
  }
  // The names are taken after the renaming, so the expected set holds the new, unquoted forms.
  const std::vector<std::string> names = PirNames(files["kinases.pir"]);
  const std::set<std::string> expected(names.begin(), names.end());
  // A set drops duplicates, so this count also shows that no new name collides with another.
  ASSERT_EQ(expected.size(), 38u);

  const ProgramRun talwick = RunTalwick(files);
  ASSERT_EQ(talwick.status, 0) << talwick.err;
  const ProgramRun colour = RunProgram(TALWICK_COLOUR_BIN, files, {"12"});
  ASSERT_EQ(colour.status, 0) << colour.err;
  const std::vector<std::string> written = {talwick.File("tree.out"),
                                            colour.File("tree_colour.out")};
  InTempFolder folder;
  std::vector<std::string> paths;
  for (size_t k = 0; k < written.size(); k++) {
    // Tells in a failure message which tree it was: 0 is from the main program, 1 from the colour
    // program.
    SCOPED_TRACE(k);
    EXPECT_EQ(TipNames(written[k]), expected);
    for (const auto& r : renames) {
      // The names read back could match by luck of one reader, so the quoted spelling is also
      // looked for in the written text itself.
      EXPECT_NE(written[k].find(r.quoted), std::string::npos) << r.quoted;
    }
    paths.push_back(folder.path() + "/tree" + std::to_string(k) + ".out");
    // Biopython is given paths, so the trees, held as strings until now, are written out for it.
    folder.Write("tree" + std::to_string(k) + ".out", written[k]);
  }

  // Importing the module is tried separately, so that a missing Biopython skips the rest while an
  // empty list further down counts as a failure. The checks with Talwick's own reader have run by
  // then.
  if (std::system("/usr/bin/python3 -c 'import Bio.Phylo' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Biopython (Debian: python3-biopython) is not installed: the trees were "
                    "read back by Talwick's reader only";
  }
  const std::vector<std::set<std::string>> read = BiopythonTipNames(paths);
  ASSERT_EQ(read.size(), written.size());
  for (const std::set<std::string>& tips : read) {
    // A doubled quote inside a quoted name is misread by both common readers:
    // Biopython (1.80) gives 'it''s [1];' as "s [1];", ape's read.tree (5.7) as
    // NA.  The name with a quote is left to Talwick's own reader above.
    std::set<std::string> others = expected;
    others.erase("it's [1];");
    for (const std::string& name : others) EXPECT_EQ(tips.count(name), 1u) << name;
    // The misread name still has to be there as one tip, so the number of tips is compared with
    // the full set of 38 although only 37 names are matched.
    EXPECT_EQ(tips.size(), expected.size());
  }
}

}  // namespace
