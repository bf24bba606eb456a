#include "residues/dayhoff.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

// One of the four model files, open for reading; every refusal names it.
struct DayFile {
  const char* name;
  FILE* in;
};

[[noreturn]] void Refuse(const DayFile& file, const char* found, const char* expected, int entry,
                         int total) {
  FatalExit(kExitFailure, stderr, "Get_Dayhoff: '%s' %s where %s %d of %d was expected\n", file.name,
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

}  // namespace talwick
