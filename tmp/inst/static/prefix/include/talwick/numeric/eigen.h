// Eigenvalues and eigenvectors of a general real square matrix.
//
// The classic chain for real general matrices: balance (permute to isolate
// eigenvalues, scale by powers of 2), reduce to upper Hessenberg form by
// stabilised elementary similarities, shifted double-step QR iteration with
// back-substitution for the vectors, then undo the balancing.  Machine
// precision is taken as 2^-52.
//
// Matrices are flat row-major arrays of n*n doubles (element (i, j) at
// i*n + j) and every routine works in place on what it is given; nothing is
// allocated.  Eigenvalue k is evalRe[k] + i*evalIm[k]; its vector is column k
// of evecRe (real parts) and evecIm (imaginary parts), unnormalised.  The two
// members of a complex-conjugate pair carry conjugate vectors.  Input is not
// validated: NaN or infinity give undefined results.
#pragma once

namespace talwick {

// Result of eigen when every eigenvalue has |imaginary part| <= 2^-26.
constexpr int kEigenReal = 0;
// Result of eigen when at least one eigenvalue has |imaginary part| > 2^-26.
constexpr int kEigenComplex = 1;
// Result of eigen and realeig when the QR iteration needs more than 30 steps
// for one eigenvalue or pair.
constexpr int kEigenNoConvergence = -1;

// All eigenvalues of `matrix` (destroyed) and, when wantVectors is non-zero,
// all eigenvectors, sorted by decreasing real part with the vector columns
// moved along.  evecRe and evecIm must be valid n*n arrays also without
// vectors (their columns are exchanged by the sort).  `work` is 2n doubles of
// scratch.  Returns kEigenReal, kEigenComplex, or kEigenNoConvergence (the
// outputs then hold partial, unsorted results).
int eigen(int wantVectors, double* matrix, int n, double* evalRe, double* evalIm, double* evecRe,
          double* evecIm, double* work);

// Permutes rows and columns to isolate eigenvalues, then scales rows and
// columns of the remaining block low..high by powers of 2.  scale[i] is the
// factor for i inside the block and, outside it, the index (as a double) of
// the row and column exchanged with i.
void balance(double* matrix, int n, int* low, int* high, double* scale);

// Reduces rows and columns low..high to upper Hessenberg form, keeping the
// multipliers below the sub-diagonal and the pivot rows in pivots (n ints).
// When wantVectors is non-zero, evecRe receives the accumulated
// transformation and evecIm is zeroed.
void elemhess(int wantVectors, double* matrix, int n, int low, int high, double* evecRe,
              double* evecIm, int* pivots);

// Eigenvalues of the Hessenberg matrix and, when wantVectors is non-zero, the
// eigenvectors of the original matrix (evecRe holds the accumulated
// transformation on entry).  A complex pair is stored with the positive
// imaginary part first.  Returns 0, or kEigenNoConvergence.
int realeig(int wantVectors, double* matrix, int n, int low, int high, double* evalRe,
            double* evalIm, double* evecRe, double* evecIm);

// Undoes balance's scaling and permutations on the eigenvector rows.
void unbalance(int n, double* evecRe, double* evecIm, int low, int high, const double* scale);

}  // namespace talwick
