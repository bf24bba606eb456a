// A real structure (PDB entry 4JSV: four chains, serials above 10000, helices,
// strands, HETATM and CONECT records) read, written back, and read again by
// gemmi, an independent structure library: the same chains, atoms, residue
// numbers, names and coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "structure/pdb_reader.h"
#include "structure/pdb_writer.h"
#include "structure/structure_fixtures.h"
#include "support/capture.h"
#include "support/run_program.h"

using namespace talwick;

namespace {

const char kPython[] = "/usr/bin/python3";

// Lists every atom of the first model of each file named on the command line:
// chain, residue number, insertion code, residue name, atom name (cut to three
// characters, as the reader keeps it), x, y, z; HETATM records are left out.
const char kLister[] = R"(import sys
import gemmi
for path in sys.argv[1:]:
    st = gemmi.read_pdb(path)
    print('FILE', path)
    for chain in st[0]:
        for res in chain:
            if res.het_flag != 'A':
                continue
            for atom in res:
                print(chain.name, res.seqid.num, res.seqid.icode if res.seqid.icode != ' ' else '-',
                      res.name, atom.name[:3], '%.3f %.3f %.3f' % (atom.pos.x, atom.pos.y, atom.pos.z))
)";

struct Listed {
  std::string chain;
  int resnum;
  std::string icode;
  std::string resname;
  std::string name;
  double x, y, z;
};

// The atoms gemmi lists for each file, in order.
std::vector<std::vector<Listed>> Parse(const std::string& text) {
  std::vector<std::vector<Listed>> files;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (line.rfind("FILE ", 0) == 0) {
      files.emplace_back();
      continue;
    }
    Listed a;
    words >> a.chain >> a.resnum >> a.icode >> a.resname >> a.name >> a.x >> a.y >> a.z;
    if (!files.empty() && words) files.back().push_back(a);
  }
  return files;
}

TEST(RealStructure, WrittenChainsReadBackTheSameInAnotherLibrary) {
  const ProgramRun probe = RunProgram(kPython, {}, {"-c", "import gemmi"});
  if (probe.status != 0) {
    GTEST_SKIP() << "gemmi's Python module is missing (Debian package python3-gemmi); "
                    "the real-structure comparison did not run";
  }
  const std::string original = ReadFile(std::string(TALWICK_TEST_DATA) + "/structure/4jsv.pdb");
  ASSERT_GT(original.size(), 1000000u);
  structure_fixtures::Chains chains;
  chains.n = structure_fixtures::ReadText(original, &chains.c);
  ASSERT_EQ(chains.n, 4);
  EXPECT_EQ(chains[0].nsecs, 186);
  EXPECT_GT(chains[0].nconects, 0);
  // No tag: the line numbers stand in columns 73-76, clear of the element and
  // charge columns that a strict reader checks.
  const std::string written =
      Written([&](FILE* f) { write_pdb(f, chains.c.data(), chains.n, "", "4JSV", "", nullptr, 0); });

  const ProgramRun run = RunProgram(kPython, {{"list.py", kLister}, {"original.pdb", original},
                                              {"written.pdb", written}},
                                    {"list.py", "original.pdb", "written.pdb"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<Listed>> files = Parse(run.out);
  ASSERT_EQ(files.size(), 2u);
  const std::vector<Listed>& before = files[0];
  const std::vector<Listed>& after = files[1];
  int natoms = 0;
  for (int c = 0; c < chains.n; c++) natoms += chains[c].natoms;
  ASSERT_EQ(before.size(), static_cast<size_t>(natoms));
  ASSERT_EQ(after.size(), before.size());

  size_t k = 0;
  for (int c = 0; c < chains.n; c++) {
    for (int i = 0; i < chains[c].natoms; i++, k++) {
      const Atom_& ours = chains[c].atoms[i];
      const Listed& b = before[k];
      const Listed& a = after[k];
      SCOPED_TRACE("atom " + std::to_string(ours.serial));
      // Our reading of the file agrees with gemmi's ...
      EXPECT_EQ(b.chain, std::string(1, chains[c].chain_id));
      EXPECT_EQ(b.resnum, ours.resnum);
      EXPECT_EQ(b.name, ours.name);
      EXPECT_EQ(b.resname, Aacode[ours.res - 'A']);
      EXPECT_NEAR(b.x, ours.x, 1e-3);
      EXPECT_NEAR(b.y, ours.y, 1e-3);
      EXPECT_NEAR(b.z, ours.z, 1e-3);
      // ... and gemmi reads the written file as the original.
      EXPECT_EQ(a.chain, b.chain);
      EXPECT_EQ(a.resnum, b.resnum);
      EXPECT_EQ(a.icode, b.icode);
      EXPECT_EQ(a.resname, b.resname);
      EXPECT_EQ(a.name, b.name);
      EXPECT_NEAR(a.x, b.x, 1e-3);
      EXPECT_NEAR(a.y, b.y, 1e-3);
      EXPECT_NEAR(a.z, b.z, 1e-3);
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
