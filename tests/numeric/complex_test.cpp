// Complex arithmetic, the complex Gauss-Jordan inverse and its real wrapper,
// layout conversions, printers and the capped power.
#include "numeric/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/alloc.h"
#include "numeric/eigen.h"
#include "support/capture.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// Each got is computed while the table is built, and the loop then compares both parts with
// EXPECT_DOUBLE_EQ, which accepts a difference of up to 4 units in the last place.
TEST(ComplexArithmetic, HandWorkedValues) {
  struct Case {
    const char* what;
    complex got;
    double re, im;
  };
  const double pi = std::acos(-1.0);
  // The cdiv rows vary which part of the divisor is larger, including equal parts and a zero real
  // part. By hand, (-5+10i)/(3+i) = (-5+10i)(3-i)/10 = (-5+35i)/10 = -0.5+3.5i.
  const Case cases[] = {
      {"formcom", formcom(1.5, -2), 1.5, -2},
      {"conj", conj(formcom(1, 2)), 1, -2},
      {"cplus", cplus(formcom(1, 2), formcom(3, -5)), 4, -3},
      {"cminus", cminus(formcom(1, 2), formcom(3, -5)), -2, 7},
      {"cby", cby(formcom(1, 2), formcom(3, 4)), -5, 10},
      {"cfactor", cfactor(formcom(1, -2), 3), 3, -6},
      {"cdiv by imaginary", cdiv(formcom(1, 0), formcom(0, 2)), 0, -0.5},
      {"cdiv equal parts", cdiv(formcom(1, 1), formcom(1, 1)), 1, 0},
      {"cdiv larger real part", cdiv(formcom(-5, 10), formcom(3, 1)), -0.5, 3.5},
      {"cdiv larger imaginary part", cdiv(formcom(-5, 10), formcom(1, 3)), 2.5, 2.5},
      {"cexp zero", cexp(formcom(0, 0)), 1, 0},
      {"cexp real", cexp(formcom(1, 0)), std::exp(1.0), 0},
      {"cexp i*pi", cexp(formcom(0, pi)), -1, std::sin(pi)},
      {"cexp 1+i*pi/2", cexp(formcom(1, pi / 2)), std::exp(1.0) * std::cos(pi / 2), std::exp(1.0)},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.got.re, c.re) << c.what;
    EXPECT_DOUBLE_EQ(c.got.im, c.im) << c.what;
  }
  EXPECT_EQ(cexp(formcom(0, pi)).im, std::sin(pi));  // the tiny part sin(pi) gives
  // pi is a rounded double, so its sine is about 1.2e-16. This guards the exact comparison above:
  // a cexp that returned a plain 0 could not pass it.
  EXPECT_NE(std::sin(pi), 0.0);
}

TEST(ComplexMatrix, CopyAndProduct) {
  const complex a[4] = {{1, 1}, {2, 0}, {0, -1}, {3, 2}};  // 2 x 2
  const complex b[2] = {{1, 0}, {0, 1}};                   // 2 x 1
  complex c[2];
  // The sizes are the rows of a, the shared dimension and the columns of b; all three matrices are
  // flat and stored row by row.
  EXPECT_EQ(cmatby(a, b, c, 2, 2, 1), 0);
  // (1+i)*1 + 2*i = 1+3i ; (-i)*1 + (3+2i)*i = -2+2i
  EXPECT_EQ(c[0].re, 1);
  EXPECT_EQ(c[0].im, 3);
  EXPECT_EQ(c[1].re, -2);
  EXPECT_EQ(c[1].im, 2);
  // Starting from zeros makes an overrun visible: a[3] is 3+2i, so copying a fourth value would
  // turn copy[3].re into 3.
  complex copy[4] = {};
  EXPECT_EQ(cxtoy(a, copy, 3), 0);
  EXPECT_EQ(copy[2].im, -1);
  EXPECT_EQ(copy[3].re, 0);  // only n values copied
}

TEST(ComplexMatrix, InverseOfHandWorkedMatrices) {
  double space[4];
  {
    complex x[1] = {{2, 0}};
    // The inverse replaces x in place, so every block builds its own matrix, while the scratch
    // array is shared and never reset.
    EXPECT_EQ(cmatinv(x, 1, 1, space), 0);
    EXPECT_EQ(x[0].re, 0.5);
    EXPECT_EQ(x[0].im, 0.0);
  }
  {
    // (1, i; 0, 1)^-1 = (1, -i; 0, 1)
    complex x[4] = {{1, 0}, {0, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(cmatinv(x, 2, 2, space), 0);
    const complex expected[4] = {{1, 0}, {0, -1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 4; k++) {
      EXPECT_DOUBLE_EQ(x[k].re, expected[k].re) << k;
      EXPECT_DOUBLE_EQ(x[k].im, expected[k].im) << k;
    }
  }
  {
    // Needs a row exchange: (1, 2; 3, 4)^-1 = (-2, 1; 1.5, -0.5), and the
    // right-hand side (5, 6) becomes the solution (-4, 4.5).
    complex x[6] = {{1, 0}, {2, 0}, {5, 0}, {3, 0}, {4, 0}, {6, 0}};
    // Order 2 with 3 columns: each row holds two matrix entries and then its right-hand side.
    // Check of the solution: 1*(-4) + 2*4.5 = 5 and 3*(-4) + 4*4.5 = 6.
    EXPECT_EQ(cmatinv(x, 2, 3, space), 0);
    const double expected[6] = {-2, 1, -4, 1.5, -0.5, 4.5};
    for (int k = 0; k < 6; k++) {
      // Dividing by 3 rounds, so the real parts get a tolerance; the input is purely real, so the
      // imaginary parts must stay exactly zero.
      EXPECT_NEAR(x[k].re, expected[k], 1e-14) << k;
      EXPECT_EQ(x[k].im, 0.0) << k;
    }
  }
}

TEST(ComplexMatrix, SingularInverseReportsTheColumn) {
  double space[3];
  struct Case {
    complex x[9];
    const char* message;
  };
  // The message counts columns from 1. The zero matrix has no pivot in column 1. In the second
  // matrix column 2 is twice column 1, so clearing column 1 leaves only zeros to pivot on in
  // column 2.
  const Case cases[] = {
      {{}, "\nDet goes to zero at        1!\t\n"},
      {{{1, 0}, {2, 0}, {3, 0}, {2, 0}, {4, 0}, {5, 0}, {4, 0}, {8, 0}, {9, 0}},
       "\nDet goes to zero at        2!\t\n"},
  };
  // Taken by value because cmatinv writes into x and the table is const.
  for (Case c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(cmatinv(c.x, 3, 3, space), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
}

// Owns the three square matrices a sqmatinv call needs: the input, and the real and imaginary
// parts of the inverse. The order is kept because freedmat takes the dimensions again.
struct RowMatrices {
  int n;
  double** a;
  double** inv;
  double** imag;
  explicit RowMatrices(int order)
      : n(order), a(dmat(order, order)), inv(dmat(order, order)), imag(dmat(order, order)) {}
  ~RowMatrices() {
    freedmat(a, n, n);
    freedmat(inv, n, n);
    freedmat(imag, n, n);
  }
};

TEST(RealInverse, IdentityAndAGeneralMatrix) {
  RowMatrices id(3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) id.a[i][j] = (i == j);
  EXPECT_EQ(sqmatinv(id.a, id.inv, id.imag, 3), 0);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      EXPECT_EQ(id.inv[i][j], i == j ? 1.0 : 0.0);
      EXPECT_EQ(id.imag[i][j], 0.0);
    }
  }

  // A non-symmetric matrix needing pivots: A * Ainv = I.
  RowMatrices m(3);
  // The zero at (0, 0) cannot serve as the first pivot. This array also stays as the reference for
  // the product and for the check that the input is unchanged.
  const double a[3][3] = {{0, 2, 1}, {1, 1, 0}, {3, 0, 4}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m.a[i][j] = a[i][j];
  EXPECT_EQ(sqmatinv(m.a, m.inv, m.imag, 3), 0);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      double sum = 0.0;
      for (int k = 0; k < 3; k++) sum += a[i][k] * m.inv[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-15) << i << "," << j;
      EXPECT_EQ(m.a[i][j], a[i][j]);  // A is left as it was
    }
  }
}

TEST(RealInverse, InvertsTheEigenvectorsOfARateMatrix) {
  // The pair model's use: V^-1 from eigen's vectors, then V * V^-1 = I.
  double q[16] = {-1.5, 0.5, 0.5,  0.5, 0.25, -1.0, 0.5, 0.25,
                  0.5,  1.0, -2.0, 0.5, 0.5,  0.5,  1.0, -2.0};
  double re[4], im[4], vecRe[16], vecIm[16], work[8];
  // Must be an ASSERT: only vecRe is used below, and the real parts alone make up the eigenvector
  // matrix only when the spectrum is real.
  ASSERT_EQ(eigen(1, q, 4, re, im, vecRe, vecIm, work), kEigenReal);
  RowMatrices m(4);
  // eigen stores vector k in column k of a flat array, whereas sqmatinv takes row pointers.
  amat2pmat(vecRe, m.a, 4);
  EXPECT_EQ(sqmatinv(m.a, m.inv, m.imag, 4), 0);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      double sum = 0.0;
      for (int k = 0; k < 4; k++) sum += m.a[i][k] * m.inv[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-13);
    }
  }
}

TEST(RealInverse, SingularMatrixPrintsTheMessageAndReturns) {
  RowMatrices m(2);
  m.a[0][0] = 1;
  m.a[0][1] = 2;
  m.a[1][0] = 2;
  m.a[1][1] = 4;
  testing::internal::CaptureStdout();
  // Row 1 is twice row 0, so no pivot is left in column 2. The result is 0 even so, unlike the -1
  // of cmatinv, which leaves the printed line as the only sign checked here.
  EXPECT_EQ(sqmatinv(m.a, m.inv, m.imag, 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDet goes to zero at        2!\t\n");
}

TEST(RealInverseDeathTest, OrderAboveTwentyIsRefused) {
  // 21 is the smallest refused order, and the matrices are allocated at that full size.
  RowMatrices m(21);
  EXPECT_TALWICK_ERROR(sqmatinv(m.a, m.inv, m.imag, 21), 1,
              "sqmatinv: a matrix of order 21 is above the limit of 20");
}

TEST(MatrixLayouts, RowAndFlatFormsConvertBothWays) {
  double** p = dmat(3, 3);
  double** q = dmat(3, 3);
  double flat[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) p[i][j] = 10 * i + j;
  // Each value spells its own row and column, so a transposed copy would show: flat[1*3 + 2] must
  // be 12, not 21.
  pmat2amat(p, flat, 3);
  EXPECT_EQ(flat[5], 12);  // (1, 2)
  EXPECT_EQ(flat[7], 21);  // (2, 1)
  // Changing one flat entry proves that q is filled from flat, since p still holds 12 there.
  flat[5] = -1;
  amat2pmat(flat, q, 3);
  EXPECT_EQ(q[1][2], -1);
  EXPECT_EQ(q[2][1], 21);
  // The source comes first and the destination second, so p[1][2] goes from 12 to -1.
  copy_mat(q, p, 3);
  EXPECT_EQ(p[1][2], -1);
  EXPECT_EQ(p[0][0], 0);

  const double a[4] = {1, 2, 3, 4};
  // The 9 is a marker: copying a fourth value would replace it with 4.
  double v[4] = {0, 0, 0, 9};
  avec2pvec(a, v, 3);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], 9);  // nothing past n
  freedmat(p, 3, 3);
  freedmat(q, 3, 3);
}

TEST(MatrixPrinters, ExactLayouts) {
  // Each number takes 13 places with 9 decimals, then two spaces, so -2 has one leading space
  // where 1.5 has two.
  EXPECT_EQ(Written([](FILE* out) {
              const double a[2] = {1.5, -2};
              return matout(out, a, 2, 1);
            }),
            "Printing Matrix with matout\n\n\n\n  1.500000000  \n\n\n -2.000000000  \n\n");
  // A row longer than four values wraps, so the fifth starts a line of its own.
  EXPECT_EQ(Written([](FILE* out) {
              const double a[5] = {1, 2, 3, 4, 5};
              return matout(out, a, 1, 5);
            }),
            "Printing Matrix with matout\n\n\n\n  1.000000000    2.000000000    3.000000000    "
            "4.000000000  \n  5.000000000  \n\n");
  EXPECT_EQ(Written([](FILE* out) {
              const double v[5] = {1, 2, 3, 4, 0.25};
              return vecout(out, v, 5);
            }),
            "Printing Vector with vecout\n\n  1.000000000    2.000000000    3.000000000    "
            "4.000000000  \n  0.250000000  \n");
  // Complex entries print as real and imaginary parts, 7 places each with 3 decimals, and without
  // a heading line.
  EXPECT_EQ(Written([](FILE* out) {
              const complex x[2] = {{1, -0.5}, {0, 2}};
              return cmatout(out, x, 1, 2);
            }),
            "\n  1.000 -0.500    0.000  2.000  \n");
}

TEST(MatrixPrinters, SixthRowStartsANewBlock) {
  const std::string text = Written([](FILE* out) {
    const double a[6] = {0, 1, 2, 3, 4, 5};
    return matout(out, a, 6, 1);
  });
  // Rows are normally separated by three newlines, as in the 2 x 1 case above; after the fifth row
  // there are four. Only that boundary is searched for.
  EXPECT_NE(text.find("  4.000000000  \n\n\n\n  5.000000000"), std::string::npos) << text;
}

TEST(Power, ExponentIsCappedAtSixteen) {
  // Exponents above 16 give the result for 16, so 2^20 yields 65536, the same as 2^16. Zero and
  // negative exponents yield 1, even for base 0.
  const int cases[][3] = {{2, 10, 1024}, {2, 16, 65536}, {2, 20, 65536}, {3, 1, 3},
                          {-2, 3, -8},   {5, 0, 1},      {5, -3, 1},     {0, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(power(c[0], c[1]), c[2]) << c[0] << "^" << c[1];
}

}  // namespace
