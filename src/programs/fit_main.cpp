// talwick-fit: fits each selected site's rate and class-1 frequency by
// maximum likelihood and writes them to "SiteL.crypt" (and the readable
// "SiteL.out") for later `talwick` runs on the same tree, alignment and
// "splitdef".  It takes the same command line and "control_file" as
// `talwick` and runs the same stages up to the class frequencies, but writes
// neither "tree.out" nor "seq.out".
#include "base/fatal.h"
#include "base/globals.h"
#include "programs/pipeline.h"
#include "likelihood/fitting.h"
#include "model/sitefile.h"

using namespace talwick;

int main(int argc, char** argv) {
  // The run's storage lives until the process ends.
  static Run_ run;
  StartRun(&run, argc, argv, false);
  ReadTreeAndAlignment(&run);
  SelectAndSplitSites(&run);
  // A site left unfitted (all but the test site when loudness is above 0)
  // keeps the start rate and a log-likelihood of 0.
  for (int i = 0; i < kMaxSites; i++) {
    run.siteRates[i] = run.startRate;
    run.siteLnL[i] = 0.0;
  }
  SimpleModel2(run.tree, run.useMask, run.freqs, run.seqs, run.split, run.testSite, run.classFreqs,
               &run.startRate, run.siteLnL, run.siteRates);
  printsitecorr(run.split, run.siteRates, run.classFreqs, run.siteLnL, 0, NumSites - 1,
                run.useMask);
  fflush(nullptr);
  return kExitOk;
}
