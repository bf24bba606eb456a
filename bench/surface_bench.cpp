// talwick-surface on the bundled kinase example: 183 selected sites, each
// evaluated at the 201 x 20 points of the grid (4020 site likelihoods per
// site), wall time per run.  BM_SurfacePerSite times the --per-site run of
// the first 30 sites on 51 x 20 points each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "limits_data.h"

namespace {

std::string ExampleFolder() {
  char pattern[] = "/tmp/talwick_surface_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) std::exit(1);
  const std::string copy =
      "cp '" TALWICK_SOURCE_DIR "/examples/kinases/'* '" + std::string(dir) + "/'";
  if (std::system(copy.c_str()) != 0) std::exit(1);
  return dir;
}

// Processor time (user and system) of the finished child processes so far.
double ChildSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs talwick-surface in dir, with --per-site when asked.
bool RunSurface(const std::string& dir, bool perSite) {
  const std::string command = "cd '" + dir + "' && '" TALWICK_SURFACE_BIN "'" +
                              (perSite ? " --per-site" : "") + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void BM_SurfaceExample(benchmark::State& state) {
  const std::string dir = ExampleFolder();
  const double before = ChildSeconds();
  for (auto _ : state) {
    if (!RunSurface(dir, false)) state.SkipWithError("talwick-surface failed");
  }
  // The program's own processor time per run, which a busy machine changes
  // less than the wall time.
  state.counters["program_cpu_s"] = (ChildSeconds() - before) / state.iterations();
  state.counters["grid_points_per_site"] = 201 * 20;
  limits_data::RemoveFolder(dir);
}
BENCHMARK(BM_SurfaceExample)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SurfacePerSite(benchmark::State& state) {
  const std::string dir = ExampleFolder();
  const double before = ChildSeconds();
  for (auto _ : state) {
    if (!RunSurface(dir, true)) state.SkipWithError("talwick-surface --per-site failed");
  }
  state.counters["program_cpu_s"] = (ChildSeconds() - before) / state.iterations();
  limits_data::RemoveFolder(dir);
}
BENCHMARK(BM_SurfacePerSite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
