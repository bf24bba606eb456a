// Structure files as they come: sheet identifiers beside two-digit strand
// counts, several models, modified residues inside a chain, insertion codes,
// and numbers that do not fit their columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/globals.h"
#include "structure/pdb_reader.h"
#include "structure/pdb_writer.h"
#include "structure/structure_files.h"
#include "structure/structure_fixtures.h"
#include "structure/structure_maps.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"

using namespace talwick;
using namespace structure_fixtures;

namespace {

// Reads text with ReadChains.
int ReadModified(const std::string& text, std::vector<Chain_>* chains) {
  // The text goes through a FILE because that is what ReadChains takes; the caller's vector is
  // filled and the count of chains is handed back.
  FILE* file = TextFile(text);
  // The name passed here is the one refusal messages quote, so the column test below looks for
  // 'x.pdb' in front of the line number.
  const int n = ReadChains(file, chains, "x.pdb");
  fclose(file);
  return n;
}

// Builds an ordinary ATOM line first and then exchanges its first six characters. Both record
// names fill exactly six columns, so each later field keeps its place.
std::string Hetatm(int serial, const char* name, const char* res, char chain, int resnum) {
  std::string line = Atom({serial, name, res, chain, resnum});
  return "HETATM" + line.substr(6);
}

// The numbers in Columns are the 1-based columns at which each text starts. The strand identifier
// takes columns 12-14 and the count 15-16 with no blank between them, so a reader that splits on
// blanks would see "A11" as one word.
TEST(StructureMends, SheetIdentifierAndStrandCountReadFromTheirColumns) {
  // A barrel of eleven strands: the right-justified identifier "A" runs into
  // the count "11" ("  A11"); a three-letter identifier does the same.
  const std::string text =
      Columns({{1, "HELIX"}, {8, "  3"}, {12, " 3A"}, {16, "ALA"}, {20, "A"}, {22, "  30"},
               {28, "LYS"}, {32, "A"}, {34, "  40"}, {39, " 1"}}) +
      Columns({{1, "SHEET"}, {8, "  1"}, {12, "  A"}, {15, "11"}, {18, "VAL"}, {22, "A"},
               {23, "  10"}, {29, "LEU"}, {33, "A"}, {34, "  15"}, {39, " 0"}}) +
      Columns({{1, "SHEET"}, {8, " 12"}, {12, "AB1"}, {15, "12"}, {18, "GLY"}, {22, "A"},
               {23, "  20"}, {29, "SER"}, {33, "A"}, {34, "  24"}, {39, "-1"}}) +
      Residue(1, "VAL", 'A', 10);
  Chains chains;
  chains.n = ReadText(text, &chains.c);
  ASSERT_EQ(chains[0].nsecs, 3);
  // The helix comes first in the text but starts at residue 30, behind the strands starting at 10
  // and 20, so it is expected last. A helix has no strand count, hence its 0.
  const struct {
    int serial;
    const char* id;
    int nstrands;
  } expected[] = {{1, "A", 11}, {12, "AB1", 12}, {3, "3A", 0}};  // by first residue
  for (int k = 0; k < 3; k++) {
    const SecStruct_& e = chains[0].secs[k];
    EXPECT_EQ(e.serial, expected[k].serial) << k;
    EXPECT_STREQ(e.id, expected[k].id) << k;
    EXPECT_EQ(e.nstrands, expected[k].nstrands) << k;
  }
  // Written back, the strand line is the one read.
  const std::string written =
      Written([&](FILE* f) { write_pdb(f, chains.c.data(), chains.n, "", "", "", nullptr, 0); });
  // Looks for the whole record, so an identifier or count shifted by one column fails here even if
  // it was read correctly.
  EXPECT_NE(written.find("SHEET    1   A11 VAL A  10  LEU A  15  0"), std::string::npos)
      << written;
}

// The three models repeat the same two residues with the same serials and numbers, so only the
// model records tell the copies apart.
TEST(StructureMends, OnlyTheFirstModelIsTheChain) {
  std::string text;
  for (int model = 1; model <= 3; model++) {
    text += "MODEL        " + std::to_string(model) + "\n";
    text += Residue(1, "GLY", 'A', 1) + Residue(5, "ALA", 'A', 2);
    text += "ENDMDL\n";
  }
  Chains chains;
  chains.n = ReadText(text, &chains.c);
  ASSERT_EQ(chains.n, 1);
  // Two residues of four atoms each make 8. Reading all three models into one chain would give 24.
  EXPECT_EQ(chains[0].natoms, 8);
  EXPECT_EQ(chains[0].nres, 2);
  const std::string written =
      Written([&](FILE* f) { write_pdb(f, chains.c.data(), chains.n, "", "", "", nullptr, 0); });
  // The leading newline ties the match to the start of a line. It would miss an ATOM record on the
  // very first line, so the count relies on another record being written before the atoms.
  EXPECT_EQ(CountOf(written, "\nATOM  "), 8);
}

// The sequence is the proof: MSE becomes M and TPO becomes T in their places between G and A. The
// TER record is the border, so the MSE numbered 5 adds no second M.
TEST(StructureMends, AModifiedResidueInsideTheChainCountsAsItsStandardOne) {
  // MSE 2 and TPO 3 stand inside chain A; an MSE after the chain's TER and an
  // unknown ligand are no residues of it.
  const std::string text = Residue(1, "GLY", 'A', 1) + Hetatm(5, "N", "MSE", 'A', 2) +
                           Hetatm(6, "CA", "MSE", 'A', 2) + Hetatm(7, "SE", "MSE", 'A', 2) +
                           Hetatm(8, "CA", "TPO", 'A', 3) + Residue(9, "ALA", 'A', 4) +
                           "TER      13      ALA A   4\n" + Hetatm(14, "CA", "MSE", 'A', 5) +
                           Hetatm(15, "C1", "ATP", 'A', 6);
  Chains modified;
  modified.n = ReadModified(text, &modified.c);
  ASSERT_EQ(modified.n, 1);
  // pdb_seq returns a buffer the caller owns, so each result is freed once it has been compared,
  // and before the pointer is used again below.
  char* seq = pdb_seq(&modified[0]);
  EXPECT_STREQ(seq, "GMTA");
  free(seq);
  // Four atoms of GLY, three of MSE, one of TPO and four of ALA make 12. The two HETATM atoms
  // after TER are not among them.
  EXPECT_EQ(modified[0].natoms, 12);
  // The design's reader takes no HETATM record.
  Chains plain;
  // The same text through ReadText keeps just the two ATOM residues, so the two readers must stay
  // different in this respect.
  plain.n = ReadText(text, &plain.c);
  seq = pdb_seq(&plain[0]);
  EXPECT_STREQ(seq, "GA");
  free(seq);
}

// A value can be readable in its columns and still not fit when written. 10000.00 fills the eight
// columns of a coordinate, but with three decimals it is 10000.000, which takes nine and would
// push the later fields aside. The infinities and nan have no usable value at all.
TEST(StructureMends, RefusesNumbersThatDoNotFitTheirColumns) {
  const struct {
    int column;
    const char* text;
    const char* field;
  } cases[] = {
      {31, "    1e38", "the x coordinate (columns 31-38) is 1e+38"},
      {39, "     nan", "the y coordinate (columns 39-46)"},
      {47, "    -inf", "the z coordinate (columns 47-54) is -inf"},
      {31, "10000.00", "the x coordinate (columns 31-38) is 10000"},
      {39, "-1000.00", "the y coordinate (columns 39-46) is -1000"},
      {55, "1000.0", "the occupancy (columns 55-60) is 1000"},
      {61, "  1e10", "the temperature factor (columns 61-66)"},
  };
  for (const auto& c : cases) {
    std::string bad = Atom({2, "CA", "ALA", 'A', 2});
    // The columns are 1-based and string offsets 0-based, hence the minus one. The replacement has
    // the same length as the text it covers, so the rest of the line stays in its columns.
    bad.replace(static_cast<size_t>(c.column) - 1, strlen(c.text), c.text);
    const std::string text = Residue(10, "GLY", 'A', 1) + bad;
    // A refusal ends the process, so the reading is done in a child and judged by its exit status
    // and error text.
    const ProgramRun run = RunInChild([&] {
      Chains chains;
      ReadModified(text, &chains.c);
    });
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_NE(run.err.find("'x.pdb' line 5: " + std::string(c.field)), std::string::npos)
        << run.err;
  }
}

// Residues 10 and 10A share a number, so values must be assigned by position in the chain. Matched
// by number, 10A would take the value of 10 or the reverse.
TEST(StructureMends, OccupanciesFollowInsertionCodes) {
  ResetGlobals();
  const std::string text = Residue(1, "GLY", 'A', 10) + Residue(5, "ALA", 'A', 10, 'A') +
                           Residue(9, "CYS", 'A', 11);
  Chains chains;
  chains.n = ReadText(text, &chains.c);
  // Each entry is the 1-based chain position of an alignment column, 0 stands for a column without
  // a residue, and -1 ends the list. The 99 belongs to the 0 column and must reach no atom;
  // position 2, residue 10A, gets 20 / 100 = 0.2.
  const int map[] = {1, 2, 0, 3, -1};
  const int values[] = {10, 20, 99, 30, -1};
  iOccColor(&chains[0], map, values, 100);
  const float expected[] = {0.1f, 0.2f, 0.3f};
  for (int i = 0; i < chains[0].natoms; i++) {
    // Each residue has four atoms in a row, so i / 4 gives its index: atoms 4 to 7 belong to 10A.
    EXPECT_FLOAT_EQ(chains[0].atoms[i].occ, expected[i / 4]) << i;
  }
}

TEST(StructureMends, StandardColumnsCarryTheTagAndTheElement) {
  // CA is a carbon here and not calcium, a leading digit as in 1HB is passed over, and SE keeps
  // both letters.
  const struct {
    const char* name;
    const char* element;
  } elements[] = {{"CA", "C"}, {"N", "N"}, {"OXT", "O"}, {"SD", "S"}, {"1HB", "H"}, {"SE", "SE"}};
  for (const auto& e : elements) EXPECT_EQ(ElementOf(e.name), e.element) << e.name;

  Chains chains;
  chains.n = ReadText(Residue(1, "MET", 'A', 1) + Atom({5, "SD", "MET", 'A', 1}), &chains.c);
  // One tag fits its four columns exactly, one must be cut to "a-mu", and the empty one must
  // become four blanks.
  for (const char* tag : {"1vii", "a-much-longer-tag", ""}) {
    const std::string text = Written(
        [&](FILE* f) { write_pdb_standard(f, chains.c.data(), chains.n, tag, "", "", nullptr, 0); });
    const std::string tag4 = (std::string(tag) + "    ").substr(0, 4);
    size_t start = 0;
    int atoms = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      // Stops the test on a wrong length, because the substr calls below throw if the line ends
      // before their offset.
      ASSERT_EQ(line.size(), 80u) << line;
      EXPECT_EQ(line.substr(72, 4), tag4) << line;
      EXPECT_EQ(line.substr(78, 2), "  ") << line;
      if (line.compare(0, 4, "ATOM") == 0) {
        atoms++;
        const std::string name = line.substr(13, 3);
        // A one-letter element is right-justified in columns 77-78, so a blank goes before it.
        // Taking the first letter at column 14 is enough because the atoms written here all have
        // one-letter elements.
        std::string element = " ";
        element += name[0];
        EXPECT_EQ(line.substr(76, 2), element) << line;
      } else {
        EXPECT_EQ(line.substr(76, 2), "  ") << line;
      }
    }
    // Four atoms of the residue and the added SD. The count also shows that the element check
    // above was reached for each of them.
    EXPECT_EQ(atoms, 5);
  }
}

}  // namespace
