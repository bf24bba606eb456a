/*
 * Measures how strongly a residue property varies together at two alignment sites. A property
 * vector is expanded into pairwise differences; each site's mean and standard deviation are taken
 * first, and the correlation then sums products of the standardised values. The comparison mode
 * decides which sequences or pairs count and must be the same in both steps. The number of
 * sequences comes from the global NumSeqs, and residue codes index the vector and matrix directly,
 * so codes outside the 20 residues are skipped first.
 */
#include "residues/distances.h"

#include <cmath>
#include <cstdio>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "residues/metric.h"

namespace talwick {

namespace {

// The residue code of sequence s at the site: 0 to 19, or 20 for a
// character that is no residue letter.
inline int CodeAt(char** seqs, int s, int site) {
  // The cast keeps characters above 127 from being passed as negative numbers.
  return frombase(static_cast<unsigned char>(seqs[s][site]));
}

inline bool IsResidue(int code) {
  return code < kNumResidues;
}

}  // namespace

void Vec2Mat(double** mat, const double* vec) {
  for (int i = 0; i < kNumResidues; i++) {
    for (int j = 0; j < kNumResidues; j++) mat[i][j] = vec[i] - vec[j];
  }
}

// The spread is worked out first because it needs the plain sum, which the mean then replaces. For
// 1, 2 and 3 the inputs are 14 and 6: (14 - 36 / 3) / 2 gives a variance of 1, and the mean is 2.
void VM_Adjust(double* spread, double* mean, int n) {
  if (n < 2) {
    FatalExit(kExitFailure, stderr,
              "VM_Adjust: a standard deviation needs at least 2 values; %d given.\n", n);
  }
  *spread = (*spread - *mean * *mean / n) / (n - 1);
  *mean = *mean / n;
  // Rounding can push the variance of nearly equal values just below zero, where a square root
  // would give NaN.
  if (*spread > 0.0) *spread = std::sqrt(*spread);
}

void Print_Dist_Mat(FILE* out, double** mat) {
  fprintf(out, "\n%3c", ' ');
  for (int i = 0; i < kNumResidues; i++) fprintf(out, "%7c", AA_List[i]);
  fputs("\n\n", out);
  for (int i = 0; i < kNumResidues; i++) {
    fprintf(out, "%1c%3c", AA_List[i], ' ');
    for (int j = 0; j < kNumResidues; j++) fprintf(out, "%7.2f", mat[i][j]);
    fputs("\n", out);
  }
}

void Site_Averages2(int site, char** seqs, double** mat, const double* vec, double* mean,
                    double* spread, int mode) {
  *mean = 0.0;
  *spread = 0.0;
  int n = 0;
  bool variable = false;
  if (NumSeqs > 1) {
    const int reference = CodeAt(seqs, 1, site);
    for (int i = 0; i < NumSeqs && !variable; i++) variable = CodeAt(seqs, i, site) != reference;
  }
  for (int i = 0; i < NumSeqs; i++) {
    const int a = CodeAt(seqs, i, site);
    if (!IsResidue(a)) continue;
    if (mode == 0) {
      const double x = vec[a];
      *mean += x;
      *spread += x * x;
      n++;
      continue;
    }
    for (int j = 0; j < NumSeqs; j++) {
      const int b = CodeAt(seqs, j, site);
      if (!IsResidue(b)) continue;
      // For three sequences with residues A, A and G, mode 1 takes all 9 ordered pairs, mode 2 the
      // 6 without self pairs, and other modes the 4 whose residues differ. Each pair also occurs
      // reversed with the opposite sign, so the mean is 0 apart from rounding.
      if ((i != j || mode == 1) && (mode == 1 || mode == 2 || a != b)) {
        const double x = mat[a][b];
        *mean += x;
        *spread += x * x;
        n++;
      }
    }
  }
  // One value has no spread; such a site counts as one that does not vary.
  if (n < 2 || !variable) {
    *mean = 0.0;
    *spread = 0.0;
    return;
  }
  VM_Adjust(spread, mean, n);
}

void getmetric(int which, double* vec, double** mat) {
  const char* name = nullptr;
  if (which == 4) {
    name = "Taylor.q";
  } else if (which == 5) {
    name = "Grantham.vol";
  } else {
    FatalExit(kExitFailure, stderr,
              "getmetric: no residue property file %d; 4 (Taylor.q) or 5 (Grantham.vol) can be "
              "read.\n",
              which);
  }
  FILE* file = open_input(name);
  Read_AA_Vec(file, vec, name);
  fclose(file);
  Vec2Mat(mat, vec);
}

int Calc_Corr3(int siteA, int siteB, char** seqs, int mode, double* corr, const double* vec) {
  double rows[kNumResidues][kNumResidues];
  double* mat[kNumResidues];
  for (int i = 0; i < kNumResidues; i++) mat[i] = rows[i];
  Vec2Mat(mat, vec);
  double meanA = 0.0;
  double spreadA = 0.0;
  double meanB = 0.0;
  double spreadB = 0.0;
  Site_Averages2(siteA, seqs, mat, vec, &meanA, &spreadA, mode);
  Site_Averages2(siteB, seqs, mat, vec, &meanB, &spreadB, mode);
  *corr = 0.0;
  // Written as a negation so that NaN is turned away along with zero.
  if (!(spreadA * spreadB > 0.0)) return 0;
  const double scale = spreadA * spreadB;
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < NumSeqs; i++) {
    const int ia = CodeAt(seqs, i, siteA);
    const int ib = CodeAt(seqs, i, siteB);
    if (!IsResidue(ia) || !IsResidue(ib)) continue;
    if (mode == 0) {
      sum += (vec[ia] - meanA) * (vec[ib] - meanB) / scale;
      count++;
      continue;
    }
    // Half the pairs suffice: swapping the sequences flips the sign of both differences, and with
    // means of 0 the product stays the same. Terms off the diagonal are therefore added twice.
    for (int j = 0; j <= i; j++) {
      if (j == i && mode != 1) continue;
      const int ja = CodeAt(seqs, j, siteA);
      const int jb = CodeAt(seqs, j, siteB);
      if (!IsResidue(ja) || !IsResidue(jb)) continue;
      if (mode == 1 || mode == 2 || (ia != ja && ib != jb)) {
        const double term = (mat[ia][ja] - meanA) * (mat[ib][jb] - meanB) / scale;
        sum += term;
        count++;
        if (j != i) {
          sum += term;
          count++;
        }
      }
    }
  }
  // The divisor stays positive even for a single term, where count - 1 would be zero; ten terms
  // are divided by 9.001.
  if (count > 0) sum = sum / (count - 0.999);
  *corr = sum;
  return count;
}

}  // namespace talwick
