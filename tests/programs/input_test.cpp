// Whole runs on input as users bring it: CRLF files, lower-case letters and '.'
// in the alignment, values that make no sense, support values in the tree,
// names that do not match, and the inputs that fuzzing found to go wrong.
// Every refusal ends with status 1 (10 for the tree's misplaced characters)
// and a message naming the file and the place.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
       "talwick: error in tree reading: 'trees.nwk', line 1, byte offset 18: a NUL byte;"},
      {"trees.nwk", std::string(30001, '('), 1,
       "talwick: 'trees.nwk', byte offset 20000: the tree is nested more than 20000 groups deep"},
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

// Faults that once passed with status 0 and a wrong result, or with a message
// that hid the cause, each replayed on the small run: a warning where the
// result stands, a refusal naming the file and the place where it cannot.
TEST(RealInput, SilentFaultsAreNamed) {
  const std::string family = TestData("run/family.pir");
  struct Case {
    const char* program;
    const char* file;
    std::string text;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      // Negative lengths, as neighbour joining gives them: the design's
      // shortest length stands, with a warning naming the count and the first.
      {"talwick", "trees.nwk", "((A:1,B:-0.5):1,(C:-1,D:1):1);", {}, 0,
       "talwick: warning: 'trees.nwk': 2 branch lengths are negative (the first, -0.5, of tip "
       "'B' at line 1, byte offset 8) and are read as 0.00001\n"},
      // Every length 0: a simulation runs with a warning, a fit is refused.
      {"talwick", "trees.nwk", "((A:0,B:0):0,(C:0,D:0):0);", {}, 0,
       "talwick: warning: 'trees.nwk': every one of the 6 branch lengths is 0 or below 0.00001 "
       "and is read as 0.00001, so the columns change almost nowhere along the tree\n"},
      {"talwick-fit", "trees.nwk", "((A:0,B:0):0,(C:0,D:0):0);", {}, 1,
       "talwick-fit: 'trees.nwk': every one of the 6 branch lengths is 0 or below 0.00001, so no "
       "rate can be fitted on the tree; give the tree its branch lengths\n"},
      // A NUL in a name hid a repeated name; in a sequence it cut the row.
      {"talwick", "family.pir", Replace(family, ">P1;B\n", std::string(">P1;A\0B\n", 8)), {}, 1,
       "talwick: 'family.pir', line 4, column 6: a NUL byte; an alignment holds printable text"},
      {"talwick", "family.pir", Replace(family, "GAVLKERC*", std::string("GAV\0KERC*", 9)), {}, 1,
       "talwick: 'family.pir', line 6, column 4: a NUL byte;"},
      {"talwick", "family.pir", Replace(family, "\nC\n", "\nC\x1B[0m\n"), {}, 1,
       "talwick: 'family.pir', line 8, column 2: the control byte 0x1B;"},
      {"talwick", "trees.nwk", "((A:1,B:1):1,\n(C:1,\x01" "D:1):1);", {}, 1,
       "talwick: error in tree reading: 'trees.nwk', line 2, byte offset 19: the control byte "
       "0x01;"},
      // Messages of their own.
      {"talwick", "family.pir", "\xEF\xBB\xBF" + family, {}, 1,
       "talwick: 'family.pir' starts with a UTF-8 byte-order mark; save the file without it"},
      {"talwick", "trees.nwk", "((A:1,B:1,C:1):1,D:1);", {}, 10,
       "talwick: 'trees.nwk', line 1, byte offset 1: the group ('A', 'B', ...) that opens there "
       "holds more than two elements (a polytomy); resolve it into groups of two"},
      {"talwick", "control_file", TestData("run/control_file"), {"--bogus"}, 1,
       "talwick: unknown option '--bogus' ('talwick --help' lists the words and options it "
       "takes)\n"},
      {"talwick", "control_file", TestData("run/control_file"), {"--intervals", "-q"}, 1,
       "talwick: unknown option '--intervals'"},
      {"talwick-fit", "control_file", TestData("run/control_file"), {"-x"}, 1,
       "talwick-fit: unknown option '-x'"},
      // Seen under -q: the PIR header's refusal had no line of the program's.
      {"talwick", "family.pir", Replace(family, ">P1;B\n", ">P1B\n"), {"-q"}, 1,
       "talwick: 'family.pir', line 4: the header has no ';'; a PIR header is '>P1;name'\n"},
      // A grid beyond a million points asks for --force; with it, the run goes on.
      {"talwick-surface", "control_file", TestData("run/control_file"),
       {"--profile", "4", "--grid", "1001x1000"}, 1,
       "talwick-surface: --grid 1001x1000 is 1001000 points per site, more than 1000x1000: "
       "about 16 s and 0.1 GB of files per site; add --force to run it\n"},
      {"talwick-surface", "control_file", TestData("run/control_file"),
       {"--profile", "2", "--grid", "1001x1000", "--force"}, 0,
       "talwick-surface: wrote the profiles of 0 analysed sites of the 1 listed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " on " + c.message);
    Files files = SmallRun();
    files[c.file] = c.text;
    const ProgramRun run = RunProgram(ProgramPath(c.program), files, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(Has(run.err, c.message))
        << run.err.substr(run.err.size() > 900 ? run.err.size() - 900 : 0);
  }
}

// A program run through a link of another name calls itself by that name, and
// a quiet run still shows its refusals and warnings.
TEST(RealInput, ALinkedProgramNamesItselfAsInvokedAndQuietKeepsItsRefusals) {
  InTempFolder folder;
  const std::string link = folder.path() + "/tw";
  ASSERT_EQ(symlink(ProgramPath("talwick").c_str(), link.c_str()), 0);
  Files files = SmallRun();
  files["family.pir"] = Replace(TestData("run/family.pir"), ">P1;B\n", ">P1B\n");
  ProgramRun run = RunProgram(link, files, {"-q"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tw: 'family.pir', line 4: the header has no ';'; a PIR header is "
                     "'>P1;name'\n");
  files = SmallRun();
  files["trees.nwk"] = "((A:1,B:-0.5):1,(C:1,D:1):1);";
  files["family.pir"] = std::string(">P1;A\nA\nGAV\0KDRC*\n", 18);
  run = RunProgram(link, files, {"--quiet"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tw: warning: 'trees.nwk': 1 branch length is negative (the first, -0.5, of tip 'B' "
            "at line 1, byte offset 8) and is read as 0.00001\n"
            "tw: 'family.pir', line 3, column 4: a NUL byte; an alignment holds printable text, "
            "blanks, tabs and line ends only.\n");
}

TEST(RealInput, LongAlignmentLinesAreReadWhole) {
  // A title line of 10,000 characters and a sequence line that goes on in
  // 20,000 blanks: the run is the same as with short lines.
  const Files plain = SmallRun();
  Files wide = plain;
  wide["family.pir"] = Replace(Replace(plain.at("family.pir"), "\nA\n", "\nA" + std::string(10000, 'a') + "\n"),
                               "GAVLKDRC*", "GAVLKDRC" + std::string(20000, ' ') + "*");
  ASSERT_NE(wide.at("family.pir"), plain.at("family.pir"));
  const ProgramRun a = RunTalwick(plain);
  const ProgramRun b = RunTalwick(wide);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  for (const char* name : {"tree.out", "seq.out", "17_SimSeqs.out"}) {
    EXPECT_EQ(a.File(name), b.File(name)) << name;
  }
}

}  // namespace
