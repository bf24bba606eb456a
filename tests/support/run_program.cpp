/*
 * Starts programs and test bodies in child processes and collects what they leave behind. For a
 * program, the inputs are written to a new folder, the binary is forked and executed there, and
 * its streams and the folder's files are read into a ProgramRun before the folder is deleted. A
 * test body is forked without an exec, so it starts with a copy of the test's memory. Both ways
 * reduce the wait status to one number. The folder guard at the end changes the working directory
 * of the test process itself.
 */
#include "support/run_program.h"

#include "base/fatal.h"
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void RemoveFolder(const std::string& dir) {
  // With an error_code, remove_all reports a failure here instead of throwing. The InTempFolder
  // destructor relies on that, since an exception leaving it would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

const std::string& ProgramRun::File(const std::string& name) const {
  // Static, so the reference handed back outlives the call. An absent file and an empty one both
  // read as ""; Has tells them apart.
  static const std::string kMissing;
  auto it = files.find(name);
  return it == files.end() ? kMissing : it->second;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string TestData(const std::string& name) {
  return ReadFile(std::string(TALWICK_TEST_DATA) + "/" + name);
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  // The search resumes after the whole match, so matches do not overlap: "aa" is found once in
  // "aaa". The needle must hold at least one character, as its length is the step.
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    count++;
  }
  return count;
}

ProgramRun RunProgram(const std::string& binary, const std::map<std::string, std::string>& inputs,
                      const std::vector<std::string>& args) {
  char pattern[] = "/tmp/talwick_run_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = made;
  for (const auto& [name, text] : inputs) WriteFile(dir + "/" + name, text);
  // The stream files lie beside the folder, not in it, so the walk below does not pick them up as
  // files of the run.
  const std::string outPath = dir + ".stdout";
  const std::string errPath = dir + ".stderr";

  ProgramRun run;
  run.status = RunInFolder(dir, binary, args, outPath, errPath);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  // Files of sub-folders are keyed by their path in the folder ("sub/name").
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    run.files[name] = ReadFile(entry.path().string());
  }
  RemoveFolder(dir);
  return run;
}

int RunInFolder(const std::string& dir, const std::string& binary,
                const std::vector<std::string>& args, const std::string& outPath,
                const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    // The folder is entered before anything is opened, so relative paths, the binary's included,
    // are resolved inside dir. Status 126 means the folder could not be entered, 127 below that
    // execv failed. _exit keeps the child from flushing stdio buffers copied from the parent.
    if (chdir(dir.c_str()) != 0) _exit(126);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Storage the program keeps until it ends is not a leak.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child killed by SIGABRT, signal 6, gives 134.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::string ProgramPath(const std::string& name) {
  return std::string(TALWICK_BIN_DIR) + "/" + name;
}

ProgramRun RunTalwick(const std::map<std::string, std::string>& inputs,
                      const std::vector<std::string>& args) {
  return RunProgram(TALWICK_BIN, inputs, args);
}

// What the body changes in memory is lost with the child, so a test that needs those changes must
// run the body again itself.
ProgramRun RunInChild(const std::function<void()>& body) {
  char outPattern[] = "/tmp/talwick_child_out_XXXXXX";
  char errPattern[] = "/tmp/talwick_child_err_XXXXXX";
  int out = mkstemp(outPattern);
  int err = mkstemp(errPattern);
  // Text still buffered at the fork would be copied into the child and flushed into the captured
  // files as if the body had written it.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    // As a program's main does: a failure's message and status, and the
    // outputs put in place only when the body ends well.
    try {
      body();
      talwick::close_outputs();
    } catch (const talwick::Error& error) {
      talwick::discard_outputs();
      // _exit does not flush stdio, so what the body printed before failing would be lost without
      // this.
      fflush(stdout);
      talwick::ReportError(error);
      _exit(error.status);
    }
    fflush(nullptr);
    _exit(0);
  }
  ProgramRun run;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  close(out);
  close(err);
  run.out = ReadFile(outPattern);
  run.err = ReadFile(errPattern);
  unlink(outPattern);
  unlink(errPattern);
  return run;
}

InTempFolder::InTempFolder() {
  char pattern[] = "/tmp/talwick_test_XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  char here[4096];
  // If getcwd fails, previous_ stays empty and the destructor does not try to go back.
  if (getcwd(here, sizeof here) != nullptr) previous_ = here;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

InTempFolder::~InTempFolder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) perror("chdir");
  RemoveFolder(path_);
}

void InTempFolder::Write(const std::string& name, const std::string& text) const {
  WriteFile(path_ + "/" + name, text);
}
