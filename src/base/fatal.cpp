/*
 * Builds the errors that stop a run and writes the lines that begin with the program's name.
 * FatalExit, CantOpen and OutOfMemory all end in a thrown Error, whose texts wait for ReportError
 * to write them. A chain of ReadingScope_ objects, one chain per thread, lets OutOfMemory name the
 * input being read. FailureSlot_ carries a worker's exception across to the thread that rethrows
 * it. The program name is one buffer shared by all threads, so set it before starting any.
 */
#include "base/fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace talwick {

namespace {

char sProgramName[64] = "talwick";

// The innermost ReadingScope_ of the thread, or null.
thread_local const ReadingScope_* tReading = nullptr;

std::string FormatText(const char* format, va_list args) {
  // vsnprintf uses up its argument list, so the measuring pass gets a copy and args stays fresh
  // for the writing pass.
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, again);
  va_end(again);
  // A negative length is a formatting error and yields the same empty text as an empty result.
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  // The extra 1 makes room for the closing NUL, which lands on the string's own terminator.
  vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

Error::Error(int status_, std::string out_, std::string err_)
    : status(status_), out(std::move(out_)), err(std::move(err_)) {}

const char* Error::what() const noexcept {
  // The pointer is into this object's text and is good only while the Error lives.
  return err.empty() ? out.c_str() : err.c_str();
}

void ReportError(const Error& error) {
  if (!error.out.empty()) {
    fputs(error.out.c_str(), stdout);
    fflush(stdout);
  }
  if (!error.err.empty()) {
    fputs(error.err.c_str(), stderr);
    fflush(stderr);
  }
}

void FatalExit(int status, FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  if (stream == stdout) throw Error(status, text, text);
  if (stream == stderr) throw Error(status, std::string(), std::move(text));
  fputs(text.c_str(), stream);
  throw Error(status, std::string(), std::string());
}

void FailureSlot_::Keep(std::exception_ptr failure) {
  std::lock_guard<std::mutex> hold(lock_);
  // Later failures are dropped. The flag is raised after the pointer is stored, so a thread that
  // sees Failed() true finds the failure in place.
  if (first_ == nullptr) first_ = std::move(failure);
  failed_.store(true, std::memory_order_release);
}

void FailureSlot_::RethrowIfFailed() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Copied under the lock and thrown outside it; first_ stays set, so a second call throws
    // again.
    failure = first_;
  }
  if (failure != nullptr) std::rethrow_exception(failure);
}

void CantOpen(const char* fileName, int error) {
  const std::string line = std::string("can't open '") + fileName + "', peabrain\n";
  // A reason line longer than 4199 characters is cut by snprintf; the first line has no such
  // limit.
  char reason[4200];
  snprintf(reason, sizeof reason, "%s: cannot open '%s': %s\n", ProgramName(), fileName,
           error != 0 ? strerror(error) : "unknown reason");
  throw Error(kExitFailure, line, line + reason);
}

void CantOpen(const char* fileName) {
  // errno is read here, so nothing that may change it should run between the failed open and this
  // call.
  CantOpen(fileName, errno);
}

void OutOfMemory(const char* what) {
  // Does not return, so what is used only when no scope is open.
  if (tReading != nullptr) ReadingScope_::OutOfMemoryWhileReading();
  FatalExit(kExitFailure, stderr, "%s: out of memory (%s)\n", ProgramName(), what);
}

ReadingScope_::ReadingScope_(const char* what, const char* fileName)
    : what_(what), fileName_(fileName), outer_(tReading) {
  tReading = this;
}

ReadingScope_::~ReadingScope_() {
  // Scopes must end in the reverse order of their making, as local objects do. This also puts the
  // outer scope back when an error thrown by OutOfMemoryWhileReading unwinds through an inner one.
  tReading = outer_;
}

void ReadingScope_::OutOfMemoryWhileReading() {
  const ReadingScope_* scope = tReading;
  // No endless recursion arises: tReading is null here, so OutOfMemory goes straight to its own
  // message.
  if (scope == nullptr) OutOfMemory("the input");
  // The scope is left before the message is made, so that storage running
  // out once more while it is made cannot come back here.
  tReading = nullptr;
  if (scope->fileName_ == nullptr) {
    FatalExit(kExitFailure, stderr, "%s: out of memory while reading %s\n", ProgramName(),
              scope->what_);
  }
  FatalExit(kExitFailure, stderr, "%s: out of memory while reading '%s' (%s)\n", ProgramName(),
            scope->fileName_, scope->what_);
}

void SetProgramName(const char* argv0) {
  if (argv0 == nullptr || argv0[0] == '\0') return;
  const char* slash = strrchr(argv0, '/');
  // "/opt/bin/tool" becomes "tool"; a name over 63 characters is cut.
  snprintf(sProgramName, sizeof sProgramName, "%s", slash != nullptr ? slash + 1 : argv0);
}

const char* ProgramName() {
  return sProgramName;
}

void ProgramLine(const char* format, ...) {
  // No line end is added, here or in Warning, so the format must bring its own.
  fprintf(stderr, "%s: ", sProgramName);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void Warning(const char* format, ...) {
  fprintf(stderr, "%s: warning: ", sProgramName);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

std::string ControlByteName(unsigned char c) {
  if (c == '\0') return "a NUL byte";
  if (c == '\r') return "a carriage return that ends no line";
  char what[32];
  snprintf(what, sizeof what, "the control byte 0x%02X", static_cast<unsigned>(c));
  return what;
}

}  // namespace talwick
