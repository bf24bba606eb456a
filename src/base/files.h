// Opening the run's files: an input that cannot be opened and an output that
// cannot be created end the run with a message naming the file.
#pragma once

#include <cstdio>

namespace talwick {

constexpr int kMaxPendingName = 4096;  // characters of a pending output's name

// Open the named file for reading or writing, or end the run with the
// system's "can't open" line and status 1.
FILE* open_input(const char* fileName);
FILE* open_output(const char* fileName);

// Creates (or empties) an output file of the run, or ends the run with
// "<program>: cannot create '<name>': <reason>" on standard error and status 1.
FILE* create_output(const char* fileName);

// An output written whole or not at all.  begin_output creates a temporary
// file beside fileName ("<fileName>.<process id>.part") and hands back its
// stream; finish_output closes it and renames it to fileName.  A run that
// ends before finish_output leaves an earlier file of that name as it was.
// Either ends the run with a message naming the file and status 1 when the
// file cannot be created, written or renamed.
struct PendingOutput_ {
  FILE* file = nullptr;
  char name[kMaxPendingName] = "";
  char temporary[kMaxPendingName + 32] = "";
};
FILE* begin_output(PendingOutput_* output, const char* fileName);
void finish_output(PendingOutput_* output);

}  // namespace talwick
