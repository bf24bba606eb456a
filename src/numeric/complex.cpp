/*
 * Multiplies and inverts flat complex matrices, converts between flat and row-pointer storage, and
 * prints matrices and vectors. A real matrix is inverted by the complex routine: sqmatinv lifts a
 * copy to complex numbers, lets cmatinv work on it in place and splits the result into real and
 * imaginary parts.
 */
#include "numeric/complex.h"

#include <cmath>
#include <utility>

#include "base/fatal.h"

namespace talwick {

int cxtoy(const complex* x, complex* y, int n) {
  for (int i = 0; i < n; i++) y[i] = x[i];
  return 0;
}

int cmatby(const complex* a, const complex* b, complex* c, int n, int m, int k) {
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < k; j++) {
      // Entries of c are written while a and b are still being read, so c must not share storage
      // with either.
      complex sum = formcom(0.0, 0.0);
      for (int l = 0; l < m; l++) sum = cplus(sum, cby(a[i * m + l], b[l * k + j]));
      c[i * k + j] = sum;
    }
  }
  return 0;
}

int cmatinv(complex* x, int n, int m, double* space) {
  int* pivotRow = reinterpret_cast<int*>(space);
  auto at = [x, m](int i, int j) -> complex& { return x[i * m + j]; };
  for (int i = 0; i < n; i++) {
    int pivot = i;
    // The size of an entry is |re| + |im|, which needs no square root: 3 - 4i counts as 7. The
    // zero test below uses the same measure.
    double largest = std::fabs(at(i, i).re) + std::fabs(at(i, i).im);
    for (int j = i + 1; j < n; j++) {
      double size = std::fabs(at(j, i).re) + std::fabs(at(j, i).im);
      if (size > largest) {
        largest = size;
        pivot = j;
      }
    }
    pivotRow[i] = pivot;
    if (largest < 1e-20) {
      printf("\nDet goes to zero at %8d!\t\n", i + 1);
      return -1;
    }
    if (pivot != i) {
      for (int k = 0; k < m; k++) std::swap(at(i, k), at(pivot, k));
    }
    complex t = cdiv(formcom(1.0, 0.0), at(i, i));
    for (int j = 0; j < n; j++) {
      if (j == i) continue;
      // t1 already contains the division by the pivot, so row i must stay unscaled until the other
      // rows have been reduced.
      complex t1 = cby(at(j, i), t);
      for (int k = 0; k < m; k++) at(j, k) = cminus(at(j, k), cby(t1, at(i, k)));
      // The loop above brought this entry to about zero; its place now takes the matching entry of
      // the inverse.
      at(j, i) = formcom(-t1.re, -t1.im);
    }
    for (int k = 0; k < m; k++) at(i, k) = cby(at(i, k), t);
    at(i, i) = t;
  }
  // Undoes the row exchanges as column exchanges, last first. Columns from n on hold solutions and
  // are left alone.
  for (int i = n - 1; i >= 0; i--) {
    int p = pivotRow[i];
    if (p == i) continue;
    for (int j = 0; j < n; j++) std::swap(at(j, i), at(j, p));
  }
  return 0;
}

int sqmatinv(double** A, double** Ainv, double** Aimag, int n) {
  if (n > kMaxInvertOrder) {
    FatalExit(kExitFailure, stderr,
           "sqmatinv: a matrix of order %d is above the limit of %d rows and columns\n", n,
           kMaxInvertOrder);
  }
  // These arrays have a fixed size on the stack, which is why the order is tested before they are
  // filled.
  complex copy[kMaxInvertOrder * kMaxInvertOrder];
  double space[kMaxInvertOrder];
  for (int i = 0; i < n; i++) {
    // The copy is transposed, and reading it back below transposes again. The inverse of a
    // transpose is the transpose of the inverse, so the two cancel.
    for (int j = 0; j < n; j++) copy[j * n + i] = formcom(A[i][j], 0.0);
  }
  cmatinv(copy, n, n, space);
  int imaginary = 0;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      Ainv[i][j] = copy[j * n + i].re;
      Aimag[i][j] = copy[j * n + i].im;
      if (Aimag[i][j] > 0.0) imaginary = 1;
    }
  }
  return imaginary;
}

void pmat2amat(double** P, double* a, int n) {
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) a[i * n + j] = P[i][j];
  }
}

void amat2pmat(const double* a, double** P, int n) {
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) P[i][j] = a[i * n + j];
  }
}

void copy_mat(double** src, double** dst, int n) {
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) dst[i][j] = src[i][j];
  }
}

void avec2pvec(const double* a, double* v, int n) {
  for (int i = 0; i < n; i++) v[i] = a[i];
}

int matout(FILE* file, const double* a, int rows, int cols) {
  fprintf(file, "Printing Matrix with matout\n");
  fprintf(file, "\n");
  for (int i = 0; i < rows; i++) {
    // An extra blank line precedes each group of five rows, and within a row a new line starts
    // before every fourth value, counting from the first.
    if (i % 5 == 0) fprintf(file, "\n");
    for (int j = 0; j < cols; j++) {
      if (j % 4 == 0) fprintf(file, "\n");
      fprintf(file, "%13.9f  ", a[i * cols + j]);
    }
    fprintf(file, "\n");
    fprintf(file, "\n");
  }
  return 0;
}

int vecout(FILE* file, const double* v, int n) {
  fprintf(file, "Printing Vector with vecout\n");
  for (int i = 0; i < n; i++) {
    if (i % 4 == 0) fprintf(file, "\n");
    fprintf(file, "%13.9f  ", v[i]);
  }
  fprintf(file, "\n");
  return 0;
}

int cmatout(FILE* file, const complex* x, int n, int m) {
  fprintf(file, "\n");
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < m; j++) fprintf(file, "%7.3f%7.3f  ", x[i * m + j].re, x[i * m + j].im);
    fprintf(file, "\n");
  }
  return 0;
}

int power(int a, int b) {
  if (b > 16) b = 16;
  // Unsigned arithmetic wraps instead of overflowing for large bases.
  unsigned result = 1;
  // power(10, 10) wraps to 1410065408, which is 10000000000 - 2 * 4294967296. With b at or below 0
  // the loop does not run and 1 remains.
  for (int i = 0; i < b; i++) result *= static_cast<unsigned>(a);
  return static_cast<int>(result);
}

}  // namespace talwick
