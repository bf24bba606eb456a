// The whole talwick run on a data set at the fixed limits (300 sequences of
// 1000 sites, a 300-tip tree): wall time per run and the peak resident memory
// of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "limits_data.h"

static void BM_PipelineAtLimits(benchmark::State& state) {
  char pattern[] = "/tmp/talwick_bench_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  limits_data::Make(dir);
  int failures = 0;
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execl(TALWICK_BIN, "talwick", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures++;
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
  state.counters["failed_runs"] = failures;
  std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_PipelineAtLimits)->Unit(benchmark::kMillisecond)->Iterations(5);
