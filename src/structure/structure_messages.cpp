/*
 * Puts the short name the program was started under before each message on standard error, then
 * either ends the process or returns to the caller.
 */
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
  char text[4096];
  va_list args;
  va_start(args, format);
  // A message longer than 4095 characters is cut short here.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  FatalExit(kExitFailure, stderr, "%s: %s", StructureProgramName(), text);
}

void StructureWarning(const char* format, ...) {
  fprintf(stderr, "%s: warning: ", StructureProgramName());
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace talwick
