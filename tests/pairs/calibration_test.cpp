// Whether the pair tests mean what they say, on a real tree (50 SecY
// sequences, see tests/data/pairs/make_secy50.sh): alignments are simulated
// under independent sites from the sites' fitted parameters, one strongly
// coupled pair is planted into each, and the whole flow runs on them as a user
// runs it (talwick-fit, then talwick-pairs with a null of 5 alignments and
// 500 pairs).  Over ten alignments:
//   - the pairs away from the planted columns are null pairs: about 5 % of
//     them have p_null below 0.05 (3.5 % to 6.5 % accepted), and on at least 9
//     of the 10 alignments none of them has q below 0.1;
//   - the planted pair ranks within the top 1 % of DeltaLnL and has q below
//     0.1 in at least 8 of the 10.
// The planted coupling: frequencies 0.45 for Aa and Bb, 0.05 for Ab and Ba
// (the two sites share their class nine times in ten), both rates 3; a
// planting that leaves a column with fewer than 5 sequences of a class is
// drawn again (with the next seed), so that both columns vary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/draws.h"
#include "base/globals.h"
#include "pairs/pairmodel.h"
#include "pairs/pairsim.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/text.h"
#include "tree/newick.h"
#include "tree/node.h"

using namespace talwick;

namespace {

const std::string kBin = TALWICK_BIN_DIR;

int Shell(const std::string& folder, const std::string& command) {
  const std::string line = "cd '" + folder + "' && " + command;
  return std::system(line.c_str());
}

// The rows of a PIR text in order: name and sequence (without '*').
std::vector<std::pair<std::string, std::string>> ReadPir(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& name : PirNames(text)) rows.emplace_back(name, PirRecord(text, name));
  return rows;
}

std::string WritePir(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string text;
  for (const auto& [name, seq] : rows) {
    text += ">P1;" + name + "\n" + name + "\n";
    const std::string s = seq + "*";
    for (size_t i = 0; i < s.size(); i += 60) text += s.substr(i, 60) + "\n";
  }
  return text;
}

// Draws the coupled pair down the tree into columns c1 and c2 of the rows.
void Plant(const std::string& newick, std::vector<std::pair<std::string, std::string>>* rows,
           int c1, int c2, unsigned seed) {
  ResetGlobals();
  FILE* file = std::tmpfile();
  fputs(newick.c_str(), file);
  rewind(file);
  TreeNode_* tree = GetTree(file);
  fclose(file);
  std::map<std::string, std::string*> byName;
  for (auto& [name, seq] : *rows) byName[name] = &seq;
  int matched = 0;
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    auto found = byName.find(n->name);
    if (found == byName.end()) continue;
    n->seq = found->second->data();
    matched++;
  }
  ASSERT_EQ(matched, static_cast<int>(rows->size()));
  const int none[5] = {0, 0, 0, 0, 0};
  Model_* model = makepairmodel(none, 0.5, 0.5, 3.0, 3.0);
  const double pi[4] = {0.45, 0.05, 0.05, 0.45};
  for (int k = 0; k < 4; k++) model->pi[k] = pi[k];
  const char letters[2] = {'A', 'K'};
  for (unsigned draw = seed;; draw++) {
    SeedDraws(draw);
    ASSERT_EQ(SimulatePair(tree, model, c1, c2, letters, letters), matched);
    int k1 = 0;
    int k2 = 0;
    for (const auto& row : *rows) {
      k1 += row.second[c1] == 'K';
      k2 += row.second[c2] == 'K';
    }
    const int n = matched;
    if (std::min(k1, n - k1) >= 5 && std::min(k2, n - k2) >= 5) break;
  }
  freepairmodel(model);
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) n->seq = nullptr;
  ResetGlobals();
}

struct Row_ {
  int i;
  int j;
  double gain;
  double pNull;
  double pChi2;
  double q;
  bool ok;
};

std::vector<Row_> ReadTable(const std::string& text) {
  std::vector<Row_> rows;
  const std::vector<std::string> lines = Lines(text);
  std::map<std::string, size_t> column;
  const std::vector<std::string> header = Words(lines[0]);
  for (size_t c = 0; c < header.size(); c++) column[header[c]] = c;
  const auto number = [](const std::string& word) { return word == "NA" ? NAN : std::stod(word); };
  for (size_t k = 1; k < lines.size(); k++) {
    const std::vector<std::string> f = Words(lines[k]);
    if (f.size() != header.size() || f[column["fit"]] == "unfitted") continue;
    rows.push_back({std::stoi(f[column["site_i"]]), std::stoi(f[column["site_j"]]),
                    std::stod(f[column["delta_lnl"]]), number(f[column["p_null"]]),
                    number(f[column["p_chi2"]]), number(f[column["q"]]),
                    f[column["fit"]] == "ok"});
  }
  return rows;
}

TEST(PairCalibration, SlowNullIsCalibratedAndPlantedPairsAreFound) {
  InTempFolder folder;
  const std::string newick = TestData("pairs/secy50.nwk");
  folder.Write("secy50.nwk", newick);
  folder.Write("secy50.pir", TestData("pairs/secy50.pir"));
  folder.Write("splitdef", TestData("pairs/splitdef"));
  folder.Write("control_file", "secy50.nwk\nsecy50.pir\n12 1.0 2.0 17\n0 0 0 0 0\n0\n");
  ASSERT_EQ(Shell(folder.path(), kBin + "/talwick-fit > fit.out 2> fit.err"), 0);

  const int alignments = 10;
  int nullPairs = 0;
  int nullBelow = 0;
  int chi2Below = 0;
  int okPairs = 0;
  int okBelow = 0;
  int okChi2Below = 0;
  int quietAlignments = 0;
  int found = 0;
  for (int a = 0; a < alignments; a++) {
    const int seed = 101 + a;
    const std::string run = "run" + std::to_string(seed);
    ASSERT_EQ(Shell(folder.path(), "mkdir " + run + " && cp secy50.nwk secy50.pir splitdef "
                                   "SiteL.crypt " + run),
              0);
    folder.Write(run + "/control_file",
                 "secy50.nwk\nsecy50.pir\n12 1.0 2.0 " + std::to_string(seed) + "\n0 0 0 0 0\n0\n");
    ASSERT_EQ(Shell(folder.path() + "/" + run, kBin + "/talwick > t.out 2> t.err"), 0);
    // Plant the pair into two neighbouring columns, a different place each time.
    std::vector<std::pair<std::string, std::string>> rows = ReadPir(folder.Read(run + "/seq.out"));
    ASSERT_EQ(rows.size(), 50u);
    const int c1 = 5 * a + 3;
    const int c2 = c1 + 2;
    Plant(newick, &rows, c1, c2, static_cast<unsigned>(1000 + seed));
    folder.Write(run + "/sim.pir", WritePir(rows));
    folder.Write(run + "/control_file",
                 "secy50.nwk\nsim.pir\n12 1.0 2.0 " + std::to_string(seed) + "\n0 0 0 0 0\n0\n");
    ASSERT_EQ(Shell(folder.path() + "/" + run,
                    kBin + "/talwick-fit --threads 0 > f.out 2> f.err && " + kBin +
                        "/talwick-pairs --threads 0 --null 5 --null-pairs 500 - - 3 > p.out "
                        "2> p.err"),
              0)
        << folder.Read(run + "/p.err");
    const std::vector<Row_> table = ReadTable(folder.Read(run + "/corrs.tsv"));
    ASSERT_GT(table.size(), 150u);
    bool anyNullFound = false;
    int rank = 0;
    const Row_* planted = nullptr;
    for (const Row_& r : table) {
      if (r.i == c1 && r.j == c2) planted = &r;
    }
    ASSERT_NE(planted, nullptr) << "planted columns " << c1 << " " << c2;
    for (const Row_& r : table) {
      if (r.gain > planted->gain) rank++;
      if (r.i == c1 || r.i == c2 || r.j == c1 || r.j == c2) continue;
      nullPairs++;
      nullBelow += r.pNull < 0.05;
      chi2Below += r.pChi2 < 0.05;
      okPairs += r.ok;
      okBelow += r.ok && r.pNull < 0.05;
      okChi2Below += r.ok && r.pChi2 < 0.05;
      anyNullFound = anyNullFound || r.q < 0.1;
    }
    quietAlignments += !anyNullFound;
    // A planted pair whose fit ends at a bound is no discovery (no q); its
    // own p_null, against the null pairs that end at a bound, tells.
    const bool top = rank + 1 <= std::ceil(0.01 * static_cast<double>(table.size()));
    const bool flagged = planted->ok ? planted->q < 0.1 : planted->pNull < 0.01;
    found += top && flagged;
    std::printf("alignment %d: pairs %zu, planted %d-%d gain %.3f rank %d %s q %.3g p_null %.3g\n",
                seed, table.size(), c1, c2, planted->gain, rank + 1,
                planted->ok ? "ok" : "boundary", planted->q, planted->pNull);
  }
  const double share = static_cast<double>(nullBelow) / nullPairs;
  const double okShare = static_cast<double>(okBelow) / okPairs;
  std::printf("null pairs %d: p_null < 0.05 %.2f %%, p_chi2 < 0.05 %.2f %%; ok fits %d: p_null "
              "< 0.05 %.2f %%, p_chi2 < 0.05 %.2f %%; alignments with no null pair at q < 0.1: "
              "%d of %d; planted pairs found: %d of %d\n",
              nullPairs, 100.0 * share, 100.0 * chi2Below / nullPairs, okPairs, 100.0 * okShare,
              100.0 * okChi2Below / okPairs, quietAlignments, alignments, found, alignments);
  EXPECT_GE(nullPairs, 2000);
  EXPECT_GE(share, 0.035);
  EXPECT_LE(share, 0.065);
  EXPECT_GE(okShare, 0.035);
  EXPECT_LE(okShare, 0.065);
  EXPECT_GE(quietAlignments, 9);
  EXPECT_GE(found, 8);
}

}  // namespace
