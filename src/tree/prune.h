// Pruning the unrooted tree to the tips that have sequences.
//
// Three passes, each from the handle, each bottom-up: TreeWSeqs removes every
// tip without a sequence; TreeTrim takes out every internal node left with two
// neighbours (joining its two branches, lengths added) or one; RemRoot does the
// same for the handle and returns the new one.  Removed nodes leave the
// registry, so NumNodes counts the live nodes while the numbers keep their
// gaps.
#pragma once

#include "node.h"

namespace talwick {

void TreeWSeqs(TreeNode_* node, TreeNode_* from);
// Returns the node that takes node's place; top (the handle) is never removed.
TreeNode_* TreeTrim(TreeNode_* node, TreeNode_* from, TreeNode_* top);
// Returns the new handle, or null for an empty tree ("It is an empty tree").
TreeNode_* RemRoot(TreeNode_* top);

// The node to start the passes from: the handle itself, or its neighbour when
// the handle is a tip without a sequence (which the passes can only remove
// from a neighbour).
TreeNode_* PruneStart(TreeNode_* handle);
// Runs the three passes from PruneStart(handle) and returns the new handle.
TreeNode_* PruneTree(TreeNode_* handle);

// Number of tips with a sequence in the tree at node.
int TipsWithSeqs(const TreeNode_* node, const TreeNode_* from);
// Ends the run with status 1 unless the pruned tree at handle has at least
// three tips (fewer cannot be written or simulated).
void RequireThreeTips(const TreeNode_* handle);

}  // namespace talwick
