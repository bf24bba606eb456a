/*
 * Turns each alignment column into residue shares with GetFreqs, then sums those into two class
 * shares with GetSFreqs, which needs the finished freqs table and a split of the same alignment.
 */
#include "residues/freqs.h"

#include <cctype>
#include <cstdio>

#include "alignment/masks.h"
#include "base/globals.h"
#include "base/aalist.h"

namespace talwick {

void GetFreqs(double** freqs, const char* const* seqs) {
  const int length = AlignmentLength(seqs);
  for (int i = 0; i < length; i++) {
    for (int r = 0; r < kNumResidues; r++) freqs[i][r] = 0.0;
  }
  for (int i = 0; i < length; i++) {
    int excluded = 0;
    for (int j = 0; j < NumSeqs; j++) {
      const unsigned char c = static_cast<unsigned char>(seqs[j][i]);
      if (!InTreeRow(j) || ispunct(c)) {
        excluded++;
        continue;
      }
      const int r = frombase(c);
      // A character without a residue stays in the denominator: a column of A, A, X and - counts 3
      // and gives A 2/3, so a row can add up to less than 1.
      if (r < kNumResidues) freqs[i][r] += 1.0;
    }
    const int counted = NumSeqs - excluded;
    for (int r = 0; r < kNumResidues; r++) {
      freqs[i][r] = counted > 0 ? freqs[i][r] / counted : 0.0;
    }
  }
}

void GetSFreqs(const char* const* seqs, const double* const* freqs, double** classFreqs,
               const int* const* split) {
  const int length = AlignmentLength(seqs);
  for (int i = 0; i < length; i++) {
    double a = 0.0;
    double b = 0.0;
    for (int r = 0; r < kNumResidues; r++) {
      if (split[i][r] == 1) a += freqs[i][r];
      if (split[i][r] == 2) b += freqs[i][r];
    }
    // Sums of 0.3 and 0.5 become 0.375 and 0.625. If one class is absent the other keeps its raw
    // sum, and 0/0 cannot arise.
    if (a > 0 && b > 0) {
      a = a / (a + b);
      b = 1 - a;
    }
    classFreqs[i][0] = a;
    classFreqs[i][1] = b;
    if (loudness > 1) {
      fprintf(stderr, "Site %d, PIA %lf PI B %lf sf[0]: %lf  sf[1]:%lf\n", i, a, b,
              classFreqs[i][0], classFreqs[i][1]);
    }
  }
}

}  // namespace talwick
