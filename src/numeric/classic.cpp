/*
 * Provides a fatal-error exit, an int vector with a chosen first index, an in-place linear solver
 * and a Poisson draw. The solver keeps its pivot records in three such vectors and reports a
 * singular matrix through the error exit, which does not return.
 */
#include "numeric/classic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/draws.h"
#include "base/fatal.h"

namespace talwick {

void nrerror(const char* message) {
  FatalExit(kExitFailure, stderr,
         "Numerical Recipes run-time error...\n%s\n...now exiting to system...\n", message);
}

int* ivector(long low, long high) {
  // The size is the high - low + 1 entries plus the spare one. ivector(0, 4) allocates 6 ints and
  // returns block + 1, so index 4 is the last int of the block.
  int* block = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(high - low + 2)));
  if (block == nullptr) nrerror("allocation failure in ivector()");
  return block + 1 - low;
}

void free_ivector(int* v, long low, long /*high*/) {
  // Undoes the shift made by ivector, so a different low would hand free a pointer that malloc did
  // not return.
  std::free(v + low - 1);
}

namespace {

// An ivector(0, n) that is given back however the routine ends.
struct PivotVector_ {
  int* at;
  long n;
  explicit PivotVector_(long size) : at(ivector(0, size)), n(size) {}
  ~PivotVector_() { free_ivector(at, 0, n); }
  PivotVector_(const PivotVector_&) = delete;
  PivotVector_& operator=(const PivotVector_&) = delete;
};

}  // namespace

void gaussj(double** a, int n, double** b, int m) {
  PivotVector_ pivotCountOwner(n);
  PivotVector_ pivotRowOwner(n);
  PivotVector_ pivotColOwner(n);
  int* pivotCount = pivotCountOwner.at;
  int* pivotRow = pivotRowOwner.at;
  int* pivotCol = pivotColOwner.at;
  for (int j = 0; j < n; j++) pivotCount[j] = 0;

  int row = 0;
  int col = 0;
  for (int i = 0; i < n; i++) {
    double largest = 0.0;
    for (int j = 0; j < n; j++) {
      if (pivotCount[j] == 1) continue;
      for (int k = 0; k < n; k++) {
        if (pivotCount[k] == 0) {
          // Because of >=, the last of equal candidates wins, and a remainder that is all zero
          // still selects an unused row and column, whose zero pivot is caught below.
          if (std::fabs(a[j][k]) >= largest) {
            largest = std::fabs(a[j][k]);
            row = j;
            col = k;
          }
        } else if (pivotCount[k] > 1) {
          nrerror("gaussj: Singular Matrix-1");
        }
      }
    }
    ++pivotCount[col];
    // Exchanging rows brings the pivot onto the diagonal. b follows, so its equations stay matched
    // with those of a.
    if (row != col) {
      for (int l = 0; l < n; l++) std::swap(a[row][l], a[col][l]);
      for (int l = 0; l < m; l++) std::swap(b[row][l], b[col][l]);
    }
    pivotRow[i] = row;
    pivotCol[i] = col;
    if (a[col][col] == 0.0) nrerror("gaussj: Singular Matrix-2");
    double inverse = 1.0 / a[col][col];
    // Storing 1 before scaling lets the inverse grow in the place of the eliminated column: a 1 x
    // 1 matrix holding 4 becomes 1 and then 0.25.
    a[col][col] = 1.0;
    for (int l = 0; l < n; l++) a[col][l] *= inverse;
    for (int l = 0; l < m; l++) b[col][l] *= inverse;
    for (int other = 0; other < n; other++) {
      if (other == col) continue;
      double factor = a[other][col];
      a[other][col] = 0.0;
      for (int l = 0; l < n; l++) a[other][l] -= a[col][l] * factor;
      for (int l = 0; l < m; l++) b[other][l] -= b[col][l] * factor;
    }
  }
  // Row exchanges in a appear as column exchanges in its inverse, and they must be undone last
  // first. b already holds the solutions in order.
  for (int i = n - 1; i >= 0; i--) {
    if (pivotRow[i] == pivotCol[i]) continue;
    for (int k = 0; k < n; k++) std::swap(a[k][pivotRow[i]], a[k][pivotCol[i]]);
  }
}

int Poisson(double mean) {
  double u = UniformDraw();
  // Counts the multiplications needed to bring the product down to exp(-mean). For mean 1 the
  // limit is about 0.368, and draws of 0.8, 0.6 and 0.5 give products 0.8, 0.48 and 0.24, so the
  // count is 2.
  const double limit = std::exp(-mean);
  int count = 0;
  while (u > limit) {
    u *= UniformDraw();
    count++;
  }
  return count;
}

}  // namespace talwick
