// Site splits: metric mean, class lists, cysteine and alternation.
#include "residues/splits.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "base/aalist.h"
#include "residues/site_table.h"
#include "support/reset.h"

using namespace talwick;

namespace {

class Splits : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    split_ = imat(kTestSites, kNumResidues);
  }
  void TearDown() override {
    freeimat(split_, kTestSites, kNumResidues);
    ResetGlobals();
  }
  // The row of a site as residue letter -> class, absent residues left out.
  std::map<char, int> Row(int site) const {
    std::map<char, int> row;
    for (int r = 0; r < kNumResidues; r++) {
      if (split_[site][r] != 0) row[AA_List[r]] = split_[site][r];
    }
    return row;
  }
  int** split_ = nullptr;
};

using Classes = std::map<char, int>;

TEST_F(Splits, MetricSplitShowsCountsMeanAndRowAtLoudnessOne) {
  // Site 7 holds G three times and A once.
  SiteTable table(FromColumns({"AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "AAAA", "GGGA"}));
  double metric[kNumResidues] = {};
  metric[frombase('G')] = 1.0;
  metric[frombase('A')] = 3.0;
  const int mask[] = {0, 0, 0, 0, 0, 0, 0, 1, -1};
  loudness = 1;
  testing::internal::CaptureStderr();
  GetSplit2(split_, metric, table.seqs(), mask);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n7 : 0 G 3   1.000; 1 A 1   3.000; "
            "\n7    1.500: 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
  EXPECT_EQ(Row(7), (Classes{{'G', 1}, {'A', 2}}));
  EXPECT_EQ(NumSites, 8);
}

TEST_F(Splits, MetricSplitSendsTheMeanToClassTwoAndSkipsWhatIsNotCounted) {
  // Site 0: G, V, A and a gap in the tree, K outside it (values 1, 2, 3: mean
  // 2, so V is class 2).  Site 1 is not selected.
  SiteTable table(FromColumns({"GVA-K", "AAGGK", "GAGAR"}), {true, true, true, true, false});
  double metric[kNumResidues] = {};
  metric[frombase('G')] = 1.0;
  metric[frombase('V')] = 2.0;
  metric[frombase('A')] = 3.0;
  metric[frombase('K')] = -50.0;
  const int mask[] = {1, 0, 2, -1};
  GetSplit2(split_, metric, table.seqs(), mask);
  EXPECT_EQ(Row(0), (Classes{{'G', 1}, {'V', 2}, {'A', 2}}));
  EXPECT_EQ(Row(1), Classes{});
  EXPECT_EQ(Row(2), (Classes{{'G', 1}, {'A', 2}}));
  EXPECT_EQ(NumSites, 3);

  const int none[] = {0, 0, 0, -1};
  NumSites = 0;
  GetSplit2(split_, metric, table.seqs(), none);
  for (int site = 0; site < 3; site++) EXPECT_EQ(Row(site), Classes{}) << site;
  EXPECT_EQ(NumSites, 3);
}

TEST_F(Splits, SelectedSiteWithoutResiduesShowsNoMeanAndAnEmptyRow) {
  // Site 0 holds only a gap, an 'X' and a lower-case letter: no residue counts,
  // so the mean is 0/0.
  SiteTable table(FromColumns({"-Xg"}));
  double metric[kNumResidues] = {};
  const int mask[] = {1, -1};
  loudness = 1;
  testing::internal::CaptureStderr();
  GetSplit2(split_, metric, table.seqs(), mask);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 6), "\n0 : \n") << err;
  EXPECT_NE(err.find("nan: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "), std::string::npos) << err;
  EXPECT_EQ(Row(0), Classes{});
  EXPECT_EQ(NumSites, 1);
}

TEST_F(Splits, ListCysteineAndAlternatingSplits) {
  // Site 0: A, L, K in the tree, V outside; site 1: C, D, E; site 2 unselected.
  SiteTable table(FromColumns({"ALKV", "CDEV", "KRKR"}), {true, true, true, false});
  const int mask[] = {1, 1, 0, -1};
  char listDE[kNumResidues + 1] = "DE";
  char empty[kNumResidues + 1] = "";
  struct Case {
    const char* what;
    std::vector<Classes> rows;
  };
  const Case cases[] = {
      {"GetSplit DE", {{{'A', 1}, {'L', 1}, {'K', 1}}, {{'C', 1}, {'D', 2}, {'E', 2}}, {}}},
      {"GetSplit empty", {{}, {}, {}}},
      {"GeneralSplit DE", {{{'A', 1}, {'L', 1}, {'K', 1}}, {{'C', 1}, {'D', 2}, {'E', 2}}, {}}},
      {"GeneralSplit empty", {{{'A', 1}, {'L', 1}, {'K', 1}}, {{'C', 1}, {'D', 1}, {'E', 1}}, {}}},
      {"CysSplit", {{{'A', 1}, {'L', 1}, {'K', 1}}, {{'C', 2}, {'D', 1}, {'E', 1}}, {}}},
      {"randsplit",
       {{{'A', 1}, {'L', 2}, {'K', 1}}, {{'C', 1}, {'D', 2}, {'E', 1}}, {{'K', 1}, {'R', 2}}}},
  };
  for (const Case& c : cases) {
    NumSites = 0;
    const std::string what = c.what;
    if (what == "GetSplit DE") GetSplit(split_, listDE, table.seqs(), mask);
    if (what == "GetSplit empty") GetSplit(split_, empty, table.seqs(), mask);
    if (what == "GeneralSplit DE") GeneralSplit(split_, table.seqs(), mask, listDE);
    if (what == "GeneralSplit empty") GeneralSplit(split_, table.seqs(), mask, empty);
    if (what == "CysSplit") CysSplit(split_, table.seqs(), mask);
    if (what == "randsplit") randsplit(split_, table.seqs());
    for (int site = 0; site < 3; site++) EXPECT_EQ(Row(site), c.rows[site]) << what << site;
    EXPECT_EQ(NumSites, 3) << what;
  }
}

}  // namespace
