// Reading, unrooting and pruning a tree of 300 tips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/globals.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "support/reset.h"

using namespace talwick;

namespace {

// A balanced-ish tree text of n tips, written as another program might.
std::string TreeText(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; i++)
    items.push_back("Taxon_" + std::to_string(i) + ":0.0" + std::to_string(i % 97 + 1));
  while (items.size() > 1) {
    std::vector<std::string> next;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      next.push_back("(" + items[i] + "," + items[i + 1] + "):0.0" + std::to_string(i % 89 + 1));
    }
    if (items.size() % 2 == 1) next.push_back(items.back());
    items = next;
  }
  return items[0] + ";\n";
}

char gRow[] = "GAVL*";

void ReadUnrootAndPrune(benchmark::State& state) {
  const std::string text = TreeText(300);
  FILE* file = std::tmpfile();
  fputs(text.c_str(), file);
  // The pruning pass reports each tip it deletes.
  if (freopen("/dev/null", "w", stderr) == nullptr) state.SkipWithError("no /dev/null");
  for (auto _ : state) {
    state.PauseTiming();  // releasing the last tree is not part of the work
    ResetGlobals();
    state.ResumeTiming();
    rewind(file);
    TreeNode_* handle = GetTree(file);
    // Every third tip has no sequence.
    int tip = 0;
    for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
      if (n->name[0] != '\0') n->seq = tip++ % 3 == 0 ? nullptr : gRow;
    }
    handle = PruneTree(handle);
    benchmark::DoNotOptimize(handle);
  }
  fclose(file);
  ResetGlobals();
}
BENCHMARK(ReadUnrootAndPrune)->Unit(benchmark::kMillisecond);

}  // namespace
