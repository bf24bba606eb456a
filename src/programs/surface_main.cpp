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
#include "programs/pipeline.h"
#include "surfaces/pictures.h"
#include "surfaces/sampling.h"

using namespace talwick;

int main(int argc, char** argv) {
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
  StartRun(&run, static_cast<int>(words.size()) - 1, words.data(), false);
  ReadTreeAndAlignment(&run);
  SelectSites(&run);
  SplitSites(&run);
  ReadSiteParameters(&run);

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
