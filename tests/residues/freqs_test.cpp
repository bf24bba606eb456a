// Residue and class frequencies of each site.
#include "residues/freqs.h"

#include <gtest/gtest.h>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "base/aalist.h"
#include "residues/site_table.h"
#include "support/reset.h"

using namespace talwick;

namespace {

class Freqs : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    freqs_ = dmat(kTestSites, kNumResidues);
    classFreqs_ = dmat(kTestSites, 2);
    split_ = imat(kTestSites, kNumResidues);
  }
  void TearDown() override {
    freedmat(freqs_, kTestSites, kNumResidues);
    freedmat(classFreqs_, kTestSites, 2);
    freeimat(split_, kTestSites, kNumResidues);
    ResetGlobals();
  }
  double** freqs_ = nullptr;
  double** classFreqs_ = nullptr;
  int** split_ = nullptr;
};

TEST_F(Freqs, GapsAreNotCountedNonResiduesAreCountedAndNormalisedAway) {
  // The fifth sequence is outside the tree and changes nothing.
  //   site 0: G G A -      site 1: G G A X      site 2: gaps ('-' and '.')
  //   site 3: G G a 7 (lower case and digits count but are no residue)
  SiteTable table(FromColumns({"GGA-W", "GGAXW", "--.-W", "GGa7W"}),
                  {true, true, true, true, false});
  GetFreqs(freqs_, table.seqs());
  const int g = frombase('G');
  const int a = frombase('A');
  EXPECT_DOUBLE_EQ(freqs_[0][g], 2.0 / 3);
  EXPECT_DOUBLE_EQ(freqs_[0][a], 1.0 / 3);
  EXPECT_EQ(freqs_[1][g], 0.5);
  EXPECT_EQ(freqs_[1][a], 0.25);
  EXPECT_EQ(freqs_[3][g], 0.5);
  EXPECT_EQ(freqs_[3][a], 0.0);
  for (int site = 0; site < 4; site++) EXPECT_EQ(freqs_[site][frombase('W')], 0.0) << site;
  for (int r = 0; r < kNumResidues; r++) EXPECT_EQ(freqs_[2][r], 0.0) << r;

  // G class 1 and A class 2 at sites 0 and 1; sites 2 and 3 not selected.
  for (int site = 0; site < 4; site++) {
    for (int r = 0; r < kNumResidues; r++) split_[site][r] = 0;
  }
  for (int site : {0, 1}) {
    split_[site][g] = 1;
    split_[site][a] = 2;
  }
  loudness = 2;
  testing::internal::CaptureStderr();
  GetSFreqs(table.seqs(), freqs_, classFreqs_, split_);
  const std::string err = testing::internal::GetCapturedStderr();
  for (int site : {0, 1}) {
    EXPECT_DOUBLE_EQ(classFreqs_[site][0], 2.0 / 3) << site;
    EXPECT_DOUBLE_EQ(classFreqs_[site][1], 1.0 / 3) << site;
  }
  EXPECT_EQ(classFreqs_[2][0], 0.0);
  EXPECT_EQ(classFreqs_[2][1], 0.0);
  EXPECT_NE(err.find("Site 1, PIA 0.666667 PI B 0.333333 sf[0]: 0.666667  sf[1]:0.333333\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Site 2, PIA 0.000000 PI B 0.000000 sf[0]: 0.000000  sf[1]:0.000000\n"),
            std::string::npos)
      << err;
}

TEST_F(Freqs, SingleClassKeepsItsUnnormalisedSum) {
  SiteTable table(FromColumns({"GGX"}));
  GetFreqs(freqs_, table.seqs());
  for (int r = 0; r < kNumResidues; r++) split_[0][r] = 0;
  split_[0][frombase('G')] = 1;
  GetSFreqs(table.seqs(), freqs_, classFreqs_, split_);
  EXPECT_DOUBLE_EQ(classFreqs_[0][0], 2.0 / 3);
  EXPECT_EQ(classFreqs_[0][1], 0.0);
}

}  // namespace
