// One column, and one pair of columns, on trees of 10,000 tips: the plain
// products of probabilities underflow to 0 there, and the rescaled pruning
// walks must still give the log-likelihood (and the colouring's change
// measure) that an independent log-space computation gives (underflow_reference.py, whose numbers
// are in tests/data/likelihood/underflow.tsv, with the size and hash of the Newick text they were
// computed for).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "likelihood/evaluation.h"
#include "likelihood/fitting.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "pairs/pairlike.h"
#include "pairs/pairmodel.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/table_sizes.h"
#include "surfaces/likechange.h"
#include "tree/newick.h"
#include "tree/node.h"

using namespace talwick;

namespace {

// The rules of underflow_reference.py.
const char* const kTipLengths[] = {"0.05", "0.1", "0.2", "0.4", "0.8"};
const char* const kInnerLengths[] = {"0.01", "0.03", "0.07"};
constexpr double kSiteRate = 1.5;
constexpr double kSiteFreq = 0.4;
constexpr double kPairPi[4] = {0.35, 0.15, 0.2, 0.3};
constexpr double kPairR0 = 0.9;
constexpr double kPairR1 = 1.6;

// Classes of tip i at the two sites: 1, 2, or 0 for a gap.
void TipClasses(long long i, int* first, int* second) {
  const std::uint64_t h = (static_cast<std::uint64_t>(i) * 2654435761ULL + 12345ULL) % (1ULL << 32);
  *first = ((h >> 16) & 1) != 0 ? 2 : 1;
  if ((h >> 20) % 4 != 0) {
    *second = *first;
  } else {
    *second = ((h >> 9) & 1) != 0 ? 2 : 1;
  }
  if ((h >> 24) % 50 == 0) *first = 0;
}

std::string Caterpillar(int n) {
  std::string text(static_cast<std::size_t>(n - 1), '(');
  for (const char* piece : {"t0:", kTipLengths[0], ",t1:", kTipLengths[1], ")"}) text += piece;
  for (int k = 2, inner = 0; k < n; k++, inner++) {
    text += ':';
    text += kInnerLengths[inner % 3];
    text += ",t";
    text += std::to_string(k);
    text += ':';
    text += kTipLengths[k % 5];
    text += ')';
  }
  text += ';';
  return text;
}

std::string Balanced(int lo, int hi, bool top, int* inner) {
  std::string text;
  if (hi - lo == 1) {
    text += 't';
    text += std::to_string(lo);
    text += ':';
    text += kTipLengths[lo % 5];
    return text;
  }
  const int mid = (lo + hi) / 2;
  text += '(';
  text += Balanced(lo, mid, false, inner);
  text += ',';
  text += Balanced(mid, hi, false, inner);
  text += ')';
  if (!top) {
    text += ':';
    text += kInnerLengths[(*inner)++ % 3];
  }
  return text;
}

std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

struct Expected {
  std::string shape;
  int tips = 0;
  std::size_t bytes = 0;
  std::uint32_t hash = 0;
  double site = 0.0;
  double pair = 0.0;
  double change[4] = {};  // the site's lc - lnc on the branches of kChangeTips
};

constexpr int kChangeTips[4] = {0, 1, 5000, 9998};

std::vector<Expected> ReadExpected() {
  std::istringstream in(TestData("likelihood/underflow.tsv"));
  std::vector<Expected> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Expected e;
    fields >> e.shape >> e.tips >> e.bytes >> e.hash >> e.site >> e.pair;
    for (double& change : e.change) fields >> change;
    rows.push_back(e);
  }
  return rows;
}

double RelativeDifference(double value, double expected) {
  return std::fabs(value - expected) / std::fabs(expected);
}

// The walks over the tree recurse once per level, and a caterpillar of
// 10,000 tips is 10,000 levels deep: more than a sanitizer build's frames fit
// into the main thread's stack.  The test runs on a thread with room for them.
void* RunBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

void OnLargeStack(std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{512} << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, RunBody, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

class Underflow : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    split = imat(kTestSites, kNumResidues);
    classFreqs = dmat(kTestSites, 2);
    for (int s = 0; s < kTestSites; s++) {
      for (int r = 0; r <= kNumResidues; r++) split[s][r] = 0;
      classFreqs[s][0] = kSiteFreq;
      classFreqs[s][1] = 1.0 - kSiteFreq;
    }
    split[0][frombase('G')] = 1;
    split[0][frombase('K')] = 2;
    split[1][frombase('A')] = 1;
    split[1][frombase('L')] = 2;
  }
  void TearDown() override {
    ResetGlobals();
    freeimat(split, kTestSites, kNumResidues);
    freedmat(classFreqs, kTestSites, 2);
  }
  // Reads the tree and gives tip t<i> the row of its two classes.
  TreeNode_* Tree(const std::string& newick) {
    FILE* file = std::tmpfile();
    fputs(newick.c_str(), file);
    rewind(file);
    TreeNode_* handle = GetTree(file);
    fclose(file);
    rows.clear();
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      if (n->name[0] != 't') continue;
      int first = 0;
      int second = 0;
      TipClasses(std::atoll(n->name + 1), &first, &second);
      rows.push_back(std::string{first == 0   ? '-'
                                 : first == 1 ? 'G'
                                              : 'K',
                                 second == 1 ? 'A' : 'L', '*'});
    }
    int k = 0;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      if (n->name[0] == 't') n->seq = rows[k++].data();
    }
    NumSites = 2;
    return handle;
  }
  // Every path on the tree of e against the reference's numbers.
  void Check(const Expected& e);
  int** split = nullptr;
  double** classFreqs = nullptr;
  std::vector<std::string> rows;
};

TEST_F(Underflow, TenThousandTipsGiveTheLogSpaceLikelihood) {
  const std::vector<Expected> expected = ReadExpected();
  ASSERT_EQ(expected.size(), 2u);
  for (const Expected& e : expected) OnLargeStack([&] { Check(e); });
}

void Underflow::Check(const Expected& e) {
  {
    SCOPED_TRACE(e.shape);
    int inner = 0;
    const std::string newick =
        e.shape == "caterpillar" ? Caterpillar(e.tips) : Balanced(0, e.tips, true, &inner) + ";";
    ASSERT_EQ(newick.size(), e.bytes);
    ASSERT_EQ(Fnv1a(newick), e.hash);
    TreeNode_* tree = Tree(newick);
    ASSERT_NE(tree, nullptr);

    // The site: the recursion, the laid-out walk, and the plain product.
    AddModelA(tree, classFreqs, kSiteRate, nullptr);
    const double site = CalcLike(tree, classFreqs[0], split[0], 0, 2);
    EXPECT_LT(RelativeDifference(site, e.site), 1e-9) << site << " against " << e.site;
    SiteWalk_ walk;
    ASSERT_TRUE(PrepareSiteWalk(&walk, tree, split[0], 0));
    EXPECT_EQ(EvaluateSiteWalk(&walk, classFreqs[0], kSiteRate), site);
    double* plain = GetLike(tree, split[0], 0, 2, nullptr);
    EXPECT_EQ(plain[0] * classFreqs[0][0] + plain[1] * classFreqs[0][1], 0.0);
    freedvec(plain);

    // The colouring: every node's three vectors, then the change measure of
    // the branches of a few tips.
    EXPECT_EQ(CalcLogLike2(tree, classFreqs[0], split[0], 0, 2), site);
    CalcLikeChange(tree, nullptr, classFreqs, 2);
    for (int k = 0; k < 4; k++) {
      std::string name = "t";
      name += std::to_string(kChangeTips[k]);
      const TreeNode_* tip = NodeList;
      while (tip != nullptr && name != tip->name) tip = tip->next;
      ASSERT_NE(tip, nullptr);
      const double change = tip->lc[0] - tip->lnc[0];
      EXPECT_LT(RelativeDifference(change, e.change[k]), 1e-9) << name << ": " << change;
    }

    // A site search from a point far below -10000 still climbs from it, to
    // a point whose log-likelihood is the one it reports.
    double freqs[2] = {0.99, 0.01};
    double rate = 9.0;
    SiteModelA(tree, 0, freqs, rate, nullptr);
    const double start = CalcLike(tree, freqs, split[0], 0, 2);
    EXPECT_LT(start, -10000.0);
    std::vector<double> rates(2, 0.0);
    const double best = MaxLikeA(tree, split[0], 0, freqs, 2, &rate, rates.data());
    EXPECT_GT(best, start);
    EXPECT_GT(best, site);
    SiteModelA(tree, 0, freqs, rate, nullptr);
    EXPECT_EQ(CalcLike(tree, freqs, split[0], 0, 2), best);

    // The pair: the walk with and without AVX, and the plain product.
    Model_* model = makepairmodel(nullptr, 0.5, 0.5, 1.0, 1.0);
    for (int s = 0; s < 4; s++) model->pi[s] = kPairPi[s];
    model->rates[0] = model->rates[3] = kPairR0;
    model->rates[1] = model->rates[2] = kPairR1;
    const double pair = CalcPWLike(tree, split[0], split[1], 0, 1, model);
    EXPECT_LT(RelativeDifference(pair, e.pair), 1e-9) << pair << " against " << e.pair;
    AllowAvxPairWalk(false);
    EXPECT_EQ(CalcPWLike(tree, split[0], split[1], 0, 1, model), pair);
    AllowAvxPairWalk(true);
    plain = GetPWLike(tree, split[0], split[1], 0, 1, model, nullptr);
    double sum = 0.0;
    for (int s = 0; s < 4; s++) sum += plain[s] * kPairPi[s];
    EXPECT_EQ(sum, 0.0);
    freedvec(plain);

    freepairmodel(model);
    ReleaseNodeList();
  }
}

}  // namespace
