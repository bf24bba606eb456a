// Classic numeric helpers: a fatal-error reporter with an index-range int
// vector, Gauss-Jordan elimination with full pivoting, a Poisson deviate, and
// the reader of the 20-residue Dayhoff model stored as its eigen-decomposition.
#pragma once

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

// Reads the Dayhoff model from the working folder: residue frequencies from
// "reveqps.day" and eigenvalues from "evalfl.day" (each as 20 pairs of a
// residue letter and a number, in any residue order; eigenvalues are stored as
// their natural logarithms), eigenvectors from "evecfl.day" and inverse
// eigenvectors from "ievecfl.day" (each a header of 20 residue letters
// separated by spaces, then 20 rows of 20 numbers; entry (r, c) of the file
// goes to the residues of header entries r and c, so the tables end in AA_List
// order).  dayEvec and dayIevec are 20 x 20 row matrices, dayEval has 20
// entries, dayFreqs 21 (entry 20 is set to 1).
//
// A file that cannot be opened gives "can't open" on standard output before
// anything is read; a file that ends early or holds something other than what
// was expected (a number, a residue letter, a header entry that is not a
// residue letter or repeats one) gives a message naming the file and the
// expected entry on standard error.  Both end with exit status 1.
void Get_Dayhoff(double** dayEvec, double** dayIevec, double* dayEval, double* dayFreqs);
