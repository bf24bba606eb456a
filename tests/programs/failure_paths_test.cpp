// Runs that fail: the earlier results stay, no cut file takes their place, a
// failed write ends the run with status 1 and the file named, and a program
// that uses the library survives bad inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>
#include <map>
#include <string>

#include "base/fatal.h"
#include "base/files.h"
#include "model/sitefile.h"
#include "programs/pipeline.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/text.h"
#include "tree/newick.h"
#include "tree/tree_fixture.h"
#include "tree/treeout.h"

using namespace talwick;

namespace {

using Files = std::map<std::string, std::string>;

Files Example() {
  return ExampleFiles("kinases",
                      {"control_file", "kinases.nwk", "kinases.pir", "splitdef", "SiteL.crypt"});
}

// The folder's files that no input named, leftovers of a write included.
std::map<std::string, std::string> Written(const ProgramRun& run, const Files& inputs) {
  std::map<std::string, std::string> written;
  for (const auto& [name, text] : run.files) {
    if (inputs.count(name) == 0) written[name] = text;
  }
  return written;
}

TEST(FailedRun, ABadSiteFileAfterAGoodRunKeepsItsAlignmentAndTree) {
  const Files inputs = Example();
  const ProgramRun good = RunTalwick(inputs, {});
  ASSERT_EQ(good.status, 0) << good.err;
  ASSERT_GT(good.File("seq.out").size(), 10000u);

  // The same folder again, with one field of "SiteL.crypt" spoilt.
  Files again = inputs;
  for (const auto& [name, text] : Written(good, inputs)) again[name] = text;
  std::string crypt = inputs.at("SiteL.crypt");
  const size_t field = crypt.find(' ', crypt.find_first_not_of(" "));
  crypt.insert(field + 1, 1, 'x');
  again["SiteL.crypt"] = crypt;
  const ProgramRun bad = RunTalwick(again, {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("SiteL.crypt: record 1"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.File("seq.out"), good.File("seq.out"));
  EXPECT_EQ(bad.File("tree.out"), good.File("tree.out"));
  EXPECT_EQ(Written(bad, again).size(), 0u);  // no temporary file left behind
}

TEST(FailedRun, AWriteBeyondTheFileSizeLimitEndsWithStatusOneNamingTheFile) {
  // 4 blocks of 512 bytes: "tree.out" of the example is larger.
  const Files inputs = Example();
  const struct {
    const char* binary;
    const char* args;
  } programs[] = {{TALWICK_BIN, ""}, {TALWICK_FIT_BIN, " --threads 1"}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.binary);
    // Only the program runs under the limit; its standard error reaches the
    // test through a pipe, which the limit does not touch.
    const ProgramRun run = RunProgram(
        "/bin/sh", inputs,
        {"-c", std::string("(ulimit -f 4; ") + p.binary + p.args +
                   " >/dev/null; echo $? >status) 2>&1 | cat >&2; exit $(cat status)"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write '"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    for (const auto& [name, text] : Written(run, inputs)) {
      if (name == "status") continue;
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
      EXPECT_LE(text.size(), 2048u) << name;
    }
  }
}

TEST(FailedRun, SiteRatesThatAreNotNumbersOrBeyondThePairBoundAreRefused) {
  const Files inputs = Example();
  const std::string crypt = inputs.at("SiteL.crypt");
  // The second field of the first record is its rate.
  const size_t start = crypt.find_first_not_of(" ");
  const size_t rateAt = crypt.find_first_not_of(" ", crypt.find(' ', start));
  const size_t rateEnd = crypt.find(' ', rateAt);
  const std::string pairs = ProgramPath("talwick-pairs");
  const struct {
    std::string binary;
    std::vector<std::string> args;
    const char* rate;
    const char* message;
  } cases[] = {
      {TALWICK_BIN, {}, "nan", "field 2 (rate) is nan; expected a finite number not below 0"},
      {TALWICK_BIN, {}, "-inf", "field 2 (rate) is -inf; expected a finite number"},
      {pairs, {"-", "-", "3"}, "1e308",
       "field 2 (rate) is 1e+308; expected a rate not above 100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Files spoilt = inputs;
    spoilt["SiteL.crypt"] = crypt.substr(0, rateAt) + c.rate + crypt.substr(rateEnd);
    const ProgramRun run = RunProgram(c.binary, spoilt, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("SiteL.crypt: record 1 (line 1"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("nan"), std::string::npos);
    EXPECT_EQ(Written(run, spoilt).count("corrs.out"), 0u);
  }
}

// A program of one's own meets a bad tree, a bad alignment folder and a
// missing parameter file in a row, and then reads a good tree.
TEST(LibraryUse, ThreeBadInputsInARowThenAGoodOne) {
  InTempFolder folder;
  ResetGlobals();
  int refused = 0;
  const auto expectError = [&](const std::function<void()>& body, int status) {
    try {
      body();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.status, status) << error.what();
      EXPECT_NE(std::string(error.what()), "");
      refused++;
    }
  };
  expectError([] { ReadTreeText("((A:1,B:1),,C:1);"); }, 10);
  expectError([] { open_input("no-such-alignment.pir"); }, 1);
  expectError(
      [] {
        int mask[2] = {1, -1};
        double rates[2];
        ReadRates(mask, rates);
      },
      1);
  EXPECT_EQ(refused, 3);
  TreeNode_* tree = ReadTreeText("((A:1,B:1):1,(C:1,D:1):1);");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(counttips(tree, nullptr), 4);
  ResetGlobals();
}

TEST(CommandLine, ExtraWordsAreRefusedAfterTheUsageBlock) {
  const ProgramRun run = RunTalwick(Example(), {"2", "0", "0", "0", "extra"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Noise level (debugging): 0 (0)\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("word 5 ('extra') is one more than the four words"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.files.count("tree.out"), 0u);
}

}  // namespace
