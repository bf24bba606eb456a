#include "programs/control.h"

#include <cerrno>
#include <cstring>

#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr const char* kControlFile = "control_file";

// Reads one white-space separated word of at most kMaxFileName characters.
void ReadWord(FILE* file, char* buffer, int token, const char* meaning) {
  int c = fgetc(file);
  while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
    c = fgetc(file);
  }
  if (c == EOF) {
    FatalExit(kExitFailure, stderr, "%s: token %d (%s) is missing\n", kControlFile, token, meaning);
  }
  int length = 0;
  while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
    if (length == kMaxFileName) {
      buffer[length] = '\0';
      FatalExit(kExitFailure, stderr, "%s: token %d (%s) is longer than %d characters: '%.40s...'\n",
             kControlFile, token, meaning, kMaxFileName, buffer);
    }
    buffer[length++] = static_cast<char>(c);
    c = fgetc(file);
  }
  buffer[length] = '\0';
}

void ReadInt(FILE* file, int* value, int token, const char* meaning) {
  if (fscanf(file, "%d", value) != 1) {
    FatalExit(kExitFailure, stderr, "%s: token %d (%s) is missing or not a whole number\n",
           kControlFile, token, meaning);
  }
}

void ReadDouble(FILE* file, double* value, int token, const char* meaning) {
  if (fscanf(file, "%lf", value) != 1) {
    FatalExit(kExitFailure, stderr, "%s: token %d (%s) is missing or not a number\n", kControlFile,
           token, meaning);
  }
}

}  // namespace

FILE* GetFileName(FILE* controlFile, char* nameBuffer) {
  ReadWord(controlFile, nameBuffer, 1, "tree file name");
  FILE* file = fopen(nameBuffer, "r");
  if (loudness > 0) fprintf(stderr, "%s, %d", nameBuffer, file == nullptr ? 0 : fileno(file) + 1);
  if (file == nullptr) CantOpen(nameBuffer);
  return file;
}

void ReadControl(FILE** treeFile, std::ifstream* seqStream, FILE** treeOut, FILE** seqOut,
                 int* testSite, double* startRate, double* factor, int* seed, int* restrictions,
                 int* finalValue, char* seqFileName) {
  FILE* control = fopen(kControlFile, "r");
  if (control == nullptr) CantOpen(kControlFile);

  char name[kMaxFileName + 1];
  *treeFile = GetFileName(control, name);
  fprintf(stderr, "\nTreefile: %s\n", name);

  ReadWord(control, name, 2, "sequence file name");
  seqStream->open(name, std::ios::in);
  fprintf(stderr, "Sequence File: %s\n", name);
  if (seqFileName != nullptr) snprintf(seqFileName, kMaxFileName + 1, "%s", name);

  if (treeOut != nullptr) *treeOut = create_output("tree.out");
  if (seqOut != nullptr) *seqOut = create_output("seq.out");

  ReadInt(control, testSite, 3, "test site");
  ReadDouble(control, startRate, 4, "starting rate");
  ReadDouble(control, factor, 5, "factor");
  ReadInt(control, seed, 6, "random seed");
  fprintf(stderr, "Test Site: %d   Starting Rate: %lf  Factor: %lf  Random Seed: %d\n", *testSite,
          *startRate, *factor, *seed);

  fputs("Structure of the Model:\n\t\tAa\tAb\tBa\tBb\n", stderr);
  fputs("\tAa\t~\tR0*Pi1\tR1*Pi2\t~\n", stderr);
  fputs("\tAb\tR0*Pi0\t~\t~\tR2*Pi3\n", stderr);
  fputs("\tBa\tR1*Pi0\t~\t~\tR3*PI3\n", stderr);
  fputs("\tBb\t~\tR2*Pi1\tR3*Pi2\t~\n", stderr);

  static const char* const kFlagNames[kNumRestrictions] = {
      "restriction flag 1", "restriction flag 2", "restriction flag 3", "restriction flag 4",
      "restriction flag 5"};
  for (int i = 0; i < kNumRestrictions; i++)
    ReadInt(control, &restrictions[i], 7 + i, kFlagNames[i]);
  fprintf(stderr,
          "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (%d)\n1 rate at "
          "site A, R0=R3 (%d) 1 rate at site b, R1=R2 (%d) All sites with same rate (%d) No rate "
          "improvement from single sites (%d)\n\n",
          restrictions[0], restrictions[1], restrictions[2], restrictions[3], restrictions[4]);

  ReadInt(control, finalValue, 12, "final value");
  fclose(control);
}

}  // namespace talwick
