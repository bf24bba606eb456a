// The talwick program: the simulation pipeline in the working folder.
#include "programs/entry.h"
#include "programs/help.h"
#include "programs/pipeline.h"
#include "programs/replicates.h"

using namespace talwick;

namespace {

// Adjacent literals join into one string, so each line carries its own newline. Defaults and file
// names are typed in by hand, so a change to an option, a default or an output must be repeated
// here. As an example of the seed rule below, a control_file seed of 7 with --replicates 3 uses
// seeds 7, 8 and 9, and the last data set goes to replicates/9.pir and replicates/9.fasta.
const char kHelp[] =
    "Usage: talwick [--replicates N] [--threads N] [resmax] [seqprint] [showpdb]\n"
    "               [loudness]\n"
    "\n"
    "Simulates two-state data down a tree.  Keeps the alignment columns whose\n"
    "residues differ in the property of \"splitdef\" and hold no gap, splits each\n"
    "column's residues into two classes (below the column's mean property value,\n"
    "and the rest) and draws the column's history down the tree with the rate and\n"
    "class frequency fitted for it by talwick-fit.  The same seed gives the same\n"
    "bytes.\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        the tree file's name, the sequence file's name, the test\n"
    "                      site, the starting rate, a factor, the random seed, five\n"
    "                      restriction flags and one more integer\n"
    "  the tree file       Newick; every branch has a length\n"
    "  the sequence file   an alignment in PIR, FASTA, Stockholm or Clustal form,\n"
    "                      told by its first line; capitals are residues, '-' is a\n"
    "                      gap, X no residue like a gap, other letters and '.' are\n"
    "                      missing data ('.' in Stockholm is a gap)\n"
    "  splitdef            the 20 residue letters, then their 20 property values\n"
    "  SiteL.crypt         the fitted rate and class frequency of every analysed\n"
    "                      column (written by talwick-fit)\n"
    "\n"
    "Words, read in this order, each optional:\n"
    "  resmax              the largest number of different residues a column may\n"
    "                      hold to enter the residue-count mask (default 2)\n"
    "  seqprint, showpdb   echoed in the usage block only (default 0)\n"
    "  loudness            verbosity: -1 silences the mask listings on standard\n"
    "                      output; 1 to 4 add diagnostics on standard error\n"
    "                      (default 0)\n"
    "\n"
    "Options, anywhere on the line:\n"
    "  --replicates N      simulate N data sets with the seeds seed, seed+1, ...,\n"
    "                      seed+N-1 of control_file, reading the inputs once;\n"
    "                      replicate s is the data set of a plain run with seed s\n"
    "  --threads N         spread the replicates over N threads; 0 (the default)\n"
    "                      takes every core the process may use; the files are\n"
    "                      the same for every N\n"
    "\n"
    "Writes, into the current folder:\n"
    "  tree.out            the pruned, unrooted tree in Newick form\n"
    "  seq.out             the simulated alignment in PIR form: in a simulated\n"
    "                      column A stands for class 1 (residues below the mean)\n"
    "                      and K for class 2; every other column is G\n"
    "  <seed>_SimSeqs.out  one line per simulated column: site, class-1\n"
    "                      frequency, rate\n"
    "  <seed>_SimSeqs.tsv  the same as a table with a header row: site, rate,\n"
    "                      class1_freq\n"
    "  standard output     the site masks as PIR records\n"
    "With --replicates, tree.out once and, for every replicate's seed s, instead\n"
    "of seq.out and the two tables:\n"
    "  replicates/s.pir    the simulated alignment in PIR form\n"
    "  replicates/s.fasta  the same in FASTA form\n"
    "  replicates/s_SimSeqs.out, replicates/s_SimSeqs.tsv   its tables\n"
    "  standard error      the banner, the usage block and one line per stage\n"
    "Sites are alignment columns counted from 0.\n";

}  // namespace

// Chooses between a replicate run and a single run. Either way the chosen run's return value is
// handed back unchanged as this function's result.
static int TalwickMain(int argc, char** argv) {
  ReplicateOptions_ options;
  // Has to come before either run: argc is passed by address so that the count can drop as options
  // are taken out, and the remaining words are read by position. In "talwick --replicates 5 3" the
  // 3 must end up as the first word, resmax; with the option still in place, it would stand where
  // resmax is expected.
  TakeReplicateOptions(&argc, argv, &options);
  // Any count above 0 takes this branch, so --replicates 1 also writes under replicates/ instead
  // of to seq.out. A count of 0 falls through to the plain run.
  if (options.replicates > 0) return RunReplicates(argc, argv, options);
  // The options are not passed on here, so a thread count given without --replicates does not
  // reach the plain run through this call.
  return RunTalwick(argc, argv);
}

// TalwickMain is handed over as a function for RunMain to use, together with the program's name
// and help text, and the process exits with whatever RunMain returns.
int main(int argc, char** argv) {
  return RunMain(argc, argv, "talwick", kHelp, TalwickMain);
}
