// The talwick-fit program on the bundled example: what it writes, and that
// `talwick` reads its "SiteL.crypt" back without a mismatch.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"


namespace {

std::map<std::string, std::string> Example() {
  return ExampleFiles("kinases", {"control_file", "kinases.nwk", "kinases.pir", "splitdef"});
}

TEST(FitProgram, WritesOnlyTheSiteFilesAndTalwickReadsThemBack) {
  const auto inputs = Example();
  ASSERT_FALSE(inputs.at("kinases.pir").empty());
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, inputs);
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.err.rfind("Talwick version %I%: %E% %U%\nFormat: pemblex", 0), 0u);
  std::vector<std::string> written;
  for (const auto& [name, text] : fit.files) {
    if (inputs.count(name) == 0) written.push_back(name);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"SiteL.crypt", "SiteL.out", "SiteL.tsv"}));

  // One record per fitted site, in the layout "%d %f %f %f class1 class2",
  // carrying the values of the program's "site ..." lines.
  const std::regex record(R"((\d+) (-?\d+\.\d{6}) (\d\.\d{6}) (-?\d+\.\d{6}) ([A-Z]+) ([A-Z]+))");
  const std::regex siteLine(R"(site (\d+) rate (\S+) freq (\S+) likelihood: +(\S+))");
  std::vector<std::string> siteLines;
  for (const std::string& line : Lines(fit.out)) {
    if (line.rfind("site ", 0) == 0) siteLines.push_back(line);
  }
  const auto records = Lines(fit.File("SiteL.crypt"));
  ASSERT_GT(records.size(), 10u);
  ASSERT_EQ(records.size(), siteLines.size());
  int previous = -1;
  for (size_t k = 0; k < records.size(); k++) {
    std::smatch r, s;
    ASSERT_TRUE(std::regex_match(records[k], r, record)) << records[k];
    ASSERT_TRUE(std::regex_match(siteLines[k], s, siteLine)) << siteLines[k];
    EXPECT_GT(std::stoi(r[1]), previous);
    previous = std::stoi(r[1]);
    for (int field = 1; field <= 4; field++) EXPECT_EQ(r[field], s[field]) << records[k];
  }
  EXPECT_EQ(fit.File("SiteL.out").front(), '\n');
  EXPECT_EQ(CountOf(fit.File("SiteL.out"), "\nSite "), static_cast<int>(records.size()));

  auto again = inputs;
  again["SiteL.crypt"] = fit.File("SiteL.crypt");
  const ProgramRun run = RunTalwick(again);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Mismatching"), std::string::npos);
  EXPECT_EQ(run.err.find("errors while reading"), std::string::npos);
  EXPECT_NE(run.err.find("Simple Model done.\n"), std::string::npos);
  EXPECT_TRUE(run.Has("seq.out"));
}

// Above loudness 0 only the test site (12 in the example) is fitted; every
// other selected site keeps the start rate and a log-likelihood of 0.
TEST(FitProgram, LoudRunFitsOnlyTheTestSite) {
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, Example(), {"2", "0", "0", "1"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.err.find("Only performing analysis on the one test site!\n\n"), std::string::npos);
  EXPECT_EQ(CountOf(fit.out, "\nsite "), 1);
  EXPECT_NE(fit.out.find("\nsite 12 rate "), std::string::npos);
  // A debugging run keeps its records apart from those of a full fit.
  EXPECT_FALSE(fit.Has("SiteL.crypt"));
  ASSERT_GT(Lines(fit.File("SiteL.test.crypt")).size(), 10u);
  for (const std::string& line : Lines(fit.File("SiteL.test.crypt"))) {
    if (line.rfind("12 ", 0) == 0) {
      EXPECT_EQ(line.find(" 1.000000 "), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(" 1.000000 "), std::string::npos) << line;
      EXPECT_NE(line.find(" 0.000000 "), std::string::npos) << line;
    }
  }
}

// A row whose name no tip carries is left out of the fit as of every other
// stage: the share of one sequence that decides which columns are fitted
// counts the rows in the tree.
TEST(FitProgram, RowWithoutATipChangesNoFit) {
  auto inputs = ExampleFiles("villin", {"control_file", "villin.nwk", "villin.pir", "splitdef"});
  ASSERT_FALSE(inputs.at("villin.pir").empty());
  const ProgramRun alone = RunProgram(TALWICK_FIT_BIN, inputs, {"--intervals"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  ASSERT_GT(CountOf(alone.out, "\nsite "), 10);
  inputs["villin.pir"] += ">P1;NOT_IN_TREE\nNOT_IN_TREE\nMLSDEDFKAVFG-MTRSAFANLPLWKQQNLKKEKGLF*\n";
  const ProgramRun extra = RunProgram(TALWICK_FIT_BIN, inputs, {"--intervals"});
  ASSERT_EQ(extra.status, 0) << extra.err;
  EXPECT_NE(extra.err.find("'NOT_IN_TREE'"), std::string::npos) << extra.err;
  EXPECT_EQ(extra.out, alone.out);
  for (const char* name : {"SiteL.crypt", "SiteL.out", "SiteL.tsv"}) {
    EXPECT_EQ(extra.File(name), alone.File(name)) << name;
  }
}

TEST(FitProgram, MissingControlFileEndsAfterTheUsageBlock) {
  const ProgramRun fit = RunProgram(TALWICK_FIT_BIN, {});
  EXPECT_NE(fit.out.find("can't open 'control_file', peabrain\n"), std::string::npos);
  EXPECT_NE(fit.err.find("\tNoise level (debugging): 0 (0)\n"), std::string::npos);
  EXPECT_TRUE(fit.files.empty());
}

}  // namespace
