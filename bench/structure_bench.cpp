// Reading and writing a real structure of 1.9 MB (PDB entry 4JSV, four chains,
// 22128 atoms; tests/data/structure/4jsv.pdb), from memory and to /dev/null,
// so the disk plays no part.  The counter ms_per_MB is milliseconds per
// megabyte (10^6 bytes) of the structure file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "structure/pdb_reader.h"
#include "structure/pdb_writer.h"

using namespace talwick;

namespace {

// The path starts from this source file's own folder as the compiler was given it, so the working
// folder matters only when that path is relative. Without a slash, find_last_of gives npos, npos +
// 1 wraps to 0, and the whole name is erased.
std::string DataPath() {
  std::string here = __FILE__;
  here.erase(here.find_last_of('/') + 1);
  return here + "../tests/data/structure/4jsv.pdb";
}

const std::string& Structure() {
  // Filled on the first call and kept until exit, so later calls cost no disk read and streams
  // opened over the bytes stay valid.
  static const std::string text = [] {
    std::string data;
    FILE* file = fopen(DataPath().c_str(), "rb");
    if (file == nullptr) {
      perror(DataPath().c_str());
      std::exit(1);
    }
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
    fclose(file);
    return data;
  }();
  return text;
}

benchmark::Counter MsPerMB() {
  // The library multiplies the value by the iterations, divides by the seconds and inverts. At 1.9
  // MB the value is 0.0019, so 10 ms per iteration gives 0.010 / 0.0019, about 5.3 ms per MB.
  return benchmark::Counter(static_cast<double>(Structure().size()) / 1e9,
                            benchmark::Counter::kIsIterationInvariantRate |
                                benchmark::Counter::kInvert);
}

int Read(std::vector<Chain_>* chains) {
  // The cast is sound because mode "r" never writes to the buffer.
  FILE* file = fmemopen(const_cast<char*>(Structure().data()), Structure().size(), "r");
  const int n = GetStruct(file, chains);
  fclose(file);
  return n;
}

void Release(std::vector<Chain_>* chains) {
  RemoveChains(chains);
}

void BM_ReadPdb(benchmark::State& state) {
  std::vector<Chain_> chains;
  for (auto _ : state) {
    Read(&chains);
    benchmark::DoNotOptimize(chains[0].atoms);
    // Releasing the chains stays out of the read time.
    state.PauseTiming();
    Release(&chains);
    state.ResumeTiming();
  }
  state.counters["ms_per_MB"] = MsPerMB();
}

void BM_WritePdb(benchmark::State& state) {
  std::vector<Chain_> chains;
  const int n = Read(&chains);
  FILE* sink = fopen("/dev/null", "w");
  for (auto _ : state) write_pdb(sink, chains.data(), n, "4jsv", "", "", nullptr, 0);
  fclose(sink);
  Release(&chains);
  state.counters["ms_per_MB"] = MsPerMB();
}

void BM_ReadAndWritePdb(benchmark::State& state) {
  std::vector<Chain_> chains;
  FILE* sink = fopen("/dev/null", "w");
  for (auto _ : state) {
    const int n = Read(&chains);
    write_pdb(sink, chains.data(), n, "4jsv", "", "", nullptr, 0);
    // Release is timed here, unlike in BM_ReadPdb, so this result is more than reading plus
    // writing.
    Release(&chains);
  }
  fclose(sink);
  state.counters["ms_per_MB"] = MsPerMB();
}

}  // namespace

BENCHMARK(BM_ReadPdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndWritePdb)->Unit(benchmark::kMillisecond);
