/*
 * Runs a program named by an environment variable as a separate process and returns without
 * waiting for it.
 */
#include "structure/viewers.h"

#include <spawn.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "structure/structure_messages.h"

extern char** environ;

namespace talwick {

int StartViewer(const char* variable, const char* const* args) {
  const char* program = getenv(variable);
  if (program == nullptr || program[0] == '\0') return 0;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (int i = 0; args[i] != nullptr; i++) argv.push_back(const_cast<char*>(args[i]));
  argv.push_back(nullptr);
  // Flushes all open output streams first, so the viewer finds what has been written so far.
  fflush(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, hence strerror(error) below.
  const int error = posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    StructureWarning("can't start the viewer '%s' named by %s: %s\n", program, variable,
                     strerror(error));
    return 0;
  }
  return 1;
}

}  // namespace talwick
