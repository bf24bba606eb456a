// The Newick reader with its unrooting step and the check of branch lengths.
#include "fuzz_support.h"
#include "tree/newick.h"
#include "tree/prune.h"

using namespace talwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshRun();
  FILE* file = fuzz::AsStream(data, size);
  try {
    TreeNode_* handle = GetTree(file, "fuzz.nwk");
    if (handle != nullptr) RequireBranchLengths(handle);
  } catch (const Error&) {
  }
  fclose(file);
  fuzz::FreshRun();
  return 0;
}
