// Drawing two-state histories down the tree.
#include "simulation/simulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "model/branchmodel.h"
#include "support/run_program.h"
#include "support/reset.h"

using namespace talwick;

namespace {

// Dividing by 2^31 - 1, the largest value random() returns, makes both 0 and exactly 1.0 possible.
// It advances the shared random() state, so a test must reseed before using it to replay a draw.
double NextDraw() {
  return static_cast<double>(random()) / 2147483647.0;
}

TEST(GetState, WalkSubtractsUntilAnEntryIsGreaterThanWhatIsLeft) {
  struct Case {
    double u;
    std::vector<double> probs;
    int state;
  };
  // In the last case, 0.5 is not below 0.2, which leaves 0.3; that is not below 0.3 either, which
  // leaves 0, and 0.5 exceeds 0, so the state is 2. Equality moves on, which is why 0.3 against
  // {0.3, 0.7} gives 1.
  const Case cases[] = {
      {0.0, {0.3, 0.7}, 0},  {0.0, {0.0, 1.0}, 1},  // a draw of 0: first state above 0
      {1.0, {0.3, 0.7}, 1},  {1.0, {1.0, 0.0}, 1},  // a draw of 1.0: the walk ends, last state
      {0.29, {0.3, 0.7}, 0}, {0.3, {0.3, 0.7}, 1}, {0.5, {0.2, 0.3, 0.5}, 2},
  };
  for (const Case& c : cases) {
    double u = c.u;
    EXPECT_EQ(PickState(&u, c.probs.data(), static_cast<int>(c.probs.size())), c.state) << c.u;
  }
}

TEST(GetState, LoudnessFourShowsEachDraw) {
  ResetGlobals();
  loudness = 4;
  srandom(5);
  double u = NextDraw();
  // Rewinds the generator so that getstate receives the number just peeked at.
  srandom(5);
  // An entry of 2.0 exceeds any draw, so state 0 wins whatever the seed and u is expected twice,
  // unreduced.
  const double probs[2] = {2.0, 0.0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(getstate(probs, 2), 0);
  char expected[128];
  snprintf(expected, sizeof expected, "%lf %lf %lf %d \n", u, u, 2.0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  ResetGlobals();
}

// The unrooted tree  x--y  with tips a, b on x and c, d on y; every tip has a
// sequence row of `sites` characters.
class Simulation : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    classFreqs = dmat(kTestSites, 2);
    rates = dvec(kTestSites);
    mask = ivec(kTestSites);
    for (TreeNode_** n : {&x, &y, &a, &b, &c, &d}) {
      *n = MakeTNode();
      AddNodeList(*n, (*n)->id);
    }
    // The two inner nodes name each other as up, so neither is a root; the central branch gets its
    // length through y alone.
    x->left = a, x->right = b, x->up = y;
    y->left = c, y->right = d, y->up = x;
    a->up = b->up = x;
    c->up = d->up = y;
    y->distance = 0.4;
    a->distance = 0.1, b->distance = 0.2, c->distance = 0.3, d->distance = 0.5;
    for (int i = 0; i < 4; i++) rows[i] = std::string(kTestSites + 1, '.');
    // The nodes point into the buffers of rows, so a test must not resize or reassign those
    // strings while the tree is in use.
    a->seq = rows[0].data(), b->seq = rows[1].data(), c->seq = rows[2].data();
    d->seq = rows[3].data();
  }
  void TearDown() override {
    freedmat(classFreqs, kTestSites, 2);
    freedvec(rates);
    freeivec(mask);
    ResetGlobals();
  }
  // The seed also names the table file, as in 11_SimSeqs.out for seed 11.
  void Simulate(int seed) {
    srandom(seed);
    SimML(y, mask, nullptr, nullptr, nullptr, 0, classFreqs, nullptr, nullptr, rates, seed);
  }
  std::string Column(int site) const {
    std::string col;
    for (const std::string& row : rows) col += row[site];
    return col;
  }
  InTempFolder folder;
  TreeNode_ *x, *y, *a, *b, *c, *d;
  std::string rows[4];
  double** classFreqs;
  double* rates;
  int* mask;
};

TEST_F(Simulation, DrawsFollowPreOrderFromTheHandle) {
  NumSites = 1;
  mask[0] = 1;
  classFreqs[0][0] = 0.4;
  classFreqs[0][1] = 0.6;
  rates[0] = 1.25;
  Simulate(11);
  // Replay: the handle y from the frequencies, then c, d (its left and right),
  // then x across the central branch, then a and b.
  AddModelA(y, classFreqs, 1.25, nullptr);
  srandom(11);
  auto draw = [](const double* probs) {
    double u = NextDraw();
    return PickState(&u, probs, 2);
  };
  // The order of these six statements is what is being tested: one draw apiece, taken from the
  // pmat row of the parent's state. Swapping two would pair draws with the wrong nodes.
  const int sy = draw(classFreqs[0]);
  const int sc = draw(c->pmat[0][sy]);
  const int sd = draw(d->pmat[0][sy]);
  const int sx = draw(x->pmat[0][sy]);
  const int sa = draw(a->pmat[0][sx]);
  const int sb = draw(b->pmat[0][sx]);
  const char letter[2] = {'A', 'K'};
  EXPECT_EQ(Column(0), std::string({letter[sa], letter[sb], letter[sc], letter[sd]}));
  EXPECT_EQ(folder.Read("11_SimSeqs.out"), "0 0.400000 1.250000 \n");
}

TEST_F(Simulation, UnselectedSitesAreBlankAndTakeNoDraw) {
  NumSites = 3;
  mask[0] = 0;
  mask[1] = 2;  // only exactly 1 selects
  mask[2] = 0;
  for (int s = 0; s < 3; s++) classFreqs[s][0] = classFreqs[s][1] = 0.5;
  Simulate(3);
  // This matches the first number after reseeding only if the run consumed none.
  const long next = random();
  srandom(3);
  EXPECT_EQ(next, random());
  for (int s = 0; s < 3; s++) EXPECT_EQ(Column(s), "GGGG");
  EXPECT_EQ(folder.Read("3_SimSeqs.out"), "");
}

TEST_F(Simulation, RateZeroGivesOneLetterPerSiteAndSameSeedSameData) {
  NumSites = 200;
  for (int s = 0; s < NumSites; s++) {
    mask[s] = 1;
    classFreqs[s][0] = 0.5;
    classFreqs[s][1] = 0.5;
    // At rate zero no branch allows a change, so the four tips keep the handle's state.
    rates[s] = 0.0;
  }
  Simulate(17);
  for (int s = 0; s < NumSites; s++) {
    const std::string col = Column(s);
    EXPECT_TRUE(col == "AAAA" || col == "KKKK") << s << " " << col;
  }
  for (int s = 0; s < NumSites; s++) rates[s] = 1.0 + s % 7;
  Simulate(17);
  // Copied because the next run writes into the same rows.
  const std::string first = rows[0] + rows[1] + rows[2] + rows[3];
  const std::string firstTable = folder.Read("17_SimSeqs.out");
  Simulate(17);
  EXPECT_EQ(rows[0] + rows[1] + rows[2] + rows[3], first);
  Simulate(18);
  EXPECT_NE(rows[0] + rows[1] + rows[2] + rows[3], first);
  // The table lists site, frequency and rate but no drawn states, so another seed leaves its text
  // unchanged.
  EXPECT_EQ(folder.Read("18_SimSeqs.out"), firstTable);
}

TEST_F(Simulation, TipStateShareMatchesClassFrequencyOnLongBranches) {
  // Long branches make the tips nearly independent draws from the frequencies.
  for (TreeNode_* n : {y, a, b, c, d}) n->distance = 50.0;
  NumSites = kTestSites;
  const double p0 = 0.3;
  for (int s = 0; s < NumSites; s++) {
    mask[s] = 1;
    classFreqs[s][0] = p0;
    classFreqs[s][1] = 1 - p0;
    rates[s] = 1.0;
  }
  Simulate(2024);
  int zeros = 0;
  const int total = 4 * NumSites;
  for (const std::string& row : rows)
    for (int s = 0; s < NumSites; s++) zeros += row[s] == 'A';
  const double share = static_cast<double>(zeros) / total;
  // Binomial standard error, treating the tips as independent: a total of 2100 would give
  // sqrt(0.21 / 2100) = 0.01 and a tolerance of 0.04.
  const double se = std::sqrt(p0 * (1 - p0) / total);
  EXPECT_NEAR(share, p0, 4 * se);
}

}  // namespace
