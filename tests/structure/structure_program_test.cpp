// The talwick-structure command on the villin example, whose alignment holds
// the structure's own sequence, and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// The build passes in the folder of the programs, so the tests run the binary just built and not
// one found on the search path.
const std::string kBinary = std::string(TALWICK_BIN_DIR) + "/talwick-structure";

// Returned by value, so a test can add files or replace them without touching the inputs of
// another. The keys are the names the files get in the folder of the run.
std::map<std::string, std::string> VillinInputs() {
  std::map<std::string, std::string> inputs;
  for (const char* name : {"1vii.pdb", "villin.pir", "villin.nwk", "splitdef", "control_file"}) {
    inputs[name] = ReadFile(std::string(TALWICK_EXAMPLES) + "/villin/" + name);
  }
  return inputs;
}

// The ATOM lines of a written structure whose residue number is resnum.
std::vector<std::string> AtomsOf(const std::string& pdb, int resnum) {
  std::vector<std::string> atoms;
  size_t start = 0;
  while (start < pdb.size()) {
    size_t end = pdb.find('\n', start);
    // A last line without a newline ends at the end of the text; the next start then lies past the
    // size and the loop stops.
    if (end == std::string::npos) end = pdb.size();
    const std::string line = pdb.substr(start, end - start);
    // Columns 23-26 hold the residue number. The insertion code in column 27 is not looked at, so
    // residues 10 and 10A would both be returned for 10.
    if (line.compare(0, 4, "ATOM") == 0 && std::atoi(line.substr(22, 4).c_str()) == resnum) {
      atoms.push_back(line);
    }
    start = end + 1;
  }
  return atoms;
}

// Clears these variables before each test, so that settings in the tester's own environment do not
// change what the runs do.
class StructureProgram : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TALWICK_RASMOL");
    unsetenv("TALWICK_SEQUENCE_VIEWER");
    unsetenv("TALWICK_STRUCTURE_VIEWER");
  }
};

// The expected texts hang together. The mask has 37 columns and the structure 36 residues, so one
// column, 12 or 13, has no residue. Column 11 is therefore position 11, but column 14 is position
// 13, and the twenty 2s of the mask become the twenty numbers in the scripts.
TEST_F(StructureProgram, WritesTheViewerFilesOfTheExample) {
  const ProgramRun run = RunProgram(kBinary, VillinInputs(), {"1vii.pdb", "A"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"ras.out", "1vii.out", "sites.out", "1vii.pml", "1vii.cxc"}) {
    EXPECT_TRUE(run.Has(name)) << name;
  }
  // These two names are known to the program but must not appear in a run like this one.
  EXPECT_FALSE(run.Has("tree.out"));
  EXPECT_FALSE(run.Has("seq.out"));
  EXPECT_EQ(run.err.rfind("Talwick version", 0), 0u);
  EXPECT_NE(run.err.find("MLSDEDFKAVFGMTRSAFANLPLWKQQNLKKEKGLF\nSequence found.\n"),
            std::string::npos);
  EXPECT_NE(run.out.find(">P1;TwoResidueSites\nTwoResidueSites\n"
                         "0222220220200222200222000200220220000*\n"),
            std::string::npos);
  EXPECT_NE(run.out.find(">P1;Mask In Use\n"), std::string::npos);

  // The structure positions of the columns with two residue kinds and no gap.
  EXPECT_EQ(run.File("ras.out"),
            "load pdb \"1vii.out\" \nscript setup.ras\n"
            "define group0 2,3,4,5,6,8,9,11,13,14,15,16,19,20,21,25,28,29,31,32\n"
            "define groupA group0\ndefine theset groupA\nscript emphset.ras");
  // The next two scripts use the residue numbers of the PDB file, which lie 40 above the
  // positions: position 2 is residue 42 and position 32 is residue 72.
  EXPECT_NE(run.File("1vii.pml").find("load 1vii.out, 1vii, format=pdb\n"), std::string::npos);
  EXPECT_NE(run.File("1vii.pml").find("resi 42+43+44+45+46+48+49+51+53+54+55+56+59+60+61+65+68+"
                                      "69+71+72\n"),
            std::string::npos);
  EXPECT_NE(run.File("1vii.cxc").find("select :42,43,44,45,46,48,49,51,53,54,55,56,59,60,61,65,"
                                      "68,69,71,72\n"),
            std::string::npos);

  // The structure: every atom of the chain, occupancy = residue count / resmax.
  const std::string& pdb = run.File("1vii.out");
  EXPECT_EQ(CountOf(pdb, "\nATOM  "), 596);
  EXPECT_EQ(pdb.substr(0, 6), "HEADER");
  // Standard columns 73-80: the tag, the element, two blanks.
  EXPECT_EQ(pdb.substr(72, 8), "1vii    ");
  // The element N stands right-justified in columns 77-78, with the two blanks of columns 79-80
  // after it.
  EXPECT_EQ(AtomsOf(pdb, 42)[0].substr(72, 8), "1vii N  ");
  for (const std::string& atom : AtomsOf(pdb, 41)) EXPECT_EQ(atom.substr(54, 6), "  0.00");
  // Residue 42 is in a column with two residue kinds, and 2 / 2 gives 1.00 when no resmax is
  // passed. Residue 41 is in a column marked 0 in the mask and stays at 0.00.
  for (const std::string& atom : AtomsOf(pdb, 42)) EXPECT_EQ(atom.substr(54, 6), "  1.00");
  EXPECT_EQ(AtomsOf(pdb, 42).size(), 19u);

  // One record per column of the mask in use.
  const std::string& sites = run.File("sites.out");
  // Each record holds one column read down the alignment, one letter for each of the eight
  // sequences. The 31 characters reach into the start of the second record, so they also fix the
  // separator.
  EXPECT_EQ(sites.substr(0, 31), ">P1;Site_1\nSite_1\nLLLLILLL*\n>P1");
  // Fewer than the twenty columns marked 2 above, because the mask in use is a different mask from
  // the one of two-residue sites.
  EXPECT_EQ(CountOf(sites, ">P1;"), 16);
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  // Empty lines are kept as empty strings, so an index plus one is the line number; a newline at
  // the very end adds no extra entry.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Two runs that differ in the option alone. The comparison goes from the whole set of files down
// to single columns, so a change outside columns 73-80 shows up wherever it happens.
TEST_F(StructureProgram, LegacyColumnsEndEachLineWithTheTagAndALineCount) {
  const ProgramRun standard = RunProgram(kBinary, VillinInputs(), {"1vii.pdb", "A"});
  const ProgramRun legacy =
      RunProgram(kBinary, VillinInputs(), {"--legacy-columns", "1vii.pdb", "A"});
  ASSERT_EQ(standard.status, 0) << standard.err;
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  // Every other file and both streams are the same.
  for (const auto& [name, text] : legacy.files) {
    // The two structure files are left out because their line endings may differ between the
    // layouts; 1vii.out is compared by columns below.
    if (name != "1vii.out" && name != "1vii_rates.pdb") {
      EXPECT_EQ(standard.File(name), text) << name;
    }
  }
  EXPECT_EQ(standard.err, legacy.err);
  const std::vector<std::string> a = Lines(standard.File("1vii.out"));
  const std::vector<std::string> b = Lines(legacy.File("1vii.out"));
  // The loop below walks both lists with one index, so a difference in length has to stop the test
  // here.
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); k++) {
    ASSERT_EQ(b[k].size(), 80u) << k;
    char count[24];
    snprintf(count, sizeof count, "%4zu", k + 1);
    EXPECT_EQ(b[k].substr(72), "1vii" + std::string(count)) << k;
    // The content columns do not change.
    EXPECT_EQ(a[k].substr(0, 72), b[k].substr(0, 72)) << k;
    EXPECT_EQ(a[k].size(), 80u) << k;
  }
}

TEST_F(StructureProgram, ResmaxScalesTheOccupancies) {
  const ProgramRun run = RunProgram(kBinary, VillinInputs(), {"1vii.pdb", "A", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& atom : AtomsOf(run.File("1vii.out"), 42)) {
    EXPECT_EQ(atom.substr(54, 6), "  0.50");
  }
}

TEST_F(StructureProgram, RefusesWhatItCannotUse) {
  // Each row expects text on standard output or on standard error. An empty err matches at once,
  // so the row for the missing file is judged by its output text and exit status.
  const struct {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  } cases[] = {
      {{}, "", "talwick-structure: usage: talwick-structure PDBFILE CHAIN"},
      {{"1vii.pdb"}, "", "talwick-structure: usage: talwick-structure PDBFILE CHAIN"},
      {{"1vii.pdb", "AB"}, "", "talwick-structure: CHAIN is one letter (A for the first chain), "
                               "not 'AB'\n"},
      {{"1vii.pdb", "B"}, "",
       "talwick-structure: '1vii.pdb' has no chain B; it holds chains A (identifiers A in the "
       "file)\n"},
      {{"1vii.pdb", "a"}, "", "talwick-structure: '1vii.pdb' has no chain a;"},
      {{"none.pdb", "A"}, "can't open 'none.pdb', peabrain\n", ""},
      {{"villin.pir", "A"}, "", "talwick-structure: 'villin.pir' holds no chain: it has no ATOM"},
      {{"1vii.pdb", "A", "0"}, "", "talwick-structure: resmax scales the occupancies and must be "
                                   "1 or more, not 0\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram(kBinary, VillinInputs(), c.args);
    // The row without arguments has no first element, so it is named separately before args[0] is
    // touched.
    const std::string where = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
    EXPECT_EQ(run.status, 1) << where;
    if (c.out[0] != '\0') {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << where << run.out;
    }
    EXPECT_NE(run.err.find(c.err), std::string::npos) << where << run.err;
    // A refusal must come before the output starts, otherwise a script of a failed run could be
    // taken for a result.
    EXPECT_FALSE(run.Has("ras.out")) << where;
  }
}

// Names that would put commands into a viewer script, or outputs over the
// run's own files, are refused before anything is written.
TEST_F(StructureProgram, RefusesStructureNamesItCannotWriteSafely) {
  // The contents are the valid example structure in each case, so the name is the sole ground for
  // the refusal.
  const std::string pdb = ReadFile(std::string(TALWICK_EXAMPLES) + "/villin/1vii.pdb");
  // The program takes the file name without its extension as the name of its outputs. The rows
  // cover names that a viewer script would split into commands, names whose .out belongs to the
  // run itself, and names whose output would replace an input, as x.out does for the name x.
  const struct {
    const char* file;
    const char* err;
  } cases[] = {
      {"a\nload evil.pml.pdb", "the structure file's name 'a\\nload evil.pml' cannot stand in a "
                              "viewer script as one name"},
      {"x;system touch pwned.pdb", "the structure file's name 'x;system touch pwned' cannot"},
      {"system touch x.pdb", "the structure file's name 'system touch x' cannot"},
      {"tree.pdb", "the structure's name 'tree' would write 'tree.out', a file of the run"},
      {"SiteL.pdb", "the structure's name 'SiteL' would write 'SiteL.out', a file of the run"},
      {"corrs.pdb", "the structure's name 'corrs' would write 'corrs.out', a file of the run"},
      {"sites.pdb", "the structure's name 'sites' would write 'sites.out', a file of the run"},
      {"x.out", "the structure's name 'x' would write 'x.out' over the input 'x.out'"},
      {"villin.pml", "the structure's name 'villin' would write 'villin.pml' over the input "
                     "'villin.pml'"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> inputs = VillinInputs();
    inputs[c.file] = pdb;
    const ProgramRun run = RunProgram(kBinary, inputs, {c.file, "A"});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.err.find(std::string("talwick-structure: ") + c.err), std::string::npos)
        << c.file << "\n" << run.err;
    // Nothing written: the folder holds the inputs only.
    EXPECT_EQ(run.files.size(), inputs.size()) << c.file;
    EXPECT_FALSE(run.Has("pwned")) << c.file;
  }
}

TEST_F(StructureProgram, RefusesAStructurePathThatIsNoTextFile) {
  // The second text is given with its length because a plain C string would end at the zero byte.
  // That byte is the fifth, and the message counts from 1.
  const struct {
    const char* name;
    std::string text;
    const char* err;
  } cases[] = {
      {"empty.pdb", "", "'empty.pdb' is empty"},
      {"binary.pdb", std::string("ATOM\0\x01\x02", 7), "'binary.pdb' is not a text file (byte 5"},
      {"folder", "", "'.' is a folder, not a structure file"},
  };
  // Both programs must refuse in the same words, so the same rows run through each and just the
  // program name in front of the message changes.
  for (const char* binary : {"talwick-structure", "talwick-pairs"}) {
    const bool pairs = std::string(binary) == "talwick-pairs";
    for (const auto& c : cases) {
      std::map<std::string, std::string> inputs = VillinInputs();
      std::vector<std::string> args = {c.name, "A"};
      if (pairs) {
        // The pair scan's own small data set, with its fitted sites.
        inputs.clear();
        for (const char* name :
             {"control_file", "kinases.nwk", "small.pir", "splitdef", "SiteL.crypt"}) {
          inputs[name] = TestData(std::string("pairs/") + name);
        }
        // The pair scan is given one argument more than the structure program, so that the refusal
        // comes from the path and not from a usage check.
        args.push_back("0");
      }
      // The folder row has an empty text too and would otherwise be created as an empty file,
      // which is the case of the first row.
      if (std::string(c.name) != "folder") inputs[c.name] = c.text;
      // The folder: made by the program's own working folder ('.').
      if (std::string(c.name) == "folder") args[0] = ".";
      const ProgramRun run = RunProgram(ProgramPath(binary), inputs, args);
      EXPECT_EQ(run.status, 1) << binary << " " << c.name;
      EXPECT_NE(run.err.find(std::string(binary) + ": " + c.err), std::string::npos)
          << binary << " " << c.name << "\n" << run.err;
    }
  }
}

}  // namespace
