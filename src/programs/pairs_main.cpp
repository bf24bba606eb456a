// talwick-pairs: fits the four-state model of correlated sites to pairs of
// selected sites and reports each pair's log-likelihood gain over two
// independent sites, with residue property correlations and, from a protein
// structure, the pair's secondary-structure elements and distance.  It runs
// talwick's stages up to the site parameters of "SiteL.crypt" (writing
// neither "tree.out" nor "seq.out"), then scans the pairs.
//
// A scan may be cut into N shards that run at once (in one folder or on many
// machines) and are joined by --merge N afterwards.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "pairs/corrs.h"
#include "pairs/corrtables.h"
#include "programs/help.h"
#include "programs/pipeline.h"
#include "structure/pdb_reader.h"

using namespace talwick;

namespace {

const char kProgram[] = "talwick-pairs";

const char kHelp[] =
    "Usage: talwick-pairs [--shard K/N] PDBFILE CHAIN PAIRMODE [resmax] [seqprint]\n"
    "                     [showpdb] [loudness]\n"
    "       talwick-pairs --merge N\n"
    "\n"
    "Fits the model of two correlated sites to pairs of analysed columns and\n"
    "reports, for each pair, the log-likelihood gain over two independent sites\n"
    "(DeltaLnL), two residue property correlations (BASIC per sequence, GOB per\n"
    "pair of sequences) and, from the structure, whether each site lies in a\n"
    "helix (1), a strand (0) or neither (-1) and the alpha-carbon distance of the\n"
    "two residues (-1 where unknown).  It selects and splits the columns as\n"
    "talwick does and starts every pair from the fitted single-site parameters.\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        as talwick; its five restriction flags tie the pair\n"
    "                      model's frequencies and rates\n"
    "  the tree file, the sequence file, splitdef   as talwick\n"
    "  SiteL.crypt         the fitted site parameters (from talwick-fit)\n"
    "  PDBFILE             the protein structure, in PDB form\n"
    "\n"
    "Words and options:\n"
    "  CHAIN               the structure's chain letter (A to Z); site n is\n"
    "                      residue number n of that chain\n"
    "  PAIRMODE            0  every pair, fitted when |BASIC| > 0.2\n"
    "                      1  pairs up to 5 apart, fitted when |BASIC| > 0.2\n"
    "                      2  every pair, all fitted\n"
    "                      3  pairs up to 5 apart, all fitted\n"
    "                      4  a random 5% of all pairs (from the control file's\n"
    "                         seed), all fitted\n"
    "  resmax, seqprint, showpdb, loudness   as talwick; at loudness above 0\n"
    "                      the run waits for a key after every pair\n"
    "  --shard K/N         examine only the K-th of N equal consecutive blocks of\n"
    "                      the pairs and write corrs_K_of_N.out and\n"
    "                      corrsCut_K_of_N.out; all N shards may run at once in\n"
    "                      one folder\n"
    "  --merge N           join the N shards' files into corrs.out and\n"
    "                      corrsCut.out and write the tables; refused while a\n"
    "                      shard's files are missing\n"
    "\n"
    "Writes, into the current folder:\n"
    "  corrs.out           one line per pair examined\n"
    "  corrsCut.out        the pairs whose DeltaLnL is above 3\n"
    "  corrs.tsv           corrs.out as a table with a header row\n"
    "  corrs.svg           DeltaLnL above the diagonal, distance below it\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage and\n"
    "                      one per fitted pair\n"
    "Sites are alignment columns counted from 0.\n";

[[noreturn]] void Refuse(const char* format, const char* word) {
  fprintf(stderr, "%s: ", kProgram);
  FatalExit(kExitFailure, stderr, format, word);
}

// A whole word that is a decimal integer from 1 to INT_MAX.
bool PositiveInt(const char* word, int* value) {
  if (word == nullptr || *word < '0' || *word > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(word, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < 1 || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

std::string ShardName(const char* stem, int shard, int shards) {
  return std::string(stem) + "_" + std::to_string(shard) + "_of_" + std::to_string(shards) +
         ".out";
}

bool Exists(const std::string& name) {
  FILE* file = fopen(name.c_str(), "r");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

// Appends the whole of the named file to out.
void Append(FILE* out, const std::string& name) {
  FILE* in = open_input(name.c_str());
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, got, out);
  fclose(in);
}

// corrs.tsv and corrs.svg from corrs.out.
void WriteTables() {
  FILE* in = open_input("corrs.out");
  const std::vector<CorrLine_> lines = ReadCorrs(in, "corrs.out");
  fclose(in);
  FILE* table = open_output("corrs.tsv");
  WriteCorrsTable(table, lines);
  fclose(table);
  FILE* picture = open_output("corrs.svg");
  WriteCorrsPicture(picture, lines);
  fclose(picture);
  fprintf(stderr, "%s: %zu pairs in corrs.out; wrote corrs.tsv and corrs.svg\n", kProgram,
          lines.size());
}

int Merge(int shards) {
  std::vector<std::string> missing;
  for (int k = 1; k <= shards; k++) {
    for (const char* stem : {"corrs", "corrsCut"}) {
      const std::string name = ShardName(stem, k, shards);
      if (!Exists(name)) missing.push_back(name);
    }
  }
  if (!missing.empty()) {
    for (const std::string& name : missing) {
      fprintf(stderr, "%s: shard file '%s' is missing\n", kProgram, name.c_str());
    }
    FatalExit(kExitFailure, stderr, "%s: %zu of %d shards' files are missing; nothing merged\n",
              kProgram, missing.size(), 2 * shards);
  }
  for (const char* stem : {"corrs", "corrsCut"}) {
    const std::string whole = std::string(stem) + ".out";
    FILE* out = open_output(whole.c_str());
    for (int k = 1; k <= shards; k++) Append(out, ShardName(stem, k, shards));
    if (fclose(out) != 0) {
      FatalExit(kExitFailure, stderr, "%s: cannot write '%s'\n", kProgram, whole.c_str());
    }
  }
  WriteTables();
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, kProgram, kHelp);
  if (argc >= 2 && std::strcmp(argv[1], "--merge") == 0) {
    int shards = 0;
    if (argc != 3 || !PositiveInt(argv[2], &shards)) {
      Refuse("--merge takes the number of shards, a whole number from 1 up: '%s'\n",
             argc >= 3 ? argv[2] : "");
    }
    return Merge(shards);
  }
  PairScan_ scan;
  int first = 1;
  bool sharded = false;
  if (argc >= 2 && std::strcmp(argv[1], "--shard") == 0) {
    const char* word = argc >= 3 ? argv[2] : "";
    const char* slash = std::strchr(word, '/');
    const std::string k = slash != nullptr ? std::string(word, slash) : std::string();
    if (slash == nullptr || !PositiveInt(k.c_str(), &scan.shard) ||
        !PositiveInt(slash + 1, &scan.shards) || scan.shard > scan.shards) {
      Refuse("--shard takes K/N with 1 <= K <= N, not '%s'\n", word);
    }
    sharded = true;
    first = 3;
  }
  if (argc - first < 3) {
    fprintf(stderr,
            "Usage: talwick-pairs [--shard K/N] PDBFILE CHAIN PAIRMODE [resmax] [seqprint] "
            "[showpdb] [loudness]\n");
    FatalExit(kExitFailure, stderr, "%s: PDBFILE, CHAIN and PAIRMODE are needed\n", kProgram);
  }
  const char* pdbName = argv[first];
  const char* chainWord = argv[first + 1];
  const char* modeWord = argv[first + 2];
  if (std::strlen(chainWord) != 1 || chainWord[0] < 'A' || chainWord[0] > 'Z') {
    Refuse("CHAIN is one chain letter from A to Z, not '%s'\n", chainWord);
  }
  const int chainIndex = chainWord[0] - 'A';
  if (std::strlen(modeWord) != 1 || modeWord[0] < '0' || modeWord[0] > '4') {
    Refuse("PAIRMODE is 0, 1, 2, 3 or 4, not '%s'\n", modeWord);
  }
  const int pairMode = modeWord[0] - '0';

  // talwick's own command line follows the three words.
  std::vector<char*> words = {argv[0]};
  for (int i = first + 3; i < argc; i++) words.push_back(argv[i]);
  words.push_back(nullptr);
  // The run's storage lives until the process ends.
  static Run_ run;
  RunToSiteParameters(&run, static_cast<int>(words.size()) - 1, words.data());

  FILE* pdb = fopen(pdbName, "r");
  if (pdb == nullptr) CantOpen(pdbName);
  static Chain_ chains[kMaxChains];
  const int nchains = GetStruct(pdb, chains);
  fclose(pdb);
  // A chain the file does not hold has no atoms and no elements.
  static Chain_ none[kMaxChains];
  const Chain_* chain = chains;
  if (chainIndex >= nchains) {
    fprintf(stderr,
            "%s: warning: %s holds %d chain%s, none at place %c; every distance and helix "
            "field is -1\n",
            kProgram, pdbName, nchains, nchains == 1 ? "" : "s", chainWord[0]);
    chain = none;
  }

  // A shard writes under temporary names and renames its files only once it
  // has finished, so a half-written shard is never taken for a finished one.
  std::string corrsName = "corrs.out";
  std::string cutName = "corrsCut.out";
  if (sharded) {
    corrsName = ShardName("corrs", scan.shard, scan.shards);
    cutName = ShardName("corrsCut", scan.shard, scan.shards);
  }
  const std::string corrsWriting = sharded ? corrsName + ".partial" : corrsName;
  const std::string cutWriting = sharded ? cutName + ".partial" : cutName;
  scan.corrsName = corrsWriting.c_str();
  scan.cutName = cutWriting.c_str();
  ScanPairs(run.tree, run.useMask, run.seqs, run.split, run.classFreqs, run.siteRates,
            run.restrictions, pairMode, run.metric, chain, chainIndex, scan);
  if (sharded) {
    for (const auto& [from, to] : {std::pair{cutWriting, cutName}, {corrsWriting, corrsName}}) {
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        FatalExit(kExitFailure, stderr, "%s: cannot rename '%s' to '%s': %s\n", kProgram,
                  from.c_str(), to.c_str(), std::strerror(errno));
      }
    }
  } else {
    WriteTables();
  }
  fflush(nullptr);
  return kExitOk;
}
