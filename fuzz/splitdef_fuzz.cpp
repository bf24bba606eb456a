// The residue vector reader of "splitdef" (and of the property tables).
#include "fuzz_support.h"
#include "residues/metric.h"

using namespace talwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshRun();
  FILE* file = fuzz::AsStream(data, size);
  double vec[kNumResidues + 1] = {};
  try {
    Read_AA_Vec(file, vec, "splitdef");
  } catch (const Error&) {
  }
  fclose(file);
  return 0;
}
