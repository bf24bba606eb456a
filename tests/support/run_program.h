// Runs a program of the build in a fresh temporary folder holding the given
// input files, and hands back its exit status, both output streams and every
// file found in the folder afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
  std::map<std::string, std::string> files;  // every file in the folder afterwards
  bool Has(const std::string& name) const { return files.count(name) != 0; }
  const std::string& File(const std::string& name) const;
};

ProgramRun RunProgram(const std::string& binary, const std::map<std::string, std::string>& inputs,
                      const std::vector<std::string>& args = {});

// The talwick binary of this build.
ProgramRun RunTalwick(const std::map<std::string, std::string>& inputs,
                      const std::vector<std::string>& args = {});

// Reads a whole file, or returns "" when it cannot be read.
std::string ReadFile(const std::string& path);

// The text of tests/data/<name>.
std::string TestData(const std::string& name);

// Counts the occurrences of needle in haystack.
int CountOf(const std::string& haystack, const std::string& needle);
