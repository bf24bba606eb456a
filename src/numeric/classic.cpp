#include "numeric/classic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "driver/draws.h"
#include "driver/fatal.h"
#include "driver/globals.h"
#include "residues/aalist.h"

void nrerror(const char* message) {
  EndRun(kExitFailure, stderr,
         "Numerical Recipes run-time error...\n%s\n...now exiting to system...\n", message);
}

int* ivector(long low, long high) {
  int* block = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(high - low + 2)));
  if (block == nullptr) nrerror("allocation failure in ivector()");
  return block + 1 - low;
}

void free_ivector(int* v, long low, long /*high*/) {
  std::free(v + low - 1);
}

void gaussj(double** a, int n, double** b, int m) {
  int* pivotCount = ivector(0, n);
  int* pivotRow = ivector(0, n);
  int* pivotCol = ivector(0, n);
  for (int j = 0; j < n; j++) pivotCount[j] = 0;

  int row = 0;
  int col = 0;
  for (int i = 0; i < n; i++) {
    double largest = 0.0;
    for (int j = 0; j < n; j++) {
      if (pivotCount[j] == 1) continue;
      for (int k = 0; k < n; k++) {
        if (pivotCount[k] == 0) {
          if (std::fabs(a[j][k]) >= largest) {
            largest = std::fabs(a[j][k]);
            row = j;
            col = k;
          }
        } else if (pivotCount[k] > 1) {
          nrerror("gaussj: Singular Matrix-1");
        }
      }
    }
    ++pivotCount[col];
    if (row != col) {
      for (int l = 0; l < n; l++) std::swap(a[row][l], a[col][l]);
      for (int l = 0; l < m; l++) std::swap(b[row][l], b[col][l]);
    }
    pivotRow[i] = row;
    pivotCol[i] = col;
    if (a[col][col] == 0.0) nrerror("gaussj: Singular Matrix-2");
    double inverse = 1.0 / a[col][col];
    a[col][col] = 1.0;
    for (int l = 0; l < n; l++) a[col][l] *= inverse;
    for (int l = 0; l < m; l++) b[col][l] *= inverse;
    for (int other = 0; other < n; other++) {
      if (other == col) continue;
      double factor = a[other][col];
      a[other][col] = 0.0;
      for (int l = 0; l < n; l++) a[other][l] -= a[col][l] * factor;
      for (int l = 0; l < m; l++) b[other][l] -= b[col][l] * factor;
    }
  }
  for (int i = n - 1; i >= 0; i--) {
    if (pivotRow[i] == pivotCol[i]) continue;
    for (int k = 0; k < n; k++) std::swap(a[k][pivotRow[i]], a[k][pivotCol[i]]);
  }
  free_ivector(pivotCol, 0, n);
  free_ivector(pivotRow, 0, n);
  free_ivector(pivotCount, 0, n);
}

int Poisson(double mean) {
  double u = UniformDraw();
  const double limit = std::exp(-mean);
  int count = 0;
  while (u > limit) {
    u *= UniformDraw();
    count++;
  }
  return count;
}

namespace {

// One of the four model files, open for reading; every refusal names it.
struct DayFile {
  const char* name;
  FILE* in;
};

[[noreturn]] void Refuse(const DayFile& file, const char* found, const char* expected, int entry,
                         int total) {
  EndRun(kExitFailure, stderr, "Get_Dayhoff: '%s' %s where %s %d of %d was expected\n", file.name,
         found, expected, entry, total);
}

// Reads a number, refusing an end of file or anything that is not one.
double ReadNumber(const DayFile& file, const char* expected, int entry, int total) {
  double value = 0.0;
  int got = fscanf(file.in, "%lf", &value);
  if (got == EOF) Refuse(file, "ends", expected, entry, total);
  if (got != 1) Refuse(file, "holds something else", expected, entry, total);
  return value;
}

// 20 pairs of a residue letter (anything before it is skipped) and a number;
// the number goes to values[residue].
void ReadLetterValues(const DayFile& file, double* values, bool asLogarithm) {
  bool seen[kNumResidues] = {};
  for (int entry = 1; entry <= kNumResidues; entry++) {
    int residue = kNumResidues;
    while (residue == kNumResidues) {
      int ch = fgetc(file.in);
      if (ch == EOF) Refuse(file, "ends", "residue letter", entry, kNumResidues);
      residue = frombase(ch);
    }
    if (seen[residue]) Refuse(file, "repeats a residue", "residue letter", entry, kNumResidues);
    seen[residue] = true;
    double value = ReadNumber(file, "the number after residue letter", entry, kNumResidues);
    values[residue] = asLogarithm ? std::log(value) : value;
  }
}

// A header of 20 residue letters (spaces skipped, any other character counts
// as an entry), then 20 rows of 20 numbers placed by the header's residues.
void ReadResidueMatrix(const DayFile& file, double** table) {
  int order[kNumResidues];
  bool seen[kNumResidues] = {};
  for (int entry = 0; entry < kNumResidues; entry++) {
    int ch = ' ';
    while (ch == ' ') ch = fgetc(file.in);
    if (ch == EOF) Refuse(file, "ends", "header residue letter", entry + 1, kNumResidues);
    int residue = frombase(ch);
    if (residue == kNumResidues) {
      Refuse(file, "holds a header entry that is not a residue letter", "header residue letter",
             entry + 1, kNumResidues);
    }
    if (seen[residue]) {
      Refuse(file, "repeats a residue in its header", "header residue letter", entry + 1,
             kNumResidues);
    }
    seen[residue] = true;
    order[entry] = residue;
  }
  for (int r = 0; r < kNumResidues; r++) {
    for (int c = 0; c < kNumResidues; c++) {
      table[order[r]][order[c]] =
          ReadNumber(file, "matrix number", r * kNumResidues + c + 1, kNumResidues * kNumResidues);
    }
  }
}

}  // namespace

void Get_Dayhoff(double** dayEvec, double** dayIevec, double* dayEval, double* dayFreqs) {
  DayFile freqs{"reveqps.day", nullptr};
  DayFile evals{"evalfl.day", nullptr};
  DayFile ievecs{"ievecfl.day", nullptr};
  DayFile evecs{"evecfl.day", nullptr};
  for (DayFile* file : {&freqs, &evals, &ievecs, &evecs}) {
    file->in = fopen(file->name, "r");
    if (file->in == nullptr) CantOpen(file->name);
  }

  ReadLetterValues(freqs, dayFreqs, false);
  fclose(freqs.in);
  dayFreqs[kNumResidues] = 1.0;

  ReadLetterValues(evals, dayEval, true);
  fclose(evals.in);

  ReadResidueMatrix(evecs, dayEvec);
  fclose(evecs.in);

  ReadResidueMatrix(ievecs, dayIevec);
  fclose(ievecs.in);
}
