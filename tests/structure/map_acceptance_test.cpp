// Which structures the residue map takes: a chain must align to a row over
// enough residues and score clearly above the same chain's letters shuffled,
// so a peptide, a designed helix or an unrelated chain that matches a row by
// chance is refused, while the family structures the project ships are taken
// with their score in the summary line and the map's header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kStructure = std::string(TALWICK_BIN_DIR) + "/talwick-structure";
const std::string kPairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";

std::map<std::string, std::string> ExampleInputs(const std::string& example,
                                                 std::vector<std::string> names) {
  std::map<std::string, std::string> inputs;
  for (const std::string& name : names) {
    inputs[name] = ReadFile(std::string(TALWICK_EXAMPLES) + "/" + example + "/" + name);
  }
  return inputs;
}

std::map<std::string, std::string> KinaseFamily() {
  return ExampleInputs("kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef"});
}

// The z of a summary line or map header ("..., z 80.6 against 200 shuffles ..."), or -1.
double ZOf(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(", z (-?[0-9.]+) against 200 shuffles"))) return -1;
  return std::strtod(m[1].str().c_str(), nullptr);
}

TEST(ResidueMapAcceptance, RefusesShortAndUnrelatedChainsThatMatchAKinaseRowByChance) {
  // Each was mapped with status 0 before: the peptide at 100% over 10, the
  // helix at 38.5% over 13, the protease fragment at 32.5% over 40, the villin
  // headpiece at 34.4% over 32.
  const struct {
    const char* what;
    std::string file;
    std::string text;
    const char* why;  // what the message shows of the reason
  } cases[] = {
      {"a 10-residue peptide", "peptide10.pdb", TestData("structure/peptide10.pdb"),
       "100.0% identity over 10 aligned residues of 10"},
      {"a 13-residue designed helix", "helix13.pdb", TestData("structure/helix13.pdb"),
       "over 12 aligned residues of 13"},
      {"a 43-residue fragment of a protease", "frag.pdb", TestData("structure/1hpv_a1-43.pdb"),
       "over 7 aligned residues of 43"},
      {"the villin headpiece", "1vii.pdb",
       ReadFile(std::string(TALWICK_EXAMPLES) + "/villin/1vii.pdb"),
       "over 8 aligned residues of 36"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> inputs = KinaseFamily();
    inputs[c.file] = c.text;
    const ProgramRun run = RunProgram(kStructure, inputs, {c.file, "A"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("talwick-structure: chain A of '" + c.file +
                           "' matches no sequence of the tree"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    // The score beside its shuffles, and the rules, are in the message.
    EXPECT_TRUE(std::regex_search(run.err, std::regex(", score -?[0-9]+, z -?[0-9]+\\.[0-9] "
                                                      "against 200 shuffles of the chain")))
        << run.err;
    EXPECT_NE(run.err.find("30 mapped columns, 50% of the shorter sequence and z 8 are needed"),
              std::string::npos);
    EXPECT_FALSE(run.Has("residue_map.tsv"));
  }
}

TEST(ResidueMapAcceptance, TakesTheFamilyStructuresTheProjectShipsWithTheirScore) {
  const struct {
    const char* what;
    std::string pdb;
    std::map<std::string, std::string> inputs;
    const char* line;  // the summary line up to its score
    double least_z;
  } cases[] = {
      {"the kinase example", "5dt0.pdb",
       ExampleInputs("kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef",
                                 "5dt0.pdb"}),
       "talwick-structure: residue map: row 'CDC5_YEAST/82-337', 35.9% identity over 245 aligned "
       "residues, 245 columns mapped to chain A, score 404, z ",
       50.0},
      {"the villin example", "1vii.pdb",
       ExampleInputs("villin", {"control_file", "villin.nwk", "villin.pir", "splitdef", "1vii.pdb"}),
       "talwick-structure: residue map: row 'VILL_CHICK_HP36', 100.0% identity over 36 aligned "
       "residues, 36 columns mapped to chain A, score 187, z ",
       30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(kStructure, c.inputs, {c.pdb, "A"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_GE(ZOf(run.err), c.least_z) << run.err;
    // The map's first line carries the same score.
    const std::string& table = run.File("residue_map.tsv");
    const std::string header = table.substr(0, table.find('\n'));
    EXPECT_EQ(header.rfind("# chain A, ", 0), 0u) << header;
    EXPECT_DOUBLE_EQ(ZOf(header), ZOf(run.err));
    EXPECT_NE(table.find("\ncolumn\trow_letter\t"), std::string::npos);
    // The chain painted with its rates keeps the structure's helices and
    // strands, as the chain written with its counts does.
    const std::string stem = c.pdb.substr(0, c.pdb.size() - 4);
    const int elements = CountOf(run.File(stem + ".out"), "\nHELIX ") +
                         CountOf(run.File(stem + ".out"), "\nSHEET ");
    EXPECT_GT(elements, 0);
    EXPECT_EQ(CountOf(run.File(stem + "_rates.pdb"), "\nHELIX ") +
                  CountOf(run.File(stem + "_rates.pdb"), "\nSHEET "),
              elements);
  }
}

TEST(ResidueMapAcceptance, ThePairProgramRefusesAndTakesTheSameChains) {
  std::map<std::string, std::string> inputs;
  for (const char* name : {"control_file", "kinases.nwk", "small.pir", "splitdef", "SiteL.crypt"}) {
    inputs[name] = TestData(std::string("pairs/") + name);
  }
  inputs["1hpv.pdb"] = TestData("structure/1hpv.pdb");
  inputs["5dt0.pdb"] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/5dt0.pdb");
  // The protease matched a kinase row at 39.3% over 28 residues by chance.
  const ProgramRun chance = RunProgram(kPairs, inputs, {"1hpv.pdb", "A", "3"});
  EXPECT_EQ(chance.status, 1);
  EXPECT_NE(chance.err.find("talwick-pairs: chain A of '1hpv.pdb' matches no sequence of the tree"),
            std::string::npos)
      << chance.err;
  const ProgramRun kinase = RunProgram(kPairs, inputs, {"5dt0.pdb", "A", "3"});
  ASSERT_EQ(kinase.status, 0) << kinase.err;
  EXPECT_GE(ZOf(kinase.err), 8.0) << kinase.err;
  // A chain identified by a small letter, as large entries have, is taken as
  // talwick-structure takes it.
  std::string lower = inputs["5dt0.pdb"];
  for (size_t at = 0; at < lower.size();) {
    const size_t end = lower.find('\n', at);
    if (lower.compare(at, 6, "ATOM  ") == 0 && lower[at + 21] == 'A') lower[at + 21] = 'a';
    if (end == std::string::npos) break;
    at = end + 1;
  }
  inputs["5dt0.pdb"] = lower;
  const ProgramRun small = RunProgram(kPairs, inputs, {"5dt0.pdb", "a", "3"});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_NE(small.err.find("30 columns mapped to chain a, score"), std::string::npos) << small.err;
}

}  // namespace
