/*
 * Checks the functions that tie alignment columns to positions in a PDB chain, and those that turn
 * such a map into occupancies, viewer scripts and site files. A map holds one entry per column: a
 * chain position counted from 1, 0 where the column has no residue, and a negative entry to end
 * it. The tests build PDB text, read it through ReadText into the fixture's chains and pass
 * hand-written or computed maps to the function under test. SetSeqs supplies the alignment rows
 * together with the globals NumSeqs and SeqsInTree, which SetUp has reset. Calls expected to end
 * the program run in a child process, so the test runner survives them.
 */
#include "structure/structure_maps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/globals.h"
#include "support/table_sizes.h"
#include "structure/structure_fixtures.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"

using namespace talwick;
using namespace structure_fixtures;

namespace {

// A chain of one residue per letter of seq, numbered from first.
std::string ChainText(const std::string& seq, int first = 1) {
  // Indexed by letter - 'A', so the letters without a residue keep a filler name to hold the later
  // ones in place. Only capital letters may be passed; anything else indexes outside the table.
  static const char* names[] = {"ALA", "ASX", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE",
                                "JJJ", "LYS", "LEU", "MET", "ASN", "OOO", "PRO", "GLN", "ARG",
                                "SER", "THR", "UUU", "VAL", "TRP", "XXX", "TYR", "GLX"};
  std::string text;
  for (size_t i = 0; i < seq.size(); i++) {
    // Residue writes four atoms, so serials step by four: residue 0 takes 1 to 4, residue 1 takes
    // 5 to 8.
    text += Residue(static_cast<int>(4 * i + 1), names[seq[i] - 'A'], 'A',
                    first + static_cast<int>(i));
  }
  return text;
}

// Copies the map up to and including its first negative entry, so a comparison also checks where
// the map ends and with what value. The map must hold a negative entry, or the walk runs past its
// end.
std::vector<int> MapEntries(const int* map) {
  std::vector<int> entries;
  int j = 0;
  for (; map[j] >= 0; j++) entries.push_back(map[j]);
  entries.push_back(map[j]);
  return entries;
}

class StructureMaps : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    // 99 is neither a gap, an end mark nor a position in these short chains, so an entry that was
    // never written shows up in a comparison.
    map.assign(kTestSites + 1, 99);
  }
  // Sequence rows in input order, every one in the tree unless told.
  void SetSeqs(std::vector<std::string> rows, std::vector<int> inTree = {}) {
    // The rows are moved into the fixture before their addresses are taken: seqs_ points into
    // these strings, and the pointers hold only until the next call. A non-empty inTree needs one
    // flag per row.
    rows_ = std::move(rows);
    seqs_.clear();
    SeqsInTree.assign(rows_.size(), 0);
    for (size_t i = 0; i < rows_.size(); i++) {
      seqs_.push_back(rows_[i].data());
      SeqsInTree[i] = inTree.empty() ? 1 : inTree[i];
    }
    NumSeqs = static_cast<int>(rows_.size());
  }
  const char* const* seqs() const { return seqs_.data(); }

  Chains chains;
  std::vector<int> map;

 private:
  std::vector<std::string> rows_;
  std::vector<char*> seqs_;
};

// A row matches when its letters, gaps left out, are the start of the chain. "AC-DE*" gives 1, 2,
// 0, 3, 4, -1; '~' counts as a gap like '-'. In the last case "ACDEFG" is longer than the chain,
// and "CDE" occurs in it but not from its first residue, so neither matches.
TEST_F(StructureMaps, MapsTheFirstInTreeSequenceThatMatches) {
  chains.n = ReadText(ChainText("ACDEF"), &chains.c);
  const struct {
    std::vector<std::string> rows;
    std::vector<int> inTree;
    std::vector<int> expected;
  } cases[] = {
      {{"AC-DE*"}, {}, {1, 2, 0, 3, 4, -1}},
      {{"AC-DF*", "A~CD--E*"}, {}, {1, 0, 2, 3, 0, 0, 4, -1}},  // the second matches
      {{"ACDE*", "A-C*"}, {0, 1}, {1, 0, 2, -1}},               // only in-tree sequences
      {{"ACDEFG*", "CDE*"}, {}, {-1}},                          // none: the map holds -1
  };
  for (const auto& c : cases) {
    SetSeqs(c.rows, c.inTree);
    // Refilled for each case, so entries from a longer earlier map can't pass for new ones.
    map.assign(kTestSites + 1, 99);
    char* seq = nullptr;
    testing::internal::CaptureStderr();
    seq = PdbMask(map.data(), &chains[0], seqs());
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(seq, "ACDEF");
    // PdbMask hands over the chain's sequence as allocated memory, which the caller must free.
    free(seq);
    EXPECT_EQ(MapEntries(map.data()), c.expected) << c.rows[0];
    // A map of nothing but -1 is the sign of no match, so the length of the expected list also
    // picks the message.
    const char* said = c.expected.size() > 1 ? "ACDEF\nSequence found.\n"
                                             : "ACDEF\nSequence --not-- found.\n";
    EXPECT_EQ(messages, said);
  }
}

TEST_F(StructureMaps, ListsTheMapWhenLoud) {
  chains.n = ReadText(ChainText("ACD"), &chains.c);
  SetSeqs({"A-CD*"});
  loudness = 2;
  testing::internal::CaptureStderr();
  free(PdbMask(map.data(), &chains[0], seqs()));
  // The last line is the map itself, its entries 1, 0, 2, 3 printed without separators.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ACD\nSequence found.\n\n1023\n");
}

// Each occupancy is the site's value over the maximum, capped at 1: 5 of 10 gives 0.5, 20 of 10
// gives 1, 0 gives 0. The 9s stand at gap sites and are skipped, and the 7 belongs to a fourth
// residue that the chain doesn't have.
TEST_F(StructureMaps, ColoursTheKthResidueByTheKthSiteWithAResidue) {
  chains.n = ReadText(ChainText("ACD"), &chains.c);
  const int siteMap[] = {0, 1, 0, 2, 3, 4, -1};
  const int values[] = {9, 5, 9, 20, 0, 7, -1};
  iOccColor(&chains[0], siteMap, values, 10);
  const float expected[] = {0.5f, 1.0f, 0.0f};
  for (int i = 0; i < chains[0].natoms; i++) {
    EXPECT_FLOAT_EQ(chains[0].atoms[i].occ, expected[i / 4]) << i;
  }
  // A negative value ends the walk.
  const int stop[] = {1, -1, 3, -1};
  const int stopMap[] = {1, 2, 3, -1};
  iOccColor(&chains[0], stopMap, stop, 1);
  EXPECT_FLOAT_EQ(chains[0].atoms[0].occ, 1.0f);
  EXPECT_FLOAT_EQ(chains[0].atoms[4].occ, 1.0f);  // left from before
  // Had the walk gone on past the -1, the value 3 over a maximum of 1 would have made this 1.
  EXPECT_FLOAT_EQ(chains[0].atoms[8].occ, 0.0f);
}

TEST_F(StructureMaps, MeasuresBackboneDistancesInTheChainAskedFor) {
  // Chain A holds residues 100 and 600, chain B residue 88 (600 - 512, where
  // the sites from 513 on used to be looked for), chain C residue 61; each
  // residue's N, CA, C, O sit at x = serial, y = 2, z = 3.
  const std::string text = Residue(1, "GLY", 'A', 100) + Residue(5, "ALA", 'A', 600) +
                           Atom({9, "N", "ASP", 'A', 62}) + Atom({10, "CA", "ASP", 'A', 62}) +
                           Residue(11, "ALA", 'B', 88) + Residue(15, "CYS", 'C', 61);
  chains.n = ReadText(text, &chains.c);
  ASSERT_EQ(chains.n, 3);
  chains.c.emplace_back();  // a caller's chain without atoms, past those read
  const struct {
    int a;
    int b;
    int base;
    int result;
    double dist[3];
  } cases[] = {
      {100, 600, 0, 1, {4.0, 1.0, 7.0}},    // CA 2 to 6; O 4 to N 5; O 8 to N 1
      {600, 100, 0, 1, {4.0, 7.0, 1.0}},    // the other way round
      {88, 100, 0, 0, {0, 0, 0}},           // residue 88 is in chain B only: three atoms
      {88, 61, 1, 0, {0, 0, 0}},            // chain B has no residue 61
      {62, 100, 0, 0, {0, 0, 0}},           // residue 62 has no O: five atoms
      {100, 600, 3, 0, {0, 0, 0}},          // a chain without atoms
  };
  // One message per case, in the same order; success prints nothing. The number counts the atoms
  // found of the six needed, N, CA and O of both residues: residue 62 gives two and residue 100
  // three, hence 5.
  const char* messages[] = {"", "", "3 AAs are not in the chain\n", "3 AAs are not in the chain\n",
                            "5 AAs are not in the chain\n", "0 AAs are not in the chain\n"};
  for (size_t i = 0; i < std::size(cases); i++) {
    const auto& c = cases[i];
    // The distances are CA to CA, O of a to N of b, and O of b to N of a. Starting from zero shows
    // that a failed call leaves them untouched.
    double dist[3] = {0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(AADist(dist, c.a, c.b, chains.c.data(), c.base), c.result) << c.a << " " << c.b;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), messages[i]);
    for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(dist[k], c.dist[k]) << c.a << " " << k;
  }
}

TEST_F(StructureMaps, WritesRasMolGroupsOfTwentyOneResidues) {
  chains.n = ReadText(ChainText(std::string(40, 'A')), &chains.c);  // room for 4 groups
  std::vector<int> siteMap;
  std::vector<int> counts;
  for (int j = 0; j < 30; j++) {
    siteMap.push_back(j + 1);
    // Only counts above 1 qualify, so positions 26 to 30 stay out; the 25 others fill one group of
    // 21 and leave 4 for the next.
    counts.push_back(j < 25 ? 2 : 1);  // 25 sites qualify
  }
  siteMap.push_back(-1);
  counts.push_back(-1);
  testing::internal::CaptureStderr();
  const std::string script = Written(
      [&](FILE* f) { PrintRas(f, &chains[0], siteMap.data(), counts.data(), "1abc"); });
  // Only the last group is echoed to stderr; group0 appears in the script alone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "group1:22,23,24,25\n");
  EXPECT_EQ(script,
            "load pdb \"1abc.out\" \nscript setup.ras\n"
            "define group0 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21\n"
            "define group1 22,23,24,25\n"
            "define groupA group0,group1\n"
            "define theset groupA\nscript emphset.ras");

  const int none[] = {1, 0, 2, -1};
  const int ones[] = {1, 5, 1, -1};  // a gap site never counts
  testing::internal::CaptureStderr();
  const std::string empty =
      Written([&](FILE* f) { PrintRas(f, &chains[0], none, ones, "x"); });
  // With nothing to mark, group0 is still defined, though empty, so groupA and theset have
  // something to refer to.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "group0:\n");
  EXPECT_EQ(empty,
            "load pdb \"x.out\" \nscript setup.ras\ndefine group0 \ndefine groupA group0\n"
            "define theset groupA\nscript emphset.ras");
}

TEST_F(StructureMaps, RefusesMoreMarkedResiduesThanTheGroupsHold) {
  chains.n = ReadText(ChainText("ACDEF"), &chains.c);  // 5 / 20 + 2 = 2 groups: 42 residues
  std::vector<int> siteMap;
  std::vector<int> counts;
  for (int j = 0; j < 43; j++) {
    siteMap.push_back(j + 1);
    counts.push_back(3);
  }
  siteMap.push_back(-1);
  counts.push_back(-1);
  siteMap[42] = 0;  // 42 residues fit
  // Positions beyond the chain's five residues count here too; only the room in the groups limits
  // them. The three matches are group0, group1 and groupA.
  EXPECT_EQ(CountOf(Written([&](FILE* f) {
                      testing::internal::CaptureStderr();
                      PrintRas(f, &chains[0], siteMap.data(), counts.data(), "s");
                      testing::internal::GetCapturedStderr();
                    }),
                    "define group"),
            3);
  siteMap[42] = 43;
  const ProgramRun run = RunInChild([&] {
    PrintRas(stdout, &chains[0], siteMap.data(), counts.data(), "s");
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(": 43 residues to mark, more than the 42 that the RasMol script's"),
            std::string::npos)
      << run.err;
}

TEST_F(StructureMaps, WritesPymolAndChimeraxScriptsUnderResidueNumbers) {
  std::string text = ChainText("ACD", 40);
  text += Residue(13, "GLY", 'A', 42, 'A');  // position 4 is residue 42A
  chains.n = ReadText(text, &chains.c);
  const int siteMap[] = {1, 0, 2, 3, 4, 9, -1};
  // Position 2 is dropped for its count of 1 and the 5 for its gap, which leaves residues 40, 42
  // and 42A.
  const int counts[] = {2, 5, 1, 3, 4, 6, -1};  // positions 1, 3, 4 and 9 (past the chain)
  EXPECT_EQ(Written([&](FILE* f) { PrintPymol(f, &chains[0], siteMap, counts, "1abc"); }),
            "load 1abc.out, 1abc, format=pdb\nhide everything, 1abc\nshow cartoon, 1abc\n"
            "color grey80, 1abc\nselect theset, 1abc and resi 40+42+42A\n"
            "show sticks, theset\ncolor red, theset\norient 1abc\n");
  EXPECT_EQ(Written([&](FILE* f) { PrintChimerax(f, &chains[0], siteMap, counts, "1abc"); }),
            "open \"1abc.out\" format pdb\nhide atoms\ncartoon\ncolor lightgray\n"
            "select :40,42,42A\nshow sel atoms\ncolor sel red\nview\n");
  const int none[] = {1, -1};
  const int low[] = {1, -1};
  EXPECT_NE(Written([&](FILE* f) { PrintPymol(f, &chains[0], none, low, "s"); })
                .find("select theset, none\n"),
            std::string::npos);
  EXPECT_NE(Written([&](FILE* f) { PrintChimerax(f, &chains[0], none, low, "s"); })
                .find("select clear\n"),
            std::string::npos);
}

// A script or site file that cannot be created ends the run with status 1
// (it used to end with 0, as if all had gone well).
TEST_F(StructureMaps, RefusesFilesThatCannotBeCreated) {
  chains.n = ReadText(ChainText("AC"), &chains.c);
  SetSeqs({"AC*"});
  const int siteMap[] = {1, 2, -1};
  const std::string missing = "no-such-folder/out";
  const ProgramRun ras = RunInChild(
      [&] { StructHandle(missing.c_str(), &chains[0], siteMap, siteMap, "s"); });
  const ProgramRun sites = RunInChild([&] { SeqHandle(seqs(), siteMap, missing.c_str()); });
  for (const ProgramRun* run : {&ras, &sites}) {
    EXPECT_EQ(run->status, 1);
    // The message is expected on standard output, not on standard error.
    EXPECT_EQ(run->out, "can't open 'no-such-folder/out', peabrain\n");
  }
}

TEST_F(StructureMaps, HandsTheViewersTheirFiles) {
  InTempFolder folder;
  // With these variables unset no viewer is launched, so the handlers do no more than write their
  // files.
  unsetenv("TALWICK_RASMOL");
  unsetenv("TALWICK_SEQUENCE_VIEWER");
  unsetenv("TALWICK_STRUCTURE_VIEWER");
  chains.n = ReadText(ChainText("ACD"), &chains.c);
  SetSeqs({"A-CD*", "AKCE*"});
  const int siteMap[] = {1, 0, 2, 3, -1};
  const int counts[] = {2, 1, 2, 1, -1};
  const int mask[] = {1, 0, 0, 1, -1};
  testing::internal::CaptureStderr();
  StructHandle("ras.out", &chains[0], siteMap, counts, "s");
  SeqHandle(seqs(), mask, "sites.out");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(folder.Read("ras.out").substr(0, 35), "load pdb \"s.out\" \nscript setup.ras\n");
  EXPECT_NE(folder.Read("ras.out").find("define group0 1,2\n"), std::string::npos);
  // Each non-zero mask entry gives one record, named by its column counted from 0 and holding that
  // column's letter from every row: column 3 has D and E.
  EXPECT_EQ(folder.Read("sites.out"), ">P1;Site_0\nSite_0\nAA*\n>P1;Site_3\nSite_3\nDE*\n");
  FILE* out = fopen("s.out", "w");
  StructOut(out, &chains[0], "s", 1);  // no viewer named: nothing starts
  // Closing flushes the buffered text, which must be on disk before it is read back.
  fclose(out);
  EXPECT_EQ(folder.Read("s.out").substr(72, 5), "s   1");
}

}  // namespace
