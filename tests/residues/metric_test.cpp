// The residue metric and class list read from "splitdef".
#include "residues/metric.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/alloc.h"
#include "base/globals.h"
#include "base/aalist.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// Runs each test in a fresh folder of its own, where "splitdef" is written.
class SplitDef : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    // The starting folder must be noted before the move below, since TearDown goes back to it.
    home_ = std::filesystem::current_path();
    // mkdtemp overwrites the X's in place, so this has to be a writable array; folder_ keeps its
    // own copy of the name after the array is gone.
    char pattern[] = "/tmp/talwick_splitdef_XXXXXX";
    folder_ = mkdtemp(pattern);
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    // Leave the folder before deleting it, so the process does not stay in a directory that no
    // longer exists.
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(folder_);
    ResetGlobals();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // reader opens it. A second call replaces the earlier text, which the case loops rely on.
  static void Write(const std::string& text) { std::ofstream("splitdef") << text; }
  // Reads a residue vector from text; the caller frees the file.
  static FILE* Text(const std::string& text) {
    FILE* file = tmpfile();
    fputs(text.c_str(), file);
    // Writing left the position at the end; without the rewind the reader would find no header.
    rewind(file);
    return file;
  }

  std::filesystem::path home_;
  std::string folder_;
};

// The letters stand in the order of the residue indices, so residue r has the value r + 1: G is
// index 0 with 1, R is index 19 with 20.
const char kInOrder[] =
    "G A V L I M F P S T C N Q Y W D E H K R\n"
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n";

TEST_F(SplitDef, MetricIsReadAndEchoedInResidueOrder) {
  Write(kInOrder);
  testing::internal::CaptureStderr();
  double* metric = GetSplitDef2();
  const std::string err = testing::internal::GetCapturedStderr();
  for (int r = 0; r < kNumResidues; r++) EXPECT_EQ(metric[r], r + 1.0) << r;
  std::string letters, values;
  for (int r = 0; r < kNumResidues; r++) {
    // Five spaces and a letter fill the same six columns as a "%6.1f" value, which keeps letters
    // above their numbers.
    letters += std::string(5, ' ') + AA_List[r];
    char value[16];
    snprintf(value, sizeof value, "%6.1f", r + 1.0);
    values += value;
  }
  EXPECT_EQ(err, "\nResidue Metric Incorporated: \n" + letters + "\n" + values + "\n\n");
  // A literal check of the first two fields, so the expected text does not rest on the loop alone.
  EXPECT_EQ(values.substr(0, 12), "   1.0   2.0");
  freedvec(metric);
}

TEST_F(SplitDef, LoudReadShowsTheValuesBeforeTheEcho) {
  Write(kInOrder);
  loudness = 3;
  testing::internal::CaptureStderr();
  double* metric = GetSplitDef2();
  const std::string err = testing::internal::GetCapturedStderr();
  // Each value takes six characters: five make 30, and the 31st is the space that opens " 6.000".
  // Two-digit values fill their field, so 19.000 and 20.000 touch, and 19.000 starts at 18 * 6 =
  // 108.
  EXPECT_EQ(err.substr(0, 31), " 1.000 2.000 3.000 4.000 5.000 ") << err;
  EXPECT_EQ(err.find("19.00020.000\n\nResidue Metric Incorporated: "), 108u) << err;
  freedvec(metric);
}

TEST_F(SplitDef, HeaderOrderSpacingAndLineBreaksAreFollowed) {
  // R first, several spaces between letters, values over three lines, the
  // later of two values for a residue named twice (here none is), and text
  // after the twentieth value ignored.
  FILE* file = Text(
      "R  G A V L I M F P S T   C N Q Y W D E H K\n"
      "-2.5 1 2 3 4 5 6\n7 8 9 10 11 12 13\n14 15 16 17 18 19 trailing words\n");
  double vec[kNumResidues];
  Read_AA_Vec(file, vec);
  fclose(file);
  // Values pair with letters by header position, not by residue index: R is first and gets -2.5, K
  // is twentieth and gets 19.
  EXPECT_EQ(vec[frombase('R')], -2.5);
  EXPECT_EQ(vec[frombase('G')], 1.0);
  EXPECT_EQ(vec[frombase('K')], 19.0);
}

TEST_F(SplitDef, ResidueNamedTwiceTakesTheLaterValueAndTheOtherIsRefused) {
  FILE* file = Text(
      "G G V L I M F P S T C N Q Y W D E H K R\n"
      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n");
  double vec[kNumResidues];
  // The second G stands where A would, so all twenty places are filled and only the check for
  // residues without a value can refuse the file. The third argument supplies the name shown in
  // the message.
  EXPECT_TALWICK_ERROR(Read_AA_Vec(file, vec, "splitdef"), 1,
              "^talwick: splitdef: no value for the residues A\n$");
  fclose(file);
}

TEST_F(SplitDef, BadHeaderLetterIsReportedAndItsResidueLeftWithoutValue) {
  // A lower-case g and a tab take header places: G and K get no value.
  Write(
      "g A V L I M F P S T C N Q Y W D E H\tR\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 "
      "20\n");
  // Both bad letters are reported before the single refusal that lists G and K. The pattern is a
  // regular expression, so each literal bar is escaped.
  EXPECT_TALWICK_ERROR(GetSplitDef2(), 1,
              "^Bad Residue: g\\| Bad Residue: \t\\| \ntalwick: splitdef: no value for the residues G K\n$");
}

// Places in the messages count from 1 for values, so a file with three numbers fails at value 4,
// while the header message gives the number of letters already read, seven for "G A V L I M F".
TEST_F(SplitDef, ShortOrMalformedFilesAreRefusedWithTheirPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"G A V L I M F P S T C N Q Y W D E H K R\n1 2 3\n",
       "^talwick: splitdef: the file ends before value 4 of the 20\n$"},
      {"G A V L I M F P S T C N Q Y W D E H K R\n1 2 3 four 5\n",
       "^talwick: splitdef: value 4 of the 20 is not a number: 'four'\n$"},
      {"G A V L I M F",
       "^talwick: splitdef: the file ends in its header after 7 of the 20 residue letters\n$"},
      {"", "^talwick: splitdef: the file ends in its header after 0 of the 20 residue letters\n$"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_TALWICK_ERROR(GetSplitDef2(), 1, c.message);
  }
}

TEST_F(SplitDef, MissingFileEndsTheRun) {
  // Nothing was written to the fresh folder. The pattern is empty because the "can't open" text
  // goes to standard output, so it is not checked here.
  EXPECT_TALWICK_ERROR(GetSplitDef2(), 1, "");
  EXPECT_TALWICK_ERROR(GetSplitDef(), 1, "");
}

// Lower-case letters, punctuation, B and line breaks are skipped without ending the list; only the
// star or the end of the file does. The G after the star in the last case therefore does not count
// as a 21st letter.
TEST_F(SplitDef, ClassListTakesResidueLettersBeforeTheStar) {
  struct Case {
    const char* text;
    const char* list;
  };
  const Case cases[] = {
      {"DE*KR", "DE"},
      {"d, E; x-B K\nR", "EKR"},
      {"", ""},
      {"GAVLIMFPSTCNQYWDEHKR*G", "GAVLIMFPSTCNQYWDEHKR"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    testing::internal::CaptureStderr();
    char* list = GetSplitDef();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("\nResidue Split Incorporated: ") + c.list + "\n");
    EXPECT_STREQ(list, c.list);
    // The rest of the buffer must be zero up to index 20; with a full list of twenty letters that
    // leaves just the terminator.
    for (size_t k = strlen(c.list); k <= kNumResidues; k++) EXPECT_EQ(list[k], '\0');
    freecvec(list);
  }
}

TEST_F(SplitDef, ClassListOfMoreThanTwentyLettersIsRefused) {
  Write("GAVLIMFPST CNQYWDEHKR K*");
  // The character number includes spaces: ten letters, a space, ten letters and a space make 22,
  // so K is character 23. It is already in the list, yet a repeat still counts towards the limit.
  EXPECT_TALWICK_ERROR(GetSplitDef(), 1,
              "^talwick: splitdef: the class list holds more than 20 residue letters \\(the 21st, 'K', is "
              "character 23\\)\n$");
}

}  // namespace
