// talwick-fit: fits each selected site's rate and class-1 frequency by
// maximum likelihood and writes them to "SiteL.crypt" (and the readable
// "SiteL.out", and the table "SiteL.tsv", with --intervals also holding each
// site's profile-likelihood intervals) for later `talwick` runs on the same
// tree, alignment and "splitdef".  It takes the same command line and "control_file" as
// `talwick` and runs the same stages up to the class frequencies, but writes
// neither "tree.out" nor "seq.out".
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "likelihood/fitting.h"
#include "likelihood/parallel_fit.h"
#include "model/sitefile.h"
#include "programs/commands.h"
#include "programs/entry.h"
#include "programs/help.h"
#include "programs/options.h"
#include "programs/pipeline.h"
#include "likelihood/tables.h"

using namespace talwick;

namespace {

// The text RunMain shows for --help; WriteHelp adds the shared words, the exit statuses and the
// version after it, so none of them is repeated here. The option names must match those FitMain
// takes off the command line, and the file names those it writes, as nothing ties the two
// together.
const char kHelp[] =
    "Usage: talwick-fit [--threads N] [--intervals] [--conditional]\n"
    "                   [--integrate-frequency] [resmax] [seqprint] [showpdb]\n"
    "                   [loudness]\n"
    "\n"
    "Fits each analysed column's rate and class-1 frequency by maximum\n"
    "likelihood on the tree, for later talwick runs on the same tree, alignment\n"
    "and \"splitdef\".  It selects and splits the columns as talwick does: class 1\n"
    "of a column holds its residues below the column's mean property value (A in\n"
    "a simulated alignment), class 2 the rest (K).\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        as talwick: the tree file, the sequence file, the test\n"
    "                      site, the starting rate of every fit, and the rest\n"
    "  the tree file       Newick; every branch has a length\n"
    "  the sequence file   an alignment in PIR, FASTA, Stockholm or Clustal form,\n"
    "                      told by its first line; capitals are residues, '-' is a\n"
    "                      gap, X no residue like a gap, other letters and '.' are\n"
    "                      missing data ('.' in Stockholm is a gap)\n"
    "  splitdef            the 20 residue letters, then their 20 property values\n"
    "\n"
    "Options:\n"
    "  --threads N         fit the columns on N threads; 0 or no option uses every\n"
    "                      core the process may run on, 1 fits them one by one.\n"
    "                      Every file and line written is the same, in the same\n"
    "                      order, for every N\n"
    "  --intervals         also find each fitted column's 95 % profile-likelihood\n"
    "                      intervals of the rate and the class-1 frequency for\n"
    "                      SiteL.tsv; this takes about ten times as long as the\n"
    "                      fit\n"
    "  --conditional       fit each column with its likelihood divided by the\n"
    "                      chance that a column is one the fit keeps (each class\n"
    "                      on two tips or more; on one or more where some tip\n"
    "                      shows no class): rates without the upward bias of\n"
    "                      fitting only the kept columns, for reading rates and\n"
    "                      their intervals.  SiteL.crypt, SiteL.out and SiteL.tsv\n"
    "                      then hold the conditional rates, frequencies,\n"
    "                      log-likelihoods and intervals.  Without it the fit is\n"
    "                      the plain likelihood of the column\n"
    "  --integrate-frequency\n"
    "                      fit each column's rate by its likelihood averaged over\n"
    "                      the class-1 frequency (uniform on 0 to 1, 64-node\n"
    "                      Gauss-Legendre rule), and give the frequency's\n"
    "                      posterior mean at that rate: rates with the least\n"
    "                      bias, the ones to read as numbers.  SiteL.crypt,\n"
    "                      SiteL.out and SiteL.tsv then hold those rates,\n"
    "                      frequencies and log averaged likelihoods; with\n"
    "                      --intervals the rate interval is that of the\n"
    "                      averaged likelihood and the frequency interval that\n"
    "                      of the plain fit.  With --conditional as well, the\n"
    "                      averaged likelihood is divided by the chance,\n"
    "                      averaged alike, that a column is one the fit keeps:\n"
    "                      the fit of the kept columns with the least bias, and\n"
    "                      the one whose rate intervals hold the truth at about\n"
    "                      95 %; the frequency interval is then the conditional\n"
    "                      fit's\n"
    "\n"
    "Words, read in this order, each optional:\n"
    "  resmax              the largest number of different residues a column may\n"
    "                      hold to enter the residue-count mask (default 2)\n"
    "  seqprint, showpdb   echoed in the usage block only (default 0)\n"
    "  loudness            verbosity (default 0); above 0 a debugging run that\n"
    "                      fits only the control file's test site and writes\n"
    "                      SiteL.test.crypt, SiteL.test.out and SiteL.test.tsv\n"
    "                      instead of the three files below, which it leaves as\n"
    "                      they are\n"
    "\n"
    "Writes, into the current folder (each under a temporary name, renamed when\n"
    "complete, so a fit that is stopped leaves the earlier files as they were):\n"
    "  SiteL.crypt         one record per analysed column: site, rate, class-1\n"
    "                      frequency, log-likelihood, the two classes' residues\n"
    "  SiteL.out           the same as readable lines\n"
    "  SiteL.tsv           a table with a header row: site, rate, class1_freq,\n"
    "                      class2_freq, log_likelihood, fitted (yes/no), rate_lo,\n"
    "                      rate_hi, freq_lo, freq_hi (with --intervals: the 95 %\n"
    "                      intervals of the rate and the class-1 frequency, where\n"
    "                      the log-likelihood, best over the other value, lies\n"
    "                      1.92 below the maximum; NA without), at_bound (no, or\n"
    "                      what reached an end of the search, rates 0.000001 to\n"
    "                      10 and class-1 frequencies 0.00001 to 0.9999999,\n"
    "                      joined by commas: rate when the fitted rate is 10 or\n"
    "                      more, and each interval end cut there), n_with_residue\n"
    "                      (sequences with a residue at the site); NA where a\n"
    "                      value is missing\n"
    "  standard output     the site masks and one line per fitted column\n"
    "  standard error      the banner, the usage block and one line per stage\n"
    "Sites are alignment columns counted from 0.\n";

}  // namespace

// Works in three phases: it takes its own options off the command line, runs the shared stages up
// to the split, then fits and writes. The refusals stand before the fit, so a run that ends in one
// of them has touched no SiteL file. Results are kept by column number, 0 to NumSites - 1, with
// useMask saying which columns count, so a column that is left out still has its place in every
// array.
static int FitMain(int argc, char** argv) {
  // Must go together with its value: in `--threads 4 3` a 4 left behind would be read by position
  // as resmax.
  const int threads = TakeThreadsOption(&argc, argv, "talwick-fit");
  // TakeFlag closes the gap in argv and lowers argc, so a flag may stand anywhere among the words.
  // `talwick-fit --intervals 3` becomes `talwick-fit 3`, and StartRun finds 3 in the place of
  // resmax.
  const bool wantIntervals = TakeFlag(&argc, argv, "--intervals");
  const bool conditional = TakeFlag(&argc, argv, "--conditional");
  // Independent of --conditional, so there are four kinds of fit: plain, conditional, averaged,
  // and averaged with the averaged chance divided out. Neither flag is refused beside the other;
  // both go on to FitSitesOnThreads as they are.
  const bool integrated = TakeFlag(&argc, argv, "--integrate-frequency");
  // The run's storage lives until the process ends.
  static Run_ run;
  // Set before StartRun, so that it holds for every stage from there on.
  run.fitsRates = true;
  StartRun(&run, argc, argv, false);
  ReadTreeAndAlignment(&run);
  // The order of the stages is fixed: the selection works on the alignment's columns, and it sets
  // the mask and the split on which all the code below rests.
  SelectAndSplitSites(&run);
  // Nothing to fit is refused rather than answered with an empty "SiteL.crypt".
  int selected = 0;
  // A column is kept when its mask is above 0, the same test as the one for the test site below.
  // Masks of 1, 0 and 2 count as two kept columns.
  for (int i = 0; i < NumSites; i++) selected += run.useMask[i] > 0 ? 1 : 0;
  if (selected == 0) {
    FatalExit(kExitFailure, stderr,
              "%s: no column of '%s' is kept, so there is no site to fit and no SiteL.crypt is "
              "written (see the column summary above)\n",
              ProgramName(), run.seqFileName.c_str());
  }
  // The range is tested before the mask, because the test site comes from control_file and may lie
  // outside the alignment. With 120 columns a test site of 120 is refused without reading
  // useMask[120]. At loudness 0 all kept columns are fitted, so the test site does not matter
  // here.
  if (loudness > 0 &&
      (run.testSite < 0 || run.testSite >= NumSites || run.useMask[run.testSite] <= 0)) {
    FatalExit(kExitFailure, stderr,
              "%s: at loudness %d only the test site is fitted, and test site %d of control_file "
              "is not a kept site (sites 0 to %d)\n",
              ProgramName(), loudness, run.testSite, NumSites - 1);
  }
  // A site left unfitted (all but the test site when loudness is above 0)
  // keeps the start rate and a log-likelihood of 0.
  for (int i = 0; i < NumSites; i++) {
    // Done for every column before the fit, because the writers below get both arrays whole. A
    // kept site that the fit passes over is then written with these values.
    run.siteRates[i] = run.startRate;
    run.siteLnL[i] = 0.0;
  }
  // With --intervals each site's intervals are found on the thread that fits
  // it.
  std::vector<SiteInterval_> intervals;
  if (wantIntervals) {
    fputs("talwick-fit: finding each fitted site's 95 % intervals as well\n", stderr);
    // One slot for each column, not for each kept column, so that slots go by site number like the
    // other arrays. The size must be final here: FitSitesOnThreads gets the address of the first
    // slot, and a later resize could move the storage.
    intervals.resize(static_cast<size_t>(NumSites));
  }
  if (integrated) {
    fputs("talwick-fit: fitting each site's rate with the class-1 frequency integrated out\n",
          stderr);
  }
  if (conditional) {
    fputs("talwick-fit: fitting each site with its likelihood conditioned on the column being one "
          "the fit keeps\n",
          stderr);
  }
  // The results come back in place, in classFreqs, siteLnL and siteRates. A null pointer for the
  // intervals means that none are looked for. ScanNull in pairnull.cpp calls the same function
  // without the last three arguments and so gets the plain fit, whatever flags were used here.
  FitSitesOnThreads(run.tree, run.useMask, run.freqs, run.seqs, run.split, run.testSite,
                    run.classFreqs, &run.startRate, run.siteLnL, run.siteRates, threads,
                    wantIntervals ? intervals.data() : nullptr, conditional, integrated);
  // A debugging run (loudness above 0) fits only the test site, so it writes
  // files of its own and leaves the results of a full fit as they are.
  const bool debugging = loudness > 0;
  if (debugging) {
    // The call names its files, whereas printsitecorr in the other branch takes no names. A
    // debugging run must come this way, or its one fitted site would replace the SiteL.crypt that
    // later talwick runs read. Both calls cover the sites 0 to NumSites - 1 inclusive and get the
    // mask.
    WriteSiteFiles("SiteL.test.crypt", "SiteL.test.out", run.split, run.siteRates, run.classFreqs,
                   run.siteLnL, 0, NumSites - 1, run.useMask);
  } else {
    printsitecorr(run.split, run.siteRates, run.classFreqs, run.siteLnL, 0, NumSites - 1,
                  run.useMask);
  }
  const char* tableName = debugging ? "SiteL.test.tsv" : "SiteL.tsv";
  PendingOutput_ pending;
  // The table grows under a temporary name and takes its own in finish_output, so a run stopped
  // between the two leaves the earlier table whole. Nothing may be written to `table` after
  // finish_output.
  FILE* table = begin_output(&pending, tableName);
  // The null pointer stands for a run without --intervals, whose interval fields are NA.
  WriteSiteTable(table, run.useMask, run.classFreqs, run.siteLnL, run.siteRates, run.seqs,
                 wantIntervals ? intervals.data() : nullptr);
  finish_output(&pending);  // checks every write
  // Comes after finish_output, because the message says that all three files are written.
  if (debugging) {
    fprintf(stderr,
            "talwick-fit: loudness %d fits only the test site %d; wrote SiteL.test.crypt, "
            "SiteL.test.out and SiteL.test.tsv and left SiteL.crypt, SiteL.out and SiteL.tsv "
            "as they were\n",
            loudness, run.testSite);
  }
  // With a null argument fflush empties the buffers of all output streams, so the masks and fit
  // lines on standard output are handed over before the status is returned.
  fflush(nullptr);
  return kExitOk;
}

// RunMain answers --help, -h and --version itself, from kHelp, and calls FitMain only when none of
// them is given. The folder lock is left at RunMain's default, unlike in talwick-pairs, which
// turns it off and takes locks of its own.
int main(int argc, char** argv) {
  return RunMain(argc, argv, "talwick-fit", kHelp, FitMain);
}
