// The null of a pair scan: alignments simulated under the fitted independent
// sites (the replicates of `talwick --replicates`), their sites fitted afresh
// and random pairs of them scanned as the real pairs were; the gains of
// those pairs are the null that p_null and q come from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "../pairs/corrtables.h"
#include "../pairs/dependent.h"
#include "../pairs/pairfit.h"
#include "../pairs/pairstats.h"
#include "pipeline.h"

namespace talwick {

// How a null is made.
struct NullScan_ {
  int replicates = 0;  // R alignments, seeds seed+1 .. seed+R
  int pairs = 0;       // M pairs in all, spread evenly over them
  int pairMode = 0;    // the real scan's pair mode
  int threads = 1;
  bool dependent = false;  // the dependent-rates test instead of the pair model
  DependentRoot root = DependentRoot::kEqual;
  PairBounds_ bounds = kDesignPairBounds;
  // Selects and splits a simulated alignment's columns as the real run's
  // were (run->seqs hold the alignment; it sets useMask and metric afresh).
  void (*select)(Run_* run, void* data) = nullptr;  // null: SelectAndSplitSites
  void* selectData = nullptr;
};

// The null scans of replicates first..last (1-based, inclusive) of R.  The
// run's mask and metric are its own again afterwards, also when it fails;
// its sequences, splits and site parameters are the last null alignment's.  While an alignment is made and fitted, the C streams stdout and
// stderr write nowhere; one line per alignment on stderr says what was done.
std::vector<NullLine_> ScanNull(Run_* run, const NullScan_& scan, int first, int last);

// The tests of the scan's pairs, over the pooled null when there is one.
PairTests_ NullPairTests(const std::vector<CorrLine_>& lines, int df, bool withNull,
                         const std::vector<NullLine_>& null);

// `count` pairs of the list drawn without replacement, in list order; all of
// them when there are no more.
std::vector<std::pair<int, int>> DrawPairs(const std::vector<std::pair<int, int>>& all, int count,
                                           std::uint64_t seed);

// The C streams stdout and stderr write nowhere while one lives.
class QuietStreams_ {
 public:
  QuietStreams_();
  ~QuietStreams_();
  QuietStreams_(const QuietStreams_&) = delete;
  QuietStreams_& operator=(const QuietStreams_&) = delete;

 private:
  FILE* none_ = nullptr;
  FILE* savedOut_ = nullptr;
  FILE* savedErr_ = nullptr;
};

}  // namespace talwick
