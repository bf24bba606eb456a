// Residue numbers as the structure files and viewer scripts carry them:
// negative numbers and insertion codes in PyMOL and ChimeraX selections, the
// sequence records of a chain numbered downwards, and an mmCIF file given
// where a PDB file is read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/globals.h"
#include "structure/mmcif_reader.h"
#include "structure/pdb_writer.h"
#include "structure/rate_scripts.h"
#include "structure/residue_map.h"
#include "structure/structure_files.h"
#include "structure/structure_fixtures.h"
#include "structure/structure_maps.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"

using namespace talwick;
using namespace structure_fixtures;

namespace {

// A fixed path, because a system package installs its module for the system interpreter; another
// python found first on the search path might not have it.
const char kPython[] = "/usr/bin/python3";

// Tries the import in a separate interpreter, whose exit status is 0 just when the module loads.
bool HavePymol() {
  return RunProgram(kPython, {}, {"-c", "import pymol"}).status == 0;
}

// Residues -20 to -1, 1 to 15 and 10A after 10 (positions 1 to 36), glycines
// but for the three marked ones.
std::string TaggedChain() {
  // The numbering jumps from -1 to 1 and has an insertion, so position and number differ in
  // several ways: residue -18 is position 3, residue 1 is position 21, and 10A is position 31.
  std::string text;
  int serial = 1;
  const auto add = [&](int resnum, char icode) {
    const bool marked = resnum == -18 || resnum == -17 || icode == 'A';
    text += Residue(serial, marked ? "LYS" : "GLY", 'A', resnum, icode);
    // Residue writes four atoms, so the serials run on without gaps. The expected distance in the
    // PyMOL check depends on this.
    serial += 4;
  };
  for (int r = -20; r <= 15; r++) {
    if (r != 0) add(r, ' ');
    if (r == 10) add(10, 'A');
  }
  return text;
}

// Each test starts with reset globals and its own empty chains, so no test sees what an earlier
// one has read.
class ViewerNumbering : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  Chains chains;
};

TEST_F(ViewerNumbering, SelectionsTakeNegativeNumbersAndInsertionCodes) {
  chains.n = ReadText(TaggedChain(), &chains.c);
  ASSERT_EQ(chains[0].nres, 36);
  // The positions count from 1 along the chain and -1 ends the list, as it does for the counts
  // below.
  const int siteMap[] = {3, 4, 31, -1};  // residues -18, -17 and 10A
  const int counts[] = {2, 2, 2, -1};
  const std::string pml = Written([&](FILE* f) { PrintPymol(f, &chains[0], siteMap, counts, "s"); });
  const std::string cxc =
      Written([&](FILE* f) { PrintChimerax(f, &chains[0], siteMap, counts, "s"); });
  // A bare "-18+-17" is a range to PyMOL: 36 residues instead of 3.
  EXPECT_NE(pml.find("select theset, s and resi \\-18+\\-17+10A\n"), std::string::npos) << pml;
  // ChimeraX takes the negative numbers bare, with commas between them, so the two writers must
  // not share one way of spelling a residue.
  EXPECT_NE(cxc.find("select :-18,-17,10A\n"), std::string::npos) << cxc;

  // The rate script draws a pair between residue -18 and 10A.
  const std::string row = "GGKKGGGGGGGGGGGGGGGGGGGGGGGGGGKGGGGG*";
  const char* seqs[] = {row.c_str()};
  const ResidueMap_ map = MapRow(&chains[0], seqs, 0);
  ASSERT_EQ(ResidueLabel(map, 2), "A:-18");
  ASSERT_EQ(ResidueLabel(map, 30), "A:10A");
  // One rate for each column: the star at the end is not a column, hence the minus one, which
  // leaves 36. Equal rates keep the colours out of what is tested.
  std::vector<double> rates(row.size() - 1, 1.0);
  const std::vector<PairLink_> pairs = {{2, 30}};
  const std::string rates_pml =
      Written([&](FILE* f) { PrintRatesPymol(f, "s_rates", map, rates, pairs); });
  // The object name cannot carry the minus sign, so -18 is spelled m18 there, while the selections
  // keep the escaped number.
  EXPECT_NE(rates_pml.find("distance pair1_Am18_A10A, /s_rates//A/`\\-18/CA, /s_rates//A/10A/CA\n"),
            std::string::npos)
      << rates_pml;
  EXPECT_NE(rates_pml.find("label /s_rates//A/`\\-18/CA, \"A:-18\"\n"), std::string::npos);
  const std::string rates_cxc =
      Written([&](FILE* f) { PrintRatesChimerax(f, "s_rates", map, rates, pairs); });
  EXPECT_NE(rates_cxc.find("distance /A:-18@CA /A:10A@CA\n"), std::string::npos) << rates_cxc;

  // Stands after the text checks, so these still count on a machine without PyMOL; the skip leaves
  // the test at this point.
  if (!HavePymol()) {
    GTEST_SKIP() << "PyMOL is missing (Debian package pymol); the selections were not counted";
  }
  // What PyMOL itself selects: the three residues' four atoms each, and a
  // pair line between two alpha carbons.
  InTempFolder folder;
  // The file names are the ones the scripts load: the selection script takes s.out and the rate
  // script s_rates.pdb. Both hold the same atoms, so the distances can be worked out from one
  // chain.
  folder.Write("s.out", Written([&](FILE* f) {
                 write_pdb_standard(f, &chains[0], 1, "s", "", "", nullptr, 0);
               }));
  folder.Write("s_rates.pdb", folder.Read("s.out"));
  folder.Write("s.pml", pml);
  folder.Write("s_rates.pml", rates_pml);
  // Runs both scripts in one session and prints what they left behind. The raw Python string keeps
  // the backslash before -18, which PyMOL needs to read the number as negative.
  folder.Write("check.pml",
               "@s.pml\nprint('THESET', cmd.count_atoms('theset'))\n"
               "@s_rates.pml\nprint('PAIR', round(cmd.get_distance(r'/s_rates//A/`\\-18/CA', "
               "'/s_rates//A/10A/CA'), 2))\nprint('OBJECTS', ' '.join(cmd.get_names('all')))\n");
  const int status = RunInFolder(folder.path(), kPython, {"-m", "pymol", "-cq", "check.pml"},
                                 folder.path() + "/pymol.out", folder.path() + "/pymol.err");
  // The two streams are joined because the checks need not know on which of them a message
  // appears.
  const std::string said = folder.Read("pymol.out") + folder.Read("pymol.err");
  EXPECT_EQ(status, 0) << said;
  // A command that fails inside a script need not change the exit status, so the text is searched
  // for errors as well.
  EXPECT_EQ(said.find("Error"), std::string::npos) << said;
  EXPECT_NE(said.find("THESET 12\n"), std::string::npos) << said;
  // Alpha carbons at x = 10 (serial 10, residue -18) and x = 122 (10A).
  EXPECT_NE(said.find("PAIR 112.0\n"), std::string::npos) << said;
  EXPECT_NE(said.find("pair1_Am18_A10A"), std::string::npos) << said;
}

// The number of residues must come from counting them. The last number minus the first fails for
// the chain numbered downwards, and the highest number fails for the one from -20, which ends at
// 15 and still has 36 residues.
TEST_F(ViewerNumbering, SequenceRecordsCountResiduesHoweverTheyAreNumbered) {
  const struct {
    const char* what;
    int first;
    int step;
  } cases[] = {{"upwards", 1, 1}, {"downwards", 36, -1}, {"from -20 upwards", -20, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int i = 0; i < 36; i++) {
      // MET marks the first residue in the file, so a chain turned round to rising numbers would
      // show it at the other end. The serial 4 * i + 1 leaves room for the four atoms of each
      // residue.
      text += Residue(4 * i + 1, i == 0 ? "MET" : "ALA", 'A', c.first + c.step * i);
    }
    Chains read;
    read.n = ReadText(text, &read.c);
    ASSERT_EQ(read.n, 1);
    EXPECT_EQ(read[0].nres, 36);
    char* seq = pdb_seq(&read[0]);
    EXPECT_EQ(std::string(seq), std::string("M").append(35, 'A'));
    free(seq);
    const std::string pdb =
        Written([&](FILE* f) { write_pdb(f, read.c.data(), 1, "1abc", "", "", nullptr, 0); });
    // A SEQRES record holds 13 residues, so 36 need three: 13, 13 and 10. The third is checked
    // below for its ten names followed by blanks.
    EXPECT_EQ(CountOf(pdb, "\nSEQRES"), 3);
    EXPECT_NE(pdb.find("\nSEQRES   1 A   36  MET ALA ALA"), std::string::npos) << pdb.substr(0, 400);
    EXPECT_NE(pdb.find("\nSEQRES   3 A   36  ALA ALA ALA ALA ALA ALA ALA ALA ALA ALA        "),
              std::string::npos);
  }
}

// What is expected depends on the build. Where mmCIF can be read, the path check lets the file
// through; elsewhere it ends the process with a message that names the file and the way out. The
// recognition itself must work in both.
TEST(StructurePath, RefusesAnMmcifFileSayingHowToConvertItWhereNoneIsRead) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"a data block first", "data_1ABC\n#\n_entry.id 1ABC\n#\nloop_\n_atom_site.group_PDB\n"},
      {"comment lines first", "# written by a modelling server\n\n#\ndata_AF-P69905-F1\n"},
  };
  // The file is recognised by its contents: the first line that is neither blank nor a comment
  // opens a data block. The second case has both kinds of line in front of it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InTempFolder folder;
    folder.Write("model.cif", c.text);
    const std::string path = folder.path() + "/model.cif";
    EXPECT_TRUE(IsMmcifFile(path.c_str()));
    // The check ends the process when it refuses, so it is run in a child.
    const ProgramRun run = RunInChild([&] { CheckStructurePath(path.c_str()); });
    if (MmcifReadable()) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("'" + path + "' is an mmCIF (PDBx) file, and mmCIF is not read: "
                           "convert it to PDB format first, for example with 'gemmi convert " +
                           path + " out.pdb'\n"),
              std::string::npos)
        << run.err;
  }
  // A PDB file whose header names a data block further on is a PDB file.
  InTempFolder folder;
  // The words data_ stand inside the line and not at its start, so a plain search for them would
  // take this file for mmCIF.
  folder.Write("x.pdb", "HEADER    data_ IN A TITLE\nATOM      1  CA  ALA A   1\n");
  const std::string path = folder.path() + "/x.pdb";
  EXPECT_FALSE(IsMmcifFile(path.c_str()));
  EXPECT_EQ(RunInChild([&] { CheckStructurePath(path.c_str()); }).status, 0);
}

// The small data set of the pair scan, used for both programs so that one set of inputs serves the
// whole loop.
std::map<std::string, std::string> PairInputs() {
  std::map<std::string, std::string> inputs;
  for (const char* name : {"control_file", "kinases.nwk", "small.pir", "splitdef", "SiteL.crypt"}) {
    inputs[name] = TestData(std::string("pairs/") + name);
  }
  return inputs;
}

TEST(StructurePath, BothProgramsNameAnMmcifFileInsteadOfMissingAtoms) {
  for (const char* program : {"talwick-structure", "talwick-pairs"}) {
    SCOPED_TRACE(program);
    std::map<std::string, std::string> inputs = PairInputs();
    // The file has an entry name but no atoms, so the run fails in either build. With a reader for
    // mmCIF the failure is the lack of a chain, without one it is the format, and neither message
    // may speak of missing ATOM records.
    inputs["1abc.cif"] = "data_1ABC\n#\n_entry.id 1ABC\n";
    const ProgramRun run = RunProgram(ProgramPath(program), inputs, {"1abc.cif", "A", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("no ATOM records"), std::string::npos) << run.err;
    if (!MmcifReadable()) {
      EXPECT_NE(run.err.find("'1abc.cif' is an mmCIF (PDBx) file, and mmCIF is not read"),
                std::string::npos)
          << run.err;
    }
  }
}

// The same structure as mmCIF (written by gemmi from the PDB file) gives the
// same files, byte for byte, as the PDB file does.
TEST(MmcifStructure, GivesTheFilesThePdbFileGives) {
  if (!MmcifReadable()) GTEST_SKIP() << "built without gemmi's headers: mmCIF is not read";
  std::map<std::string, std::string> inputs;
  for (const char* name : {"villin.pir", "villin.nwk", "splitdef", "control_file"}) {
    inputs[name] = ReadFile(std::string(TALWICK_EXAMPLES) + "/villin/" + name);
  }
  // Each run gets just one of the two structure files, so neither can read the other's. Both files
  // share the stem 1vii, which gives the outputs the same names.
  std::map<std::string, std::string> fromPdb = inputs;
  fromPdb["1vii.pdb"] = ReadFile(std::string(TALWICK_EXAMPLES) + "/villin/1vii.pdb");
  std::map<std::string, std::string> fromCif = inputs;
  fromCif["1vii.cif"] = TestData("structure/1vii.cif");
  const ProgramRun pdb = RunProgram(ProgramPath("talwick-structure"), fromPdb, {"1vii.pdb", "A"});
  const ProgramRun cif = RunProgram(ProgramPath("talwick-structure"), fromCif, {"1vii.cif", "A"});
  ASSERT_EQ(pdb.status, 0) << pdb.err;
  ASSERT_EQ(cif.status, 0) << cif.err;
  EXPECT_EQ(cif.out, pdb.out);
  int compared = 0;
  for (const auto& [name, text] : pdb.files) {
    // Inputs are equal in any case and would only raise the count; the PDB file itself does not
    // exist in the other run.
    if (name == "1vii.pdb" || inputs.count(name) != 0) continue;
    ASSERT_TRUE(cif.Has(name)) << name;
    EXPECT_EQ(cif.File(name), text) << name;
    compared++;
  }
  // Guards the loop: if the program wrote few files or none, the comparison would pass without
  // having compared much.
  EXPECT_GE(compared, 9);
  // The helices have to come through the mmCIF reader as well; equal files alone would not show
  // this if both had lost them.
  EXPECT_EQ(CountOf(cif.File("1vii_rates.pdb"), "\nHELIX "), 3);
}

// Two different outcomes: a chain whose name does not fit one letter is dropped with a warning and
// the reading goes on, while a file that cannot be parsed ends the process with status 1.
TEST(MmcifStructure, LeavesOutLongChainNamesAndRefusesWhatItCannotParse) {
  if (!MmcifReadable()) GTEST_SKIP() << "built without gemmi's headers: mmCIF is not read";
  InTempFolder folder;
  // Chain A of the villin headpiece renamed AB, as a large entry names chains:
  // the author chain name is the second last field of each atom's line.
  std::string renamed;
  std::istringstream in(TestData("structure/1vii.cif"));
  for (std::string line; std::getline(in, line);) {
    const std::string tail = " A 1";
    // Only atom lines start with a digit and end in this tail. The empty check comes before
    // line[0], the size check keeps the subtraction from wrapping below zero, and the cast is
    // there because isdigit is undefined for negative values.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) != 0 &&
        line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      line.replace(line.size() - tail.size(), tail.size(), " AB 1");
    }
    renamed += line + "\n";
  }
  folder.Write("long.cif", renamed);
  // The quote is never closed, which makes the text invalid as mmCIF whatever the loop above it
  // says.
  folder.Write("broken.cif", "data_X\nloop_\n_atom_site.id\n_atom_site.type_symbol\n'unclosed\n");
  Chains chains;
  const std::string longPath = folder.path() + "/long.cif";
  // What the child stores in chains is not seen by this process, so it prints the count to the
  // error stream, where the test reads it.
  const ProgramRun longRun = RunInChild([&] {
    chains.n = ReadMmcifChains(longPath.c_str(), &chains.c);
    fprintf(stderr, "chains %d\n", chains.n);
  });
  EXPECT_EQ(longRun.status, 0) << longRun.err;
  EXPECT_NE(longRun.err.find("warning: chain 'AB' of '" + longPath + "' is left out"),
            std::string::npos)
      << longRun.err;
  // The entry's one chain is the renamed one, so nothing remains. The reader reports 0 and leaves
  // it to its caller to refuse.
  EXPECT_NE(longRun.err.find("chains 0\n"), std::string::npos) << longRun.err;
  const std::string brokenPath = folder.path() + "/broken.cif";
  const ProgramRun broken = RunInChild([&] { ReadMmcifChains(brokenPath.c_str(), &chains.c); });
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("'" + brokenPath + "' cannot be read as mmCIF: "), std::string::npos)
      << broken.err;
}

}  // namespace
