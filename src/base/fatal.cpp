#include "base/fatal.h"

#include <cstdarg>
#include <cstdlib>

namespace talwick {

void FatalExit(int status, FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
  fflush(nullptr);
  std::exit(status);
}

void CantOpen(const char* fileName) {
  FatalExit(kExitFailure, stdout, "can't open '%s', peabrain\n", fileName);
}

}  // namespace talwick
