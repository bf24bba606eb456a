// talwick-structure: shows where the analysed columns sit in a protein
// structure.  It runs talwick's stages up to the mask in use (same banner,
// usage block, control file and mask records, without "tree.out" or
// "seq.out"), reads the structure file, finds the structure's own sequence
// among the in-tree sequences, and writes a RasMol script, the structure with
// residue counts in its occupancy column, the analysed columns as PIR records,
// and PyMOL and ChimeraX scripts that mark the same residues.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "programs/help.h"
#include "programs/pipeline.h"
#include "structure/pdb_reader.h"
#include "structure/pdb_writer.h"
#include "structure/structure_maps.h"

using namespace talwick;

namespace {

const char kProgram[] = "talwick-structure";

const char kHelp[] =
    "Usage: talwick-structure PDBFILE CHAIN [resmax] [seqprint] [showpdb] [loudness]\n"
    "\n"
    "Shows where the analysed columns sit in a protein structure.  It selects the\n"
    "columns as talwick does, finds the structure's own sequence among the\n"
    "sequences of the tree (gaps aside, its residues must be the first residues\n"
    "of the chain, in order), and writes files for structure and sequence\n"
    "viewers.\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        as talwick: the tree file, the sequence file and the rest\n"
    "  the tree file       Newick; every branch has a length\n"
    "  the sequence file   PIR records; one of them is the structure's sequence\n"
    "  splitdef            the 20 residue letters, then their 20 property values\n"
    "  PDBFILE             the structure, in PDB format\n"
    "\n"
    "Words, in this order:\n"
    "  PDBFILE             the structure file\n"
    "  CHAIN               one letter: A for the first chain of the file, B for\n"
    "                      the second, and so on (chains in file order, whatever\n"
    "                      their identifiers)\n"
    "  resmax              as talwick (default 2); also the residue count that\n"
    "                      gives a full occupancy of 1.00 in STEM.out\n"
    "  seqprint            echoed in the usage block only (default 0)\n"
    "  showpdb             above 0, start the viewers named in the environment on\n"
    "                      STEM.out and seq.out (default 0)\n"
    "  loudness            verbosity (default 0)\n"
    "\n"
    "Writes, into the current folder (STEM is PDBFILE's name without its folder\n"
    "and its last extension):\n"
    "  ras.out             a RasMol script that loads STEM.out and defines the\n"
    "                      residues of the columns with two or more residue kinds\n"
    "                      as \"theset\"\n"
    "  STEM.out            the chain in PDB format; the occupancy of each residue\n"
    "                      is its column's residue count divided by resmax (at\n"
    "                      most 1)\n"
    "  sites.out           one PIR record per column of the mask in use\n"
    "  STEM.pml, STEM.cxc  PyMOL and ChimeraX scripts that load STEM.out and show\n"
    "                      the residues that ras.out marks in red\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage, the\n"
    "                      structure's sequence and whether it was found\n"
    "\n"
    "Viewers start only when named in the environment, never through a shell:\n"
    "  TALWICK_RASMOL            given \"-script ras.out\"\n"
    "  TALWICK_SEQUENCE_VIEWER   given sites.out (and seq.out with showpdb)\n"
    "  TALWICK_STRUCTURE_VIEWER  given STEM.out, with showpdb\n";

// The structure file's name without its folder and its last extension.
std::string Stem(const char* path) {
  std::string name(path);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// "A, B, C (identifiers B, D, A in the file)".
std::string ChainList(const Chain_* chains, int nchains) {
  std::string letters;
  std::string ids;
  for (int i = 0; i < nchains; i++) {
    if (i > 0) {
      letters += ", ";
      ids += ", ";
    }
    letters += static_cast<char>('A' + i);
    ids += chains[i].chain_id == ' ' ? std::string("blank") : std::string(1, chains[i].chain_id);
  }
  return letters + " (identifiers " + ids + " in the file)";
}

void WriteScript(const std::string& path,
                 void (*print)(FILE*, const Chain_*, const int*, const int*, const char*),
                 const Chain_* chain, const int* map, const int* counts, const char* stem) {
  FILE* file = open_output(path.c_str());
  print(file, chain, map, counts, stem);
  fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kProgram, kHelp);
  if (argc < 3) {
    FatalExit(kExitFailure, stderr,
              "%s: usage: %s PDBFILE CHAIN [resmax] [seqprint] [showpdb] [loudness]\n", kProgram,
              kProgram);
  }
  const char* pdbFile = argv[1];
  const char* chainWord = argv[2];
  if (strlen(chainWord) != 1) {
    FatalExit(kExitFailure, stderr, "%s: CHAIN is one letter (A for the first chain), not '%s'\n",
              kProgram, chainWord);
  }
  const int chainIndex = chainWord[0] - 'A';

  // The four numbers follow the structure file and the chain.
  std::vector<char*> words;
  words.push_back(argv[0]);
  for (int i = 3; i < argc; i++) words.push_back(argv[i]);
  words.push_back(nullptr);

  // The run's storage lives until the process ends.
  static Run_ run;
  StartRun(&run, static_cast<int>(words.size()) - 1, words.data(), false);
  if (run.resmax < 1) {
    FatalExit(kExitFailure, stderr,
              "%s: resmax scales the occupancies and must be 1 or more, not %d\n", kProgram,
              run.resmax);
  }
  ReadTreeAndAlignment(&run);
  SelectSites(&run);

  FILE* file = open_input(pdbFile);
  static Chain_ chains[kMaxChains];
  const int nchains = GetStruct(file, chains);
  fclose(file);
  if (nchains == 0) {
    FatalExit(kExitFailure, stderr, "%s: '%s' holds no chain: it has no ATOM records\n", kProgram,
              pdbFile);
  }
  if (chainIndex < 0 || chainIndex >= nchains) {
    FatalExit(kExitFailure, stderr, "%s: '%s' has no chain %s; it holds chains %s\n", kProgram,
              pdbFile, chainWord, ChainList(chains, nchains).c_str());
  }
  Chain_* chain = &chains[chainIndex];

  static int map[kMaxSites + 1];
  free(PdbMask(map, chain, run.seqs));
  const std::string stem = Stem(pdbFile);
  // The residue counts mark the residues: only counts above 1 are marked.
  StructHandle("ras.out", chain, map, run.resMask, stem.c_str());
  iOccColor(chain, map, run.resMask, run.resmax);
  FILE* structure = open_output((stem + ".out").c_str());
  StructOut(structure, chain, stem.c_str(), run.showpdb);
  fclose(structure);
  SeqHandle(run.seqs, run.useMask, "sites.out");
  WriteScript(stem + ".pml", PrintPymol, chain, map, run.resMask, stem.c_str());
  WriteScript(stem + ".cxc", PrintChimerax, chain, map, run.resMask, stem.c_str());
  fflush(nullptr);
  return kExitOk;
}
