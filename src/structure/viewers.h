// Starting outside viewers.  A viewer starts only when the user names its
// program in an environment variable; it is started in the background with
// posix_spawnp, never through a shell, each file name one argument, and not
// waited for.
//
//   TALWICK_RASMOL            RasMol, given "-script" and the script
//   TALWICK_STRUCTURE_VIEWER  a structure viewer, given the structure file
//   TALWICK_SEQUENCE_VIEWER   a sequence viewer, given the PIR file
#pragma once

namespace talwick {

// Starts the program named by the environment variable with the given
// arguments (a null-terminated list after the program); returns 1 when it was
// started, 0 when the variable is unset or empty, and warns when the program
// could not be started.
int StartViewer(const char* variable, const char* const* args);

}  // namespace talwick
