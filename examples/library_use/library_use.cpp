// Using the Talwick library from a program of your own: the transition
// probabilities of one branch of the two-state model.
//
//   g++ -std=c++20 library_use.cpp $(pkg-config --cflags --libs talwick)
//   or with CMake: find_package(Talwick) and Talwick::core (see CMakeLists.txt here)
#include <talwick/talwick.h>

#include <cmath>
#include <cstdio>

using namespace talwick;

int main() {
  NumNodes = 0;
  TreeNode_* a = MakeTNode();
  TreeNode_* b = MakeTNode();
  a->up = b;
  b->up = a;
  a->distance = std::log(2.0);  // half the memory of the start state is lost

  NumSites = 1;  // one column, whose class frequencies are these
  double** freqs = dmat(NumSites, 2);
  freqs[0][0] = 0.3;
  freqs[0][1] = 0.7;
  AddModelA(a, freqs, 1.0, nullptr);
  std::printf("residue order %s\n", AA_List);
  std::printf("P = [%.2f %.2f; %.2f %.2f]\n", a->pmat[0][0][0], a->pmat[0][0][1], a->pmat[0][1][0],
              a->pmat[0][1][1]);
  freeTNode(a);
  freeTNode(b);
  freedmat(freqs, 1, 2);
  return 0;
}
