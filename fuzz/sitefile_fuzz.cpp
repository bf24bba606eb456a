// The reader of "SiteL.crypt" against the splits of four selected sites, and
// the rates-only reader.
#include "base/alloc.h"
#include "base/globals.h"
#include "fuzz_support.h"
#include "model/sitefile.h"

using namespace talwick;

namespace {
constexpr int kSites = 8;  // the sites of the selection below
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int** split = imat(kSites, kNumResidues);
  static double** classFreqs = dmat(kSites, 2);
  static double* lnl = dvec(kSites);
  static double* rates = dvec(kSites);
  // Sites 0, 1, 4 and 7 of eight are selected; classes G|A, G|A, K|R, C|W.
  static const int kMask[] = {1, 1, 0, 0, 1, 0, 0, 1, -1};
  static const int kClasses[][2] = {{0, 1},   {0, 1}, {0, 0}, {0, 0},
                                    {18, 19}, {0, 0}, {0, 0}, {10, 14}};
  fuzz::EnterPrivateFolder();
  fuzz::FreshRun();
  NumSites = 8;
  for (int i = 0; i < NumSites; i++) {
    for (int r = 0; r < kNumResidues; r++) split[i][r] = 0;
    if (kMask[i] > 0) {
      split[i][kClasses[i][0]] = 1;
      split[i][kClasses[i][1]] = 2;
    }
  }
  fuzz::WriteFile("SiteL.crypt", data, size);
  try {
    ReadSiteLikes(kMask, classFreqs, lnl, rates, split, NumSites);
  } catch (const Error&) {
  }
  try {
    ReadRates(kMask, rates);
  } catch (const Error&) {
  }
  return 0;
}
