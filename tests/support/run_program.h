// Runs a program of the build in a fresh temporary folder holding the given
// input files, and hands back its exit status, both output streams and every
// file found in the folder afterwards.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// Reads a whole file, or returns "" when it cannot be read.
std::string ReadFile(const std::string& path);

struct ProgramRun {
  int status = -1;                           // exit status, or 128 + signal number
  std::string out;                           // standard output
  std::string err;                           // standard error
  std::map<std::string, std::string> files;  // every file in the folder afterwards ("sub/name")
  bool Has(const std::string& name) const { return files.count(name) != 0; }
  const std::string& File(const std::string& name) const;
};

ProgramRun RunProgram(const std::string& binary, const std::map<std::string, std::string>& inputs,
                      const std::vector<std::string>& args = {});

// Runs binary with args in the existing folder dir, standard input empty,
// standard output and standard error into the files at outPath and errPath
// ("/dev/null" to drop them); returns the exit status, or 128 + signal number.
int RunInFolder(const std::string& dir, const std::string& binary,
                const std::vector<std::string>& args, const std::string& outPath,
                const std::string& errPath);

// The path of a program of this build ("talwick-fit" and the like).
std::string ProgramPath(const std::string& name);

// Runs body in a child process with standard output and standard error caught,
// so a routine that ends the process can be checked byte for byte.  The child
// works in the current folder.
ProgramRun RunInChild(const std::function<void()>& body);

// Moves the test into a fresh empty folder for its lifetime, and back out
// (removing the folder and what is in it) at its end.
class InTempFolder {
 public:
  InTempFolder();
  ~InTempFolder();
  InTempFolder(const InTempFolder&) = delete;
  InTempFolder& operator=(const InTempFolder&) = delete;
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const { return ReadFile(path_ + "/" + name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// The talwick binary of this build.
ProgramRun RunTalwick(const std::map<std::string, std::string>& inputs,
                      const std::vector<std::string>& args = {});

// The text of tests/data/<name>.
std::string TestData(const std::string& name);

// Counts the occurrences of needle in haystack.
int CountOf(const std::string& haystack, const std::string& needle);
