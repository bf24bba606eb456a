// Which columns the site fit fits, and how likely a column is to be one of
// them.
//
// The fit leaves out a column in which one class is held by at most one
// sequence's share of the tree's rows (FewestPerClass below).  Fitting only the
// columns it keeps with the likelihood of every possible column biases the
// rates upwards, most for slow sites; the conditional fit (talwick-fit
// --conditional) divides each kept column's likelihood by the probability,
// under the same model and tree, that a column with the same tips observed is
// kept.
#pragma once

#include "../tree/node.h"

namespace talwick {

// The sequences of the alignment that stand on a tip of the tree.
int RowsInTree();
// One sequence's share of the rows in the tree, 1 / RowsInTree(); of every
// row when none is marked as in the tree (a caller that never compared the
// names with the tree).
double OneSequenceShare();

// The fewest tips each class must show for the fit to fit the column: a
// column is fitted when its class-1 frequency f (the share of the tips showing
// a class that show class 1) lies strictly between 1/N and 1 - 1/N, 1/N
// being OneSequenceShare().  With every tip showing a class that means at
// least 2 tips of each class; with some tip showing none (a '.' or a
// lower-case letter) 1.
int FewestPerClass(char** seqs, const int* splitRow, int site);

// The probability that the tips which show a class at the site show each
// class at least `fewest` (1 or 2) times, with the site's branch matrices as
// the tree holds them (SiteModelA or a site walk for `siteFreqs` and the
// rate) and siteFreqs at the start node.  Tips showing no class stay unknown.
double KeptProbability(TreeNode_* start, const int* splitRow, int site, const double* siteFreqs,
                       int fewest);

}  // namespace talwick
