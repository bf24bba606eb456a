/*
 * Builds the rate matrix of a four-state pair model, diagonalizes it and turns the result into
 * branch probabilities. FillPQ computes the matrix from pi and rates, Decompose stores its
 * eigen-system in the model, and BranchMatrix4 combines that with a branch length; GetPQMat,
 * Calc_Eigen and CalcPWProb wrap these steps for dmat matrices. UpDatePW does not refresh the
 * decomposition, so after a parameter step the matrix must be filled and decomposed again before
 * probabilities are computed.
 */
#include "pairs/pairmodel.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/globals.h"
#include "numeric/complex.h"
#include "numeric/eigen.h"

namespace talwick {

namespace {

constexpr int kStates = 4;
constexpr double kStepScale = 10000.0;  // Q's step form is I + Q/10000
constexpr double kProbFloor = 1e-20;

}  // namespace

Model_* makepairmodel(const int* /*restrictions*/, double freq1, double freq2, double rate1,
                      double rate2) {
  auto* model = new (std::nothrow) Model_;
  if (model == nullptr) {
    fputs("Allocation error in makepairmodel()\n", stdout);
    FatalExit(kExitFailure, stderr, "Allocation error in makepairmodel()\n");
  }
  // With freq1 = 0.6 and freq2 = 0.3 this gives 0.18, 0.42, 0.12, 0.28, which sum to 1 without a
  // normalizing step.
  model->pi[0] = freq1 * freq2;
  model->pi[1] = freq1 * (1.0 - freq2);
  model->pi[2] = (1.0 - freq1) * freq2;
  model->pi[3] = (1.0 - freq1) * (1.0 - freq2);
  model->rates[0] = rate2;
  model->rates[3] = rate2;
  model->rates[1] = rate1;
  model->rates[2] = rate1;
  model->evec = dmat(kStates, kStates);
  model->ievec = dmat(kStates, kStates);
  model->eval = dvec(kStates);
  for (int i = 0; i < kStates; i++) {
    model->eval[i] = 0.0;
    for (int j = 0; j < kStates; j++) {
      model->evec[i][j] = 0.0;
      model->ievec[i][j] = 0.0;
    }
  }
  return model;
}

void freepairmodel(Model_* model) {
  if (model == nullptr) return;
  freedmat(model->evec, kStates, kStates);
  freedmat(model->ievec, kStates, kStates);
  freedvec(model->eval);
  delete model;
}

void FillPQ(const Model_* model, int asStep, double q[16]) {
  if (asStep > 1) asStep = 1;
  if (asStep < 0) asStep = 0;
  const double* pi = model->pi;
  for (int i = 0; i < kStates; i++) {
    double offDiagonal = 0.0;
    for (int j = 0; j < kStates; j++) {
      if (j == i) continue;
      // A change of both sites at once never happens.
      const double rate = i + j == 3 ? 0.0 : model->rates[(i + j + 1) % 2];
      double entry = pi[j] * rate;
      if (asStep == 1) entry = entry / kStepScale;
      // Dividing by the pair's total makes the entry a conditional frequency: 0.42 / (0.18 + 0.42)
      // = 0.7 for 0 to 1. The zero-rate entries are divided too, so no two states may both have
      // frequency 0.
      entry = entry / (pi[i] + pi[j]);
      q[i * kStates + j] = entry;
    }
    for (int j = 0; j < kStates; j++) {
      if (j != i) offDiagonal += q[i * kStates + j];
    }
    // Rows sum to 0 for Q and to 1 for the step form, because asStep is 0 or 1 here.
    q[i * kStates + i] = asStep - offDiagonal;
  }
  if (loudness > 1) {
    fputs("Model: ", stderr);
    for (int i = 0; i < kStates; i++) fprintf(stderr, "%lf %lf ", pi[i], model->rates[i]);
    fputs("\nQ\n", stderr);
    for (int i = 0; i < kStates; i++) {
      for (int j = 0; j < kStates; j++) fprintf(stderr, "%lf ", q[i * kStates + j]);
      fputs("\n", stderr);
    }
  }
}

double** GetPQMat(const Model_* model, int asStep) {
  double q[kStates * kStates];
  FillPQ(model, asStep, q);
  double** matrix = dmat(kStates, kStates);
  amat2pmat(q, matrix, kStates);
  return matrix;
}

void Decompose(Model_* model, double q[16], int fromStep) {
  double evalIm[kStates];
  double evecRe[kStates * kStates];
  double evecIm[kStates * kStates];
  double work[2 * kStates];
  if (eigen(1, q, kStates, model->eval, evalIm, evecRe, evecIm, work) != kEigenReal) {
    FatalExit(kExitFailure, stderr, "imaginary eigenvalues\n");
  }
  amat2pmat(evecRe, model->evec, kStates);
  double imagBlock[kStates][kStates];
  double* imag[kStates] = {imagBlock[0], imagBlock[1], imagBlock[2], imagBlock[3]};
  sqmatinv(model->evec, model->ievec, imag, kStates);
  if (fromStep == 1) {
    // Undoes I + Q/10000 only approximately: an eigenvalue -1 of Q appears as 0.9999 and comes
    // back as about -1.00005. The logarithm needs positive step-form eigenvalues.
    for (int k = 0; k < kStates; k++) model->eval[k] = kStepScale * std::log(model->eval[k]);
  }
}

// fromStep must match the form the matrix was filled in. Only the exact value 1 triggers the
// logarithm, whereas FillPQ also takes larger values as the step form.
void Calc_Eigen(Model_* model, double** matrix, int fromStep) {
  double q[kStates * kStates];
  pmat2amat(matrix, q, kStates);
  Decompose(model, q, fromStep);
  freedmat(matrix, kStates, kStates);
}

void BranchMatrix4(const Model_* model, double t, double p[16]) {
  double scaled[kStates][kStates];  // evec[i][k] * exp(eval[k] t)
  double ex[kStates];
  // Each exponential is computed once and folded into the columns of evec, so the triple loop
  // below only multiplies and adds.
  for (int k = 0; k < kStates; k++) ex[k] = std::exp(model->eval[k] * t);
  for (int i = 0; i < kStates; i++) {
    for (int k = 0; k < kStates; k++) scaled[i][k] = model->evec[i][k] * ex[k];
  }
  for (int i = 0; i < kStates; i++) {
    for (int j = 0; j < kStates; j++) {
      double sum = 0.0;
      for (int k = 0; k < kStates; k++) sum += scaled[i][k] * model->ievec[k][j];
      // Rounding can leave a zero or slightly negative sum, for instance off the diagonal at t =
      // 0; the floor keeps a later logarithm finite. A raised entry can push its row's sum
      // slightly above 1.
      p[i * kStates + j] = sum < kProbFloor ? kProbFloor : sum;
    }
  }
}

double** CalcPWProb(const Model_* model, double t) {
  double block[kStates * kStates];
  BranchMatrix4(model, t, block);
  double** p = dmat(kStates, kStates);
  for (int i = 0; i < kStates; i++) {
    for (int j = 0; j < kStates; j++) p[i][j] = block[i * kStates + j];
    // The border sits at index kStates, so this relies on dmat(4, 4) providing a fifth row and
    // column.
    p[i][kStates] = 1.0;
  }
  for (int j = 0; j < kStates; j++) p[kStates][j] = model->pi[j];
  p[kStates][kStates] = 1.0;
  if (loudness > 1) {
    fputs("\nEVAL \n", stderr);
    for (int k = 0; k < kStates; k++) fprintf(stderr, "%f\t", std::exp(model->eval[k] * t));
    fputs("\nLnEVAL \n", stderr);
    for (int k = 0; k < kStates; k++) fprintf(stderr, "%f\t", model->eval[k]);
    fputs("\nEVEC \n", stderr);
    for (int i = 0; i < kStates; i++) {
      for (int j = 0; j < kStates; j++) fprintf(stderr, "%f\t", model->evec[i][j]);
      fputs("\n", stderr);
    }
    fputs("\nIEVEC \n", stderr);
    for (int i = 0; i < kStates; i++) {
      for (int j = 0; j < kStates; j++) fprintf(stderr, "%f\t", model->ievec[i][j]);
      fputs("\n", stderr);
    }
    fputs("\n", stderr);
    fprintf(stderr, "%lf %lf \n", t, t);
    for (int i = 0; i <= kStates; i++) {
      for (int j = 0; j <= kStates; j++) fprintf(stderr, "%lf ", p[i][j]);
      fputs("\n", stderr);
    }
  }
  return p;
}

// Copies the values behind the pointers, so both models keep their own arrays; destination must
// already have them allocated.
void CopyPWModel(const Model_* source, Model_* destination) {
  for (int i = 0; i < kStates; i++) {
    destination->pi[i] = source->pi[i];
    destination->rates[i] = source->rates[i];
    destination->eval[i] = source->eval[i];
    for (int j = 0; j < kStates; j++) {
      destination->ievec[i][j] = source->ievec[i][j];
      destination->evec[i][j] = source->evec[i][j];
    }
  }
}

void UpDatePW(Model_* model, int param, double step, const int* restrictions) {
  double* pi = model->pi;
  double* rates = model->rates;
  if (param <= 3) {
    if (restrictions[0]) {
      // Stepping pi[0] together with pi[1] shifts the first site's frequency, and with pi[2] the
      // second site's.
      pi[0] += step;
      if (param == 0) {
        pi[1] += step;
      } else {
        pi[2] += step;
      }
      // Restores the product form: 0.18, 0.42, 0.12 with step 0.02 on param 0 become 0.20, 0.44,
      // 0.12, so pi[3] = 0.264. Scaling by the sum afterwards leaves the ratios intact.
      pi[3] = pi[1] * pi[2] / pi[0];
    } else if (param >= 0) {
      pi[param] += step;
    }
    const double sum = pi[0] + pi[1] + pi[2] + pi[3];
    for (int i = 0; i < kStates; i++) pi[i] /= sum;
  } else if (!restrictions[4] && param <= 7) {
    rates[param - 4] += step;
  }
  // The ties run after every step, whichever parameter moved. rates[1] has to be set before
  // rates[2] copies it; under flag 3 a step of any rate but rates[0] is therefore overwritten.
  if (restrictions[1] || restrictions[3]) rates[3] = rates[0];
  if (restrictions[3]) rates[1] = rates[0];
  if (restrictions[2] || restrictions[3]) rates[2] = rates[1];
}

// A frequency read after UpDatePW is the normalized one: 0.25 in four equal states, stepped by
// 0.05, reads about 0.286.
double GetParamValue(const Model_* model, int param) {
  if (param >= 0 && param <= 3) return model->pi[param];
  if (param >= 4 && param <= 7) return model->rates[param - 4];
  return 0.0;
}

}  // namespace talwick
