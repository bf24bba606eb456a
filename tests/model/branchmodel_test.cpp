// The two-state branch matrices on every node of a tree.
#include "model/branchmodel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "tree/node.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// Checks the two-state transition matrices that AddModelA, SiteModelA and CopyModelA keep per node
// and site in pmat. The fixture builds a four-tip tree by hand with no root: x and y are each
// other's up, and a walk started at y reaches all six nodes. Tests fill NumSites and the frequency
// rows first, build with AddModelA, then change single sites. SiteModelA and CopyModelA need that
// first build, and end the program with status 3 without it.
class BranchModel : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    freqs = dmat(kTestSites, 2);
    // Central branch x-y; x has tips a and b, y has tips c and d.
    for (TreeNode_** n : {&x, &y, &a, &b, &c, &d}) {
      *n = MakeTNode();
      AddNodeList(*n, (*n)->id);
    }
    x->left = a;
    x->right = b;
    x->up = y;
    y->left = c;
    y->right = d;
    y->up = x;
    for (TreeNode_* tip : {a, b}) tip->up = x;
    for (TreeNode_* tip : {c, d}) tip->up = y;
    // Only y holds the central length, so a build has to take 0.5 from y before x can get a
    // matrix.
    x->distance = UNSET;
    y->distance = 0.5;
    // With rate 1 the decay exp(-rate * length) is exp(-ln 2) = 0.5 on the tip branches, which
    // keeps the expected entries easy to work out by hand.
    a->distance = b->distance = c->distance = d->distance = std::log(2.0);
  }
  void TearDown() override {
    freedmat(freqs, kTestSites, 2);
    ResetGlobals();
  }
  TreeNode_ *x, *y, *a, *b, *c, *d;
  double** freqs;
};

TEST_F(BranchModel, EntriesFollowTheTwoStateFormula) {
  NumSites = 3;
  const double sites[3][2] = {{0.3, 0.7}, {0.5, 0.5}, {0.0, 0.0}};
  for (int s = 0; s < 3; s++) {
    freqs[s][0] = sites[s][0];
    freqs[s][1] = sites[s][1];
  }
  AddModelA(y, freqs, 1.0, nullptr);
  double** m = a->pmat[0];  // e = 0.5
  // An off-diagonal entry is (1 - e) times the frequency of the target state: 0.5 * 0.7 = 0.35
  // here and 0.5 * 0.3 = 0.15 below. The diagonal is what is left of the row, 1 - 0.35 = 0.65.
  EXPECT_DOUBLE_EQ(m[0][1], 0.35);
  EXPECT_DOUBLE_EQ(m[1][0], 0.15);
  EXPECT_DOUBLE_EQ(m[0][0], 0.65);
  EXPECT_DOUBLE_EQ(m[1][1], 0.85);
  // Frequencies that are both 0 (a site outside the mask) give the identity.
  EXPECT_EQ(a->pmat[2][0][0], 1.0);
  EXPECT_EQ(a->pmat[2][0][1], 0.0);
  EXPECT_EQ(a->pmat[2][1][1], 1.0);
  // The likelihood changes of the old matrices go with them; the change
  // routine makes them when it first needs them.
  for (TreeNode_* n : {x, y, a, b, c, d}) {
    EXPECT_EQ(n->lc, nullptr);
    EXPECT_EQ(n->lnc, nullptr);
  }
}

TEST_F(BranchModel, ZeroRateZeroLengthAndLongBranches) {
  NumSites = 1;
  freqs[0][0] = 0.3;
  freqs[0][1] = 0.7;
  // Rate 0 makes the decay exp(0) = 1 whatever the length, so nothing moves between the states.
  AddModelA(y, freqs, 0.0, nullptr);
  EXPECT_EQ(c->pmat[0][0][0], 1.0);
  EXPECT_EQ(c->pmat[0][1][0], 0.0);
  // Lengths changed after the build take effect when SiteModelA computes the site again.
  a->distance = 0.0;
  b->distance = 1e6;
  SiteModelA(y, 0, freqs[0], 1.0, nullptr);
  EXPECT_EQ(a->pmat[0][0][0], 1.0);
  EXPECT_EQ(a->pmat[0][1][1], 1.0);
  // A long branch forgets its start: each row tends to the frequencies.
  EXPECT_DOUBLE_EQ(b->pmat[0][0][1], 0.7);
  EXPECT_DOUBLE_EQ(b->pmat[0][1][0], 0.3);
  EXPECT_DOUBLE_EQ(b->pmat[0][1][1], 0.7);
}

TEST_F(BranchModel, CentralBranchEndsShareTheOneLength) {
  NumSites = 2;
  freqs[0][0] = freqs[1][0] = 0.4;
  freqs[0][1] = freqs[1][1] = 0.6;
  testing::internal::CaptureStderr();
  AddModelA(y, freqs, 2.0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The borrowed length is stored in x itself and not just used for its matrix.
  EXPECT_EQ(x->distance, 0.5);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) EXPECT_EQ(x->pmat[1][i][j], y->pmat[1][i][j]);
  // Rate 2 times length 0.5 gives the exponent -1.
  EXPECT_DOUBLE_EQ(x->pmat[1][0][1], (1 - std::exp(-1.0)) * 0.6);
}

// Only a length below 0 counts as missing: a length that is not a number is
// neither replaced by the partner's nor reported.
TEST_F(BranchModel, OnlyANegativeLengthIsRepaired) {
  NumSites = 1;
  freqs[0][0] = freqs[0][1] = 0.5;
  // Comparisons with NaN are false, so a test for a length below 0 lets it pass, and it runs
  // through exp into the matrix.
  x->distance = std::nan("");
  testing::internal::CaptureStderr();
  AddModelA(y, freqs, 1.0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::isnan(x->distance));
  EXPECT_TRUE(std::isnan(x->pmat[0][0][1]));
}

TEST_F(BranchModel, UnrepairableLengthIsReportedOncePerSite) {
  NumSites = 3;
  for (int s = 0; s < 3; s++) freqs[s][0] = freqs[s][1] = 0.5;
  // The up of a is x, but the up of x is y, so a has no partner pointing back to lend it a length.
  // The unset x is still repaired from y and adds no message.
  a->distance = UNSET;
  testing::internal::CaptureStderr();
  AddModelA(y, freqs, 1.0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in up up match (distance).Error in up up match (distance).Error in up up "
            "match (distance).");
  testing::internal::CaptureStderr();
  SiteModelA(y, 0, freqs[0], 1.0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in up up match (distance).");
}

TEST_F(BranchModel, RebuildingEqualsAFirstBuildAndCopyMovesOneSite) {
  NumSites = 2;
  freqs[0][0] = 0.2;
  freqs[0][1] = 0.8;
  freqs[1][0] = 0.9;
  freqs[1][1] = 0.1;
  AddModelA(y, freqs, 1.5, nullptr);
  const double first = d->pmat[1][1][0];
  // Spoils site 1 with other frequencies and another rate, so the equality below can hold only if
  // the rebuild overwrites it.
  SiteModelA(y, 1, freqs[0], 7.0, nullptr);
  AddModelA(y, freqs, 1.5, nullptr);
  EXPECT_EQ(d->pmat[1][1][0], first);
  // Before the copy the sites differ: with e = exp(-1.5 ln 2), about 0.354, entry [1][0] of d is
  // about 0.129 at site 0 and 0.582 at site 1.
  CopyModelA(y, 1, 0, nullptr);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) EXPECT_EQ(d->pmat[1][i][j], d->pmat[0][i][j]);
}

TEST_F(BranchModel, DiagnosticsComeFromTheStartNodeOnly) {
  NumSites = 2;
  freqs[0][0] = freqs[1][0] = 0.25;
  freqs[0][1] = freqs[1][1] = 0.75;
  loudness = 2;
  testing::internal::CaptureStderr();
  AddModelA(y, freqs, 1.0, nullptr);
  // One line per site, not one per node: six nodes and two sites give two lines.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sf[0]: 0.250000  sf[1]:0.750000\nsf[0]: 0.250000  sf[1]:0.750000\n");
  loudness = 3;
  testing::internal::CaptureStderr();
  SiteModelA(y, 0, freqs[0], 1.0, nullptr);
  std::string expected = "sf[0]: 0.250000  sf[1]:0.750000\n";
  char line[128];
  double** m = y->pmat[0];
  // The order is both off-diagonal entries, then the diagonal. For y, with length 0.5, m[0][1] is
  // (1 - exp(-0.5)) * 0.75, about 0.295.
  snprintf(line, sizeof line, "%f %f %f %f\n", m[0][1], m[1][0], m[0][0], m[1][1]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + line);
}

TEST_F(BranchModel, ChangingAModelThatDoesNotExistEndsWithStatus3) {
  NumSites = 1;
  const double f[2] = {0.5, 0.5};
  EXPECT_TALWICK_ERROR(SiteModelA(y, 0, f, 1.0, nullptr), 3,
              "Error--Modifying Site Model which doesn't exist.\n");
  EXPECT_TALWICK_ERROR(CopyModelA(y, 0, 0, nullptr), 3,
              "Error--Modifying Site Model which doesn't exist.\n");
}

}  // namespace
