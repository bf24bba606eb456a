// talwick-surface: the likelihood surface of every selected site over a grid
// of rates and class-1 frequencies, with (rate, frequency) pairs drawn from
// the surfaces into "randsite.crypt".
//
//   talwick-surface [--per-site] [resmax] [seqprint] [showpdb] [loudness]
//
// It runs `talwick`'s stages up to reading "SiteL.crypt", writing neither
// "tree.out" nor "seq.out".  Then, by default, one grid of rates 0 to 100 for
// every site: the surfaces go to "site_distribs.out", 10000 pairs are drawn
// from their average, and "site_distribs.svg" shows the average surface.
// With --per-site the rates of each of sites 0 to 29 are scaled to its fitted
// rate: each surface goes to "<site>_distrib.out" with its picture
// "<site>_distrib.svg", and one pair per site is drawn from its own surface.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/globals.h"
#include "programs/help.h"
#include "programs/pipeline.h"
#include "surfaces/pictures.h"
#include "surfaces/sampling.h"

using namespace talwick;

namespace {

const char kHelp[] =
    "Usage: talwick-surface [--per-site] [resmax] [seqprint] [showpdb] [loudness]\n"
    "\n"
    "Evaluates each analysed column's likelihood over a grid of rates and\n"
    "first-class frequencies, writes the surfaces with their pictures, and draws\n"
    "(rate, frequency) pairs from them.  It selects and splits the columns as\n"
    "talwick does and reads their fitted parameters.\n"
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
    "  resmax, seqprint, showpdb, loudness   as for talwick\n"
    "\n"
    "Writes, into the current folder:\n"
    "  site_distribs.out   every column's surface: rates 0 to 100 by 0.5, first-\n"
    "                      class frequencies 0 to 0.95 by 0.05, the likelihood\n"
    "                      times 10000 (not with --per-site)\n"
    "  site_distribs.svg   a heat map of the columns' average surface\n"
    "  N_distrib.out       with --per-site: column N's surface\n"
    "  N_distrib.svg       with --per-site: its heat map\n"
    "  randsite.crypt      drawn pairs: 10000 lines \"n rate frequency\", or with\n"
    "                      --per-site one line \"site rate frequency\" per column\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage and the\n"
    "                      reports of the surfaces\n"
    "Sites are alignment columns counted from 0.\n";

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, "talwick-surface", kHelp);
  // The integers of the command line go on to the pipeline; the option is
  // taken out first.
  bool perSite = false;
  std::vector<char*> words = {argv[0]};
  for (int k = 1; k < argc; k++) {
    if (std::strcmp(argv[k], "--per-site") == 0) {
      perSite = true;
    } else if (std::strncmp(argv[k], "--", 2) == 0) {
      FatalExit(kExitFailure, stderr,
                "talwick-surface: unknown option '%s'\n"
                "usage: talwick-surface [--per-site] [resmax] [seqprint] [showpdb] [loudness]\n",
                argv[k]);
    } else {
      words.push_back(argv[k]);
    }
  }
  words.push_back(nullptr);
  // The run's storage lives until the process ends.
  static Run_ run;
  RunToSiteParameters(&run, static_cast<int>(words.size()) - 1, words.data());

  SurfaceSet_ surfaces;
  if (!perSite) {
    SimpleModelSample(run.tree, run.useMask, run.freqs, run.seqs, run.split, run.testSite,
                      run.classFreqs, &run.startRate, run.siteLnL, run.siteRates, &surfaces);
    const std::string title = "Likelihood surface, average of " +
                              std::to_string(surfaces.counted) + " sites";
    WriteSurfacePicture("site_distribs.svg", surfaces.average, title);
  } else {
    SimpleModelSample2(run.tree, run.useMask, run.freqs, run.seqs, run.split, run.testSite,
                       run.classFreqs, &run.startRate, run.siteLnL, run.siteRates, &surfaces);
    for (const SurfaceGrid_& grid : surfaces.sites) {
      const std::string name = std::to_string(grid.site) + "_distrib.svg";
      const std::string title = "Likelihood surface of site " + std::to_string(grid.site);
      WriteSurfacePicture(name.c_str(), grid, title);
    }
  }
  fflush(nullptr);
  return kExitOk;
}
