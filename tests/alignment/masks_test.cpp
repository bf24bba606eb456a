// Site masks: residue counts, gaps, metric differences and class lists.
#include "alignment/masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/table_sizes.h"
#include "base/aalist.h"
#include "residues/site_table.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// The masks depend on global settings such as `loudness`, which one test raises, so each test
// starts from and leaves behind reset globals.
class Masks : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }
};

// Ten sites over five sequences; the fifth is outside the tree.
//   0 two residues            5 'A' and lower-case 'a'
//   1 one residue and a gap    6 one residue (a Q outside the tree)
//   2 one residue              7 three residues
//   3 'A' and 'X'             8 G and V (an X outside the tree)
//   4 gaps only in the tree    9 two residues and a gap
const std::vector<std::string> kColumns = {"AGGAA", "AA-AA", "GGGG-", "AAXA-", "----G",
                                           "AaAAC", "AAAAQ", "AGVAA", "GVGVX", "AG-AA"};
// One flag for each sequence, that is, for each character position within a column string.
const std::vector<bool> kInTree = {true, true, true, true, false};

// The mask is a bare array without a length, so `count` must stay within what was allocated;
// passing the number of sites plus one takes in the closing -1.
std::vector<int> Entries(const int* mask, int count) {
  return std::vector<int>(mask, mask + count);
}

// With a maximum of 2 or more, NumResMask gives the number of distinct characters if it is from 2
// up to the maximum and the site has no gap. With 1 it marks sites with a single character and
// with 0 those with at least one, gaps or not. Site 1 ("AA-A" in the tree) thus gives 0, 1 and 1
// for the maxima 2, 1 and 0. nogapMask also keeps the count 1 at gap-free sites, such as site 2.
TEST_F(Masks, ResidueCountMasksFollowTheirMaximum) {
  SiteTable table(FromColumns(kColumns), kInTree);
  struct Case {
    bool noGap;
    int maxRes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {false, 2, {2, 0, 0, 2, 0, 2, 0, 0, 2, 0, -1}},
      {false, 3, {2, 0, 0, 2, 0, 2, 0, 3, 2, 0, -1}},
      {false, 1, {0, 1, 1, 0, 0, 0, 1, 0, 0, 0, -1}},
      {false, 0, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, -1}},
      {true, 2, {2, 0, 1, 2, 0, 2, 1, 0, 2, 0, -1}},
  };
  for (const Case& c : cases) {
    int* mask = ivec(kTestSites);
    if (c.noGap) {
      nogapMask(mask, table.seqs(), c.maxRes);
    } else {
      NumResMask(mask, table.seqs(), c.maxRes);
    }
    EXPECT_EQ(Entries(mask, 11), c.expected) << "nogap " << c.noGap << " max " << c.maxRes;
    freeivec(mask);
  }
}

// The '*' is not a gap either: nogapMask still gives site 1 the value 1 in the third case, where a
// gap would give 0.
TEST_F(Masks, EndMarkOfAShorterSequenceIsNoCharacterOfTheSite) {
  // The second sequence ends after site 0, so at site 1 it holds its '*'.
  struct Case {
    std::vector<std::string> rows;
    bool noGap;
    int maxRes;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{"GA", "A", "GA"}, false, 2, {2, 0, -1}},  // site 1: one character, A
      {{"GA", "A", "GA"}, false, 1, {0, 1, -1}},
      {{"GA", "A", "GA"}, true, 2, {2, 1, -1}},
      {{"GA", "A", "GV"}, false, 2, {2, 2, -1}},  // site 1: two characters, A and V
  };
  for (const Case& c : cases) {
    SiteTable table(c.rows);
    int* mask = ivec(kTestSites);
    if (c.noGap) {
      nogapMask(mask, table.seqs(), c.maxRes);
    } else {
      NumResMask(mask, table.seqs(), c.maxRes);
    }
    EXPECT_EQ(Entries(mask, 3), c.expected)
        << c.rows[2] << " nogap " << c.noGap << " max " << c.maxRes;
    freeivec(mask);
  }
}

TEST_F(Masks, SiteQuestionsSeeOnlyUpperCaseResiduesOfTreeSequences) {
  SiteTable table(FromColumns(kColumns), kInTree);
  int counts[kNumResidues];
  numres_at_site(table.seqs(), 5, counts);  // A, a, A, A in the tree; C outside
  EXPECT_EQ(counts[frombase('A')], 3);
  EXPECT_EQ(counts[frombase('C')], 0);
  EXPECT_EQ(res_at_site(table.seqs(), 5, frombase('C')), 0);
  EXPECT_EQ(res_at_site(table.seqs(), 7, frombase('V')), 1);
  // Sites 2 and 3 are free of gaps here although the fifth sequence has one there, because it is
  // outside the tree.
  const int gapFree[] = {1, 0, 1, 0, 0, 1, 1, 1, 1, 0};
  for (int site = 0; site < 10; site++) {
    EXPECT_EQ(no_gap_site(table.seqs(), site), gapFree[site]) << site;
  }
}

// G and V share the value 1.0, so site 8, which mixes just these two, is left out, while A against
// G at site 0 counts as different. Site 9 also has A and G but drops out for its gap.
TEST_F(Masks, MaskInUseKeepsGapFreeSitesWithDifferentMetricValues) {
  SiteTable table(FromColumns(kColumns), kInTree);
  double metric[kNumResidues] = {};
  metric[frombase('G')] = 1.0;
  metric[frombase('V')] = 1.0;
  metric[frombase('A')] = 3.0;
  int* slot = nullptr;
  testing::internal::CaptureStderr();
  int* mask = GetMask2(&slot, metric, table.seqs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0     7 \n");
  // The slot and the return value are the same array, so it is freed once.
  EXPECT_EQ(slot, mask);
  EXPECT_EQ(Entries(mask, 11), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1}));
  freeivec(mask);
}

TEST_F(Masks, ResidueCountMaskReportsItsProgressWhenLoud) {
  SiteTable table(FromColumns(kColumns), kInTree);
  int* mask = ivec(kTestSites);
  loudness = 3;
  testing::internal::CaptureStderr();
  NumResMask(mask, table.seqs(), 2);
  // The 5 sequences reported include the one outside the tree, and 10 is the number of sites. At
  // loudness 2, checked below with nogapMask, only the opening line is written.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "In NumResMask.\nNSeqs 5 i 5 j 10 at end of NRM.\n");
  loudness = 2;
  testing::internal::CaptureStderr();
  nogapMask(mask, table.seqs(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "In NumResMask.\n");
  freeivec(mask);
}

// With no sites the terminator is the first entry, and GetMask2 still ends its empty list of sites
// with a line end.
TEST_F(Masks, EmptyAlignmentGivesOnlyTheTerminator) {
  SiteTable table({"", ""});
  int* counted = ivec(kTestSites);
  NumResMask(counted, table.seqs(), 2);
  EXPECT_EQ(counted[0], -1);
  freeivec(counted);
  double metric[kNumResidues] = {};
  int* slot = nullptr;
  testing::internal::CaptureStderr();
  int* mask = GetMask2(&slot, metric, table.seqs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n");
  EXPECT_EQ(mask[0], -1);
  freeivec(mask);
}

TEST_F(Masks, ClassListMaskNeedsListedAndUnlistedResiduesAndNoGap) {
  SiteTable table(FromColumns(kColumns), kInTree);
  // The array has room for every residue and the closing null character. With only A listed, site
  // 8 (G and V) has no listed residue, and sites 3 and 5 have no unlisted one, as 'X' and 'a' are
  // not residues.
  char classList[kNumResidues + 1] = "A";
  int* slot = nullptr;
  testing::internal::CaptureStderr();
  int* mask = GetMask(&slot, classList, table.seqs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0     7 \n");
  EXPECT_EQ(Entries(mask, 10), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  freeivec(mask);
}

TEST_F(Masks, CysteineMaskListsItsSitesWithoutBlanks) {
  SiteTable table(FromColumns({"CA", "AA", "AC", "AA"}));
  // CysMask fills an array the caller provides, unlike GetMask and GetMask2, which hand one back.
  // One C in a column is enough to mark the site.
  int mask[5];  // four sites and the terminator
  testing::internal::CaptureStderr();
  CysMask(mask, table.seqs());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0    2\n");
  EXPECT_EQ(std::vector<int>(mask, mask + 5), (std::vector<int>{1, 0, 1, 0, -1}));
}

TEST_F(Masks, EveryDistinctCharacterOfASiteCounts) {
  // Every printable byte but '-' and '*' (92 of them), each twice, at site 0.
  std::string column;
  // The codes 33 to 126 are 94 characters, less the two left out. Doubling the column gives 184
  // sequences, which the second site fills with G, and shows that repeats are not counted again.
  for (int c = 33; c < 127; c++) {
    if (c != '-' && c != '*') column += static_cast<char>(c);
  }
  SiteTable table(FromColumns({column + column, std::string(184, 'G')}));
  int* mask = ivec(kTestSites);
  NumResMask(mask, table.seqs(), 100);
  EXPECT_EQ(mask[0], 92);
  EXPECT_EQ(mask[1], 0);
  EXPECT_EQ(mask[2], -1);
  // One below the count of 92, so the site is now over the maximum and its entry in the reused
  // mask must go back to 0.
  NumResMask(mask, table.seqs(), 91);
  EXPECT_EQ(mask[0], 0);
  freeivec(mask);
}

}  // namespace
