// Whole runs through site selection: the mask records on standard output, the
// kept sites and the metric echo on standard error, and the in-tree records of
// "seq.out".  The fixture in tests/data/run holds a four-tip tree and five
// sequences, the fifth (all gaps and X) outside the tree.  With its "splitdef"
// L and I share a value, as do D and E:
//   site      0  1  2  3  4  5  6  7
//   in tree  GGAA AAGG VVVV LLLI KKRR DEDD RR-R CCCW
//   counted   2  2  0  2  2  2  0  2     (two characters, no gap)
//   in use    1  1  0  0  1  0  0  1     (two metric values, no gap)
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"


namespace {

std::map<std::string, std::string> Fixture() {
  std::map<std::string, std::string> files;
  for (const char* name : {"control_file", "trees.nwk", "family.pir", "splitdef", "SiteL.crypt"}) {
    files[name] = TestData(std::string("run/") + name);
  }
  return files;
}

const char kMetricEcho[] =
    "\nResidue Metric Incorporated: \n"
    "     G     A     V     L     I     M     F     P     S     T     C     N     Q     Y     W"
    "     D     E     H     K     R\n"
    "   1.0   2.0   3.0   4.0   4.0   5.0   6.0   7.0   8.0   9.0  10.0  11.0  12.0  13.0  14.0"
    "  15.0  15.0  17.0  18.0  19.0\n\n";

const char* const kProgress[] = {
    "Tree read next.\n",
    "Tree read.\n",
    "Seqs read.\n",
    "Seq/tree compared.\n",
    "ExtraTips removed\n",
    "ExtraInternode removed\n",
    "Tree rearranged.\n",
    "NumResMask made,\n",
    "Got freqs.\n",
    "Made splitdef. \n",
    "    0     1     4     7 \n",
    "Use masks had (getfreqs, splitdef2). \n",
    "alignments printed. \n",
    "Simple Model done.\n",
};

TEST(SiteSelectionRun, MaskRecordsOnStandardOutputAndKeptSitesOnStandardError) {
  ProgramRun run = RunTalwick(Fixture());
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.out, TestData("run/mask_records.out"));
  size_t at = 0;
  for (const char* line : kProgress) {
    const size_t found = run.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << run.err;
    at = found + 1;
  }
  const size_t echo = run.err.find(kMetricEcho);
  EXPECT_NE(echo, std::string::npos) << run.err;
  EXPECT_LT(run.err.find("Got freqs.\n"), echo);
  EXPECT_GT(run.err.find("Made splitdef. \n"), echo);
  // "seq.out" holds the four tree sequences in file order; E stays out.
  const std::string& seqOut = run.File("seq.out");
  size_t from = 0;
  for (const char* header : {">P1;A\nA\n", ">P1;B\nB\n", ">P1;C\nC\n", ">P1;D\nD\n"}) {
    const size_t found = seqOut.find(header, from);
    ASSERT_NE(found, std::string::npos) << header << seqOut;
    from = found + 1;
  }
  EXPECT_EQ(CountOf(seqOut, ">P1;"), 4) << seqOut;
  EXPECT_EQ(CountOf(seqOut, "*\n"), 4) << seqOut;
}

TEST(SiteSelectionRun, NegativeLoudnessSilencesOnlyTheMaskRecords) {
  ProgramRun loud = RunTalwick(Fixture(), {"2", "0", "0", "0"});
  ProgramRun quiet = RunTalwick(Fixture(), {"2", "0", "0", "-1"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(loud.out, TestData("run/mask_records.out"));
  // Standard error differs only in the echoed noise level.
  std::string expected = loud.err;
  const std::string level = "\tNoise level (debugging): 0 (0)\n";
  ASSERT_NE(expected.find(level), std::string::npos);
  expected.replace(expected.find(level), level.size(), "\tNoise level (debugging): 0 (-1)\n");
  EXPECT_EQ(quiet.err, expected);
}

TEST(SiteSelectionRun, MissingOrShortSplitdefEndsTheRunAfterTheCountMasks) {
  std::map<std::string, std::string> files = Fixture();
  files.erase("splitdef");
  ProgramRun missing = RunTalwick(files);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.substr(missing.out.find(">P1;ones")),
            ">P1;ones\nones\n013457*\ncan't open 'splitdef', peabrain\n");
  files["splitdef"] = "G A V L I M F P S T C N Q Y W D E H K R\n1 2 3\n";
  ProgramRun shortFile = RunTalwick(files);
  EXPECT_EQ(shortFile.status, 1);
  EXPECT_NE(shortFile.err.find("Got freqs.\ntalwick: splitdef: the file ends before value 4 of the 20\n"),
            std::string::npos)
      << shortFile.err;
}

}  // namespace
