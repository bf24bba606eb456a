/*
 * Creates, copies, links and releases the records of a tree, and answers questions about the
 * branches between them. MakeTNode numbers a record from the shared count NumNodes, and
 * AddNodeList then threads it on the list headed by NodeList, which swapnodes searches by number.
 * A registered node has to go through RemNodeList before freeTNode, since freeing unlinks nothing.
 * CopyTree stays outside both the list and the count. Likelihood tables start out null and grow on
 * demand through EnsureLikeRows, for one node or, by way of EnsureLikeTables, for a whole tree.
 */
#include "tree/node.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "base/alloc.h"
#include "base/fatal.h"
#include "tree/tables.h"

namespace talwick {

namespace {

bool AddToWalk(TreeNode_* node, TreeNode_* from, int fromStop, std::vector<WalkStop_>* walk,
               std::size_t limit) {
  // Tested before the append, so a walk of exactly `limit` nodes still succeeds and only one more
  // fails.
  if (walk->size() >= limit) return false;
  const int here = static_cast<int>(walk->size());
  // A start with leaves A on left and B on right gives the stops (start, -1), (A, 0), (B, 0). A
  // stop's `from` is thus smaller than its own place, and reading the list backwards meets
  // children before their parents.
  walk->push_back(WalkStop_{node, fromStop});
  for (TreeNode_* next : Neighbours(node)) {
    if (next == from || next == nullptr) continue;
    if (!AddToWalk(next, node, here, walk, limit)) return false;
  }
  return true;
}

}  // namespace

bool WalkOrder(TreeNode_* start, std::vector<WalkStop_>* walk, std::size_t limit) {
  walk->clear();
  return start == nullptr || AddToWalk(start, nullptr, -1, walk, limit);
}

std::size_t MostWalkNodes() {
  // Negative counts are clamped before the cast, which would otherwise turn them into huge
  // unsigned values. With 5 nodes and 3 sequences the result is 10 + 12 + 16 = 38.
  const auto made = static_cast<std::size_t>(NumNodes > 0 ? NumNodes : 0);
  const auto rows = static_cast<std::size_t>(NumSeqs > 0 ? NumSeqs : 0);
  return 2 * made + 4 * rows + 16;
}

void SetNodeName(TreeNode_* node, const char* name) {
  const std::size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) OutOfMemory("a tree node's name");
  std::memcpy(copy, name, length + 1);
  // The old label goes only after the copy is complete, so `name` may point into the node's
  // present label.
  std::free(node->name);
  node->name = copy;
}

TreeNode_* MakeTNode() {
  auto* node = static_cast<TreeNode_*>(std::malloc(sizeof(TreeNode_)));
  if (node == nullptr) {
    fputs("Allocation error in MatkeTNode()\n", stdout);
    return nullptr;
  }
  node->left = node->right = node->up = node->prev = node->next = nullptr;
  // malloc leaves the field indeterminate, and SetNodeName frees whatever it finds there, so it
  // must be null first.
  node->name = nullptr;
  SetNodeName(node, "");
  node->distance = UNSET;
  // The number is the count before this node, so the first node made from a count of 0 gets 0.
  // RemNodeList lowers the same count.
  node->id = NumNodes++;
  node->numtips = 0;
  node->seq = nullptr;
  node->color = 0;
  node->pmat = nullptr;
  node->lc = nullptr;
  node->lnc = nullptr;
  // The likelihood tables are made when a routine first needs them.
  node->lleft = nullptr;
  node->lright = nullptr;
  node->lup = nullptr;
  return node;
}

// Neighbours and registry entries that point at the node are left as they are, so the caller
// unlinks it first. The sequence row is not released here either.
void freeTNode(TreeNode_* node) {
  if (node == nullptr) return;
  FreeRowTable(node->lleft);
  FreeRowTable(node->lright);
  FreeRowTable(node->lup);
  FreeMatrixTable(node->pmat);
  freedvec(node->lc);
  freedvec(node->lnc);
  std::free(node->name);
  std::free(node);
}

namespace {

// Lists in the same order as AddToWalk but without a limit, so the links must be free of loops.
void CollectNodes(TreeNode_* node, TreeNode_* from, std::vector<TreeNode_*>* nodes) {
  if (node == nullptr) return;
  nodes->push_back(node);
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) CollectNodes(next, node, nodes);
  }
}

}  // namespace

TreeNode_* CopyTree(TreeNode_* tree, std::vector<TreeNode_*>* originals,
                    std::vector<TreeNode_*>* copies) {
  originals->clear();
  CollectNodes(tree, nullptr, originals);
  std::unordered_map<const TreeNode_*, TreeNode_*> copyOf;
  // Lets null links, and a null tree, go through the same lookup as real nodes.
  copyOf[nullptr] = nullptr;
  const size_t first = copies->size();
  for (TreeNode_* node : *originals) {
    // Zeroed memory leaves the registry links, sequence row and tables null, and gives SetNodeName
    // a null name to free.
    auto* copy = static_cast<TreeNode_*>(std::calloc(1, sizeof(TreeNode_)));
    if (copy == nullptr) {
      // Only copies made by this call are released; entries the caller already had in the list
      // stay.
      for (size_t k = first; k < copies->size(); k++) freeTNode((*copies)[k]);
      copies->resize(first);
      FatalExit(kExitFailure, stdout, "Allocation error in MatkeTNode()\n");
    }
    SetNodeName(copy, node->name);
    copy->distance = node->distance;
    copy->id = node->id;
    copy->numtips = node->numtips;
    copy->color = node->color;
    copyOf[node] = copy;
    copies->push_back(copy);
  }
  // Links need a second pass because a node may point to one that is copied later. Every non-null
  // neighbour was collected, so at() finds it.
  for (TreeNode_* node : *originals) {
    TreeNode_* copy = copyOf[node];
    copy->left = copyOf.at(node->left);
    copy->right = copyOf.at(node->right);
    copy->up = copyOf.at(node->up);
  }
  return copyOf[tree];
}

namespace {

// A table with at least `rows` rows of `states` entries: the one given when it
// is large enough, else a new one holding the old entries.
double** LikeTableWithRoom(double** table, int rows, int states) {
  const int haveRows = RowTableRows(table);
  const int haveStates = RowTableCols(table);
  if (haveRows >= rows && haveStates >= states) return table;
  // Neither dimension ever shrinks: a 10 x 4 table asked for 5 x 20 becomes 10 x 20, so all old
  // entries fit.
  if (haveRows > rows) rows = haveRows;
  if (haveStates > states) states = haveStates;
  double** grown = MakeRowTable(rows, states);
  for (int r = 0; r < haveRows; r++) {
    for (int k = 0; k < haveStates; k++) grown[r][k] = table[r][k];
  }
  // The old pointer is dead from here on, so callers must store the returned one.
  FreeRowTable(table);
  return grown;
}

void CheckStateCount(int states) {
  if (states < 1 || states > kMaxStates) {
    FatalExit(kExitFailure, stderr, "likelihood tables of %d states exceed the limit of %d\n",
              states, kMaxStates);
  }
}

// Follows only the links whose two ends agree (one is the other's up), as the
// likelihood walk does, so links that lead round a loop are left for that
// walk to report.
void EnsureTablesBelow(TreeNode_* node, int states, int rows, const TreeNode_* from) {
  EnsureLikeRows(node, states, rows);
  for (TreeNode_* next : Neighbours(node)) {
    if (next == nullptr || next == from) continue;
    if (next->up == node || node->up == next) EnsureTablesBelow(next, states, rows, node);
  }
}

}  // namespace

void EnsureLikeRows(TreeNode_* node, int states, int rows) {
  // All three tables must be large enough to skip the work, which keeps repeated calls during a
  // walk cheap.
  if (RowTableRows(node->lup) >= rows && RowTableCols(node->lup) >= states &&
      RowTableRows(node->lleft) >= rows && RowTableCols(node->lleft) >= states &&
      RowTableRows(node->lright) >= rows && RowTableCols(node->lright) >= states) {
    return;
  }
  CheckStateCount(states);
  // Growing straight to the full site count avoids regrowing for later, larger requests: with 300
  // sites, a request for 1 row makes 300.
  if (rows < NumSites) rows = NumSites;
  node->lleft = LikeTableWithRoom(node->lleft, rows, states);
  node->lright = LikeTableWithRoom(node->lright, rows, states);
  node->lup = LikeTableWithRoom(node->lup, rows, states);
}

void EnsureLikeTables(TreeNode_* node, int states) {
  CheckStateCount(states);
  if (node != nullptr) EnsureTablesBelow(node, states, NumSites, nullptr);
}

void ReleaseNodeList() {
  while (NodeList != nullptr) {
    TreeNode_* node = NodeList;
    // The head moves on first, because `next` is part of the record about to be freed.
    NodeList = node->next;
    freeTNode(node);
  }
}

namespace {

// The last record of the registry, so that appending a node takes no walk.
TreeNode_* sLastNode = nullptr;

}  // namespace

void AddNodeList(TreeNode_* node, int id) {
  if (NodeList == nullptr) {
    // The node's own prev and next are not touched here, so they must already be null, as
    // MakeTNode leaves them.
    NodeList = node;
    node->distance = UNSET;
    sLastNode = node;
    return;
  }
  // Nodes are registered in creation order, with growing numbers, so the walk
  // would stop at the last record: start there.
  TreeNode_* at = sLastNode != nullptr && sLastNode->id < id ? sLastNode : NodeList;
  while (at->id < id && at->next != nullptr) at = at->next;
  // Must be tested before the links change, while a null `next` still shows that the node goes at
  // the end.
  if (at->next == nullptr) sLastNode = node;
  node->next = at->next;
  if (at->next != nullptr) at->next->prev = node;
  at->next = node;
  node->prev = at;
}

// Only unlinks; the record stays allocated, and the caller releases it.
void RemNodeList(TreeNode_* node) {
  if (node == sLastNode) sLastNode = node->prev;
  if (node->next != nullptr) node->next->prev = node->prev;
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node == NodeList) NodeList = node->next;
  NumNodes--;
}

// Shifted by one so that node 0 differs from a null node, which gives 0.
int NodeTag(const TreeNode_* node) { return node == nullptr ? 0 : node->id + 1; }

int RecordTag(const void* record) {
  if (record == nullptr) return 0;
  // The mask keeps the low 31 bits, so the tag is never negative. Different records can share a
  // tag, so it serves for messages and not as a key.
  auto bits = static_cast<int>(reinterpret_cast<std::uintptr_t>(record) & 0x7fffffff);
  return bits == 0 ? 1 : bits;
}

double getdist(const TreeNode_* a, const TreeNode_* b) {
  if (a == nullptr || b == nullptr) {
    fprintf(stderr, "Error: no distance when a node is null (%d--%d)", NodeTag(a), NodeTag(b));
    return UNSET;
  }
  // On the central branch both tests can match; a's length is taken if set, otherwise b's. Nodes
  // that are not neighbours give UNSET.
  if (a->up == b && IsSet(a->distance)) return a->distance;
  if (b->up == a && IsSet(b->distance)) return b->distance;
  return UNSET;
}

int getcolor(const TreeNode_* a, const TreeNode_* b) {
  if (a == nullptr || b == nullptr) {
    fprintf(stderr, "Error: no color when a node is null (%d--%d)", NodeTag(a), NodeTag(b));
    return 0;
  }
  if (a->up == b) return a->color;
  if (b->up == a) return b->color;
  // Nodes that are not neighbours also give 0, which a caller cannot tell from a branch of colour
  // 0.
  return 0;
}

int GetNumNulls(const TreeNode_* node, TreeNode_** first, TreeNode_** second, TreeNode_** third) {
  TreeNode_** slots[3] = {first, second, third};
  for (TreeNode_** slot : slots) *slot = nullptr;
  int filled = 0;
  for (TreeNode_* link : Neighbours(node)) {
    // The neighbours found are packed to the front: with left null, right R and up U, `first` is
    // R, `second` is U, `third` is null and the result is 1.
    if (link != nullptr) *slots[filled++] = link;
  }
  return 3 - filled;
}

namespace {

// Searches the registry and not the links, so nodes made by CopyTree are not found although they
// carry the same numbers.
TreeNode_* FindNode(int id) {
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    if (n->id == id) return n;
  }
  return nullptr;
}

// True when target lies in the subtree hanging below node (away from its up).
bool InSubtree(const TreeNode_* node, const TreeNode_* from, const TreeNode_* target) {
  if (node == nullptr) return false;
  if (node == target) return true;
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != nullptr && next != from && InSubtree(next, node, target)) return true;
  }
  return false;
}

// Points the link of parent that leads to oldChild at newChild.
bool Relink(TreeNode_* parent, const TreeNode_* oldChild, TreeNode_* newChild) {
  if (parent == nullptr) return false;
  if (parent->right == oldChild) {
    parent->right = newChild;
  } else if (parent->left == oldChild) {
    parent->left = newChild;
  } else if (parent->up == oldChild) {
    parent->up = newChild;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void swapnodes(int firstId, int secondId) {
  fprintf(stderr, "swapping nodes %d and %d.\n", firstId, secondId);
  if (firstId > NumNodes - 1 || firstId < 0 || secondId > NumNodes - 1 || secondId < 0) {
    FatalExit(kExitFailure, stderr, "swapnodes: node number out of range 0 to %d\n", NumNodes - 1);
  }
  TreeNode_* a = FindNode(firstId);
  TreeNode_* b = FindNode(secondId);
  if (a == nullptr || b == nullptr) {
    FatalExit(kExitFailure, stderr, "swapnodes: node %d is not in the tree\n",
           a == nullptr ? firstId : secondId);
  }
  // Giving the same number twice also ends here, since InSubtree counts a node as part of its own
  // subtree.
  if (InSubtree(a, a->up, b) || InSubtree(b, b->up, a)) {
    FatalExit(kExitFailure, stderr,
           "swapnodes: node %d lies in the subtree of node %d; refusing to swap\n",
           InSubtree(a, a->up, b) ? secondId : firstId,
           InSubtree(a, a->up, b) ? firstId : secondId);
  }
  // The two ends of the central branch are each other's up: each would be
  // hung below itself.
  if (a->up == b && b->up == a) {
    FatalExit(kExitFailure, stderr,
           "swapnodes: nodes %d and %d are the two ends of the central branch; refusing to swap\n",
           firstId, secondId);
  }
  // Both parents are read before any link changes, as the last two assignments need the old
  // values.
  TreeNode_* p = a->up;
  TreeNode_* q = b->up;
  if (!Relink(p, a, b)) fputs("unlinked up node 1 in swapnodes.", stderr);
  if (!Relink(q, b, a)) fputs("unlinked up node 2 in swapnodes.", stderr);
  // Distance and colour stay in their nodes, so a and b each bring their own values to the new
  // place.
  a->up = q;
  b->up = p;
}

}  // namespace talwick
