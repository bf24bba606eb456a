// The four-state pair model: its rate matrix, the decomposition, P(t) against
// the product of two independent two-state sites, and the parameter steps under
// the restriction flags.
#include "pairs/pairmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// Each test starts from reset globals and resets them again when it ends, so a setting changed by
// one test can't reach the next. The tests share just the five restriction flags in none, all off.
class PairModel : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }
  int none[5] = {0, 0, 0, 0, 0};
};

// Two-state matrix of a site with class-1 frequency f: [a][b] the chance of
// b at the end given a at the start.
void TwoState(double f, double rate, double t, double m[2][2]) {
  // The exponential is the share that has not yet been redrawn from the site's frequencies. At t =
  // 0 it is 1 and the matrix is the identity; for large t both rows approach (f, 1 - f).
  const double e = std::exp(-rate * t);
  m[0][1] = (1.0 - e) * (1.0 - f);
  m[1][0] = (1.0 - e) * f;
  m[0][0] = 1.0 - m[0][1];
  m[1][1] = 1.0 - m[1][0];
}

TEST_F(PairModel, FreshModelIsTwoIndependentSites) {
  Model_* m = makepairmodel(none, 0.3, 0.6, 1.5, 0.7);
  // The states run Aa, Ab, Ba, Bb, with the first site's class changing slowest: 0.3 * 0.6, 0.3 *
  // 0.4, 0.7 * 0.6, 0.7 * 0.4.
  const double pi[4] = {0.18, 0.12, 0.42, 0.28};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(m->pi[i], pi[i], 1e-15);
  // R0 and R3 start from the second site's rate, the last argument, and R1 and R2 from the first
  // site's.
  EXPECT_EQ(m->rates[0], 0.7);
  EXPECT_EQ(m->rates[3], 0.7);
  EXPECT_EQ(m->rates[1], 1.5);
  EXPECT_EQ(m->rates[2], 1.5);
  double** q = GetPQMat(m, 0);
  // Row Aa: towards Ab R0 times the second site's class-2 share, towards Ba
  // R1 times the first site's, never both at once.
  EXPECT_NEAR(q[0][1], 0.7 * 0.4, 1e-15);
  EXPECT_NEAR(q[0][2], 1.5 * 0.7, 1e-15);
  EXPECT_EQ(q[0][3], 0.0);
  EXPECT_EQ(q[1][2], 0.0);
  freedmat(q, 4, 4);
  freepairmodel(m);
}

TEST_F(PairModel, RowsSumToZeroOrOneInStepForm) {
  Model_* m = makepairmodel(none, 0.2, 0.9, 3.0, 0.4);
  m->pi[2] += 0.05;  // not a product of two sites any more
  m->rates[1] = 7.0;
  // Values below 1 ask for the rate matrix, whose rows sum to 0; from 1 up the result is a matrix
  // of small-step probabilities, whose rows sum to 1.
  for (int asStep : {-3, 0, 1, 4}) {
    double** q = GetPQMat(m, asStep);
    const double target = asStep >= 1 ? 1.0 : 0.0;
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(q[i][0] + q[i][1] + q[i][2] + q[i][3], target, 1e-14) << asStep;
    }
    if (asStep >= 1) {
      // R0 = 0.4 times the second site's class-2 share 0.1, over 10000 steps per unit of time,
      // gives 4e-6. It is the same for 1 and 4, so the size of asStep doesn't scale the step.
      EXPECT_NEAR(q[0][1], 0.4 * 0.1 / 10000.0, 1e-18);
    }
    freedmat(q, 4, 4);
  }
  freepairmodel(m);
}

TEST_F(PairModel, PofTIsTheProductOfTheTwoSitesMatrices) {
  const double f1 = 0.35;
  const double f2 = 0.8;
  const double r1 = 2.2;
  const double r2 = 0.45;
  Model_* m = makepairmodel(none, f1, f2, r1, r2);
  // The decomposition has to be in the model before CalcPWProb is called; one decomposition then
  // serves every t below.
  Calc_Eigen(m, GetPQMat(m, 0), 0);
  for (double t : {0.0, 0.01, 0.3, 2.0}) {
    double a[2][2];
    double b[2][2];
    TwoState(f1, r1, t, a);
    TwoState(f2, r2, t, b);
    double** p = CalcPWProb(m, t);
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) {
        // State i holds the first site's class in i / 2 and the second's in i % 2, so p[1][2] is
        // a[0][1] * b[1][0]. The floor matters at t = 0, where the off-diagonal products are 0.
        const double expected = std::max(a[i / 2][j / 2] * b[i % 2][j % 2], 1e-20);
        EXPECT_NEAR(p[i][j], expected, 1e-12) << "t " << t << " at " << i << j;
      }
      // Index 4 stands beside the four real states: its column is 1, as for an end state that may
      // be anything, and its row holds the model's frequencies.
      EXPECT_EQ(p[i][4], 1.0);
      EXPECT_EQ(p[4][i], m->pi[i]);
    }
    EXPECT_EQ(p[4][4], 1.0);
    // The sizes given to dmat and freedmat are highest indices, so 4 covers the fifth row and
    // column. Each CalcPWProb call returns a new matrix that the caller frees.
    freedmat(p, 4, 4);
  }
  freepairmodel(m);
}

TEST_F(PairModel, StepFormGivesTheEigenvaluesOfQ) {
  Model_* exact = makepairmodel(none, 0.35, 0.8, 2.2, 0.45);
  Model_* stepped = makepairmodel(none, 0.35, 0.8, 2.2, 0.45);
  Calc_Eigen(exact, GetPQMat(exact, 0), 0);
  // The last argument must match the form of the matrix, since the eigenvalues of a step matrix
  // have to be turned back into those of Q.
  Calc_Eigen(stepped, GetPQMat(stepped, 1), 1);
  // Comparing by index also needs both decompositions to list their eigenvalues in the same order.
  // The tolerance grows from 1e-3 to 4e-3 with k.
  for (int k = 0; k < 4; k++) EXPECT_NEAR(stepped->eval[k], exact->eval[k], 1e-3 * (1 + k));
  // Q of two independent sites has the eigenvalues 0, -r2, -r1, -(r1 + r2).
  const double expected[4] = {0.0, -0.45, -2.2, -2.65};
  for (int k = 0; k < 4; k++) EXPECT_NEAR(exact->eval[k], expected[k], 1e-12);
  freepairmodel(exact);
  freepairmodel(stepped);
}

TEST_F(PairModel, RatesTwoAndThreeNeverEnterTheModel) {
  Model_* m = makepairmodel(none, 0.3, 0.6, 1.5, 0.7);
  Calc_Eigen(m, GetPQMat(m, 0), 0);
  double** before = CalcPWProb(m, 0.4);
  m->rates[2] = 50.0;
  m->rates[3] = 0.001;
  // Without this second decomposition CalcPWProb would reuse the old one, and the comparison would
  // pass whatever the two rates did.
  Calc_Eigen(m, GetPQMat(m, 0), 0);
  double** after = CalcPWProb(m, 0.4);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) EXPECT_EQ(before[i][j], after[i][j]);
  }
  freedmat(before, 4, 4);
  freedmat(after, 4, 4);
  freepairmodel(m);
}

TEST_F(PairModel, EntriesBelowTheFloorComeOutAsTheFloor) {
  Model_* m = makepairmodel(none, 0.5, 0.5, 1.0, 1.0);
  // An identity decomposition: P(t) is exactly I, its zeros are floored; a
  // tiny negative entry is floored too.
  for (int i = 0; i < 4; i++) {
    // With identity matrices p[i][i] is just the exponential of eval[i] * t, so the exact 1.0
    // expected below also relies on a new model's eigenvalues being 0.
    for (int j = 0; j < 4; j++) m->evec[i][j] = m->ievec[i][j] = i == j ? 1.0 : 0.0;
  }
  // This entry alone feeds p[0][1], which would be -1e-30 without the floor; p[2][3] covers the
  // plain zero.
  m->ievec[0][1] = -1e-30;
  double** p = CalcPWProb(m, 1.0);
  EXPECT_EQ(p[0][0], 1.0);
  EXPECT_EQ(p[0][1], 1e-20);
  EXPECT_EQ(p[2][3], 1e-20);
  freedmat(p, 4, 4);
  freepairmodel(m);
}

TEST_F(PairModel, ComplexEigenvaluesEndTheRun) {
  Model_* m = makepairmodel(none, 0.5, 0.5, 1.0, 1.0);
  double** rotation = dmat(4, 4);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) rotation[i][j] = 0.0;
  }
  // The upper left block is a quarter turn, with eigenvalues i and -i, which no real decomposition
  // can hold.
  rotation[0][1] = -1.0;
  rotation[1][0] = 1.0;
  EXPECT_TALWICK_ERROR(Calc_Eigen(m, rotation, 0), 1, "imaginary eigenvalues");
  freedmat(rotation, 4, 4);
  freepairmodel(m);
}

TEST_F(PairModel, GetParamValueNumbersTheEightParameters) {
  Model_* m = makepairmodel(none, 0.3, 0.6, 1.5, 0.7);
  // The list is shifted by one so that param -1 has a place: 0 to 3 are the frequencies, 4 to 7
  // are R0 to R3, and a number outside that range gives 0.
  const double expected[10] = {0.0, m->pi[0], m->pi[1], m->pi[2], m->pi[3], 0.7, 1.5, 1.5, 0.7,
                               0.0};
  for (int param = -1; param <= 8; param++) {
    EXPECT_EQ(GetParamValue(m, param), expected[param + 1]) << param;
  }
  freepairmodel(m);
}

TEST_F(PairModel, CopyCarriesParametersAndDecomposition) {
  Model_* a = makepairmodel(none, 0.3, 0.6, 1.5, 0.7);
  Model_* b = makepairmodel(none, 0.5, 0.5, 1.0, 1.0);
  Calc_Eigen(a, GetPQMat(a, 0), 0);
  // Calc_Eigen is never run on b, so its P(t) can come right only from the copied decomposition.
  // The loops include index 4 because that row shows the copied frequencies too.
  CopyPWModel(a, b);
  double** pa = CalcPWProb(a, 0.3);
  double** pb = CalcPWProb(b, 0.3);
  for (int i = 0; i <= 4; i++) {
    for (int j = 0; j <= 4; j++) EXPECT_EQ(pa[i][j], pb[i][j]);
  }
  freedmat(pa, 4, 4);
  freedmat(pb, 4, 4);
  freepairmodel(a);
  freepairmodel(b);
}

TEST_F(PairModel, FrequencyStepsKeepTheSumAndUnderFlagZeroTheProduct) {
  for (int flag0 : {0, 1}) {
    const int flags[5] = {flag0, 0, 0, 0, 0};
    Model_* m = makepairmodel(flags, 0.3, 0.6, 1.5, 0.7);
    for (int param : {0, 1, 2, 3, 0, 2}) {
      // The steps pile up in one model, and parameters 0 and 2 come round twice, so the sum and
      // the product must survive repeated updates, upwards and downwards.
      UpDatePW(m, param, param == 2 ? -0.03 : 0.02, flags);
      EXPECT_NEAR(m->pi[0] + m->pi[1] + m->pi[2] + m->pi[3], 1.0, 1e-15);
      if (flag0) {
        EXPECT_NEAR(m->pi[0] * m->pi[3], m->pi[1] * m->pi[2], 1e-15);
      }
    }
    if (!flag0) {
      // Without the flag the same steps must break the product rule; otherwise the check under the
      // flag would prove nothing.
      EXPECT_GT(std::fabs(m->pi[0] * m->pi[3] - m->pi[1] * m->pi[2]), 1e-4);
    }
    freepairmodel(m);
  }
}

TEST_F(PairModel, RateStepsFollowTheRestrictionFlags) {
  // Flag 1 ties R3 to R0, flag 2 ties R2 to R1, flag 3 ties all four, and flag 4 freezes the
  // rates. Parameters 4 to 7 are R0 to R3.
  struct Case {
    int flags[5];
    int param;
    double rates[4];  // after a step of 1.0 from (R0..R3) = (0.7, 1.5, 1.5, 0.7)
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0, 0}, 4, {1.7, 1.5, 1.5, 0.7}},
      {{0, 0, 0, 0, 0}, 7, {0.7, 1.5, 1.5, 1.7}},
      {{0, 1, 0, 0, 0}, 4, {1.7, 1.5, 1.5, 1.7}},
      {{0, 0, 1, 0, 0}, 5, {0.7, 2.5, 2.5, 0.7}},
      {{0, 0, 0, 1, 0}, 4, {1.7, 1.7, 1.7, 1.7}},
      {{0, 0, 0, 0, 1}, 4, {0.7, 1.5, 1.5, 0.7}},
      {{0, 0, 0, 1, 1}, 5, {0.7, 0.7, 0.7, 0.7}},  // frozen, but the ties still hold
  };
  for (const Case& c : cases) {
    Model_* m = makepairmodel(c.flags, 0.3, 0.6, 1.5, 0.7);
    // With flag 3 set, for example, a step of 1.0 on parameter 4 takes R0 from 0.7 to 1.7 and the
    // other three rates end at 1.7 as well.
    UpDatePW(m, c.param, 1.0, c.flags);
    for (int k = 0; k < 4; k++) {
      EXPECT_DOUBLE_EQ(m->rates[k], c.rates[k]) << "param " << c.param << " rate " << k;
    }
    freepairmodel(m);
  }
}

}  // namespace
