// The words every program answers beside its own: "--help" (or "-h") and
// "--version".
//
// Each program's main hands its body to RunMain (programs/entry.h), which
// calls AnswerHelpOrVersion first, before the banner, with the program's name
// and its own help text:
//
//   static const char kHelp[] =
//       "Usage: talwick-pairs [resmax] [seqprint] [showpdb] [loudness]\n"
//       "\n"
//       "What it does, in a few lines.\n"
//       "\n"
//       "Reads, from the current folder:\n"
//       "  control_file    ...\n"
//       "\n"
//       "Words and options:\n"
//       "  loudness        ...\n"
//       "\n"
//       "Writes, into the current folder:\n"
//       "  corrs.out       ...\n";
//
//   int main(int argc, char** argv) {
//     return RunMain(argc, argv, "talwick-pairs", kHelp, Pairs);
//   }
//
// The helper adds the lines for -h, --help and --version, the exit statuses
// and the version to the text.  When no word of the command line is one of
// these, it returns at once and the program runs as before, banner and usage
// block included.
#pragma once

#include <cstdio>

namespace talwick {

// When a word of the command line is "--help" or "-h", writes the help text
// (and the shared lines) to standard output and returns true (the program
// then ends with status 0); when a word is "--version", writes
// "<program> <version>\n" the same way.  Otherwise returns false.
bool AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* helpText);

// Writes what AnswerHelpOrVersion writes for "--help" to `out`.
void WriteHelp(const char* program, const char* helpText, FILE* out);

}  // namespace talwick
