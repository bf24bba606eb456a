/*
 * Reads the two forms that "splitdef" can take: a number for each residue, or a list of class 2
 * letters. GetSplitDef2 hands the first to Read_AA_Vec, which reorders the values from the file's
 * header order to AA_List order. GetSplitDef gathers the letters of the second itself. Both refuse
 * a bad file through FatalExit, echo what they accepted and pass ownership of the result to the
 * caller.
 */
#include "residues/metric.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr char kSplitDefFile[] = "splitdef";

// The word standing where a number was expected, for the message.
std::string NextWord(FILE* file) {
  std::string word;
  int ch = fgetc(file);
  // The cap of 20 characters keeps a long run without white space from flooding the message.
  while (ch != EOF && word.size() < 20 && !isspace(static_cast<unsigned char>(ch))) {
    word += static_cast<char>(ch);
    ch = fgetc(file);
  }
  return word;
}

}  // namespace

void Read_AA_Vec(FILE* file, double* vec, const char* fileName) {
  int residue[kNumResidues];  // index of the residue named at each header place, or -1
  bool badLetters = false;    // a "Bad Residue" message left its line open
  for (int k = 0; k < kNumResidues; k++) {
    // A line end inside the header takes one of the 20 places, so the last letter is left over for
    // the number loop, which refuses it as value 1.
    int ch = fgetc(file);
    while (ch == ' ') ch = fgetc(file);
    if (ch == EOF) {
      FatalExit(kExitFailure, stderr,
                "%s: %s: the file ends in its header after %d of the 20 residue letters\n",
                ProgramName(), fileName, k);
    }
    residue[k] = Get_Index(ch);
    if (residue[k] < 0) badLetters = true;
  }
  bool given[kNumResidues] = {};
  for (int k = 0; k < kNumResidues; k++) {
    double value = 0.0;
    const int got = fscanf(file, "%lf", &value);
    if (got == EOF) {
      FatalExit(kExitFailure, stderr, "%s: %s: the file ends before value %d of the 20\n",
                ProgramName(), fileName, k + 1);
    }
    if (got != 1) {
      const std::string word = NextWord(file);
      FatalExit(kExitFailure, stderr, "%s: %s: value %d of the 20 is not a number: '%s'\n",
                ProgramName(), fileName, k + 1, word.c_str());
    }
    // The "%lf" conversion accepts "inf" and "nan". A NaN in the metric would make the comparison
    // with the mean in GetSplit2 false and put every residue of a site in class 2.
    if (!std::isfinite(value)) {
      FatalExit(kExitFailure, stderr, "%s: %s: value %d of the 20 is not a finite number: %g\n",
                ProgramName(), fileName, k + 1, value);
    }
    // The number has already been read, so the numbers after it still match their letters.
    if (residue[k] < 0) continue;
    vec[residue[k]] = value;
    given[residue[k]] = true;
  }
  std::string missing;
  // There are as many header places as residues, so one bad or repeated letter is bound to leave
  // some residue without a value, and the file is refused here after all its numbers were read.
  for (int r = 0; r < kNumResidues; r++) {
    if (given[r]) continue;
    missing += ' ';
    missing += AA_List[r];
  }
  if (!missing.empty()) {
    FatalExit(kExitFailure, stderr, "%s%s: %s: no value for the residues%s\n",
              badLetters ? "\n" : "", ProgramName(), fileName, missing.c_str());
  }
  if (loudness > 2) {
    for (int r = 0; r < kNumResidues; r++) fprintf(stderr, "%6.3f", vec[r]);
    fprintf(stderr, "\n");
  }
}

void Print_AA_Vec(FILE* out, const double* vec) {
  fprintf(out, "\n");
  for (int r = 0; r < kNumResidues; r++) fprintf(out, "%6c", AA_List[r]);
  fprintf(out, "\n");
  for (int r = 0; r < kNumResidues; r++) fprintf(out, "%6.1f", vec[r]);
  fprintf(out, "\n");
}

double* GetSplitDef2() {
  // The file and the vector are given back if the file is refused.
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_input(kSplitDefFile), fclose);
  std::unique_ptr<double, void (*)(double*)> metric(dvec(kNumResidues), freedvec);
  Read_AA_Vec(file.get(), metric.get(), kSplitDefFile);
  file.reset();
  fprintf(stderr, "\nResidue Metric Incorporated: ");
  Print_AA_Vec(stderr, metric.get());
  fprintf(stderr, "\n");
  // The caller now owns the vector, which came from dvec and is released with freedvec.
  return metric.release();
}

char* GetSplitDef() {
  // The file and the list are given back if the file is refused.
  std::unique_ptr<FILE, int (*)(FILE*)> fileOwner(open_input(kSplitDefFile), fclose);
  std::unique_ptr<char, void (*)(char*)> listOwner(cvec(kNumResidues), freecvec);
  FILE* file = fileOwner.get();
  char* classList = listOwner.get();
  // The loop also clears the entry after the twentieth, so a full list still ends in NUL.
  for (int k = 0; k <= kNumResidues; k++) classList[k] = '\0';
  int count = 0;
  long place = 0;
  for (int ch = fgetc(file); ch != EOF && ch != '*'; ch = fgetc(file)) {
    place++;
    // Any residue letter before the star counts, even one inside a title. "K R,E*" gives "KRE".
    if (!ResInList(ch, AA_List)) continue;
    // Repeated letters use up room too, so the test comes before the store.
    if (count == kNumResidues) {
      FatalExit(kExitFailure, stderr,
                "%s: %s: the class list holds more than %d residue letters (the %dst, '%c', is "
                "character %ld)\n",
                ProgramName(), kSplitDefFile, kNumResidues, kNumResidues + 1, ch, place);
    }
    classList[count++] = static_cast<char>(ch);
  }
  fileOwner.reset();
  fprintf(stderr, "\nResidue Split Incorporated: ");
  fprintf(stderr, "%s\n", classList);
  return listOwner.release();
}

}  // namespace talwick
