// The allocation family: spare elements, separate rows, failure messages.
#include <gtest/gtest.h>

#include "base/alloc.h"
#include "programs/pipeline.h"
#include "base/testing.h"
#include "base/globals.h"

using namespace talwick;

namespace {

TEST(Allocation, EveryDimensionHasOneSpareElement) {
  int* v = ivec(0);
  v[0] = 7;  // index 0 is usable
  EXPECT_EQ(v[0], 7);
  freeivec(v);

  double** m = dmat(1000, 20);
  for (int i = 0; i <= 1000; i++) {
    ASSERT_NE(m[i], nullptr);
    m[i][0] = i;
    m[i][20] = -i;  // entries 0 to 20
  }
  EXPECT_EQ(m[1000][20], -1000);
  freedmat(m, 1000, 20);

  double*** t = threedmat(3, 2, 2);
  for (int p = 0; p <= 3; p++)
    for (int r = 0; r <= 2; r++)
      for (int c = 0; c <= 2; c++) t[p][r][c] = p * 100 + r * 10 + c;
  EXPECT_EQ(t[3][2][2], 322);
  freethreedmat(t, 3, 2, 2);
}

TEST(Allocation, MatrixRowsAreSeparateBlocksThatCanBeExchanged) {
  int** m = imat(2, 3);
  EXPECT_NE(m[0], m[1]);
  int* spare = ivec(3);
  spare[1] = 42;
  int* old = m[1];
  m[1] = spare;
  EXPECT_EQ(m[1][1], 42);
  freeivec(old);
  freeimat(m, 2, 3);
}

TEST(Allocation, FailuresWriteTheirMessageAndGoOn) {
  struct Case {
    const char* message;
    bool (*make)();
  };
  const Case cases[] = {
      {"Allocation error in cvec()\n", [] { return cvec(5) == nullptr; }},
      {"Allocation error in ivec()\n", [] { return ivec(5) == nullptr; }},
      {"Allocation error in dvec()\n", [] { return dvec(5) == nullptr; }},
      {"Allocation error in fvec()\n", [] { return fvec(5) == nullptr; }},
      {"Allocation error in Fvec()\n", [] { return Fvec(5) == nullptr; }},
      {"Allocation Failure in dmat()\n", [] { return dmat(5, 5) == nullptr; }},
      {"Allocation Failure in threeimat()\n", [] { return threeimat(2, 2, 2) == nullptr; }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    AllocFailAfter(1);
    bool gotNull = c.make();
    AllocFailAfter(0);
    EXPECT_TRUE(gotNull) << c.message;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
}

TEST(Allocation, MatrixWithAMissingRowKeepsTheOtherRows) {
  testing::internal::CaptureStdout();
  AllocFailAfter(3);  // table, row 0, then row 1 fails
  char** m = cmat(2, 4);
  AllocFailAfter(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Allocation Failure in cmat()\n");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m[0], nullptr);
  EXPECT_EQ(m[1], nullptr);
  EXPECT_NE(m[2], nullptr);
  freecmat(m, 2, 4);
}

TEST(Allocation, MakeDynamicGivesTheDriverArrays) {
  SeqsInTree[5] = 1;
  char** seqs;
  char** names;
  int* resMask;
  int** split;
  double** freqs;
  double** classFreqs;
  double* lnl;
  double* rates;
  int* restrictions;
  MakeDynamic(&seqs, &names, &resMask, &split, &freqs, &classFreqs, &lnl, &rates, &restrictions);
  EXPECT_EQ(SeqsInTree[5], 0);
  EXPECT_EQ(resMask[0], -1);
  seqs[300][1000] = '*';
  names[300][30] = '\0';
  split[1000][20] = 2;
  classFreqs[1000][2] = 1.0;
  restrictions[4] = 1;
  freecmat(seqs, 300, 1000);
  freecmat(names, 300, 30);
  freeivec(resMask);
  freeimat(split, 1000, 20);
  freedmat(freqs, 1000, 20);
  freedmat(classFreqs, 1000, 2);
  freedvec(lnl);
  freedvec(rates);
  freeivec(restrictions);
}

}  // namespace
