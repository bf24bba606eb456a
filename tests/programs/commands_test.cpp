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
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, inputs);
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
  // at the rate search's upper end.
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

}  // namespace
