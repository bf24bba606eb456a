// Classic numeric helpers: a fatal-error reporter with an index-range int
// vector, Gauss-Jordan elimination with full pivoting and a Poisson deviate.
#pragma once

namespace talwick {

// Writes "Numerical Recipes run-time error...", the message and
// "...now exiting to system..." on standard error, then exit status 1.
[[noreturn]] void nrerror(const char* message);

// An int vector with valid indices low..high (one spare int sits before index
// low).  Ends the run through nrerror when storage cannot be had.
int* ivector(long low, long high);
// Releases a vector made by ivector with the same low.
void free_ivector(int* v, long low, long high);

// Gauss-Jordan elimination with full pivoting (indices from 0): a (n x n) is
// replaced by its inverse and b (n x m) by the solutions of a*x = b.  A
// singular matrix ends the run through nrerror ("gaussj: Singular Matrix-1"
// when a pivot column comes up twice, "gaussj: Singular Matrix-2" for a zero
// pivot).
void gaussj(double** a, int n, double** b, int m);

// A Poisson-distributed count with the given mean, by multiplying uniform
// deviates of the C library's random().
int Poisson(double mean);

}  // namespace talwick
