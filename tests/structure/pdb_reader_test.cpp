#include "structure/pdb_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "structure/structure_fixtures.h"
#include "support/reset.h"
#include "support/run_program.h"

using namespace talwick;
using namespace structure_fixtures;

namespace {

std::string Helix(int serial, int start) {
  return Columns({{1, "HELIX"}, {8, std::to_string(serial)}, {12, " H" + std::to_string(serial)},
                  {16, "SER"}, {20, "A"}, {22, std::to_string(start)}, {28, "GLU"}, {32, "A"},
                  {34, std::to_string(start + 1)}, {39, " 1"}});
}

std::string Strand(int serial, int start) {
  return Columns({{1, "SHEET"}, {8, std::to_string(serial)}, {12, "  S"}, {15, " 1"}, {18, "ILE"},
                  {22, "A"}, {23, std::to_string(start)}, {29, "VAL"}, {33, "A"},
                  {34, std::to_string(start + 1)}, {39, " 0"}});
}

class PdbReader : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  Chains chains;
};

std::string Seq(const Chain_& chain) {
  char* seq = pdb_seq(&chain);
  std::string text(seq);
  free(seq);
  return text;
}

TEST(AaCode31, DecidesByTheLettersThatMatter) {
  const struct {
    const char* name;
    char code;
  } cases[] = {{"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"ASX", 'B'}, {"ASA", 'X'},
               {"AXX", 'X'}, {"GLN", 'Q'}, {"GLU", 'E'}, {"GLX", 'Z'}, {"GLY", 'G'}, {"GGG", 'X'},
               {"LYS", 'K'}, {"LEU", 'L'}, {"LAA", 'X'}, {"PHE", 'F'}, {"PRO", 'P'}, {"PXX", 'X'},
               {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"TAA", 'X'}, {"CYS", 'C'}, {"CPR", 'P'},
               {"CXX", 'C'}, {"HIS", 'H'}, {"HOH", 'H'}, {"ILE", 'I'}, {"MET", 'M'}, {"MSE", 'M'},
               {"SER", 'S'}, {"SEP", 'S'}, {"VAL", 'V'}, {"UNK", 'X'}, {"CA", 'X'}, {"", 'X'}};
  for (const auto& c : cases) EXPECT_EQ(aa_code31(c.name), c.code) << c.name;
}

TEST_F(PdbReader, ReadsTheFieldsOfAnAtom) {
  const std::string text = Atom({7, "CA", "MSE", 'B', 42, 'C', 1.5f, -2.25f, 300.125f});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  const Chain_& c = chains[0];
  ASSERT_EQ(c.natoms, 1);
  const Atom_& a = c.atoms[0];
  EXPECT_EQ(a.serial, 7);
  EXPECT_STREQ(a.name, "CA");
  EXPECT_EQ(a.res, 'M');
  EXPECT_EQ(a.resnum, 42);
  EXPECT_EQ(a.icode, 'C');
  EXPECT_FLOAT_EQ(a.x, 1.5f);
  EXPECT_FLOAT_EQ(a.y, -2.25f);
  EXPECT_FLOAT_EQ(a.z, 300.125f);
  EXPECT_FLOAT_EQ(a.occ, 1.0f);
  EXPECT_FLOAT_EQ(a.bfactor, 20.0f);
  EXPECT_EQ(c.chain_id, 'B');
  EXPECT_EQ(c.nres, 1);
  EXPECT_EQ(c.kind, 'A');
  EXPECT_EQ(c.secs, nullptr);
  EXPECT_EQ(c.conects, nullptr);
}

// Fields that fill their columns used to run together: x of 1000.000 and y
// read as 1000.0001 and 0.0.
TEST_F(PdbReader, ReadsCoordinatesFromTheirOwnColumns) {
  const std::string full = Columns({{1, "ATOM      1  CA  GLY A   1"}, {31, "1000.000-999.999"},
                                    {47, "-999.999100.00999.99"}});
  const std::string shortLine = "ATOM      2  CA  GLY A   2      12.500  -3.25";
  const std::string blankZ = "ATOM      3  CA  GLY A   3       1.000   2.000           1.00\n";
  ASSERT_EQ(ReadText(full + shortLine + "\n" + blankZ, &chains.c), 1);
  const Atom_* a = chains[0].atoms;
  EXPECT_FLOAT_EQ(a[0].x, 1000.0f);
  EXPECT_FLOAT_EQ(a[0].y, -999.999f);
  EXPECT_FLOAT_EQ(a[0].z, -999.999f);
  EXPECT_FLOAT_EQ(a[0].occ, 100.0f);
  EXPECT_FLOAT_EQ(a[0].bfactor, 999.99f);
  EXPECT_FLOAT_EQ(a[1].x, 12.5f);
  EXPECT_FLOAT_EQ(a[1].y, -3.25f);
  EXPECT_FLOAT_EQ(a[1].z, 0.0f);
  EXPECT_FLOAT_EQ(a[1].occ, 0.0f);
  EXPECT_FLOAT_EQ(a[2].z, 0.0f);
  EXPECT_FLOAT_EQ(a[2].occ, 1.0f);
}

// The reader takes the file a large block at a time: a record that straddles
// two blocks, a line longer than a block, CR line ends and a last line
// without its end all read as they do a character at a time.
TEST_F(PdbReader, ReadsRecordsWhereverTheyFallInTheFile) {
  const std::string longLine = "REMARK " + std::string(70000, 'x') + "\n";
  for (int pad = 65440; pad <= 65536; pad += 3) {
    // A REMARK line of pad characters with its line end puts the first atom
    // line across the first block's end at a different place each time.
    std::string text = "REMARK" + std::string(static_cast<size_t>(pad) - 7, ' ') + "\n";
    std::string first = Atom({1, "CA", "GLY", 'A', 1, ' ', 1.5f, 2.0f, 3.0f});
    first.pop_back();
    first += "\r\n";  // a CR line end
    text += first + longLine + Atom({2, "CA", "ALA", 'A', 2, ' ', 4.5f, 5.0f, 6.0f});
    std::string last = Atom({3, "CA", "SER", 'A', 3, ' ', 7.5f, 8.0f, 9.0f});
    last.pop_back();  // the last line without its end
    text += last;
    Chains read;
    ASSERT_EQ(ReadText(text, &read.c), 1) << pad;
    ASSERT_EQ(read[0].natoms, 3) << pad;
    EXPECT_FLOAT_EQ(read[0].atoms[0].x, 1.5f) << pad;
    EXPECT_FLOAT_EQ(read[0].atoms[0].bfactor, 20.0f) << pad;
    EXPECT_FLOAT_EQ(read[0].atoms[1].x, 4.5f) << pad;
    EXPECT_EQ(read[0].atoms[1].res, 'A') << pad;
    EXPECT_FLOAT_EQ(read[0].atoms[2].z, 9.0f) << pad;
    EXPECT_EQ(read[0].nres, 3) << pad;
  }
}

TEST_F(PdbReader, KeepsAlternateLocationsBlankAndAOnly) {
  std::string text;
  text += Atom({1, "N", "GLY", 'A', 1});
  text += Atom({2, "CA", "GLY", 'A', 1, ' ', 1, 2, 3, 'A'});
  text += Atom({3, "CA", "GLY", 'A', 1, ' ', 1, 2, 3, 'B'});
  text += Atom({4, "C", "GLY", 'A', 1});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  ASSERT_EQ(chains[0].natoms, 3);
  EXPECT_EQ(chains[0].atoms[1].serial, 2);
  EXPECT_EQ(chains[0].atoms[2].serial, 4);
}

TEST_F(PdbReader, GivesEachChainItsKind) {
  const std::string mixed = Residue(1, "GLY", 'A', 1) + Atom({5, "CA", "UNK", 'A', 2});
  const std::string unknown = Atom({1, "CA", "UNK", 'A', 1}) + Atom({2, "CA", "DUM", 'A', 2});
  const struct {
    const std::string& text;
    int ca_only;
    int skip_x;
    int natoms;
    char kind;
  } cases[] = {
      {mixed, 0, 1, 4, 'P'},    // known residues and other atoms
      {mixed, 1, 1, 1, 'A'},    // alpha carbons only
      {mixed, 1, 0, 2, 'A'},    // an unknown alpha carbon kept beside a known one
      {unknown, 0, 0, 2, 'X'},  // no known residue
      {unknown, 1, 0, 2, 'X'},  // alpha carbons of unknown residues only: 'X' wins
  };
  for (const auto& c : cases) {
    Chains read;
    ASSERT_EQ(ReadText(c.text, &read.c, c.ca_only, c.skip_x), 1);
    EXPECT_EQ(read[0].natoms, c.natoms) << c.ca_only << c.skip_x;
    EXPECT_EQ(read[0].kind, c.kind) << c.ca_only << c.skip_x;
  }
  EXPECT_EQ(ReadText(unknown, &chains.c, 0, 1), 0);
}

TEST_F(PdbReader, StartsAChainAtEveryChangeOfIdentifier) {
  const std::string text = Residue(1, "ALA", 'A', 1) + Residue(5, "CYS", 'B', 1) +
                           Residue(9, "ASP", 'A', 2) + "TER\nHETATM   13  O   HOH A 101\n";
  ASSERT_EQ(ReadText(text, &chains.c), 3);
  const char ids[] = {'A', 'B', 'A'};
  const char* seqs[] = {"A", "C", "D"};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(chains[i].chain_id, ids[i]);
    EXPECT_EQ(chains[i].natoms, 4);
    EXPECT_EQ(Seq(chains[i]), seqs[i]);
  }
  EXPECT_EQ(chains.c.size(), 3u);  // the water is no chain
}

TEST_F(PdbReader, CountsResiduesByNumberAndInsertionCode) {
  const std::string text = Atom({1, "N", "ALA", 'A', 10}) + Atom({2, "CA", "ALA", 'A', 10}) +
                           Atom({3, "CA", "CYS", 'A', 11}) + Atom({4, "CA", "ASP", 'A', 11, 'A'}) +
                           Atom({5, "CA", "GLU", 'A', 12});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  EXPECT_EQ(chains[0].nres, 4);
  EXPECT_EQ(Seq(chains[0]), "ACDE");
}

// Every run of atoms of one residue number is a residue, whichever way the
// numbers go, so the sequence holds one letter per run.
TEST_F(PdbReader, FallingResidueNumbersStartResiduesOfTheirOwn) {
  const std::string text = Atom({1, "CA", "ALA", 'A', 5}) + Atom({2, "CA", "CYS", 'A', 4}) +
                           Atom({3, "CA", "ASP", 'A', 3}) + Atom({4, "CA", "GLU", 'A', 6}) +
                           Atom({5, "CB", "GLU", 'A', 6});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  EXPECT_EQ(chains[0].nres, 4);
  EXPECT_EQ(Seq(chains[0]), "ACDE");
}

// Sizes come from the file: a chain of any length is one record, and a
// structure holds every chain it gives (identifiers may come back).
TEST_F(PdbReader, ReadsEveryChainAndEveryAtomOfALargeStructure) {
  constexpr int kLongChain = 12345;
  constexpr int kChains = 300;
  std::string text;
  int serial = 0;
  for (int i = 1; i <= kLongChain; i++) text += Atom({++serial, "CA", "GLY", 'A', i});
  for (int k = 1; k < kChains; k++) {
    text += Atom({++serial, "CA", "ALA", k % 2 != 0 ? 'B' : 'C', 1});
    text += Atom({++serial, "CB", "ALA", k % 2 != 0 ? 'B' : 'C', 1});
  }
  for (int i = 0; i < 20000; i++) text += "CONECT    1\n";
  ASSERT_EQ(ReadText(text, &chains.c), kChains);
  ASSERT_EQ(chains.c.size(), static_cast<size_t>(kChains));
  EXPECT_EQ(chains[0].natoms, kLongChain);
  EXPECT_EQ(chains[0].nres, kLongChain);
  EXPECT_EQ(chains[0].atoms[kLongChain - 1].serial, kLongChain);
  EXPECT_EQ(chains[0].nconects, 20000);
  EXPECT_EQ(chains[kChains - 1].chain_id, 'B');
  EXPECT_EQ(chains[kChains - 1].natoms, 2);
  EXPECT_EQ(chains[kChains - 1].atoms[1].serial, serial);

  // A second read into the same vector replaces what it held.
  ASSERT_EQ(ReadText(Atom({1, "CA", "GLY", 'D', 1}), &chains.c), 1);
  EXPECT_EQ(chains.c.size(), 1u);
  EXPECT_EQ(chains[0].chain_id, 'D');
}

TEST_F(PdbReader, ReadsHelicesAndStrandsInChainAndResidueOrder) {
  const std::string text =
      Columns({{1, "HELIX"}, {8, "  2"}, {12, " H2"}, {16, "LEU"}, {20, "B"}, {22, "  30"},
               {28, "LYS"}, {32, "B"}, {34, "  38"}, {39, " 5"}, {72, "9"}}) +
      Columns({{1, "HELIX"}, {8, "  1"}, {12, " H1"}, {16, "SER"}, {20, "A"}, {22, "  44"},
               {28, "GLU"}, {32, "A"}, {34, "  52"}, {39, " 1"}}) +
      Columns({{1, "SHEET"}, {8, "  1"}, {12, "  S"}, {15, " 2"}, {18, "ILE"}, {22, "A"},
               {23, "  10"}, {29, "VAL"}, {33, "A"}, {34, "  14"}, {39, " 0"}, {42, " O"},
               {46, "ILE"}}) +
      Columns({{1, "SHEET"}, {8, "  2"}, {12, "  S"}, {15, " 2"}, {18, "THR"}, {22, "A"},
               {23, "   2A"}, {29, "ASP"}, {33, "A"}, {34, "   6B"}, {39, "-1"}, {42, " OD1"},
               {46, "ASP"}, {50, "A"}, {51, "   4"}, {57, " N"}, {61, "ILE"}, {65, "A"},
               {66, "  12"}}) +
      Atom({1, "CA", "GLY", 'A', 1});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  ASSERT_EQ(chains[0].nsecs, 4);
  const SecStruct_* s = chains[0].secs;
  // Chain A from residue 2, 10, 44; then chain B.
  EXPECT_EQ(s[0].is_helix, 0);
  EXPECT_EQ(s[0].serial, 2);
  EXPECT_STREQ(s[0].id, "S");
  EXPECT_EQ(s[0].nstrands, 2);
  EXPECT_EQ(s[0].start_res, 'T');
  EXPECT_EQ(s[0].start_num, 2);
  EXPECT_EQ(s[0].start_icode, 'A');
  EXPECT_EQ(s[0].end_res, 'D');
  EXPECT_EQ(s[0].end_num, 6);
  EXPECT_EQ(s[0].end_icode, 'B');
  EXPECT_EQ(s[0].sense, -1);
  EXPECT_STREQ(s[0].cur_atom, "OD1");
  EXPECT_EQ(s[0].cur_res, 'D');
  EXPECT_EQ(s[0].cur_num, 4);
  EXPECT_STREQ(s[0].prev_atom, "N");
  EXPECT_EQ(s[0].prev_res, 'I');
  EXPECT_EQ(s[0].prev_chain, 'A');
  EXPECT_EQ(s[0].prev_num, 12);
  EXPECT_EQ(s[1].start_num, 10);
  EXPECT_EQ(s[1].sense, 0);
  EXPECT_STREQ(s[1].cur_atom, "");
  EXPECT_EQ(s[2].is_helix, 1);
  EXPECT_EQ(s[2].serial, 1);
  EXPECT_STREQ(s[2].id, "H1");
  EXPECT_EQ(s[2].chain_id, 'A');
  EXPECT_EQ(s[2].start_res, 'S');
  EXPECT_EQ(s[2].start_num, 44);
  EXPECT_EQ(s[2].end_res, 'E');
  EXPECT_EQ(s[2].end_num, 52);
  EXPECT_EQ(s[2].sense, 1);
  EXPECT_EQ(s[3].chain_id, 'B');
  EXPECT_EQ(s[3].sense, 5);
}

TEST_F(PdbReader, KeepsTheFileOrderOfElementsThatTie) {
  const std::string text =
      Helix(1, 44) + Helix(2, 44) + Helix(3, 44) + Atom({1, "CA", "GLY", 'A', 1});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  ASSERT_EQ(chains[0].nsecs, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(chains[0].secs[i].serial, i + 1);
}

// Each record kind counts only where the usual order allows it, and a record
// out of place loses nothing else: a late HELIX used to hide every SHEET and
// ATOM record before it.
TEST_F(PdbReader, ReadsEachRecordKindOnlyWhereItsOrderAllows) {
  const std::string text =
      Helix(1, 1) + Strand(1, 3) +
      Helix(2, 5) +  // after a SHEET: not read
      Atom({1, "CA", "GLY", 'A', 1}) +
      Strand(2, 7) +         // after an ATOM: not read
      "CONECT    1    2\n" +  // before the last ATOM: not read
      Atom({2, "CA", "ALA", 'A', 2}) + Helix(3, 9) + Atom({3, "CA", "CYS", 'A', 3}) +
      Columns({{1, "CONECT"}, {7, "    2"}, {12, "    1"}, {32, "    3"}, {47, "    1"}});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  EXPECT_EQ(chains[0].natoms, 3);
  EXPECT_EQ(Seq(chains[0]), "GAC");
  ASSERT_EQ(chains[0].nsecs, 2);
  EXPECT_EQ(chains[0].secs[0].serial, 1);
  EXPECT_EQ(chains[0].secs[0].is_helix, 1);
  EXPECT_EQ(chains[0].secs[1].serial, 1);
  EXPECT_EQ(chains[0].secs[1].is_helix, 0);
  ASSERT_EQ(chains[0].nconects, 1);
  EXPECT_EQ(chains[0].conects[0].atom, 1);
  EXPECT_EQ(chains[0].conects[0].hbond_a, 2);
  EXPECT_EQ(chains[0].conects[0].hbond_b, 0);
}

// The record's own serial is columns 7-11: "CONECT1000210001" is atom 10002
// bonded to 10001.  Partners past the last atom kept, and records of such
// atoms, are passed over.
TEST_F(PdbReader, ReadsConnectionsFromTheirColumns) {
  std::string text;
  for (int i = 1; i <= 10003; i++) text += Atom({i, "CA", "GLY", 'A', i});
  text += "CONECT1000210001\n";
  text += Columns({{1, "CONECT10003    1    2    3    4"}, {32, "10001"}, {47, "10004"}});
  text += "CONECT10004    1\n";
  text += Columns({{1, "CONECT    5"}, {32, "    7"}, {50, "12345678"}});
  ASSERT_EQ(ReadText(text, &chains.c), 1);
  ASSERT_EQ(chains[0].nconects, 3);
  const Conect_* c = chains[0].conects;
  EXPECT_EQ(c[0].atom, 10001);
  EXPECT_EQ(c[0].hbond_a, -1);
  EXPECT_EQ(c[0].hbond_b, -1);
  EXPECT_EQ(c[1].atom, 10002);
  EXPECT_EQ(c[1].hbond_a, 10000);
  EXPECT_EQ(c[1].hbond_b, -1);
  EXPECT_EQ(c[2].atom, 4);
  EXPECT_EQ(c[2].hbond_a, 6);
  EXPECT_EQ(c[2].hbond_b, -1);  // 12345678 cut at column 56: 1234567 is past the last atom
}

TEST_F(PdbReader, KeepsOnlyConnectionsOfKnownAtoms) {
  const std::string text = Atom({1, "CA", "GLY", 'A', 1}) + "CONECT    1\n";
  EXPECT_EQ(ReadText(text + "CONECT    9\n", &chains.c), 1);  // an unknown atom takes no room
  EXPECT_EQ(chains[0].nconects, 1);
}

TEST_F(PdbReader, FileWithoutAtomsGivesNoChains) {
  const std::string text = "HEADER    NOTHING\nHELIX    1  H1 SER A    1  GLU A    2  1\n";
  EXPECT_EQ(ReadText(text, &chains.c), 0);
  EXPECT_EQ(ReadText("", &chains.c), 0);
  const std::string noiseAndLongLines =
      std::string(500, 'A') + "\nATOM\nATOM  x\n\r\n" + std::string(200, '\n');
  EXPECT_EQ(ReadText(noiseAndLongLines, &chains.c, 0, 0), 1);
  EXPECT_EQ(chains[0].natoms, 2);
}

TEST(GetRecord, SearchesOnFromTheLastRecordFound) {
  FILE* file = TextFile("HELIX 1\nSHEET 1\nHELIX 2\nATOM 1\nSHEET 2\n");
  Chains chains;
  read_pdb(file, &chains.c, 0, 1);  // starts the search at the top of the file
  char line[kPdbLineLen + 1];
  ASSERT_EQ(get_record(file, line, "SHEET"), 1);
  EXPECT_STREQ(line, "SHEET 1");
  ASSERT_EQ(get_record(file, line, "HELIX"), 1);
  EXPECT_STREQ(line, "HELIX 2");
  EXPECT_EQ(get_record(file, line, "HELIX"), 0);
  EXPECT_STREQ(line, "");
  ASSERT_EQ(get_record(file, line, "SHEET"), 1);
  EXPECT_STREQ(line, "SHEET 2");
  fclose(file);
}

TEST(AtomDist, IsTheEuclideanDistance) {
  Atom_ a;
  Atom_ b;
  a.x = 1.0f;
  a.y = 2.0f;
  a.z = 3.0f;
  b.x = 4.0f;
  b.y = 6.0f;
  b.z = 15.0f;
  EXPECT_FLOAT_EQ(atom_dist(&a, &b), 13.0f);
  EXPECT_FLOAT_EQ(atom_dist(&b, &a), 13.0f);
}

}  // namespace
