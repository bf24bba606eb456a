#include "base/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"

namespace talwick {

FILE* open_input(const char* fileName) {
  FILE* file = fopen(fileName, "r");
  if (file == nullptr) CantOpen(fileName);
  return file;
}

FILE* open_output(const char* fileName) {
  FILE* file = fopen(fileName, "w");
  if (file == nullptr) CantOpen(fileName);
  return file;
}

FILE* create_output(const char* fileName) {
  FILE* file = fopen(fileName, "w");
  if (file == nullptr) {
    FatalExit(kExitFailure, stderr, "%s: cannot create '%s': %s\n", ProgramName(), fileName,
              strerror(errno));
  }
  return file;
}

FILE* begin_output(PendingOutput_* output, const char* fileName) {
  if (std::strlen(fileName) >= sizeof output->name) {
    FatalExit(kExitFailure, stderr, "cannot create '%.40s...': the name is longer than %d characters\n",
              fileName, kMaxPendingName - 1);
  }
  std::snprintf(output->name, sizeof output->name, "%s", fileName);
  std::snprintf(output->temporary, sizeof output->temporary, "%s.%ld.part", fileName,
                static_cast<long>(getpid()));
  output->file = fopen(output->temporary, "w");
  if (output->file == nullptr) {
    FatalExit(kExitFailure, stderr, "cannot create '%s' (as '%s'): %s\n", fileName,
              output->temporary, strerror(errno));
  }
  return output->file;
}

void finish_output(PendingOutput_* output) {
  const bool written = fflush(output->file) == 0 && ferror(output->file) == 0;
  const int closed = fclose(output->file);
  output->file = nullptr;
  if (!written || closed != 0) {
    const int reason = errno;
    std::remove(output->temporary);
    FatalExit(kExitFailure, stderr, "cannot write '%s': %s\n", output->name, strerror(reason));
  }
  if (std::rename(output->temporary, output->name) != 0) {
    const int reason = errno;
    std::remove(output->temporary);
    FatalExit(kExitFailure, stderr, "cannot write '%s': %s\n", output->name, strerror(reason));
  }
}

}  // namespace talwick
