// The control file: names, numbers and their checks.  The tree file it names
// is opened (a file "t.nwk" exists in the working folder); the two output
// files are not created.
#include <fstream>

#include "base/globals.h"
#include "fuzz_support.h"
#include "programs/control.h"

using namespace talwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterPrivateFolder();
  fuzz::FreshRun();
  static const uint8_t kTree[] = "(A:1,B:1,C:1);";
  fuzz::WriteFile("t.nwk", kTree, sizeof kTree - 1);
  fuzz::WriteFile("control_file", data, size);
  FILE* treeFile = nullptr;
  std::ifstream seqStream;
  int testSite = 0;
  double startRate = 0.0;
  double factor = 0.0;
  int seed = 0;
  int restrictions[kNumRestrictions] = {};
  int finalValue = 0;
  try {
    ReadControl(&treeFile, &seqStream, nullptr, nullptr, &testSite, &startRate, &factor, &seed,
                restrictions, &finalValue);
  } catch (const Error&) {
  }
  if (treeFile != nullptr) fclose(treeFile);
  return 0;
}
