// The real eigensystem: hand-worked spectra, the sort and classification, and
// the identity A*v = lambda*v over many random matrices.
#include "numeric/eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace talwick;

namespace {

// Outputs of one eigen call on a copy of the matrix.
struct Eigensystem {
  int n;
  int result;
  std::vector<double> re, im, vecRe, vecIm;
  double VRe(int row, int k) const { return vecRe[row * n + k]; }
  double VIm(int row, int k) const { return vecIm[row * n + k]; }
};

Eigensystem Solve(std::vector<double> matrix, int n, int wantVectors = 1) {
  Eigensystem e{n,
                0,
                std::vector<double>(n),
                std::vector<double>(n),
                std::vector<double>(n * n, 0.0),
                std::vector<double>(n * n, 0.0)};
  std::vector<double> work(2 * n);
  e.result = eigen(wantVectors, matrix.data(), n, e.re.data(), e.im.data(), e.vecRe.data(),
                   e.vecIm.data(), work.data());
  return e;
}

// The largest ||A v - lambda v|| / (||A|| ||v||) over all eigenpairs
// (Frobenius norm for A, Euclidean norms for vectors).
double WorstResidual(const std::vector<double>& a, const Eigensystem& e) {
  const int n = e.n;
  double normA = 0.0;
  for (double x : a) normA += x * x;
  normA = std::sqrt(normA);
  double worst = 0.0;
  for (int k = 0; k < n; k++) {
    double residual = 0.0;
    double normV = 0.0;
    for (int i = 0; i < n; i++) {
      double avRe = 0.0, avIm = 0.0;
      for (int j = 0; j < n; j++) {
        avRe += a[i * n + j] * e.VRe(j, k);
        avIm += a[i * n + j] * e.VIm(j, k);
      }
      double lvRe = e.re[k] * e.VRe(i, k) - e.im[k] * e.VIm(i, k);
      double lvIm = e.re[k] * e.VIm(i, k) + e.im[k] * e.VRe(i, k);
      residual += (avRe - lvRe) * (avRe - lvRe) + (avIm - lvIm) * (avIm - lvIm);
      normV += e.VRe(i, k) * e.VRe(i, k) + e.VIm(i, k) * e.VIm(i, k);
    }
    if (normV == 0.0) return INFINITY;  // a zero vector is no eigenvector
    worst = std::max(worst, std::sqrt(residual) / (normA * std::sqrt(normV)));
  }
  return worst;
}

double Uniform() {
  return static_cast<double>(random()) / 2147483647.0;
}

// A reversible rate matrix: exchangeabilities s (symmetric) times target
// frequencies pi, rows summing to zero.
std::vector<double> ReversibleRates(const double s[4][4], const double pi[4]) {
  std::vector<double> q(16, 0.0);
  for (int i = 0; i < 4; i++) {
    double sum = 0.0;
    for (int j = 0; j < 4; j++) {
      if (j == i) continue;
      q[i * 4 + j] = s[i][j] * pi[j];
      sum += q[i * 4 + j];
    }
    q[i * 4 + i] = -sum;
  }
  return q;
}

TEST(Eigen, OneByOneGivesTheElementAndTheUnitVector) {
  for (double value : {-2.5, 0.0, 7.0}) {
    Eigensystem e = Solve({value}, 1);
    EXPECT_EQ(e.result, kEigenReal);
    EXPECT_EQ(e.re[0], value);
    EXPECT_EQ(e.im[0], 0.0);
    EXPECT_EQ(e.VRe(0, 0), 1.0);
    EXPECT_EQ(e.VIm(0, 0), 0.0);
  }
}

TEST(Eigen, DiagonalMatrixComesBackSortedWithPermutedUnitVectors) {
  // diag(1, 3, -2, 2): order 3, 2, 1, -2 from rows 1, 3, 0, 2.
  const std::vector<double> a = {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, -2, 0, 0, 0, 0, 2};
  Eigensystem e = Solve(a, 4);
  EXPECT_EQ(e.result, kEigenReal);
  const double expected[] = {3, 2, 1, -2};
  const int fromRow[] = {1, 3, 0, 2};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(e.re[k], expected[k]);
    EXPECT_EQ(e.im[k], 0.0);
    for (int row = 0; row < 4; row++) {
      EXPECT_EQ(e.VRe(row, k), row == fromRow[k] ? 1.0 : 0.0) << "column " << k;
      EXPECT_EQ(e.VIm(row, k), 0.0);
    }
  }
}

TEST(Eigen, EqualRealPartsMoveOnlyForAStrictlyLargerValue) {
  // diag(2, 1, 2): position 0 keeps its 2 (the later 2 is not larger), then
  // the 2 at position 2 moves ahead of the 1, so the vectors are e0, e2, e1.
  Eigensystem e = Solve({2, 0, 0, 0, 1, 0, 0, 0, 2}, 3);
  EXPECT_EQ(e.result, kEigenReal);
  const double expected[] = {2, 2, 1};
  const int fromRow[] = {0, 2, 1};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(e.re[k], expected[k]);
    for (int row = 0; row < 3; row++) {
      EXPECT_EQ(e.VRe(row, k), row == fromRow[k] ? 1.0 : 0.0) << "column " << k;
    }
  }
}

TEST(Eigen, BackSubstitutionSumsFromTheVectorEntryFirst) {
  // Upper triangular, so every eigenvalue is isolated and the vectors come
  // straight from the back-substitution.  For the eigenvalue 1 the components
  // are 1 (row 3), 1 (row 2), 1 (row 1), and row 0 solves
  // 3*v0 = -(1 + 2^-53*1 + 2^-53*1): the sum starts from the 1 in the
  // vector's column, which absorbs each tiny product in turn, so v0 is
  // exactly -1/3 (summing the products first would give -(1 + 2^-52)/3).
  const double tiny = std::ldexp(1.0, -53);
  const std::vector<double> a = {
      4, tiny, tiny, 1,   //
      0, 3,    0,    -2,  //
      0, 0,    2,    -1,  //
      0, 0,    0,    1,
  };
  Eigensystem e = Solve(a, 4);
  EXPECT_EQ(e.result, kEigenReal);
  const double expected[] = {4, 3, 2, 1};
  for (int k = 0; k < 4; k++) EXPECT_EQ(e.re[k], expected[k]);
  EXPECT_EQ(e.VRe(0, 3), -1.0 / 3.0);
  for (int row = 1; row < 4; row++) EXPECT_EQ(e.VRe(row, 3), 1.0) << row;
}

TEST(Eigen, ZeroMatrixGivesZerosAndTheIdentity) {
  for (int n : {1, 3, 5}) {
    Eigensystem e = Solve(std::vector<double>(n * n, 0.0), n);
    EXPECT_EQ(e.result, kEigenReal);
    for (int k = 0; k < n; k++) {
      EXPECT_EQ(e.re[k], 0.0);
      EXPECT_EQ(e.im[k], 0.0);
      for (int row = 0; row < n; row++) EXPECT_EQ(e.VRe(row, k), row == k ? 1.0 : 0.0);
    }
  }
}

TEST(Eigen, RotationGivesAConjugatePairWithConjugateVectors) {
  const std::vector<double> a = {0, -1, 1, 0};
  Eigensystem e = Solve(a, 2);
  EXPECT_EQ(e.result, kEigenComplex);
  EXPECT_EQ(e.re[0], 0.0);
  EXPECT_EQ(e.re[1], 0.0);
  EXPECT_EQ(std::fabs(e.im[0]), 1.0);
  EXPECT_EQ(e.im[1], -e.im[0]);
  for (int row = 0; row < 2; row++) {
    EXPECT_EQ(e.VRe(row, 0), e.VRe(row, 1));
    EXPECT_EQ(e.VIm(row, 0), -e.VIm(row, 1));
  }
  EXPECT_NE(e.VIm(0, 0) + e.VIm(1, 0), 0.0);  // the vectors are truly complex
  EXPECT_LT(WorstResidual(a, e), 1e-15);
}

TEST(Eigen, ImaginaryPartsUpToTwoToTheMinus26CountAsReal) {
  // (a, -b; b, a) has eigenvalues a +- i*b.
  struct Case {
    double b;
    int result;
  };
  const Case cases[] = {
      {std::ldexp(1.0, -27), kEigenReal},
      {std::ldexp(1.0, -26), kEigenReal},
      {std::ldexp(1.0, -25), kEigenComplex},
  };
  for (const Case& c : cases) {
    Eigensystem e = Solve({0.5, -c.b, c.b, 0.5}, 2);
    EXPECT_EQ(e.result, c.result) << c.b;
    EXPECT_EQ(e.re[0], 0.5);
    EXPECT_EQ(std::fabs(e.im[0]), c.b);
  }
}

TEST(Eigen, RateMatrixGivesZeroFirstWithAConstantVector) {
  // Two-parameter nucleotide model on A, C, G, T with transitions (A<->G,
  // C<->T) at 2 and transversions at 1: eigenvalues 0, -4 (=-4*1) and -6
  // twice (=-2*(2+1)).
  const double s[4][4] = {{0, 1, 2, 1}, {1, 0, 1, 2}, {2, 1, 0, 1}, {1, 2, 1, 0}};
  const double pi[4] = {1, 1, 1, 1};
  const std::vector<double> q = ReversibleRates(s, pi);
  for (int wantVectors : {0, 1}) {
    Eigensystem e = Solve(q, 4, wantVectors);
    EXPECT_EQ(e.result, kEigenReal);
    const double expected[] = {0, -4, -6, -6};
    for (int k = 0; k < 4; k++) {
      EXPECT_NEAR(e.re[k], expected[k], 1e-13);
      EXPECT_EQ(e.im[k], 0.0);
    }
    if (!wantVectors) continue;
    EXPECT_LT(WorstResidual(q, e), 1e-14);
    for (int row = 1; row < 4; row++) EXPECT_NEAR(e.VRe(row, 0), e.VRe(0, 0), 1e-14);
  }
}

TEST(Eigen, IsolatedRowsAndColumnsAreUnpermutedInTheVectors) {
  // Triangular pieces around a full 2 x 2 block exercise both searches of the
  // balancing and the back-permutation of the vectors.
  const std::vector<double> a = {
      5, 1, 2, 3, 4,  //
      0, 1, 0, 0, 0,  //
      0, 2, 2, 7, 1,  //
      0, 3, 1, 2, 0,  //
      0, 0, 0, 0, -3,
  };
  Eigensystem e = Solve(a, 5);
  EXPECT_EQ(e.result, kEigenReal);
  double sum = 0.0;
  for (int k = 0; k < 5; k++) sum += e.re[k];
  EXPECT_NEAR(sum, 7.0, 1e-13);  // the trace
  EXPECT_LT(WorstResidual(a, e), 1e-14);
  for (int k = 0; k + 1 < 5; k++) {
    EXPECT_GE(e.re[k], e.re[k + 1]);
  }
}

TEST(Eigen, BadlyScaledMatrixKeepsSmallResiduals) {
  // D*A*D^-1 with D = diag(2^-20, 1, 2^20) has A's eigenvalues; balancing
  // undoes the scaling.
  const double d[3] = {std::ldexp(1.0, -20), 1.0, std::ldexp(1.0, 20)};
  const double base[9] = {4, 1, 2, 1, 3, 1, 2, 1, 5};
  std::vector<double> a(9);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) a[i * 3 + j] = d[i] * base[i * 3 + j] / d[j];
  Eigensystem e = Solve(a, 3);
  EXPECT_EQ(e.result, kEigenReal);
  Eigensystem plain = Solve(std::vector<double>(base, base + 9), 3);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(e.re[k], plain.re[k], 1e-12);
  EXPECT_LT(WorstResidual(a, e), 1e-13);
}

TEST(EigenSteps, BalanceIsolatesAColumnThenScalesTheBlockByPowersOfTwo) {
  // Column 2 has no off-diagonal entry, so its eigenvalue 3 moves to position
  // 0 (record 2); the block 1..2, ((2, 1), (64, 1)) after the exchange, is
  // then scaled: row 1 by 8 and column 1 by 1/8 (record 1/8).
  double a[9] = {1, 64, 0, 1, 2, 0, 5, 7, 3};
  double scale[3];
  int low = -1, high = -1;
  balance(a, 3, &low, &high, scale);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 2);
  const double expectedScale[3] = {2, 0.125, 1};
  const double expected[9] = {3, 0.875, 5, 0, 2, 8, 0, 8, 1};
  for (int i = 0; i < 3; i++) EXPECT_EQ(scale[i], expectedScale[i]) << i;
  for (int i = 0; i < 9; i++) EXPECT_EQ(a[i], expected[i]) << i;

  // Undoing it: rows 1..2 times their factors, then rows 0 and 2 exchanged.
  double re[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  double im[9] = {-1, -2, -3, -4, -5, -6, -7, -8, -9};
  unbalance(3, re, im, low, high, scale);
  const double back[9] = {7, 8, 9, 0.5, 0.625, 0.75, 1, 2, 3};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(re[i], back[i]) << i;
    EXPECT_EQ(im[i], -back[i]) << i;
  }
}

TEST(EigenSteps, HessenbergReductionPivotsAndAccumulates) {
  // Column 0 pivots on row 2 (|2| > |1|); the multiplier 1/2 stays below the
  // sub-diagonal, and the accumulated Z satisfies A*Z = Z*H by hand.
  double a[9] = {1, 2, 3, 1, 4, 5, 2, 6, 7};
  double re[9], im[9];
  for (double& x : im) x = 7.0;  // must come back zero
  int pivots[3] = {-1, -1, -1};
  elemhess(1, a, 3, 0, 2, re, im, pivots);
  EXPECT_EQ(pivots[1], 2);
  const double h[9] = {1, 4, 2, 2, 10, 6, 0.5, 2, 1};
  const double z[9] = {1, 0, 0, 0, 0.5, 1, 0, 1, 0};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(a[i], h[i]) << i;
    EXPECT_EQ(re[i], z[i]) << i;
    EXPECT_EQ(im[i], 0.0) << i;
  }
}

// Dense, sparse and badly scaled random matrices of orders 2 to 20.
TEST(EigenProperty, EveryEigenpairSatisfiesAvEqualsLambdaV) {
  srandom(20261215);
  int complexSeen = 0;
  for (int n = 2; n <= 20; n++) {
    for (int trial = 0; trial < 24; trial++) {
      std::vector<double> a(n * n);
      const int kind = trial % 3;
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
          double x = 2.0 * Uniform() - 1.0;
          if (kind == 1 && Uniform() < 0.6) x = 0.0;
          if (kind == 2) x = std::ldexp(x, static_cast<int>(random() % 21) - 10);
          a[i * n + j] = x;
        }
      }
      Eigensystem e = Solve(a, n);
      ASSERT_NE(e.result, kEigenNoConvergence) << "order " << n << " trial " << trial;
      ASSERT_LT(WorstResidual(a, e), 1e-9) << "order " << n << " trial " << trial;

      // Sums of the eigenvalues and of their squares are trace(A) and trace(A^2).
      double trace = 0.0, traceSquare = 0.0, sumRe = 0.0, sumIm = 0.0, sumSquares = 0.0;
      double scale = 0.0;
      for (int i = 0; i < n; i++) {
        trace += a[i * n + i];
        for (int j = 0; j < n; j++) traceSquare += a[i * n + j] * a[j * n + i];
      }
      for (double x : a) scale += std::fabs(x);
      bool hasComplex = false;
      for (int k = 0; k < n; k++) {
        sumRe += e.re[k];
        sumIm += e.im[k];
        sumSquares += e.re[k] * e.re[k] - e.im[k] * e.im[k];
        if (k + 1 < n) {
          EXPECT_GE(e.re[k], e.re[k + 1]);
        }
        if (std::fabs(e.im[k]) > std::ldexp(1.0, -26)) hasComplex = true;
      }
      EXPECT_NEAR(sumRe, trace, 1e-11 * scale);
      EXPECT_NEAR(sumIm, 0.0, 1e-11 * scale);
      EXPECT_NEAR(sumSquares, traceSquare, 1e-10 * scale * scale);
      EXPECT_EQ(e.result, hasComplex ? kEigenComplex : kEigenReal);
      if (hasComplex) complexSeen++;

      // Without vectors the same eigenvalues come out.
      Eigensystem values = Solve(a, n, 0);
      for (int k = 0; k < n; k++) {
        EXPECT_NEAR(values.re[k], e.re[k], 1e-9 * scale);
        EXPECT_NEAR(std::fabs(values.im[k]), std::fabs(e.im[k]), 1e-9 * scale);
      }
    }
  }
  EXPECT_GT(complexSeen, 100);  // the complex branch was exercised
}

TEST(EigenProperty, ReversibleRateMatricesHaveRealNonPositiveSpectra) {
  srandom(4242);
  for (int trial = 0; trial < 500; trial++) {
    double s[4][4] = {};
    double pi[4];
    double total = 0.0;
    for (int i = 0; i < 4; i++) {
      pi[i] = 0.01 + Uniform();
      total += pi[i];
      for (int j = 0; j < i; j++) s[i][j] = s[j][i] = 0.001 + 5.0 * Uniform();
    }
    for (double& p : pi) p /= total;
    const std::vector<double> q = ReversibleRates(s, pi);
    Eigensystem e = Solve(q, 4);
    ASSERT_EQ(e.result, kEigenReal) << "trial " << trial;
    double normQ = 0.0;
    for (double x : q) normQ += std::fabs(x);
    EXPECT_NEAR(e.re[0], 0.0, 1e-13 * normQ);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(e.im[k], 0.0);
      EXPECT_LE(e.re[k], 1e-13 * normQ);
    }
    ASSERT_LT(WorstResidual(q, e), 1e-9) << "trial " << trial;
  }
}

}  // namespace
