// The talwick program: the simulation pipeline in the working folder.
#include "programs/help.h"
#include "programs/pipeline.h"

using namespace talwick;

namespace {

const char kHelp[] =
    "Usage: talwick [resmax] [seqprint] [showpdb] [loudness]\n"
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
    "  the sequence file   PIR records\n"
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
    "Writes, into the current folder:\n"
    "  tree.out            the pruned, unrooted tree in Newick form\n"
    "  seq.out             the simulated alignment in PIR form: in a simulated\n"
    "                      column A stands for the first class (residues below the\n"
    "                      mean) and K for the second; every other column is G\n"
    "  <seed>_SimSeqs.out  one line per simulated column: site, frequency of the\n"
    "                      first class, rate\n"
    "  <seed>_SimSeqs.tsv  the same as a table with a header row: site, rate,\n"
    "                      freq_class0\n"
    "  standard output     the site masks as PIR records\n"
    "  standard error      the banner, the usage block and one line per stage\n"
    "Sites are alignment columns counted from 0.\n";

}  // namespace

int main(int argc, char** argv) {
  AnswerHelpOrVersion(argc, argv, "talwick", kHelp);
  return RunTalwick(argc, argv);
}
