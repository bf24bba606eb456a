// The four-state model of a pair of sites that may change together.
//
// Each site on its own is a two-state character (class 1 or class 2 of its
// split); the pair takes the states 0 = Aa, 1 = Ab, 2 = Ba, 3 = Bb, the capital
// letter the class of the first site (A class 1, B class 2), the small letter
// that of the second.  A model holds the four state frequencies Pi0..Pi3, four
// rates R0..R3 and the eigen-decomposition of its rate matrix Q:
//
//   from \ to   Aa                 Ab                 Ba                 Bb
//   Aa          -                  R0 p1/(p0+p1)      R1 p2/(p0+p2)      0
//   Ab          R0 p0/(p0+p1)      -                  0                  R1 p3/(p1+p3)
//   Ba          R1 p0/(p0+p2)      0                  -                  R0 p3/(p2+p3)
//   Bb          0                  R1 p1/(p1+p3)      R0 p2/(p2+p3)      -
//
// A change of the second site uses R0, a change of the first R1, a change of
// both at once never happens; R2 and R3 are carried, stepped, tied by the
// restriction flags and printed, but never enter Q.
//
// The eight parameters are numbered 0..3 for Pi0..Pi3 and 4..7 for R0..R3.
// The five restriction flags (non-zero = on):
//   0  frequencies independent at each site: Pi0/Pi1 = Pi2/Pi3 is kept
//   1  one rate at the first site: R3 = R0
//   2  one rate at the second site: R2 = R1
//   3  all rates the same: R3 = R1 = R2 = R0
//   4  rates keep their starting values
#pragma once

#include <cstdio>

namespace talwick {

struct Model_ {
  double pi[4];
  double rates[4];
  double** ievec;  // inverse of evec
  double** evec;   // column k is the eigenvector of eigenvalue k
  double* eval;    // eigenvalues of Q, decreasing
};

// The model of two independent sites: freq1, freq2 are the class-1
// frequencies and rate1, rate2 the single-site rates of the first and second
// site.  Pi = (f1 f2, f1 (1-f2), (1-f1) f2, (1-f1)(1-f2)), R0 = R3 = rate2,
// R1 = R2 = rate1; the decomposition is zero until Calc_Eigen.
Model_* makepairmodel(const int* restrictions, double freq1, double freq2, double rate1,
                      double rate2);
// Releases a model made by makepairmodel (null is ignored).
void freepairmodel(Model_* model);

// Q (asStep 0) or the step form I + Q/10000 (asStep 1; values above 1 count as
// 1, below 0 as 0), as a new 4x4 dmat matrix that the caller owns.
double** GetPQMat(const Model_* model, int asStep);
// Decomposes the matrix (taken over and released) into the model's eval, evec
// and ievec.  With fromStep 1 the eigenvalues of a step-form matrix are turned
// into those of Q (10000 ln).  Complex eigenvalues, or an eigen routine that
// does not converge, end the run with "imaginary eigenvalues" and status 1.
void Calc_Eigen(Model_* model, double** matrix, int fromStep);
// P(t) of a branch of length t as a new bordered 5x5 matrix: the 4x4 block is
// evec diag(exp(eval t)) ievec with every entry at least 1e-20, column 4 holds
// 1, row 4 the frequencies.  Release with freedmat(matrix, 4, 4).
double** CalcPWProb(const Model_* model, double t);
// Copies parameters and decomposition.
void CopyPWModel(const Model_* source, Model_* destination);
// Adds step to parameter param, then applies the restriction flags.
void UpDatePW(Model_* model, int param, double step, const int* restrictions);
// Pi_param for 0..3, R_(param-4) for 4..7, 0.0 otherwise.
double GetParamValue(const Model_* model, int param);

// Allocation-free forms of the same arithmetic, for the likelihood's inner
// loop.  FillPQ writes Q (or the step form) row-major into q[16]; Decompose
// does what Calc_Eigen does with a flat matrix (q is destroyed);
// BranchMatrix4 writes the 4x4 block of P(t) row-major into p[16].
void FillPQ(const Model_* model, int asStep, double q[16]);
void Decompose(Model_* model, double q[16], int fromStep);
void BranchMatrix4(const Model_* model, double t, double p[16]);

}  // namespace talwick
