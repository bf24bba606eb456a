// The run's generator and a thread's own give exactly the draws of random()
// after srandom() with the same seed, on any thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "base/draws.h"
#include "base/testing.h"

using namespace talwick;

namespace {

std::vector<double> SharedDraws(unsigned seed, int count) {
  srandom(seed);
  std::vector<double> draws;
  for (int k = 0; k < count; k++) draws.push_back(UniformDraw());
  return draws;
}

std::vector<double> OwnDraws(unsigned seed, int count) {
  std::vector<double> draws;
  if (!SeedThreadDraws(seed)) return SharedDraws(seed, count);
  for (int k = 0; k < count; k++) draws.push_back(UniformDraw());
  EndThreadDraws();
  return draws;
}

TEST(Draws, ThreadGeneratorRepeatsTheSharedOneOnAnyThread) {
  // Seed 0 is taken as 1 by srandom(); a negative control-file seed arrives
  // as a large unsigned value.
  for (unsigned seed : {0u, 1u, 17u, 18u, static_cast<unsigned>(-5)}) {
    const auto expected = SharedDraws(seed, 400);
    EXPECT_EQ(OwnDraws(seed, 400), expected) << seed;
    std::vector<double> onThread;
    std::thread([&] { onThread = OwnDraws(seed, 400); }).join();
    EXPECT_EQ(onThread, expected) << seed;
  }
}

TEST(Draws, TheRunsGeneratorGivesRandomsValues) {
  for (unsigned seed : {0u, 1u, 17u, 123456789u, static_cast<unsigned>(-5)}) {
    srandom(seed);
    std::vector<double> expected;
    for (int k = 0; k < 1000; k++) expected.push_back(static_cast<double>(random()) / 2147483647.0);
    SeedDraws(seed);
    std::vector<double> drawn;
    for (int k = 0; k < 1000; k++) drawn.push_back(UniformDraw());
    EXPECT_EQ(drawn, expected) << seed;
    // A thread's own generator goes before the run's and leaves it where it was.
    SeedThreadDraws(3);
    UniformDraw();
    EndThreadDraws();
    SeedDraws(seed);
    EXPECT_EQ(UniformDraw(), expected[0]);
  }
  EndRunDraws();
  srandom(8);
  const long next = random();
  srandom(8);
  EXPECT_EQ(UniformDraw(), static_cast<double>(next) / 2147483647.0);
}

TEST(Draws, EndingTheThreadGeneratorReturnsToTheSharedOne) {
  srandom(5);
  const double first = UniformDraw();
  SeedThreadDraws(99);
  UniformDraw();
  EndThreadDraws();
  srandom(5);
  EXPECT_EQ(UniformDraw(), first);
}

}  // namespace
