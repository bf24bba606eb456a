// The classic helpers: the fatal reporter, index-range vectors, Gauss-Jordan
// with full pivoting, the Poisson deviate and the Dayhoff model reader.
#include "numeric/classic.h"
#include "residues/dayhoff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/alloc.h"
#include "base/globals.h"
#include "base/aalist.h"
#include "support/reset.h"
#include "support/failure.h"

using namespace talwick;

namespace {

// Checks small numerical helpers and the reader of the four Dayhoff model files against values
// worked out by hand or built into the input. Matrices for gaussj live in Rows, which frees them
// at the end of a test; gaussj overwrites both of its arguments, so checks need their own copy of
// the input. Calls that end the program are wrapped for EXPECT_TALWICK_ERROR with their exit
// status and message. The Dayhoff tests write all four files to a private folder, damage or
// reorder some, and then read.
TEST(ClassicDeathTest, NrerrorWritesThreeLinesAndExitsWithOne) {
  EXPECT_TALWICK_ERROR(nrerror("something broke"), 1,
              "^Numerical Recipes run-time error...\nsomething broke\n"
              "...now exiting to system...\n$");
}

TEST(Classic, IvectorCoversItsIndexRange) {
  // Both bounds are valid indices, so this gives five elements, v[1] to v[5]; 10 + 50 = 60 touches
  // both ends. The same bounds go to free_ivector.
  int* v = ivector(1, 5);
  for (long i = 1; i <= 5; i++) v[i] = static_cast<int>(10 * i);
  EXPECT_EQ(v[1] + v[5], 60);
  free_ivector(v, 1, 5);
  int* w = ivector(-2, 2);
  for (long i = -2; i <= 2; i++) w[i] = static_cast<int>(i);
  EXPECT_EQ(w[-2] + w[2], 0);
  free_ivector(w, -2, 2);
}

// Owns a dmat matrix filled row by row. The list must hold r * c values, since the iterator is not
// checked against its end. The destructor frees m, so a copy would free the same matrix twice.
struct Rows {
  int rows, cols;
  double** m;
  Rows(int r, int c, std::initializer_list<double> values) : rows(r), cols(c), m(dmat(r, c)) {
    auto it = values.begin();
    for (int i = 0; i < r; i++)
      for (int j = 0; j < c; j++) m[i][j] = *it++;
  }
  ~Rows() { freedmat(m, rows, cols); }
};

TEST(Gaussj, OneByOne) {
  Rows a(1, 1, {4}), b(1, 1, {2});
  gaussj(a.m, 1, b.m, 1);
  // The matrix is replaced by its inverse, 1/4, and the right side by the solution of 4x = 2.
  EXPECT_EQ(a.m[0][0], 0.25);
  EXPECT_EQ(b.m[0][0], 0.5);
}

TEST(Gaussj, InverseAndSolutionsWithPivoting) {
  // A needs row and column exchanges (its largest entry is off the diagonal).
  const double a0[3][3] = {{0, 2, 1}, {1, 1, 0}, {3, 0, 4}};
  Rows a(3, 3, {0, 2, 1, 1, 1, 0, 3, 0, 4});
  Rows b(3, 2, {3, 1, 2, 0, 7, 2});  // columns A*(1,1,1) and (1,0,2)
  gaussj(a.m, 3, b.m, 2);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      double sum = 0.0;
      // The original times the result must be the identity, which fails if the exchanges are not
      // undone in the right order.
      for (int k = 0; k < 3; k++) sum += a0[i][k] * a.m[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-15);
    }
  }
  for (int i = 0; i < 3; i++) EXPECT_NEAR(b.m[i][0], 1.0, 1e-15);  // A*(1,1,1) = (3,2,7)
  const double x1[3] = {-2.0 / 11, 2.0 / 11, 7.0 / 11};            // A*x1 = (1, 0, 2) by hand
  for (int i = 0; i < 3; i++) {
    double sum = 0.0;
    for (int k = 0; k < 3; k++) sum += a0[i][k] * b.m[k][1];
    EXPECT_NEAR(sum, (i == 0 ? 1.0 : i == 1 ? 0.0 : 2.0), 1e-15);
    EXPECT_NEAR(b.m[i][1], x1[i], 1e-15);
  }
}

// A function of its own because the commas in the brace lists would split the arguments of the
// EXPECT_TALWICK_ERROR macro.
void InvertZeroMatrix() {
  Rows a(2, 2, {0, 0, 0, 0}), b(2, 1, {1, 1});
  gaussj(a.m, 2, b.m, 1);
}

// A block of NaN offers no pivot, so the previous pivot column comes up again.
void InvertNaNBlock() {
  const double nan = std::nan("");
  // The 1 at [0][0] is the first pivot. Comparisons with NaN are false, so later searches find no
  // new one.
  Rows a(3, 3, {1, 0, 0, 0, nan, nan, 0, nan, nan}), b(3, 1, {1, 1, 1});
  gaussj(a.m, 3, b.m, 1);
}

TEST(GaussjDeathTest, SingularMatricesStopWithTheirMessage) {
  // Ending 2 reports a pivot that is 0, ending 1 a column chosen as pivot more than once.
  EXPECT_TALWICK_ERROR(InvertZeroMatrix(), 1, "gaussj: Singular Matrix-2\n");
  EXPECT_TALWICK_ERROR(InvertNaNBlock(), 1, "gaussj: Singular Matrix-1\n");
}

TEST(Poisson, ZeroMeanGivesZeroAndMeanThreeAveragesThree) {
  // A fixed seed makes the draws repeatable, so the tolerances below cannot fail by chance from
  // run to run.
  srandom(7);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(Poisson(0.0), 0);
  srandom(11);
  const int draws = 200000;
  double sum = 0.0, sumSquares = 0.0;
  for (int i = 0; i < draws; i++) {
    int k = Poisson(3.0);
    ASSERT_GE(k, 0);
    sum += k;
    // The cast comes before the product, so the square is formed in double and not in int.
    sumSquares += static_cast<double>(k) * k;
  }
  double mean = sum / draws;
  double variance = sumSquares / draws - mean * mean;
  // Standard error of the mean is sqrt(3 / 200000) ~ 0.004.
  EXPECT_NEAR(mean, 3.0, 0.02);
  // The variance estimate has a standard error of sqrt((30 - 9) / 200000), about 0.01, with 30 the
  // fourth central moment 3 + 3 * 9. The tolerance is nearly six times that.
  EXPECT_NEAR(variance, 3.0, 0.06);  // a Poisson's variance equals its mean
}

// Writes the four model files into a fresh folder and works there.
class DayhoffFiles : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    original_ = std::filesystem::current_path();
    // Process id and test name keep tests that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("talwick_dayhoff_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    evec_ = dmat(20, 20);
    ievec_ = dmat(20, 20);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process is not left in a directory that no
    // longer exists.
    std::filesystem::current_path(original_);
    std::filesystem::remove_all(folder_);
    freedmat(evec_, 20, 20);
    freedmat(ievec_, 20, 20);
    ResetGlobals();
  }
  static void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // read starts.
    std::ofstream(name) << text;
  }
  // "G 0.05\nA 0.05\n..." in the order of `letters`, value = base + index
  // of the residue in AA_List.
  static std::string LetterValues(const std::string& letters, double base) {
    std::string text;
    for (char ch : letters) {
      text += std::string(1, ch) + " " + std::to_string(base + frombase(ch)) + "\n";
    }
    return text;
  }
  // Header in `letters` order, then entry (r, c) = 100*(residue of r) +
  // residue of c + base, so each entry tells where it belongs.
  static std::string Matrix(const std::string& letters, double base) {
    std::string text;
    for (char ch : letters) text += std::string(1, ch) + " ";
    // Turns the last space into the end of the header line; letters must not be empty.
    text.back() = '\n';
    for (char r : letters) {
      // Row A, column V gives 100 * 1 + 2 = 102, wherever the two letters stand in the file.
      for (char c : letters) text += std::to_string(100 * frombase(r) + frombase(c) + base) + " ";
      text += "\n";
    }
    return text;
  }
  // The bases differ from file to file, so values taken from the wrong file would show.
  void WriteAll(const std::string& order) {
    Write("reveqps.day", LetterValues(order, 1.0));
    Write("evalfl.day", LetterValues(order, 2.0));
    Write("evecfl.day", Matrix(order, 0.0));
    Write("ievecfl.day", Matrix(order, 0.5));
  }
  void Read() { Get_Dayhoff(evec_, ievec_, eval_, freqs_); }
  // "can't open" goes to standard output: send it where a death test looks.
  void ReadWithStdoutOnStderr() {
    // Redirects standard output for the whole process from here on, so call this just where the
    // process is about to end, as in a death test.
    dup2(2, 1);
    Read();
  }

  std::filesystem::path original_, folder_;
  double** evec_ = nullptr;
  double** ievec_ = nullptr;
  double eval_[20] = {};
  double freqs_[21] = {};
};

TEST_F(DayhoffFiles, ListOrderHeaderLeavesTheMatrixUnpermuted) {
  WriteAll(AA_List);
  Read();
  for (int r = 0; r < 20; r++) {
    EXPECT_EQ(freqs_[r], 1.0 + r);
    // The reader stores the logarithm of the number in the file, while frequencies are stored as
    // they stand.
    EXPECT_DOUBLE_EQ(eval_[r], std::log(2.0 + r));
    for (int c = 0; c < 20; c++) {
      EXPECT_EQ(evec_[r][c], 100 * r + c);
      EXPECT_EQ(ievec_[r][c], 100 * r + c + 0.5);
    }
  }
  // The file has 20 frequencies; entry 20 is an extra one that the reader sets to 1.
  EXPECT_EQ(freqs_[20], 1.0);
}

TEST_F(DayhoffFiles, AnyFileOrderEndsInListOrder) {
  // The first matrix number in the file is now 1919, for R and R, and must end up at [19][19]
  // instead of [0][0].
  WriteAll("RKHEDWYQNCTSPFMILVAG");  // the list reversed
  // The frequency file gets a third order and a leading # line, so each file's order has to be
  // followed on its own and the comment skipped.
  Write("reveqps.day", "# freqs\n" + LetterValues("ARNDCQEGHILKMFPSTWYV", 1.0));
  Read();
  for (int r = 0; r < 20; r++) {
    EXPECT_EQ(freqs_[r], 1.0 + r);
    for (int c = 0; c < 20; c++) EXPECT_EQ(evec_[r][c], 100 * r + c);
  }
}

TEST_F(DayhoffFiles, FaultyFilesAreRefusedWithTheirName) {
  struct Case {
    const char* file;
    std::string text;  // "" removes the file
    const char* message;
  };
  const std::string list = AA_List;
  const std::string matrix = Matrix(list, 0.0);
  // The messages are matched as patterns, so the file cut in half needs no exact entry number. "G
  // A", a line break and V fails at letter 3 because the header must stand on one line; the
  // lower-case a is refused as well.
  const Case cases[] = {
      {"evalfl.day", "", "can't open 'evalfl.day', peabrain"},
      {"ievecfl.day", "", "can't open 'ievecfl.day', peabrain"},
      {"reveqps.day", LetterValues(list.substr(0, 7), 1.0),
       "'reveqps.day' ends where residue letter 8 of 20 was expected"},
      {"evalfl.day", "G", "'evalfl.day' ends where the number after residue letter 1 of 20"},
      {"evalfl.day", "G x", "'evalfl.day' holds something else where the number after residue"},
      {"reveqps.day", LetterValues("GG", 1.0), "'reveqps.day' repeats a residue"},
      {"evecfl.day", "G A V", "'evecfl.day' ends where header residue letter 4 of 20"},
      {"evecfl.day", "G A\nV",
       "'evecfl.day' holds a header entry that is not a residue letter "
       "where header residue letter 3 of 20"},
      {"ievecfl.day", "G a", "'ievecfl.day' holds a header entry that is not a residue letter"},
      {"evecfl.day", "G G", "'evecfl.day' repeats a residue in its header"},
      {"ievecfl.day", matrix.substr(0, matrix.size() / 2),
       "'ievecfl.day' ends where matrix number [0-9]+ of 400 was expected"},
  };
  for (const Case& c : cases) {
    // Restores all four files, undoing the previous case, so one file at a time is faulty.
    WriteAll(list);
    if (c.text.empty()) {
      std::filesystem::remove(c.file);
    } else {
      Write(c.file, c.text);
    }
    SCOPED_TRACE(c.file);
    EXPECT_TALWICK_ERROR(ReadWithStdoutOnStderr(), 1, c.message);
  }
}

}  // namespace
