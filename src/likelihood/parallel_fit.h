// Fitting the masked sites on several threads.
//
// The sites of a fit are independent: each search reads the tree, the
// alignment and its own split row and writes only its own site's rate,
// frequencies and log-likelihood.  FitSitesOnThreads gives every thread a
// private copy of the tree with working tables for one site at a time, hands
// the sites out in increasing order, and writes each site's lines (the
// "Site ..." line and any search message on standard error, the "site ..."
// line on standard output) in site order as the sites are done.  The arrays it
// fills and the lines it writes are byte for byte those of SimpleModel2, for
// every number of threads.
//
// The tree itself is only read: it receives no branch matrices and no
// likelihood tables.  A run that fits only the test site (loudness above 0)
// and a tree whose searches would write messages of their own (a negative
// branch length that cannot be repaired) or that the site walk cannot lay out
// are fitted by SimpleModel2 itself, on the calling thread.
#pragma once

#include <functional>

#include "../tree/node.h"
#include "../likelihood/fitting.h"

namespace talwick {

// With intervals not null, each fitted site's profile-likelihood intervals
// (ProfileInterval) go to intervals[site], found on the thread that fitted the
// site; the same for every number of threads.
// With conditional set every site is fitted, and its intervals found, with
// the conditional likelihood (FitSitesConditional, MaxLikeConditional).
// With integrated set (and conditional not) each fitted site's rate,
// frequency and log-likelihood are then FitIntegrated's, and so are its
// intervals' rate ends.
// SimpleModel2 on `threads` threads; 0 or less means every core the process
// may run on.  The result is 0.0.
double FitSitesOnThreads(TreeNode_* tree, const int* useMask, double** freqs, char** seqs,
                         int** split, int testSite, double** classFreqs, double* startRate,
                         double* siteLnL, double* siteRates, int threads,
                         SiteInterval_* intervals = nullptr, bool conditional = false,
                         bool integrated = false);

// A hook for the thread that calls FitSitesOnThreads (each thread has its
// own): after each site's lines are written it is called with the sites done
// and the sites to fit.  It may throw to stop the fit: the other threads
// finish the sites they hold, and the exception goes on from
// FitSitesOnThreads.  Empty (the default) calls nothing.  A fit that runs
// SimpleModel2 itself (see above) does not call it.
void SetFitProgress(std::function<void(int done, int total)> progress);

// The number of cores the process may run on (at least 1).
int UsableCores();

// The threads a run asked for with --threads, as it runs them: 0 or less
// means every usable core; more than the usable cores are cut to them, with
// one line on standard error saying so.
int ThreadsToRun(int asked);

}  // namespace talwick
