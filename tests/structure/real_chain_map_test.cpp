// The residue map on a real structure: chain D of PDB entry 4JSV (mLST8, a
// beta-propeller, residues 8-324 of the 326 its SEQRES records list), with an
// alignment whose first row is that whole sequence behind five gap columns
// and with a gap column inside, so that no column number is a residue
// number.  An outside library (gemmi) gives the alpha carbons, helices and
// strands the reports must agree with; gemmi and Biopython read every written
// structure file, and PyMOL loads every written script, where installed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const char kPython[] = "/usr/bin/python3";
constexpr int kLeadingGaps = 5;   // columns 0-4 are gaps in every row
constexpr int kInnerGap = 150;    // and so is column 150

bool PythonHas(const char* module) {
  return RunProgram(kPython, {}, {"-c", std::string("import ") + module}).status == 0;
}

std::string Structure() {
  return ReadFile(std::string(TALWICK_TEST_DATA) + "/structure/4jsv.pdb");
}

// The one-letter sequence of chain D's SEQRES records.
std::string SeqresOfD(const std::string& pdb) {
  static const std::map<std::string, char> kCodes = {
      {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"CYS", 'C'}, {"GLN", 'Q'},
      {"GLU", 'E'}, {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'},
      {"MET", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"SER", 'S'}, {"THR", 'T'}, {"TRP", 'W'},
      {"TYR", 'Y'}, {"VAL", 'V'}};
  std::string seq;
  std::istringstream in(pdb);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "SEQRES") != 0 || line.size() < 20 || line[11] != 'D') continue;
    std::istringstream names(line.substr(19, 52));
    for (std::string name; names >> name;) seq += kCodes.at(name);
  }
  return seq;
}

// The residue number that a column of the alignment holds in the first row
// (its SEQRES position, which is chain D's numbering), or 0 for a gap column.
int ResidueOfColumn(int column) {
  if (column < kLeadingGaps || column == kInnerGap) return 0;
  return column < kInnerGap ? column - kLeadingGaps + 1 : column - kLeadingGaps;
}

std::string PirRecord(const std::string& name, const std::string& row) {
  std::string text = ">P1;" + name + "\n" + name + "\n";
  for (size_t k = 0; k < row.size(); k += 60) text += row.substr(k, 60) + "\n";
  return text.substr(0, text.size() - 1) + "*\n";
}

// The run's inputs: six sequences, the first the chain's own, the others with
// hydrophobic and polar residues swapped at fourteen residues.
std::map<std::string, std::string> Inputs(bool initiatorMet) {
  const std::string pdb = Structure();
  const std::string seqres = SeqresOfD(pdb);
  std::string base = std::string(kLeadingGaps, '-') + seqres.substr(0, kInnerGap - kLeadingGaps) +
                     "-" + seqres.substr(kInnerGap - kLeadingGaps);
  const int sites[] = {20, 41, 63, 85, 107, 129, 151, 173, 195, 217, 239, 261, 283, 305};
  std::string pir;
  for (int v = 0; v < 6; v++) {
    std::string row = base;
    if (v == 0 && initiatorMet) row[kLeadingGaps - 1] = 'M';
    for (int t = 0; v > 0 && t < 14; t++) {
      if ((t + v) % 3 == 0 || (t * v) % 4 == 1) continue;
      const int resnum = sites[t];
      const size_t column = static_cast<size_t>(resnum < kInnerGap - kLeadingGaps + 1
                                                    ? resnum + kLeadingGaps - 1
                                                    : resnum + kLeadingGaps);
      const char c = row[column];
      row[column] = std::string("AVLIMFWC").find(c) != std::string::npos ? 'K' : 'L';
    }
    std::string name = "s";
    name += std::to_string(v);
    pir += PirRecord(name, row);
  }
  std::map<std::string, std::string> inputs;
  inputs["family.pir"] = pir;
  inputs["tree.nwk"] =
      "((s0:0.1,s1:0.2):0.05,(s2:0.1,s3:0.15):0.05,(s4:0.2,s5:0.1):0.05);\n";
  inputs["control_file"] = "tree.nwk\nfamily.pir\n5 1.0 2.0 17\n0 0 0 0 0\n0\n";
  inputs["splitdef"] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/splitdef");
  inputs["4jsv.pdb"] = pdb;
  return inputs;
}

// Fits the sites, then scans every pair against chain D; the folder's files
// afterwards.
ProgramRun FitAndScan(bool initiatorMet, std::vector<std::string> options = {}) {
  InTempFolder folder;
  for (const auto& [name, text] : Inputs(initiatorMet)) folder.Write(name, text);
  ProgramRun run;
  run.status = RunInFolder(folder.path(), ProgramPath("talwick-fit"), {}, "/dev/null",
                           folder.path() + "/fit.err");
  if (run.status != 0) {
    run.err = folder.Read("fit.err");
    return run;
  }
  std::vector<std::string> args = std::move(options);
  for (const char* word : {"4jsv.pdb", "D", "0"}) args.push_back(word);
  run.status = RunInFolder(folder.path(), ProgramPath("talwick-pairs"), args, "/dev/null",
                           folder.path() + "/pairs.err");
  run.err = folder.Read("pairs.err");
  for (const char* name : {"corrs.out", "corrs.tsv", "residue_map.tsv"}) {
    const std::string text = folder.Read(name);
    if (!text.empty()) run.files[name] = text;
  }
  return run;
}

std::vector<std::vector<std::string>> Table(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// What gemmi finds in chain D: alpha carbons by residue number, helix and
// strand ranges.
struct Oracle {
  std::map<int, std::vector<double>> ca;
  std::vector<std::pair<int, int>> helices;
  std::vector<std::pair<int, int>> strands;
  int Element(int resnum) const {
    for (const auto& [from, to] : helices) {
      if (from <= resnum && resnum <= to) return 1;
    }
    for (const auto& [from, to] : strands) {
      if (from <= resnum && resnum <= to) return 0;
    }
    return -1;
  }
};

const char kOracle[] = R"(import sys
import gemmi
chain = sys.argv[1]
st = gemmi.read_structure('4jsv.pdb')
for res in st[0][chain].get_polymer():
    ca = res.find_atom('CA', '*')
    if ca is not None and res.seqid.icode == ' ':
        print('R', res.seqid.num, ca.pos.x, ca.pos.y, ca.pos.z)
for h in st.helices:
    if h.start.chain_name == chain:
        print('H', h.start.res_id.seqid.num, h.end.res_id.seqid.num)
for sheet in st.sheets:
    for s in sheet.strands:
        if s.start.chain_name == chain:
            print('S', s.start.res_id.seqid.num, s.end.res_id.seqid.num)
)";

Oracle AskGemmi(const char* chain = "D") {
  const ProgramRun run = RunProgram(kPython, {{"oracle.py", kOracle}, {"4jsv.pdb", Structure()}},
                                    {"oracle.py", chain});
  EXPECT_EQ(run.status, 0) << run.err;
  Oracle oracle;
  std::istringstream in(run.out);
  for (std::string kind; in >> kind;) {
    if (kind == "R") {
      int num = 0;
      double x = 0, y = 0, z = 0;
      in >> num >> x >> y >> z;
      oracle.ca[num] = {x, y, z};
    } else {
      int from = 0, to = 0;
      in >> from >> to;
      (kind == "H" ? oracle.helices : oracle.strands).push_back({from, to});
    }
  }
  return oracle;
}

TEST(RealChainMap, PairDistancesAndElementsAreThoseOfTheResiduesTheRowHolds) {
  if (!PythonHas("gemmi")) {
    GTEST_SKIP() << "gemmi's Python module is missing (Debian package python3-gemmi); the "
                    "distances were not checked against it";
  }
  const ProgramRun run = FitAndScan(false);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("talwick-pairs: residue map: row 's0', 100.0% identity over 317 "
                         "aligned residues, 317 columns mapped to chain D, score "),
            std::string::npos)
      << run.err;
  const Oracle oracle = AskGemmi();
  ASSERT_EQ(oracle.ca.size(), 317u);
  ASSERT_FALSE(oracle.strands.empty());

  const auto table = Table(run.File("corrs.tsv"));
  ASSERT_GT(table.size(), 40u);
  std::map<std::string, size_t> at;
  for (size_t k = 0; k < table[0].size(); k++) at[table[0][k]] = k;
  for (const char* name : {"site_i", "site_j", "helix_i", "helix_j", "distance", "residue_i",
                           "residue_j"}) {
    ASSERT_TRUE(at.count(name)) << name;
  }
  int measured = 0;
  int inElement = 0;
  for (size_t r = 1; r < table.size(); r++) {
    const auto& row = table[r];
    const int columns[2] = {std::stoi(row[at["site_i"]]), std::stoi(row[at["site_j"]])};
    const int residues[2] = {ResidueOfColumn(columns[0]), ResidueOfColumn(columns[1])};
    SCOPED_TRACE("columns " + row[at["site_i"]] + " " + row[at["site_j"]]);
    EXPECT_EQ(row[at["residue_i"]], "D:" + std::to_string(residues[0]));
    EXPECT_EQ(row[at["residue_j"]], "D:" + std::to_string(residues[1]));
    const auto& a = oracle.ca.at(residues[0]);
    const auto& b = oracle.ca.at(residues[1]);
    const double expected =
        std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                  (a[2] - b[2]) * (a[2] - b[2]));
    EXPECT_NEAR(std::stod(row[at["distance"]]), expected, 1e-3);
    EXPECT_EQ(std::stoi(row[at["helix_i"]]), oracle.Element(residues[0]));
    EXPECT_EQ(std::stoi(row[at["helix_j"]]), oracle.Element(residues[1]));
    measured++;
    inElement += oracle.Element(residues[0]) >= 0 ? 1 : 0;
  }
  EXPECT_GT(measured, 40);
  EXPECT_GT(inElement, 0);
}

TEST(RealChainMap, DesignNumberingTakesColumnNAsResidueNumberN) {
  if (!PythonHas("gemmi")) {
    GTEST_SKIP() << "gemmi's Python module is missing (Debian package python3-gemmi); the "
                    "distances were not checked against it";
  }
  const ProgramRun run = FitAndScan(false, {"--numbering", "design"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.Has("residue_map.tsv"));
  EXPECT_EQ(run.err.find("residue map"), std::string::npos);
  // The chain at place D (the fourth of the file: B, D, A, C) is C.
  const Oracle oracle = AskGemmi("C");
  const auto table = Table(run.File("corrs.tsv"));
  ASSERT_GT(table.size(), 40u);
  for (size_t r = 1; r < table.size(); r++) {
    const int i = std::stoi(table[r][0]);
    const int j = std::stoi(table[r][1]);
    SCOPED_TRACE("columns " + table[r][0] + " " + table[r][1]);
    double expected = -1.0;
    if (oracle.ca.count(i) != 0 && oracle.ca.count(j) != 0) {
      const auto& a = oracle.ca.at(i);
      const auto& b = oracle.ca.at(j);
      expected = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                           (a[2] - b[2]) * (a[2] - b[2]));
    }
    EXPECT_NEAR(std::stod(table[r][4]), expected, 1e-3);
    EXPECT_EQ(table[r][20], "NA");  // no residue labels without the map
  }
}

TEST(RealChainMap, AnInitiatorMetChangesNoPairAndNoMarkedResidue) {
  const ProgramRun plain = FitAndScan(false);
  const ProgramRun met = FitAndScan(true);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(met.status, 0) << met.err;
  EXPECT_EQ(met.File("corrs.out"), plain.File("corrs.out"));
  EXPECT_EQ(met.File("corrs.tsv"), plain.File("corrs.tsv"));
  // The Met's column maps to no residue; every other line is the same.
  EXPECT_NE(met.File("residue_map.tsv").find("\n4\tM\tNA\tNA\tNA\tNA\tno\n"), std::string::npos);

  const std::string binary = ProgramPath("talwick-structure");
  const ProgramRun shownPlain = RunProgram(binary, Inputs(false), {"4jsv.pdb", "D"});
  const ProgramRun shownMet = RunProgram(binary, Inputs(true), {"4jsv.pdb", "D"});
  ASSERT_EQ(shownPlain.status, 0) << shownPlain.err;
  ASSERT_EQ(shownMet.status, 0) << shownMet.err;
  for (const char* name : {"ras.out", "4jsv.pml", "4jsv.cxc", "4jsv.out"}) {
    EXPECT_EQ(shownMet.File(name), shownPlain.File(name)) << name;
  }
  // The marked residues are the fourteen swapped ones, by their numbers.
  EXPECT_NE(shownPlain.File("4jsv.pml").find("resi 20+41+63+85+107+129+151+173+195+217+239+261+"
                                             "283+305\n"),
            std::string::npos)
      << shownPlain.File("4jsv.pml");
}

TEST(RealChainMap, AChainThatMatchesNoRowIsRefused) {
  // Chain B is the kinase, nothing like mLST8.
  const ProgramRun run =
      RunProgram(ProgramPath("talwick-structure"), Inputs(false), {"4jsv.pdb", "B"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("talwick-structure: chain B of '4jsv.pdb' matches no sequence of the "
                         "tree"),
            std::string::npos)
      << run.err;
  for (const char* name : {"ras.out", "4jsv.out", "4jsv.pml", "residue_map.tsv"}) {
    EXPECT_FALSE(run.Has(name)) << name;
  }
}

// Reads every file named on the command line with gemmi and with Biopython's
// strict parser, every warning an error; prints one line per file read.
const char kReaders[] = R"(import sys, warnings
import gemmi
from Bio.PDB import PDBParser
warnings.simplefilter('error')
for path in sys.argv[1:]:
    st = gemmi.read_structure(path, format=gemmi.CoorFormat.Pdb)
    n = sum(1 for m in st for c in m for r in c for a in r)
    s = PDBParser(PERMISSIVE=0, QUIET=False).get_structure('x', path)
    print('READ', path, n, len(list(s.get_atoms())))
)";

TEST(RealChainMap, EveryWrittenStructureFileReadsWithoutAWarning) {
  if (!PythonHas("gemmi") || !PythonHas("Bio.PDB")) {
    GTEST_SKIP() << "gemmi or Biopython is missing (Debian packages python3-gemmi and "
                    "python3-biopython); the written structure files were not read back";
  }
  // Rates painted too: a fit first.
  InTempFolder folder;
  for (const auto& [name, text] : Inputs(false)) folder.Write(name, text);
  ASSERT_EQ(RunInFolder(folder.path(), ProgramPath("talwick-fit"), {}, "/dev/null", "/dev/null"),
            0);
  for (const char* chain : {"D", "C"}) {
    ASSERT_EQ(RunInFolder(folder.path(), ProgramPath("talwick-structure"), {"4jsv.pdb", chain},
                          "/dev/null", folder.path() + "/err"),
              0)
        << folder.Read("err");
    folder.Write("reader.py", kReaders);
    const std::string out = folder.path() + "/read.out";
    const int status = RunInFolder(folder.path(), kPython, {"reader.py", "4jsv.out",
                                                            "4jsv_rates.pdb"},
                                   out, folder.path() + "/read.err");
    EXPECT_EQ(status, 0) << folder.Read("read.err");
    const std::string read = folder.Read("read.out");
    EXPECT_EQ(CountOf(read, "READ "), 2) << read << folder.Read("read.err");
    EXPECT_EQ(folder.Read("read.err"), "");
  }
}

TEST(RealChainMap, PymolLoadsEveryWrittenScript) {
  if (!PythonHas("pymol")) {
    GTEST_SKIP() << "PyMOL is missing (Debian package pymol); the written .pml scripts were "
                    "not loaded";
  }
  InTempFolder folder;
  for (const auto& [name, text] : Inputs(false)) folder.Write(name, text);
  ASSERT_EQ(RunInFolder(folder.path(), ProgramPath("talwick-fit"), {}, "/dev/null", "/dev/null"),
            0);
  // A pair table for the lines drawn: only pairs whose fit ended ok are
  // drawn, and the design's bounds give this small table some.
  ASSERT_EQ(RunInFolder(folder.path(), ProgramPath("talwick-pairs"),
                        {"--bounds", "design", "4jsv.pdb", "D", "0"},
                        "/dev/null", "/dev/null"),
            0);
  ASSERT_EQ(RunInFolder(folder.path(), ProgramPath("talwick-structure"), {"4jsv.pdb", "D"},
                        "/dev/null", "/dev/null"),
            0);
  ASSERT_NE(folder.Read("4jsv_rates.pml").find("distance pair1_D"), std::string::npos);
  for (const char* script : {"4jsv.pml", "4jsv_rates.pml"}) {
    const std::string check = std::string(script) + ".check.pml";
    // After the script, count what it selected and drew.
    folder.Write(check, "@" + std::string(script) +
                            "\nprint('ATOMS', cmd.count_atoms('all'))\n"
                            "print('OBJECTS', ' '.join(cmd.get_names('all')))\n");
    const int status = RunInFolder(folder.path(), kPython, {"-m", "pymol", "-cq", check},
                                   folder.path() + "/pymol.out", folder.path() + "/pymol.err");
    const std::string said = folder.Read("pymol.out") + folder.Read("pymol.err");
    EXPECT_EQ(status, 0) << script << said;
    EXPECT_EQ(said.find("Error"), std::string::npos) << script << said;
    EXPECT_NE(said.find("ATOMS "), std::string::npos) << script << said;
    EXPECT_EQ(said.find("ATOMS 0\n"), std::string::npos) << script << said;
  }
}

}  // namespace
