// The pair model's per-evaluation numerics: eigen-decomposition of a 4 x 4
// reversible rate matrix with vectors, and the inverse of its eigenvectors.
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/alloc.h"
#include "numeric/complex.h"
#include "numeric/eigen.h"

using namespace talwick;

namespace {

// Exchangeabilities times unequal target frequencies, rows summing to zero.
void RateMatrix(double q[16]) {
  const double s[4][4] = {
      {0, 1.2, 3.1, 0.7}, {1.2, 0, 0.9, 2.8}, {3.1, 0.9, 0, 1.1}, {0.7, 2.8, 1.1, 0}};
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  for (int i = 0; i < 4; i++) {
    double sum = 0.0;
    for (int j = 0; j < 4; j++) {
      q[i * 4 + j] = (i == j) ? 0.0 : s[i][j] * pi[j];
      sum += q[i * 4 + j];
    }
    q[i * 4 + i] = -sum;
  }
}

void BM_EigenReversible4x4WithVectors(benchmark::State& state) {
  double q[16], matrix[16], re[4], im[4], vecRe[16], vecIm[16], work[8];
  RateMatrix(q);
  for (auto _ : state) {
    std::memcpy(matrix, q, sizeof matrix);  // eigen destroys its input
    benchmark::DoNotOptimize(eigen(1, matrix, 4, re, im, vecRe, vecIm, work));
    benchmark::DoNotOptimize(vecRe);
  }
}
BENCHMARK(BM_EigenReversible4x4WithVectors);

void BM_SqmatinvEigenvectors4x4(benchmark::State& state) {
  double q[16], re[4], im[4], vecRe[16], vecIm[16], work[8];
  RateMatrix(q);
  eigen(1, q, 4, re, im, vecRe, vecIm, work);
  double** v = dmat(4, 4);
  double** inv = dmat(4, 4);
  double** imag = dmat(4, 4);
  amat2pmat(vecRe, v, 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sqmatinv(v, inv, imag, 4));
    benchmark::DoNotOptimize(inv[0][0]);
  }
  freedmat(v, 4, 4);
  freedmat(inv, 4, 4);
  freedmat(imag, 4, 4);
}
BENCHMARK(BM_SqmatinvEigenvectors4x4);

}  // namespace
