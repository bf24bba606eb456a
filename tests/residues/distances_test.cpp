// Residue property correlations between two sites: hand-worked values, the
// identity of a site with itself under every mode, characters that are no
// residue, and the refusals.
#include "residues/distances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/failure.h"

using namespace talwick;

namespace {

class Distances : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    for (int r = 0; r < kNumResidues; r++) vec[r] = 0.0;
    vec[frombase('A')] = 1.0;
    vec[frombase('L')] = 3.5;
    vec[frombase('K')] = -2.0;
    vec[frombase('W')] = 7.25;
  }
  void TearDown() override { ResetGlobals(); }
  // Columns given as strings, one character per sequence.
  void Columns(const std::vector<std::string>& columns) {
    const size_t n = columns[0].size();
    rows.assign(n, std::string());
    for (size_t s = 0; s < n; s++) {
      for (const std::string& c : columns) rows[s] += c[s];
      rows[s] += '*';
    }
    table.clear();
    for (std::string& r : rows) table.push_back(r.data());
    NumSeqs = static_cast<int>(n);
  }
  char** Seqs() { return table.data(); }
  double vec[kNumResidues + 1];
  std::vector<std::string> rows;
  std::vector<char*> table;
};

TEST_F(Distances, Vec2MatHoldsDifferencesOfValues) {
  double** mat = dmat(kNumResidues, kNumResidues);
  vec[frombase('G')] = 0.0;
  vec[frombase('A')] = 1.0;
  Vec2Mat(mat, vec);
  EXPECT_EQ(mat[frombase('G')][frombase('A')], -1.0);
  EXPECT_EQ(mat[frombase('A')][frombase('G')], 1.0);
  EXPECT_EQ(mat[frombase('W')][frombase('K')], 9.25);
  for (int r = 0; r < kNumResidues; r++) EXPECT_EQ(mat[r][r], 0.0);
  freedmat(mat, kNumResidues, kNumResidues);
}

TEST_F(Distances, VmAdjustTurnsSumsIntoMeanAndDeviation) {
  double spread = 14.0;  // 1 + 4 + 9
  double mean = 6.0;     // 1 + 2 + 3
  VM_Adjust(&spread, &mean, 3);
  EXPECT_DOUBLE_EQ(mean, 2.0);
  EXPECT_DOUBLE_EQ(spread, 1.0);
  // Equal values: the spread comes out 0 and stays so.
  spread = 12.0;
  mean = 6.0;
  VM_Adjust(&spread, &mean, 3);
  EXPECT_EQ(spread, 0.0);
}

TEST_F(Distances, VmAdjustRefusesASingleValue) {
  double spread = 4.0;
  double mean = 2.0;
  EXPECT_TALWICK_ERROR(VM_Adjust(&spread, &mean, 1), 1,
              "at least 2 values; 1 given");
}

TEST_F(Distances, SiteThatDoesNotVaryCorrelatesWithNothing) {
  Columns({"AAAA", "ALKW"});
  for (int mode : {0, 1, 2, 3}) {
    double corr = 5.0;
    EXPECT_EQ(Calc_Corr3(0, 1, Seqs(), mode, &corr, vec), 0) << "mode " << mode;
    EXPECT_EQ(corr, 0.0);
  }
}

// A site against itself: every term is a squared normalised deviation, so the
// sum is count - 1 and the correlation (count - 1) / (count - 0.999), for every
// mode that counts the same values in the averages and in the pair sums.
TEST_F(Distances, SiteWithItselfUnderEveryMode) {
  Columns({"ALKWA"});
  struct Case {
    int mode;
    int count;
  };
  // Five sequences, two of them both 'A': 25 ordered pairs with themselves,
  // 20 without, 18 whose residues differ.
  for (const Case& c : std::vector<Case>{{0, 5}, {1, 25}, {2, 20}, {3, 18}, {7, 18}}) {
    double corr = 0.0;
    EXPECT_EQ(Calc_Corr3(0, 0, Seqs(), c.mode, &corr, vec), c.count) << "mode " << c.mode;
    EXPECT_NEAR(corr, (c.count - 1) / (c.count - 0.999), 1e-12) << "mode " << c.mode;
  }
}

TEST_F(Distances, PerfectlyCorrelatedSitesFallJustShortOfOne) {
  // Site b's value is six times site a's less two at every sequence.
  vec[frombase('C')] = 4.0;
  Columns({"GAAG", "KCCK"});  // a: 0 1 1 0   b: -2 4 4 -2
  double corr = 0.0;
  EXPECT_EQ(Calc_Corr3(0, 1, Seqs(), 0, &corr, vec), 4);
  EXPECT_NEAR(corr, 3.0 / 3.001, 1e-12);
  // Anti-correlated: the sign follows.
  Columns({"GAAG", "CKKC"});
  EXPECT_EQ(Calc_Corr3(0, 1, Seqs(), 0, &corr, vec), 4);
  EXPECT_NEAR(corr, -3.0 / 3.001, 1e-12);
}

// A character that is no residue gives no value at its site, and the sequence
// is left out of the pair sums; worked by hand: site a 1 0 1 0 (mean 1/2, sd
// sqrt(1/3)), site b 1 0 - 0 over three values (mean 1/3, sd sqrt(1/3)); the
// three pair terms are 1, 1/2, 1/2.
TEST_F(Distances, NonResidueCharactersAreLeftOut) {
  for (char odd : {'X', 'b', '?', '-'}) {
    Columns({"AGAG", std::string("AG") + odd + "G"});
    double corr = 0.0;
    EXPECT_EQ(Calc_Corr3(0, 1, Seqs(), 0, &corr, vec), 3) << odd;
    EXPECT_NEAR(corr, 2.0 / 2.001, 1e-12) << odd;
    // Pair modes leave out every pair that meets the character.
    EXPECT_EQ(Calc_Corr3(0, 1, Seqs(), 2, &corr, vec), 6) << odd;
    EXPECT_EQ(Calc_Corr3(0, 1, Seqs(), 1, &corr, vec), 9) << odd;
  }
}

TEST_F(Distances, NonResidueCountsAsAChangeForTheVariableTest) {
  // Only sequence 2 differs, by a character without a value: the site varies
  // but gives a single distinct value, so its spread is 0.
  Columns({"AAX", "ALK"});
  double mean = 1.0;
  double spread = 1.0;
  double** mat = dmat(kNumResidues, kNumResidues);
  Vec2Mat(mat, vec);
  Site_Averages2(0, Seqs(), mat, vec, &mean, &spread, 0);
  EXPECT_EQ(mean, 1.0);
  EXPECT_EQ(spread, 0.0);
  freedmat(mat, kNumResidues, kNumResidues);
}

TEST_F(Distances, PrintDistMatLaysOutLettersAndValues) {
  double** mat = dmat(kNumResidues, kNumResidues);
  Vec2Mat(mat, vec);
  const std::string text = Written([&](FILE* f) { Print_Dist_Mat(f, mat); });
  std::string head = "\n   ";
  for (int r = 0; r < kNumResidues; r++) head += std::string(6, ' ') + AA_List[r];
  head += "\n\nG   ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Row A: A - G = 1.00 first, A - A = 0.00 second.
  EXPECT_NE(text.find("\nA      1.00   0.00"), std::string::npos);
  EXPECT_EQ(CountOf(text, "\n"), 2 + 1 + kNumResidues);
  freedmat(mat, kNumResidues, kNumResidues);
}

TEST_F(Distances, GetmetricReadsTheTwoPropertyFiles) {
  InTempFolder folder;
  std::string header;
  std::string values;
  for (int r = 0; r < kNumResidues; r++) {
    header += std::string(1, AA_List[r]) + " ";
    values += std::to_string(r) + " ";
  }
  folder.Write("Taylor.q", header + "\n" + values + "\n");
  folder.Write("Grantham.vol", header + "\n" + values + "\n");
  for (int which : {4, 5}) {
    double v[kNumResidues + 1];
    double** mat = dmat(kNumResidues, kNumResidues);
    getmetric(which, v, mat);
    EXPECT_EQ(v[19], 19.0);
    EXPECT_EQ(mat[3][1], 2.0);
    freedmat(mat, kNumResidues, kNumResidues);
  }
}

TEST_F(Distances, GetmetricRefusesUnknownFilesAndMissingOnes) {
  InTempFolder folder;
  double v[kNumResidues + 1];
  double** mat = dmat(kNumResidues, kNumResidues);
  EXPECT_TALWICK_ERROR(getmetric(3, v, mat), 1, "no residue property file 3");
  const ProgramRun run = RunInChild([&] { getmetric(4, v, mat); });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "can't open 'Taylor.q', peabrain\n");
  freedmat(mat, kNumResidues, kNumResidues);
}

}  // namespace
