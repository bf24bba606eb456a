// Node tables as single blocks: their sizes, their rows, and the likelihood
// tables a node receives only when a routine first asks for them.
#include "tree/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "support/table_sizes.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"
#include "tree/tree_fixture.h"
#include "support/failure.h"

namespace {

TEST(NodeTables, RowsAndMatricesLieInOneBlockWithTheirSizes) {
  struct Case {
    int rows, cols;
  };
  for (const Case& k : {Case{1, 1}, Case{3, 2}, Case{7, 4}, Case{1000, 20}}) {
    double** t = MakeRowTable(k.rows, k.cols);
    EXPECT_EQ(RowTableRows(t), k.rows);
    EXPECT_EQ(RowTableCols(t), k.cols);
    for (int r = 0; r < k.rows; r++) {
      if (r > 0) {
        EXPECT_EQ(t[r], t[r - 1] + k.cols);  // rows follow one another
      }
      for (int c = 0; c < k.cols; c++) t[r][c] = r * 100 + c;
    }
    for (int r = 0; r < k.rows; r++) {
      for (int c = 0; c < k.cols; c++) ASSERT_EQ(t[r][c], r * 100 + c);
    }
    FreeRowTable(t);
  }
  double*** m = MakeMatrixTable(5, 2, 3);
  EXPECT_EQ(MatrixTablePlanes(m), 5);
  for (int p = 0; p < 5; p++) {
    for (int r = 0; r < 2; r++) {
      for (int c = 0; c < 3; c++) m[p][r][c] = p * 100 + r * 10 + c;
    }
  }
  for (int p = 0; p < 5; p++) {
    EXPECT_EQ(m[p][1], m[p][0] + 3);
    for (int r = 0; r < 2; r++) {
      for (int c = 0; c < 3; c++) ASSERT_EQ(m[p][r][c], p * 100 + r * 10 + c);
    }
  }
  FreeMatrixTable(m);
  EXPECT_EQ(RowTableRows(nullptr), 0);
  EXPECT_EQ(MatrixTablePlanes(nullptr), 0);
  FreeRowTable(nullptr);
  FreeMatrixTable(nullptr);
}

TEST(NodeTables, LargeTablesStartAtZeroAlsoWhenTheirMemoryIsUsedAgain) {
  // Tables of a thousand sites, as many as a large tree holds, made, filled,
  // released and made again in several rounds and in a changing order: each
  // new table reads 0 everywhere and no two live tables overlap.
  constexpr int kTables = 700;
  constexpr int kSites = 1000;
  std::vector<double***> live(kTables, nullptr);
  for (int round = 0; round < 3; round++) {
    for (int t = 0; t < kTables; t++) {
      const int at = (t * 3 + round * 11) % kTables;  // 3 and 700 share no factor
      FreeMatrixTable(live[at]);
      live[at] = MakeMatrixTable(kSites, 2, 2);
      double*** m = live[at];
      ASSERT_EQ(MatrixTablePlanes(m), kSites);
      for (int p = 0; p < kSites; p += 97) {
        ASSERT_EQ(m[p][0][0], 0.0);
        ASSERT_EQ(m[p][1][1], 0.0);
      }
      for (int p = 0; p < kSites; p++) m[p][0][0] = m[p][1][1] = at;
    }
  }
  for (int t = 0; t < kTables; t++) {
    for (int p = 0; p < kSites; p += 13) ASSERT_EQ(live[t][p][1][1], t);
    FreeMatrixTable(live[t]);
  }
  double** rows = MakeRowTable(5000, 4);
  EXPECT_EQ(rows[4999][3], 0.0);
  FreeRowTable(rows);
}

class LikeTables : public TreeTest {};

TEST_F(LikeTables, MadeOnFirstNeedForTheRunsSitesAndGrowKeepingEntries) {
  NumSites = 6;
  TreeNode_* top = ReadTreeText("((a:1,b:1):1,c:1,d:1);");
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    EXPECT_EQ(n->lleft, nullptr);
    EXPECT_EQ(n->lright, nullptr);
    EXPECT_EQ(n->lup, nullptr);
    EXPECT_EQ(n->pmat, nullptr);
  }
  EnsureLikeTables(top, 2);
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    for (double** t : {n->lleft, n->lright, n->lup}) {
      EXPECT_EQ(RowTableRows(t), 6);
      EXPECT_EQ(RowTableCols(t), 2);
    }
  }
  TreeNode_* a = Named("a");
  a->lup[5][1] = 0.25;
  double** before = a->lup;
  EnsureLikeTables(top, 2);  // large enough: kept
  EXPECT_EQ(a->lup, before);
  EnsureLikeTables(top, 4);  // the pair model's four states
  EXPECT_EQ(RowTableCols(a->lup), 4);
  EXPECT_EQ(a->lup[5][1], 0.25);
  a->lup[5][3] = 1.5;
  EnsureLikeRows(a, 2, 9);  // a site beyond the run's: more rows, same states
  EXPECT_EQ(RowTableRows(a->lup), 9);
  EXPECT_EQ(RowTableCols(a->lup), 4);
  EXPECT_EQ(a->lup[5][3], 1.5);
}

TEST_F(LikeTables, MoreStatesThanTheLimitEndTheRun) {
  NumSites = 1;
  TreeNode_* top = ReadTreeText("(a:1,b:1,c:1);");
  EXPECT_TALWICK_ERROR(EnsureLikeTables(top, kMaxStates + 1), 1, "exceed");
}

TEST_F(LikeTables, BranchMatricesHoldTheRunsSitesAndGrowForALaterSite) {
  NumSites = 3;
  TreeNode_* top = ReadTreeText("(a:1,b:1,c:1);");
  double** freqs = dmat(kTestSites, 2);
  for (int s = 0; s < 3; s++) freqs[s][0] = freqs[s][1] = 0.5;
  AddModelA(top, freqs, 1.0, nullptr);
  TreeNode_* a = Named("a");
  EXPECT_EQ(MatrixTablePlanes(a->pmat), 3);
  const double kept = a->pmat[2][0][1];
  const double f[2] = {0.3, 0.7};
  SiteModelA(top, 7, f, 1.0, nullptr);
  EXPECT_EQ(MatrixTablePlanes(a->pmat), 8);
  EXPECT_EQ(a->pmat[2][0][1], kept);
  EXPECT_DOUBLE_EQ(a->pmat[7][0][1], (1.0 - std::exp(-1.0)) * 0.7);
  EXPECT_EQ(a->lc, nullptr);  // made by the first likelihood change
  freedmat(freqs, kTestSites, 2);
}

TEST_F(LikeTables, PrintlhdataShowsZeroForTablesNeverComputed) {
  NumSites = 2;
  TreeNode_* top = ReadTreeText("(a:1,b:1,c:1);");
  TreeNode_* a = Named("a");
  // A branch model gives no likelihood change yet: lc and lnc read 0 too.
  double** freqs = dmat(kTestSites, 2);
  for (int s = 0; s < 2; s++) freqs[s][0] = freqs[s][1] = 0.5;
  AddModelA(top, freqs, 1.0, nullptr);
  freedmat(freqs, kTestSites, 2);
  testing::internal::CaptureStderr();
  printlhdata(a, 1);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("    0.000000    0.000000    0.000000    1.000000 a\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\t   0.000000    0.000000    0.000000    0.000000    0.000000    0.000000 \n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("\t       -inf        -inf        -inf        -inf        -inf        -inf \n"),
            std::string::npos)
      << printed;
}

}  // namespace
