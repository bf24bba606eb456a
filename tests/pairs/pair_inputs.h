// The input files of a whole talwick-pairs run: the small pair data set of
// tests/data/pairs and the kinase example's structure (Aurora A, one chain A),
// whose residue map takes 30 of the 36 columns of that set.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

inline std::map<std::string, std::string> PairRunInputs() {
  std::map<std::string, std::string> inputs;
  for (const char* name : {"control_file", "kinases.nwk", "small.pir", "splitdef", "SiteL.crypt"}) {
    inputs[name] = TestData(std::string("pairs/") + name);
  }
  inputs["5dt0.pdb"] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/5dt0.pdb");
  return inputs;
}

// Starts talwick-pairs in folder with standard input empty and the output
// streams in tag.stdout and tag.stderr; returns the process id.
inline pid_t StartPairs(const std::string& folder, const std::vector<std::string>& args,
                        const std::string& tag) {
  static const std::string pairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open((tag + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((tag + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    std::vector<char*> argv = {const_cast<char*>(pairs.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(pairs.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for a started process: its exit status, or 128 + the signal that ended it.
inline int WaitPairs(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
