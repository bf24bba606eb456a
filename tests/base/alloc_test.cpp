// The allocation family: spare elements, separate rows, failure messages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/alloc.h"
#include "programs/pipeline.h"
#include "base/testing.h"
#include "base/globals.h"
#include "support/run_program.h"

using namespace talwick;

namespace {

// Checks the allocation functions by using what they return up to its limits. Each dimension holds
// one element more than asked for, so the loops here run to the size inclusive and the last
// entries are written. Other tests exchange a matrix row and use the arrays that MakeDynamic hands
// out. Refused allocations end the process, so those cases run in a child whose status and output
// are compared.
TEST(Allocation, EveryDimensionHasOneSpareElement) {
  int* v = ivec(0);
  v[0] = 7;  // index 0 is usable
  EXPECT_EQ(v[0], 7);
  freeivec(v);

  double** m = dmat(1000, 20);
  for (int i = 0; i <= 1000; i++) {
    // An ASSERT, so that the test stops before writing through a null row.
    ASSERT_NE(m[i], nullptr);
    m[i][0] = i;
    m[i][20] = -i;  // entries 0 to 20
  }
  EXPECT_EQ(m[1000][20], -1000);
  freedmat(m, 1000, 20);

  double*** t = threedmat(3, 2, 2);
  // The value spells its own indices, so no two cells share one, and a cell that overlapped a
  // later one would be overwritten.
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
  // The replaced row no longer belongs to the matrix and must be freed by itself; freeimat then
  // frees spare as row 1. Freeing spare separately would release it twice.
  int* old = m[1];
  m[1] = spare;
  EXPECT_EQ(m[1][1], 42);
  freeivec(old);
  freeimat(m, 2, 3);
}

TEST(Allocation, FailuresWriteTheirMessageAndEndTheRun) {
  struct Case {
    const char* message;
    int failAt;  // the block that is refused
    void (*make)();
  };
  const Case cases[] = {
      {"Allocation error in cvec()\n", 1, [] { cvec(5); }},
      {"Allocation error in ivec()\n", 1, [] { ivec(5); }},
      {"Allocation error in dvec()\n", 1, [] { dvec(5); }},
      {"Allocation error in fvec()\n", 1, [] { fvec(5); }},
      {"Allocation error in Fvec()\n", 1, [] { Fvec(5); }},
      {"Allocation Failure in dmat()\n", 1, [] { dmat(5, 5); }},
      {"Allocation Failure in cmat()\n", 3, [] { cmat(2, 4); }},  // row 1 of a matrix
      {"Allocation Failure in threeimat()\n", 1, [] { threeimat(2, 2, 2); }},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunInChild([&c] {
      AllocFailAfter(c.failAt);
      c.make();
      // Reached only if the allocation went through; status 0 then fails the check for 1.
      std::exit(0);
    });
    EXPECT_EQ(run.status, 1) << c.message;
    // The message is expected on both streams; standard error has one further line.
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(run.err, std::string(c.message) + "talwick: out of memory (the storage of a working table)\n");
  }
}

TEST(Allocation, MakeDynamicGivesTheDriverArraysForTheSites) {
  int* resMask;
  int** split;
  double** freqs;
  double** classFreqs;
  double* lnl;
  double* rates;
  // The last entry of every array (the spare one, where a mask ends) is
  // written: under the sanitizers an array one short fails here.
  MakeDynamic(1500, &resMask, &split, &freqs, &classFreqs, &lnl, &rates);
  // The mask starts out ended at its first entry.
  EXPECT_EQ(resMask[0], -1);
  resMask[1500] = -1;
  split[1500][20] = 2;
  freqs[1500][20] = 0.5;
  classFreqs[1500][2] = 1.0;
  lnl[1500] = 0.0;
  rates[1500] = 1.0;
  freeivec(resMask);
  freeimat(split, 1500, 20);
  freedmat(freqs, 1500, 20);
  freedmat(classFreqs, 1500, 2);
  freedvec(lnl);
  freedvec(rates);
}

}  // namespace
