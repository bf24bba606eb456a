// Ending the run: every condition that stops the program goes through here, so
// the message is written, every open stream is flushed and the process ends
// with its status.  Files already written stay as they are.
//
// A message for standard output is also written, the same line, to standard
// error, so a user who sends standard output to a file still sees why the run
// stopped.  Lines that a program adds on standard error beyond its fixed ones
// (warnings, summaries, hints) begin with the program's name and a colon.
//
// In a build for fuzzing (TALWICK_FUZZ defined) FatalExit throws FatalError
// instead of ending the process, so a fuzzer can go on with the next input.
#pragma once

#include <cstdio>

namespace talwick {

// Exit statuses of the system.
enum ExitStatus {
  kExitOk = 0,
  kExitFailure = 1,         // a file, input refused, a numerical failure
  kExitTreeLinks = 2,       // tree links that disagree during a likelihood traversal
  kExitModelStorage = 3,    // model storage changed before it exists; tip-counter limit
  kExitTreeCharacter = 10,  // a misplaced character in a tree file
};

// What FatalExit throws in a fuzzing build.
struct FatalError {
  int status;
};

// Writes the formatted message to `stream` (and, when that is standard output,
// to standard error too) and ends the process with `status`.
[[noreturn]] void FatalExit(int status, FILE* stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The system's line for an input file that cannot be opened ("can't open ...,
// peabrain" on standard output and standard error), then a line naming the
// system's reason, and exit status 1.  `error` is the errno of the failed
// open (0 when unknown).
[[noreturn]] void CantOpen(const char* fileName, int error);
[[noreturn]] void CantOpen(const char* fileName);

// Storage that cannot be had: "<program>: out of memory (<what>)" and status 1.
[[noreturn]] void OutOfMemory(const char* what);

// The name that begins the program's own lines on standard error; set from
// argv[0] (its last path component) by the program, "talwick" until then.
void SetProgramName(const char* argv0);
const char* ProgramName();

// Writes "<program>: " and the formatted text to standard error.
void ProgramLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes "<program>: warning: " and the formatted text to standard error.
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talwick
