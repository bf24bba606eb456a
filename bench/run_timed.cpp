// run_timed OUT COMMAND [ARGS...]: runs COMMAND, waits for it and writes
// "user system wall peakKiB" to OUT from the child's own resource use, with
// microsecond resolution (time(1) gives hundredths, too coarse for runs of a
// few hundredths of a second).  Exits with the command's status.  Used by
// side_by_side.sh, which builds it.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_timed OUT COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::perror(argv[2]);
    return 127;
  }
  int status = 0;
  rusage use{};
  if (wait4(child, &status, 0, &use) != child) {
    std::perror("wait4");
    return 127;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 127;
  }
  std::fprintf(out, "%.6f %.6f %.6f %ld\n",
               static_cast<double>(use.ru_utime.tv_sec) + use.ru_utime.tv_usec / 1e6,
               static_cast<double>(use.ru_stime.tv_sec) + use.ru_stime.tv_usec / 1e6, wall,
               use.ru_maxrss);
  std::fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;
}
