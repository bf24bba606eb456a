#include "base/fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace talwick {

namespace {

char sProgramName[64] = "talwick";

}  // namespace

void FatalExit(int status, FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (stream == stdout) {
    va_list again;
    va_copy(again, args);
    vfprintf(stdout, format, again);
    va_end(again);
    fflush(stdout);
    vfprintf(stderr, format, args);
  } else {
    vfprintf(stream, format, args);
  }
  va_end(args);
  fflush(nullptr);
#ifdef TALWICK_FUZZ
  throw FatalError{status};
#else
  std::exit(status);
#endif
}

void CantOpen(const char* fileName, int error) {
  printf("can't open '%s', peabrain\n", fileName);
  fflush(stdout);
  fprintf(stderr, "can't open '%s', peabrain\n", fileName);
  FatalExit(kExitFailure, stderr, "%s: cannot open '%s': %s\n", ProgramName(), fileName,
            error != 0 ? strerror(error) : "unknown reason");
}

void CantOpen(const char* fileName) {
  CantOpen(fileName, errno);
}

void OutOfMemory(const char* what) {
  FatalExit(kExitFailure, stderr, "%s: out of memory (%s)\n", ProgramName(), what);
}

void SetProgramName(const char* argv0) {
  if (argv0 == nullptr || argv0[0] == '\0') return;
  const char* slash = strrchr(argv0, '/');
  snprintf(sProgramName, sizeof sProgramName, "%s", slash != nullptr ? slash + 1 : argv0);
}

const char* ProgramName() {
  return sProgramName;
}

void ProgramLine(const char* format, ...) {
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

}  // namespace talwick
