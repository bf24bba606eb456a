// Quiet runs: the same files and standard output, and on standard error only
// the lines that begin with the program's name, or the message of a failure.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"

namespace {

TEST(QuietRun, EveryProgramWritesTheSameFilesWithoutTheDesignsProgressLines) {
  const auto inputs = ExampleFiles(
      "kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"});
  const struct {
    const char* program;
    std::vector<std::string> args;
  } runs[] = {
      {"talwick", {}},       {"talwick", {"--replicates", "2"}}, {"talwick-fit", {"--threads", "1"}},
      {"talwick-colour", {"12"}}, {"talwick-pairs", {"-", "-", "3"}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.program);
    const std::string binary = ProgramPath(r.program);
    const ProgramRun loud = RunProgram(binary, inputs, r.args);
    std::vector<std::string> quietArgs = r.args;
    quietArgs.insert(quietArgs.begin(), "--quiet");
    const ProgramRun quiet = RunProgram(binary, inputs, quietArgs);
    ASSERT_EQ(loud.status, 0) << loud.err;
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, loud.out);
    EXPECT_EQ(quiet.files, loud.files);
    EXPECT_NE(loud.err.find("Talwick version"), std::string::npos);
    // What stays is what the loud run said in the program's own lines.
    std::string kept;
    std::istringstream lines(loud.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(std::string(r.program) + ":", 0) == 0) kept += line + "\n";
    }
    EXPECT_EQ(quiet.err, kept);
  }
}

TEST(QuietRun, AFailureStillSaysWhy) {
  const ProgramRun run = RunProgram(ProgramPath("talwick"), {}, {"-q"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "can't open 'control_file', peabrain\n"
            "talwick: cannot open 'control_file': No such file or directory\n");
}

}  // namespace
