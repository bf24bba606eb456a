#include "structure/residue_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/globals.h"
#include "structure/structure_fixtures.h"
#include "structure/structure_maps.h"
#include "support/capture.h"
#include "support/reset.h"
#include "support/run_program.h"

using namespace talwick;
using namespace structure_fixtures;

namespace {

const char kResidues[] = "ARNDCQEGHILKMFPSTWYV";

std::string ThreeLetter(char c) {
  return Aacode[c - 'A'];
}

// A chain of one residue per letter of seq, numbered from first.
std::string ChainText(const std::string& seq, int first = 1, char chain = 'A') {
  std::string text;
  for (size_t i = 0; i < seq.size(); i++) {
    text += Residue(static_cast<int>(4 * i + 1), ThreeLetter(seq[i]).c_str(), chain,
                    first + static_cast<int>(i));
  }
  return text;
}

// The score of an alignment given as a_to_b, counted afresh: substitutions,
// and for every gap between two aligned pairs kGapOpen + kGapExtend per
// further letter; gaps before the first and after the last pair are free.
long Rescore(const std::string& a, const std::string& b, const std::vector<int>& a_to_b) {
  long score = 0;
  int lastI = -1;
  int lastJ = -1;
  for (int i = 0; i < static_cast<int>(a.size()); i++) {
    const int j = a_to_b[static_cast<size_t>(i)];
    if (j < 0) continue;
    if (lastI >= 0) {
      EXPECT_GT(j, lastJ) << "pairs out of order";
      for (const int gap : {i - lastI - 1, j - lastJ - 1}) {
        if (gap > 0) score -= kGapOpen + kGapExtend * (gap - 1);
      }
    }
    score += Blosum62(a[static_cast<size_t>(i)], b[static_cast<size_t>(j)]);
    lastI = i;
    lastJ = j;
  }
  return score;
}

TEST(Blosum62, IsThePublishedSymmetricTable) {
  const struct {
    char a, b;
    int score;
  } cases[] = {{'W', 'W', 11}, {'C', 'C', 9}, {'A', 'A', 4}, {'H', 'H', 8}, {'P', 'P', 7},
               {'A', 'R', -1}, {'I', 'V', 3}, {'F', 'Y', 3}, {'W', 'Y', 2}, {'D', 'E', 2},
               {'C', 'E', -4}, {'W', 'N', -4}, {'L', 'D', -4}, {'K', 'R', 2}, {'S', 'T', 1},
               {'X', 'A', -1}, {'B', 'B', -1}, {'-', 'A', -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Blosum62(c.a, c.b), c.score) << c.a << c.b;
    EXPECT_EQ(Blosum62(c.b, c.a), c.score) << c.b << c.a;
  }
  // Each residue scores best against itself, so an exact match aligns along
  // the diagonal.
  for (const char a : std::string(kResidues)) {
    for (const char b : std::string(kResidues)) {
      EXPECT_EQ(Blosum62(a, b), Blosum62(b, a)) << a << b;
      if (a != b) {
        EXPECT_GT(Blosum62(a, a), Blosum62(a, b)) << a << b;
      }
    }
  }
}

TEST(AlignSequences, MapsTheResiduesOfEveryKindOfDifference) {
  const std::string chain = "VLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYF";
  const struct {
    const char* what;
    std::string row;
    std::string b;
    std::vector<int> expected;  // empty: the identity of a prefix of b, shifted by `shift`
    int shift;
  } cases[] = {
      {"initiator Met", "M" + chain, chain, {}, -1},
      {"tag before the chain", chain, "HHHHHHGS" + chain, {}, 8},
      {"same sequence", chain, chain, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SeqAlignment_ alignment = AlignSequences(c.row, c.b);
    ASSERT_EQ(alignment.a_to_b.size(), c.row.size());
    for (size_t i = 0; i < c.row.size(); i++) {
      const int want = static_cast<int>(i) + c.shift;
      EXPECT_EQ(alignment.a_to_b[i], want < 0 ? -1 : want) << i;
    }
    EXPECT_EQ(alignment.score, Rescore(c.row, c.b, alignment.a_to_b));
  }
}

TEST(AlignSequences, LeavesAMissingLoopAndKeepsAPointMutation) {
  const std::string row = "VLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYF";
  // The chain lacks "HAGEY" (positions 19-23 of the row) and has W for F at 33.
  std::string chain = row.substr(0, 19) + row.substr(24);
  chain[33 - 5] = 'W';
  const SeqAlignment_ alignment = AlignSequences(row, chain);
  for (int i = 0; i < static_cast<int>(row.size()); i++) {
    const int want = i < 19 ? i : i < 24 ? -1 : i - 5;
    // The gap may sit anywhere among equal letters; here its residues differ
    // from their neighbours, so its place is fixed.
    EXPECT_EQ(alignment.a_to_b[static_cast<size_t>(i)], want) << i;
  }
  EXPECT_EQ(alignment.score, Rescore(row, chain, alignment.a_to_b));
}

TEST(AlignSequences, FindsTheBestScoreOnRandomSequences) {
  // The traceback's alignment scores what the score-only pass finds, and no
  // shifted diagonal of related sequences beats it.
  std::mt19937 draw(12345);
  std::uniform_int_distribution<int> letter(0, 19);
  std::uniform_int_distribution<int> coin(0, 9);
  for (int round = 0; round < 40; round++) {
    std::string a;
    const int n = 5 + round * 3;
    for (int i = 0; i < n; i++) a += kResidues[letter(draw)];
    std::string b;
    for (const char c : a) {
      const int what = coin(draw);
      if (what == 0) continue;                          // deletion
      if (what == 1) b += kResidues[letter(draw)];      // insertion before
      b += what == 2 ? kResidues[letter(draw)] : c;     // substitution
    }
    if (round % 2 == 1) b = "MKT" + b + "GSLE";
    const SeqAlignment_ alignment = AlignSequences(a, b);
    SCOPED_TRACE(a + " / " + b);
    EXPECT_EQ(alignment.score, AlignmentScore(a, b));
    EXPECT_EQ(alignment.score, Rescore(a, b, alignment.a_to_b));
    EXPECT_EQ(AlignmentScore(b, a), alignment.score);
  }
}

class ResidueMap : public testing::Test {
 protected:
  void SetUp() override { ResetGlobals(); }
  void SetRows(std::vector<std::string> rows, std::vector<int> inTree = {}) {
    rows_ = std::move(rows);
    seqs_.clear();
    names_.clear();
    for (size_t i = 0; i < rows_.size(); i++) {
      seqs_.push_back(rows_[i].data());
      nameText_.push_back("row" + std::to_string(i + 1));
      SeqsInTree[i] = inTree.empty() ? 1 : inTree[i];
    }
    for (const std::string& name : nameText_) names_.push_back(name.c_str());
    NumSeqs = static_cast<int>(rows_.size());
  }
  ResidueMap_ Build(const char* rowName = nullptr) {
    return BuildResidueMap(&chains[0], seqs_.data(), names_.data(), SeqsInTree, NumSeqs, rowName,
                           "x.pdb");
  }

  Chains chains;
  std::vector<std::string> rows_;
  std::vector<const char*> seqs_;
  std::vector<std::string> nameText_;
  std::vector<const char*> names_;
};

const char kChain[] = "VLSPADKTNVKAAWGKVGAHAG";

TEST_F(ResidueMap, TheStructuresOwnSequenceMapsAsTheSiteMapDoes) {
  chains.n = ReadText(ChainText(kChain, 11), chains.c);
  // Row 2 is the chain's own; row 1 aligns about as well but is not.
  SetRows({std::string("-VLSPADKTNVKAAWGKVGAHAW*"), std::string("-VLSPA-DKTNVKAAWGKVGAH*")});
  std::vector<int> designMap(kMaxSites + 1, 99);
  testing::internal::CaptureStderr();
  free(PdbMask(designMap.data(), &chains[0], seqs_.data()));
  testing::internal::GetCapturedStderr();
  const ResidueMap_ map = Build();
  EXPECT_EQ(map.row, 1);
  EXPECT_TRUE(map.exact);
  std::vector<int> siteMap(kMaxSites + 1, 99);
  FillSiteMap(map, siteMap.data());
  for (int j = 0; j <= 23; j++) EXPECT_EQ(siteMap[j], designMap[j]) << j;
  EXPECT_EQ(ResidueLabel(map, 1), "A:11");
  EXPECT_EQ(ResidueLabel(map, 0), "NA");
}

TEST_F(ResidueMap, AnInitiatorMetAndATagMapToNoResidue) {
  chains.n = ReadText(ChainText(kChain, 101), chains.c);
  SetRows({"MKKLLPTAAAGLLLLAAQPAMA*", std::string("--M") + kChain + "GSHHHHHH*"});
  const ResidueMap_ map = Build();
  EXPECT_EQ(map.row, 1);
  EXPECT_FALSE(map.exact);
  EXPECT_EQ(map.aligned, 22);
  EXPECT_EQ(map.identical, 22);
  EXPECT_EQ(ResidueLabel(map, 2), "NA");      // the Met
  EXPECT_EQ(ResidueLabel(map, 3), "A:101");   // V
  EXPECT_EQ(ResidueLabel(map, 24), "A:122");  // the last G
  EXPECT_EQ(ResidueLabel(map, 25), "NA");     // the tag
  const std::string table = Written([&](FILE* f) { WriteResidueMap(f, map); });
  EXPECT_EQ(table.substr(0, table.find('\n') + 1),
            "column\trow_letter\tchain\tresidue_number\tinsertion_code\tresidue_name\tidentical\n");
  EXPECT_NE(table.find("\n2\tM\tNA\tNA\tNA\tNA\tno\n3\tV\tA\t101\t-\tVAL\tyes\n"),
            std::string::npos);
  EXPECT_EQ(CountOf(table, "\n"), 1 + 1 + 22 + 8);  // header, Met, chain, tag
}

TEST_F(ResidueMap, InsertionCodesMakeResiduesOfTheirOwn) {
  const std::string text = Residue(1, "VAL", 'B', 9) + Residue(5, "LEU", 'B', 10) +
                           Residue(9, "SER", 'B', 10, 'A') + Residue(13, "PRO", 'B', 11);
  chains.n = ReadText(text, chains.c);
  const std::vector<ChainResidue_> residues = ChainResidues(&chains[0]);
  ASSERT_EQ(residues.size(), 4u);
  EXPECT_EQ(residues[2].icode, 'A');
  EXPECT_EQ(residues[2].ca, 9);
  SetRows({"VLSP*"});
  const ResidueMap_ map = MapRow(&chains[0], seqs_.data(), 0);
  EXPECT_EQ(ResidueLabel(map, 2), "B:10A");
  EXPECT_EQ(ResidueLabel(map, 3), "B:11");
  // Alpha carbons at x = 6 (residue 10) and x = 14 (residue 11).
  EXPECT_DOUBLE_EQ(MappedDistance(map, &chains[0], 1, 3), 8.0);
  EXPECT_DOUBLE_EQ(MappedDistance(map, &chains[0], 1, 4), -1.0);
}

TEST_F(ResidueMap, RefusesARowThatIsNotTheChain) {
  chains.n = ReadText(ChainText(std::string(kChain) + kChain), chains.c);
  const struct {
    const char* what;
    std::vector<std::string> rows;
    const char* rowName;
    const char* message;
  } cases[] = {
      {"unrelated", {"WWCCHHYYWWCCHHYYWWCCPP*"}, nullptr,
       "talwick_tests: chain A of 'x.pdb' matches no sequence of the tree: the best, 'row1', has"},
      {"too short", {"-----VLSPADKT*"}, nullptr, "identity over 8 aligned residues"},
      {"a stretch of the row", {"VLSPADKTNVKAWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW*"}, nullptr,
       "and 50% of the shorter sequence are needed"},
      {"no such row", {std::string(kChain) + "*"}, "row9",
       "talwick_tests: --row 'row9': the alignment holds no record of that name\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRows(c.rows);
    const ProgramRun run = RunInChild([&] { Build(c.rowName); });
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(ResidueMap, ANamedRowIsUsedEvenWhereAnotherMatchesExactly) {
  chains.n = ReadText(ChainText(kChain), chains.c);
  SetRows({std::string(kChain) + "*", std::string("MM") + kChain + "*"});
  const ResidueMap_ map = Build("row2");
  EXPECT_EQ(map.row, 1);
  EXPECT_EQ(ResidueLabel(map, 2), "A:1");
  Capture line;
  ReportResidueMap(line.file(), map, names_.data());
  EXPECT_EQ(line.Text(), "talwick_tests: residue map: row 'row2', 100.0% identity over 22 aligned "
                         "residues, 22 columns mapped to chain A\n");
}

}  // namespace
