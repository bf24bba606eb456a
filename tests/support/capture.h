// Everything a writer puts on a C stream, caught in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A FILE* whose text so far is handed back by Text().
class Capture {
 public:
  Capture() : file_(open_memstream(&buffer_, &size_)) {}
  ~Capture() {
    fclose(file_);
    free(buffer_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  FILE* file() { return file_; }
  std::string Text() {
    fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

// Hands write a memory stream and returns the text it wrote there.
template <typename Write>
std::string Written(Write write) {
  Capture capture;
  write(capture.file());
  return capture.Text();
}
