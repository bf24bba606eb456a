// Pair likelihood speed on a 300-tip tree (the data set of limits_data.h).
//
// BM_PairEvaluation times one evaluation of the pair likelihood as the pair
// fit makes it: Q built from the parameters and decomposed, P(t) formed for
// every branch, the pruning recursion to the start node.  BM_LeanFourState
// times a lean kernel of the same job beside it: the tree flattened once into
// a post-order table of child indices and branch lengths, one decomposition,
// then a loop over that table with P(t) per branch in a local array.  The two
// agree to rounding; the ratio is the overhead of walking the node records.
// BM_ExampleScan runs talwick-pairs over every pair of the bundled kinase
// example (PAIRMODE 2, all pairs fitted) and reports the time per pair.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alignment/pir.h"
#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "read_limits.h"
#include "numeric/eigen.h"
#include "numeric/complex.h"
#include "pairs/pairlike.h"
#include "pairs/pairmodel.h"
#include "support/reset.h"
#include "tree/newick.h"
#include "tree/node.h"

using namespace talwick;

namespace {

// The data set with the splits of the two sites of a pair.
struct PairData : limits_data::ReadData {
  int split1[kNumResidues + 1] = {};
  int split2[kNumResidues + 1] = {};

  PairData() {
    split1[frombase('R')] = 1;
    split1[frombase('A')] = 2;
    split2[frombase('R')] = 2;
    split2[frombase('A')] = 1;
  }
};

// A correlated model, as a fit would visit.
Model_* TrialModel() {
  Model_* model = makepairmodel(nullptr, 0.35, 0.6, 0.8, 1.3);
  model->pi[0] += 0.05;
  model->pi[3] += 0.05;
  for (double& pi : model->pi) pi /= 1.1;
  return model;
}

// Times evaluate(site) over pairs of neighbouring sites, moving one rate a
// little each time as a fit would; releases the model at the end.
template <typename Evaluate>
void TimeEvaluations(benchmark::State& state, Model_* model, Evaluate evaluate) {
  int site = 0;
  double sum = 0.0;
  for (auto _ : state) {
    sum += evaluate(site);
    model->rates[0] *= 1.000001;
    site = (site + 2) % (limits_data::kSites - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["evaluations_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  freepairmodel(model);
}

void BM_PairEvaluation(benchmark::State& state) {
  PairData data;
  Model_* model = TrialModel();
  TimeEvaluations(state, model, [&](int site) {
    return CalcPWLike(data.tree, data.split1, data.split2, site, site + 1, model);
  });
}
BENCHMARK(BM_PairEvaluation);

// The lean kernel's tree: nodes in post-order, each with up to three children
// (-1 for none), its branch length to its parent and its tip row (or null).
struct FlatTree {
  std::vector<int> child;  // 3 per node
  std::vector<double> length;
  std::vector<const char*> row;
};

int Flatten(TreeNode_* node, TreeNode_* from, FlatTree* flat) {
  int kids[3] = {-1, -1, -1};
  int k = 0;
  if (node->seq == nullptr || from == nullptr) {
    for (TreeNode_* side : {node->left, node->right, node->up}) {
      if (side != nullptr && side != from) kids[k++] = Flatten(side, node, flat);
    }
  }
  const int index = static_cast<int>(flat->length.size());
  flat->child.insert(flat->child.end(), kids, kids + 3);
  flat->length.push_back(from != nullptr ? getdist(node, from) : 0.0);
  flat->row.push_back(node->seq);
  return index;
}

double LeanLogLikelihood(const FlatTree& flat, const double pi[4], const double rates[4],
                         const int* split1, const int* split2, int site1, int site2,
                         std::vector<double>* up) {
  // Q, its eigensystem and inverse, on the stack.
  double q[16];
  for (int i = 0; i < 4; i++) {
    double off = 0.0;
    for (int j = 0; j < 4; j++) {
      if (j == i) continue;
      q[i * 4 + j] = i + j == 3 ? 0.0 : pi[j] * rates[(i + j + 1) % 2] / (pi[i] + pi[j]);
      off += q[i * 4 + j];
    }
    q[i * 4 + i] = -off;
  }
  double eval[4], evalIm[4], evec[16], evecIm[16], work[8];
  eigen(1, q, 4, eval, evalIm, evec, evecIm, work);
  double vRows[4][4], iRows[4][4], mRows[4][4];
  double* v[4] = {vRows[0], vRows[1], vRows[2], vRows[3]};
  double* iv[4] = {iRows[0], iRows[1], iRows[2], iRows[3]};
  double* im[4] = {mRows[0], mRows[1], mRows[2], mRows[3]};
  amat2pmat(evec, v, 4);
  sqmatinv(v, iv, im, 4);
  const int n = static_cast<int>(flat.length.size());
  up->resize(4 * n);
  double* out = up->data();
  double root[4] = {1, 1, 1, 1};
  for (int node = 0; node < n; node++) {
    double l[4] = {1, 1, 1, 1};
    if (const char* row = flat.row[node]) {
      const int r1 = frombase(static_cast<unsigned char>(row[site1]));
      const int r2 = frombase(static_cast<unsigned char>(row[site2]));
      if (r1 < kNumResidues && r2 < kNumResidues) {
        l[0] = l[1] = l[2] = l[3] = 0.0;
        l[2 * (split1[r1] == 2) + (split2[r2] == 2)] = 1.0;
      }
    }
    for (int k = 0; k < 3; k++) {
      const int c = flat.child[3 * node + k];
      if (c < 0) continue;
      for (int s = 0; s < 4; s++) l[s] *= out[4 * c + s];
    }
    if (node == n - 1) {
      for (int s = 0; s < 4; s++) root[s] = l[s];
      break;
    }
    double ex[4];
    for (int k = 0; k < 4; k++) ex[k] = std::exp(eval[k] * flat.length[node]);
    for (int i = 0; i < 4; i++) {
      double r = 0.0;
      for (int j = 0; j < 4; j++) {
        double p = 0.0;
        for (int k = 0; k < 4; k++) p += vRows[i][k] * ex[k] * iRows[k][j];
        r += (p < 1e-20 ? 1e-20 : p) * l[j];
      }
      out[4 * node + i] = r;
    }
  }
  return std::log(root[0] * pi[0] + root[1] * pi[1] + root[2] * pi[2] + root[3] * pi[3]);
}

void BM_LeanFourState(benchmark::State& state) {
  PairData data;
  Model_* model = TrialModel();
  FlatTree flat;
  Flatten(data.tree, nullptr, &flat);
  std::vector<double> scratch;
  // The lean kernel computes the same likelihood.
  const double lean = LeanLogLikelihood(flat, model->pi, model->rates, data.split1, data.split2,
                                        0, 1, &scratch);
  const double ours = CalcPWLike(data.tree, data.split1, data.split2, 0, 1, model);
  if (std::fabs(lean - ours) > 1e-9 * std::fabs(ours)) {
    state.SkipWithError("the lean kernel disagrees with CalcPWLike");
  }
  TimeEvaluations(state, model, [&](int site) {
    return LeanLogLikelihood(flat, model->pi, model->rates, data.split1, data.split2, site,
                             site + 1, &scratch);
  });
}
BENCHMARK(BM_LeanFourState);

void BM_ExampleScan(benchmark::State& state) {
  char pattern[] = "/tmp/talwick_pairs_scan_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string copy = "cp -r " + std::string(TALWICK_SOURCE_DIR) + "/examples/kinases/. " + dir;
  if (std::system(copy.c_str()) != 0) state.SkipWithError("cannot copy the example");
  int pairs = 0;
  for (auto _ : state) {
    const std::string run = "cd " + dir + " && " + TALWICK_BIN_DIR +
                            "/talwick-pairs 5dt0.pdb A 2 > /dev/null 2> pairs.log";
    if (std::system(run.c_str()) != 0) state.SkipWithError("talwick-pairs failed");
    std::ifstream corrs(dir + "/corrs.out");
    pairs = 0;
    for (std::string line; std::getline(corrs, line);) pairs++;
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["pairs"] = pairs;
  state.counters["cpu_s"] = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  limits_data::RemoveFolder(dir);
}
BENCHMARK(BM_ExampleScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
