/*
 * Reads the control file from front to back as a fixed sequence of tokens, opening or creating
 * files on the way and echoing the settings on standard error. Every token passes through
 * ReadWord, which keeps the shared line count; the number readers add their checks and report a
 * bad token by its line, position and meaning. The token numbers are written out at each call, so
 * the calls must stay in the order of the file.
 */
#include "programs/control.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr const char* kControlFile = "control_file";

// The line of "control_file" that the next character comes from, for messages.
int sLine = 1;

// Takes an int so that EOF can be passed; it counts as no space, which is why the loops in
// ReadWord test for it separately.
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

[[noreturn]] void RefuseToken(int line, int token, const char* meaning, const char* problem,
                              const char* word) {
  FatalExit(kExitFailure, stderr, "%s: %s, line %d, token %d (%s): %s '%s'\n", ProgramName(),
            kControlFile, line, token, meaning, problem, word);
}

// Reads one white-space separated word, of any length, and returns the line
// it stands on.
int ReadWord(FILE* file, std::string* word, int token, const char* meaning) {
  word->clear();
  int c = fgetc(file);
  while (c != EOF && IsSpace(c)) {
    if (c == '\n') sLine++;
    c = fgetc(file);
  }
  // Only a file that ends before the word begins is short of a token; one that ends right after
  // the word is fine.
  if (c == EOF) {
    FatalExit(kExitFailure, stderr, "%s: %s: token %d (%s) is missing; the file ends at line %d\n",
              ProgramName(), kControlFile, token, meaning, sLine);
  }
  while (c != EOF && !IsSpace(c)) {
    word->push_back(static_cast<char>(c));
    c = fgetc(file);
  }
  if (c != EOF) ungetc(c, file);
  return sLine;
}

// A whole number: the whole token, in the range of an int.
void ReadInt(FILE* file, int* value, int token, const char* meaning) {
  std::string word;
  const int line = ReadWord(file, &word, token, meaning);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old value would refuse a good
  // number.
  errno = 0;
  const long read = strtol(word.c_str(), &end, 10);
  // The whole token must be used up: "12x" is refused, and so is "0x10", because base 10 stops at
  // the x.
  if (end == word.c_str() || *end != '\0' || errno != 0 || read < INT_MIN || read > INT_MAX) {
    RefuseToken(line, token, meaning, "expected a whole number, found", word.c_str());
  }
  *value = static_cast<int>(read);
}

// A number above 0 that the fitting can start from and multiply by: the whole
// token, finite, and not so small that it loses precision.
void ReadPositive(FILE* file, double* value, int token, const char* meaning) {
  std::string word;
  const int line = ReadWord(file, &word, token, meaning);
  char* end = nullptr;
  const double read = strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0') {
    RefuseToken(line, token, meaning, "expected a number, found", word.c_str());
  }
  // strtod also accepts "inf" and "nan", which the first test refuses. DBL_MIN is the smallest
  // normal double, so the second refuses 0, negative numbers and subnormal ones such as 1e-310.
  if (!std::isfinite(read) || !(read >= DBL_MIN)) {
    RefuseToken(line, token, meaning, "expected a finite number above 0, found", word.c_str());
  }
  *value = read;
}

}  // namespace

FILE* GetFileName(FILE* controlFile, std::string* name) {
  ReadWord(controlFile, name, 1, "tree file name");
  FILE* file = open_input_or_null(name->c_str());
  // Saved at once, since the debugging print below may change errno before CantOpen reports it.
  const int error = errno;
  if (loudness > 0) {
    fprintf(stderr, "%s, %d", name->c_str(), file == nullptr ? 0 : fileno(file) + 1);
  }
  if (file == nullptr) CantOpen(name->c_str(), error);
  return file;
}

void ReadControl(FILE** treeFile, std::ifstream* seqStream, FILE** treeOut, FILE** seqOut,
                 int* testSite, double* startRate, double* factor, int* seed, int* restrictions,
                 int* finalValue, std::string* seqFileName, std::string* treeFileName) {
  // Closed on every way out, a refused token included.
  std::unique_ptr<FILE, int (*)(FILE*)> owner(open_input_or_null(kControlFile), fclose);
  if (owner == nullptr) CantOpen(kControlFile);
  FILE* control = owner.get();
  // The count outlives a call, so each reading has to start it again.
  sLine = 1;

  std::string name;
  *treeFile = GetFileName(control, &name);
  if (treeFileName != nullptr) *treeFileName = name;
  fprintf(stderr, "\nTreefile: %s\n", name.c_str());

  ReadWord(control, &name, 2, "sequence file name");
  seqStream->open(InputPath(name.c_str()), std::ios::in);
  fprintf(stderr, "Sequence File: %s\n", name.c_str());
  if (seqFileName != nullptr) *seqFileName = name;

  // Both names have been read and the tree file is open by now, so a failure there comes before
  // either output is begun; the numbers are checked only afterwards.
  if (treeOut != nullptr) *treeOut = create_output("tree.out");
  if (seqOut != nullptr) *seqOut = create_output("seq.out");

  ReadInt(control, testSite, 3, "test site");
  ReadPositive(control, startRate, 4, "starting rate");
  ReadPositive(control, factor, 5, "factor");
  ReadInt(control, seed, 6, "random seed");
  fprintf(stderr, "Test Site: %d   Starting Rate: %lf  Factor: %lf  Random Seed: %d\n", *testSite,
          *startRate, *factor, *seed);

  // This table is fixed text and does not change with the settings read.
  fputs("Structure of the Model:\n\t\tAa\tAb\tBa\tBb\n", stderr);
  fputs("\tAa\t~\tR0*Pi1\tR1*Pi2\t~\n", stderr);
  fputs("\tAb\tR0*Pi0\t~\t~\tR2*Pi3\n", stderr);
  fputs("\tBa\tR1*Pi0\t~\t~\tR3*PI3\n", stderr);
  fputs("\tBb\t~\tR2*Pi1\tR3*Pi2\t~\n", stderr);

  static const char* const kFlagNames[kNumRestrictions] = {
      "restriction flag 1", "restriction flag 2", "restriction flag 3", "restriction flag 4",
      "restriction flag 5"};
  // The five flags are tokens 7 to 11, which makes the final value token 12. A change in their
  // number has to be carried into kFlagNames, the echo below and that 12.
  for (int i = 0; i < kNumRestrictions; i++)
    ReadInt(control, &restrictions[i], 7 + i, kFlagNames[i]);
  fprintf(stderr,
          "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (%d)\n1 rate at "
          "site A, R0=R3 (%d) 1 rate at site b, R1=R2 (%d) All sites with same rate (%d) No rate "
          "improvement from single sites (%d)\n\n",
          restrictions[0], restrictions[1], restrictions[2], restrictions[3], restrictions[4]);

  // Reading stops here, so whatever follows token 12 is ignored.
  ReadInt(control, finalValue, 12, "final value");
}

}  // namespace talwick
