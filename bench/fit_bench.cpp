// Fitting at the fixed limits (300 sequences of 1000 sites, a 300-tip tree).
//
// BM_FitProgram runs talwick-fit on the data set and reports the time per
// fitted site and the program's peak resident memory: /0 the fit alone, /1
// with --intervals (each fitted site's profile-likelihood intervals too), so
// one run shows the two side by side.  BM_SiteEvaluation
// times one evaluation of a candidate point on the same tree, the step every
// search repeats: SiteModelA on the whole tree, then CalcLike.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "alignment/pir.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "likelihood/likelihood.h"
#include "read_limits.h"
#include "base/aalist.h"
#include "model/branchmodel.h"
#include "tree/newick.h"
#include "tree/node.h"
#include "support/reset.h"

using namespace talwick;

namespace {

void BM_FitProgram(benchmark::State& state) {
  const std::string dir = limits_data::MakeFolder();
  int fitted = 0;
  for (auto _ : state) {
    if (!limits_data::RunIn(dir, TALWICK_FIT_BIN, "stdout.txt",
                            state.range(0) != 0 ? "--intervals" : nullptr)) {
      state.SkipWithError("talwick-fit failed");
    }
    std::ifstream out(dir + "/stdout.txt");
    fitted = 0;
    for (std::string line; std::getline(out, line);) fitted += line.rfind("site ", 0) == 0;
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["fitted_sites"] = fitted;
  state.counters["time_per_site"] =
      benchmark::Counter(fitted, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
  if (!limits_data::RemoveFolder(dir)) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_FitProgram)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SiteEvaluation(benchmark::State& state) {
  limits_data::ReadData data;
  TreeNode_* tree = data.tree;
  double** classFreqs = dmat(limits_data::kSites, 2);
  for (int s = 0; s < NumSites; s++) classFreqs[s][0] = classFreqs[s][1] = 0.5;
  AddModelA(tree, classFreqs, 1.0, nullptr);
  int split[kNumResidues + 1] = {};
  split[frombase('R')] = 1;
  split[frombase('A')] = 2;
  double freqs[2] = {0.4, 0.6};
  double rate = 0.5;
  int site = 0;
  for (auto _ : state) {
    SiteModelA(tree, site, freqs, rate, nullptr);
    benchmark::DoNotOptimize(CalcLike(tree, freqs, split, site, 2));
    rate *= 1.0001;
    site = (site + 1) % NumSites;
  }
  state.counters["evaluations_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  freedmat(classFreqs, limits_data::kSites, 2);
}
BENCHMARK(BM_SiteEvaluation);

}  // namespace
