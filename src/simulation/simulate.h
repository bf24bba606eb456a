// The simulation: for every site whose mask value is exactly 1, a history of
// the site's two-state character is drawn down the tree with the site's own
// rate and class frequencies, and the tips' sequence rows receive "A" (state 0)
// or "K" (state 1); every other site becomes "G".  Each node takes one draw per
// simulated site, in pre-order from the start node (the node, then its left,
// right and up sides).  One line per simulated site ("%d %lf %lf \n": index,
// class-1 frequency, rate) goes to "<tableNumber>_SimSeqs.out".
#pragma once

#include <cstdio>

#include "../tree/node.h"

namespace talwick {

// The simulation stage.  The arguments freqs, seqs, split, testSite, startRate
// and siteLnL are not used (they complete the fitting routines' argument
// list).  The table is named after tableNumber; the driver passes the run's
// random seed.  Returns not-a-number.
double SimML(TreeNode_* tree, const int* useMask, double** freqs, char** seqs, int** split,
             int testSite, double** classFreqs, double* startRate, double* siteLnL,
             double* siteRates, int tableNumber = 0);

// The work of SimML with the table written to `table` (left open): the
// simulation of every site from 0 to NumSites - 1.
void SimulateSites(TreeNode_* tree, const int* useMask, double** classFreqs,
                   const double* siteRates, FILE* table);

// Draws the states of one site at node and below (away from `from`).
void CalcNewSeq(TreeNode_* node, int site, int nstates, const double* rootFreqs, TreeNode_* from,
                int fromState);

// Draws a state from a list of probabilities: u = random() / 2147483647.0, then
// entries are subtracted until one is strictly greater than what is left; the
// last state when none is.
int getstate(const double* probs, int nstates);

// The walk of getstate for a given draw u; leaves in *u what remains of it.
int PickState(double* u, const double* probs, int nstates);

// Writes "G" at the site into every sequence of the tree.
void BlankSite(TreeNode_* node, int site, TreeNode_* from);

}  // namespace talwick
