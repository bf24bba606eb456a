// Likelihood-change colouring: for one site of the two-state model, how much
// better a change of state on each branch explains the site than no change,
// turned into branch colours for the tree writer.
//
// CalcLikeChange stores, per node and site, the log-likelihood of the site
// with a change on the node's branch (lc) and without one (lnc), from the
// three side vectors that CalcLike2 leaves at every node.  The change measure
// of a branch is lc - lnc.  On trees large enough for the side vectors to
// be rescaled (likelihood/scaling.h), lc and lnc each lack the same sum of
// scale terms, so lc - lnc stays exact.  A site whose side vectors were
// never computed reads them as 0 and gets lc = lnc = minus infinity.
//
// Every routine walks the tree from node, skipping the neighbour it came from
// (null at the start), in the order left, right, up.  Nodes without lc or lnc
// are passed over.
#pragma once

#include <cstdio>

#include "../tree/node.h"

namespace talwick {

// Fills lc and lnc of every node for sites 0 to NumSites-1.  stateFreqs is
// indexed [site][state]; nstates is 1 or 2.  The start node gets new lc and
// lnc vectors.
void CalcLikeChange(TreeNode_* node, TreeNode_* from, double** stateFreqs, int nstates);

// Raises *maxChange and lowers *minChange to the extremes of lc - lnc at the
// site; the caller gives them their starting values.
void LikeChangeMaxMin(const TreeNode_* node, const TreeNode_* from, int site, double* maxChange,
                      double* minChange);
// Sum and sum of squares of lc - lnc at the site (both set to 0 at the start);
// returns the number of nodes visited.
int LikeChangeMeanVar(const TreeNode_* node, const TreeNode_* from, int site, double* sum,
                      double* sumSquares);

// Colours every node on the fixed scale of ColourOfChange and reports each
// node on standard error.
void ColorLC(TreeNode_* node, TreeNode_* from, int site);
// ColorLC from node, when node is not null.
void LikeChangeColor(TreeNode_* node, int site);
// Colours every node on a scale between the two extremes and reports each
// node on standard output.
void ColorLC2(TreeNode_* node, TreeNode_* from, int site, double maxChange, double minChange);

// The fixed scale: 6, 9, ... 24 for d >= 0 in steps of 10/9, 20 from 7.78 on;
// 4, 3, 2, 1 for d < 0, and 0 from -4.44 down.  A d that is not a number
// counts as no change (6).
int ColourOfChange(double d);
// The scale between minChange and maxChange: stores the position v and the
// step and returns the colour, 1 to 24.  Equal extremes give 12 (v = 12,
// step 0).
int ScaledColour(double d, double maxChange, double minChange, double* v, double* step);

// "branch_changes.tsv": a header row, then one row per node with lc and lnc,
// in the order ColorLC visits them: node (a tip's name, or "#" and the node's
// number), length (of its branch to its up neighbour), lc, lnc, lc_minus_lnc
// and colour (the class ColourOfChange gives, as in the tree file).  Numbers
// are written with every digit needed to read back the same double; "-inf"
// and "inf" for infinite ones.
void WriteBranchChanges(FILE* file, const TreeNode_* node, int site);

}  // namespace talwick
