// The simulation of a coupled pair: the states of two tips drawn down the
// tree agree with the model's joint law, and the letters follow the classes.
#include "pairs/pairsim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/draws.h"
#include "pair_fixture.h"

namespace {

using PairSimulation = PairTest;

// Tips a and b meet at one node, 0.1 and 0.25 away: by reversibility the
// chance of state i at a and j at b is pi_i P_ij(0.35).
TEST_F(PairSimulation, SisterTipsFollowTheModelsJointLaw) {
  TreeNode_* tree = Tree(kSixTips, {{"a", "GG"}, {"b", "GG"}, {"c", "GG"}, {"d", "GG"},
                                    {"e", "GG"}, {"f", "GG"}});
  const int none[5] = {0, 0, 0, 0, 0};
  Model_* model = makepairmodel(none, 0.5, 0.5, 2.0, 3.0);
  // Strong coupling: the two sites mostly share their class.
  model->pi[0] = 0.45;
  model->pi[1] = 0.05;
  model->pi[2] = 0.05;
  model->pi[3] = 0.45;
  const char first[2] = {'A', 'K'};
  const char second[2] = {'L', 'R'};
  SeedDraws(7);
  const int draws = 20000;
  double counts[4][4] = {};
  TreeNode_* a = nullptr;
  TreeNode_* b = nullptr;
  for (TreeNode_* n : Nodes()) {
    if (std::string(n->name) == "a") a = n;
    if (std::string(n->name) == "b") b = n;
  }
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const auto state = [&](const TreeNode_* tip) {
    return 2 * (tip->seq[0] == 'K' ? 1 : 0) + (tip->seq[1] == 'R' ? 1 : 0);
  };
  for (int k = 0; k < draws; k++) {
    ASSERT_EQ(SimulatePair(tree, model, 0, 1, first, second), 6);
    ASSERT_TRUE(a->seq[0] == 'A' || a->seq[0] == 'K');
    ASSERT_TRUE(a->seq[1] == 'L' || a->seq[1] == 'R');
    counts[state(a)][state(b)] += 1.0;
  }
  double p[16];
  BranchMatrix4(model, 0.35, p);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      const double expected = model->pi[i] * p[4 * i + j];
      const double sd = std::sqrt(expected * (1.0 - expected) / draws);
      EXPECT_NEAR(counts[i][j] / draws, expected, 4.0 * sd + 1e-4) << i << " " << j;
    }
  }
  freepairmodel(model);
}

}  // namespace
