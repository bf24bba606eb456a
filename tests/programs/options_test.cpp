// The one reader of options and whole numbers that every program uses.
#include "programs/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace talwick;

namespace {

// Pins down which words count as whole numbers and how an option's value is found among a
// program's arguments. The number cases run from a table of word, inclusive range and expected
// result; the option cases step an index through one argument list by hand, as a caller's loop
// would.
TEST(ReadWholeNumber, TakesDigitsAndNothingElse) {
  struct Case {
    const char* word;
    long lowest;
    long highest;
    bool read;
    int number;
  };
  const std::vector<Case> cases = {{"12", 0, 100, true, 12},
                                   {"0", 0, 100, true, 0},
                                   {"-3", INT_MIN, INT_MAX, true, -3},
                                   {"2147483647", 1, INT_MAX, true, INT_MAX},
                                   {"-3", 0, 100, false, 0},
                                   {"101", 0, 100, false, 0},
                                   {"", 0, 100, false, 0},
                                   {" 12", 0, 100, false, 0},
                                   {"+12", 0, 100, false, 0},
                                   {"12 ", 0, 100, false, 0},
                                   {"1x", 0, 100, false, 0},
                                   {"-", INT_MIN, INT_MAX, false, 0},
                                   {"99999999999999999999", 1, INT_MAX, false, 0}};
  for (const Case& c : cases) {
    // No case expects -7, so a reader that reports success without storing a number is caught.
    int number = -7;
    EXPECT_EQ(ReadWholeNumber(c.word, c.lowest, c.highest, &number), c.read) << c.word;
    if (c.read) {
      EXPECT_EQ(number, c.number) << c.word;
    }
  }
  int number = 0;
  EXPECT_FALSE(ReadWholeNumber(nullptr, 0, 1, &number));
}

TEST(OptionValue, ReadsBothFormsAndOnlyItsOwnName) {
  std::vector<std::string> words = {"prog", "--null=5", "--null-pairs", "20", "--null"};
  // The pointers refer into words, which must not change while argv is in use. No null pointer
  // ends the list, so argc alone marks its end.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  const int argc = static_cast<int>(argv.size());
  const char* value = nullptr;
  int k = 1;
  ASSERT_TRUE(OptionValue("--null", &k, argc, argv.data(), &value));
  EXPECT_STREQ(value, "5");
  // With "=" the value is in the same word and the index stays; in the two-word form it moves on
  // to the value, here from 2 to 3.
  EXPECT_EQ(k, 1);
  k = 2;
  // A longer name that begins with "--null" is no match, and the index must stay at 2, since the
  // next call uses it without a reset.
  EXPECT_FALSE(OptionValue("--null", &k, argc, argv.data(), &value));
  ASSERT_TRUE(OptionValue("--null-pairs", &k, argc, argv.data(), &value));
  EXPECT_STREQ(value, "20");
  EXPECT_EQ(k, 3);
  k = 4;
  // The name is the last word: it is recognised, but the value becomes null in place of the
  // earlier "20", so a caller must test both.
  ASSERT_TRUE(OptionValue("--null", &k, argc, argv.data(), &value));
  EXPECT_EQ(value, nullptr);
}

}  // namespace
