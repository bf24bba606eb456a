// talwick-pairs: fits the four-state model of correlated sites to pairs of
// selected sites and reports each pair's log-likelihood gain over two
// independent sites, with residue property correlations and, from a protein
// structure, the pair's secondary-structure elements and distance.  It runs
// talwick's stages up to the site parameters of "SiteL.crypt" (writing
// neither "tree.out" nor "seq.out"), then scans the pairs.
//
// A scan may be cut into N shards that run at once (in one folder or on many
// machines) and are joined by --merge N afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>
#include <random>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "base/draws.h"
#include "base/alloc.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "likelihood/parallel_fit.h"
#include "pairs/corrs.h"
#include "pairs/pairfit.h"
#include "pairs/corrtables.h"
#include "pairs/dependent.h"
#include "pairs/pairjobs.h"
#include "pairs/pairstats.h"
#include "pairs/provenance.h"
#include "programs/entry.h"
#include "programs/help.h"
#include "programs/options.h"
#include "programs/pairnull.h"
#include "programs/pipeline.h"
#include "simulation/simulate.h"
#include "structure/mmcif_reader.h"
#include "structure/pdb_reader.h"
#include "structure/residue_map.h"
#include "structure/structure_files.h"
#include <talwick/version.h>

using namespace talwick;

namespace {

const char kProgram[] = "talwick-pairs";

// The text RunMain shows for --help. Its option names and words repeat what ReadOptions and
// PairsMain accept, and its default of 10000 null pairs repeats kDefaultNullPairs, so a change to
// either needs one here.
const char kHelp[] =
    "Usage: talwick-pairs [--shard K/N] [--threads N] [--null R [--null-pairs M]]\n"
    "                     [--row NAME] [--numbering design] [--bounds design]\n"
    "                     [--model dependent [--root fitpagel|stationary]]\n"
    "                     PDBFILE CHAIN PAIRMODE [resmax] [seqprint] [showpdb] [loudness]\n"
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
    "  PDBFILE             the protein structure, in PDB or mmCIF form; - for none\n"
    "                      (CHAIN is then ignored, every distance and helix field\n"
    "                      is -1)\n"
    "\n"
    "Words and options:\n"
    "  CHAIN               the structure's chain identifier (a letter of either\n"
    "                      case or a digit, as in the file).  The columns are\n"
    "                      mapped to the chain's\n"
    "                      residues as talwick-structure maps them (see its\n"
    "                      --help); a chain that matches no row is refused\n"
    "  --row NAME          map the chain to this record of the alignment\n"
    "  --numbering design  no map: site n is residue number n of the chain at\n"
    "                      place CHAIN (A the first chain of the file)\n"
    "  PAIRMODE            0  every pair, fitted when |BASIC| > 0.2\n"
    "                      1  pairs up to 5 apart, fitted when |BASIC| > 0.2\n"
    "                      2  every pair, all fitted\n"
    "                      3  pairs up to 5 apart, all fitted\n"
    "                      4  a random 5% of all pairs (from the control file's\n"
    "                         seed), all fitted\n"
    "  resmax, seqprint, showpdb, loudness   as talwick; at loudness above 0\n"
    "                      the run waits for a key after every pair\n"
    "  --model dependent   instead of the pair model, test whether one site's\n"
    "                      rate depends on the other's class (Pagel's model:\n"
    "                      eight rates of single changes against the four of\n"
    "                      two independent sites; lr with df 4).  DeltaLnL is\n"
    "                      then dependent minus independent log-likelihood,\n"
    "                      Freqs the fitted model's stationary frequencies and\n"
    "                      Rates the rate of change of the second site while\n"
    "                      the first is in class 1, of the first while the\n"
    "                      second is in class 1, in class 2, and of the second\n"
    "                      while the first is in class 2.  The tree is rooted at\n"
    "                      its start node, written to dependent_tree.nwk.\n"
    "                      --model design is the default pair model\n"
    "  --root fitpagel     the dependent model's root prior: 1/4 for each state,\n"
    "                      as phytools' fitPagel has it (the default);\n"
    "                      stationary: the model's stationary frequencies\n"
    "  --bounds design     fit the pairs as the design does: rates up to 1e5\n"
    "                      from the single sites' parameters; the default keeps\n"
    "                      every rate within the single-site fit's range (at\n"
    "                      most 10) and refits the two independent sites to the\n"
    "                      pair's data in the same range, so DeltaLnL compares\n"
    "                      two models fitted over one parameter space, and\n"
    "                      corrsCut.out lists only fits that ended ok\n"
    "  --threads N         fit the pairs on N threads (0: every usable core; the\n"
    "                      default is 1); the files do not depend on N\n"
    "  --null R            after the scan, simulate R alignments under the fitted\n"
    "                      independent sites (seeds seed+1 .. seed+R, as talwick\n"
    "                      --replicates makes them), fit their sites afresh and\n"
    "                      scan random pairs of them: the null for p_null\n"
    "  --null-pairs M      null pairs in all, spread evenly over the R alignments\n"
    "                      (default 10000; all their pairs when fewer)\n"
    "  --shard K/N         examine only the K-th of N equal consecutive blocks of\n"
    "                      the pairs (and of the null alignments) and write\n"
    "                      corrs_K_of_N.out, corrsCut_K_of_N.out, corrs_K_of_N.tsv,\n"
    "                      null_pairs_K_of_N.tsv (with --null) and\n"
    "                      corrs_K_of_N.prov (how the shard was made); all N\n"
    "                      shards may run at once in one folder, but not one\n"
    "                      shard twice\n"
    "  --merge N           join the N shards' files into corrs.out and\n"
    "                      corrsCut.out and write the tables; refused while a\n"
    "                      shard's files are missing or the shards were made\n"
    "                      differently\n"
    "\n"
    "Writes, into the current folder:\n"
    "  residue_map.tsv     the map from columns to residues (not with\n"
    "                      --numbering design)\n"
    "  corrs.out           one line per pair examined\n"
    "  corrsCut.out        the pairs whose DeltaLnL is above 3\n"
    "  corrs.tsv           every pair with all digits and its tests (lr, df,\n"
    "                      p_chi2, p_null, q_chi2, q) and how its fit ended;\n"
    "                      q_chi2 and q count only fits that ended ok\n"
    "  null_pairs.tsv      with --null: every null pair (replicate, site_i,\n"
    "                      site_j, delta_lnl, fit)\n"
    "  corrs.svg           DeltaLnL above the diagonal, distance below it\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage and\n"
    "                      one per fitted pair\n"
    "Sites are alignment columns counted from 0.\n";

// The default and the upper limits of the counts that ReadOptions takes. All of them fit an int,
// so NumberOption can pass them on without loss.
constexpr int kDefaultNullPairs = 10000;
constexpr int kMostNullReplicates = 100000;
constexpr int kMostNullPairs = 10000000;
constexpr int kMostThreads = 4096;
// The pairs of 65536 columns, the most a pair count (an int) holds.
constexpr int kMostPairs = static_cast<int>(65536LL * 65535 / 2);
constexpr int kMissingListed = 10;  // missing shard files named one by one

// Ends the run after a message that opens with the program's name. The format must hold exactly
// one %s, which `word` fills; a caller with nothing to insert puts the %s at the end and passes an
// empty string. Callers rely on it not returning: the code after a call uses the value that the
// test has just found to be good.
[[noreturn]] void Refuse(const char* format, const char* word) {
  fprintf(stderr, "%s: ", kProgram);
  FatalExit(kExitFailure, stderr, format, word);
}

// A whole word that is a decimal integer from 1 to INT_MAX.
bool PositiveInt(const char* word, int* value) {
  // A null word fails as well, because ReadWholeNumber refuses it, so callers may hand on the
  // missing value of an option that ends the line. "0", "-3" and "2x" fail; "007" gives 7.
  return ReadWholeNumber(word, 1, INT_MAX, value);
}

// Returns only when the word is a number in the range, both ends included; otherwise it ends the
// run. A null word, from an option at the end of the line, is shown as ''.
int NumberOption(const char* option, const char* word, int lowest, int highest) {
  int value = 0;
  if (!ReadWholeNumber(word, lowest, highest, &value)) {
    fprintf(stderr, "%s: %s takes a whole number from %d to %d, not '%s'\n", kProgram, option,
            lowest, highest, word == nullptr ? "" : word);
    FatalExit(kExitFailure, stderr, "%s: nothing scanned\n", kProgram);
  }
  return value;
}

// The scan and --merge both build their names here, which is what makes them agree.
// ShardName("corrs", 2, 8, ".tsv") gives "corrs_2_of_8.tsv"; the numbers are not padded.
std::string ShardName(const char* stem, int shard, int shards, const char* suffix = ".out") {
  return std::string(stem) + "_" + std::to_string(shard) + "_of_" + std::to_string(shards) +
         suffix;
}

// False on any failure of stat, not only when the name is absent. Merge uses it to list missing
// files before it opens them; the opening has checks of its own.
bool Exists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// Appends the whole of the named file to out.
void Append(FILE* out, const std::string& name) {
  // Copies bytes in blocks of 64 KiB and adds no header or separator, so the joined report is the
  // shards' reports end to end.
  FILE* in = open_input(name.c_str());
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, got, out) != got) break;  // finish_output reports it
  }
  fclose(in);
}

// The settings of a scan from its command line.
struct Settings_ {
  // A scan that is not cut up is shard 1 of 1, so the block arithmetic needs no special case.
  // `sharded` is kept apart from the numbers because --shard 1/1 still writes corrs_1_of_1 files
  // and a provenance.
  int shard = 1;
  int shards = 1;
  bool sharded = false;
  int threads = 1;
  // 0 means no null. A user cannot ask for 0, since --null takes numbers from 1 up.
  int nullReplicates = 0;
  int nullPairs = kDefaultNullPairs;
  // Needed beside the number, because an explicit --null-pairs 10000 looks just like the default.
  // ReadOptions refuses the option when there is no --null.
  bool nullPairsGiven = false;
  const char* pdbName = nullptr;  // null: no structure
  // Without a structure this stays 'A', which gives chainIndex 0 and so a single chain without
  // atoms.
  char chain = 'A';
  bool designNumbering = false;   // column n is residue number n, no map
  const char* rowName = nullptr;  // the row the map uses; null: the best
  int pairMode = 0;
  bool dependent = false;  // --model dependent
  DependentRoot root = DependentRoot::kEqual;
  bool rootGiven = false;
  bool designBounds = false;  // the pair fit's own bounds, no refit of the independent sites
};

// The real scan and the null scan both take their bounds from here. Gains fitted within other
// bounds would be no null for the real ones.
const PairBounds_& BoundsOf(const Settings_& settings) {
  return settings.designBounds ? kDesignPairBounds : kOnePairBound;
}

// The provenance words of the dependent-rates test ("dependent fitpagel").
std::string DependentWords(const Settings_& settings) {
  // Both words go into the provenance. Merge looks only at the first to choose the degrees of
  // freedom, while the comparison between shards covers the whole field, root included.
  return std::string("dependent ") +
         (settings.root == DependentRoot::kStationary ? "stationary" : "fitpagel");
}

// corrs.tsv, corrs.svg and (with a null) null_pairs.tsv of a whole scan.
void WriteTables(const std::vector<CorrLine_>& lines, int df, bool withNull,
                 const std::vector<NullLine_>& null) {
  // The tests need all the pairs at once, because a q value depends on the p values of the other
  // pairs. That is why a single shard writes its table without tests and Merge calls this function
  // only after joining the shards.
  const PairTests_ tests = NullPairTests(lines, df, withNull, null);
  PendingOutput_ table;
  WriteCorrsTable(begin_output(&table, "corrs.tsv"), lines, &tests, df);
  finish_output(&table);
  PendingOutput_ picture;
  WriteCorrsPicture(begin_output(&picture, "corrs.svg"), lines, &tests);
  finish_output(&picture);
  if (withNull) {
    PendingOutput_ nullTable;
    WriteNullTable(begin_output(&nullTable, "null_pairs.tsv"), null);
    finish_output(&nullTable);
    fprintf(stderr, "%s: %zu pairs in corrs.out, %zu null pairs; wrote corrs.tsv, corrs.svg and "
            "null_pairs.tsv\n", kProgram, lines.size(), null.size());
  } else {
    fprintf(stderr, "%s: %zu pairs in corrs.out; wrote corrs.tsv and corrs.svg\n", kProgram,
            lines.size());
    // The same two endings count as boundary fits in NullPairTests, which pools their null gains
    // apart from those of the fits that ended ok. The two places must name the same endings.
    int boundary = 0;
    for (const CorrLine_& l : lines) {
      boundary += l.fit == PairFit::kAtBound || l.fit == PairFit::kCycleLimit;
    }
    // Said only where there is no null to test against. With fewer than one degree of freedom
    // there is no chi-square test to warn about.
    if (df >= 1) {
      fprintf(stderr,
              "%s: warning: q_chi2 comes from p_chi2, which is liberal where fits end at a bound "
              "(%d pairs here, left out of q_chi2); --null R gives p_null and q\n",
              kProgram, boundary);
    }
  }
}

// Five numbers with one space between them, such as "1 0 0 1 0". Merge reads this form back with
// sscanf, so the order and the separators must stay.
std::string RestrictionWords(const int* restrictions) {
  std::string words;
  for (int k = 0; k < 5; k++) {
    if (k > 0) words += " ";
    words += std::to_string(restrictions[k]);
  }
  return words;
}

// The SHA-256 of an input as the run read it (the bytes it parsed); false
// when it cannot be read.
bool InputDigest(const char* fileName, std::string* hex) {
  // The pieces are hashed as they arrive, so a large input is never held whole. On failure *hex
  // keeps its old value.
  Sha256_ digest;
  if (!InputPieces(fileName, [&](const char* bytes, size_t size) { digest.Add(bytes, size); })) {
    return false;
  }
  *hex = digest.Finish();
  return true;
}

// The digest of an input as the run read it (the bytes it parsed).
std::string Digest(const char* fileName) {
  // Gives a word instead of ending the run. Null is the case of a scan without a structure, whose
  // file name is never set.
  if (fileName == nullptr) return "none";
  std::string digest;
  if (!InputDigest(fileName, &digest)) return "unreadable";
  return digest;
}

// Seventeen significant digits tell any two doubles apart, so equal text in two provenances means
// equal values. 0.1 is written as 0.10000000000000001.
std::string Number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The fields of one shard's provenance alone: which shard, which run wrote
// it, and what that run wrote.  The others are the same for every shard of a
// scan.
const std::vector<std::string> kShardFields = {"shard",     "run",        "rows",
                                               "null_rows", "sha256_out", "sha256_cut",
                                               "sha256_table", "sha256_null_table"};

// A name for this run, different for every run.
std::string RunId() {
  // Random words, the process number and the clock together keep apart shards that start in the
  // same second on different machines. Merge only asks that the name be present; it is the digests
  // that tie the files to the run.
  std::random_device random;
  char text[80];
  snprintf(text, sizeof text, "%08x%08x-%ld-%lld", static_cast<unsigned>(random()),
           static_cast<unsigned>(random()), static_cast<long>(getpid()),
           static_cast<long long>(time(nullptr)));
  return text;
}

// The digest of an output the run has written: its temporary file while it
// waits to be put in place, else the file under its name.
std::string WrittenDigest(const PendingOutput_& output) {
  // The temporary name must come first. While it exists, a file under the final name is still that
  // of an earlier run, and its digest would tie this run's provenance to the wrong bytes.
  std::string hex;
  if (Sha256OfFile(output.temporary, &hex) || Sha256OfFile(output.name, &hex)) return hex;
  return "unreadable";
}

// Holds only what is the same for all shards of one scan, because Merge compares these fields with
// those of shard 1. A value that differs between shards belongs with the fields PairsMain adds,
// and its name in kShardFields. The thread count is left out, since the files do not depend on it.
Provenance_ MakeProvenance(const Run_& run, const Settings_& settings, int pairs) {
  Provenance_ p;
  p.Add("program", std::string(kProgram) + " " + kTalwickVersion);
  p.Add("shards", std::to_string(settings.shards));
  p.Add("pairs", std::to_string(pairs));
  p.Add("pairmode", std::to_string(settings.pairMode));
  p.Add("restrictions", RestrictionWords(run.restrictions));
  p.Add("seed", std::to_string(run.seed));
  p.Add("null_replicates", std::to_string(settings.nullReplicates));
  // Without a null the setting still holds its default of 10000, which nothing uses, so 0 is
  // recorded.
  p.Add("null_pairs", settings.nullReplicates > 0 ? std::to_string(settings.nullPairs) : "0");
  p.Add("structure", settings.pdbName != nullptr ? settings.pdbName : "-");
  p.Add("chain", settings.pdbName != nullptr ? std::string(1, settings.chain) : "-");
  p.Add("numbering", settings.designNumbering ? "design" : "map");
  p.Add("row", settings.rowName != nullptr ? settings.rowName : "-");
  p.Add("bounds", settings.designBounds ? "design" : "one");
  // Digests, so that shards made before and after an edit of an input do not join, even when every
  // setting agrees.
  p.Add("sha256_tree", Digest(run.treeFileName.c_str()));
  p.Add("sha256_alignment", Digest(run.seqFileName.c_str()));
  p.Add("sha256_splitdef", Digest("splitdef"));
  p.Add("sha256_sitel_crypt", Digest("SiteL.crypt"));
  p.Add("sha256_structure", Digest(settings.pdbName));
  p.Add("sha256_control", Digest("control_file"));
  p.Add("test_site", std::to_string(run.testSite));
  p.Add("start_rate", Number(run.startRate));
  p.Add("factor", Number(run.factor));
  p.Add("final_value", std::to_string(run.finalValue));
  p.Add("rate_limit", Number(run.rateLimit));
  // Options of the pair model that change its results, each as a field of
  // its own.
  if (settings.dependent) p.Add("model", DependentWords(settings));
  return p;
}

Provenance_ ReadProvenanceFile(const std::string& name) {
  FILE* in = open_input(name.c_str());
  Provenance_ p = ReadProvenance(in, name.c_str());
  fclose(in);
  return p;
}

// Checks first and writes last: the files exist, the provenances agree, the digests and row counts
// match, and only then are the reports joined and the tables made. A refusal therefore leaves
// earlier reports as they were. Shards are taken in the order 1 to N, which gives back the order
// of an uncut scan because each shard examined one consecutive block of its pairs.
int Merge(int shards) {
  // 65536 columns make 2147450880 pairs, just below the largest int, 2147483647; one more column
  // would pass it. Testing N here rules out impossible counts before the loop below looks for
  // several files for each shard.
  if (shards > kMostPairs) {
    FatalExit(kExitFailure, stderr,
              "%s: --merge %d: no scan has more than %d pairs, so no scan has that many "
              "shards; nothing merged\n",
              kProgram, shards, kMostPairs);
  }
  const std::string firstProvenance = ShardName("corrs", 1, shards, ".prov");
  bool nullFiles = false;  // the shards were made with a null
  // Shard 1's provenance is read ahead of the full check, because it alone tells whether
  // null_pairs files are to be expected. When it is missing, nullFiles stays false and the loop
  // below lists it with the other missing files.
  if (Exists(firstProvenance)) {
    const Provenance_ first = ReadProvenanceFile(firstProvenance);
    const std::string* replicates = first.Find("null_replicates");
    nullFiles = replicates != nullptr && std::atoi(replicates->c_str()) > 0;
    const std::string* pairs = first.Find("pairs");
    int total = 0;
    // With 5 pairs, --merge 8 ends here. A recorded count of 0 passes, since PositiveInt refuses
    // "0": PairsMain lets shard 1/1 run on a scan without pairs, and such a shard may still be
    // merged.
    if (pairs != nullptr && PositiveInt(pairs->c_str(), &total) && shards > total) {
      FatalExit(kExitFailure, stderr,
                "%s: --merge %d: the scan has %d pairs, fewer than the shards asked for; "
                "nothing merged\n",
                kProgram, shards, total);
    }
  }
  std::vector<std::string> missing;
  int missingCount = 0;
  for (int k = 1; k <= shards; k++) {
    for (const auto& [stem, suffix] : {std::pair{"corrs", ".out"}, {"corrsCut", ".out"},
                                        {"corrs", ".tsv"}, {"corrs", ".prov"},
                                        {"null_pairs", ".tsv"}}) {
      if (!nullFiles && std::strcmp(stem, "null_pairs") == 0) continue;
      const std::string name = ShardName(stem, k, shards, suffix);
      if (Exists(name)) continue;
      // Every missing file is counted, but only the first ten names are kept. With 25 missing, ten
      // are named and the message adds "and 15 more".
      missingCount++;
      if (missing.size() < kMissingListed) missing.push_back(name);
    }
  }
  if (missingCount > 0) {
    for (const std::string& name : missing) {
      fprintf(stderr, "%s: shard file '%s' is missing\n", kProgram, name.c_str());
    }
    if (missingCount > kMissingListed) {
      fprintf(stderr, "%s: ... and %d more\n", kProgram, missingCount - kMissingListed);
    }
    // The second number is the count of files expected: 3 shards make 12 without a null and 15
    // with one.
    FatalExit(kExitFailure, stderr, "%s: %d of %d shards' files are missing; nothing merged\n",
              kProgram, missingCount, (nullFiles ? 5 : 4) * shards);
  }
  // Every shard must have been made as the first was, each by a run of its
  // own for its own place.
  const Provenance_ first = ReadProvenanceFile(firstProvenance);
  // Filled in shard order, so made[k - 1] is the provenance of shard k; the loops below rely on
  // that.
  std::vector<Provenance_> made;
  for (int k = 1; k <= shards; k++) {
    const std::string name = ShardName("corrs", k, shards, ".prov");
    made.push_back(k == 1 ? first : ReadProvenanceFile(name));
    const Provenance_& p = made.back();
    if (p.Find("run") == nullptr) {
      FatalExit(kExitFailure, stderr,
                "%s: '%s' names no run (an earlier talwick-pairs wrote it): run shard %d again; "
                "nothing merged\n",
                kProgram, name.c_str(), k);
    }
    // Shard 1 is the yardstick and is not compared with itself. The names in kShardFields are
    // passed over because they differ by design; an empty answer means that all other fields
    // agree.
    const std::string field = k == 1 ? std::string() : FirstDifference(first, p, kShardFields);
    if (!field.empty()) {
      FatalExit(kExitFailure, stderr,
                "%s: shard %d was made differently from shard 1: its '%s' differs (%s and %s); "
                "nothing merged\n",
                kProgram, k, field.c_str(), firstProvenance.c_str(), name.c_str());
    }
    // Catches a provenance file under the wrong name. A copy of shard 2's file named as shard 3's
    // passes the comparison above, because the shard number is one of the fields passed over
    // there.
    const std::string* place = p.Find("shard");
    if (place == nullptr || *place != std::to_string(k)) {
      FatalExit(kExitFailure, stderr,
                "%s: '%s' is the provenance of shard %s, not of shard %d; nothing merged\n",
                kProgram, name.c_str(), place != nullptr ? place->c_str() : "(none)", k);
    }
  }
  int nullReplicates = 0;
  if (const std::string* value = first.Find("null_replicates")) {
    nullReplicates = std::atoi(value->c_str());
  }
  const bool withNull = nullReplicates > 0;
  // Each file must be the one its shard's run wrote: a file of another run (a
  // shard run again that failed half-way, a copy) is refused.  The bytes
  // checked are the bytes joined.
  for (int k = 1; k <= shards; k++) {
    const std::string provenanceName = ShardName("corrs", k, shards, ".prov");
    for (const auto& [stem, suffix, field] :
         {std::tuple{"corrs", ".out", "sha256_out"}, {"corrsCut", ".out", "sha256_cut"},
          {"corrs", ".tsv", "sha256_table"}, {"null_pairs", ".tsv", "sha256_null_table"}}) {
      if (!withNull && std::strcmp(stem, "null_pairs") == 0) continue;
      const std::string name = ShardName(stem, k, shards, suffix);
      std::string digest;
      const std::string* recorded = made[k - 1].Find(field);
      // A file that has gone since the first check ends the merge here. A provenance that lacks
      // the digest field counts as a mismatch, just as a wrong digest does.
      if (!InputDigest(name.c_str(), &digest)) CantOpen(name.c_str());
      if (recorded == nullptr || digest != *recorded) {
        FatalExit(kExitFailure, stderr,
                  "%s: '%s' is not the file that the run of '%s' wrote (a file of another run, "
                  "or changed since): run shard %d again; nothing merged\n",
                  kProgram, name.c_str(), provenanceName.c_str(), k);
      }
    }
  }
  const std::string* announced = first.Find("pairs");
  // Wider than int because it is multiplied by the shard number below: 3000000 pairs times shard
  // 1000 is already 3000000000.
  long long scanPairs = -1;
  if (announced != nullptr) scanPairs = std::atoll(announced->c_str());
  const std::string* mode = first.Find("pairmode");
  const bool drawn = mode != nullptr && *mode == "4";
  std::vector<CorrLine_> lines;
  std::vector<NullLine_> null;
  for (int k = 1; k <= shards; k++) {
    const std::string provenanceName = ShardName("corrs", k, shards, ".prov");
    const std::string name = ShardName("corrs", k, shards, ".tsv");
    FILE* in = open_input(name.c_str());
    std::vector<CorrLine_> part = ReadCorrsTable(in, name.c_str());
    fclose(in);
    const std::string* rows = made[k - 1].Find("rows");
    if (rows == nullptr || std::to_string(part.size()) != *rows) {
      FatalExit(kExitFailure, stderr, "%s: '%s' holds %zu pairs, but %s says %s; nothing merged\n",
                kProgram, name.c_str(), part.size(), provenanceName.c_str(),
                rows != nullptr ? rows->c_str() : "nothing");
    }
    // The shard's block of the scan's pairs, whole (PAIRMODE 4 keeps a
    // random few of the block's pairs: as many as its run says).
    const long long block = scanPairs * k / shards - scanPairs * (k - 1) / shards;
    // The ends of the blocks are rounded down, so the sizes differ by one at most and the blocks
    // cover every pair once. 10 pairs in 3 shards end at 3, 6 and 10, which gives blocks of 3, 3
    // and 4.
    if (!drawn && static_cast<long long>(part.size()) != block) {
      FatalExit(kExitFailure, stderr,
                "%s: '%s' holds %zu pairs, but shard %d's block of the scan's %lld pairs holds "
                "%lld; nothing merged\n",
                kProgram, name.c_str(), part.size(), k, scanPairs, block);
    }
    // Added in shard order, so these lines stand in the same order as the joined corrs.out.
    lines.insert(lines.end(), part.begin(), part.end());
    if (withNull) {
      const std::string nullName = ShardName("null_pairs", k, shards, ".tsv");
      const std::vector<NullLine_> nullPart = ReadNullTable(nullName);
      const std::string* nullRows = made[k - 1].Find("null_rows");
      if (nullRows == nullptr || std::to_string(nullPart.size()) != *nullRows) {
        FatalExit(kExitFailure, stderr,
                  "%s: '%s' holds %zu null pairs, but %s says %s; nothing merged\n", kProgram,
                  nullName.c_str(), nullPart.size(), provenanceName.c_str(),
                  nullRows != nullptr ? nullRows->c_str() : "nothing");
      }
      for (size_t r = 0; r < nullPart.size(); r++) {
        const CorrLine_& l = nullPart[r].line;
        // An unfitted pair has no gain to judge, and NullPairTests takes none from it.
        if (l.fit == PairFit::kUnfitted) continue;
        if (!std::isfinite(l.improvement) || l.improvement < 0.0) {
          FatalExit(kExitFailure, stderr,
                    "%s: '%s', line %zu: the null pair's delta_lnl is %g, not a finite number "
                    "of at least 0; nothing merged\n",
                    kProgram, nullName.c_str(), r + 2, l.improvement);
        }
      }
      null.insert(null.end(), nullPart.begin(), nullPart.end());
    }
  }
  // Read back only to count the degrees of freedom of the pair model, in the order that
  // RestrictionWords wrote them.
  int restrictions[5] = {0, 0, 0, 0, 0};
  if (const std::string* value = first.Find("restrictions")) {
    sscanf(value->c_str(), "%d %d %d %d %d", &restrictions[0], &restrictions[1],
           &restrictions[2], &restrictions[3], &restrictions[4]);
  }
  // The first writing of a merge, with all the checks behind it. The two reports are the shards'
  // bytes joined, whereas the tables are made anew from the lines read above, since their tests
  // span all shards.
  for (const char* stem : {"corrs", "corrsCut"}) {
    const std::string whole = std::string(stem) + ".out";
    PendingOutput_ output;
    FILE* out = begin_output(&output, whole.c_str());
    for (int k = 1; k <= shards; k++) Append(out, ShardName(stem, k, shards));
    finish_output(&output);
  }
  // Provenance without this field comes from the pair model, because MakeProvenance adds it only
  // for the dependent test. Searching backwards from position 0 finds the word only at the start,
  // so both root priors match.
  const std::string* model = first.Find("model");
  const bool dependent = model != nullptr && model->rfind("dependent", 0) == 0;
  WriteTables(lines, dependent ? kDependentDf : PairModelDf(restrictions), withNull, null);
  return kExitOk;
}

// Reads the options before the words; returns the index of the first word.
int ReadOptions(int argc, char** argv, Settings_* settings) {
  // Stops at the first word that does not begin with two dashes, so a lone "-" for no structure is
  // left to the caller. OptionValue moves k on to the value and the loop then steps past it:
  // `--threads 4 x.pdb A 0` returns 3. Options after the first plain word are not read here, and a
  // repeated option keeps its last value.
  int k = 1;
  for (; k < argc && std::strncmp(argv[k], "--", 2) == 0; k++) {
    const char* value = nullptr;
    if (OptionValue("--shard", &k, argc, argv, &value)) {
      const char* text = value != nullptr ? value : "";
      const char* slash = std::strchr(text, '/');
      // K is copied out up to the slash, because PositiveInt wants a whole word; N ends with the
      // word itself. "2/8" gives 2 and 8, while "2/8/3" is refused because "8/3" is not a number.
      // The test for a missing slash must stay first, as the later ones read past it.
      const std::string first = slash != nullptr ? std::string(text, slash) : std::string();
      if (slash == nullptr || !PositiveInt(first.c_str(), &settings->shard) ||
          !PositiveInt(slash + 1, &settings->shards) || settings->shard > settings->shards) {
        Refuse("--shard takes K/N with 1 <= K <= N, not '%s'\n", text);
      }
      settings->sharded = true;
    } else if (OptionValue("--threads", &k, argc, argv, &value)) {
      // 0 is let through; ThreadsToRun turns it into a real count later.
      settings->threads = NumberOption("--threads", value, 0, kMostThreads);
    } else if (OptionValue("--null", &k, argc, argv, &value)) {
      settings->nullReplicates = NumberOption("--null", value, 1, kMostNullReplicates);
    } else if (OptionValue("--numbering", &k, argc, argv, &value)) {
      const std::string numbering = value != nullptr ? value : "";
      if (numbering != "design" && numbering != "map") {
        Refuse("--numbering takes design or map, not '%s'\n", numbering.c_str());
      }
      settings->designNumbering = numbering == "design";
    } else if (OptionValue("--bounds", &k, argc, argv, &value)) {
      const std::string bounds = value != nullptr ? value : "";
      if (bounds != "design" && bounds != "one") {
        Refuse("--bounds takes design or one, not '%s'\n", bounds.c_str());
      }
      settings->designBounds = bounds == "design";
    } else if (OptionValue("--row", &k, argc, argv, &value)) {
      if (value == nullptr) Refuse("--row needs a record name%s\n", "");
      // Points into argv, which lasts as long as the process, so no copy is made.
      settings->rowName = value;
    } else if (OptionValue("--model", &k, argc, argv, &value)) {
      const std::string model = value != nullptr ? value : "";
      if (model != "dependent" && model != "design") {
        Refuse("--model takes dependent or design, not '%s'\n", model.c_str());
      }
      settings->dependent = model == "dependent";
    } else if (OptionValue("--root", &k, argc, argv, &value)) {
      const std::string root = value != nullptr ? value : "";
      if (root != "fitpagel" && root != "stationary") {
        Refuse("--root takes fitpagel or stationary, not '%s'\n", root.c_str());
      }
      settings->root = root == "stationary" ? DependentRoot::kStationary : DependentRoot::kEqual;
      settings->rootGiven = true;
    } else if (OptionValue("--null-pairs", &k, argc, argv, &value)) {
      settings->nullPairs = NumberOption("--null-pairs", value, 1, kMostNullPairs);
      settings->nullPairsGiven = true;
    } else {
      Refuse("unknown option '%s' (see --help)\n", argv[k]);
    }
  }
  // Tested after the loop because options come in any order: `--root stationary --model dependent`
  // is accepted although the root is read first.
  if (settings->rootGiven && !settings->dependent) {
    Refuse("--root needs --model dependent%s\n", "");
  }
  if (settings->nullPairsGiven && settings->nullReplicates == 0) {
    Refuse("--null-pairs needs --null R%s\n", "");
  }
  return k;
}

}  // namespace

// Either merges shards or runs one scan. A scan settles its options and its lock, runs talwick's
// stages, finds the structure's chain, fits the real pairs, then makes the null, and puts its
// reports in place last. The real scan must stay ahead of the null: ScanNull leaves the run with
// the sequences, splits and site parameters of a simulated alignment.
static int PairsMain(int argc, char** argv) {
  int k = 1;
  const char* word = nullptr;
  if (argc >= 2 && OptionValue("--merge", &k, argc, argv, &word)) {
    int shards = 0;
    // --merge and its number must be the whole command line. After OptionValue, k stands on the
    // last word read: 2 of 3 words for `--merge 4`, 1 of 2 for `--merge=4`. Anything further makes
    // k + 1 differ from argc.
    if (k + 1 != argc || !PositiveInt(word, &shards)) {
      Refuse("--merge takes the number of shards, a whole number from 1 up: '%s'\n",
             word != nullptr ? word : "");
    }
    // The same lock as that of a whole scan, since both write corrs.out, corrsCut.out and the
    // tables.
    HoldFolderLock(kProgram);
    return Merge(shards);
  }
  Settings_ settings;
  const int first = ReadOptions(argc, argv, &settings);
  // Everything below reads argv[first] to argv[first + 2] on the strength of this test.
  if (argc - first < 3) {
    fprintf(stderr,
            "Usage: talwick-pairs [--shard K/N] [--threads N] [--null R [--null-pairs M]] "
            "PDBFILE CHAIN PAIRMODE [resmax] [seqprint] [showpdb] [loudness]\n");
    FatalExit(kExitFailure, stderr, "%s: PDBFILE, CHAIN and PAIRMODE are needed\n", kProgram);
  }
  const char* pdbWord = argv[first];
  const char* chainWord = argv[first + 1];
  const char* modeWord = argv[first + 2];
  // With "-" the CHAIN word must still be there to keep PAIRMODE in its place, but it is not
  // checked.
  const bool structure = std::strcmp(pdbWord, "-") != 0;
  if (structure) {
    // A chain identifier is a letter (either case) or a digit, as in the
    // file and as talwick-structure takes it; the design's numbering counts
    // places A, B, C ...
    if (settings.designNumbering) {
      if (std::strlen(chainWord) != 1 || chainWord[0] < 'A' || chainWord[0] > 'Z') {
        Refuse("CHAIN is one chain letter from A to Z with --numbering design, not '%s'\n",
               chainWord);
      }
    } else if (std::strlen(chainWord) != 1 ||
               std::isalnum(static_cast<unsigned char>(chainWord[0])) == 0) {
      Refuse("CHAIN is one chain identifier, a letter or a digit as in the structure file, not "
             "'%s'\n",
             chainWord);
    }
    // Set only when there is a structure, so a null name is what marks a scan without one in the
    // provenance.
    settings.pdbName = pdbWord;
    settings.chain = chainWord[0];
  }
  // The chain's place for --numbering design: A is 0, C is 2. Without that option a digit gives a
  // negative number here ('7' gives -10), but ChainByIdentifier replaces the value before a chain
  // is looked up with it.
  int chainIndex = settings.chain - 'A';
  // The length is tested as well, so "12" is refused instead of being read as 1. The subtraction
  // below then gives 0 to 4.
  if (std::strlen(modeWord) != 1 || modeWord[0] < '0' || modeWord[0] > '4') {
    Refuse("PAIRMODE is 0, 1, 2, 3 or 4, not '%s'\n", modeWord);
  }
  settings.pairMode = modeWord[0] - '0';
  // Settled once, so the real scan and the null scan run on the same number of threads.
  settings.threads = ThreadsToRun(settings.threads);
  // Shards write files of their own and may run at once in one folder; a
  // whole scan writes the folder's.
  if (settings.sharded) {
    HoldLockFile(ShardName("corrs", settings.shard, settings.shards, ".lock"), kProgram,
                 "this shard");
  } else {
    HoldFolderLock(kProgram);
  }

  // talwick's own command line follows the three words.
  std::vector<char*> words = {argv[0]};
  for (int i = first + 3; i < argc; i++) words.push_back(argv[i]);
  // Ends the list with a null pointer, as a C argument list must end; the count handed on below is
  // one less than the size, to leave it out.
  words.push_back(nullptr);
  // The run's storage lives until the process ends.
  static Run_ run;
  // Both settings come before RunToSiteParameters, so that they hold through all of its stages.
  // MakeProvenance records the limit too, and shards made under different limits do not merge.
  run.rateLimit = kRateUpperBound;  // a larger rate overflows the pair model
  run.fitsRates = true;
  RunToSiteParameters(&run, static_cast<int>(words.size()) - 1, words.data());

  // The structure's chains live until the process ends (never destroyed, so
  // their atoms stay reachable at exit); the scan looks at the entry
  // chainIndex, which is a chain without atoms where the file has none.
  static std::vector<Chain_>& chains = *new std::vector<Chain_>;
  // Holds chains without atoms up to and including chainIndex, so that the scan's lookup at that
  // index stays in bounds. CHAIN C gives index 2 and three chains; for a negative index the
  // maximum with 0 still leaves one.
  static std::vector<Chain_>& none =
      *new std::vector<Chain_>(static_cast<size_t>(std::max(chainIndex, 0)) + 1);
  const Chain_* chain = none.data();
  ResidueMap_ residueMap;
  std::vector<std::string> residueLabels;
  if (structure && settings.designNumbering) {
    CheckStructurePath(pdbWord);
    int nchains = 0;
    if (IsMmcifFile(pdbWord)) {
      nchains = ReadMmcifChains(pdbWord, &chains);
    } else {
      FILE* pdb = open_input_or_null(pdbWord);
      if (pdb == nullptr) CantOpen(pdbWord);
      nchains = GetStruct(pdb, &chains);
      fclose(pdb);
    }
    // A chain the file does not hold has no atoms and no elements.
    chain = chains.data();
    // Places count from 0, so an index equal to the number of chains is already too large: place C
    // in a file of two chains. This is a warning and the scan goes on, whereas the mapped branch
    // below refuses an unknown chain.
    if (chainIndex >= nchains) {
      fprintf(stderr,
              "%s: warning: %s holds %d chain%s, none at place %c; every distance and helix "
              "field is -1\n",
              kProgram, pdbWord, nchains, nchains == 1 ? "" : "s", chainWord[0]);
      chain = none.data();
    }
  } else if (structure) {
    CheckStructurePath(pdbWord);
    int nchains = 0;
    if (IsMmcifFile(pdbWord)) {
      nchains = ReadMmcifChains(pdbWord, &chains);
    } else {
      FILE* pdb = open_input_or_null(pdbWord);
      if (pdb == nullptr) CantOpen(pdbWord);
      nchains = ReadChains(pdb, &chains, pdbWord);
      fclose(pdb);
    }
    // Here CHAIN is the identifier written in the file, not a place, so the index found replaces
    // the one worked out from the letter. A negative answer means that no chain carries it.
    chainIndex = ChainByIdentifier(chains.data(), nchains, settings.chain);
    if (chainIndex < 0) {
      std::string ids;
      for (int c = 0; c < nchains; c++) {
        // Several entries may carry the same identifier; it is listed once.
        if (ids.find(chains[c].chain_id) == std::string::npos) ids += chains[c].chain_id;
      }
      FatalExit(kExitFailure, stderr, "%s: '%s' has no chain %c; its chains are '%s'\n", kProgram,
                pdbWord, settings.chain, ids.c_str());
    }
    // Taken only after the reading is done, because filling the vector can move its storage.
    chain = chains.data();
    // Built from the real alignment's sequences and so ahead of the null, which overwrites them.
    // The scan gets only the map's address, so the map must outlive it.
    residueMap = BuildResidueMap(&chains[chainIndex], run.seqs, run.seqNames, SeqsInTree.data(), NumSeqs,
                                 settings.rowName, pdbWord);
    ReportResidueMap(stderr, residueMap, run.seqNames);
    PendingOutput_ mapOutput;
    WriteResidueMap(begin_output(&mapOutput, "residue_map.tsv"), residueMap);
    finish_output(&mapOutput);
    // Adds one entry for every column, an empty one where the map has no residue, so that the
    // labels can be looked up by site number. Leaving out the empty ones would shift all that
    // follow.
    for (int j = 0; j < NumSites; j++) {
      const std::string label = ResidueLabel(residueMap, j);
      residueLabels.push_back(label == "NA" ? std::string() : label);
    }
  }
  // Counted from the mask, class frequencies and mode that ScanPairs gets. The number also goes
  // into the provenance, where Merge uses it to check the size of each shard's block.
  const int totalPairs = CountPairs(run.useMask, run.classFreqs, settings.pairMode);
  // Every shard must be able to get a pair: 8 shards of 5 pairs are refused. Shard 1/1 is let
  // through even with no pairs, as a whole scan is.
  if (settings.sharded && settings.shards > totalPairs && settings.shards > 1) {
    fprintf(stderr, "%s: --shard %d/%d: the scan has only %d pairs\n", kProgram, settings.shard,
            settings.shards, totalPairs);
    FatalExit(kExitFailure, stderr, "%s: nothing scanned\n", kProgram);
  }

  const std::string corrsName =
      settings.sharded ? ShardName("corrs", settings.shard, settings.shards) : "corrs.out";
  const std::string cutName =
      settings.sharded ? ShardName("corrsCut", settings.shard, settings.shards) : "corrsCut.out";
  std::vector<CorrLine_> lines;
  PairScan_ scan;
  scan.shard = settings.shard;
  scan.shards = settings.shards;
  // These pointers are good only while the two name strings live, so the strings must not be
  // changed or dropped before the scan ends.
  scan.corrsName = corrsName.c_str();
  scan.cutName = cutName.c_str();
  scan.threads = settings.threads;
  scan.structure = structure;
  scan.bounds = BoundsOf(settings);
  if (structure && !settings.designNumbering) {
    scan.residueMap = &residueMap;
    scan.residueLabels = &residueLabels;
  }
  // ScanPairs hands the fitted pairs back through this pointer; the tables, the row count and the
  // tests are all made from them.
  scan.lines = &lines;
  scan.dependent = settings.dependent;
  scan.root = settings.root;
  if (settings.dependent) {
    PendingOutput_ treeOutput;
    WriteDependentTree(begin_output(&treeOutput, "dependent_tree.nwk"), run.tree);
    finish_output(&treeOutput);
  }
  PendingOutput_ corrsOutput;
  PendingOutput_ cutOutput;
  // Handed over unfinished, so that the two reports wait under their temporary names until the
  // null is done. A run that fails during the null then leaves the earlier reports in place.
  scan.corrsOutput = &corrsOutput;
  scan.cutOutput = &cutOutput;
  // Provenance and digests are taken before the null work changes the run.
  const Provenance_ provenance = MakeProvenance(run, settings, totalPairs);
  ScanPairs(run.tree, run.useMask, run.seqs, run.split, run.classFreqs, run.siteRates,
            run.restrictions, settings.pairMode, run.metric, chain, chainIndex, scan);
  const int df = settings.dependent ? kDependentDf : PairModelDf(run.restrictions);

  std::vector<NullLine_> null;
  const bool withNull = settings.nullReplicates > 0;
  if (withNull) {
    const int replicates = settings.nullReplicates;
    // The replicates are shared out as the pairs are, and this shard takes from + 1 to `to`. 10
    // replicates in 4 shards give 1-2, 3-5, 6-7 and 8-10. With more shards than replicates some
    // get from equal to `to`; ScanNull then sees a first above its last and returns nothing. The
    // wide type keeps the product from overflowing.
    const long long from = static_cast<long long>(replicates) * (settings.shard - 1) /
                           settings.shards;
    const long long to = static_cast<long long>(replicates) * settings.shard / settings.shards;
    // Written as a subtraction because seed + replicates could itself overflow. Replicate r uses
    // seed + r, so the last needs seed + R: with the seed 2147483600, 100 replicates are refused.
    if (run.seed > INT_MAX - replicates) {
      FatalExit(kExitFailure, stderr,
                "%s: %d null alignments from the seed %d would need seeds beyond %d\n",
                kProgram, replicates, run.seed, INT_MAX);
    }
    NullScan_ scan;
    // The whole number R, even in a shard, because ScanNull works out each replicate's share of
    // the pairs from it. Replicate r then draws the same number of pairs whichever shard makes it.
    scan.replicates = settings.nullReplicates;
    scan.pairs = settings.nullPairs;
    // The mode, model, root and bounds repeat those of the real scan, since gains from a
    // differently made scan would be no null for it. `select` is left null, so the simulated
    // columns are chosen by SelectAndSplitSites.
    scan.pairMode = settings.pairMode;
    scan.threads = settings.threads;
    scan.dependent = settings.dependent;
    scan.root = settings.root;
    scan.bounds = BoundsOf(settings);
    null = ScanNull(&run, scan, static_cast<int>(from) + 1, static_cast<int>(to));
  }

  // The reports appear only once everything else of the run is done.
  finish_output(&cutOutput);
  finish_output(&corrsOutput);
  if (settings.sharded) {
    PendingOutput_ table;
    // The null pointer leaves the tests out: they need the pairs of all shards, and Merge works
    // them out.
    WriteCorrsTable(begin_output(&table, ShardName("corrs", settings.shard, settings.shards,
                                                   ".tsv").c_str()),
                    lines, nullptr, df);
    finish_output(&table);
    // Declared outside the condition because its digest is taken further down, after the block has
    // ended.
    PendingOutput_ nullTable;
    if (withNull) {
      WriteNullTable(begin_output(&nullTable, ShardName("null_pairs", settings.shard,
                                                        settings.shards, ".tsv").c_str()),
                     null);
      finish_output(&nullTable);
    }
    // The shard's files are put in place together at the end of the run;
    // its provenance names the run and what it wrote, so that --merge can
    // tell files of one run from files of two.
    Provenance_ made = provenance;
    // The names added from here on are those in kShardFields. One added here but not there would
    // make Merge refuse shards whose values differ.
    made.Add("shard", std::to_string(settings.shard));
    made.Add("run", RunId());
    made.Add("rows", std::to_string(lines.size()));
    made.Add("null_rows", std::to_string(null.size()));
    // Digests are taken only after finish_output, when all of each file's bytes have left the
    // stream's buffer.
    made.Add("sha256_out", WrittenDigest(corrsOutput));
    made.Add("sha256_cut", WrittenDigest(cutOutput));
    made.Add("sha256_table", WrittenDigest(table));
    made.Add("sha256_null_table", withNull ? WrittenDigest(nullTable) : "none");
    PendingOutput_ madeOutput;
    // Written last of the shard's files, because it holds the digests of the others.
    WriteProvenance(begin_output(&madeOutput, ShardName("corrs", settings.shard, settings.shards,
                                                        ".prov").c_str()),
                    made);
    finish_output(&madeOutput);
  } else {
    WriteTables(lines, df, withNull, null);
  }
  fflush(nullptr);
  return kExitOk;
}

int main(int argc, char** argv) {
  // RunMain's own folder lock is turned off because the right lock depends on the command line: a
  // whole scan and a merge hold the folder's, a shard only one named after itself. With the folder
  // locked here, shards could not run side by side in it.
  return RunMain(argc, argv, kProgram, kHelp, PairsMain, /*folderLock=*/false);
}
