// talwick-colour: colours every branch of the tree by how much better a
// change of state on it explains one site than no change.
//
//   talwick-colour SITE [resmax] [seqprint] [showpdb] [loudness]
//
// It runs `talwick`'s stages up to reading "SiteL.crypt", writing neither
// "tree.out" nor "seq.out".  Every site of the mask in use gets its own rate
// and class frequencies; the likelihood of SITE is completed at every node,
// each branch's log-likelihood of a change (lc) and of none (lnc) is computed
// and the branches are coloured by lc - lnc.  The coloured tree goes to
// "tree_colour.out" (with the node report on standard error), its picture to
// "tree_colour.svg" and every branch's values to "branch_changes.tsv".  SITE must be a site of the
// mask in use whose likelihood is above 0.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "programs/entry.h"
#include "programs/help.h"
#include "programs/options.h"
#include "programs/pipeline.h"
#include "surfaces/likechange.h"
#include "surfaces/pictures.h"
#include "tree/treeout.h"

using namespace talwick;

namespace {

const char kHelp[] =
    "Usage: talwick-colour SITE [resmax] [seqprint] [showpdb] [loudness]\n"
    "\n"
    "Colours every branch of the tree by how much better a change of class on\n"
    "it explains column SITE than no change (lc - lnc), and draws the tree.\n"
    "It selects and splits the columns as talwick does and gives each analysed\n"
    "column its fitted rate and frequencies.\n"
    "\n"
    "Reads, from the current folder:\n"
    "  control_file        as talwick: the tree file, the sequence file, and the\n"
    "                      rest\n"
    "  the tree file       Newick; every branch has a length\n"
    "  the sequence file   an alignment in PIR, FASTA, Stockholm or Clustal form,\n"
    "                      told by its first line; capitals are residues, '-' is a\n"
    "                      gap, X no residue like a gap, other letters and '.' are\n"
    "                      missing data ('.' in Stockholm is a gap)\n"
    "  splitdef            the 20 residue letters, then their 20 property values\n"
    "  SiteL.crypt         the fitted parameters of every analysed column\n"
    "\n"
    "Words, read in this order:\n"
    "  SITE                the column to show; an analysed column whose likelihood\n"
    "                      is above 0\n"
    "  resmax, seqprint, showpdb, loudness   as for talwick, each optional\n"
    "\n"
    "Writes, into the current folder:\n"
    "  tree_colour.out     the tree with its branch colours, as tree.out\n"
    "  tree_colour.svg     the tree drawn to scale, each tip labelled with its\n"
    "                      name and its residue in column SITE, each branch in\n"
    "                      a colour of an ordered scale that readers with colour\n"
    "                      blindness can tell apart: orange where a change on\n"
    "                      the branch is more likely than none, purple where no\n"
    "                      change is, grey where the two are within 1.11; with a\n"
    "                      legend of the scale in words and numbers\n"
    "  branch_changes.tsv  a table with a header row, one row per branch: node\n"
    "                      (the node below the branch: a tip's name, or # and\n"
    "                      its number), length, lc, lnc, lc_minus_lnc, colour\n"
    "                      (the branch's colour class in tree_colour.out)\n"
    "  standard output     the site masks\n"
    "  standard error      the banner, the usage block, one line per stage and a\n"
    "                      report of every node (lc, lnc, lc - lnc, colour)\n"
    "Sites are alignment columns counted from 0.\n";

constexpr const char* kUsage =
    "usage: talwick-colour SITE [resmax] [seqprint] [showpdb] [loudness]\n";

}  // namespace

static int ColourMain(int argc, char** argv) {
  if (argc < 2) FatalExit(kExitFailure, stderr, "talwick-colour: no site given\n%s", kUsage);
  int site = 0;
  if (!ReadWholeNumber(argv[1], INT_MIN, INT_MAX, &site)) {
    FatalExit(kExitFailure, stderr, "talwick-colour: the site '%s' is not a whole number\n%s",
              argv[1], kUsage);
  }
  std::vector<char*> words = {argv[0]};
  for (int k = 2; k < argc; k++) words.push_back(argv[k]);
  words.push_back(nullptr);
  // The run's storage lives until the process ends.
  static Run_ run;
  RunToSiteParameters(&run, static_cast<int>(words.size()) - 1, words.data());

  if (site < 0 || site >= NumSites || run.useMask[site] <= 0) {
    FatalExit(kExitFailure, stderr,
              "talwick-colour: site %d is not a site of the mask in use (sites 0 to %d)\n", site,
              NumSites - 1);
  }
  AddModelA(run.tree, run.classFreqs, 1.0, nullptr);
  for (int v = 0; v < NumSites; v++) {
    if (run.useMask[v] > 0) SiteModelA(run.tree, v, run.classFreqs[v], run.siteRates[v], nullptr);
  }
  const double lnl = CalcLogLike2(run.tree, run.classFreqs[site], run.split[site], site, 2);
  if (!(lnl > -HUGE_VAL)) {
    FatalExit(kExitFailure, stderr,
              "talwick-colour: the likelihood of site %d is %g; no branch can be coloured\n",
              site, std::exp(lnl));
  }
  CalcLikeChange(run.tree, nullptr, run.classFreqs, 2);
  LikeChangeColor(run.tree, site);
  PendingOutput_ tree;
  treeprint(begin_output(&tree, "tree_colour.out"), run.tree, nullptr, -1);
  finish_output(&tree);
  PendingOutput_ branches;
  WriteBranchChanges(begin_output(&branches, "branch_changes.tsv"), run.tree, site);
  finish_output(&branches);
  WriteTreePicture("tree_colour.svg", run.tree, site);
  fflush(nullptr);
  return kExitOk;
}

int main(int argc, char** argv) {
  return RunMain(argc, argv, "talwick-colour", kHelp, ColourMain);
}
