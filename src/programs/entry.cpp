#include "programs/entry.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/fatal.h"
#include "base/files.h"
#include "programs/help.h"

namespace talwick {

namespace {

// The end of a run that failed: no output of it takes an earlier one's place.
int Fail(const Error& error) {
  discard_outputs();
  fflush(stdout);
  ReportError(error);
  return error.status;
}

}  // namespace

int RunMain(int argc, char** argv, const char* program, const char* helpText, ProgramBody body) {
  SetProgramName(argc > 0 && argv[0] != nullptr ? argv[0] : program);
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the size limit fails with EFBIG
  try {
    if (AnswerHelpOrVersion(argc, argv, program, helpText)) {
      if (fflush(stdout) != 0 || ferror(stdout) != 0) return kExitFailure;
      return kExitOk;
    }
    const int status = body(argc, argv);
    close_outputs();
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
      FatalExit(kExitFailure, stderr, "%s: cannot write standard output: %s\n", program,
                strerror(errno != 0 ? errno : EIO));
    }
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
