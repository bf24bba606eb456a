// Opening the run's files: an input that cannot be opened and an output that
// cannot be created end the run with a message naming the file.
//
// Every output is written whole or not at all: it is written under a
// temporary name beside its own ("<name>.<process id>.part") and renamed
// to its name only when it is complete and every write, the flush and the
// close have succeeded.  A run that fails or is killed before then leaves an
// earlier file of that name as it was, and never a cut file under the name.
#pragma once

#include <cstdio>
#include <string>

namespace talwick {

constexpr int kMaxPendingName = 4096;  // characters of a pending output's name

// Open the named file for reading, or end the run with the system's "can't
// open" line and status 1.
FILE* open_input(const char* fileName);

// Begins an output of the run under its temporary name; close_output ends
// it.  open_output ends the run with the system's "can't open" line when the
// file cannot be created, create_output with "<program>: cannot create
// '<name>': <reason>"; status 1 either way.
FILE* open_output(const char* fileName);
FILE* create_output(const char* fileName);

// Flushes and closes an output begun by open_output or create_output and
// renames it to its name.  When a write, the flush, the close or the rename
// failed (a full device, a file size limit), removes the temporary file and
// ends the run with "<program>: cannot write '<name>': <reason>" and status 1.
void close_output(FILE* file);

// Closes and removes every output begun and not yet closed (the run is
// failing), or closes each as close_output does (the run ended well).
void discard_outputs();
void close_outputs();

// The whole-or-nothing writer as a record of the caller's: begin_output
// creates the temporary file and hands back its stream; finish_output closes
// it and renames it to fileName.
struct PendingOutput_ {
  FILE* file = nullptr;
  char name[kMaxPendingName] = "";
  char temporary[kMaxPendingName + 32] = "";
};
FILE* begin_output(PendingOutput_* output, const char* fileName);
void finish_output(PendingOutput_* output);

// Holds a lock file for as long as the process lives: the file holds the
// holder's process id and is locked with flock, so the lock goes with the
// process however it ends and a run started again after a crash takes it
// over.  While another process holds it, the run ends: "<program>: another
// process (<pid>) is running <what> (lock file '<name>'); not started".
void HoldLockFile(const std::string& name, const char* program, const char* what);

}  // namespace talwick
