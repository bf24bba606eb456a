// Storage costs: making and releasing tree nodes, each with its three per-site
// likelihood tables.
#include <benchmark/benchmark.h>

#include "base/globals.h"
#include "tree/node.h"

using namespace talwick;

static void BM_MakeAndFreeNode(benchmark::State& state) {
  for (auto _ : state) {
    TreeNode_* node = MakeTNode();
    benchmark::DoNotOptimize(node);
    freeTNode(node);
  }
  NumNodes = 0;
}
BENCHMARK(BM_MakeAndFreeNode);
