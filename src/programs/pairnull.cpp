// The null of a pair scan: simulated alignments, their sites fitted afresh,
// random pairs of them scanned.
#include "pairnull.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "../base/alloc.h"
#include "../base/draws.h"
#include "../base/globals.h"
#include "../likelihood/parallel_fit.h"
#include "../pairs/corrs.h"
#include "../simulation/simulate.h"

namespace talwick {

namespace {

const char kProgram[] = "talwick-pairs";

// A generator of a null's own: SplitMix64, the same on every machine.
struct Mix_ {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number below n, without bias.
  std::uint64_t Below(std::uint64_t n) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t x;
    do {
      x = Next();
    } while (x >= limit);
    return x % n;
  }
};

// The real run's mask, metric and site parameters, put back after each null
// alignment has replaced them (and when a null alignment fails).
class Saved_ {
 public:
  explicit Saved_(Run_* run) : run_(run), useMask_(run->useMask), metric_(run->metric) {
    for (int i = 0; i < NumSites; i++) {
      classFreqs_.push_back(run->classFreqs[i][0]);
      classFreqs_.push_back(run->classFreqs[i][1]);
      siteRates_.push_back(run->siteRates[i]);
      siteLnL_.push_back(run->siteLnL[i]);
    }
  }
  ~Saved_() { Release(); }
  Saved_(const Saved_&) = delete;
  Saved_& operator=(const Saved_&) = delete;

  // The site parameters the null alignments are simulated from.
  void PutParameters() {
    run_->useMask = useMask_;
    run_->metric = metric_;
    for (int i = 0; i < NumSites; i++) {
      run_->classFreqs[i][0] = classFreqs_[2 * i];
      run_->classFreqs[i][1] = classFreqs_[2 * i + 1];
      run_->siteRates[i] = siteRates_[i];
      run_->siteLnL[i] = siteLnL_[i];
    }
  }
  // A null alignment's own metric and mask go; the real run's come back.
  void Release() {
    if (run_->useMask != useMask_) freeivec(run_->useMask);
    if (run_->metric != metric_) freedvec(run_->metric);
    run_->useMask = useMask_;
    run_->metric = metric_;
  }

 private:
  Run_* run_;
  int* useMask_;
  double* metric_;
  std::vector<double> classFreqs_;  // NumSites x 2
  std::vector<double> siteRates_;
  std::vector<double> siteLnL_;
};

// The real run's loudness, back when the null alignment's fit ends.
class Loudness_ {
 public:
  Loudness_() : saved_(loudness) {}
  ~Loudness_() { loudness = saved_; }
  Loudness_(const Loudness_&) = delete;
  Loudness_& operator=(const Loudness_&) = delete;

 private:
  int saved_;
};

// The thread's own draws end with the alignment's simulation.
class ThreadDraws_ {
 public:
  ~ThreadDraws_() { EndThreadDraws(); }
};

}  // namespace

QuietStreams_::QuietStreams_() {
  fflush(stdout);
  fflush(stderr);
  none_ = fopen("/dev/null", "w");
  if (none_ != nullptr) {
    savedOut_ = stdout;
    savedErr_ = stderr;
    stdout = none_;  // the C library lets a program set its standard streams
    stderr = none_;
  }
}

QuietStreams_::~QuietStreams_() {
  if (none_ == nullptr) return;
  stdout = savedOut_;
  stderr = savedErr_;
  fclose(none_);
}

PairTests_ NullPairTests(const std::vector<CorrLine_>& lines, int df, bool withNull,
                         const std::vector<NullLine_>& null) {
  if (!withNull) return TestPairs(lines, df, nullptr);
  std::vector<double> okGains;
  std::vector<double> boundaryGains;
  for (const NullLine_& n : null) {
    if (n.line.fit == PairFit::kOk) okGains.push_back(n.line.improvement);
    if (n.line.fit == PairFit::kAtBound || n.line.fit == PairFit::kCycleLimit) {
      boundaryGains.push_back(n.line.improvement);
    }
  }
  PairNull_ pooled;
  pooled.ok = MakeNullGains(std::move(okGains));
  pooled.boundary = MakeNullGains(std::move(boundaryGains));
  return TestPairs(lines, df, &pooled);
}

std::vector<std::pair<int, int>> DrawPairs(const std::vector<std::pair<int, int>>& all, int count,
                                           std::uint64_t seed) {
  if (static_cast<size_t>(count) >= all.size()) return all;
  std::vector<size_t> index(all.size());
  for (size_t k = 0; k < index.size(); k++) index[k] = k;
  Mix_ mix{seed};
  for (int k = 0; k < count; k++) {
    const size_t pick = k + static_cast<size_t>(mix.Below(index.size() - k));
    std::swap(index[k], index[pick]);
  }
  std::vector<size_t> chosen(index.begin(), index.begin() + count);
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::pair<int, int>> pairs;
  for (size_t k : chosen) pairs.push_back(all[k]);
  return pairs;
}

std::vector<NullLine_> ScanNull(Run_* run, const NullScan_& scan, int first, int last) {
  std::vector<NullLine_> lines;
  if (first > last) return lines;
  Saved_ saved(run);
  const int listMode = scan.pairMode == 4 ? 2 : scan.pairMode;
  const int replicates = scan.replicates;
  for (int r = first; r <= last; r++) {
    // Replicate r gets M / R pairs, the first M mod R one more.
    const int quota = scan.pairs / replicates + (r <= scan.pairs % replicates);
    const int seed = run->seed + r;
    std::vector<std::pair<int, int>> pairs;
    int fittedSites = 0;
    {
      // Its masks, fit lines and progress lines are the real run's form,
      // many times over: they go nowhere.
      QuietStreams_ quiet;
      saved.PutParameters();
      {
        // The alignment of `talwick --replicates` for this seed.
        ThreadDraws_ draws;
        if (!SeedThreadDraws(static_cast<unsigned>(seed))) SeedDraws(static_cast<unsigned>(seed));
        FILE* table = fopen("/dev/null", "w");
        SimulateSites(run->tree, run->useMask, run->classFreqs, run->siteRates, table);
        if (table != nullptr) fclose(table);
      }
      // The fit of talwick-fit on it.
      {
        Loudness_ keep;
        loudness = 0;
        if (scan.select != nullptr) {
          scan.select(run, scan.selectData);
        } else {
          SelectAndSplitSites(run);
        }
        for (int i = 0; i < NumSites; i++) {
          run->siteRates[i] = run->startRate;
          run->siteLnL[i] = 0.0;
        }
        for (int i = 0; i < NumSites; i++) fittedSites += run->useMask[i] > 0 ? 1 : 0;
        if (fittedSites > 0) {
          FitSitesOnThreads(run->tree, run->useMask, run->freqs, run->seqs, run->split,
                            run->testSite, run->classFreqs, &run->startRate, run->siteLnL,
                            run->siteRates, scan.threads);
        }
      }
      pairs = DrawPairs(ListPairs(run->useMask, run->classFreqs, listMode), quota,
                        static_cast<std::uint64_t>(static_cast<unsigned>(seed)));
    }
    const std::vector<CorrLine_> fitted =
        FitPairsQuietly(run->tree, pairs, run->seqs, run->split, run->classFreqs, run->siteRates,
                        run->restrictions, scan.pairMode, run->metric, scan.threads,
                        scan.dependent, scan.root, scan.bounds);
    for (const CorrLine_& l : fitted) lines.push_back(NullLine_{r, l});
    fprintf(stderr, "%s: null alignment %d of %d (seed %d): %d sites fitted, %zu pairs scanned\n",
            kProgram, r, replicates, seed, fittedSites, pairs.size());
    saved.Release();
  }
  return lines;
}

}  // namespace talwick
