// The pruning likelihood of one two-state site: hand-worked values, missing
// data, and the identities that tie the two passes together.
#include "likelihood/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "model/branchmodel.h"
#include "support/capture.h"
#include "tree/node.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// Split row with G (index 0) in class 1 and K (index 18) in class 2.
constexpr int kG = 0;
constexpr int kK = 18;

class Likelihood : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    NumSites = 1;
    freqs = dmat(kTestSites, 2);
    for (int r = 0; r < kNumResidues; r++) split[r] = 0;
    split[kG] = 1;
    split[kK] = 2;
  }
  void TearDown() override {
    freedmat(freqs, kTestSites, 2);
    ResetGlobals();
  }
  TreeNode_* Node() {
    TreeNode_* n = MakeTNode();
    AddNodeList(n, n->id);
    return n;
  }
  // A tip joined to parent with its own one-letter row.
  TreeNode_* Tip(TreeNode_* parent, char letter, double length) {
    TreeNode_* t = Node();
    rows.push_back(std::string(1, letter) + "*");
    t->up = parent;
    t->distance = length;
    return t;
  }
  void SetLetters(std::initializer_list<std::pair<TreeNode_*, char>> letters) {
    for (auto [tip, letter] : letters) tip->seq[0] = letter;
  }
  // Binds each tip's seq to its row once every row exists.
  void BindRows(std::initializer_list<TreeNode_*> tips) {
    int k = 0;
    for (TreeNode_* t : tips) t->seq = rows[k++].data();
  }
  void Model(double f0, double rate = 1.0) {
    freqs[0][0] = f0;
    freqs[0][1] = 1.0 - f0;
    AddModelA(NodeList, freqs, rate, nullptr);
  }
  // Star of three tips round s on branches with e = 0.5; c is s's up and the
  // two are each other's up, c holding the length.
  void Star(char a_, char b_, char c_) {
    s = Node();
    a = Tip(s, a_, std::log(2.0));
    b = Tip(s, b_, std::log(2.0));
    c = Tip(s, c_, std::log(2.0));
    BindRows({a, b, c});
    s->left = a;
    s->right = b;
    s->up = c;
  }
  double** freqs;
  int split[kNumResidues + 1];
  std::vector<std::string> rows;
  TreeNode_ *s = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(Likelihood, ThreeTipStarGivesTheHandWorkedValues) {
  struct Case {
    double f0;
    char a, b, c;
    double likelihood;
    double logLikelihood;
  };
  const Case cases[] = {
      {0.5, 'G', 'G', 'G', 0.21875, -1.519826},
      {0.3, 'G', 'G', 'K', 0.05775, -2.851632},
  };
  for (const Case& k : cases) {
    ResetGlobals();
    rows.clear();
    NumSites = 1;
    Star(k.a, k.b, k.c);
    Model(k.f0);
    EXPECT_NEAR(CalcLike(s, freqs[0], split, 0, 2), k.logLikelihood, 5e-7);
    EXPECT_NEAR(CalcLike2(s, freqs[0], split, 0, 2), k.likelihood, 1e-12);
    EXPECT_NEAR(std::exp(CalcLike(s, freqs[0], split, 0, 2)), CalcLike2(s, freqs[0], split, 0, 2),
                1e-15);
  }
}

// A tip whose letter carries no class tells nothing: the likelihood is that of
// the other two tips (0.5 * 0.75^2 + 0.5 * 0.25^2), and with every tip
// uninformative it is the sum of the priors.
TEST_F(Likelihood, LettersWithoutAClassCountAsMissing) {
  for (char missing : {'-', '.', '?', 'g', 'B', 'X', '7', 'A'}) {
    SCOPED_TRACE(std::string("letter ") + missing);
    ResetGlobals();
    rows.clear();
    NumSites = 1;
    Star('G', 'G', missing);
    Model(0.5);
    EXPECT_NEAR(CalcLike2(s, freqs[0], split, 0, 2), 0.3125, 1e-12);
    SetLetters({{a, missing}, {b, missing}});
    EXPECT_NEAR(CalcLike2(s, freqs[0], split, 0, 2), 1.0, 1e-12);
  }
}

TEST_F(Likelihood, ImpossibleSiteGivesMinusInfinity) {
  Star('G', 'G', 'K');
  Model(0.0);  // class 2 everywhere at the start, and no change from it
  EXPECT_EQ(CalcLike2(s, freqs[0], split, 0, 2), 0.0);
  EXPECT_TRUE(std::isinf(CalcLike(s, freqs[0], split, 0, 2)));
}

// Unrooted tree of six tips: central branch x-y (y holds its length); x has
// tip a and node w, w has node z and tip d, z has tips b and c (a gap), y has
// tips e and f.
class LikelihoodIdentities : public Likelihood {
 protected:
  void SetUp() override {
    Likelihood::SetUp();
    x = Node();
    y = Node();
    z = Node();
    a = Tip(x, 'G', 0.3);
    b = Tip(z, 'K', 0.8);
    c = Tip(z, '-', 0.25);
    d = Tip(z, 'G', 1.1);
    e = Tip(y, 'K', 0.05);
    f = Tip(y, 'G', 0.6);
    BindRows({a, b, c, d, e, f});
    w = Node();  // between x and z, with d as its right
    z->left = b;
    z->right = c;
    z->up = w;
    z->distance = 0.4;
    w->left = z;
    w->right = d;
    d->up = w;
    w->up = x;
    w->distance = 0.2;
    x->left = a;
    x->right = w;
    x->up = y;
    y->left = e;
    y->right = f;
    y->up = x;
    y->distance = 0.7;
  }
  std::vector<TreeNode_*> All() const { return {x, y, z, w, a, b, c, d, e, f}; }
  TreeNode_ *x, *y, *z, *w, *d, *e, *f;
};

TEST_F(LikelihoodIdentities, EveryNodeCombinesItsThreeSidesToTheLikelihood) {
  for (double f0 : {0.5, 0.27, 0.9}) {
    Model(f0, 1.3);
    const double whole = CalcLike2(x, freqs[0], split, 0, 2);
    for (TreeNode_* start : All()) {
      SCOPED_TRACE("start node " + std::to_string(start->id));
      const double here = CalcLike2(start, freqs[0], split, 0, 2);
      EXPECT_NEAR(here, whole, 1e-15);
      EXPECT_NEAR(std::log(here), CalcLike(start, freqs[0], split, 0, 2), 1e-12);
      for (TreeNode_* n : All()) {
        double sum = 0.0;
        for (int i = 0; i < 2; i++) {
          sum += freqs[0][i] * n->lleft[0][i] * n->lright[0][i] * n->lup[0][i];
        }
        EXPECT_NEAR(sum, here, 1e-15) << "node " << n->id;
      }
    }
  }
}

// The handle may be a tip: the likelihood still covers the whole tree.
TEST_F(LikelihoodIdentities, TipStartCoversTheWholeTree) {
  Model(0.4, 0.9);
  const double whole = CalcLike(x, freqs[0], split, 0, 2);
  EXPECT_DOUBLE_EQ(CalcLike(a, freqs[0], split, 0, 2), whole);
  // The tip's own prior (state 0 here) would be log 0.4: far from the answer.
  EXPECT_GT(std::fabs(whole - std::log(0.4)), 0.1);
}

TEST_F(LikelihoodIdentities, DisagreeingLinksEndTheRun) {
  Model(0.5);
  d->up = nullptr;  // w still names d as its right neighbour
  EXPECT_TALWICK_ERROR(CalcLike(x, freqs[0], split, 0, 2), 2,
              "Error in tree connectivity, likelihood calcs.");
  d->up = w;
  c->up = z;
  z->up = x;  // w says z is its left, z says its up is x, x does not agree
  EXPECT_TALWICK_ERROR(CalcLike2(x, freqs[0], split, 0, 2), 2,
              "Error in tree connectivity, likelihood calcs.");
}

TEST_F(Likelihood, MissingModelEndsTheRun) {
  Star('G', 'G', 'K');
  freqs[0][0] = freqs[0][1] = 0.5;
  EXPECT_TALWICK_ERROR(CalcLike(s, freqs[0], split, 0, 2), 3, "model");
}

TEST_F(Likelihood, PrintLikesHeaderListsResiduesFrequenciesAndClasses) {
  Star('G', 'G', 'K');
  Model(0.5);
  double resFreqs[kNumResidues + 1] = {};
  resFreqs[kG] = 2.0 / 3.0;
  resFreqs[kK] = 1.0 / 3.0;
  const std::string printed =
      Written([&](FILE* out) { PrintLikes(out, s, resFreqs, split, 2, 0, nullptr); });
  std::string expected = "20 residues split into 2 states at site 0.\nResidues:\n";
  expected += "      G       A       V ";
  EXPECT_EQ(printed.substr(0, expected.size()), expected);
  EXPECT_NE(printed.find("\nFrequencies:\n0.66667 0.00000 "), std::string::npos);
  EXPECT_NE(printed.find("\nSplit categories:\n      1       0 "), std::string::npos);
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_EQ(printed.find("Model:"), std::string::npos);  // quiet below loudness 2
}

}  // namespace
