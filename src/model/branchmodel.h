// The two-state branch model: every node holds, per site, the 2x2 matrix of
// transition probabilities along the branch to its up neighbour.  For rate r,
// length d and class frequencies (p0, p1), with e = exp(-r d):
//   [0][1] = (1 - e) p1,  [1][0] = (1 - e) p0,  [0][0] = 1 - [0][1],  [1][1] = 1 - [1][0].
// The model is reversible, so one matrix serves the branch in both directions.
//
// A node whose distance is negative takes its length from its up neighbour when
// the two are each other's up (the ends of the central branch); otherwise
// "Error in up up match (distance)." is written and the negative length used.
#pragma once

#include "../tree/node.h"

namespace talwick {

// Gives every node fresh matrices for sites 0 to NumSites-1 from each site's
// class frequencies and one rate, and drops its lc and lnc vectors (the
// likelihood-change routine makes them anew).  The matrices of
// a node are one block (tree/tables.h) of NumSites sites (at least one);
// SiteModelA and CopyModelA make room for a site beyond them.
void AddModelA(TreeNode_* node, double** classFreqs, double rate, TreeNode_* from);
// Refills the matrices of one site on every node.
void SiteModelA(TreeNode_* node, int site, const double* siteFreqs, double rate, TreeNode_* from);
// SiteModelA's work at one node, without its checks, messages or walk: the
// node's matrices must have room for the site.
void SiteModelAt(TreeNode_* node, int site, const double* siteFreqs, double rate);
// Copies the matrices of site fromSite into site toSite on every node.
void CopyModelA(TreeNode_* node, int toSite, int fromSite, TreeNode_* from);

// The repair every operation applies to a node before its matrix: a negative
// length is taken from the up neighbour when the two are each other's up, or
// "Error in up up match (distance)." is written.
void RepairBranchLength(TreeNode_* node);

}  // namespace talwick
