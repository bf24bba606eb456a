// One likelihood evaluation at the fixed limits (a 300-tip tree, 1000 sites),
// in nanoseconds per branch step: the evaluation a fit repeats (SiteModelA on
// the whole tree, then CalcLike) divided by the tree's branches.
//
//   Evaluation/warm       the laid-out walk of a fit on the same site again,
//                         a new rate each time (so every branch's exp is new)
//   Evaluation/cold       a new site each time: the walk laid out for it, then
//                         one evaluation, with that site's rows not in cache
//   GeneralRoutines/warm  SiteModelA and CalcLike themselves, same site
//   GeneralRoutines/cold  the same, a new site each time
//   LeanPruning           the floor: the same arithmetic on contiguous arrays
//                         of the same tree (branch factor, matrix, pruning)
//                         and nothing else
//
// Every row reports ns_per_branch_step; the rows other than the floor also
// report the floor and their ratio to it.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "alignment/pir.h"
#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "likelihood/evaluation.h"
#include "likelihood/likelihood.h"
#include "read_limits.h"
#include "model/branchmodel.h"
#include "support/reset.h"
#include "tree/newick.h"
#include "tree/node.h"

using namespace talwick;

namespace {

// The data set read as a fit reads it, with matrices on every branch.
struct Limits : limits_data::ReadData {
  double** classFreqs = nullptr;
  int split[kNumResidues + 1] = {};
  int branches = 0;

  Limits() {
    classFreqs = dmat(limits_data::kSites, 2);
    for (int s = 0; s < NumSites; s++) classFreqs[s][0] = classFreqs[s][1] = 0.5;
    AddModelA(tree, classFreqs, 1.0, nullptr);
    split[frombase('R')] = 1;
    split[frombase('A')] = 2;
    branches = CountNodes(tree, nullptr) - 1;
  }
  ~Limits() { freedmat(classFreqs, limits_data::kSites, 2); }
  static int CountNodes(const TreeNode_* node, const TreeNode_* from) {
    int count = 1;
    for (const TreeNode_* next : {node->left, node->right, node->up}) {
      if (next != nullptr && next != from) count += CountNodes(next, node);
    }
    return count;
  }
};

// The tree as contiguous arrays, children before parents: the lean loop.
struct Lean {
  std::vector<int> child[3];  // -1 for none
  std::vector<double> length;
  std::vector<int> state;  // a tip's observed state, 2 for both
  std::vector<double> vectors;
  int root = 0;

  int Add(const TreeNode_* node, const TreeNode_* from, int site, const int* split) {
    int kids[3] = {-1, -1, -1};
    int k = 0;
    for (const TreeNode_* next : {node->left, node->right, node->up}) {
      if (next != nullptr && next != from) kids[k++] = Add(next, node, site, split);
    }
    const int index = static_cast<int>(length.size());
    for (int c = 0; c < 3; c++) child[c].push_back(kids[c]);
    length.push_back(node->distance > 0.0 ? node->distance : 0.1);
    int obs = 2;
    if (node->seq != nullptr) {
      const int r = frombase(node->seq[site]);
      obs = r < kNumResidues && split[r] >= 1 ? split[r] - 1 : 2;
    }
    state.push_back(node->seq != nullptr ? obs : -1);
    return index;
  }

  explicit Lean(const Limits& data) {
    root = Add(data.tree, nullptr, 0, data.split);
    vectors.resize(2 * length.size());
  }

  double Evaluate(double rate, double f0, double f1) {
    const int n = static_cast<int>(length.size());
    for (int k = 0; k < n; k++) {
      double p0 = 1.0;
      double p1 = 1.0;
      if (state[k] >= 0) {
        p0 = state[k] == 1 ? 0.0 : 1.0;
        p1 = state[k] == 0 ? 0.0 : 1.0;
      }
      for (int c = 0; c < 3; c++) {
        const int j = child[c][k];
        if (j < 0) continue;
        const double change = 1.0 - std::exp(-rate * length[j]);
        const double m01 = change * f1;
        const double m10 = change * f0;
        const double a = vectors[2 * j];
        const double b = vectors[2 * j + 1];
        p0 *= (1.0 - m01) * a + m01 * b;
        p1 *= m10 * a + (1.0 - m10) * b;
      }
      vectors[2 * k] = p0;
      vectors[2 * k + 1] = p1;
    }
    return std::log(f0 * vectors[2 * root] + f1 * vectors[2 * root + 1]);
  }
};

// CPU seconds of this thread, so that other work on the machine does not
// count.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Seconds(double from) {
  return Now() - from;
}

// The floor, measured once: ns per branch step of the lean loop.
double FloorNs(const Limits& data) {
  static double floor = 0.0;
  if (floor > 0.0) return floor;
  Lean lean(data);
  double rate = 0.5;
  long count = 0;
  const double start = Now();
  while (Seconds(start) < 0.3) {
    for (int k = 0; k < 100; k++) {
      benchmark::DoNotOptimize(lean.Evaluate(rate, 0.4, 0.6));
      rate *= 1.0001;
    }
    count += 100;
  }
  floor = Seconds(start) * 1e9 / (static_cast<double>(count) * data.branches);
  return floor;
}

void Report(benchmark::State& state, const Limits& data, double seconds, bool withFloor = true) {
  const double ns = seconds * 1e9 / (static_cast<double>(state.iterations()) * data.branches);
  state.counters["ns_per_branch_step"] = ns;
  if (withFloor) {
    const double floor = FloorNs(data);
    state.counters["floor_ns"] = floor;
    state.counters["ratio_to_floor"] = ns / floor;
  }
}

void BM_Evaluation(benchmark::State& state) {
  Limits data;
  const bool warm = state.range(0) == 1;
  SiteWalk_ walk;
  double freqs[2] = {0.4, 0.6};
  double rate = 0.5;
  int site = 0;
  if (warm && !PrepareSiteWalk(&walk, data.tree, data.split, site)) {
    state.SkipWithError("the walk could not lay the tree out");
  }
  const double start = Now();
  for (auto _ : state) {
    if (!warm) {
      site = (site + 1) % NumSites;
      PrepareSiteWalk(&walk, data.tree, data.split, site);
    }
    benchmark::DoNotOptimize(EvaluateSiteWalk(&walk, freqs, rate));
    rate *= 1.0001;
  }
  Report(state, data, Seconds(start));
}
BENCHMARK(BM_Evaluation)->ArgName("warm")->Arg(1)->Arg(0);

void BM_GeneralRoutines(benchmark::State& state) {
  Limits data;
  const bool warm = state.range(0) == 1;
  double freqs[2] = {0.4, 0.6};
  double rate = 0.5;
  int site = 0;
  const double start = Now();
  for (auto _ : state) {
    if (!warm) site = (site + 1) % NumSites;
    SiteModelA(data.tree, site, freqs, rate, nullptr);
    benchmark::DoNotOptimize(CalcLike(data.tree, freqs, data.split, site, 2));
    rate *= 1.0001;
  }
  Report(state, data, Seconds(start));
}
BENCHMARK(BM_GeneralRoutines)->ArgName("warm")->Arg(1)->Arg(0);

void BM_LeanPruning(benchmark::State& state) {
  Limits data;
  Lean lean(data);
  double rate = 0.5;
  const double start = Now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lean.Evaluate(rate, 0.4, 0.6));
    rate *= 1.0001;
  }
  Report(state, data, Seconds(start), false);
}
BENCHMARK(BM_LeanPruning);

}  // namespace
