// "SiteL.crypt" and "SiteL.out": the writer's layout, the reader's checks.
#include "model/sitefile.h"

#include <gtest/gtest.h>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "base/aalist.h"
#include "support/run_program.h"
#include "support/reset.h"

using namespace talwick;

namespace {

// Checks that the per-site results written by printsitecorr come back through ReadSiteLikes, and
// that damaged files are refused. The fixture holds the arrays both sides share: split gives each
// residue's class at a site, and mask selects the sites that have a record. SetSplit must run
// before a read, because the reader compares the file's class strings with split instead of
// filling it. Reads expected to end the program go through RunInChild, which hands back status and
// output.
class SiteFile : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    split = imat(kTestSites, kNumResidues);
    classFreqs = dmat(kTestSites, 2);
    rates = dvec(kTestSites);
    lnl = dvec(kTestSites);
    mask = ivec(kTestSites);
    for (int s = 0; s < kTestSites; s++) {
      mask[s] = 0;
      rates[s] = lnl[s] = classFreqs[s][0] = classFreqs[s][1] = 0;
      // Class 0 means the residue belongs to neither class.
      for (int r = 0; r < kNumResidues; r++) split[s][r] = 0;
    }
  }
  void TearDown() override {
    freeimat(split, kTestSites, kNumResidues);
    freedmat(classFreqs, kTestSites, 2);
    freedvec(rates);
    freedvec(lnl);
    freeivec(mask);
    ResetGlobals();
  }
  // Puts the letters of first in class 1 and those of second in class 2.
  void SetSplit(int site, const char* first, const char* second) {
    for (const char* p = first; *p; p++) split[site][frombase(*p)] = 1;
    for (const char* p = second; *p; p++) split[site][frombase(*p)] = 2;
    // Selecting the site here keeps mask and split in step: a site with a split is also one that
    // has a record.
    mask[site] = 1;
  }
  ProgramRun Read() {
    return RunInChild([this] { ReadSiteLikes(mask, classFreqs, lnl, rates, split, NumSites); });
  }
  // As a member it exists before SetUp and outlasts TearDown, so the bare file names used by the
  // writer and readers refer to this folder throughout a test.
  InTempFolder folder;
  int** split;
  double** classFreqs;
  double* rates;
  double* lnl;
  int* mask;
};

TEST_F(SiteFile, WriterLayoutAndReadBack) {
  NumSites = 20;
  // Site 12 is filled before site 3, yet the files list 3 first: records follow site order.
  SetSplit(12, "GA", "KR");
  rates[12] = 0.534;
  classFreqs[12][0] = 2.0 / 3.0;
  lnl[12] = -3.21;
  SetSplit(3, "V", "IW");
  rates[3] = 10.0;
  classFreqs[3][0] = 0.5;
  lnl[3] = 0.0;
  // Both site bounds are inclusive, so the last one is NumSites - 1.
  printsitecorr(split, rates, classFreqs, lnl, 0, NumSites - 1, mask);
  EXPECT_EQ(folder.Read("SiteL.crypt"),
            "3 10.000000 0.500000 0.000000 V IW\n12 0.534000 0.666667 -3.210000 GA KR\n");
  EXPECT_EQ(folder.Read("SiteL.out"),
            "\nSite 3; Split V IW; Rate 10.000000; Freq 0.500000; LnL 0.000000;"
            "\nSite 12; Split GA KR; Rate 0.534000; Freq 0.666667; LnL -3.210000;\n");

  // Clears site 12 so that the values checked below can only come from the file.
  rates[12] = classFreqs[12][0] = classFreqs[12][1] = lnl[12] = 0;
  testing::internal::CaptureStderr();
  ReadSiteLikes(mask, classFreqs, lnl, rates, split, NumSites);
  // The number reported is the count of sites, 20, not the two records read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading Site Likes 20.\n");
  EXPECT_DOUBLE_EQ(rates[12], 0.534);
  EXPECT_DOUBLE_EQ(classFreqs[12][0], 0.666667);
  // The file holds just the class-1 frequency; the reader derives the other as 1 - 0.666667. The
  // six printed decimals are why 2/3 does not come back exactly.
  EXPECT_DOUBLE_EQ(classFreqs[12][1], 0.333333);
  EXPECT_DOUBLE_EQ(lnl[12], -3.21);
  EXPECT_DOUBLE_EQ(rates[3], 10.0);
}

TEST_F(SiteFile, NoSelectedSiteGivesEmptyFiles) {
  NumSites = 5;
  printsitecorr(split, rates, classFreqs, lnl, 0, 4, mask);
  EXPECT_EQ(folder.Read("SiteL.crypt"), "");
  // Each record in this file starts with a line break and one more closes the file, so the closing
  // one remains when there are no records.
  EXPECT_EQ(folder.Read("SiteL.out"), "\n");
}

TEST_F(SiteFile, ClassStringsThatDisagreeAreAllReportedThenStatus1) {
  struct Case {
    const char* first;
    // A std::string, because the last case's message contains a zero character, at which a C
    // string would end.
    std::string messages;
  };
  // The expected class-1 string is "GA", in residue-list order, so "AG" fails at positions 0 and 1
  // although it names the same residues. A string that is too short is compared up to its
  // terminator, which is the zero character shown in the third message.
  const Case cases[] = {
      {"AG",
       "Mismatching first ressplit to read:  1 0 G A AG.\n"
       "Mismatching first ressplit to read:  1 1 A G AG.\n"},
      {"GAV", "Extra first ressplit  read:  12 0 2   V GAV.\n"},
      {"G", std::string("Mismatching first ressplit to read:  1 1 A ") + '\0' + " G.\n"},
  };
  NumSites = 13;
  SetSplit(12, "GA", "KR");
  for (const Case& c : cases) {
    folder.Write("SiteL.crypt", std::string("12 0.5 0.5 -1.0 ") + c.first + " KR\n");
    ProgramRun run = Read();
    EXPECT_EQ(run.status, 1) << c.first;
    // Only "AG" differs at two positions; the other cases add one error each.
    const int errors = c.messages == cases[0].messages ? 2 : 1;
    EXPECT_EQ(run.err, "Reading Site Likes 13.\n" + c.messages + std::to_string(errors) +
                           " errors while reading site likelihoods.  Program Terminated.\n")
        << c.first;
  }
}

TEST_F(SiteFile, EveryRecordIsComparedBeforeTheRunEnds) {
  NumSites = 6;
  SetSplit(2, "G", "K");
  SetSplit(5, "A", "R");
  // Site 2 has R where K is expected. At site 5 "KR" gives two errors: K against the expected R at
  // position 0, then an extra R at position 1. That makes three over both records.
  folder.Write("SiteL.crypt", "2 1 0.5 -1 G R\n5 1 0.5 -1 A KR\n");
  ProgramRun run = Read();
  EXPECT_EQ(run.status, 1);
  // A mismatch line starts with the class, here 2 for both sites, then the position, the expected
  // letter, the letter read and the whole string. An extra line starts with the site instead.
  EXPECT_EQ(run.err,
            "Reading Site Likes 6.\n"
            "Mismatching second ressplit to read:  2 0 K R R.\n"
            "Mismatching second ressplit to read:  2 0 R K KR.\n"
            "Extra second ressplit  read:  5 0 1   R KR.\n"
            "3 errors while reading site likelihoods.  Program Terminated.\n");
}

TEST_F(SiteFile, WrongSiteNumberIsAnError) {
  NumSites = 5;
  SetSplit(3, "G", "K");
  SetSplit(4, "G", "K");
  // Records are matched to selected sites in order, so the second belongs to site 4. Its class
  // strings agree, which leaves the site number as the one error.
  folder.Write("SiteL.crypt", "3 1.0 0.25 -1.0 G K\n5 2.0 0.75 -2.0 G K\n");
  const ProgramRun run = Read();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Reading Site Likes 5.\nMismatching read in site to mask site: 5 4.\n"
            "1 errors while reading site likelihoods.  Program Terminated.\n");
}

TEST_F(SiteFile, BadFilesAreRefusedWithTheRecordAndField) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Sites 1 and 4 are selected, so the second record is the one for site 4. A number must fill its
  // whole field: "0.5x" is refused although it starts with a valid number.
  const Case cases[] = {
      {"1 1.0 0.5 -1.0 G K\n", "record 2 (for site 4) is missing field 1 (site number)"},
      {"1 1.0 0.5 -1.0 G K\n4 1.0 0.5", "record 2 (for site 4) is missing field 4"},
      {"1 1.0 0.5x -1.0 G K\n",
       "record 1 (line 1, for site 1): field 3 (class-1 frequency) is "
       "not a number: '0.5x'"},
      {"1 1.0 0.5 -1.0 G KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK\n",
       "field 6 (class-2 residues) holds 32 characters; at most 31 are allowed"},
      // Values that would reach the simulation as if fitted.
      {"1 nan 0.5 -1.0 G K\n", "field 2 (rate) is nan; expected a finite number not below 0"},
      {"1 -inf 0.5 -1.0 G K\n", "field 2 (rate) is -inf; expected a finite number not below 0"},
      {"1 -1 0.5 -1.0 G K\n", "field 2 (rate) is -1; expected a finite number not below 0"},
      {"1 1.0 1.5 -1.0 G K\n", "field 3 (class-1 frequency) is 1.5; expected a number from 0 to 1"},
      {"1 1.0 -0.5 -1.0 G K\n", "field 3 (class-1 frequency) is -0.5; expected a number from 0"},
      {"1 1.0 nan -1.0 G K\n", "field 3 (class-1 frequency) is nan; expected a number from 0"},
      {"1 1.0 0.5 inf G K\n", "record 1 (line 1, for site 1): field 4 (log-likelihood) is inf"},
  };
  NumSites = 5;
  SetSplit(1, "G", "K");
  SetSplit(4, "G", "K");
  for (const Case& c : cases) {
    folder.Write("SiteL.crypt", c.text);
    ProgramRun run = Read();
    EXPECT_EQ(run.status, 1) << c.text;
    // Looks for a part of the error text, as several cases give just the piece that names the
    // field and its value.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(SiteFile, MissingFileGivesTheCantOpenLine) {
  NumSites = 1;
  ProgramRun run = Read();
  EXPECT_EQ(run.status, 1);
  // This message goes to standard output, unlike the other refusals, which are looked for in err.
  EXPECT_EQ(run.out, "can't open 'SiteL.crypt', peabrain\n");
  run = RunInChild([this] { ReadRates(mask, rates); });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "can't open 'SiteL.crypt', peabrain\n");
}

TEST_F(SiteFile, ReadRatesStoresAtTheNamedSiteAndRefusesOthers) {
  NumSites = 4;
  // The mask selects sites 1 and 2, but the records name 3 and 2. ReadRates goes by the number in
  // the record, so site 3 gets a rate and site 1 keeps its 0.
  mask[1] = mask[2] = 1;
  folder.Write("SiteL.crypt", "3 0.75 0.5 -1.0 GA K\n2 1.5 0.5 -1.0 G KR\n");
  testing::internal::CaptureStderr();
  ReadRates(mask, rates);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading Site Rates\n");
  EXPECT_EQ(rates[3], 0.75);
  EXPECT_EQ(rates[2], 1.5);
  EXPECT_EQ(rates[1], 0.0);

  // A site beyond the alignment's has no entry to take its rate.
  folder.Write("SiteL.crypt", "4 0.75 0.5 -1.0 GA K\n2 1.5 0.5 -1.0 G KR\n");
  // With NumSites 4 the last valid site is 3, so site 4 is the first one out of range.
  ProgramRun run = RunInChild([this] { ReadRates(mask, rates); });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("names site 4, outside 0 to 3"), std::string::npos) << run.err;
}

}  // namespace
