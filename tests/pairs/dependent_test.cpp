// The dependent-rates test of a pair: its branch matrices against a series
// of our own, its likelihood against two independent two-state sites pruned
// by hand, its fits on simulated pairs, and talwick-pairs --model dependent
// as a whole (the table, the rooted tree, shards, refused words, and, where
// R with phytools is installed, the same lr as phytools' fitPagel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pairs/dependent.h"
#include "pairs/pair_fixture.h"
#include "pairs/pair_inputs.h"
#include "base/draws.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/text.h"
#include "tree/newick.h"

namespace {

// exp(Q t) by its Taylor series after halving t until |Q t| < 0.01, then
// squaring back: slow and plain, independent of the library's routines.
std::vector<double> SeriesExp(const double q[16], double t) {
  double norm = 0.0;
  for (int k = 0; k < 16; k++) norm = std::max(norm, std::fabs(q[k] * t));
  int halvings = 0;
  while (norm > 0.01) {
    norm /= 2.0;
    halvings++;
  }
  const double scale = t / std::pow(2.0, halvings);
  std::vector<double> a(16), term(16, 0.0), sum(16, 0.0);
  for (int k = 0; k < 16; k++) a[k] = q[k] * scale;
  for (int k = 0; k < 4; k++) term[k * 5] = sum[k * 5] = 1.0;
  for (int n = 1; n < 30; n++) {
    std::vector<double> next(16, 0.0);
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) {
        for (int m = 0; m < 4; m++) next[i * 4 + j] += term[i * 4 + m] * a[m * 4 + j];
      }
    }
    for (int k = 0; k < 16; k++) term[k] = next[k] / n, sum[k] += term[k];
  }
  for (int h = 0; h < halvings; h++) {
    std::vector<double> square(16, 0.0);
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) {
        for (int m = 0; m < 4; m++) square[i * 4 + j] += sum[i * 4 + m] * sum[m * 4 + j];
      }
    }
    sum = square;
  }
  return sum;
}

// A root with one tip of the given state below it, on a branch of length t.
DependentTree_ OneBranch(int state, double t) {
  DependentTree_ tree;
  tree.parent = {1, -1};
  tree.length = {t, 0.0};
  tree.state = {state, -1};
  tree.tip = {1, 0};
  return tree;
}

struct RateCase {
  const char* what;
  double rates[8];
};

const RateCase kRateCases[] = {
    {"independent", {0.7, 0.3, 1.1, 0.3, 0.9, 0.7, 0.9, 1.1}},
    {"second site fast with the first in class 2", {0.2, 0.5, 0.2, 0.5, 0.4, 2.0, 0.4, 2.0}},
    // A cycle Aa -> Ab -> Bb -> Ba -> Aa: complex eigenvalues.
    {"cyclic", {5.0, 1e-3, 1e-3, 5.0, 5.0, 1e-3, 1e-3, 5.0}},
    {"all equal (repeated eigenvalues)", {1, 1, 1, 1, 1, 1, 1, 1}},
    {"far apart", {1e-5, 3e3, 2.0, 1e-4, 40.0, 1e-5, 7.0, 1e4}},
};

TEST(DependentModel, BranchLikelihoodsFollowTheExponentialOfQ) {
  for (const RateCase& c : kRateCases) {
    double q[16];
    DependentQ(c.rates, q);
    for (double t : {0.0, 0.013, 0.4, 2.5}) {
      const std::vector<double> series = SeriesExp(q, t);
      double library[16];
      TransitionMatrix(q, t, library);
      for (int s = 0; s < 4; s++) {
        double column = 0.0;
        for (int a = 0; a < 4; a++) {
          column += series[a * 4 + s];
          EXPECT_NEAR(library[a * 4 + s], series[a * 4 + s], 1e-9) << c.what << " t " << t;
        }
        // Probabilities to 1e-9 (a tiny one keeps few digits of its log; the
        // series loses some with each of its squarings).
        const double lnl = DependentLnL(OneBranch(s, t), c.rates, DependentRoot::kEqual);
        EXPECT_NEAR(std::exp(lnl), 0.25 * column, 1e-9) << c.what << " t " << t << " state " << s;
      }
      for (int a = 0; a < 4; a++) {
        double row = 0.0;
        for (int b = 0; b < 4; b++) row += library[a * 4 + b];
        EXPECT_NEAR(row, 1.0, 1e-10) << c.what;
      }
    }
    double pi[4];
    StationaryOf(q, pi);
    for (int b = 0; b < 4; b++) {
      double flow = 0.0;
      for (int a = 0; a < 4; a++) flow += pi[a] * q[a * 4 + b];
      EXPECT_NEAR(flow, 0.0, 1e-9 * std::max(1.0, std::fabs(q[b * 5]))) << c.what;
    }
  }
}

class DependentTree : public PairTest {};

// The two-state likelihood of one site pruned by hand: P(t) = pi_b + (delta -
// pi_b) exp(-(gain + loss) t), the root weighted by prior.
double TwoStateLnL(TreeNode_* node, TreeNode_* from, int site, const int* split, double gain,
                   double loss, const double prior[2], double out[2]) {
  if (IsTip(node) && from != nullptr) {
    const int c = split[frombase(static_cast<unsigned char>(node->seq[site]))] == 2 ? 1 : 0;
    out[0] = c == 0 ? 1.0 : 0.0;
    out[1] = c == 1 ? 1.0 : 0.0;
    return 0.0;
  }
  out[0] = out[1] = 1.0;
  const double pi[2] = {loss / (gain + loss), gain / (gain + loss)};
  for (TreeNode_* side : Neighbours(node)) {
    if (side == nullptr || side == from) continue;
    double below[2];
    TwoStateLnL(side, node, site, split, gain, loss, prior, below);
    const double e = std::exp(-(gain + loss) * getdist(node, side));
    for (int a = 0; a < 2; a++) {
      double sum = 0.0;
      for (int b = 0; b < 2; b++) sum += (pi[b] + ((a == b ? 1.0 : 0.0) - pi[b]) * e) * below[b];
      out[a] *= sum;
    }
  }
  return std::log(prior[0] * out[0] + prior[1] * out[1]);
}

TEST_F(DependentTree, IndependentRatesGiveTheSumOfTwoSites) {
  TreeNode_* tree = Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LG"},
                                    {"d", "LK"}, {"e", "AK"}, {"f", "LL"}});
  Split(0, "A", "L");
  Split(1, "G", "KL");
  const double four[4] = {0.8, 1.7, 2.2, 0.6};  // gain1, loss1, gain2, loss2
  double rates[8];
  IndependentRates(four, rates);
  const DependentTree_ laid = PlanDependentTree(tree, split[0], split[1], 0, 1);
  TreeNode_* root = DependentRootNode(tree);
  ASSERT_FALSE(IsTip(root));
  for (DependentRoot prior : {DependentRoot::kEqual, DependentRoot::kStationary}) {
    const double half[2] = {0.5, 0.5};
    const double first[2] = {four[1] / (four[0] + four[1]), four[0] / (four[0] + four[1])};
    const double second[2] = {four[3] / (four[2] + four[3]), four[2] / (four[2] + four[3])};
    const bool equal = prior == DependentRoot::kEqual;
    double scratch[2];
    const double expected =
        TwoStateLnL(root, nullptr, 0, split[0], four[0], four[1], equal ? half : first, scratch) +
        TwoStateLnL(root, nullptr, 1, split[1], four[2], four[3], equal ? half : second, scratch);
    EXPECT_NEAR(DependentLnL(laid, rates, prior), expected, 1e-10);
  }
  // A gap at either site makes the tip missing data at both.
  rows["f"] = "-L*";
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    if (std::string(n->name) == "f") n->seq = rows["f"].data();
  }
  const DependentTree_ gapped = PlanDependentTree(tree, split[0], split[1], 0, 1);
  int missing = 0;
  for (size_t k = 0; k < gapped.state.size(); k++) missing += gapped.tip[k] && gapped.state[k] < 0;
  EXPECT_EQ(missing, 1);
}

// The gradient the fit follows against central differences of the
// likelihood, on six tips (one missing at the second site) under rates with
// real, complex and repeated eigenvalues.
TEST_F(DependentTree, GradientFollowsTheLikelihood) {
  TreeNode_* tree = Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LG"},
                                    {"d", "LK"}, {"e", "AK"}, {"f", "L-"}});
  Split(0, "A", "L");
  Split(1, "G", "KL");
  const DependentTree_ laid = PlanDependentTree(tree, split[0], split[1], 0, 1);
  for (const RateCase& c : kRateCases) {
    double gradient[8];
    double lnl = 0.0;
    if (!DependentLnLGradient(laid, c.rates, gradient, &lnl)) {
      // Only a Q without a well-conditioned eigen-decomposition is refused.
      EXPECT_STREQ(c.what, "all equal (repeated eigenvalues)");
      continue;
    }
    EXPECT_NEAR(lnl, DependentLnL(laid, c.rates, DependentRoot::kEqual), 1e-10) << c.what;
    // Rates 1e9 apart leave the likelihood too few digits for differences.
    if (std::string(c.what) == "far apart") continue;
    for (int r = 0; r < 8; r++) {
      double up[8], down[8];
      std::copy(c.rates, c.rates + 8, up);
      std::copy(c.rates, c.rates + 8, down);
      const double h = 1e-4 * c.rates[r];
      up[r] += h;
      down[r] -= h;
      const double numeric = (DependentLnL(laid, up, DependentRoot::kEqual) -
                              DependentLnL(laid, down, DependentRoot::kEqual)) /
                             (2.0 * h);
      EXPECT_NEAR(gradient[r] * c.rates[r], numeric * c.rates[r],
                  1e-6 * std::max(1.0, std::fabs(numeric * c.rates[r])))
          << c.what << " rate " << r;
    }
  }
}

TEST_F(DependentTree, WrittenTreeIsRootedWhereTheTestRootsIt) {
  TreeNode_* tree = Tree(kSixTips, {{"a", "AG"}, {"b", "AK"}, {"c", "LG"},
                                    {"d", "LK"}, {"e", "AK"}, {"f", "LL"}});
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  WriteDependentTree(out, tree);
  fclose(out);
  const std::string written(text, size);
  free(text);
  // Six tips, the same total length, one line.
  for (const char* tip : {"a:", "b:", "c:", "d:", "e:", "f:"}) {
    EXPECT_NE(written.find(tip), std::string::npos) << written;
  }
  double total = 0.0;
  for (size_t at = written.find(':'); at != std::string::npos; at = written.find(':', at + 1)) {
    total += std::atof(written.c_str() + at + 1);
  }
  EXPECT_NEAR(total, 0.1 + 0.25 + 0.05 + 0.3 + 0.12 + 0.2 + 0.4 + 0.07 + 0.15, 1e-12);
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(written[written.size() - 2], ';');
}

// ---- simulated pairs ----

std::string TipName(int k) {
  char name[16];
  snprintf(name, sizeof name, "t%d", k);
  return name;
}

// A balanced tree of 2^depth tips named t0, t1, ..., every branch `length`.
std::string BalancedTree(int depth, double length) {
  int next = 0;
  std::function<std::string(int)> below = [&](int d) -> std::string {
    if (d == 0) return TipName(next++);
    return "(" + below(d - 1) + ":" + std::to_string(length) + "," + below(d - 1) + ":" +
           std::to_string(length) + ")";
  };
  return below(depth) + ";";
}

// Draws the pair down the laid-out tree from its root (state from prior) and
// returns the tips' states in the tree's order.
std::vector<int> Simulate(DependentTree_* tree, const double rates[8], std::mt19937_64* random) {
  double q[16];
  DependentQ(rates, q);
  const int count = static_cast<int>(tree->parent.size());
  std::vector<int> state(count, 0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  state[count - 1] = static_cast<int>(uniform(*random) * 4.0) % 4;
  for (int k = count - 2; k >= 0; k--) {  // parents come after their children
    double p[16];
    TransitionMatrix(q, tree->length[k], p);
    double u = uniform(*random);
    int s = 0;
    const int from = state[tree->parent[k]];
    while (s < 3 && u >= p[from * 4 + s]) u -= p[from * 4 + s++];
    state[k] = s;
  }
  for (int k = 0; k < count; k++) tree->state[k] = tree->tip[k] ? state[k] : -1;
  return state;
}

TEST_F(DependentTree, FitsFindPlantedDependenceAndNeverGoBelowIndependence) {
  std::map<std::string, std::string> tips;
  for (int k = 0; k < 128; k++) tips[TipName(k)] = "AG";
  TreeNode_* tree = Tree(BalancedTree(7, 0.15), tips);
  Split(0, "A", "L");
  Split(1, "G", "K");
  DependentTree_ laid = PlanDependentTree(tree, split[0], split[1], 0, 1);
  std::mt19937_64 random(7);
  // The second site changes ten times as fast with the first in class 2.
  const double planted[8] = {0.3, 0.5, 0.3, 0.5, 0.5, 3.0, 0.5, 3.0};
  const double none[8] = {0.6, 0.5, 0.6, 0.5, 0.5, 0.6, 0.5, 0.6};
  const double start[4] = {1.0, 0.5, 1.0, 0.5};
  double plantedSum = 0.0;
  double noneSum = 0.0;
  const int rounds = 4;
  for (int r = 0; r < rounds; r++) {
    for (const double* rates : {planted, none}) {
      Simulate(&laid, rates, &random);
      const DependentFit_ fit = FitDependent(laid, DependentRoot::kEqual, start);
      const double lr = 2.0 * (fit.dependentLnL - fit.independentLnL);
      EXPECT_GE(lr, 0.0);
      // The independent optimum is a dependent model: its likelihood there
      // is the independent fit's.
      double tied[8];
      IndependentRates(fit.independent, tied);
      EXPECT_NEAR(DependentLnL(laid, tied, DependentRoot::kEqual), fit.independentLnL, 1e-9);
      EXPECT_NEAR(DependentLnL(laid, fit.rates, DependentRoot::kEqual), fit.dependentLnL, 1e-9);
      (rates == planted ? plantedSum : noneSum) += lr;
      std::printf("%s lr %.3f\n", rates == planted ? "planted" : "none", lr);
    }
  }
  // Four planted pairs gain far more than four without dependence (on this
  // tree about 16 against 5 on average).
  EXPECT_GT(plantedSum, 2.0 * noneSum);
  EXPECT_GT(plantedSum / rounds, 9.49);  // chi-square(4) at 0.05
}

// ---- the program ----

const std::string kPairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";

std::vector<std::vector<std::string>> Table(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(text)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

TEST(DependentProgram, WritesTheTestWithFourDegreesAndItsRootedTree) {
  const ProgramRun run = RunProgram(kPairs, PairRunInputs(), {"--model", "dependent", "-", "-", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto table = Table(run.File("corrs.tsv"));
  ASSERT_GT(table.size(), 20u);
  ASSERT_EQ(table[0][22], "lr");
  ASSERT_EQ(table[0][23], "df");
  const std::vector<std::string> corrs = Lines(run.File("corrs.out"));
  ASSERT_EQ(corrs.size() + 1, table.size());
  for (size_t k = 1; k < table.size(); k++) {
    EXPECT_EQ(table[k][23], "4");
    EXPECT_GE(std::stod(table[k][22]), 0.0);
    // Start and fitted log-likelihoods: independent and dependent model.
    EXPECT_GE(std::stod(table[k][11]), std::stod(table[k][10]));
    double pi = 0.0;
    for (int c = 12; c < 16; c++) pi += std::stod(table[k][c]);
    EXPECT_NEAR(pi, 1.0, 1e-9);
  }
  const std::string tree = run.File("dependent_tree.nwk");
  EXPECT_EQ(CountOf(tree, ";"), 1);
  EXPECT_NE(run.err.find("; independent LnL "), std::string::npos);
  // The design's pair model writes no such tree.
  const ProgramRun design = RunProgram(kPairs, PairRunInputs(), {"-", "-", "3"});
  ASSERT_EQ(design.status, 0);
  EXPECT_FALSE(design.Has("dependent_tree.nwk"));
  EXPECT_NE(design.File("corrs.out"), run.File("corrs.out"));
}

TEST(DependentProgram, ShardsJoinIntoTheWholeRunAndRootsDiffer) {
  InTempFolder folder;
  for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
  for (int k = 1; k <= 2; k++) {
    ASSERT_EQ(WaitPairs(StartPairs(folder.path(),
                                   {"--model", "dependent", "--root", "stationary", "--shard",
                                    std::to_string(k) + "/2", "-", "-", "3"},
                                   "shard" + std::to_string(k))),
              0);
  }
  ASSERT_EQ(WaitPairs(StartPairs(folder.path(), {"--merge", "2"}, "merge")), 0);
  const std::string merged = folder.Read("corrs.tsv");
  ASSERT_EQ(WaitPairs(StartPairs(folder.path(),
                                 {"--model", "dependent", "--root", "stationary", "-", "-", "3"},
                                 "whole")),
            0);
  EXPECT_EQ(folder.Read("corrs.tsv"), merged);
  EXPECT_NE(merged.find("\t4\t"), std::string::npos);
  ASSERT_EQ(WaitPairs(StartPairs(folder.path(), {"--model", "dependent", "-", "-", "3"}, "equal")),
            0);
  EXPECT_NE(folder.Read("corrs.tsv"), merged);
  // Shards of the two models do not merge.
  ASSERT_EQ(WaitPairs(StartPairs(folder.path(), {"--shard", "2/2", "-", "-", "3"}, "design")), 0);
  EXPECT_EQ(WaitPairs(StartPairs(folder.path(), {"--merge", "2"}, "mixed")), 1);
}

TEST(DependentProgram, RefusesBadWords) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--model", "pagel", "-", "-", "3"}, "--model takes dependent or design, not 'pagel'"},
      {{"--model", "dependent", "--root", "tip", "-", "-", "3"},
       "--root takes fitpagel or stationary, not 'tip'"},
      {{"--root", "stationary", "-", "-", "3"}, "--root needs --model dependent"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(kPairs, PairRunInputs(), c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find("talwick-pairs: " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(run.Has("corrs.out"));
  }
}

}  // namespace

namespace {

// ---- calibration and power on a real tree ----
//
// Alignments simulated under independent sites from the fitted parameters of
// 50 SecY sequences on their tree (tests/data/pairs), one rate-dependent pair
// planted into each in two columns two apart (kPlanted), then talwick-fit and
// talwick-pairs --model dependent --null 5 --null-pairs 500 over the pairs up
// to 5 apart, as a user runs them.  Over ten alignments we require that
// p_chi2 of the other pairs is below 0.05 for 1 % to 9 % of them, and that
// the planted pair ranks in the upper third of the scan's lr in at least 5 of
// the 10.  (Measured: the null's share 2.44 %; planted pairs lr 0.5 to 15,
// in the upper third in 8, first in 1, none at q below 0.1: 50 sequences
// hold little evidence about one pair of two-state columns.)

std::string WritePirText(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string text;
  for (const auto& [name, seq] : rows) {
    text += ">P1;" + name + "\n" + name + "\n";
    const std::string s = seq + "*";
    for (size_t i = 0; i < s.size(); i += 60) text += s.substr(i, 60) + "\n";
  }
  return text;
}

int Shell(const std::string& folder, const std::string& command) {
  const std::string line = "cd '" + folder + "' && " + command;
  return std::system(line.c_str());
}

// Draws the planted pair into columns c1 and c2 ('A' class 1... as the
// letters fall: the first letter for state 0) until each column shows each
// letter at least 5 times.
void PlantDependent(const std::string& newick,
                    std::vector<std::pair<std::string, std::string>>* rows, int c1, int c2,
                    unsigned seed, const double rates[8]) {
  ResetGlobals();
  FILE* file = std::tmpfile();
  fputs(newick.c_str(), file);
  rewind(file);
  TreeNode_* tree = GetTree(file);
  fclose(file);
  const int none[kNumResidues + 1] = {};
  DependentTree_ laid = PlanDependentTree(tree, none, none, 0, 0);
  std::map<std::string, std::string*> byName;
  for (auto& [name, seq] : *rows) byName[name] = &seq;
  std::mt19937_64 random(seed);
  for (;;) {
    const std::vector<int> state = Simulate(&laid, rates, &random);
    int k1 = 0, k2 = 0, n = 0;
    for (size_t k = 0; k < state.size(); k++) {
      if (!laid.tip[k]) continue;
      auto found = byName.find(laid.nodes[k]->name);
      if (found == byName.end()) continue;
      std::string& seq = *found->second;
      seq[c1] = state[k] / 2 == 0 ? 'A' : 'K';
      seq[c2] = state[k] % 2 == 0 ? 'A' : 'K';
      k1 += state[k] / 2;
      k2 += state[k] % 2;
      n++;
    }
    ASSERT_EQ(n, static_cast<int>(rows->size()));
    if (std::min(k1, n - k1) >= 5 && std::min(k2, n - k2) >= 5) break;
  }
  ResetGlobals();
}

// The planted pair's rates (in the fit's order): the first site gains and
// loses at rate 1; the second at 0.01 while the first is in class 1 and at 3
// (300 times as fast) while it is in class 2.
const double kPlanted[8] = {0.01, 1.0, 0.01, 1.0, 1.0, 3.0, 1.0, 3.0};

TEST(DependentCalibration, SlowNullIsCalibratedAndPlantedPairsRankHigh) {
  const std::string bin = TALWICK_BIN_DIR;
  InTempFolder folder;
  const std::string newick = TestData("pairs/secy50.nwk");
  folder.Write("secy50.nwk", newick);
  folder.Write("secy50.pir", TestData("pairs/secy50.pir"));
  folder.Write("splitdef", TestData("pairs/splitdef"));
  folder.Write("control_file", "secy50.nwk\nsecy50.pir\n12 1.0 2.0 17\n0 0 0 0 0\n0\n");
  ASSERT_EQ(Shell(folder.path(), bin + "/talwick-fit > fit.out 2> fit.err"), 0);
  const int alignments = 10;
  int nullPairs = 0;
  int nullBelow = 0;
  int found = 0;
  int first = 0;
  int upper = 0;
  for (int a = 0; a < alignments; a++) {
    const int seed = 201 + a;
    const std::string run = "run" + std::to_string(seed);
    ASSERT_EQ(Shell(folder.path(), "mkdir " + run + " && cp secy50.nwk secy50.pir splitdef "
                                   "SiteL.crypt " + run),
              0);
    folder.Write(run + "/control_file", "secy50.nwk\nsecy50.pir\n12 1.0 2.0 " +
                                            std::to_string(seed) + "\n0 0 0 0 0\n0\n");
    ASSERT_EQ(Shell(folder.path() + "/" + run, bin + "/talwick > t.out 2> t.err"), 0);
    const std::string text = folder.Read(run + "/seq.out");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& name : PirNames(text)) rows.emplace_back(name, PirRecord(text, name));
    ASSERT_EQ(rows.size(), 50u);
    const int c1 = 5 * a + 3;
    const int c2 = c1 + 2;
    PlantDependent(newick, &rows, c1, c2, static_cast<unsigned>(2000 + seed), kPlanted);
    folder.Write(run + "/sim.pir", WritePirText(rows));
    folder.Write(run + "/control_file", "secy50.nwk\nsim.pir\n12 1.0 2.0 " +
                                            std::to_string(seed) + "\n0 0 0 0 0\n0\n");
    ASSERT_EQ(Shell(folder.path() + "/" + run,
                    bin + "/talwick-fit --threads 0 > f.out 2> f.err && " + bin +
                        "/talwick-pairs --threads 0 --model dependent --null 5 --null-pairs 500 "
                        "- - 3 > p.out 2> p.err"),
              0)
        << folder.Read(run + "/p.err");
    const auto table = Table(folder.Read(run + "/corrs.tsv"));
    ASSERT_GT(table.size(), 150u);
    // q of p_null; a fit that ends at the upper bound has none ("NA").
    const auto column = std::find(table[0].begin(), table[0].end(), "q");
    ASSERT_NE(column, table[0].end());
    const size_t qColumn = static_cast<size_t>(column - table[0].begin());
    double plantedLr = -1.0;
    double plantedQ = 1.0;
    for (size_t k = 1; k < table.size(); k++) {
      if (std::stoi(table[k][0]) == c1 && std::stoi(table[k][1]) == c2) {
        plantedLr = std::stod(table[k][22]);
        if (table[k][qColumn] != "NA") plantedQ = std::stod(table[k][qColumn]);
      }
    }
    ASSERT_GE(plantedLr, 0.0) << "planted columns " << c1 << " " << c2;
    int rank = 1;
    for (size_t k = 1; k < table.size(); k++) {
      const int i = std::stoi(table[k][0]);
      const int j = std::stoi(table[k][1]);
      if (table[k][22] == "NA") continue;  // a pair left unfitted
      if (std::stod(table[k][22]) > plantedLr) rank++;
      if (i == c1 || i == c2 || j == c1 || j == c2) continue;
      nullPairs++;
      nullBelow += std::stod(table[k][24]) < 0.05;
    }
    first += rank == 1;
    found += rank == 1 && plantedQ < 0.1;
    upper += 3 * rank <= static_cast<int>(table.size() - 1);
    std::printf("alignment %d: pairs %zu, planted %d-%d lr %.3f rank %d q %.3g\n", seed,
                table.size() - 1, c1, c2, plantedLr, rank, plantedQ);
  }
  const double share = static_cast<double>(nullBelow) / nullPairs;
  std::printf("null pairs %d: p_chi2 < 0.05 %.2f %%; planted pairs first %d, first with q < 0.1 "
              "%d, in the upper third %d of %d\n",
              nullPairs, 100.0 * share, first, found, upper, alignments);
  EXPECT_GE(share, 0.01);
  EXPECT_LE(share, 0.09);
  EXPECT_GE(upper, 5);
}

}  // namespace
