/*
 * Checks the PDB writer mostly by exact text: small structures built from fixture records are read
 * into chains, written to a captured stream, and compared column by column. Two tests also read
 * the written text back and compare fields, so a slip in either direction shows. Expected lines
 * share one layout: content to column 72, then the tag if there is one, then a four-column line
 * number that counts every line written. The last test stands apart and holds ExactFixed to
 * printf's digits over a large set of values.
 */
#include "structure/pdb_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "structure/structure_fixtures.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"

using namespace talwick;
using namespace structure_fixtures;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines whose record name is key.
std::vector<std::string> Records(const std::string& text, const std::string& key) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text)) {
    // A prefix match, so key may run past the record name: "REMARK   2" picks the caller's remarks
    // and leaves out the fixed "REMARK   1" line. A line shorter than key never matches.
    if (line.compare(0, key.size(), key) == 0) found.push_back(line);
  }
  return found;
}

// A tag of "" moves the line number from columns 77-80 to 73-76, which is why tests that pass it
// expect 76-column lines.
std::string Write(Chain_* chains, int nchains, const char* tag = "1abc",
                  std::vector<const char*> remarks = {}) {
  return Written([&](FILE* f) {
    write_pdb(f, chains, nchains, tag, "", "", remarks.data(), static_cast<int>(remarks.size()));
  });
}

class PdbWriter : public testing::Test {
 protected:
  // gtest builds a new fixture, and so new chains, for each test, but globals outlive it and have
  // to be reset here.
  void SetUp() override { ResetGlobals(); }
  Chains chains;
};

TEST_F(PdbWriter, WritesEightyColumnLinesNumberedWithTheTag) {
  chains.n = ReadText(Residue(1, "GLY", 'A', 1), &chains.c);
  const std::vector<std::string> lines = Lines(Write(chains.c.data(), chains.n));
  ASSERT_EQ(lines.size(), 10u);  // header, compound, remark, seqres, 4 atoms, TER, END
  EXPECT_EQ(lines[0], "HEADER" + std::string(66, ' ') + "1abc   1");
  EXPECT_EQ(lines[1], "COMPND" + std::string(66, ' ') + "1abc   2");
  EXPECT_EQ(lines[2], "REMARK   1 THIS IS A FAKE PDB FILE !!!!!" + std::string(32, ' ') + "1abc   3");
  EXPECT_EQ(lines[3], "SEQRES   1 A    1  GLY" + std::string(50, ' ') + "1abc   4");
  EXPECT_EQ(lines[5], "ATOM      2  CA  GLY A   1       2.000   2.000   3.000  1.00 20.00      1abc   6");
  // TER takes the serial after the last atom, here 5 after atoms 1-4, and repeats that atom's
  // residue, chain and number.
  EXPECT_EQ(lines[8], "TER       5      GLY A   1" + std::string(46, ' ') + "1abc   9");
  EXPECT_EQ(lines[9], "END" + std::string(69, ' ') + "1abc  10");
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 80u) << line;
}

TEST_F(PdbWriter, WritesThirteenResidueNamesPerSequenceLine) {
  std::string text;
  // 27 residues make 13 + 13 + 1, so the third line holds a single name. That last one is MSE,
  // which comes out as MET.
  for (int i = 1; i <= 27; i++) text += Atom({i, "CA", i == 27 ? "MSE" : "TRP", 'B', i});
  chains.n = ReadText(text, &chains.c);
  const std::vector<std::string> seqres = Records(Write(chains.c.data(), chains.n, ""), "SEQRES");
  ASSERT_EQ(seqres.size(), 3u);
  EXPECT_EQ(CountOf(seqres[0], " TRP"), 13);
  EXPECT_EQ(CountOf(seqres[1], " TRP"), 13);
  // Each sequence line carries its own count (3) and the chain's total (27). The final 6 is the
  // file's line number: three opening lines, then three SEQRES.
  EXPECT_EQ(seqres[2], "SEQRES   3 B   27  MET" + std::string(50, ' ') + "   6");
}

TEST_F(PdbWriter, DropsLongRemarksAndPadsTheRest) {
  chains.n = ReadText(Residue(1, "GLY", 'A', 1), &chains.c);
  // "REMARK   2 " takes 11 columns, so 61 characters end exactly at column 72 and 62 would run
  // into the line number.
  const std::string sixtyOne(61, 'r');
  const std::string sixtyTwo(62, 'x');
  const std::vector<std::string> remarks =
      Records(Write(chains.c.data(), chains.n, "", {"first", sixtyTwo.c_str(), sixtyOne.c_str()}),
              "REMARK   2");
  ASSERT_EQ(remarks.size(), 2u);
  EXPECT_EQ(remarks[0], "REMARK   2 first" + std::string(56, ' ') + "   4");
  // The dropped remark uses up no line number: the kept ones are 4 and 5.
  EXPECT_EQ(remarks[1], "REMARK   2 " + sixtyOne + "   5");
}

TEST_F(PdbWriter, WritesALongHeaderWhole) {
  chains.n = ReadText(Residue(1, "GLY", 'A', 1), &chains.c);
  const std::string header(70, 'h');
  const std::string text = Written([&](FILE* f) {
    write_pdb(f, chains.c.data(), chains.n, "", header.c_str(), "c", nullptr, 0);
  });
  // Ten columns of prefix and 70 of text pass column 72, so the number follows at column 81. A
  // long header is kept, unlike a long remark.
  EXPECT_EQ(Lines(text)[0], "HEADER    " + header + "   1");
}

TEST_F(PdbWriter, CountsTerSerialsOverAtomAndTerLines) {
  const std::string text = Atom({1, "CA", "GLY", 'A', 1}) + Atom({2, "CA", "ALA", 'A', 2}) +
                           Atom({3, "CA", "CYS", 'A', 3}) + Atom({5, "CA", "ASP", 'B', 7}) +
                           Atom({6, "CA", "GLU", 'B', 8});
  chains.n = ReadText(text, &chains.c);
  ASSERT_EQ(chains.n, 2);
  const std::vector<std::string> ters = Records(Write(chains.c.data(), chains.n, ""), "TER");
  ASSERT_EQ(ters.size(), 2u);
  EXPECT_EQ(ters[0].substr(0, 26), "TER       4      CYS A   3");
  // Three atoms give the first TER serial 4. That TER is counted too, so atoms 5 and 6 follow and
  // the second TER is 7; counting atoms alone would give 6.
  EXPECT_EQ(ters[1].substr(0, 26), "TER       7      GLU B   8");
}

TEST_F(PdbWriter, OrdersElementsHelicesFirstThenByIdentifierAndSerial) {
  chains.n = ReadText(Residue(1, "GLY", 'A', 1), &chains.c);
  SecStruct_ elements[3];
  elements[0].serial = 2;
  strcpy(elements[0].id, "B");
  elements[1].is_helix = 1;
  elements[1].serial = 1;
  strcpy(elements[1].id, "1");
  elements[2].serial = 1;
  strcpy(elements[2].id, "A");
  // The chain only borrows this stack array. It must be detached again before the test returns,
  // since the fixture's chains outlive it.
  chains[0].secs = elements;
  chains[0].nsecs = 3;
  const std::string text = Write(chains.c.data(), chains.n, "");
  chains[0].secs = nullptr;
  chains[0].nsecs = 0;
  EXPECT_EQ(elements[0].is_helix, 1);  // the caller's array is sorted in place
  EXPECT_STREQ(elements[1].id, "A");
  EXPECT_STREQ(elements[2].id, "B");
  const std::vector<std::string> lines = Lines(text);
  // Index 4 is the first line after header, compound, remark and the single SEQRES line.
  EXPECT_EQ(lines[4].substr(0, 14), "HELIX    1   1");
  EXPECT_EQ(lines[5].substr(0, 14), "SHEET    1   A");
  EXPECT_EQ(lines[6].substr(0, 14), "SHEET    2   B");

  SecStruct_ a;
  SecStruct_ b;
  strcpy(a.id, "A");
  strcpy(b.id, "A");
  a.serial = 3;
  b.serial = 7;
  // With kind and identifier equal, the result is the difference of the serials, 3 - 7 = -4.
  EXPECT_EQ(output_order(&a, &b), -4);
  b.is_helix = 1;
  // Kind outweighs serial: the strand with serial 3 now sorts after the helix with serial 7.
  EXPECT_GT(output_order(&a, &b), 0);
}

// Registration atom names went out from column 41 and were read back from 42,
// so "OD1" returned as "D1".
TEST_F(PdbWriter, WritesStrandRegistrationThatReadsBack) {
  const std::string text =
      Columns({{1, "SHEET"}, {8, "  1"}, {12, "  S"}, {15, " 2"}, {18, "ILE"}, {22, "A"},
               {23, "  10"}, {29, "VAL"}, {33, "A"}, {34, "  14"}, {39, " 0"}}) +
      Columns({{1, "SHEET"}, {8, "  2"}, {12, "  S"}, {15, " 2"}, {18, "THR"}, {22, "A"},
               {23, "   2A"}, {29, "ASP"}, {33, "A"}, {34, "   6"}, {39, "-1"}, {42, " OD1"},
               {46, "ASP"}, {50, "A"}, {51, "   4"}, {57, " O"}, {61, "ILE"}, {65, "A"},
               {66, "  12"}}) +
      Residue(1, "GLY", 'A', 1);
  chains.n = ReadText(text, &chains.c);
  const std::string written = Write(chains.c.data(), chains.n);
  const std::vector<std::string> sheets = Records(written, "SHEET");
  ASSERT_EQ(sheets.size(), 2u);
  // Serial order and residue order disagree here on purpose: strand 1 starts at residue 10, strand
  // 2 at residue 2, and the writer goes by serial. The first strand has no registration, so its
  // columns 41-72 stay blank.
  EXPECT_EQ(sheets[0], "SHEET    1   S 2 ILE A  10  VAL A  14  0" + std::string(32, ' ') + "1abc   5");
  EXPECT_EQ(sheets[1],
            "SHEET    2   S 2 THR A   2A ASP A   6 -1  OD1ASP A   4   O  ILE A  12   1abc   6");

  Chains back;
  back.n = ReadText(written, &back.c);
  ASSERT_EQ(back[0].nsecs, 2);
  const SecStruct_& s = back[0].secs[0];  // residue 2 comes before residue 10
  EXPECT_STREQ(s.cur_atom, "OD1");
  EXPECT_EQ(s.cur_res, 'D');
  EXPECT_EQ(s.cur_num, 4);
  EXPECT_STREQ(s.prev_atom, "O");
  EXPECT_EQ(s.prev_res, 'I');
  EXPECT_EQ(s.prev_chain, 'A');
  EXPECT_EQ(s.prev_num, 12);
  EXPECT_EQ(s.start_icode, 'A');
}

// Serials of 10000 and above used to push the CONECT partners out of their
// columns.
TEST_F(PdbWriter, WritesConnectionsInTheirColumnsAtAnySerial) {
  chains.n = ReadText(Residue(1, "GLY", 'A', 1), &chains.c);
  Conect_ conects[3];
  // Fields hold the serial less one, so 4 is written as 5. A partner of -1 means none and leaves
  // its columns blank, while 0 is a real partner, written as 1. hbond_a goes to columns 32-36 and
  // hbond_b to 47-51.
  conects[0] = {4, -1, 1};      // atom, hbond_b, hbond_a
  conects[1] = {2, 0, -1};
  conects[2] = {10001, 12344, 99998};
  chains[0].conects = conects;
  chains[0].nconects = 3;
  const std::string text = Write(chains.c.data(), chains.n, "");
  // Detached before the ASSERT below, which returns from the test at once when it fails.
  chains[0].conects = nullptr;
  chains[0].nconects = 0;
  const std::vector<std::string> lines = Records(text, "CONECT");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CONECT    5    0    0    0    0    2" + std::string(36, ' ') + "  10");
  EXPECT_EQ(lines[1], "CONECT    3    0    0    0    0" + std::string(15, ' ') + "    1" +
                          std::string(21, ' ') + "  11");
  EXPECT_EQ(lines[2], "CONECT10002    0    0    0    099999          12345" +
                          std::string(21, ' ') + "  12");
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 76u);
}

TEST_F(PdbWriter, RoundTripKeepsAtomsElementsAndConnections) {
  std::string text;
  for (int i = 0; i < 3; i++) text += Residue(1 + 4 * i, i == 1 ? "SER" : "LYS", 'A', 5 + i);
  text += Residue(13, "PRO", 'C', 100, 'B');
  text += Columns({{1, "CONECT"}, {7, "    3"}, {32, "   14"}, {47, "    1"}});
  chains.n = ReadText(text, &chains.c);
  Chains back;
  back.n = ReadText(Write(chains.c.data(), chains.n, "rt"), &back.c);
  // The counts are asserted, not just expected, because the loops index both sets of chains by
  // them.
  ASSERT_EQ(back.n, chains.n);
  for (int c = 0; c < chains.n; c++) {
    ASSERT_EQ(back[c].natoms, chains[c].natoms);
    EXPECT_EQ(back[c].nres, chains[c].nres);
    EXPECT_EQ(back[c].chain_id, chains[c].chain_id);
    for (int i = 0; i < chains[c].natoms; i++) {
      const Atom_& a = chains[c].atoms[i];
      const Atom_& b = back[c].atoms[i];
      EXPECT_EQ(b.serial, a.serial);
      EXPECT_STREQ(b.name, a.name);
      EXPECT_EQ(b.res, a.res);
      EXPECT_EQ(b.resnum, a.resnum);
      EXPECT_EQ(b.icode, a.icode);
      EXPECT_FLOAT_EQ(b.x, a.x);
      EXPECT_FLOAT_EQ(b.occ, a.occ);
      EXPECT_FLOAT_EQ(b.bfactor, a.bfactor);
    }
  }
  ASSERT_EQ(back[0].nconects, 1);
  EXPECT_EQ(back[0].conects[0].atom, 2);
  EXPECT_EQ(back[0].conects[0].hbond_a, 13);
  EXPECT_EQ(back[0].conects[0].hbond_b, 0);
}

TEST(ExactFixed, GivesPrintfsDigitsForEveryKindOfValue) {
  // Ties in binary (x.0625, x.5 at precision 0), values just beside them,
  // negative zero, tiny and large values, random floats as coordinates are
  // held and random doubles: every one it writes as printf writes it.
  std::vector<double> values = {0.0,       -0.0,      0.0625,   0.1875,   -0.0625,  2.5,
                                3.5,       0.5,       1.0005,   0.0005,   -0.0004,  1e-30,
                                -1e-300,   5e-324,    123.4565, 9999.9995, 2147483647.0,
                                -2147483647.5, 1234567.125, 0.125,  0.375,  4.0e9};
  // A fixed seed brings a failing value back on the next run of the same build.
  unsigned state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state;
  };
  for (int k = 0; k < 200000; k++) {
    // Gives thousandths from -2000.000 to 1999.999 plus a tail below 0.0001. The cast to int comes
    // before the subtraction, which would wrap around in unsigned arithmetic.
    const float f = static_cast<float>(static_cast<int>(next() % 4000000) - 2000000) / 1000.0f +
                    static_cast<float>(next() % 1000) * 1e-7f;
    values.push_back(f);
    // The next double above a float usually needs more bits than a float has, which puts it just
    // beside any tie.
    values.push_back(std::nextafter(static_cast<double>(f), 1e9));
    double d = 0.0;
    const unsigned long long bits = (static_cast<unsigned long long>(next()) << 32) | next();
    // Random bits reach every exponent, so sizes vary far beyond coordinates; infinities and NaNs
    // are left out of the list.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  for (double v : values) {
    for (int precision = 0; precision <= 6; precision++) {
      // The largest double has 309 digits before the point; sign, point, six decimals and
      // terminator still fit.
      char expected[512];
      snprintf(expected, sizeof expected, "%.*f", precision, v);
      char got[32];
      const std::size_t n = ExactFixed(v, precision, got);
      // Zero means refused. In the check below the size test must come first, since converting a
      // double beyond float's range is undefined.
      if (n == 0) {
        // Left to printf: only large values and doubles with more significant
        // bits than the quick way holds, never a value a float holds.
        ASSERT_FALSE(std::fabs(v) < 2147483648.0 && static_cast<double>(static_cast<float>(v)) == v)
            << v;
        continue;
      }
      // Ties go to the even digit: 0.0625 at precision 3 is 0.062, 0.1875 is 0.188. A negative
      // value that rounds to zero keeps its sign, so -0.0004 gives -0.000.
      ASSERT_EQ(std::string(got, n), expected) << precision << " " << v;
    }
  }
  char out[32];
  EXPECT_EQ(ExactFixed(std::nan(""), 3, out), 0u);
  EXPECT_EQ(ExactFixed(1.0 / 0.0, 3, out), 0u);
  // Six is the highest precision it takes; seven is refused even for a plain 1.0.
  EXPECT_EQ(ExactFixed(1.0, 7, out), 0u);
}

}  // namespace
