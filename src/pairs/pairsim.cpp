/*
 * Draws one joint state per node by walking the tree outward from a start node, and writes its two
 * letters into the nodes that hold a sequence.
 */
#include "pairs/pairsim.h"

#include "simulation/simulate.h"

namespace talwick {

namespace {

constexpr int kStates = 4;

struct PairDraw_ {
  const Model_* model;
  int site1;
  int site2;
  const char* letters1;
  const char* letters2;
  int tips = 0;

  void Visit(TreeNode_* node, TreeNode_* from, int state) {
    if (node->seq != nullptr) {
      // The high bit selects the first site's letter, the low bit the second's: state 2 gives
      // letters1[1] and letters2[0].
      node->seq[site1] = letters1[state >> 1];
      node->seq[site2] = letters2[state & 1];
      tips++;
    }
    for (TreeNode_* next : Neighbours(node)) {
      if (next == nullptr || next == from) continue;
      double p[kStates * kStates];
      BranchMatrix4(model, getdist(node, next), p);
      Visit(next, node, getstate(p + kStates * state, kStates));
    }
  }
};

}  // namespace

int SimulatePair(TreeNode_* start, Model_* model, int site1, int site2, const char letters1[2],
                 const char letters2[2]) {
  double q[kStates * kStates];
  FillPQ(model, 0, q);
  // Overwrites the model's decomposition, which Visit's BranchMatrix4 calls read.
  Decompose(model, q, 0);
  PairDraw_ draw{model, site1, site2, letters1, letters2};
  draw.Visit(start, nullptr, getstate(model->pi, kStates));
  return draw.tips;
}

}  // namespace talwick
