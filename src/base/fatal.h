// Ending the run: every condition that stops the program goes through here.
// The library never ends the process: it throws talwick::Error, which carries
// the message and the exit status, and each program's main writes the message
// and ends with the status (see programs/entry.h).  A program of one's own
// catches the error and carries on.
//
// A message for standard output is also written, the same line, to standard
// error, so a user who sends standard output to a file still sees why the run
// stopped.  Lines that a program adds on standard error beyond its fixed ones
// (warnings, summaries, hints) begin with the program's name and a colon.
#pragma once

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace talwick {

// Exit statuses of the system.
enum ExitStatus {
  kExitOk = 0,
  kExitFailure = 1,         // a file, input refused, a numerical failure
  kExitTreeLinks = 2,       // tree links that disagree during a likelihood traversal
  kExitModelStorage = 3,    // model storage changed before it exists
  kExitTreeCharacter = 10,  // a misplaced character in a tree file
};

// A condition that ends the run: what goes to standard output (first) and to
// standard error, and the exit status.  what() gives the standard-error text
// (the standard-output text when there is none).
struct Error : std::exception {
  int status = kExitFailure;
  std::string out;
  std::string err;

  Error() = default;
  Error(int status, std::string out, std::string err);
  const char* what() const noexcept override;
};

// Writes an error's texts to standard output and standard error, in that
// order, each flushed: what a program's main does with an Error it catches.
void ReportError(const Error& error);

// Throws an Error whose message is the formatted text, for standard output
// and standard error when `stream` is standard output, for standard error when
// it is standard error; to another stream the text is written at once and the
// error carries none.
[[noreturn]] void FatalExit(int status, FILE* stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The first failure among a run's worker threads.  A worker that meets an
// error keeps it here and stops; the others look at Failed() between pieces of
// work and stop too; the main thread, once every worker has been joined,
// calls RethrowIfFailed() to end the run with that error.
class FailureSlot_ {
 public:
  void Keep(std::exception_ptr failure);
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  void RethrowIfFailed();

 private:
  std::mutex lock_;
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};

// The system's line for an input file that cannot be opened ("can't open ...,
// peabrain" on standard output and standard error), then a line naming the
// system's reason, and exit status 1 (thrown as an Error).  `error` is the errno of the failed
// open (0 when unknown).
[[noreturn]] void CantOpen(const char* fileName, int error);
[[noreturn]] void CantOpen(const char* fileName);

// Storage that cannot be had: "<program>: out of memory (<what>)" and status 1.
// While a ReadingScope_ is open on the thread, the message names what is being
// read instead: "<program>: out of memory while reading '<file>' (<what>)".
[[noreturn]] void OutOfMemory(const char* what);

// Marks, for the thread and its lifetime, that an input file is being read,
// so that storage running out names it (see OutOfMemory).  what says what the
// file holds ("the alignment"); fileName may be null for a file without a
// name.  Both must outlive the scope.  Scopes nest; the innermost counts.
class ReadingScope_ {
 public:
  ReadingScope_(const char* what, const char* fileName);
  ~ReadingScope_();
  ReadingScope_(const ReadingScope_&) = delete;
  ReadingScope_& operator=(const ReadingScope_&) = delete;

  // OutOfMemory for the innermost scope of the thread (what it reads), for a
  // reader's handler of std::bad_alloc.
  [[noreturn]] static void OutOfMemoryWhileReading();

 private:
  const char* what_;
  const char* fileName_;
  const ReadingScope_* outer_;
};

// The name that begins the program's own lines on standard error; set from
// argv[0] (its last path component) by the program, "talwick" until then.
void SetProgramName(const char* argv0);
const char* ProgramName();

// Writes "<program>: " and the formatted text to standard error.
void ProgramLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes "<program>: warning: " and the formatted text to standard error.
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How a message about a text file names a control byte it refuses: "a NUL
// byte", "a carriage return that ends no line" or "the control byte 0x1B".
std::string ControlByteName(unsigned char c);

}  // namespace talwick
