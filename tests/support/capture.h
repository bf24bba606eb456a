// Everything a writer puts on a C stream, caught in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Hands write a memory stream and returns the text it wrote there.
template <typename Write>
std::string Written(Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  write(file);
  fclose(file);
  std::string text(buffer, size);
  free(buffer);
  return text;
}
