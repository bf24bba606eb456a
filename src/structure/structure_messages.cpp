#include "structure/structure_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "base/fatal.h"

namespace talwick {

const char* StructureProgramName() {
  return program_invocation_short_name;
}

void StructureFatal(const char* format, ...) {
  fprintf(stderr, "%s: ", StructureProgramName());
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  FatalExit(kExitFailure, stderr, "%s", "");
}

void StructureWarning(const char* format, ...) {
  fprintf(stderr, "%s: warning: ", StructureProgramName());
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace talwick
