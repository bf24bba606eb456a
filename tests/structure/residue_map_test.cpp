#include "structure/residue_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/globals.h"
#include "support/table_sizes.h"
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
  // A row's extension that the construct lacks, against the construct's tag:
  // each letter scores -1 against the tag letter it would face, so forcing
  // them together (-12) costs less than a gap along either (-22), yet no part
  // of them adds to the alignment.
  const std::string extension = "DSMPDTFEADRK";
  const std::string tag = "MGSSHHHHHHSSGLVPRGSH";
  const std::string tail = "ATDKFSDKSDKF";  // against "LEHHHHHH", -1 a letter
  const struct {
    const char* what;
    std::string row;
    std::string b;
    int free;   // leading letters of the row that map to none
    int shift;  // then letter i of the row is letter i + shift of b
    int last;   // letters of the row from here on map to none
  } cases[] = {
      {"initiator Met", "M" + chain, chain, 1, -1, 1000},
      {"tag before the chain", chain, "HHHHHHGS" + chain, 0, 8, 1000},
      {"same sequence", chain, chain, 0, 0, 1000},
      // Both overhang at the same end: neither is forced onto the other.
      {"extension against a tag", extension + chain, tag + chain, 12, 8, 1000},
      {"extension against a tag at the end", chain + tail, chain + "LEHHHHHH", 0, 0, 43},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SeqAlignment_ alignment = AlignSequences(c.row, c.b);
    ASSERT_EQ(alignment.a_to_b.size(), c.row.size());
    for (int i = 0; i < static_cast<int>(c.row.size()); i++) {
      const int want = i < c.free || i >= c.last ? -1 : i + c.shift;
      EXPECT_EQ(alignment.a_to_b[static_cast<size_t>(i)], want) << i;
    }
    EXPECT_EQ(alignment.score, Rescore(c.row, c.b, alignment.a_to_b));
    EXPECT_EQ(alignment.score, AlignmentScore(c.row, c.b));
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
    SeqsInTree.assign(rows_.size(), 0);
    for (size_t i = 0; i < rows_.size(); i++) {
      seqs_.push_back(rows_[i].data());
      nameText_.push_back("row" + std::to_string(i + 1));
      SeqsInTree[i] = inTree.empty() ? 1 : inTree[i];
    }
    for (const std::string& name : nameText_) names_.push_back(name.c_str());
    NumSeqs = static_cast<int>(rows_.size());
  }
  ResidueMap_ Build(const char* rowName = nullptr) {
    return BuildResidueMap(&chains[0], seqs_.data(), names_.data(), SeqsInTree.data(), NumSeqs, rowName,
                           "x.pdb");
  }

  Chains chains;
  std::vector<std::string> rows_;
  std::vector<const char*> seqs_;
  std::vector<std::string> nameText_;
  std::vector<const char*> names_;
};

// Human haemoglobin alpha, and its first 46 residues.
const char kHba[] =
    "VLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAH"
    "KLRVDPVNFKLLSHCLLVTLAAHLPAEFTPAVHASLDKFLASVSTVLTSKYR";
const std::string kChain = std::string(kHba).substr(0, 46);
const int kChainLength = 46;

TEST_F(ResidueMap, TheStructuresOwnSequenceMapsAsTheSiteMapDoes) {
  chains.n = ReadText(ChainText(kChain, 11), &chains.c);
  // Row 2 is the chain's own; row 1 aligns about as well but is not.
  std::string own = "-";
  own.append(kChain, 0, 5).append("-").append(kChain, 5, kChainLength - 7).append("*");
  std::string near = "-";
  near.append(kChain, 0, kChainLength - 1).append("W*");
  SetRows({near, own});
  std::vector<int> designMap(kTestSites + 1, 99);
  testing::internal::CaptureStderr();
  free(PdbMask(designMap.data(), &chains[0], seqs_.data()));
  testing::internal::GetCapturedStderr();
  const ResidueMap_ map = Build();
  EXPECT_EQ(map.row, 1);
  EXPECT_TRUE(map.exact);
  std::vector<int> siteMap(kTestSites + 1, 99);
  FillSiteMap(map, siteMap.data());
  for (int j = 0; j <= kChainLength + 1; j++) EXPECT_EQ(siteMap[j], designMap[j]) << j;
  EXPECT_EQ(ResidueLabel(map, 1), "A:11");
  EXPECT_EQ(ResidueLabel(map, 0), "NA");
}

TEST_F(ResidueMap, AnInitiatorMetAndATagMapToNoResidue) {
  chains.n = ReadText(ChainText(kChain, 101), &chains.c);
  SetRows({"MKKLLPTAAAGLLLLAAQPAMA*", "--M" + kChain + "GSHHHHHH*"});
  const ResidueMap_ map = Build();
  EXPECT_EQ(map.row, 1);
  EXPECT_FALSE(map.exact);
  EXPECT_EQ(map.aligned, kChainLength);
  EXPECT_EQ(map.identical, kChainLength);
  EXPECT_EQ(ResidueLabel(map, 2), "NA");      // the Met
  EXPECT_EQ(ResidueLabel(map, 3), "A:101");   // V
  EXPECT_EQ(ResidueLabel(map, 2 + kChainLength), "A:146");  // the last residue
  EXPECT_EQ(ResidueLabel(map, 3 + kChainLength), "NA");     // the tag
  const std::string table = Written([&](FILE* f) { WriteResidueMap(f, map); });
  const size_t header = table.find('\n') + 1;
  EXPECT_EQ(table.substr(0, 39), "# chain A, 100.0% identity over 46 alig");
  EXPECT_EQ(table.substr(header, table.find('\n', header) + 1 - header),
            "column\trow_letter\tchain\tresidue_number\tinsertion_code\tresidue_name\tidentical\n");
  EXPECT_NE(table.find("\n2\tM\tNA\tNA\tNA\tNA\tno\n3\tV\tA\t101\t-\tVAL\tyes\n"),
            std::string::npos);
  EXPECT_EQ(CountOf(table, "\n"), 2 + 1 + kChainLength + 8);  // two heads, Met, chain, tag
}

TEST_F(ResidueMap, InsertionCodesMakeResiduesOfTheirOwn) {
  const std::string text = Residue(1, "VAL", 'B', 9) + Residue(5, "LEU", 'B', 10) +
                           Residue(9, "SER", 'B', 10, 'A') + Residue(13, "PRO", 'B', 11);
  chains.n = ReadText(text, &chains.c);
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
  chains.n = ReadText(ChainText(std::string(kChain) + kChain), &chains.c);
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
       "50% of the shorter sequence and z 8 are needed"},
      {"a peptide of the chain", {"VLSPADKTNVKAAWGKVGAHAGEY*"}, nullptr,
       "100.0% identity over 24 aligned residues of 24"},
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

TEST_F(ResidueMap, ALowComplexityChainScoresNoHigherThanItsShuffles) {
  // A designed repeat against a row of the same letters in another order: a
  // third of the residues are the same, over all of them, which identity and
  // length alone would take; its shuffles score as high.
  const std::string repeat = "EAAAKEAAAKEAAAKEAAAKEAAAKEAAAKEAAAKEAAAK";
  chains.n = ReadText(ChainText(repeat), &chains.c);
  SetRows({"AKEAAAAEKAAKAEAAAKEAAEAKAAAKAEAAKAEAAAKA*"});
  const ProgramRun run = RunInChild([&] { Build(); });
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("matches no sequence of the tree"), std::string::npos) << run.err;
  const MapScore_ score = ShuffledScore(UngappedRow(seqs_[0]), repeat, kMapShuffles);
  EXPECT_LT(score.z, kMinMapZ);
  EXPECT_GT(score.as_high, 0);
  const ResidueMap_ map = MapRow(&chains[0], seqs_.data(), 0);
  EXPECT_GE(map.Identity(), kMinMapIdentity);
  EXPECT_GE(map.aligned, kMinMappedColumns);
}

TEST(ShuffledScore, IsTheSameOnEveryCallAndTellsAHomologueFromItsShuffles) {
  const std::string hbb =
      "VHLTPEEKSAVTALWGKVNVDEVGGEALGRLLVVYPWTQRFFESFGDLSTPDAVMGNPKVKAHGKKVLGAFSDGLAHLDNLKGTFATLSE"
      "LHCDKLHVDPENFRLLGNVLVCVLAHHFGKEFTPPVQAAYQKVVAGVANALAHKYH";
  const MapScore_ a = ShuffledScore(hbb, kHba, kMapShuffles);
  const MapScore_ b = ShuffledScore(hbb, kHba, kMapShuffles);
  EXPECT_EQ(a.score, AlignmentScore(hbb, kHba));
  EXPECT_EQ(a.shuffles, kMapShuffles);
  EXPECT_EQ(a.as_high, 0);
  EXPECT_GE(a.z, kMinMapZ);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.mean, b.mean);
  // The z is the score's distance from the shuffles' mean in their spreads.
  EXPECT_DOUBLE_EQ(a.z, (static_cast<double>(a.score) - a.mean) / a.sd);
  EXPECT_GT(a.sd, 0.0);
  EXPECT_LT(a.mean, 0.5 * static_cast<double>(a.score));
}

TEST_F(ResidueMap, TakesHaemoglobinForItsOwnRowAndAHomologueButNoDistantGlobin) {
  chains.n = ReadText(ChainText(kHba), &chains.c);
  // The globins of the four-sequence example, aligned.
  SetRows({"--------VHLTPEEKSAVTALWGKV----NVDEVGGEALGRLLVVYPWTQRFFESFGDLSTPDAVMGNPKVKAHGKKVLGAFSDGLAHL"
           "---D--NLKGTFATLSELHCDKL--HVDPENFRLLGNVLVCVLAHHFGKEFTPPVQAAYQKVVAGVANALAHKYH------*",
           "---------VLSPADKTNVKAAWGKVGA--HAGEYGAEALERMFLSFPTTKTYFPHF-DLS-----HGSAQVKGHGKKVADALTN"
           "AVAHV---D--DMPNALSALSDLHAHKL--RVDPVNFKLLSHCLLVTLAAHLPAEFTPAVHASLDKFLASVSTVLTSKYR------*",
           "---------VLSEGEWQLVLHVWAKVEA--DVAGHGQDILIRLFKSHPETLEKFDRFKHLKTEAEMKASEDLKKHGVTVLTALGAILK"
           "K----K-GHHEAELKPLAQSHATKH--KIPIKYLEFISEAIIHVLHSRHPGDFGADAQGAMNKALELFRKDIAAKYKELGYQG*"});
  const ResidueMap_ own = Build();
  EXPECT_EQ(own.row, 1);
  EXPECT_TRUE(own.exact);
  EXPECT_EQ(own.aligned, 141);
  EXPECT_GE(own.score.z, kMinMapZ);
  const ResidueMap_ beta = Build("row1");
  EXPECT_GE(beta.score.z, kMinMapZ);
  EXPECT_GT(beta.aligned, 130);
  EXPECT_GE(beta.Identity(), 0.4);
  const ProgramRun myoglobin = RunInChild([&] { Build("row3"); });
  EXPECT_EQ(myoglobin.status, 1);
  EXPECT_NE(myoglobin.err.find("matches no sequence of the tree: the best, 'row3'"),
            std::string::npos)
      << myoglobin.err;
}

TEST_F(ResidueMap, ANamedRowIsUsedEvenWhereAnotherMatchesExactly) {
  chains.n = ReadText(ChainText(kChain), &chains.c);
  SetRows({std::string(kChain) + "*", std::string("MM") + kChain + "*"});
  const ResidueMap_ map = Build("row2");
  EXPECT_EQ(map.row, 1);
  EXPECT_EQ(ResidueLabel(map, 2), "A:1");
  Capture line;
  ReportResidueMap(line.file(), map, names_.data());
  const std::string text = line.Text();
  const std::string head = "talwick_tests: residue map: row 'row2', 100.0% identity over 46 aligned "
                           "residues, 46 columns mapped to chain A, score " +
                           std::to_string(map.score.score) + ", z ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 46), "against 200 shuffles of the chain (0 as high)\n");
}

}  // namespace
