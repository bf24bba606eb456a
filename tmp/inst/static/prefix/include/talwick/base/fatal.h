// Ending the run: every condition that stops the program goes through here, so
// the message is written, every open stream is flushed and the process ends
// with its status.  Files already written stay as they are.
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

// Writes the formatted message to `stream` and ends the process with `status`.
[[noreturn]] void FatalExit(int status, FILE* stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The system's line for an input file that cannot be opened ("can't open ...,
// peabrain" on standard output), then exit status 1.
[[noreturn]] void CantOpen(const char* fileName);

}  // namespace talwick
