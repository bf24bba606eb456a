// Complex arithmetic, a complex Gauss-Jordan inverse with a real-matrix
// wrapper, conversions between flat and row matrices, and matrix printers.
//
// Flat matrices are row-major (element (i, j) of an n x m matrix at i*m + j);
// row matrices are tables of row pointers as made by dmat.  No routine here
// allocates, checks its sizes or guards its divisors: a division by zero gives
// infinities or NaN.  Do not include <complex> beside this header: the record
// `complex` is a plain global struct.
#pragma once

#include <cmath>
#include <cstdio>

namespace talwick {

struct complex {
  double re;
  double im;
};

// The element-wise helpers are defined here so that the compiler can fold
// them into the loops that call them; their operations and the order of
// those operations are as written.
constexpr complex formcom(double re, double im) {  // re + i*im
  return complex{re, im};
}
constexpr complex conj(complex z) {  // (z.re, -z.im)
  return complex{z.re, -z.im};
}
constexpr complex cplus(complex a, complex b) {  // a + b
  return complex{a.re + b.re, a.im + b.im};
}
constexpr complex cminus(complex a, complex b) {  // a - b
  return complex{a.re - b.re, a.im - b.im};
}
constexpr complex cby(complex a, complex b) {  // a * b
  return complex{a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im};
}
// a / b by Smith's method (scales by the larger part of b).
inline complex cdiv(complex a, complex b) {
  if (std::fabs(b.im) >= std::fabs(b.re)) {
    const double r = b.re / b.im;
    const double d = b.im * (r * r + 1.0);
    return complex{(a.re * r + a.im) / d, (a.im * r - a.re) / d};
  }
  const double r = b.im / b.re;
  const double d = b.re * (r * r + 1.0);
  return complex{(a.re + a.im * r) / d, (a.im - a.re * r) / d};
}
// e^z; the imaginary part is exactly 0 when z.im is exactly 0.
inline complex cexp(complex z) {
  const double e = std::exp(z.re);
  if (z.im == 0.0) return complex{e, 0.0};
  return complex{e * std::cos(z.im), e * std::sin(z.im)};
}
constexpr complex cfactor(complex z, double x) {  // x * z
  return complex{x * z.re, x * z.im};
}

// Copies n values from x to y.  Returns 0.
int cxtoy(const complex* x, complex* y, int n);
// c = a*b for flat a (n x m), b (m x k), c (n x k).  Returns 0.
int cmatby(const complex* a, const complex* b, complex* c, int n, int m, int k);
// Inverts the leading n x n block of the flat n x m matrix x in place by
// Gauss-Jordan elimination with row pivoting; columns n..m-1 are carried along
// as right-hand sides and end as the solutions.  `space` holds n ints of
// scratch (n doubles are enough).  Returns 0, or -1 after "Det goes to zero at"
// on standard output when a pivot is below 1e-20 (x is then partly
// transformed).
int cmatinv(complex* x, int n, int m, double* space);
// Largest order sqmatinv accepts.
constexpr int kMaxInvertOrder = 20;
// Ainv = inverse of the real n x n row matrix A, Aimag = imaginary parts of the
// computed inverse.  Returns 1 when an entry of Aimag is above 0, else 0.  An
// order above 20 is refused: message on standard error, exit status 1.  For a
// singular A, cmatinv's message is printed and Ainv holds the partly
// transformed copy.
int sqmatinv(double** A, double** Ainv, double** Aimag, int n);

// a[i*n + j] = P[i][j] for i, j < n.
void pmat2amat(double** P, double* a, int n);
// P[i][j] = a[i*n + j] for i, j < n.
void amat2pmat(const double* a, double** P, int n);
// dst[i][j] = src[i][j] for i, j < n.
void copy_mat(double** src, double** dst, int n);
// Vector companion of pmat2amat/amat2pmat: a vector has the same layout in
// both forms, so this copies the n values a[0..n-1] into v[0..n-1].  The two
// arrays must not overlap.
void avec2pvec(const double* a, double* v, int n);

// Printers; each returns 0.
int matout(FILE* file, const double* a, int rows, int cols);
int vecout(FILE* file, const double* v, int n);
int cmatout(FILE* file, const complex* x, int n, int m);

// a raised to min(b, 16) for b >= 1 (the exponent is capped at 16); 1 for b <= 0.
// A power beyond the int range comes back reduced modulo 2^32.
int power(int a, int b);

}  // namespace talwick
