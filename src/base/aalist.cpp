#include "base/aalist.h"

#include "base/globals.h"

namespace talwick {

const char AA_List[21] = "GAVLIMFPSTCNQYWDEHKR";

int frombase(int ch) {
  for (int r = 0; r < kNumResidues; r++) {
    if (AA_List[r] == ch) return r;
  }
  return kNumResidues;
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
