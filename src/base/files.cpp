#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/fatal.h"

namespace talwick {

namespace {

// The outputs begun and not yet closed, for the whole process.
struct OpenOutput_ {
  FILE* file;
  std::string name;
  std::string temporary;
};

std::mutex sLock;
std::vector<OpenOutput_> sOpen;

std::string TemporaryName(const char* fileName) {
  return std::string(fileName) + "." + std::to_string(static_cast<long>(getpid())) + ".part";
}

void RefuseLongName(const char* fileName) {
  if (std::strlen(fileName) >= static_cast<size_t>(kMaxPendingName)) {
    FatalExit(kExitFailure, stderr,
              "%s: cannot create '%.40s...': the name is longer than %d characters\n",
              ProgramName(), fileName, kMaxPendingName - 1);
  }
}

// Opens the temporary file of an output; errno tells why when it gives null.
// A name that could not be written in place (a folder, a file without write
// permission) is refused as opening it would be.
FILE* BeginRegistered(const char* fileName) {
  RefuseLongName(fileName);
  struct stat status {};
  if (stat(fileName, &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    if (access(fileName, W_OK) != 0) return nullptr;
  }
  std::string temporary = TemporaryName(fileName);
  FILE* file = fopen(temporary.c_str(), "w");
  if (file == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(sLock);
  sOpen.push_back({file, fileName, std::move(temporary)});
  return file;
}

// Flushes and closes `file`, renames `temporary` to `name`; the errno of the
// first failure, 0 when all went well.  The temporary file is removed on
// failure.
int CloseAndRename(FILE* file, const std::string& name, const std::string& temporary) {
  int reason = 0;
  if (fflush(file) != 0 || ferror(file) != 0) reason = errno != 0 ? errno : EIO;
  if (fclose(file) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
  if (reason == 0 && std::rename(temporary.c_str(), name.c_str()) != 0) reason = errno;
  if (reason != 0) std::remove(temporary.c_str());
  return reason;
}

[[noreturn]] void CannotWrite(const std::string& name, int reason) {
  FatalExit(kExitFailure, stderr, "%s: cannot write '%s': %s\n", ProgramName(), name.c_str(),
            strerror(reason));
}

}  // namespace

FILE* open_input(const char* fileName) {
  FILE* file = fopen(fileName, "r");
  if (file == nullptr) CantOpen(fileName);
  return file;
}

FILE* open_output(const char* fileName) {
  FILE* file = BeginRegistered(fileName);
  if (file == nullptr) CantOpen(fileName);
  return file;
}

FILE* create_output(const char* fileName) {
  FILE* file = BeginRegistered(fileName);
  if (file == nullptr) {
    FatalExit(kExitFailure, stderr, "%s: cannot create '%s': %s\n", ProgramName(), fileName,
              strerror(errno));
  }
  return file;
}

void close_output(FILE* file) {
  OpenOutput_ output{};
  {
    std::lock_guard<std::mutex> hold(sLock);
    size_t k = 0;
    while (k < sOpen.size() && sOpen[k].file != file) k++;
    if (k == sOpen.size()) {
      // Not an output of the run (a caller's own stream): closed as it is.
      fclose(file);
      return;
    }
    output = std::move(sOpen[k]);
    sOpen.erase(sOpen.begin() + static_cast<long>(k));
  }
  const int reason = CloseAndRename(output.file, output.name, output.temporary);
  if (reason != 0) CannotWrite(output.name, reason);
}

void discard_outputs() {
  std::vector<OpenOutput_> open;
  {
    std::lock_guard<std::mutex> hold(sLock);
    open.swap(sOpen);
  }
  for (OpenOutput_& output : open) {
    fclose(output.file);
    std::remove(output.temporary.c_str());
  }
}

void close_outputs() {
  for (;;) {
    FILE* file = nullptr;
    {
      std::lock_guard<std::mutex> hold(sLock);
      if (sOpen.empty()) return;
      file = sOpen.front().file;
    }
    close_output(file);
  }
}

FILE* begin_output(PendingOutput_* output, const char* fileName) {
  std::snprintf(output->name, sizeof output->name, "%s", fileName);
  std::snprintf(output->temporary, sizeof output->temporary, "%s",
                TemporaryName(fileName).c_str());
  output->file = BeginRegistered(fileName);
  if (output->file == nullptr) {
    FatalExit(kExitFailure, stderr, "cannot create '%s' (as '%s'): %s\n", fileName,
              output->temporary, strerror(errno));
  }
  return output->file;
}

void finish_output(PendingOutput_* output) {
  FILE* file = output->file;
  output->file = nullptr;
  close_output(file);
}

void HoldLockFile(const std::string& name, const char* program, const char* what) {
  for (int attempt = 0; attempt < 100; attempt++) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      FatalExit(kExitFailure, stderr, "%s: cannot create the lock file '%s': %s\n", program,
                name.c_str(), std::strerror(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      char holder[32] = "";
      const ssize_t got = pread(fd, holder, sizeof holder - 1, 0);
      if (got > 0) holder[got] = '\0';
      if (char* end = std::strchr(holder, '\n')) *end = '\0';
      FatalExit(kExitFailure, stderr,
                "%s: another process (%s) is running %s (lock file '%s'); not started\n",
                program, holder[0] != '\0' ? holder : "unknown", what, name.c_str());
    }
    // The file may have been removed and made anew between open and flock.
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      const std::string pid = std::to_string(static_cast<long>(getpid())) + "\n";
      if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the number.
      }
      return;  // fd stays open: the lock lives with the process
    }
    close(fd);
  }
  FatalExit(kExitFailure, stderr, "%s: cannot take the lock file '%s'\n", program, name.c_str());
}

}  // namespace talwick
