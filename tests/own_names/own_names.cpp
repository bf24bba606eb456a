// A program that defines its own ivec, dmat and loudness, as user programs do,
// and uses the library beside them: it must link and give the library's
// results.
#include <cstdio>
#include <cstdlib>

#include "base/alloc.h"
#include "base/globals.h"

int loudness = 7;

int* ivec(int n) {
  return static_cast<int*>(std::calloc(static_cast<size_t>(n), sizeof(int)));
}

double** dmat(int, int) {
  return nullptr;
}

int main() {
  int* mine = ivec(3);
  double** theirs = talwick::dmat(2, 2);
  if (mine == nullptr || theirs == nullptr || dmat(2, 2) != nullptr) return 1;
  theirs[1][1] = 0.5;
  talwick::loudness = 2;
  const bool ok = loudness == 7 && talwick::loudness == 2 && theirs[1][1] == 0.5;
  talwick::freedmat(theirs, 2, 2);
  std::free(mine);
  std::puts(ok ? "own names: ok" : "own names: wrong");
  return ok ? 0 : 1;
}
