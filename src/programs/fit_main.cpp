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
  // Nothing to fit is refused rather than answered with an empty "SiteL.crypt".
  int selected = 0;
  for (int i = 0; i < NumSites; i++) selected += run.useMask[i] > 0 ? 1 : 0;
  if (selected == 0) {
    FatalExit(kExitFailure, stderr,
              "%s: no column of '%s' is kept, so there is no site to fit and no SiteL.crypt is "
              "written (see the column summary above)\n",
              ProgramName(), run.seqFileName);
  }
  if (loudness > 0 && (run.testSite < 0 || run.testSite >= NumSites || run.useMask[run.testSite] <= 0)) {
    FatalExit(kExitFailure, stderr,
              "%s: at loudness %d only the test site is fitted, and test site %d of control_file "
              "is not a kept site (sites 0 to %d)\n",
              ProgramName(), loudness, run.testSite, NumSites - 1);
  }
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
