#include "base/files.h"

#include <cerrno>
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

}  // namespace talwick
