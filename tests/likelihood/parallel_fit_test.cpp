// talwick-fit on several threads: the same files and lines for every thread
// count, the option's refusals, and site files that a stopped fit leaves
// whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "likelihood/parallel_fit.h"
#include "support/run_program.h"
#include "support/text.h"

namespace {

// A random tree of `tips` tips and an alignment of two residues, 'A' and 'R'
// (on opposite sides of the scale in "splitdef"), whose first column class
// has a frequency of the column's own; every seventh column holds a single
// 'R' (left unfitted) and every eleventh is constant (not selected).
std::map<std::string, std::string> RandomCase(int tips, int sites, unsigned seed) {
  unsigned state = seed;
  auto next = [&state](unsigned range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  std::function<void(int, int, std::string*)> subtree = [&](int first, int count,
                                                             std::string* text) {
    char length[32];
    snprintf(length, sizeof length, ":%.4f", 0.01 + next(1000) / 4000.0);
    if (count == 1) {
      text->append("T").append(std::to_string(first)).append(length);
      return;
    }
    const int left = 1 + static_cast<int>(next(static_cast<unsigned>(count - 1)));
    text->append("(");
    subtree(first, left, text);
    text->append(",");
    subtree(first + left, count - left, text);
    text->append(")").append(length);
  };
  const int half = tips / 2;
  std::map<std::string, std::string> files;
  std::string tree = "(";
  subtree(0, half, &tree);
  tree.append(",");
  subtree(half, tips - half, &tree);
  files["tree.nwk"] = tree.append(");\n");
  std::vector<std::string> rows(tips);
  for (int s = 0; s < sites; s++) {
    const unsigned share = 50 + next(900);  // per mille of 'R'
    for (int t = 0; t < tips; t++) {
      char letter = next(1000) < share ? 'R' : 'A';
      if (s % 7 == 3) letter = t == 5 ? 'R' : 'A';
      if (s % 11 == 4) letter = 'A';
      rows[t] += letter;
    }
  }
  std::string pir;
  for (int t = 0; t < tips; t++) {
    const std::string name = std::string("T").append(std::to_string(t));
    pir.append(">P1;").append(name).append("\n").append(name).append("\n");
    const std::string row = std::string(rows[t]).append("*");
    for (size_t at = 0; at < row.size(); at += 60) pir.append(row, at, 60).append("\n");
  }
  files["seqs.pir"] = pir;
  files["splitdef"] =
      "A R N D C Q E G H I L K M F P S T W Y V\n"
      "1.8 -4.5 -3.5 -3.5 2.5 -3.5 -3.5 -0.4 -3.2 4.5\n"
      "3.8 -3.9 1.9 2.8 -1.6 -0.8 -0.7 -0.9 -1.3 4.2\n";
  files["control_file"] = "tree.nwk seqs.pir 0 1.0 2.0 17 0 0 0 0 0 0\n";
  return files;
}

TEST(ParallelFit, EveryThreadCountWritesTheSameFilesAndLinesInSiteOrder) {
  const auto inputs = RandomCase(40, 400, 3);
  const ProgramRun one = RunProgram(TALWICK_FIT_BIN, inputs, {"--threads", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_GT(CountOf(one.out, "\nsite "), 300);
  EXPECT_GT(CountOf(one.out, "likelihood:    0.000000\n"), 40);  // the unfitted columns
  // The site files are renamed into place once complete: nothing else is left.
  std::vector<std::string> written;
  for (const auto& [name, text] : one.files) {
    if (inputs.count(name) == 0) written.push_back(name);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"SiteL.crypt", "SiteL.out", "SiteL.tsv"}));
  const std::vector<std::vector<std::string>> others = {
      {"--threads", "2"}, {"--threads=4"}, {"--threads", "3", "2", "0", "0", "0"}, {}};
  for (const auto& args : others) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProgramRun run = RunProgram(TALWICK_FIT_BIN, inputs, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, one.out);
    // More threads than the usable cores run as many as there are cores, with
    // one line that says so.
    std::string err = run.err;
    const int asked = args.empty() ? 0 : std::atoi(args[0] == "--threads" ? args[1].c_str() : "4");
    const size_t capped = err.find("talwick-fit: " + std::to_string(asked) + " threads asked");
    if (asked > talwick::UsableCores()) {
      ASSERT_NE(capped, std::string::npos) << err;
      const size_t end = err.find('\n', capped);
      EXPECT_EQ(err.substr(capped, end - capped),
                "talwick-fit: " + std::to_string(asked) +
                    " threads asked for, but the process may use " +
                    std::to_string(talwick::UsableCores()) + " cores; running " +
                    std::to_string(talwick::UsableCores()));
      err.erase(capped, end + 1 - capped);
    }
    EXPECT_EQ(err, one.err);
    EXPECT_EQ(run.files, one.files);
  }
}

// Each site's intervals are found on the thread that fits it: the table with
// intervals is the same for every thread count, and it differs from the plain
// one only in the interval columns and at_bound.
TEST(ParallelFit, IntervalsAreTheSameForEveryThreadCount) {
  const auto inputs = RandomCase(30, 120, 5);
  const ProgramRun plain = RunProgram(TALWICK_FIT_BIN, inputs, {"--threads", "1"});
  const ProgramRun one = RunProgram(TALWICK_FIT_BIN, inputs, {"--threads", "1", "--intervals"});
  const ProgramRun two = RunProgram(TALWICK_FIT_BIN, inputs, {"--intervals", "--threads=2"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.File("SiteL.tsv"), one.File("SiteL.tsv"));
  EXPECT_EQ(one.File("SiteL.crypt"), plain.File("SiteL.crypt"));
  EXPECT_EQ(one.File("SiteL.out"), plain.File("SiteL.out"));
  EXPECT_EQ(one.out, plain.out);
  EXPECT_EQ(CountOf(one.File("SiteL.tsv"), "\tNA\tNA\tNA\tNA\t"),
            CountOf(one.File("SiteL.tsv"), "\tno\tNA\tNA\tNA\tNA\tNA\t"));  // unfitted only
  EXPECT_GT(CountOf(plain.File("SiteL.tsv"), "\tNA\tNA\tNA\tNA\t"), 80);
}

// The conditional fit, the integrated fit and both together: the same
// files and lines for every thread count, the same site when the test site is
// fitted alone on the calling thread, and other numbers than the plain fit's.
TEST(ParallelFit, ConditionalFitIsTheSameForEveryThreadCountAndForTheTestSiteAlone) {
  const auto inputs = RandomCase(30, 120, 5);
  const ProgramRun plain = RunProgram(TALWICK_FIT_BIN, inputs, {"--threads", "1", "--intervals"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::vector<std::string>> fits = {
      {"--conditional"}, {"--integrate-frequency"}, {"--integrate-frequency", "--conditional"}};
  std::vector<std::string> crypts;
  for (const std::vector<std::string>& flags : fits) {
    SCOPED_TRACE(flags.back() + " " + flags.front());
    const auto with = [&flags](std::vector<std::string> more) {
      more.insert(more.begin(), flags.begin(), flags.end());
      return more;
    };
    const ProgramRun one = RunProgram(TALWICK_FIT_BIN, inputs, with({"--threads", "1", "--intervals"}));
    const ProgramRun two = RunProgram(TALWICK_FIT_BIN, inputs, with({"--intervals", "--threads=2"}));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, one.out);
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(two.files, one.files);
    EXPECT_EQ(one.err.find("talwick-fit: fitting each site with its likelihood conditioned") !=
                  std::string::npos,
              flags.back() == "--conditional");
    EXPECT_NE(one.File("SiteL.crypt"), plain.File("SiteL.crypt"));
    crypts.push_back(one.File("SiteL.crypt"));
    EXPECT_EQ(Lines(one.File("SiteL.crypt")).size(), Lines(plain.File("SiteL.crypt")).size());
    // The same columns are fitted.
    EXPECT_EQ(CountOf(one.out, "likelihood:    0.000000\n"),
              CountOf(plain.out, "likelihood:    0.000000\n"));

    // Test site 0 alone (loudness 1), fitted by the one-thread routine.
    const ProgramRun alone =
        RunProgram(TALWICK_FIT_BIN, inputs, with({"--intervals", "2", "0", "0", "1"}));
    ASSERT_EQ(alone.status, 0) << alone.err;
    const auto firstRow = [](const std::string& table) {
      const std::vector<std::string> rows = Lines(table);
      return rows.size() > 1 ? rows[1] : std::string();
    };
    ASSERT_EQ(firstRow(one.File("SiteL.tsv")).rfind("0\t", 0), 0u);
    EXPECT_NE(firstRow(one.File("SiteL.tsv")).find("\tyes\t"), std::string::npos);
    EXPECT_EQ(firstRow(alone.File("SiteL.test.tsv")), firstRow(one.File("SiteL.tsv")));
    EXPECT_NE(firstRow(plain.File("SiteL.tsv")), firstRow(one.File("SiteL.tsv")));
  }
  EXPECT_NE(crypts[0], crypts[2]);
  EXPECT_NE(crypts[1], crypts[2]);
}

TEST(ParallelFit, RefusesAThreadCountThatIsNoWholeNumberInRange) {
  const auto inputs = RandomCase(6, 20, 5);
  const std::vector<std::vector<std::string>> refused = {
      {"--threads"}, {"--threads", "x"}, {"--threads=-1"}, {"--threads", "5000"}, {"--threads=2x"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(args.back());
    const ProgramRun run = RunProgram(TALWICK_FIT_BIN, inputs, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("talwick-fit: --threads ", 0), 0u) << run.err;
    EXPECT_FALSE(run.Has("SiteL.crypt"));
  }
}

// A fit stopped by a signal while it works leaves the earlier site files as
// they were, and no half-written file in their place.
TEST(ParallelFit, StoppedFitLeavesThePreviousSiteFiles) {
  InTempFolder folder;
  for (const auto& [name, text] : RandomCase(300, 1000, 9)) folder.Write(name, text);
  folder.Write("SiteL.crypt", "earlier fit\n");
  folder.Write("SiteL.out", "earlier report\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(quiet, 2);
    execl(TALWICK_FIT_BIN, TALWICK_FIT_BIN, "--threads", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Stop it once it has fitted its first sites.
  for (int wait = 0; wait < 3000 && CountOf(folder.Read("stdout.txt"), "\nsite ") < 3; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the fit ended before it was stopped";
  EXPECT_GT(CountOf(folder.Read("stdout.txt"), "\nsite "), 2);
  EXPECT_EQ(folder.Read("SiteL.crypt"), "earlier fit\n");
  EXPECT_EQ(folder.Read("SiteL.out"), "earlier report\n");
}

}  // namespace
