// Writes a data set at the system's fixed limits into a folder: a 300-tip tree
// with branch lengths, 300 sequences of 1000 sites in PIR form, a residue
// scale, a control file and matching site parameters.  Every column holds two
// residues with different scale values and no gap, so every site is analysed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>


namespace limits_data {

constexpr int kTips = 300;
constexpr int kSites = 1000;

inline std::string Subtree(int first, int count, unsigned* state) {
  char length[32];
  snprintf(length, sizeof length, ":%.3f", 0.01 + (rand_r(state) % 1000) / 4000.0);
  std::string text;
  if (count == 1) {
    text.append("T").append(std::to_string(first)).append(length);
    return text;
  }
  const int left = 1 + rand_r(state) % (count - 1);
  text.append("(").append(Subtree(first, left, state)).append(",");
  text.append(Subtree(first + left, count - left, state)).append(")").append(length);
  return text;
}

inline void Write(const std::string& dir, const std::string& name, const std::string& text) {
  FILE* f = fopen((dir + "/" + name).c_str(), "w");
  if (f == nullptr) {
    perror(name.c_str());
    std::exit(1);
  }
  fputs(text.c_str(), f);
  fclose(f);
}

// Fills dir with tree.nwk, seqs.pir, splitdef, control_file and SiteL.crypt.
inline void Make(const std::string& dir, unsigned seed = 7) {
  unsigned state = seed;
  const int left = kTips / 2;
  std::string tree = "(";
  tree.append(Subtree(0, left, &state)).append(",").append(Subtree(left, kTips - left, &state));
  tree.append(");\n");
  Write(dir, "tree.nwk", tree);

  std::string pir;
  for (int t = 0; t < kTips; t++) {
    std::string row;
    for (int s = 0; s < kSites; s++) row += (rand_r(&state) % 3 == 0) ? 'R' : 'A';
    if (t == 0) row.assign(kSites, 'R');  // row 0 holds R and
    if (t == 1) row.assign(kSites, 'A');  // row 1 holds A at every site
    row += '*';
    const std::string name = std::to_string(t);
    pir.append(">P1;T").append(name).append("\nT").append(name).append("\n");
    for (size_t at = 0; at < row.size(); at += 60) pir.append(row, at, 60).append("\n");
  }
  Write(dir, "seqs.pir", pir);
  Write(dir, "splitdef",
        "A R N D C Q E G H I L K M F P S T W Y V\n"
        "1.8 -4.5 -3.5 -3.5 2.5 -3.5 -3.5 -0.4 -3.2 4.5\n"
        "3.8 -3.9 1.9 2.8 -1.6 -0.8 -0.7 -0.9 -1.3 4.2\n");
  Write(dir, "control_file", "tree.nwk seqs.pir 0 1.0 2.0 17 0 0 0 0 0 0\n");
  std::string crypt;
  char line[80];
  for (int s = 0; s < kSites; s++) {
    snprintf(line, sizeof line, "%d %f %f %f R A\n", s, 0.5 + (s % 10) / 5.0, 0.4, -100.0);
    crypt += line;
  }
  Write(dir, "SiteL.crypt", crypt);
}

// A fresh folder under /tmp holding the data set.
inline std::string MakeFolder() {
  char pattern[] = "/tmp/talwick_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    perror("mkdtemp");
    std::exit(1);
  }
  Make(dir);
  return dir;
}

inline bool RemoveFolder(const std::string& dir) {
  const std::string clean = "rm -rf '" + dir + "'";
  return std::system(clean.c_str()) == 0;
}

// Runs a program of the build in dir with standard output to outFile there
// (or nowhere) and standard error nowhere; returns true when it ends with 0.
// Runs binary (with one option word when option is not null) in dir.
inline bool RunIn(const std::string& dir, const char* binary, const char* outFile = nullptr,
                  const char* option = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int quiet = open("/dev/null", O_WRONLY);
    const int out = outFile == nullptr ? quiet : open(outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(quiet, 2);
    execl(binary, binary, option, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace limits_data
