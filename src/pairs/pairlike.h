// The likelihood of two sites' classes on the tree under a four-state pair
// model, by the pruning recursion.
//
// A tip shows the pair state 2 c1 + c2, where c1 is 1 when its residue at the
// first site is of class 2 in that site's split row (0 otherwise) and c2 the
// same at the second site.  A tip whose character at either site is
// punctuation (a gap) or no residue letter at all is missing data: every
// state is possible.  The start node's vector is weighted by the model's
// frequencies; when the start node is a tip, its vector takes in the rest of
// the tree through its neighbour, so the likelihood always covers the whole
// tree.
#pragma once

#include "../pairs/pairmodel.h"
#include "../tree/node.h"

namespace talwick {

// Natural log of the pair likelihood with node as the start node.  Builds Q
// from the model's parameters and decomposes it first, so it may follow any
// change of the parameters.  Nothing is allocated unless loudness is above 1
// (the traced form below is used then).
double CalcPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  Model_* model);
// The conditional likelihood vector of node's part of the tree given the
// state of from (of the whole tree given node's state when from is null), as
// a new dvec of four entries the caller frees; null for a null node.  Prints
// the recursion's trace at loudness above 1 (while firstpass is set for the
// per-branch lines).
double* GetPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  const Model_* model, TreeNode_* from);

}  // namespace talwick
