/*
 * Reads a program's positional number words, echoes them in a usage block and refuses what it
 * cannot accept. The word readers do not stop at a bad word: they fall back on the default and
 * note the word's index in badWordIndex, so that DoCommands can print the whole block before it
 * ends the run. TakeThreadsOption is separate and edits argv in place, so it has to run before the
 * words are read by position.
 */
#include "programs/commands.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "programs/options.h"

namespace talwick {

namespace {

// The first command-line word that could not be read, for the message after
// the usage block.
int badWordIndex = 0;

}  // namespace

bool ParseLeadingInt(const char* word, int* value) {
  const char* p = word;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = false;
  // At most one sign is taken; a digit must follow it, so "-" and "+-5" fail and leave *value
  // alone.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long long magnitude = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    magnitude = magnitude * 10 + (*p++ - '0');
    // Checked at each digit, so a long run of digits cannot overflow magnitude. The limit is one
    // above INT_MAX because INT_MIN has that magnitude; the range check below then refuses it
    // without a minus sign.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  long long result = negative ? -magnitude : magnitude;
  if (result > INT_MAX || result < INT_MIN) return false;
  *value = static_cast<int>(result);
  return true;
}

// The counter moves on even when the word is absent, so successive calls keep to their positions.
int Get_iCommand(int* counter, char** argv, int argc, int defaultValue) {
  int k = ++*counter;
  if (k >= argc) return defaultValue;
  int value = defaultValue;
  if (!ParseLeadingInt(argv[k], &value) && badWordIndex == 0) badWordIndex = k;
  return value;
}

double Get_dCommand(int* counter, char** argv, int argc, double defaultValue) {
  int k = ++*counter;
  if (k >= argc) return defaultValue;
  double value = defaultValue;
  if (sscanf(argv[k], "%lf", &value) != 1 && badWordIndex == 0) badWordIndex = k;
  return value;
}

void DoCommands(int argc, char** argv, int* resmax, int* seqprint, int* showpdb, int* loud) {
  // Index 0 is the program's own name and is never read as a number here, so 0 can stand for no
  // bad word. The reset also keeps the index within kNames.
  badWordIndex = 0;
  int counter = 0;
  *resmax = Get_iCommand(&counter, argv, argc, 2);
  *seqprint = Get_iCommand(&counter, argv, argc, 0);
  *showpdb = Get_iCommand(&counter, argv, argc, 0);
  *loud = Get_iCommand(&counter, argv, argc, 0);
  fputs("Format: pemblex [resmax] [seqprint] [showpdb] [loudness]\n", stderr);
  fputs("variables read in order; subsequent variables are optional.\n", stderr);
  fputs("pemblex defaults (chosen value): \n", stderr);
  fprintf(stderr, "\tMaximum Number Residues in Alignment to Consider: %d (%d)\n", 2, *resmax);
  fprintf(stderr, "\tPrint sequences as input, or by tree order: %d (%d)\n", 0, *seqprint);
  fprintf(stderr, "\tShow pdb file using vormplot?: %d (%d)\n", 0, *showpdb);
  fprintf(stderr, "\tNoise level (debugging): %d (%d)\n", 0, *loud);
  // An option this program does not take is named as such, not read as a
  // number that is not one.
  for (int k = 1; k < argc; k++) {
    if (!LooksLikeOption(argv[k])) continue;
    FatalExit(kExitFailure, stderr,
              "%s: unknown option '%s' ('%s --help' lists the words and options it takes)\n",
              ProgramName(), argv[k], ProgramName());
  }
  if (badWordIndex != 0) {
    static const char* const kNames[] = {"", "resmax", "seqprint", "showpdb", "loudness"};
    FatalExit(kExitFailure, stderr,
              "%s: command line: word %d ('%s', %s) is not a whole number in the range of an "
              "int\n",
              ProgramName(), badWordIndex, argv[badWordIndex], kNames[badWordIndex]);
  }
  if (argc > 5) {
    FatalExit(kExitFailure, stderr,
              "%s: command line: word 5 ('%s') is one more than the four words resmax, "
              "seqprint, showpdb and loudness\n",
              ProgramName(), argv[5]);
  }
}

// For "prog 2 --threads 8 1" this leaves "prog 2 1", sets *argc to 3 and returns 8. If the option
// is repeated, the last value holds.
int TakeThreadsOption(int* argc, char** argv, const char* program) {
  constexpr int kMostThreads = 4096;
  int threads = 0;
  int kept = 1;
  for (int k = 1; k < *argc; k++) {
    const char* value = nullptr;
    if (!OptionValue("--threads", &k, *argc, argv, &value)) {
      // kept never passes k, so no word is overwritten before it has been looked at.
      argv[kept++] = argv[k];
      continue;
    }
    if (value == nullptr) {
      FatalExit(kExitFailure, stderr, "%s: --threads needs a number of threads\n", program);
    }
    if (!ReadWholeNumber(value, 0, kMostThreads, &threads)) {
      FatalExit(kExitFailure, stderr,
                "%s: --threads takes a whole number from 0 (every core) to %d, not '%s'\n",
                program, kMostThreads, value);
    }
  }
  // Keeps the rule that argv[argc] is null for the shortened list.
  argv[kept] = nullptr;
  *argc = kept;
  return threads;
}

}  // namespace talwick
