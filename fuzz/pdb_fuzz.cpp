// The PDB reader: every record kind, every atom kept, then the one-letter
// sequence of each chain read.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "structure/pdb_reader.h"

using namespace talwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Chain_> chains;
  fuzz::FreshRun();
  FILE* file = fuzz::AsStream(data, size);
  try {
    const int filled = read_pdb(file, &chains, 0, 0);
    for (int i = 0; i < filled; i++) free(pdb_seq(&chains[i]));
    char line[kPdbLineLen + 1];
    rewind(file);
    while (get_record(file, line, "ATOM") == 1) {
    }
  } catch (const Error&) {
  }
  RemoveChains(&chains);
  fclose(file);
  return 0;
}
