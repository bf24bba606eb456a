// The whole talwick run on a data set at the fixed limits (300 sequences of
// 1000 sites, a 300-tip tree): wall time per run and the peak resident memory
// of the program.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "limits_data.h"


static void BM_PipelineAtLimits(benchmark::State& state) {
  const std::string dir = limits_data::MakeFolder();
  int failures = 0;
  for (auto _ : state) failures += limits_data::RunIn(dir, TALWICK_BIN) ? 0 : 1;
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
  state.counters["failed_runs"] = failures;
  if (!limits_data::RemoveFolder(dir)) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_PipelineAtLimits)->Unit(benchmark::kMillisecond)->Iterations(5);
