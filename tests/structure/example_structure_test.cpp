// The bundled kinase example with its structure (Aurora A kinase, chain A of
// 5dt0.pdb): the residue map takes the chain for the family's alignment, and
// the pair scan measures the residues the map names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"

namespace {

std::map<std::string, std::string> ExampleWithStructure() {
  return ExampleFiles("kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef",
                                  "SiteL.crypt", "5dt0.pdb"});
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The residue number of a "A:145" name.
int ResidueNumber(const std::string& name) { return std::atoi(name.c_str() + name.find(':') + 1); }

TEST(ExampleStructure, ResidueMapTakesTheKinaseChainAndSaysWhatItMatched) {
  const ProgramRun run =
      RunProgram(ProgramPath("talwick-structure"), ExampleWithStructure(), {"5dt0.pdb", "A"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string tag = "talwick-structure: residue map: row '";
  const size_t at = run.err.find(tag);
  ASSERT_NE(at, std::string::npos) << run.err;
  const std::string summary = run.err.substr(at, run.err.find('\n', at) - at);
  double identity = 0;
  int aligned = 0;
  int mapped = 0;
  const size_t rest = summary.find("', ");
  ASSERT_EQ(sscanf(summary.c_str() + rest,
                   "', %lf%% identity over %d aligned residues, %d columns mapped to chain A",
                   &identity, &aligned, &mapped),
            3)
      << summary;
  // A kinase domain of another subfamily: well above the map's floor of 30%,
  // and most of the 259 residues of the chain mapped.
  EXPECT_GE(identity, 33.0) << summary;
  EXPECT_GE(mapped, 230) << summary;

  // The table agrees with the summary, and the map keeps the chain's order.
  int rows = 0;
  int same = 0;
  int last = 0;
  std::map<int, std::string> residueOf;  // column -> "LYS 162"
  std::map<int, bool> identicalAt;
  for (const std::string& line : Lines(run.File("residue_map.tsv"))) {
    if (line.rfind("# ", 0) == 0) continue;  // the map's score
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 7u) << line;
    if (f[0] == "column" || f[3] == "NA") continue;
    rows++;
    same += f[6] == "yes";
    const int number = std::atoi(f[3].c_str());
    EXPECT_GT(number, last) << line;
    last = number;
    residueOf[std::atoi(f[0].c_str())] = f[5] + " " + f[3];
    identicalAt[std::atoi(f[0].c_str())] = f[6] == "yes";
  }
  EXPECT_EQ(rows, mapped);
  EXPECT_NEAR(100.0 * same / aligned, identity, 0.05);

  // The columns that every kinase of the alignment shares fall on Aurora A's
  // own catalytic residues: a map shifted by a residue anywhere misses them.
  const std::string pir = ExampleFiles("kinases", {"kinases.pir"}).at("kinases.pir");
  std::vector<std::string> rows38;
  for (const std::string& name : PirNames(pir)) rows38.push_back(PirRecord(pir, name));
  ASSERT_EQ(rows38.size(), 38u);
  std::map<int, char> invariant;
  for (size_t c = 0; c < rows38[0].size(); c++) {
    bool all = rows38[0][c] != '-';
    for (const std::string& row : rows38) all = all && row[c] == rows38[0][c];
    if (all) invariant[static_cast<int>(c)] = rows38[0][c];
  }
  const std::map<int, std::string> catalytic = {
      {31, "LYS 162"},   // the lysine of the beta-3 strand that binds ATP
      {55, "GLU 181"},   // the glutamate of helix C that pairs with it
      {172, "ASP 256"},  // the catalytic loop's aspartate (HRD)
      {209, "ASP 274"},  // the DFG aspartate that binds magnesium
  };
  for (const auto& [c, residue] : catalytic) {
    EXPECT_EQ(invariant.count(c), 1u) << "column " << c;
    EXPECT_EQ(residueOf[c], residue) << "column " << c;
  }
  EXPECT_GE(invariant.size(), 8u);
  for (const auto& [c, letter] : invariant) {
    EXPECT_TRUE(identicalAt[c]) << "column " << c << " (" << letter << ") maps to " << residueOf[c];
  }
  for (const char* name : {"5dt0.out", "5dt0.pml", "5dt0.cxc", "5dt0_rates.pdb", "ras.out"})
    EXPECT_TRUE(run.Has(name)) << name;
}

TEST(ExampleStructure, PairDistancesAreThoseOfTheMappedResidues) {
  const ProgramRun run =
      RunProgram(ProgramPath("talwick-pairs"), ExampleWithStructure(), {"5dt0.pdb", "A", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.File("corrs.tsv"));
  ASSERT_GT(lines.size(), 100u);
  std::map<std::string, size_t> column;
  const std::vector<std::string> header = Fields(lines[0]);
  for (size_t c = 0; c < header.size(); c++) column[header[c]] = c;
  int measured = 0;
  int neighbours = 0;
  for (size_t n = 1; n < lines.size(); n++) {
    const std::vector<std::string> f = Fields(lines[n]);
    ASSERT_EQ(f.size(), header.size()) << lines[n];
    const std::string& ri = f[column.at("residue_i")];
    const std::string& rj = f[column.at("residue_j")];
    const std::string& d = f[column.at("distance")];
    if (ri == "NA" || rj == "NA") {
      EXPECT_EQ(d, "NA") << lines[n];
      continue;
    }
    ASSERT_NE(d, "NA") << lines[n];
    measured++;
    // Alpha carbons of one chain: never closer than a cis peptide puts
    // neighbours (2.9 A), never further apart than a peptide's length (3.8 A,
    // up to 3.93 in this model) per residue between them.  A map or a reader
    // that measured other residues than it names breaks either bound.
    const double distance = std::atof(d.c_str());
    const int apart = ResidueNumber(rj) - ResidueNumber(ri);
    ASSERT_GT(apart, 0) << lines[n];
    EXPECT_GE(distance, 2.8) << lines[n];
    EXPECT_LE(distance, 4.0 * apart) << lines[n];
    neighbours += apart == 1;
  }
  EXPECT_GT(measured, 500);
  EXPECT_GT(neighbours, 100);
}

}  // namespace
