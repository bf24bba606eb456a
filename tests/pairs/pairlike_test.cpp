// The pair likelihood on the tree: tip states, missing data, independence of
// a fresh model, the same value from every start node, and the traced form
// agreeing with the quiet one bit for bit.
#include "pairs/pairlike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "pair_fixture.h"
#include "support/run_program.h"

namespace {

class PairLike : public PairTest {
 protected:
  void SetUp() override {
    PairTest::SetUp();
    Split(0, "A", "L");
    Split(1, "G", "K");
  }
  // Log-likelihood of one site alone as a two-state character.
  double SingleSite(TreeNode_* start, int site, double f, double rate) {
    classFreqs[site][0] = f;
    classFreqs[site][1] = 1.0 - f;
    AddModelA(start, classFreqs, rate, nullptr);
    return CalcLike(start, classFreqs[site], split[site], site, 2);
  }
};

TEST_F(PairLike, TipShowsTheStateOfItsTwoClasses) {
  struct Case {
    const char* row;
    double expected[4];
  };
  const Case cases[] = {
      {"AG", {1, 0, 0, 0}}, {"AK", {0, 1, 0, 0}}, {"LG", {0, 0, 1, 0}}, {"LK", {0, 0, 0, 1}},
      {"-K", {1, 1, 1, 1}}, {"L.", {1, 1, 1, 1}}, {"XG", {1, 1, 1, 1}}, {"Lk", {1, 1, 1, 1}},
      {"A?", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Tree("(a:0.1,b:0.2,c:0.3);", {{"a", c.row}, {"b", "AG"}, {"c", "AG"}});
    Model_* m = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
    TreeNode_* tip = nullptr;
    for (TreeNode_* n : Nodes()) {
      if (std::string(n->name) == "a") tip = n;
    }
    ASSERT_NE(tip, nullptr);
    // Arriving from a neighbour the tip returns P(t) times its vector; from
    // nowhere with no neighbour taken, its own vector.  Cut it loose to see
    // the vector itself.
    TreeNode_* up = tip->up;
    tip->up = nullptr;
    double* v = GetPWLike(tip, split[0], split[1], 0, 1, m, nullptr);
    tip->up = up;
    for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], c.expected[i]) << c.row << " state " << i;
    freedvec(v);
    freepairmodel(m);
    ResetGlobals();
  }
}

TEST_F(PairLike, FreshModelEqualsTheTwoSitesApart) {
  TreeNode_* start = Tree(kSixTips, {{"a", "AG"},
                                     {"b", "AK"},
                                     {"c", "LK"},
                                     {"d", "LG"},
                                     {"e", "--"},  // missing at both sites
                                     {"f", "AG"}});
  const double f1 = 0.62;
  const double f2 = 0.27;
  const double r1 = 1.8;
  const double r2 = 0.6;
  const double apart = SingleSite(start, 0, f1, r1) + SingleSite(start, 1, f2, r2);
  Model_* m = makepairmodel(nullptr, f1, f2, r1, r2);
  const double together = CalcPWLike(start, split[0], split[1], 0, 1, m);
  EXPECT_NEAR(together, apart, 1e-12);
  freepairmodel(m);
}

TEST_F(PairLike, EveryStartNodeGivesTheSameLikelihood) {
  Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LK"}, {"d", "L-"}, {"e", "LK"}, {"f", "AG"}});
  Model_* m = makepairmodel(nullptr, 0.4, 0.7, 1.3, 0.9);
  // A correlated model, so the two sites are no longer apart.
  m->pi[0] += 0.1;
  m->pi[3] += 0.1;
  for (double& pi : m->pi) pi /= 1.2;
  m->rates[0] = 2.5;
  const std::vector<TreeNode_*> nodes = Nodes();
  const double reference = CalcPWLike(nodes[0], split[0], split[1], 0, 1, m);
  for (TreeNode_* n : nodes) {
    EXPECT_NEAR(CalcPWLike(n, split[0], split[1], 0, 1, m), reference, 1e-12)
        << "start " << n->id << (n->seq ? " (tip)" : "");
  }
  freepairmodel(m);
}

TEST_F(PairLike, GapsEverywhereGiveLogLikelihoodZero) {
  TreeNode_* start = Tree(kSixTips, {{"a", "-G"},
                                     {"b", "A-"},
                                     {"c", "--"},
                                     {"d", "X-"},
                                     {"e", "-K"},
                                     {"f", ".L"}});
  Model_* m = makepairmodel(nullptr, 0.4, 0.7, 1.3, 0.9);
  EXPECT_NEAR(CalcPWLike(start, split[0], split[1], 0, 1, m), 0.0, 1e-12);
  freepairmodel(m);
}

TEST_F(PairLike, TracedAndQuietEvaluationsAgreeBitForBit) {
  TreeNode_* start =
      Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LK"}, {"d", "L-"}, {"e", "LK"}, {"f", "AG"}});
  Model_* m = makepairmodel(nullptr, 0.4, 0.7, 1.3, 0.9);
  m->rates[1] = 3.0;
  const double quiet = CalcPWLike(start, split[0], split[1], 0, 1, m);
  const ProgramRun run = RunInChild([&] {
    loudness = 3;
    firstpass = 1;
    printf("%a\n", CalcPWLike(start, split[0], split[1], 0, 1, m));
  });
  char text[64];
  snprintf(text, sizeof text, "%a\n", quiet);
  EXPECT_EQ(run.out, text);
  freepairmodel(m);
}

TEST_F(PairLike, OneWalkOverManyModelsGivesWhatFreshEvaluationsGiveBitForBit) {
  TreeNode_* start =
      Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LK"}, {"d", "L-"}, {"e", "XK"}, {"f", "AG"}});
  PairWalk_ walk;
  PlanPairWalk(start, split[0], split[1], 0, 1, &walk);
  Model_* m = makepairmodel(nullptr, 0.4, 0.7, 1.3, 0.9);
  Model_* fresh = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
  // Models as a fit visits them: the same model again, rates R2 and R3 that
  // never enter Q, steps that are undone, a return to the model kept as the
  // best after others, frequencies renormalised.
  struct Visit {
    int param;  // UpDatePW's parameter, -1 for none
    double step;
    bool keep;
  };
  const Visit visits[] = {{-1, 0.0, true}, {-1, 0.0, false}, {6, 0.4, false}, {7, -0.2, false},
                          {4, 0.3, true},  {0, 0.05, false}, {4, -0.1, false}, {7, 0.1, false},
                          {5, 0.2, true},  {1, -0.03, false}, {2, 0.02, false}, {6, 1.0, false},
                          {4, 1e-9, false}, {3, 0.01, true},  {-1, 0.0, false}};
  const int restrictions[5] = {0, 0, 0, 0, 0};
  Model_* kept = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
  CopyPWModel(m, kept);
  int n = 0;
  for (const Visit& v : visits) {
    n++;
    if (v.param < 0) {
      CopyPWModel(kept, m);
    } else {
      UpDatePW(m, v.param, v.step, restrictions);
    }
    const double walked = PairWalkLnL(&walk, m);
    CopyPWModel(m, fresh);
    const double expected = CalcPWLike(start, split[0], split[1], 0, 1, fresh);
    EXPECT_EQ(walked, expected) << "visit " << n;
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(m->eval[i], fresh->eval[i]) << "visit " << n;
      for (int j = 0; j < 4; j++) {
        EXPECT_EQ(m->evec[i][j], fresh->evec[i][j]) << "visit " << n;
        EXPECT_EQ(m->ievec[i][j], fresh->ievec[i][j]) << "visit " << n;
      }
    }
    if (v.keep) {
      KeepPairEvaluation(&walk);
      CopyPWModel(m, kept);
    }
  }
  freepairmodel(m);
  freepairmodel(fresh);
  freepairmodel(kept);
}

TEST_F(PairLike, WithAndWithoutAvxTheWalkGivesTheSameBits) {
  TreeNode_* start =
      Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LK"}, {"d", "L-"}, {"e", "XK"}, {"f", "LG"}});
  Model_* m = makepairmodel(nullptr, 0.3, 0.8, 2.1, 0.4);
  m->pi[1] += 0.2;
  for (double& pi : m->pi) pi /= 1.2;
  // Tiny and huge rates too: entries of P(t) at the floor, and exponentials
  // that vanish.
  for (double rate : {1e-5, 0.7, 3.0, 1e5}) {
    m->rates[0] = rate;
    AllowAvxPairWalk(false);
    const double plain = CalcPWLike(start, split[0], split[1], 0, 1, m);
    AllowAvxPairWalk(true);
    const double chosen = CalcPWLike(start, split[0], split[1], 0, 1, m);
    EXPECT_EQ(plain, chosen) << "R0 " << rate;
  }
  freepairmodel(m);
}

TEST_F(PairLike, TraceShowsBranchVectorsAndNonResidueSplitsAsZero) {
  TreeNode_* start = Tree("(a:0.1,b:0.2,c:0.3);", {{"a", "AG"}, {"b", "XK"}, {"c", "LK"}});
  Model_* m = makepairmodel(nullptr, 0.4, 0.7, 1.3, 0.9);
  const ProgramRun run = RunInChild([&] {
    loudness = 3;
    firstpass = 1;
    CalcPWLike(start, split[0], split[1], 0, 1, m);
    fflush(stderr);
  });
  EXPECT_NE(run.err.find("Sequence X K : 20 18 : 0 2\n"), std::string::npos) << run.err;
  // The header of each row of P: the vector sent on and the one received.
  EXPECT_NE(run.err.find("Returnlike:0 1: "), std::string::npos);
  EXPECT_NE(run.err.find(" :1.000000 (1.000000): "), std::string::npos);  // b, missing data
  EXPECT_NE(run.err.find("Prelike:"), std::string::npos);
  freepairmodel(m);
}

}  // namespace
