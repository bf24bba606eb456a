#include "likelihood/selection.h"

#include <cctype>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

// A class of tips observed at the site (class 1 is state 0, class 2 state 1),
// or kUnknown for a tip showing neither.
constexpr int kUnknown = 2;

int Observed(const char* seq, const int* splitRow, int site) {
  const auto letter = static_cast<unsigned char>(seq[site]);
  const int residue = frombase(letter);
  const int klass = residue < kNumResidues ? splitRow[residue] : 0;
  const bool known = std::ispunct(letter) == 0 && klass >= 1 && klass <= 2;
  return known ? klass - 1 : kUnknown;
}

// The part of the tree beyond a branch, for each state at the near end: the
// probability that its observed tips hold no class-1 tip (one[0]) or exactly
// one (one[1]), and the same for class 2 (two[0], two[1]).
struct Counts_ {
  double one[2][2];  // [state][count]
  double two[2][2];
};

void Ones(Counts_* c) {
  for (int s = 0; s < 2; s++) {
    c->one[s][0] = c->two[s][0] = 1.0;
    c->one[s][1] = c->two[s][1] = 0.0;
  }
}

// Counts of two disjoint parts of the tree together, counts at most one kept.
void Join(Counts_* into, const Counts_& other) {
  for (int s = 0; s < 2; s++) {
    double* a = into->one[s];
    const double* b = other.one[s];
    a[1] = a[0] * b[1] + a[1] * b[0];
    a[0] = a[0] * b[0];
    a = into->two[s];
    b = other.two[s];
    a[1] = a[0] * b[1] + a[1] * b[0];
    a[0] = a[0] * b[0];
  }
}

// The branch between a and its neighbour b is held by the end whose up is
// the other; its matrix at the site.
double** BranchOf(const TreeNode_* a, const TreeNode_* b, int site) {
  const TreeNode_* holder = a->up == b ? a : b->up == a ? b : nullptr;
  if (holder == nullptr || holder->pmat == nullptr) {
    throw Error(kExitTreeLinks, "", "Error in tree connectivity, likelihood calcs.\n");
  }
  return holder->pmat[site];
}

// The counts of node's part of the tree away from `from`, for each state of
// `from` (of node itself when from is null).
Counts_ CountsBeyond(const TreeNode_* node, const TreeNode_* from, const int* splitRow, int site) {
  Counts_ c;
  Ones(&c);
  if (node->seq != nullptr) {
    // A tip that shows a class, whichever it shows, adds one tip of the
    // class of its state; a tip that shows none adds none.
    if (Observed(node->seq, splitRow, site) != kUnknown) {
      c.one[0][0] = 0.0;
      c.one[0][1] = 1.0;
      c.two[1][0] = 0.0;
      c.two[1][1] = 1.0;
    }
    // A tip at the start takes the rest of the tree through its up side.
    if (from == nullptr && node->up != nullptr) {
      Join(&c, CountsBeyond(node->up, node, splitRow, site));
    }
  } else {
    for (const TreeNode_* next : Neighbours(node)) {
      if (next == nullptr || next == from) continue;
      Join(&c, CountsBeyond(next, node, splitRow, site));
    }
  }
  if (from == nullptr) return c;
  double** m = BranchOf(node, from, site);
  Counts_ across;
  for (int i = 0; i < 2; i++) {
    for (int k = 0; k < 2; k++) {
      across.one[i][k] = m[i][0] * c.one[0][k] + m[i][1] * c.one[1][k];
      across.two[i][k] = m[i][0] * c.two[0][k] + m[i][1] * c.two[1][k];
    }
  }
  return across;
}

}  // namespace

int RowsInTree() {
  int rows = 0;
  for (int i = 0; i < NumSeqs; i++) rows += InTreeRow(i) ? 1 : 0;
  return rows;
}

double OneSequenceShare() {
  const int rows = RowsInTree();
  return 1.0 / (rows > 0 ? rows : NumSeqs);
}

int FewestPerClass(char** seqs, const int* splitRow, int site) {
  const bool everyRow = RowsInTree() == 0;
  int rows = 0;
  int observed = 0;
  for (int i = 0; i < NumSeqs; i++) {
    if (!InTreeRow(i) && !everyRow) continue;
    rows++;
    observed += Observed(seqs[i], splitRow, site) != kUnknown ? 1 : 0;
  }
  return observed >= rows ? 2 : 1;
}

double KeptProbability(TreeNode_* start, const int* splitRow, int site, const double* siteFreqs,
                       int fewest) {
  const Counts_ c = CountsBeyond(start, nullptr, splitRow, site);
  // The columns left out: no tip of a class, or (fewest 2) exactly one.  For
  // a column the fit keeps these cannot overlap.
  double left = 0.0;
  for (int s = 0; s < 2; s++) {
    double out = c.one[s][0] + c.two[s][0];
    if (fewest >= 2) out += c.one[s][1] + c.two[s][1];
    left += siteFreqs[s] * out;
  }
  return 1.0 - left;
}

}  // namespace talwick
