// Opening the run's files: an input that cannot be opened and an output that
// cannot be created end the run with a message naming the file.
//
// Outputs.  Every output is written under a temporary name beside its own
// ("<name>.<process id>.part", or "<name>.<process id>.<n>.part" when that
// name is taken), created afresh (never through a link, never over a file
// that is there) and renamed to its name only when it is complete.
//
// A library user's output is put in place as soon as finish_output (or
// close_output) has closed it.  A program's outputs are put in place
// together: RunMain calls DeferOutputs before the program's body and
// CommitOutputs after it, so a run that fails or is killed leaves every
// earlier file of the set as it was, and a run that ends well puts all its
// files in place at once.  Each run keeps a journal in the current folder
// (".talwick-outputs.<process id>", locked while the run lives): it lists the
// temporary files as they are made and, once every one of them is complete
// and on disk, the renames to come and a last "commit" line.  The renames
// follow, then the journal goes.  A run killed at any instant leaves either
// a journal without its commit line (its temporary files are removed) or one
// with it (its renames are finished) for RecoverOutputs, which every program
// calls in its folder before anything else: after it, the folder holds all of
// the earlier files of the set or all of the new ones, never some of each.
//
// Inputs.  open_input reads the whole file at once; the stream it hands back
// reads those bytes, and InputPieces gives them again, so a digest of an input
// is a digest of what the run parsed, whatever happens to the file
// meanwhile.  In a program's run (RunMain calls ReadInputsOnce) every file is
// read once: each later opening of the name reads the same bytes.  A regular
// file of more than 4 MB is not copied, so that memory stays bounded whatever
// its size: the run holds it open, each opening reads that file (even when
// another has taken its name), and a run in which it is written to ends with
// "<program>: '<name>' changed while the run read it; ..." when its bytes are
// asked for again, and before its outputs are put in place.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace talwick {

constexpr int kMaxPendingName = 4096;  // characters of a pending output's name

// Open the named file for reading, or end the run with the system's "can't
// open" line and status 1.
FILE* open_input(const char* fileName);
// As open_input, but null (errno telling why) when the file cannot be opened.
FILE* open_input_or_null(const char* fileName);
// A name under which the bytes of the input read by open_input can be opened
// again by other means (a C++ stream): "/proc/self/fd/<n>" of a copy in
// memory or of the file held open, or fileName itself when neither can be had.
std::string InputPath(const char* fileName);
// Hands the bytes of the named input as the run last read them (reading it
// now when the run has not) to `piece`, in order, in one or more pieces;
// false when it cannot be read.
bool InputPieces(const char* fileName, const std::function<void(const char*, size_t)>& piece);
// Ends the run (as above) when an input held open was written to.
void CheckInputsUnchanged();
// From now on each file is read once in the process: the run's inputs.
void ReadInputsOnce();

// Begins an output of the run under its temporary name; close_output ends
// it.  open_output ends the run with the system's "can't open" line when the
// file cannot be created, create_output with "<program>: cannot create
// '<name>': <reason>"; status 1 either way.
FILE* open_output(const char* fileName);
FILE* create_output(const char* fileName);

// Flushes, writes to disk and closes an output begun by open_output or
// create_output, and renames it to its name (or leaves that to CommitOutputs
// when outputs are deferred).  When a write, the flush, the close or the
// rename failed (a full device, a file size limit), removes the temporary
// file and ends the run with "<program>: cannot write '<name>': <reason>" and
// status 1.
void close_output(FILE* file);

// Closes and removes every output begun and not yet put in place (the run is
// failing), or closes each as close_output does and puts them all in place
// (the run ended well: CommitOutputs).
void discard_outputs();
void close_outputs();

// From now on, outputs closed by the process wait for CommitOutputs.
void DeferOutputs();
// Closes the outputs still open and puts every waiting output in place
// together, through the run's journal.  A failed write ends the run as
// close_output does, with nothing put in place.
void CommitOutputs();
// Finishes what runs killed in the current folder left: the renames of a
// journal with its commit line, the removal of the temporary files of one
// without.  Journals of live runs are left alone.  Says on standard error
// what it did ("<program>: ..."); gives the number of commits it finished.
int RecoverOutputs();

// The whole-or-nothing writer as a record of the caller's: begin_output
// creates the temporary file and hands back its stream; finish_output closes
// it and renames it to fileName (or leaves that to CommitOutputs).
struct PendingOutput_ {
  FILE* file = nullptr;
  char name[kMaxPendingName] = "";
  char temporary[kMaxPendingName + 32] = "";
};
FILE* begin_output(PendingOutput_* output, const char* fileName);
void finish_output(PendingOutput_* output);

// Holds a lock file for as long as the process lives (or until
// ReleaseLockFiles): the file holds the holder's process id, host and start
// time and is locked with flock, so the lock goes with the process however it
// ends and a run started again after a crash takes it over.  While another
// process holds it, the run ends: "<program>: another process (<pid> on
// <host>, since <time>) is running <what> (lock file '<name>'); not started".
void HoldLockFile(const std::string& name, const char* program, const char* what);
// Removes the lock files this process holds and lets them go.
void ReleaseLockFiles();

}  // namespace talwick
