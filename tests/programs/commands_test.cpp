// Whole commands as a user meets them: --help, -h and --version of every
// program of the build, the tab-separated tables, replicates and debugging
// fits.
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/run_program.h"

namespace {

std::vector<std::string> ProgramFiles() {
  std::vector<std::string> files;
  std::istringstream in(TALWICK_PROGRAM_FILES);
  for (std::string file; std::getline(in, file, '|');) files.push_back(file);
  return files;
}

// The bundled example's inputs, with its fitted "SiteL.crypt".
std::map<std::string, std::string> Example() {
  std::map<std::string, std::string> files;
  for (const char* name : {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"}) {
    files[name] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/" + name);
  }
  return files;
}

bool HavePython() {
  return system("command -v python3 >/dev/null 2>&1") == 0;
}

// Runs a command and hands back its status and standard output.
std::pair<int, std::string> Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::map<std::string, std::string> WithSeed(std::map<std::string, std::string> inputs, int seed) {
  std::string& control = inputs["control_file"];
  const size_t at = control.find(" 17\n");
  control.replace(at, 4, " " + std::to_string(seed) + "\n");
  return inputs;
}

// The PIR records of an alignment in FASTA form, 60 residues a line.
std::string PirToFasta(const std::string& pir) {
  std::istringstream in(pir);
  std::string fasta, line;
  while (std::getline(in, line)) {
    if (line.rfind(">P1;", 0) != 0) continue;
    std::string title, residues;
    std::getline(in, title);
    while (std::getline(in, line)) {
      residues += line;
      if (!residues.empty() && residues.back() == '*') break;
    }
    residues.pop_back();
    fasta += ">" + title + "\n";
    for (size_t at = 0; at < residues.size(); at += 60) fasta += residues.substr(at, 60) + "\n";
  }
  return fasta;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

TEST(Commands, EveryProgramAnswersHelpAndVersionWithStatusZero) {
  const auto programs = ProgramFiles();
  ASSERT_GE(programs.size(), 2u);
  const std::string version = TALWICK_PROJECT_VERSION;
  for (const std::string& path : programs) {
    const std::string name = BaseName(path);
    SCOPED_TRACE(name);
    const ProgramRun v = RunProgram(path, {}, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, name + " " + version + "\n");
    EXPECT_EQ(v.err, "");
    // The help word may stand anywhere; nothing is read or written.
    const std::vector<std::vector<std::string>> helpCalls = {
        {"--help"}, {"-h"}, {"2", "0", "0", "1", "--help"}};
    for (const auto& args : helpCalls) {
      const ProgramRun h = RunProgram(path, {}, args);
      EXPECT_EQ(h.status, 0) << args.back();
      EXPECT_EQ(h.err, "");
      EXPECT_TRUE(h.files.empty());
      EXPECT_EQ(h.out.rfind("Usage: " + name + " ", 0), 0u) << h.out;
      for (const char* section : {"\nReads", "\nWrites", "--version", "\nExit statuses:\n"}) {
        EXPECT_NE(h.out.find(section), std::string::npos) << section;
      }
      const std::string last = name + " " + version + " (cite as: Talwick version " + version + ")\n";
      EXPECT_EQ(h.out.substr(h.out.size() - std::min(h.out.size(), last.size())), last);
    }
  }
}

// Any other call keeps the banner and usage block that stored logs hold.
TEST(Commands, OtherWordsStillShowTheBanner) {
  for (const std::string path : {TALWICK_BIN, TALWICK_FIT_BIN}) {
    const ProgramRun run = RunProgram(path, {}, {"--helpme"});
    EXPECT_EQ(run.err.rfind("Talwick version %I%: %E% %U%\n", 0), 0u) << BaseName(path);
  }
}

// The tables beside "SiteL.crypt" and "17_SimSeqs.out" of the bundled example,
// read with Python's csv module and checked row by row.
TEST(Commands, TablesAgreeWithTheSiteAndSimulationFiles) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  auto inputs = Example();
  inputs.erase("SiteL.crypt");
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, inputs, {"--intervals"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  inputs["SiteL.crypt"] = fit.File("SiteL.crypt");
  const ProgramRun run = RunTalwick(inputs);
  ASSERT_EQ(run.status, 0) << run.err;
  InTempFolder folder;
  for (const char* name : {"SiteL.crypt", "SiteL.tsv"}) folder.Write(name, fit.File(name));
  for (const char* name : {"17_SimSeqs.out", "17_SimSeqs.tsv"}) folder.Write(name, run.File(name));
  const auto [status, out] = Capture("python3 " + std::string(TALWICK_SOURCE_DIR) +
                                     "/tests/programs/check_tables.py " + folder.path() + " 17");
  EXPECT_EQ(status, 0) << out;
  // 183 analysed sites; 6 are not fitted (one class is too rare) and 18 end
  // at the rate search's upper end.  Each fitted site's intervals hold its
  // fit.
  EXPECT_EQ(out, "SiteL.tsv rows=183 fitted=177 at_bound=18 17_SimSeqs.tsv rows=183\n");
}

// A debugging fit (loudness above 0) fits the test site only and keeps the
// files of an earlier full fit byte for byte.
TEST(Commands, DebuggingFitLeavesTheEarlierSiteFiles) {
  auto inputs = Example();
  inputs["SiteL.out"] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/SiteL.out");
  inputs["SiteL.tsv"] = "site\trate\n";
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, inputs, {"2", "0", "0", "1"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  for (const char* name : {"SiteL.crypt", "SiteL.out", "SiteL.tsv"}) {
    EXPECT_EQ(fit.File(name), inputs.at(name)) << name;
  }
  // The test site's record in its own file carries the fit.
  const std::string test = fit.File("SiteL.test.crypt");
  EXPECT_EQ(CountOf(test, "\n"), CountOf(inputs.at("SiteL.crypt"), "\n"));
  EXPECT_NE(test.find("\n12 "), std::string::npos);
  EXPECT_EQ(fit.File("SiteL.test.out").front(), '\n');
  EXPECT_EQ(CountOf(fit.File("SiteL.test.tsv"), "\tyes\t"), 1);
  EXPECT_NE(fit.err.find("\ntalwick-fit: loudness 1 fits only the test site 12; wrote "
                         "SiteL.test.crypt, SiteL.test.out and SiteL.test.tsv and left "
                         "SiteL.crypt, SiteL.out and SiteL.tsv as they were\n"),
            std::string::npos);
}

// A run of three replicates writes the files of three plain runs with the
// seeds 17, 18 and 19, on one thread and on two.
TEST(Commands, ReplicatesEqualPlainRunsOnAnyNumberOfThreads) {
  const auto inputs = Example();
  std::map<int, ProgramRun> plain;
  for (int seed : {17, 18, 19}) {
    plain[seed] = RunTalwick(WithSeed(inputs, seed));
    ASSERT_EQ(plain[seed].status, 0) << plain[seed].err;
  }
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const ProgramRun run = RunTalwick(inputs, {"--replicates", "3", "--threads", threads});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain[17].out);
    EXPECT_EQ(run.File("tree.out"), plain[17].File("tree.out"));
    EXPECT_EQ(run.files.size(), inputs.size() + 1 + 3 * 4);
    for (int seed : {17, 18, 19}) {
      const std::string s = std::to_string(seed);
      const ProgramRun& one = plain[seed];
      EXPECT_EQ(run.File("replicates/" + s + ".pir"), one.File("seq.out")) << s;
      EXPECT_EQ(run.File("replicates/" + s + ".fasta"), PirToFasta(one.File("seq.out"))) << s;
      for (const std::string table : {"_SimSeqs.out", "_SimSeqs.tsv"}) {
        EXPECT_EQ(run.File("replicates/" + s + table), one.File(s + table)) << s << table;
      }
    }
    EXPECT_NE(run.err.find("\ntalwick: 3 replicates with the seeds 17 to 19 written into "
                           "replicates/\n"),
              std::string::npos);
  }
  // Replicates differ from each other.
  EXPECT_NE(plain[17].File("seq.out"), plain[18].File("seq.out"));
}

TEST(Commands, BadReplicateOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int seed;
    const char* message;
  };
  const Case cases[] = {
      {{"--replicates"}, 17, "talwick: --replicates needs a whole number from 1 to 1000000, not ''\n"},
      {{"--replicates", "0"}, 17, "needs a whole number from 1 to 1000000, not '0'\n"},
      {{"--replicates=2x"}, 17, "not '2x'\n"},
      {{"--replicates", "2", "--threads", "-1"}, 17,
       "talwick: --threads needs a whole number from 0 to 1024, not '-1'\n"},
      {{"--replicates", "2"}, 2147483647,
       "talwick: 2 replicates from the seed 2147483647 of control_file would need seeds beyond "
       "2147483647\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunTalwick(WithSeed(Example(), c.seed), c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(run.Has("replicates/" + std::to_string(c.seed) + ".pir"));
  }
}

}  // namespace
