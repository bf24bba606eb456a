#include "programs/entry.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "base/fatal.h"
#include "base/files.h"
#include "programs/help.h"
#include "programs/options.h"

namespace talwick {

namespace {

// Quiet runs: standard error passes only the lines that begin with the
// program's name and a colon (warnings, summaries, errors) and leaves out the
// design's banner, usage block and progress lines.
struct QuietFilter_ {
  std::string program;  // "<program>:"
  std::string invoked;  // "<name the program was run by>:" (a link's name)
  std::string line;
  int fd = 2;

  void Pass(const std::string& text) {
    if (text.compare(0, program.size(), program) != 0 &&
        text.compare(0, invoked.size(), invoked) != 0) {
      return;
    }
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
      if (wrote <= 0) return;
      done += static_cast<size_t>(wrote);
    }
  }
};

QuietFilter_ sQuiet;
FILE* sRealStderr = nullptr;

ssize_t QuietWrite(void* cookie, const char* data, size_t size) {
  auto* filter = static_cast<QuietFilter_*>(cookie);
  for (size_t k = 0; k < size; k++) {
    filter->line += data[k];
    if (data[k] == '\n') {
      filter->Pass(filter->line);
      filter->line.clear();
    }
  }
  return static_cast<ssize_t>(size);
}

int QuietClose(void* cookie) {
  auto* filter = static_cast<QuietFilter_*>(cookie);
  filter->Pass(filter->line);
  filter->line.clear();
  return 0;
}

void BeQuiet(const char* program) {
  sQuiet.program = std::string(program) + ":";
  sQuiet.invoked = std::string(ProgramName()) + ":";
  cookie_io_functions_t io{};
  io.write = QuietWrite;
  io.close = QuietClose;
  FILE* filtered = fopencookie(&sQuiet, "w", io);
  if (filtered == nullptr) return;  // no room: the run is as loud as ever
  fflush(stderr);
  sRealStderr = stderr;
  stderr = filtered;  // the C library lets a program set its standard streams
}

// Ends a quiet run's filtering, so that what follows goes out whole.
void EndQuiet() {
  if (sRealStderr == nullptr) return;
  FILE* filtered = stderr;
  stderr = sRealStderr;
  sRealStderr = nullptr;
  fclose(filtered);
}

// The end of a run that failed: no output of it takes an earlier one's place.
int Fail(const Error& error) {
  discard_outputs();
  ReleaseLockFiles();
  fflush(stdout);
  EndQuiet();
  ReportError(error);
  return error.status;
}

}  // namespace

void HoldFolderLock(const char* program) {
  const std::string what = std::string(program) + " in this folder";
  HoldLockFile(std::string(".") + program + ".lock", program, what.c_str());
}

int RunMain(int argc, char** argv, const char* program, const char* helpText, ProgramBody body,
            bool folderLock) {
  SetProgramName(argc > 0 && argv[0] != nullptr ? argv[0] : program);
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the size limit fails with EFBIG
  try {
    if (AnswerHelpOrVersion(argc, argv, program, helpText)) {
      if (fflush(stdout) != 0 || ferror(stdout) != 0) return kExitFailure;
      return kExitOk;
    }
    if (TakeFlag(&argc, argv, "-q", "--quiet")) BeQuiet(program);
    RecoverOutputs();
    if (folderLock) HoldFolderLock(program);
    DeferOutputs();
    ReadInputsOnce();
    const int status = body(argc, argv);
    CommitOutputs();
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
      FatalExit(kExitFailure, stderr, "%s: cannot write standard output: %s\n", program,
                strerror(errno != 0 ? errno : EIO));
    }
    ReleaseLockFiles();
    EndQuiet();
    return status;
  } catch (const Error& error) {
    return Fail(error);
  } catch (const std::bad_alloc&) {
    char text[160];
    snprintf(text, sizeof text, "%s: out of memory\n", program);
    return Fail(Error(kExitFailure, "", text));
  }
}

}  // namespace talwick
