// Simulation of a pair of sites that change together: the pair's four
// states drawn down the tree under a pair model, for planting coupled pairs
// into simulated alignments.
#pragma once

#include "../pairs/pairmodel.h"
#include "../tree/node.h"

namespace talwick {

// Draws a state at start from the model's frequencies and, at every other
// node, from the row of the branch's P(t) (the model's own, decomposed here)
// picked by the state of the neighbour towards start; draws come from the
// run's generator (getstate).  Each tip's sequence receives, at site1, the
// letter letters1[c1] and, at site2, letters2[c2], where c1 and c2 are the
// classes of its state (state = 2 c1 + c2).  Returns the number of tips
// written.
int SimulatePair(TreeNode_* start, Model_* model, int site1, int site2, const char letters1[2],
                 const char letters2[2]);

}  // namespace talwick
