// Messages of the structure routines that go beyond the system's own: each
// begins with the program's name and a colon.
#pragma once

namespace talwick {

// The name the program was started under, without its folder.
const char* StructureProgramName();

// Writes "<program>: " and the formatted message to standard error and ends
// the process with exit status 1.
[[noreturn]] void StructureFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "<program>: warning: " and the formatted message to standard error.
void StructureWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talwick
