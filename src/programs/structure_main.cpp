// talwick-structure: shows where the analysed columns sit in a protein
// structure.  It runs talwick's stages up to the mask in use (same banner,
// usage block, control file and mask records, without "tree.out" or
// "seq.out"), reads the structure file, maps the alignment's columns to the
// chain's residues (the structure's own sequence among the in-tree sequences,
// or the row that aligns best), and writes a RasMol script, the structure with
// residue counts in its occupancy column, the analysed columns as PIR records,
// PyMOL and ChimeraX scripts that mark the same residues, the residue map, and
// the chain with the fitted rates in its temperature-factor column with
// scripts that colour it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/masks.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "programs/entry.h"
#include "programs/help.h"
#include "programs/options.h"
#include "programs/pipeline.h"
#include "structure/mmcif_reader.h"
#include "structure/pdb_reader.h"
#include "structure/pdb_writer.h"
#include "structure/rate_scripts.h"
#include "structure/residue_map.h"
#include "structure/structure_files.h"
#include "structure/structure_maps.h"
#include "model/sitefile.h"

using namespace talwick;

namespace {

const char kProgram[] = "talwick-structure";

const char kHelp[] =
    "Usage: talwick-structure [--row NAME] [--legacy-columns] PDBFILE CHAIN [resmax]\n"
    "                         [seqprint] [showpdb] [loudness]\n"
    "\n"
    "Shows where the analysed columns sit in a protein structure.  It selects the\n"
    "columns as talwick does, maps the columns to the chain's residues, and writes\n"
    "files for structure and sequence viewers.  The map: when an in-tree\n"
    "sequence is the chain's own (gaps aside, its residues are the first residues\n"
    "of the chain, in order), column by column along it; else the row named by\n"
    "--row, or the in-tree row that aligns best, is aligned to the chain's\n"
    "sequence (BLOSUM62, gaps 11 + 1 per residue; the ends of both sequences may\n"
    "overhang freely), so an initiator Met, tags, missing loops and point\n"
    "mutations map right.  A map under 30% identity, with fewer than 30\n"
    "columns, or whose score is less than 8 standard deviations above the\n"
    "scores of 200 shuffles of the chain's letters is refused: a peptide or an\n"
    "unrelated chain that matches a row by chance has no place on the family.\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        as talwick: the tree file, the sequence file and the rest\n"
    "  the tree file       Newick; every branch has a length\n"
    "  the sequence file   an alignment in PIR, FASTA, Stockholm or Clustal form,\n"
    "                      told by its first line; capitals are residues, '-' is a\n"
    "                      gap, X no residue like a gap, other letters and '.' are\n"
    "                      missing data ('.' in Stockholm is a gap); one of\n"
    "                      the sequences is the structure's\n"
    "  splitdef            the 20 residue letters, then their 20 property values\n"
    "  PDBFILE             the structure, in PDB or mmCIF (PDBx) format (the first\n"
    "                      model)\n"
    "  SiteL.crypt         when present: the fitted rates painted on the chain\n"
    "  corrs.tsv           when present: its 20 strongest pairs drawn on the chain\n"
    "\n"
    "Words, in this order:\n"
    "  PDBFILE             the structure file\n"
    "  CHAIN               the chain's identifier (column 22); when the file\n"
    "                      has no chain of that identifier, A is its first chain,\n"
    "                      B the second, and so on\n"
    "  --row NAME          map the chain to this record of the alignment\n"
    "  --legacy-columns    end the lines of STEM.out with STEM and a line count\n"
    "                      instead of the standard columns 73-80\n"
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
    "  residue_map.tsv     a first line \"# chain ...\" with the map's identity and\n"
    "                      score, then per column where the map's row holds a\n"
    "                      residue: column (from 0), row letter, chain, residue\n"
    "                      number, insertion code (- for none), residue name,\n"
    "                      identical (yes/no);\n"
    "                      NA where the column maps to no residue\n"
    "  STEM_rates.pdb      the chain with each residue's fitted rate (SiteL.crypt)\n"
    "                      as its temperature factor, -1.00 without a fitted site\n"
    "  STEM_rates.pml, STEM_rates.cxc   PyMOL and ChimeraX scripts that colour\n"
    "                      the chain by rate (viridis; grey without a site) and\n"
    "                      draw the 20 strongest pairs of corrs.tsv\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage, the\n"
    "                      structure's sequence and whether it was found, and\n"
    "                      one line on the residue map with its score\n"
    "\n"
    "STEM must be a name a viewer script takes whole (letters, digits, _ - . +)\n"
    "and must not name a file of the run (tree.pdb, seq.pdb, sites.pdb, a\n"
    "structure given as STEM.out and the like are refused).\n"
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

// A whole-or-nothing output written by print.
template <typename Print>
void WriteWhole(const std::string& path, Print print) {
  PendingOutput_ output;
  FILE* file = begin_output(&output, path.c_str());
  print(file);
  finish_output(&output);
}

bool FileExists(const char* name) {
  FILE* file = fopen(name, "r");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

}  // namespace

static int StructureMain(int argc, char** argv) {
  // Options first, then the words.
  const char* rowName = nullptr;
  bool legacyColumns = false;
  std::vector<char*> args;
  for (int i = 1; i < argc; i++) {
    if (OptionValue("--row", &i, argc, argv, &rowName)) {
      if (rowName == nullptr) {
        FatalExit(kExitFailure, stderr, "%s: --row needs a record name\n", kProgram);
      }
    } else if (strcmp(argv[i], "--legacy-columns") == 0) {
      legacyColumns = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 2) {
    FatalExit(kExitFailure, stderr,
              "%s: usage: %s PDBFILE CHAIN [resmax] [seqprint] [showpdb] [loudness]\n", kProgram,
              kProgram);
  }
  const char* pdbFile = args[0];
  const char* chainWord = args[1];
  if (strlen(chainWord) != 1) {
    FatalExit(kExitFailure, stderr, "%s: CHAIN is one letter (A for the first chain), not '%s'\n",
              kProgram, chainWord);
  }
  CheckStructurePath(pdbFile);
  const std::string stem = Stem(pdbFile);
  RequireScriptSafeName(stem, "the structure file's name");

  // The four numbers follow the structure file and the chain.
  std::vector<char*> words;
  words.push_back(argv[0]);
  for (size_t i = 2; i < args.size(); i++) words.push_back(args[i]);
  words.push_back(nullptr);

  // The run's storage lives until the process ends.
  static Run_ run;
  StartRun(&run, static_cast<int>(words.size()) - 1, words.data(), false);
  if (run.resmax < 1) {
    FatalExit(kExitFailure, stderr,
              "%s: resmax scales the occupancies and must be 1 or more, not %d\n", kProgram,
              run.resmax);
  }
  const std::vector<std::string> outputs = {stem + ".out",       stem + ".pml",
                                            stem + ".cxc",       stem + "_rates.pdb",
                                            stem + "_rates.pml", stem + "_rates.cxc"};
  CheckStructureStem(stem, outputs,
                     {pdbFile, run.treeFileName.c_str(), run.seqFileName.c_str(), "control_file",
                      "splitdef", "SiteL.crypt", "corrs.tsv"});
  ReadTreeAndAlignment(&run);
  SelectSites(&run);

  // The structure's chains live until the process ends (never destroyed, so
  // their atoms stay reachable at exit).
  static std::vector<Chain_>& chainList = *new std::vector<Chain_>;
  int nchains = 0;
  if (IsMmcifFile(pdbFile)) {
    nchains = ReadMmcifChains(pdbFile, &chainList);
  } else {
    FILE* file = open_input(pdbFile);
    nchains = ReadChains(file, &chainList, pdbFile);
    fclose(file);
  }
  Chain_* chains = chainList.data();
  if (nchains == 0) {
    FatalExit(kExitFailure, stderr, "%s: '%s' holds no chain: it has no %s\n", kProgram,
              pdbFile, IsMmcifFile(pdbFile) ? "atoms of a protein chain" : "ATOM records");
  }
  // The chain of that identifier, else the chain at that place.
  int chainIndex = ChainByIdentifier(chains, nchains, chainWord[0]);
  if (chainIndex < 0) chainIndex = chainWord[0] - 'A';
  if (chainIndex < 0 || chainIndex >= nchains) {
    FatalExit(kExitFailure, stderr, "%s: '%s' has no chain %s; it holds chains %s\n", kProgram,
              pdbFile, chainWord, ChainList(chains, nchains).c_str());
  }
  Chain_* chain = &chains[chainIndex];

  // One entry per column and the terminator.
  const int columns = AlignmentLength(run.seqs);
  static std::vector<int> mapTable;
  mapTable.assign(static_cast<size_t>(columns) + 1, 0);
  int* map = mapTable.data();
  free(PdbMask(map, chain, run.seqs));
  const ResidueMap_ residueMap = BuildResidueMap(chain, run.seqs, run.seqNames, SeqsInTree.data(),
                                                 NumSeqs, rowName, pdbFile);
  ReportResidueMap(stderr, residueMap, run.seqNames);
  FillSiteMap(residueMap, map);

  // The fitted rates, per column (negative where a column has none).
  std::vector<double> rates(static_cast<size_t>(columns), -1.0);
  if (FileExists("SiteL.crypt")) {
    std::vector<double> read(static_cast<size_t>(columns) + 1, -1.0);
    // The rates are read for the sites of the alignment, whose length the
    // splitting stage would set; this program stops before it.
    const int sites = NumSites;
    if (NumSites == 0) NumSites = columns;
    ReadRates(run.useMask, read.data());
    NumSites = sites;
    for (int j = 0; j < columns; j++) rates[static_cast<size_t>(j)] = read[static_cast<size_t>(j)];
  }
  std::vector<PairLink_> pairs;
  if (FileExists("corrs.tsv")) {
    FILE* table = open_input("corrs.tsv");
    pairs = StrongestPairs(table, "corrs.tsv", kPairsDrawn);
    fclose(table);
  }

  // The residue counts mark the residues: only counts above 1 are marked.
  const char* name = stem.c_str();
  WriteWhole("ras.out", [&](FILE* f) { PrintRas(f, chain, map, run.resMask, name); });
  // The chain with its rates, before the counts go into the occupancies.
  Chain_ rated = *chain;
  std::vector<Atom_> ratedAtoms(chain->atoms, chain->atoms + chain->natoms);
  rated.atoms = ratedAtoms.data();
  // The chain's helices and strands (the file's elements stand in the first
  // chain), so a viewer draws the same cartoon.
  std::vector<SecStruct_> ratedSecs;
  for (int k = 0; k < chains[0].nsecs; k++) {
    if (chains[0].secs[k].chain_id == chain->chain_id) ratedSecs.push_back(chains[0].secs[k]);
  }
  rated.secs = ratedSecs.empty() ? nullptr : ratedSecs.data();
  rated.nsecs = static_cast<int>(ratedSecs.size());
  rated.conects = nullptr;
  rated.nconects = 0;
  PaintRates(&rated, residueMap, rates);
  iOccColor(chain, map, run.resMask, run.resmax);
  WriteWhole(stem + ".out", [&](FILE* f) {
    if (legacyColumns) {
      StructOut(f, chain, name, 0);
    } else {
      write_pdb_standard(f, chain, 1, name, "", "", nullptr, 0);
    }
  });
  WriteWhole("sites.out", [&](FILE* f) { WriteSeqSites(f, run.seqs, run.useMask); });
  WriteWhole(stem + ".pml", [&](FILE* f) { PrintPymol(f, chain, map, run.resMask, name); });
  WriteWhole(stem + ".cxc", [&](FILE* f) { PrintChimerax(f, chain, map, run.resMask, name); });
  WriteWhole("residue_map.tsv", [&](FILE* f) { WriteResidueMap(f, residueMap); });
  const std::string ratesName = stem + "_rates";
  WriteWhole(ratesName + ".pdb", [&](FILE* f) {
    if (legacyColumns) {
      write_pdb(f, &rated, 1, ratesName.c_str(), "", "", nullptr, 0);
    } else {
      write_pdb_standard(f, &rated, 1, ratesName.c_str(), "", "", nullptr, 0);
    }
  });
  WriteWhole(ratesName + ".pml",
             [&](FILE* f) { PrintRatesPymol(f, ratesName, residueMap, rates, pairs); });
  WriteWhole(ratesName + ".cxc",
             [&](FILE* f) { PrintRatesChimerax(f, ratesName, residueMap, rates, pairs); });
  fflush(nullptr);
  // Viewers only once every file is written and closed.
  StartStructureViewers("ras.out", "sites.out", name, run.showpdb);
  return kExitOk;
}

int main(int argc, char** argv) {
  return RunMain(argc, argv, kProgram, kHelp, StructureMain);
}
