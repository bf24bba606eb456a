// Whole runs on input as users bring it: CRLF files, lower-case letters and '.'
// in the alignment, values that make no sense, support values in the tree,
// names that do not match, and the inputs that fuzzing found to go wrong.
// Every refusal ends with status 1 (10 for the tree's misplaced characters)
// and a message naming the file and the place.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using Files = std::map<std::string, std::string>;

// The small four-tip run of tests/data/run: sites 0, 1, 4 and 7 are kept.
Files SmallRun() {
  Files files;
  for (const char* name : {"control_file", "trees.nwk", "family.pir", "splitdef", "SiteL.crypt"}) {
    files[name] = TestData(std::string("run/") + name);
  }
  return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Crlf(const std::string& text) {
  return Replace(text, "\n", "\r\n");
}

ProgramRun Fit(const Files& files, const std::vector<std::string>& args = {}) {
  return RunProgram(TALWICK_FIT_BIN, files, args);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(RealInput, CrlfFilesGiveTheResultsOfLfFiles) {
  const Files lf = SmallRun();
  Files crlf;
  for (const auto& [name, text] : lf) crlf[name] = Crlf(text);
  // A line break inside the tree, after a comma, as tree writers wrap long trees.
  crlf["trees.nwk"] = "((A:1,B:1):1,\r\n(C:1,D:1):1);\r\n";

  const ProgramRun a = RunTalwick(lf);
  const ProgramRun b = RunTalwick(crlf);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  for (const char* name : {"tree.out", "seq.out", "17_SimSeqs.out"}) {
    EXPECT_EQ(a.File(name), b.File(name)) << name;
  }

  const ProgramRun fitA = Fit(lf);
  const ProgramRun fitB = Fit(crlf);
  ASSERT_EQ(fitA.status, 0) << fitA.err;
  ASSERT_EQ(fitB.status, 0) << fitB.err;
  EXPECT_EQ(fitA.File("SiteL.crypt"), fitB.File("SiteL.crypt"));
  EXPECT_EQ(fitA.File("SiteL.out"), fitB.File("SiteL.out"));
}

TEST(RealInput, ColumnSummaryAndUnmatchedNamesAreReported) {
  const ProgramRun run = RunTalwick(SmallRun());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err,
                  "Use masks had (getfreqs, splitdef2). \n"
                  "talwick: kept 4 of 8 columns: 1 with a gap, 0 with an 'X', 0 with a letter that "
                  "is no residue, 3 constant in the property\n"))
      << run.err;
  EXPECT_TRUE(Has(run.err,
                  "Seq/tree compared.\n"
                  "talwick: warning: 1 sequence has no tree tip and is left out: 'E'\n"));

  Files files = SmallRun();
  files["trees.nwk"] = "((A:1,B:1):1,(C:1,(D:1,Q:1):1):1);";
  const ProgramRun extra = RunTalwick(files);
  ASSERT_EQ(extra.status, 0) << extra.err;
  EXPECT_TRUE(
      Has(extra.err, "talwick: warning: 1 tree tip has no sequence and is left out: 'Q'\n"));

  // Past 20 names, the rest are counted.
  std::string tree = "D:1";
  for (int i = 24; i >= 0; i--) tree = "(T" + std::to_string(i) + ":1," + tree + "):1";
  tree = "(A:1,B:1,(C:1," + tree + "):1);";
  files["trees.nwk"] = tree;
  const ProgramRun many = RunTalwick(files);
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_TRUE(Has(many.err,
                  "talwick: warning: 25 tree tips have no sequence and are left out: "
                  "'T0', 'T1', "));
  EXPECT_TRUE(Has(many.err, "'T19' and 5 more\n")) << many.err;
}

TEST(RealInput, LowerCaseAndDotsKeepTheirMeaningWithAWarning) {
  // A lower-case letter is no residue: site 0 of A ('g') leaves G and A from
  // the others, so the site stays; '.' at site 4 of A is no gap, so site 4
  // (K against R) stays too.  The results are those of the plain file.
  Files files = SmallRun();
  files["family.pir"] = Replace(files["family.pir"], "GAVLKDRC*", "gAVL.DRC*");
  const ProgramRun plain = RunTalwick(SmallRun());
  const ProgramRun run = RunTalwick(files);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err,
                  "talwick: warning: 'family.pir' holds 1 lower-case letter in 1 sequence; they "
                  "count as no residue (only the capitals GAVLIMFPSTCNQYWDEHKR are residues)\n"));
  EXPECT_TRUE(Has(run.err,
                  "talwick: warning: 'family.pir' holds '.' in 1 column; '.' is no gap for the "
                  "masks and missing data for the likelihood (only '-' makes a column gapped)\n"));
  EXPECT_EQ(run.File("17_SimSeqs.out"), plain.File("17_SimSeqs.out"));

  // Nothing but lower case: no site, and talwick-fit refuses to write an empty file.
  Files lower = SmallRun();
  for (const char* row : {"GAVLKDRC*", "GAVLKERC*", "AGVLRD-C*", "AGVIRDRW*"}) {
    std::string low = row;
    for (char& c : low) c = static_cast<char>(tolower(c));
    lower["family.pir"] = Replace(lower["family.pir"], row, low);
  }
  lower.erase("SiteL.crypt");
  const ProgramRun fit = Fit(lower);
  EXPECT_EQ(fit.status, 1);
  EXPECT_TRUE(Has(fit.err,
                  "talwick-fit: kept 0 of 8 columns: 1 with a gap, 0 with an 'X', 7 with a letter "
                  "that is no residue, 0 constant in the property\n"))
      << fit.err;
  EXPECT_TRUE(Has(fit.err,
                  "talwick-fit: warning: 'family.pir' holds 31 lower-case letters in 4 "
                  "sequences"));
  EXPECT_TRUE(Has(fit.err,
                  "talwick-fit: no column of 'family.pir' is kept, so there is no site "
                  "to fit and no SiteL.crypt is written"));
  EXPECT_FALSE(fit.Has("SiteL.crypt"));
}

TEST(RealInput, SenselessControlValuesAreRefusedAtTheirToken) {
  struct Case {
    const char* numbers;  // line 3 of control_file
    const char* message;
  };
  const Case cases[] = {
      {"0 0 2.0 17",
       "line 3, token 4 (starting rate): expected a finite number above 0, found '0'"},
      {"0 -1 2.0 17",
       "line 3, token 4 (starting rate): expected a finite number above 0, found '-1'"},
      {"0 -inf 2.0 17",
       "line 3, token 4 (starting rate): expected a finite number above 0, found '-inf'"},
      {"0 inf 2.0 17",
       "line 3, token 4 (starting rate): expected a finite number above 0, found 'inf'"},
      {"0 nan 2.0 17",
       "line 3, token 4 (starting rate): expected a finite number above 0, found 'nan'"},
      {"0 1e400 2.0 17",
       "line 3, token 4 (starting rate): expected a finite number above 0, found '1e400'"},
      {"0 1e-310 2.0 17", "line 3, token 4 (starting rate): expected a finite number above 0"},
      {"0 1,5 2.0 17", "line 3, token 4 (starting rate): expected a number, found '1,5'"},
      {"0 1.0 0 17", "line 3, token 5 (factor): expected a finite number above 0, found '0'"},
      {"0 1.0 2.0 1.5", "line 3, token 6 (random seed): expected a whole number, found '1.5'"},
      {"0.5 1.0 2.0 17", "line 3, token 3 (test site): expected a whole number, found '0.5'"},
      {"99999999999 1.0 2.0 17", "line 3, token 3 (test site): expected a whole number"},
  };
  for (const Case& c : cases) {
    Files files = SmallRun();
    files["control_file"] = std::string("trees.nwk\nfamily.pir\n") + c.numbers + "\n0 0 0 0 0\n0\n";
    const ProgramRun run = RunTalwick(files);
    EXPECT_EQ(run.status, 1) << c.numbers;
    EXPECT_TRUE(Has(run.err, std::string("talwick: control_file, ") + c.message)) << run.err;
    EXPECT_FALSE(run.Has("17_SimSeqs.out"));
  }
}

TEST(RealInput, SupportValuesInTheTreeAreIgnoredWithOneLine) {
  Files files = SmallRun();
  const ProgramRun plain = RunTalwick(files);
  files["trees.nwk"] = "((A:1,B:1)0.95:1,(C:1,D:1)0.8:1);";
  const ProgramRun run = RunTalwick(files);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run.err,
                  "Tree read next.\ntalwick: 'trees.nwk': 2 labels after ')' (support values or "
                  "inner node names) read and ignored\nTree read.\n"))
      << run.err;
  EXPECT_EQ(run.File("tree.out"), plain.File("tree.out"));
  EXPECT_EQ(run.File("seq.out"), plain.File("seq.out"));
}

TEST(RealInput, FilesThatCannotBeOpenedAreNamedOnBothStreams) {
  Files files = SmallRun();
  files["control_file"] = "trees.nwk\nmissing.pir\n0 1.0 2.0 17\n0 0 0 0 0\n0\n";
  const ProgramRun run = RunTalwick(files);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err,
                  "Error:no input.\ntalwick: cannot open 'missing.pir': No such file or "
                  "directory\n"));

  files = SmallRun();
  files.erase("splitdef");
  const ProgramRun noSplitdef = RunTalwick(files);
  EXPECT_EQ(noSplitdef.status, 1);
  const std::string line = "can't open 'splitdef', peabrain\n";
  ASSERT_GE(noSplitdef.out.size(), line.size());
  EXPECT_EQ(noSplitdef.out.substr(noSplitdef.out.size() - line.size()), line);
  EXPECT_TRUE(Has(noSplitdef.err,
                  "can't open 'splitdef', peabrain\ntalwick: cannot open "
                  "'splitdef': No such file or directory\n"));
}

TEST(RealInput, FitWithATestSiteOutsideTheKeptSitesRefuses) {
  for (const char* site : {"99", "-1", "2"}) {  // 2 is a site, but not a kept one
    Files files = SmallRun();
    files.erase("SiteL.crypt");
    files["control_file"] =
        std::string("trees.nwk\nfamily.pir\n") + site + " 1.0 2.0 17\n0 0 0 0 0\n0\n";
    const ProgramRun fit = Fit(files, {"2", "0", "0", "1"});
    EXPECT_EQ(fit.status, 1) << site;
    EXPECT_TRUE(Has(fit.err, std::string("talwick-fit: at loudness 1 only the test site is fitted, "
                                         "and test site ") +
                                 site + " of control_file is not a kept site (sites 0 to 7)\n"))
        << fit.err;
    EXPECT_FALSE(fit.Has("SiteL.crypt"));
  }
}

// Inputs that fuzzing found to be taken without a word, each now refused.
TEST(RealInput, FuzzFindingsAreRefusedWithTheirPlace) {
  struct Case {
    const char* file;
    std::string text;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"trees.nwk", "((A:1,B:1):1,(C:1,A:1):1);", 1,
       "talwick: 'trees.nwk': the tip name 'A' stands twice in the tree, at byte offsets 2 and 18"},
      {"family.pir", TestData("run/family.pir") + ">P1;B\nB again\nGAVLKERC*\n", 1,
       "talwick: 'family.pir', line 16: record 6 has the name 'B' of record 2 (line 4)"},
      {"family.pir", Replace(TestData("run/family.pir"), "AGVLRD-C*", "AGVLRD-*"), 1,
       "talwick: 'family.pir': record 3 ('C') has 7 sites before its '*', record 1 ('A') has 8"},
      {"family.pir", Replace(TestData("run/family.pir"), "AGVLRD-C*", "AGVLRD-CC*"), 1,
       "talwick: 'family.pir': record 3 ('C') has 9 sites before its '*', record 1 ('A') has 8"},
      {"trees.nwk", "((A:1,B:1):1e308,(C:1,D:1):1e308);", 1,
       "talwick: 'trees.nwk': joining the branches of 1e+308 and 1e+308 around a removed group "
       "gives a length that is not finite"},
      {"trees.nwk", std::string("((A:1,B:1):1,(C:1,\0D:1):1);", 27), 1,
       "talwick: error in tree reading: 'trees.nwk', the tip name at byte offset 18 holds a NUL "
       "byte."},
      {"trees.nwk", std::string(10001, '('), 1,
       "talwick: 'trees.nwk', byte offset 300: the tree is nested more than 300 groups deep"},
      {"splitdef", Replace(TestData("run/splitdef"), " 8 ", " nan "), 1,
       "talwick: splitdef: value 9 of the 20 is not a finite number: nan"},
      {"splitdef", Replace(TestData("run/splitdef"), " 8 ", " 1e400 "), 1,
       "talwick: splitdef: value 9 of the 20 is not a finite number: inf"},
      {"SiteL.crypt", Replace(TestData("run/SiteL.crypt"), "4 0.7", "5 0.7"), 1,
       "Mismatching read in site to mask site: 5 4.\n1 errors while reading site likelihoods."},
  };
  for (const Case& c : cases) {
    Files files = SmallRun();
    files[c.file] = c.text;
    const ProgramRun run = RunTalwick(files);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_TRUE(Has(run.err, c.message))
        << run.err.substr(run.err.size() > 600 ? run.err.size() - 600 : 0);
    EXPECT_FALSE(run.Has("17_SimSeqs.out")) << c.message;
  }
}

}  // namespace
