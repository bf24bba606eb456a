// The PIR reader, and on a file it accepts, the site masks and the column
// summary over every record.
#include <sstream>
#include <string>
#include <vector>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "fuzz_support.h"

using namespace talwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SeqTables_ tables;
  // A metric under which G and A differ and every other residue matches G.
  static const double metric[kNumResidues] = {1, 2};
  fuzz::FreshRun();
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    if (Read_PIR(input, &tables, "fuzz.pir") == 0 && NumSeqs > 0) {
      char** seqs = tables.seqs.data();
      for (int i = 0; i < NumSeqs; i++) SeqsInTree[i] = 1;
      std::vector<int> mask(static_cast<size_t>(AlignmentLength(seqs)) + 1);
      NumResMask(mask.data(), seqs, 2, "fuzz.pir");
      int* slot = nullptr;
      int* useMask = GetMask2(&slot, metric, seqs);
      ReportKeptColumns(useMask, seqs);
      freeivec(useMask);
    }
  } catch (const Error&) {
  }
  return 0;
}
