#include "tree/prune.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

// Takes a node out of the registry and releases it.
void Discard(TreeNode_* node) {
  RemNodeList(node);
  freeTNode(node);
}

// The length of two branches joined into one; a sum that is not finite (two
// huge lengths) is refused rather than written into the tree.
double Joined(double a, double b) {
  const double sum = a + b;
  if (!std::isfinite(sum)) {
    FatalExit(kExitFailure, stderr,
              "%s: joining branches of %g and %g while pruning the tree gives a length that is "
              "not finite\n",
              ProgramName(), a, b);
  }
  return sum;
}

}  // namespace

void TreeWSeqs(TreeNode_* node, TreeNode_* from) {
  if (node == nullptr) return;
  // The links are read before each call, since a call may release that neighbour.
  if (node->left != from) TreeWSeqs(node->left, node);
  if (node->right != from) TreeWSeqs(node->right, node);
  if (node->up != from) TreeWSeqs(node->up, node);
  // A tip reached without a neighbour (the handle) cannot be unlinked; the
  // passes start from its neighbour instead (PruneStart).
  if (!IsLabelled(node) || node->seq != nullptr || from == nullptr) return;
  fprintf(stderr, "deleting node %d (%d) in TreeWSeqs\n", node->id, NodeTag(node));
  if (from->left == node) {
    from->left = nullptr;
  } else if (from->right == node) {
    from->right = nullptr;
  } else {
    from->up = nullptr;
  }
  Discard(node);
}

TreeNode_* TreeTrim(TreeNode_* node, TreeNode_* from, TreeNode_* top) {
  if (node == nullptr) return nullptr;
  if (node->left != from) node->left = TreeTrim(node->left, node, top);
  if (node->right != from) node->right = TreeTrim(node->right, node, top);
  if (node->up != from) node->up = TreeTrim(node->up, node, top);

  TreeNode_* first;
  TreeNode_* second;
  TreeNode_* third;
  const int nulls = GetNumNulls(node, &first, &second, &third);
  if (nulls == 1 && node != top) {
    // Two neighbours: the child takes the joined branch up to from.
    TreeNode_* child = first == from ? second : first;
    child->distance = Joined(getdist(child, node), getdist(node, from));
    child->up = from;
    if (from->up == node) from->distance = UNSET;
    Discard(node);
    return child;
  }
  if (nulls == 2 && node != top && !IsLabelled(node)) {
    // A group whose subtrees are all gone.
    if (from != nullptr && from->up == node) from->distance = UNSET;
    Discard(node);
    return nullptr;
  }
  return node;
}

TreeNode_* RemRoot(TreeNode_* top) {
  if (IsLabelled(top)) return top;
  TreeNode_* o1;
  TreeNode_* o2;
  TreeNode_* o3;
  const int nulls = GetNumNulls(top, &o1, &o2, &o3);
  switch (nulls) {
    case 0:
      return top;
    case 1: {
      const double joined = Joined(getdist(o1, top), getdist(o2, top));
      o1->up = o2;
      o2->up = o1;
      o1->distance = o2->distance = joined;
      Discard(top);
      return o1;
    }
    case 2: {
      if (IsLabelled(o1)) return o1;
      TreeNode_* l = o1->left;
      TreeNode_* r = o1->right;
      l->up = r;
      r->up = l;
      l->distance = r->distance = Joined(l->distance, r->distance);
      Discard(top);
      Discard(o1);
      return l;
    }
    default:
      fputs("It is an empty tree\n", stderr);
      return nullptr;
  }
}

TreeNode_* PruneStart(TreeNode_* handle) {
  if (handle != nullptr && IsLabelled(handle) && handle->seq == nullptr && handle->up != nullptr) {
    return handle->up;
  }
  return handle;
}

TreeNode_* PruneTree(TreeNode_* handle) {
  TreeNode_* start = PruneStart(handle);
  TreeWSeqs(start, nullptr);
  return RemRoot(TreeTrim(start, nullptr, start));
}

int TipsWithSeqs(const TreeNode_* node, const TreeNode_* from) {
  if (node == nullptr) return 0;
  int count = IsLabelled(node) && node->seq != nullptr ? 1 : 0;
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != nullptr && next != from) count += TipsWithSeqs(next, node);
  }
  return count;
}

void RequireThreeTips(const TreeNode_* handle) {
  const int tips = TipsWithSeqs(handle, nullptr);
  if (tips < 3) {
    FatalExit(kExitFailure, stderr,
              "%s: only %d tip%s of the tree %s a sequence in the alignment; at least 3 are needed "
              "to write or simulate the tree.\n",
              ProgramName(), tips, tips == 1 ? "" : "s", tips == 1 ? "has" : "have");
  }
}

}  // namespace talwick
