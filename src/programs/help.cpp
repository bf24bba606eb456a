/*
 * Answers --help, -h and --version before a program does any work. The command line is scanned
 * once; a help word prints the program's own text, then the shared words, the exit statuses and
 * the version, in that order. The result tells the caller whether to stop: true when an answer was
 * printed, false when the program should run.
 */
#include "programs/help.h"

#include <cstdio>
#include <cstring>

#include <talwick/version.h>

namespace talwick {

namespace {

const char kSharedWords[] =
    "\n"
    "Every Talwick program also answers:\n"
    "  -h, --help      this text\n"
    "  --version       one line: the program's name and the Talwick version\n"
    "  -q, --quiet     leave out the banner, the usage block and the progress lines\n"
    "                  on standard error; warnings, errors and files stay\n";

const char kExitStatuses[] =
    "\n"
    "Exit statuses:\n"
    "  0   the run ended normally (also after --help and --version)\n"
    "  1   a file that cannot be opened or created, input refused (a bad word or\n"
    "      option, a bad control-file token, input beyond a limit), a parameter\n"
    "      file that disagrees with the data, a numerical failure\n"
    "  2   tree links that disagree during a likelihood traversal\n"
    "  3   model storage changed before it exists\n"
    "  10  a misplaced character in the tree file\n";

}  // namespace

void WriteHelp(const char* program, const char* helpText, FILE* out) {
  fputs(helpText, out);
  fputs(kSharedWords, out);
  fputs(kExitStatuses, out);
  fprintf(out, "\n%s %s (cite as: Talwick version %s)\n", program, kTalwickVersion,
          kTalwickVersion);
}

bool AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* helpText) {
  // The first match wins, so `--version --help` prints the version line alone. Word 0, the program
  // itself, is skipped.
  for (int k = 1; k < argc; k++) {
    if (strcmp(argv[k], "--help") == 0 || strcmp(argv[k], "-h") == 0) {
      WriteHelp(program, helpText, stdout);
      return true;
    }
    if (strcmp(argv[k], "--version") == 0) {
      printf("%s %s\n", program, kTalwickVersion);
      return true;
    }
  }
  return false;
}

}  // namespace talwick
