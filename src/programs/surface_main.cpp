// talwick-surface: the likelihood surface of every selected site over a grid
// of rates and class-1 frequencies, with (rate, frequency) pairs drawn from
// the surfaces into "randsite.crypt".
//
//   talwick-surface [--per-site[=SITES]] [--profile SITES [--grid RxF]] [--force]
//                   [resmax] [seqprint] [showpdb] [loudness]
//
// It runs `talwick`'s stages up to reading "SiteL.crypt", writing neither
// "tree.out" nor "seq.out".  Then, by default, one grid of rates 0 to 100 for
// every site: the surfaces go to "site_distribs.out", 10000 pairs are drawn
// from their average, and "site_distribs.svg" shows the average surface.
// With --per-site the rates of each of sites 0 to 29 are scaled to its fitted
// rate: each surface goes to "<site>_distrib.out" with its picture
// "<site>_distrib.svg", and one pair per site is drawn from its own surface;
// --per-site=SITES treats the listed sites instead.  --profile SITES instead
// evaluates each listed site's log-likelihood over rates log-spaced across the
// fit's search range and class-1 frequencies 0.01 to 0.99, and writes
// "profile_<site>.tsv" and its picture "profile_<site>.svg".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "model/branchmodel.h"
#include "programs/entry.h"
#include "programs/help.h"
#include "programs/options.h"
#include "programs/pipeline.h"
#include "surfaces/pictures.h"
#include "surfaces/profile.h"
#include "surfaces/sampling.h"

using namespace talwick;

namespace {

const char kUsage[] =
    "usage: talwick-surface [--per-site[=SITES]] [--profile SITES [--grid RxF]] [--force]\n"
    "       [resmax] [seqprint] [showpdb] [loudness]\n";

const char kHelp[] =
    "Usage: talwick-surface [--per-site[=SITES]] [--profile SITES [--grid RxF]]\n"
    "                       [--force] [resmax] [seqprint] [showpdb] [loudness]\n"
    "\n"
    "Evaluates each analysed column's likelihood over a grid of rates and\n"
    "class-1 frequencies, writes the surfaces with their pictures, and draws\n"
    "(rate, frequency) pairs from them.  It selects and splits the columns as\n"
    "talwick does and reads their fitted parameters.  Class 1 of a column holds\n"
    "its residues below the column's mean property value (A in a simulated\n"
    "alignment), class 2 the rest (K).\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        as talwick: the tree file, the sequence file, the\n"
    "                      starting rate, the random seed, and the rest\n"
    "  the tree file       Newick; every branch has a length\n"
    "  the sequence file   an alignment in PIR, FASTA, Stockholm or Clustal form,\n"
    "                      told by its first line; capitals are residues, '-' is a\n"
    "                      gap, X no residue like a gap, other letters and '.' are\n"
    "                      missing data ('.' in Stockholm is a gap)\n"
    "  splitdef            the 20 residue letters, then their 20 property values\n"
    "  SiteL.crypt         the fitted parameters of every analysed column\n"
    "\n"
    "Words and options:\n"
    "  --per-site          treat columns 0 to 29 only, each on 51 rates scaled to\n"
    "                      its fitted rate, and draw one pair per column\n"
    "  --per-site=SITES    the same for the analysed columns of SITES\n"
    "  --profile SITES     instead of sampling: the log-likelihood of each\n"
    "                      analysed column of SITES over rates spaced evenly on a\n"
    "                      log scale from 0.000001 to 10 (the range of\n"
    "                      talwick-fit's search) and class-1 frequencies 0.01 to\n"
    "                      0.99, as the data give it (both classes kept)\n"
    "  --grid RxF          with --profile: R rates and F frequencies (default\n"
    "                      141x99: twenty rates a power of ten, frequencies by\n"
    "                      0.01); more than 1000x1000 points needs --force\n"
    "  --force             with --grid: take a grid above 1000x1000 (each point\n"
    "                      costs about 16 microseconds and 133 bytes of files)\n"
    "  SITES               site numbers and ranges joined by commas: 13,15,40-60\n"
    "  resmax, seqprint, showpdb, loudness   as for talwick\n"
    "\n"
    "Writes, into the current folder:\n"
    "  site_distribs.out   every column's surface: rates 0 to 100 by 0.5, class-1\n"
    "                      frequencies 0 to 0.95 by 0.05, the likelihood times\n"
    "                      10000 (not with --per-site or --profile)\n"
    "  site_distribs.svg   a heat map of the columns' average surface\n"
    "  N_distrib.out       with --per-site: column N's surface\n"
    "  N_distrib.svg       with --per-site: its heat map\n"
    "  randsite.crypt      drawn pairs: 10000 lines \"n rate frequency\", or with\n"
    "                      --per-site one line \"site rate frequency\" per column\n"
    "                      (not with --profile)\n"
    "  profile_N.tsv       with --profile: column N's grid, a table with the\n"
    "                      columns rate, class1_freq and lnl (log-likelihood)\n"
    "  profile_N.svg       with --profile: its heat map of the log-likelihood\n"
    "                      below the maximum, the maximum marked and the 95 %\n"
    "                      region (within 3.00 of the maximum) outlined\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage and the\n"
    "                      reports of the surfaces\n"
    "Sites are alignment columns counted from 0.\n";

[[noreturn]] void Refuse(const std::string& message) {
  FatalExit(kExitFailure, stderr, "%s: %s\n%s", ProgramName(), message.c_str(), kUsage);
}

// The largest grid taken without --force.  Measured on the kinase example: a
// grid point costs about 16 microseconds, 8 bytes of memory and 133 bytes of
// files (61 in the table, 72 in the picture), so a 1000x1000 grid takes 16 s,
// 16 MB and 133 MB per site, and a 10000x10000 one 27 minutes, 0.8 GB and 13 GB.
constexpr long kPlainGridPoints = 1000L * 1000L;
constexpr double kSecondsPerPoint = 16e-6;
constexpr double kFileBytesPerPoint = 133.0;

// The value of an option given as "--name=value" or "--name value".
bool TakeValue(int argc, char** argv, int* k, const char* name, std::string* value) {
  const char* text = nullptr;
  if (!OptionValue(name, k, argc, argv, &text)) return false;
  if (text == nullptr) Refuse(std::string(name) + " needs a value");
  *value = text;
  return true;
}

// "RxF": two whole numbers of at least 2.  A grid of more points than
// 1000x1000 needs `force`.
void ReadGrid(const std::string& text, bool force, int* rates, int* freqs) {
  int used = 0;
  if (std::sscanf(text.c_str(), "%dx%d%n", rates, freqs, &used) != 2 ||
      used != static_cast<int>(text.size()) || *rates < 2 || *freqs < 2 || *rates > 10000 ||
      *freqs > 10000) {
    Refuse("--grid takes two whole numbers from 2 to 10000 joined by x (71x99), not '" + text +
           "'");
  }
  const long points = static_cast<long>(*rates) * *freqs;
  if (points > kPlainGridPoints && !force) {
    char message[320];
    snprintf(message, sizeof message,
             "--grid %s is %ld points per site, more than 1000x1000: about %.0f s and %.1f GB "
             "of files per site; add --force to run it",
             text.c_str(), points, points * kSecondsPerPoint, points * kFileBytesPerPoint / 1e9);
    Refuse(message);
  }
}

std::vector<int> ReadSites(const std::string& option, const std::string& text) {
  std::vector<int> sites;
  std::string error;
  if (!ParseSiteList(text, NumSites - 1, &sites, &error)) {
    Refuse(option + " " + text + ": " + error);
  }
  return sites;
}

// "Site 13: class 1 (A) DE, class 2 (K) HKR; fit: rate 3.02, class-1
// frequency 0.516".
std::string ProfileTitle(const Run_& run, int site) {
  std::string one;
  std::string two;
  for (int r = 0; r < kNumResidues; r++) {
    if (run.split[site][r] == 1) one += AA_List[r];
    if (run.split[site][r] == 2) two += AA_List[r];
  }
  char fit[128];
  snprintf(fit, sizeof fit, "; fit: rate %.3g, class-1 frequency %.3f", run.siteRates[site],
           run.classFreqs[site][0]);
  return "Site " + std::to_string(site) + ": class 1 (A) " + one + ", class 2 (K) " + two + fit;
}

void WriteProfiles(Run_* run, const std::vector<int>& sites, int rateCount, int freqCount) {
  AddModelA(run->tree, run->classFreqs, run->startRate, nullptr);
  const std::vector<double> rates = ProfileRates(rateCount);
  const std::vector<double> freqs = ProfileFreqs(freqCount);
  int written = 0;
  for (const int site : sites) {
    if (run->useMask[site] <= 0) continue;
    const ProfileGrid_ grid = ProfileSurface(run->tree, run->split[site], site, rates, freqs);
    const std::string stem = "profile_" + std::to_string(site);
    PendingOutput_ table;
    WriteProfileTable(begin_output(&table, (stem + ".tsv").c_str()), grid);
    finish_output(&table);
    PendingOutput_ picture;
    DrawProfile(begin_output(&picture, (stem + ".svg").c_str()), grid, ProfileTitle(*run, site));
    finish_output(&picture);
    written++;
  }
  fprintf(stderr, "%s: wrote the profiles of %d analysed sites of the %zu listed\n",
          ProgramName(), written, sites.size());
}

}  // namespace

static int SurfaceMain(int argc, char** argv) {
  // The integers of the command line go on to the pipeline; the options are
  // taken out first.  Site lists are read once the alignment is known.
  bool perSite = false;
  bool perSiteList = false;
  std::string perSiteText;
  bool profile = false;
  std::string profileText;
  std::string gridText;
  bool force = false;
  std::vector<char*> words = {argv[0]};
  for (int k = 1; k < argc; k++) {
    std::string value;
    if (std::strcmp(argv[k], "--per-site") == 0) {
      perSite = true;
    } else if (std::strncmp(argv[k], "--per-site=", 11) == 0) {
      perSite = perSiteList = true;
      perSiteText = argv[k] + 11;
    } else if (TakeValue(argc, argv, &k, "--profile", &value)) {
      profile = true;
      profileText = value;
    } else if (TakeValue(argc, argv, &k, "--grid", &value)) {
      gridText = value;
    } else if (std::strcmp(argv[k], "--force") == 0) {
      force = true;
    } else if (LooksLikeOption(argv[k])) {
      FatalExit(kExitFailure, stderr, "%s: unknown option '%s'\n%s", ProgramName(), argv[k],
                kUsage);
    } else {
      words.push_back(argv[k]);
    }
  }
  if (profile && perSite) Refuse("--profile and --per-site are two different runs; choose one");
  if (!gridText.empty() && !profile) Refuse("--grid goes with --profile");
  if (force && gridText.empty()) Refuse("--force goes with --grid");
  int rateCount = 141;
  int freqCount = 99;
  if (!gridText.empty()) ReadGrid(gridText, force, &rateCount, &freqCount);
  words.push_back(nullptr);
  // The run's storage lives until the process ends.
  static Run_ run;
  RunToSiteParameters(&run, static_cast<int>(words.size()) - 1, words.data());

  SurfaceSet_ surfaces;
  if (profile) {
    WriteProfiles(&run, ReadSites("--profile", profileText), rateCount, freqCount);
  } else if (!perSite) {
    SimpleModelSample(run.tree, run.useMask, run.freqs, run.seqs, run.split, run.testSite,
                      run.classFreqs, &run.startRate, run.siteLnL, run.siteRates, &surfaces);
    const std::string title = "Likelihood surface, average of " +
                              std::to_string(surfaces.counted) + " sites";
    WriteSurfacePicture("site_distribs.svg", surfaces.average, title);
  } else {
    std::vector<int> chosen;
    if (perSiteList) chosen = ReadSites("--per-site", perSiteText);
    SimpleModelSample2(run.tree, run.useMask, run.freqs, run.seqs, run.split, run.testSite,
                       run.classFreqs, &run.startRate, run.siteLnL, run.siteRates, &surfaces,
                       perSiteList ? &chosen : nullptr);
    for (const SurfaceGrid_& grid : surfaces.sites) {
      const std::string name = std::to_string(grid.site) + "_distrib.svg";
      const std::string title = "Likelihood surface of site " + std::to_string(grid.site);
      WriteSurfacePicture(name.c_str(), grid, title);
    }
  }
  fflush(nullptr);
  return kExitOk;
}

int main(int argc, char** argv) {
  return RunMain(argc, argv, "talwick-surface", kHelp, SurfaceMain);
}
