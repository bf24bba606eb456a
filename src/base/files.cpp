#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/fatal.h"

namespace talwick {

namespace {

constexpr char kJournalStem[] = ".talwick-outputs.";
constexpr int kNameAttempts = 100;

// An output begun and not yet put in place; file is null once it is closed
// (deferred outputs wait so for the commit).
struct Pending_ {
  FILE* file;
  std::string name;
  std::string temporary;
};

std::mutex sLock;
std::vector<Pending_> sPending;
bool sDeferred = false;
int sJournal = -1;  // the run's journal, locked while it is open
std::string sJournalName;

// ---- small system helpers ------------------------------------------------

// Writes all of text to fd; the errno of a failure, 0 when all went well.
int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// Makes the entries of each folder durable (best effort).
void SyncFolders(const std::set<std::string>& folders) {
  for (const std::string& folder : folders) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (fsync(fd) != 0) {
      // Not every file system syncs a folder; the renames stand as they are.
    }
    close(fd);
  }
}

bool IsRegularFile(const std::string& name) {
  struct stat status {};
  return lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// ---- the journal ------------------------------------------------------------

// Names in the journal: a backslash, a tab and a newline are escaped.
std::string Escape(const std::string& name) {
  std::string text;
  for (char c : name) {
    if (c == '\\') text += "\\\\";
    else if (c == '\t') text += "\\t";
    else if (c == '\n') text += "\\n";
    else text += c;
  }
  return text;
}

std::string Unescape(const std::string& text) {
  std::string name;
  for (size_t k = 0; k < text.size(); k++) {
    if (text[k] == '\\' && k + 1 < text.size()) {
      const char next = text[++k];
      name += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      name += text[k];
    }
  }
  return name;
}

// True when fd's file is the one under name (not removed or replaced).
bool StillNamed(int fd, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(name.c_str(), &named) == 0 &&
         held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

// Opens the run's journal if it is not open; the errno of a failure.  Called
// with sLock held.
int OpenJournal() {
  if (sJournal >= 0) return 0;
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    std::string name = kJournalStem;
    name += std::to_string(static_cast<long>(getpid()));
    if (attempt > 0) {
      name += '.';
      name += std::to_string(random() % 1000000);
    }
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND,
                        0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // A recovering run may have taken it for a dead run's between the two
    // calls: then it is gone, and another name is taken.
    if (flock(fd, LOCK_EX) != 0 || !StillNamed(fd, name)) {
      close(fd);
      continue;
    }
    sJournal = fd;
    sJournalName = std::move(name);
    return 0;
  }
  return EEXIST;
}

void CloseJournal() {
  if (sJournal < 0) return;
  unlink(sJournalName.c_str());
  close(sJournal);
  sJournal = -1;
  sJournalName.clear();
}

// ---- temporary files -----------------------------------------------------------

std::string TemporaryName(const char* fileName, int attempt, std::random_device* random) {
  std::string name = fileName;
  name += '.';
  name += std::to_string(static_cast<long>(getpid()));
  if (attempt > 0) {
    name += '.';
    name += std::to_string((*random)() % 1000000);
  }
  name += ".part";
  return name;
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
// permission) is refused as opening it would be.  The temporary file is made
// afresh: a file or a link already under its name is left alone and another
// name is taken.
FILE* BeginRegistered(const char* fileName, std::string* temporaryName) {
  RefuseLongName(fileName);
  struct stat status {};
  if (stat(fileName, &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    if (access(fileName, W_OK) != 0) return nullptr;
  }
  std::lock_guard<std::mutex> hold(sLock);
  if (sDeferred) {
    const int reason = OpenJournal();
    if (reason != 0) {
      errno = reason;
      return nullptr;
    }
  }
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    std::string temporary = TemporaryName(fileName, attempt, &random);
    // The journal names the file before it exists, so that a run killed
    // at any instant leaves no temporary file that no journal names.
    if (sJournal >= 0) {
      const int reason = WriteAll(sJournal, "part\t" + Escape(temporary) + "\n");
      if (reason != 0) {
        errno = reason;
        return nullptr;
      }
    }
    const int fd = open(temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int reason = errno;
      if (sJournal >= 0) WriteAll(sJournal, "gone\t" + Escape(temporary) + "\n");
      if (reason == EEXIST) continue;
      errno = reason;
      return nullptr;
    }
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
      const int reason = errno;
      close(fd);
      unlink(temporary.c_str());
      errno = reason;
      return nullptr;
    }
    sPending.push_back({file, fileName, temporary});
    if (temporaryName != nullptr) *temporaryName = temporary;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

// Flushes, writes to disk and closes `file`; the errno of the first failure,
// 0 when all went well.
int CloseToDisk(FILE* file) {
  int reason = 0;
  if (fflush(file) != 0 || ferror(file) != 0) reason = errno != 0 ? errno : EIO;
  if (reason == 0 && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) {
    reason = errno;
  }
  if (fclose(file) != 0 && reason == 0) reason = errno != 0 ? errno : EIO;
  return reason;
}

[[noreturn]] void CannotWrite(const std::string& name, int reason) {
  FatalExit(kExitFailure, stderr, "%s: cannot write '%s': %s\n", ProgramName(), name.c_str(),
            strerror(reason));
}

// Removes every pending output's temporary file and the journal.  Called with
// sLock held.
void DiscardLocked() {
  for (Pending_& output : sPending) {
    if (output.file != nullptr) fclose(output.file);
    unlink(output.temporary.c_str());
  }
  sPending.clear();
  CloseJournal();
}

// ---- inputs ---------------------------------------------------------------------

struct Input_ {
  std::string name;
  std::string bytes;  // the bytes read, for an input that is copied
  int copy = -1;      // a descriptor of a copy in memory, for InputPath
  int held = -1;      // a large file: its descriptor, kept open and read again
  std::string shown;  // its name as the run gave it
  struct stat seen {};  // the held file as it was when first opened
};

// A regular file larger than this is not copied: the run keeps it open and
// reads it again at each opening, so that memory stays bounded whatever the
// size of the file (a line of a gigabyte is refused at its bound, never held).
constexpr off_t kCopiedInput = 4 << 20;

std::mutex sInputLock;
std::deque<Input_> sInputs;
bool sInputsOnce = false;

// A name that stays the file's when the current folder changes.
std::string InputKey(const char* fileName) {
  if (fileName[0] == '/') return fileName;
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) return fileName;
  return std::string(folder) + "/" + fileName;
}

Input_* FindInput(const std::string& key) {
  for (Input_& input : sInputs) {
    if (input.name == key) return &input;
  }
  return nullptr;
}

// A descriptor of a file in memory holding bytes, at its start; -1 when none
// can be made.
int MemoryFile(const std::string& bytes) {
  const int fd = memfd_create("talwick-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (WriteAll(fd, bytes) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new descriptor reading the held file from its start (whatever the name
// now points to); -1 when none can be had.
int OpenHeld(const Input_& input) {
  return open(DescriptorPath(input.held).c_str(), O_RDONLY | O_CLOEXEC);
}

// Ends the run when a held file was written to since it was first opened
// (its size or its time of last writing differ): what was read of it and its digest
// could then differ.  Its removal or renaming is no change.
void CheckHeld(const Input_& input) {
  struct stat now {};
  const struct stat& seen = input.seen;
  if (fstat(input.held, &now) != 0 || now.st_size != seen.st_size ||
      now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
    FatalExit(kExitFailure, stderr,
              "%s: '%s' changed while the run read it; run again once it is complete\n",
              ProgramName(), input.shown.c_str());
  }
}

// Forgets what an entry held of an earlier reading.
void Forget(Input_* input) {
  std::string().swap(input->bytes);
  if (input->copy >= 0) close(input->copy);
  input->copy = -1;
  if (input->held >= 0) close(input->held);
  input->held = -1;
}

// Reads the whole of the named file (or, when it was read before and `fresh`
// is false or the run reads its inputs once, takes the bytes read then).  A
// large regular file is not read but held open.  Gives the entry, or null
// with errno set when the file cannot be opened; *opened is the descriptor
// that opened it (at the start of a copy of the bytes, or of the held file),
// or -1 when the caller did not ask for it.  Called with sInputLock held.
Input_* ReadInput(const char* fileName, int* opened, bool fresh) {
  if (opened != nullptr) *opened = -1;
  const std::string key = InputKey(fileName);
  Input_* known = FindInput(key);
  if (known != nullptr && (sInputsOnce || !fresh)) {
    // Read before: the same bytes again, whatever the file holds now.
    if (known->held >= 0) CheckHeld(*known);
    if (opened != nullptr) {
      *opened = known->held >= 0 ? OpenHeld(*known) : MemoryFile(known->bytes);
      if (*opened < 0) {
        errno = EIO;
        return nullptr;
      }
    }
    return known;
  }
  const int fd = open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > kCopiedInput) {
    Input_ held;
    held.name = key;
    held.held = fd;
    held.seen = status;
    held.shown = fileName;
    const int again = OpenHeld(held);
    if (again >= 0) {  // else no /proc: copied as a small file is
      if (known != nullptr) {
        Forget(known);
        known->held = fd;
        known->seen = status;
        known->shown = fileName;
      } else {
        sInputs.push_back(held);
        known = &sInputs.back();
      }
      if (opened != nullptr) *opened = again;
      else close(again);
      return known;
    }
  }
  {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // Not readable as a file (a folder): handed on as it is, so that the
        // reader meets the failure it always met.
        lseek(fd, 0, SEEK_SET);
        if (opened != nullptr) *opened = fd;
        else close(fd);
        errno = 0;
        return nullptr;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
    if (known != nullptr) {
      Forget(known);
      known->bytes = std::move(bytes);
    } else {
      Input_ copied;
      copied.name = key;
      copied.bytes = std::move(bytes);
      sInputs.push_back(std::move(copied));
      known = &sInputs.back();
    }
  }
  if (opened == nullptr) {
    close(fd);
    return known;
  }
  // The stream reads the copy under the descriptor number the file had.
  const int copy = MemoryFile(known->bytes);
  if (copy >= 0 && dup3(copy, fd, O_CLOEXEC) == fd) {
    close(copy);
  } else {
    if (copy >= 0) close(copy);
    close(fd);
    errno = EIO;
    return nullptr;
  }
  *opened = fd;
  return known;
}

// ---- locks ------------------------------------------------------------------------

struct Held_ {
  int fd;
  std::string name;
};
std::vector<Held_> sHeld;

// "<pid> on <host>, since <time>" from a lock file's "pid host time" line.
std::string Holder(const char* line) {
  char pid[64] = "";
  char host[256] = "";
  char since[64] = "";
  const int words = std::sscanf(line, "%63s %255s %63s", pid, host, since);
  if (words <= 0) return "unknown";
  if (words < 3) return pid;
  return std::string(pid) + " on " + host + ", since " + since;
}

}  // namespace

// ---- inputs -------------------------------------------------------------------------

FILE* open_input_or_null(const char* fileName) {
  std::lock_guard<std::mutex> hold(sInputLock);
  int fd = -1;
  Input_* input = ReadInput(fileName, &fd, true);
  if (input == nullptr && fd < 0) return nullptr;
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    errno = reason;
  }
  return file;
}

void ReadInputsOnce() {
  std::lock_guard<std::mutex> hold(sInputLock);
  sInputsOnce = true;
}

FILE* open_input(const char* fileName) {
  FILE* file = open_input_or_null(fileName);
  if (file == nullptr) CantOpen(fileName);
  return file;
}

std::string InputPath(const char* fileName) {
  std::lock_guard<std::mutex> hold(sInputLock);
  Input_* input = ReadInput(fileName, nullptr, true);
  if (input == nullptr) return fileName;
  if (input->held < 0 && input->copy < 0) input->copy = MemoryFile(input->bytes);
  const int fd = input->held >= 0 ? input->held : input->copy;
  if (fd < 0) return fileName;
  const std::string path = DescriptorPath(fd);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return fileName;  // no /proc
  return path;
}

bool InputPieces(const char* fileName, const std::function<void(const char*, size_t)>& piece) {
  std::lock_guard<std::mutex> hold(sInputLock);
  const Input_* input = ReadInput(fileName, nullptr, false);
  if (input == nullptr) return false;
  if (input->held < 0) {
    piece(input->bytes.data(), input->bytes.size());
    return true;
  }
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(input->held, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    piece(buffer.data(), static_cast<size_t>(got));
    at += got;
  }
  CheckHeld(*input);
  return true;
}

void CheckInputsUnchanged() {
  std::lock_guard<std::mutex> hold(sInputLock);
  for (const Input_& input : sInputs) {
    if (input.held >= 0) CheckHeld(input);
  }
}

// ---- outputs ------------------------------------------------------------------------

FILE* open_output(const char* fileName) {
  FILE* file = BeginRegistered(fileName, nullptr);
  if (file == nullptr) CantOpen(fileName);
  return file;
}

FILE* create_output(const char* fileName) {
  FILE* file = BeginRegistered(fileName, nullptr);
  if (file == nullptr) {
    FatalExit(kExitFailure, stderr, "%s: cannot create '%s': %s\n", ProgramName(), fileName,
              strerror(errno));
  }
  return file;
}

void close_output(FILE* file) {
  Pending_ output{};
  bool deferred = false;
  {
    std::lock_guard<std::mutex> hold(sLock);
    size_t k = 0;
    while (k < sPending.size() && sPending[k].file != file) k++;
    if (file == nullptr || k == sPending.size()) {
      // Not an output of the run (a caller's own stream): closed as it is.
      if (file != nullptr) fclose(file);
      return;
    }
    deferred = sDeferred;
    output = sPending[k];
    if (deferred) {
      sPending[k].file = nullptr;  // waits for the commit
    } else {
      sPending.erase(sPending.begin() + static_cast<long>(k));
    }
  }
  int reason = CloseToDisk(output.file);
  if (reason == 0 && !deferred && std::rename(output.temporary.c_str(), output.name.c_str()) != 0) {
    reason = errno;
  }
  if (reason != 0) {
    unlink(output.temporary.c_str());
    if (deferred) {
      std::lock_guard<std::mutex> hold(sLock);
      for (size_t k = 0; k < sPending.size(); k++) {
        if (sPending[k].temporary == output.temporary) {
          sPending.erase(sPending.begin() + static_cast<long>(k));
          break;
        }
      }
    }
    CannotWrite(output.name, reason);
  }
}

void discard_outputs() {
  std::lock_guard<std::mutex> hold(sLock);
  DiscardLocked();
}

void DeferOutputs() {
  std::lock_guard<std::mutex> hold(sLock);
  sDeferred = true;
}

void CommitOutputs() {
  // Nothing is put in place from an input that changed under the run.
  CheckInputsUnchanged();
  std::unique_lock<std::mutex> hold(sLock);
  // Every output closed and on disk first.
  for (Pending_& output : sPending) {
    if (output.file == nullptr) continue;
    FILE* file = output.file;
    output.file = nullptr;
    const int reason = CloseToDisk(file);
    if (reason != 0) {
      const std::string name = output.name;
      DiscardLocked();
      hold.unlock();
      CannotWrite(name, reason);
    }
  }
  if (sPending.empty()) {
    CloseJournal();
    return;
  }
  if (sJournal < 0) {
    // Outputs begun before DeferOutputs: put in place one by one.
    std::vector<Pending_> pending;
    pending.swap(sPending);
    hold.unlock();
    for (const Pending_& output : pending) {
      if (std::rename(output.temporary.c_str(), output.name.c_str()) != 0) {
        const int reason = errno;
        unlink(output.temporary.c_str());
        CannotWrite(output.name, reason);
      }
    }
    return;
  }
  // The commit: the renames to come, on disk, then the line that makes them
  // due.  Until that line is on disk, a stop leaves every earlier file.
  std::set<std::string> folders;
  std::string moves;
  for (const Pending_& output : sPending) {
    moves += "move\t" + Escape(output.temporary) + "\t" + Escape(output.name) + "\n";
    folders.insert(FolderOf(output.temporary));
  }
  SyncFolders(folders);
  int reason = WriteAll(sJournal, moves);
  if (reason == 0 && fsync(sJournal) != 0) reason = errno;
  if (reason == 0) reason = WriteAll(sJournal, "commit\n");
  if (reason == 0 && fsync(sJournal) != 0) reason = errno;
  if (reason != 0) {
    const std::string name = sJournalName;
    DiscardLocked();
    hold.unlock();
    CannotWrite(name, reason);
  }
  // From here the new files are the run's result: a stop from now on is
  // finished by the next program started in this folder.
  std::string failedName;
  int failure = 0;
  for (const Pending_& output : sPending) {
    if (std::rename(output.temporary.c_str(), output.name.c_str()) != 0 && failure == 0) {
      failure = errno;
      failedName = output.name;
    }
  }
  SyncFolders(folders);
  for (const Pending_& output : sPending) unlink(output.temporary.c_str());
  sPending.clear();
  CloseJournal();
  hold.unlock();
  if (failure != 0) CannotWrite(failedName, failure);
}

void close_outputs() {
  bool deferred = false;
  {
    std::lock_guard<std::mutex> hold(sLock);
    deferred = sDeferred;
  }
  if (deferred) {
    CommitOutputs();
    return;
  }
  for (;;) {
    FILE* file = nullptr;
    {
      std::lock_guard<std::mutex> hold(sLock);
      if (sPending.empty()) return;
      file = sPending.front().file;
    }
    close_output(file);
  }
}

int RecoverOutputs() {
  int finished = 0;
  DIR* folder = opendir(".");
  if (folder == nullptr) return finished;
  std::vector<std::string> journals;
  const size_t stemSize = std::strlen(kJournalStem);
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, kJournalStem, stemSize) == 0) {
      journals.push_back(entry->d_name);
    }
  }
  closedir(folder);
  for (const std::string& name : journals) {
    {
      std::lock_guard<std::mutex> hold(sLock);
      if (name == sJournalName) continue;  // this run's own
    }
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    // A live run holds its journal's lock.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !StillNamed(fd, name)) {
      close(fd);
      continue;
    }
    std::string text;
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    // Complete lines only: a line cut by the stop counts for nothing.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    const bool committed = !lines.empty() && lines.back() == "commit";
    std::vector<std::string> parts;
    std::set<std::string> gone;
    std::vector<std::pair<std::string, std::string>> moves;
    for (const std::string& line : lines) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string kind = line.substr(0, tab);
      const std::string rest = line.substr(tab + 1);
      if (kind == "part") {
        parts.push_back(Unescape(rest));
      } else if (kind == "gone") {
        gone.insert(Unescape(rest));
      } else if (kind == "move") {
        const size_t second = rest.find('\t');
        if (second != std::string::npos) {
          moves.emplace_back(Unescape(rest.substr(0, second)), Unescape(rest.substr(second + 1)));
        }
      }
    }
    int moved = 0;
    int removed = 0;
    std::set<std::string> folders;
    if (committed) {
      for (const auto& [temporary, final] : moves) {
        if (!IsRegularFile(temporary)) continue;  // already in place
        if (std::rename(temporary.c_str(), final.c_str()) == 0) moved++;
        folders.insert(FolderOf(final));
      }
    }
    for (const std::string& temporary : parts) {
      if (gone.count(temporary) != 0 || !IsRegularFile(temporary)) continue;
      if (unlink(temporary.c_str()) == 0) removed++;
    }
    SyncFolders(folders);
    unlink(name.c_str());
    close(fd);
    if (committed && moved > 0) {
      finished++;
      fprintf(stderr, "%s: put in place the outputs of a run stopped while it did so (%d file%s, "
              "journal '%s')\n", ProgramName(), moved, moved == 1 ? "" : "s", name.c_str());
    } else if (removed > 0) {
      fprintf(stderr, "%s: removed %d unfinished output%s of a run that was stopped (journal "
              "'%s')\n", ProgramName(), removed, removed == 1 ? "" : "s", name.c_str());
    }
  }
  return finished;
}

FILE* begin_output(PendingOutput_* output, const char* fileName) {
  std::snprintf(output->name, sizeof output->name, "%s", fileName);
  std::string temporary;
  output->file = BeginRegistered(fileName, &temporary);
  if (output->file == nullptr) {
    std::random_device random;
    FatalExit(kExitFailure, stderr, "cannot create '%s' (as '%s'): %s\n", fileName,
              TemporaryName(fileName, 0, &random).c_str(), strerror(errno));
  }
  std::snprintf(output->temporary, sizeof output->temporary, "%s", temporary.c_str());
  return output->file;
}

void finish_output(PendingOutput_* output) {
  FILE* file = output->file;
  output->file = nullptr;
  close_output(file);
}

// ---- locks --------------------------------------------------------------------------

void HoldLockFile(const std::string& name, const char* program, const char* what) {
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      FatalExit(kExitFailure, stderr, "%s: cannot create the lock file '%s': %s\n", program,
                name.c_str(), std::strerror(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      char line[400] = "";
      const ssize_t got = pread(fd, line, sizeof line - 1, 0);
      if (got > 0) line[got] = '\0';
      if (char* end = std::strchr(line, '\n')) *end = '\0';
      close(fd);
      FatalExit(kExitFailure, stderr,
                "%s: another process (%s) is running %s (lock file '%s'); not started\n",
                program, Holder(line).c_str(), what, name.c_str());
    }
    // The file may have been removed and made anew between open and flock.
    if (StillNamed(fd, name)) {
      char host[256] = "unknown";
      if (gethostname(host, sizeof host) != 0) std::snprintf(host, sizeof host, "unknown");
      host[sizeof host - 1] = '\0';
      for (char* c = host; *c != '\0'; c++) {
        if (*c == ' ' || *c == '\n') *c = '_';
      }
      char since[32] = "";
      const std::time_t now = std::time(nullptr);
      std::tm utc{};
      gmtime_r(&now, &utc);
      std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", &utc);
      const std::string holder =
          std::to_string(static_cast<long>(getpid())) + " " + host + " " + since + "\n";
      if (ftruncate(fd, 0) != 0 || pwrite(fd, holder.data(), holder.size(), 0) < 0) {
        // The lock holds without the holder's name.
      }
      std::lock_guard<std::mutex> hold(sLock);
      sHeld.push_back({fd, name});
      return;  // fd stays open: the lock lives with the process
    }
    close(fd);
  }
  FatalExit(kExitFailure, stderr, "%s: cannot take the lock file '%s'\n", program, name.c_str());
}

void ReleaseLockFiles() {
  std::lock_guard<std::mutex> hold(sLock);
  for (const Held_& held : sHeld) {
    // Removed while held: a run waiting on it sees it gone and takes a new one.
    unlink(held.name.c_str());
    close(held.fd);
  }
  sHeld.clear();
}

}  // namespace talwick
