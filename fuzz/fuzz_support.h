// Shared by the fuzz targets: a fresh run for every input, the input as a C
// stream or as a file in a private working folder, and the one way out that a
// refused input takes in a fuzzing build (the library throws talwick::Error).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/fatal.h"
#include "base/testing.h"
#include "tree/node.h"

namespace fuzz {

// Empties the node registry and puts every run counter back.
inline void FreshRun() {
  talwick::ReleaseNodeList();
  talwick::ResetCounters();
}

// Moves the process into a private empty folder once, so that targets whose
// reader opens a fixed file name ("control_file", "SiteL.crypt") work there.
inline void EnterPrivateFolder() {
  static bool entered = false;
  if (entered) return;
  char folder[] = "/tmp/talwick-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) abort();
  entered = true;
}

// Writes the input to `name` in the current folder.
inline void WriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* file = fopen(name, "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
}

// The input as a read-only C stream (a temporary file, so that every stream
// call the readers make behaves as on a real file).
inline FILE* AsStream(const uint8_t* data, size_t size) {
  FILE* file = tmpfile();
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  rewind(file);
  return file;
}

}  // namespace fuzz
