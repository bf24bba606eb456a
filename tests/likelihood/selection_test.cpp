// The chance that a column is one the site fit keeps, against the sum of the
// pruning likelihoods of every column the tips could show; and which columns
// the fit keeps when some rows of the alignment have no tip.
#include "likelihood/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "likelihood/fitting.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "support/reset.h"
#include "tree/node.h"

using namespace talwick;

namespace {

// Split row with G (index 0) in class 1 and K (index 18) in class 2.
constexpr int kG = 0;
constexpr int kK = 18;

// Five tips on an unrooted tree: s holds tips a and b and node t (s and t
// are each other's up, t holding the length); t holds tip c and node u; u
// holds tips d and e.  Every branch has its own length.
class Kept : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    NumSites = 1;
    freqs = dmat(kTestSites, 2);
    for (int r = 0; r < kNumResidues; r++) split[r] = 0;
    split[kG] = 1;
    split[kK] = 2;
    s = Node();
    t = Node();
    u = Node();
    s->up = t;
    t->up = s;
    t->distance = 0.3;
    u->up = t;
    u->distance = 0.7;
    tips = {Tip(s, 0.2), Tip(s, 0.9), Tip(t, 0.5), Tip(u, 0.15), Tip(u, 1.1)};
    s->left = tips[0];
    s->right = tips[1];
    t->left = tips[2];
    t->right = u;
    u->left = tips[3];
    u->right = tips[4];
    for (size_t k = 0; k < tips.size(); k++) tips[k]->seq = rows[k].data();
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
  TreeNode_* Tip(TreeNode_* parent, double length) {
    TreeNode_* n = Node();
    n->up = parent;
    n->distance = length;
    rows.push_back("G*");
    return n;
  }
  void Model(double f0, double rate) {
    freqs[0][0] = f0;
    freqs[0][1] = 1.0 - f0;
    AddModelA(NodeList, freqs, rate, nullptr);
  }
  // The sum of the likelihoods of every column the tips can show (the
  // letters in `fixed` stay), counting those with each class on at least
  // `fewest` tips.
  double KeptByEnumeration(const std::string& fixed, int fewest) {
    double kept = 0.0;
    for (int pattern = 0; pattern < 32; pattern++) {
      int ones = 0;
      int twos = 0;
      for (int k = 0; k < 5; k++) {
        char letter = fixed[static_cast<size_t>(k)];
        if (letter == '*') letter = (pattern >> k) & 1 ? 'K' : 'G';
        rows[static_cast<size_t>(k)][0] = letter;
        ones += letter == 'G' ? 1 : 0;
        twos += letter == 'K' ? 1 : 0;
      }
      // Each pattern of the free tips once.
      bool first = true;
      for (int k = 0; k < 5; k++) {
        if (fixed[static_cast<size_t>(k)] != '*' && ((pattern >> k) & 1)) first = false;
      }
      if (!first || ones < fewest || twos < fewest) continue;
      kept += std::exp(CalcLike(s, freqs[0], split, 0, 2));
    }
    return kept;
  }
  void Show(const std::string& letters) {
    for (size_t k = 0; k < 5; k++) rows[k][0] = letters[k];
  }

  double** freqs = nullptr;
  int split[kNumResidues + 1];
  std::vector<std::string> rows;
  std::vector<TreeNode_*> tips;
  TreeNode_ *s = nullptr, *t = nullptr, *u = nullptr;
};

// Every tip observed, or one tip with a gap or a letter without a class
// (which stays unknown), at several rates and frequencies; from the inner
// node and from a tip as the start.
TEST_F(Kept, EqualsTheSumOverTheColumnsTheFitKeeps) {
  struct Case {
    const char* fixed;  // '*' for a tip whose letter is enumerated
    int fewest;
  };
  const Case cases[] = {{"*****", 2}, {"*****", 1}, {"**-**", 1}, {"*b***", 2}, {"****.", 1}};
  for (const Case& c : cases) {
    for (const double f0 : {0.5, 0.2, 0.93}) {
      for (const double rate : {1e-4, 0.3, 2.0, 9.0}) {
        SCOPED_TRACE(std::string(c.fixed) + " fewest " + std::to_string(c.fewest) + " f " +
                     std::to_string(f0) + " rate " + std::to_string(rate));
        Model(f0, rate);
        const double expected = KeptByEnumeration(c.fixed, c.fewest);
        EXPECT_NEAR(KeptProbability(s, split, 0, freqs[0], c.fewest), expected, 1e-13);
        EXPECT_NEAR(KeptProbability(tips[3], split, 0, freqs[0], c.fewest), expected, 1e-13);
      }
    }
  }
}

// With the frequency averaged out, the conditional likelihood is a
// probability over the columns the fit keeps: summed over them it is 1 at
// every rate, with every tip observed or one tip unknown.
TEST_F(Kept, AveragedConditionalLikelihoodSumsToOneOverTheKeptColumns) {
  struct Case {
    const char* fixed;  // '*' for a tip whose letter is enumerated
    int fewest;
  };
  const Case cases[] = {{"*****", 2}, {"**-**", 1}};
  for (const Case& c : cases) {
    for (const double rate : {1e-4, 0.3, 2.0, 9.0}) {
      SCOPED_TRACE(std::string(c.fixed) + " rate " + std::to_string(rate));
      Model(0.5, 1.0);
      double sum = 0.0;
      double plain = 0.0;
      int columns = 0;
      for (int pattern = 0; pattern < 32; pattern++) {
        std::string letters = c.fixed;
        int ones = 0;
        int twos = 0;
        bool first = true;
        for (size_t k = 0; k < 5; k++) {
          if (letters[k] == '*') {
            letters[k] = (pattern >> k) & 1 ? 'K' : 'G';
          } else if ((pattern >> k) & 1) {
            first = false;
          }
          ones += letters[k] == 'G' ? 1 : 0;
          twos += letters[k] == 'K' ? 1 : 0;
        }
        if (!first || ones < c.fewest || twos < c.fewest) continue;
        Show(letters);
        columns++;
        sum += std::exp(MarginalLikelihood(s, split, 0, rate, nullptr, c.fewest));
        plain += std::exp(MarginalLikelihood(s, split, 0, rate, nullptr));
      }
      EXPECT_GT(columns, 5);
      EXPECT_NEAR(sum, 1.0, 1e-12);
      // Without the division the kept columns hold less than all of it.
      EXPECT_LT(plain, 1.0 - 1e-3);
    }
  }
}

// The rows of the alignment with a tip decide both the share and which
// columns count as seen whole; a row without a tip counts for neither.
TEST_F(Kept, FewestPerClassCountsOnlyTheRowsInTheTree) {
  char row0[] = "GG*";
  char row1[] = "K-*";
  char row2[] = "G.*";
  char row3[] = "KK*";
  char row4[] = "-G*";  // no tip
  char* seqs[] = {row0, row1, row2, row3, row4};
  NumSeqs = 5;
  SeqsInTree = {1, 1, 1, 1, 0};
  EXPECT_EQ(RowsInTree(), 4);
  EXPECT_EQ(OneSequenceShare(), 0.25);
  EXPECT_EQ(FewestPerClass(seqs, split, 0), 2);  // every tip shows a class; row 4's gap is no tip's
  EXPECT_EQ(FewestPerClass(seqs, split, 1), 1);  // a gap and a '.' on tips
  SeqsInTree[4] = 1;
  EXPECT_EQ(RowsInTree(), 5);
  EXPECT_EQ(FewestPerClass(seqs, split, 0), 1);
  // With no row marked (names never compared with a tree), every row counts.
  for (int i = 0; i < 5; i++) SeqsInTree[i] = 0;
  EXPECT_EQ(OneSequenceShare(), 0.2);
  EXPECT_EQ(FewestPerClass(seqs, split, 0), 1);
}

}  // namespace
