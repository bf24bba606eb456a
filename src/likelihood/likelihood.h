// The likelihood of one two-state site on the unrooted tree, by the pruning
// recursion over conditional likelihood vectors.
//
// Each tip shows the class of its residue at the site (class 1 is state 0,
// class 2 state 1); a punctuation character (a gap), or a letter that is no
// residue of either class of the site, leaves every state possible.  The
// branches carry the site's matrices of the branch model (AddModelA) and the
// site's class frequencies are the state frequencies at the start node.
//
// Per node and site, lleft, lright and lup hold the conditional likelihood of
// the part of the tree reached through that side, given the node's state.
// GetLike fills the sides away from the start node and PostTraverse the side
// towards it.  The start node may be a tip: its lup then holds the rest of the
// tree, so the likelihood covers the whole tree whichever node is the handle.
// A side with no neighbour holds a vector of ones.
//
// A branch whose two ends are not joined by an up link in either direction
// ends the run with "Error in tree connectivity, likelihood calcs." and
// status 2.
//
// Every node's vector is rescaled by powers of 2^256 when its largest entry
// falls below 2^-256 (likelihood/scaling.h), so a tree of many thousands of
// tips keeps a finite log-likelihood; the stored side vectors hold the
// rescaled values.  Where nothing falls that low, every vector and result is
// the same number as without scaling.  A likelihood of 0 (an impossible
// column) gives minus infinity.
#pragma once

#include <cstdio>

#include "../tree/node.h"

namespace talwick {

// Conditional likelihood of node's part of the tree given the state of from
// (of the whole tree given node's state when from is null).  A new vector of
// nstates entries that the caller frees with freedvec; null for a null node.
// The entries are the plain values, which underflow to 0 on large trees.
double* GetLike(TreeNode_* node, const int* splitRow, int site, int nstates, TreeNode_* from);
// GetLike's vector as rescaled, with *factors the scale factors it carries:
// the plain values are the entries times 2^(-256 * *factors).
double* GetLikeScaled(TreeNode_* node, const int* splitRow, int site, int nstates,
                      TreeNode_* from, long long* factors);
// Completes, at every node below, the vector of the side towards the start
// node.  down is the vector of from's side; it is neither kept nor freed.
void PostTraverse(TreeNode_* node, const double* down, int site, int nstates, TreeNode_* from);
// Natural logarithm of the site's likelihood with node as the start node.
double CalcLike(TreeNode_* node, const double* priors, const int* splitRow, int site, int nstates);
// The site's likelihood itself, after every node's three vectors are complete
// (0 where it underflows: CalcLogLike2 gives its logarithm).
double CalcLike2(TreeNode_* node, const double* priors, const int* splitRow, int site, int nstates);
// CalcLike2's work with the natural logarithm of the likelihood as the
// result, finite however large the tree.
double CalcLogLike2(TreeNode_* node, const double* priors, const int* splitRow, int site,
                    int nstates);

// A header of the site's residues, frequencies and classes, then (loudness
// above 1) every node's matrix and vectors.
void PrintLikes(FILE* file, const TreeNode_* node, const double* resFreqs, const int* splitRow,
                int nstates, int site, const TreeNode_* from);
// Four lines on standard error with one node's branch values, vectors and
// matrix at the site.
void printlhdata(const TreeNode_* node, int site);

}  // namespace talwick
