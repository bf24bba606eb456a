#include "base/aalist.h"

#include "base/globals.h"

namespace talwick {

const char AA_List[21] = "GAVLIMFPSTCNQYWDEHKR";

namespace {

// The residue index of every byte value, made once: the alignment readers and
// the likelihood ask for it at every site of every sequence.
struct ResidueIndex {
  unsigned char index[256];
  ResidueIndex() {
    for (int c = 0; c < 256; c++) {
      index[c] = kNumResidues;
      for (int r = 0; r < kNumResidues; r++) {
        if (AA_List[r] == c) {
          index[c] = static_cast<unsigned char>(r);
          break;
        }
      }
    }
  }
};

}  // namespace

const unsigned char* ResidueIndexOfByte() {
  static const ResidueIndex table;
  return table.index;
}

int frombase(int ch) {
  if (ch < 0 || ch > 255) return kNumResidues;
  return ResidueIndexOfByte()[ch];
}

int Get_Index(int ch) {
  int r = frombase(ch);
  if (r < kNumResidues) return r;
  fprintf(stderr, "Bad Residue: %c| ", ch);
  return -1;
}

int ResInList(int ch, const char* list) {
  for (int r = 0; r < kNumResidues; r++) {
    if (list[r] == ch) return 1;
  }
  return 0;
}

void printsplit(FILE* out, const int* splitRow) {
  for (int r = 0; r < kNumResidues; r++) {
    if (splitRow[r] == 1) fprintf(out, "%c", AA_List[r]);
  }
  fprintf(out, " ");
  for (int r = 0; r < kNumResidues; r++) {
    if (splitRow[r] == 2) fprintf(out, "%c", AA_List[r]);
  }
}

}  // namespace talwick
