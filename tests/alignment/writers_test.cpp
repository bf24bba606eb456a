// Mask and alignment writers: PIR records byte for byte.
#include "alignment/writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/globals.h"
#include "support/table_sizes.h"
#include "residues/site_table.h"
#include "tree/node.h"
#include "support/reset.h"

using namespace talwick;

namespace {

// Checks the writers of masks and alignments by comparing their whole output with the expected
// text. Each test builds a mask, and where needed a SiteTable or a list of tree nodes, lets one
// writer print into a Capture and reads the text back. Masks are int arrays that end at -1. The
// writers also depend on globals such as NumSites, loudness and the node list, so these are reset
// both before and after each test.
class Writers : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }
};

// A mask of `count` sites selecting the listed ones, with its terminator.
std::vector<int> Selecting(int count, const std::vector<int>& sites) {
  // One entry more than there are sites, to hold the -1. Selecting(4, {1, 3}) gives 0, 1, 0, 1,
  // -1.
  std::vector<int> mask(count + 1, 0);
  // Sites count from 0 and must be below count: there is no range check here, and an entry at
  // count itself would be overwritten by the -1.
  for (int site : sites) mask[site] = 1;
  mask[count] = -1;
  return mask;
}

TEST_F(Writers, MaskRecordHoldsTheEntriesAsDigits) {
  struct Case {
    std::vector<int> mask;
    const char* expected;
  };
  // Entries are written one after another with no separator, so 10, 0, 3 comes out as "1003". A
  // mask that starts with -1 still gives a full record, with only the '*' as its sequence.
  const Case cases[] = {
      {{0, 2, 2, 0, -1}, ">P1;TwoResidueSites\nTwoResidueSites\n0220*\n"},
      {{10, 0, 3, -1}, ">P1;TwoResidueSites\nTwoResidueSites\n1003*\n"},
      {{-1}, ">P1;TwoResidueSites\nTwoResidueSites\n*\n"},
  };
  for (const Case& c : cases) {
    Capture out;
    PrintiMask(out.file(), c.mask.data(), "TwoResidueSites");
    EXPECT_EQ(out.Text(), c.expected);
  }
}

TEST_F(Writers, MaskOfManySitesIsWrittenToItsTerminator) {
  std::vector<int> mask(2500, 1);
  mask.push_back(-1);
  Capture out;
  PrintiMask(out.file(), mask.data(), "M");
  EXPECT_EQ(out.Text(), ">P1;M\nM\n" + std::string(2500, '1') + "*\n");
}

TEST_F(Writers, DigitRowsSpellTheSelectedSiteNumbers) {
  Capture out;
  // Reading the expected rows downwards gives the sites back: 005, 042 and 137, with leading
  // zeros. Site 137 is the last one before the terminator. The temporary mask lives until the end
  // of this statement, which is long enough for the call.
  PrintiMask2(out.file(), Selecting(138, {5, 42, 137}).data());
  EXPECT_EQ(out.Text(),
            ">P1;hundreds\nhundreds\n001*\n"
            ">P1;tens\ntens\n043*\n"
            ">P1;ones\nones\n527*\n");
  Capture none;
  PrintiMask2(none.file(), Selecting(4, {}).data());
  EXPECT_EQ(none.Text(), ">P1;hundreds\nhundreds\n*\n>P1;tens\ntens\n*\n>P1;ones\nones\n*\n");
}

TEST_F(Writers, AlignmentLinesBreakAfterEverySixtiethSite) {
  for (int length : {130, 120}) {
    std::string row;
    for (int j = 0; j < length; j++) row += "GAVLIMFPST"[j % 10];
    SiteTable table({row}, {}, {"only"});
    // PrintAlign is passed no length, so the global has to agree with the row and the mask.
    NumSites = length;
    std::vector<int> all(length + 1, 1);
    all[length] = -1;
    Capture out;
    PrintAlign(out.file(), table.seqs(), table.names(), all.data());
    // 130 sites: 60, 60, then 10 followed by '*'; 120 sites: '*' on its own.
    const std::string expected = ">P1;only\nonly\n" + row.substr(0, 60) + "\n" +
                                 row.substr(60, 60) + "\n" + row.substr(120) + "*\n";
    EXPECT_EQ(out.Text(), expected) << length;
  }
}

TEST_F(Writers, AlignmentHoldsTreeSequencesInInputOrderUnderTheirNames) {
  SiteTable table({"GAVL", "KKKK", "RRDD"}, {true, false, true}, {"first", "outside", "last"});
  NumSites = 4;
  Capture all;
  // For PrintAlign a mask that begins with -1 selects every site, whereas PrintiMask writes an
  // empty sequence for the same mask.
  const int every[] = {-1};
  loudness = 3;
  testing::internal::CaptureStderr();
  PrintAlign(all.file(), table.seqs(), table.names(), every);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mark 6b ns:3 G f -1\n");
  loudness = 0;
  EXPECT_EQ(all.Text(), ">P1;first\nfirst\nGAVL*\n>P1;last\nlast\nRRDD*\n");
  // A partial mask writes only its sites; the line breaks still follow the
  // site numbers, so lines are of uneven length.
  std::string longRow(70, 'A');
  // Sites count from 0, so 59 is the sixtieth, the last before a break, and 60 is the first after
  // it. The letters C and D make the two visible.
  longRow[59] = 'C';
  longRow[60] = 'D';
  SiteTable wide({longRow}, {}, {"w"});
  NumSites = 70;
  Capture some;
  PrintAlign(some.file(), wide.seqs(), wide.names(), Selecting(70, {0, 59, 60}).data());
  EXPECT_EQ(some.Text(), ">P1;w\nw\nAC\nD*\n");
}

TEST_F(Writers, TreeSequencesSkipUnnamedNodesAndNodesWithoutSequence) {
  SiteTable table({"GAVL", "KRKR"});
  struct Named {
    const char* name;
    char* seq;
  };
  // The two middle nodes each lack one thing, a name or a sequence, and must be skipped. The
  // others are in the opposite order to the table, so the output shows that the node list decides
  // the order.
  const Named nodes[] = {{"tipB", table.seqs()[1]},
                         {"", table.seqs()[0]},
                         {"tipX", nullptr},
                         {"tipA", table.seqs()[0]}};
  int id = 0;
  for (const Named& n : nodes) {
    TreeNode_* node = MakeTNode();
    SetNodeName(node, n.name);
    node->seq = n.seq;
    AddNodeList(node, id++);
  }
  Capture out;
  // Sites 1 and 3 of KRKR are R and R; those of GAVL are A and L.
  PrintTreeSeqs(out.file(), Selecting(4, {1, 3}).data());
  EXPECT_EQ(out.Text(), ">P1;tipB\ntipB\nRR*\n>P1;tipA\ntipA\nAL*\n");
}

TEST_F(Writers, InvertedAlignmentWritesOneRecordPerSelectedSite) {
  SiteTable table({"GAVLIM", "KRDEHC", "WWWWWW"}, {true, true, false});
  Capture out;
  loudness = 2;
  testing::internal::CaptureStderr();
  // Each record is a column of the alignment: site 2 is V in the first row and D in the second,
  // site 5 is M and C. The W row is marked as outside the tree and adds no letter.
  PrintInvertAlign(out.file(), table.seqs(), Selecting(6, {2, 5}).data());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Mark 8a\n001001\nMark 8aPIA 0 PIA 1 PIA 2 PIA 3 PIA 4 PIA 5 ");
  EXPECT_EQ(out.Text(), ">P1;Site_2\nSite_2\nVD*\n>P1;Site_5\nSite_5\nMC*\n");
}

}  // namespace
