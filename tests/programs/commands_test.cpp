// Whole commands as a user meets them: --help, -h and --version of every
// program of the build.
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

std::vector<std::string> ProgramFiles() {
  std::vector<std::string> files;
  std::istringstream in(TALWICK_PROGRAM_FILES);
  for (std::string file; std::getline(in, file, '|');) files.push_back(file);
  return files;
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

}  // namespace
