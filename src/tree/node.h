// Tree nodes, the node registry and the lookups of a branch.
//
// A tree is a set of TreeNode_ records linked through left, right and up.  As
// read, the top node holds its first element on up; in the unrooted working
// shape every internal node has three neighbours and exactly one branch, the
// central branch, joins two nodes that are each other's up.  A branch's length
// lives in the distance of the node whose up is the other end.  Every walk
// takes a node and the neighbour it came from (null at the start) and visits
// left, right, up in this order, skipping that neighbour.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "../base/globals.h"

namespace talwick {

struct TreeNode_ {
  TreeNode_* left;
  TreeNode_* right;
  TreeNode_* up;
  TreeNode_* prev;  // registry links, in creation order
  TreeNode_* next;
  char* name;                  // tip label, "" for an internal node (SetNodeName)
  double distance;             // length of the branch to up; UNSET when none
  int id;                      // the node's number
  int numtips;                 // tips at and below the node (counttips)
  char* seq;                   // the tip's alignment row, or null
  int color;                   // colour index of the branch to up
  double*** pmat;              // [site][state at up end][state here]
  double** lleft;              // [site][state] partial likelihoods from left
  double** lright;             // ... from right
  double** lup;                // ... from up
  double* lc;                  // [site] log-likelihood of a change on the branch
  double* lnc;                 // [site] log-likelihood of no change
};

// A tip of the working tree: no left and no right neighbour.
inline bool IsTip(const TreeNode_* node) {
  return node->left == nullptr && node->right == nullptr;
}
// A node that carries a tip label, as every tip of a tree file does.
inline bool IsLabelled(const TreeNode_* node) {
  return node->name[0] != '\0';
}
// The neighbours of a node in walking order: left, right, up (null where none).
inline std::array<TreeNode_*, 3> Neighbours(const TreeNode_* node) {
  return {node->left, node->right, node->up};
}

// One stop of a walk: the node and the place in the walk of the neighbour it
// is reached from (-1 at the start).
struct WalkStop_ {
  TreeNode_* node;
  int from;
};
// More nodes than any tree of the nodes made so far has (NumNodes counts
// them): a walk past this many follows links round a loop.
std::size_t MostWalkNodes();

// Lists the nodes reached from `start` (null: none) in walking order, each
// after the node it is reached from.  Returns false, with the list cut short,
// when more than `limit` nodes are reached (a loop in the links never ends).
bool WalkOrder(TreeNode_* start, std::vector<WalkStop_>* walk, std::size_t limit);

// Gives the node its own copy of `name` in place of its label.
void SetNodeName(TreeNode_* node, const char* name);

// Makes a node, not yet registered.  Its likelihood tables and branch
// matrices are made when a routine first needs them (EnsureLikeTables,
// AddModelA).
TreeNode_* MakeTNode();
// Releases the node and every table it holds.
void freeTNode(TreeNode_* node);

// A private copy of the tree reachable from `tree`, for a thread of its own:
// each node's name, branch length, number, tip count and colour, linked as the
// originals are, without sequence rows or tables and with no place in the node
// registry or the node count.  (*copies)[k] is the copy of (*originals)[k], in
// walking order from `tree`; the caller sets rows and tables and releases each
// copy with freeTNode.  Returns the copy of `tree`.
TreeNode_* CopyTree(TreeNode_* tree, std::vector<TreeNode_*>* originals,
                    std::vector<TreeNode_*>* copies);

// Owns a private copy of a tree (CopyTree) and releases its nodes, with every
// table they hold, when it goes.
class TreeCopy_ {
 public:
  TreeCopy_() = default;
  explicit TreeCopy_(TreeNode_* tree) { root_ = CopyTree(tree, &originals_, &nodes_); }
  TreeCopy_(const TreeCopy_&) = delete;
  TreeCopy_& operator=(const TreeCopy_&) = delete;
  TreeCopy_(TreeCopy_&& other) noexcept { *this = std::move(other); }
  TreeCopy_& operator=(TreeCopy_&& other) noexcept {
    if (this != &other) {
      Release();
      root_ = other.root_;
      nodes_ = std::move(other.nodes_);
      originals_ = std::move(other.originals_);
      other.root_ = nullptr;
      other.nodes_.clear();
      other.originals_.clear();
    }
    return *this;
  }
  ~TreeCopy_() { Release(); }

  // The copy of the tree handed over (null when empty).
  TreeNode_* root() const { return root_; }
  // nodes()[k] is the copy of originals()[k], in walking order.
  const std::vector<TreeNode_*>& nodes() const { return nodes_; }
  const std::vector<TreeNode_*>& originals() const { return originals_; }

 private:
  void Release() {
    for (TreeNode_* node : nodes_) freeTNode(node);
    nodes_.clear();
    originals_.clear();
    root_ = nullptr;
  }

  TreeNode_* root_ = nullptr;
  std::vector<TreeNode_*> nodes_;
  std::vector<TreeNode_*> originals_;
};

// Makes sure that every node of the tree reached from `node` holds the partial
// likelihood tables lleft, lright and lup with room for `states` states at
// every site of the run.  (The likelihood routines make each node's tables as
// their walk reaches it, with EnsureLikeRows.)
// Each table is one block (tree/tables.h) of NumSites rows (at least one);
// tables already large enough are kept, smaller ones grow and keep their
// entries.  More than kMaxStates states end the run.
void EnsureLikeTables(TreeNode_* node, int states);
// The same for one node, with at least `rows` rows (and at least NumSites).
void EnsureLikeRows(TreeNode_* node, int states, int rows);

// Releases every node still on the registry and empties it.
void ReleaseNodeList();

void AddNodeList(TreeNode_* node, int id);
void RemNodeList(TreeNode_* node);

// Length and colour of the branch between the neighbours a and b.
double getdist(const TreeNode_* a, const TreeNode_* b);
int getcolor(const TreeNode_* a, const TreeNode_* b);

// Counts the null neighbours of node and hands back the others in the order
// left, right, up.
int GetNumNulls(const TreeNode_* node, TreeNode_** first, TreeNode_** second, TreeNode_** third);

// Exchanges the subtrees at the nodes with these numbers.
void swapnodes(int firstId, int secondId);

// A small integer that tells records apart in diagnostics (0 for none).
int NodeTag(const TreeNode_* node);
int RecordTag(const void* record);

}  // namespace talwick
