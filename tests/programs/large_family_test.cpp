// Families larger than the tables once held (300 sequences, 1000 columns,
// names of 30 characters): simulated by talwick, fitted by talwick-fit and
// scanned by talwick-pairs, with sane results; and the one place a name's
// length still counts, the alignment that talwick writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/text.h"

namespace {

// Takes one family through three programs in turn and checks what each leaves behind. A seeded
// tree is written under two namings: the simulation gets the short one, because its alignment
// refuses names over 30 characters, and the simulated rows are then relabelled for the fit and the
// scan, which run in one folder. The results are held to loose bounds, not exact values. A
// separate four-tip case expects the simulation to refuse a long name.
constexpr int kTips = 1000;
constexpr int kSites = 1200;

// A short name for the simulation, and the long one the fit and the scan see
// (44 characters).
std::string ShortName(int i) {
  char name[16];
  snprintf(name, sizeof name, "t%d", i);
  return name;
}
std::string LongName(int i) {
  char name[64];
  // Zero padding keeps the width constant: 38 characters and 6 digits make 44 for each tip.
  snprintf(name, sizeof name, "Homo_sapiens_protein_kinase_family_no_%06d", i);
  return name;
}

// A random rooted tree of kTips tips, joined two at a time, branch lengths
// between 0.02 and 0.2.
std::string RandomTree(std::mt19937* draw, std::string (*name)(int)) {
  std::uniform_real_distribution<double> length(0.02, 0.2);
  std::vector<std::string> groups;
  for (int i = 0; i < kTips; i++) groups.push_back(name(i));
  char text[32];
  // Each pass takes out two groups and puts back one, so 1000 tips need 999 joins. The draws
  // depend on the number of groups and never on the names.
  while (groups.size() > 1) {
    const size_t a = std::uniform_int_distribution<size_t>(0, groups.size() - 1)(*draw);
    std::string first = std::move(groups[a]);
    groups.erase(groups.begin() + static_cast<long>(a));
    // Drawn after the first group is erased, from one group fewer, so a group cannot be joined to
    // itself.
    const size_t b = std::uniform_int_distribution<size_t>(0, groups.size() - 1)(*draw);
    std::string second = std::move(groups[b]);
    groups.erase(groups.begin() + static_cast<long>(b));
    std::string joined = "(" + first;
    // Only the branch length goes through the fixed buffer; the subtree text can grow far beyond
    // it and is appended as a string.
    snprintf(text, sizeof text, ":%.4f,", length(*draw));
    joined.append(text).append(second);
    snprintf(text, sizeof text, ":%.4f)", length(*draw));
    joined.append(text);
    groups.push_back(std::move(joined));
  }
  return groups[0] + ";\n";
}

// Keeps empty fields, so that a column's index in the header also holds in the rows: "a\t\tb"
// gives three fields, and an empty text gives one empty field.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields(1);
  for (const char c : text) {
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Twenty letters, then twenty flags in two rows of ten. Only the first flag, in the place of A, is
// 0, so A and K fall on different sides.
const char kSplitdef[] =
    "A R N D C Q E G H I L K M F P S T W Y V\n"
    " 0 1 1 1 1 1 1 1 1 1\n"
    " 1 1 1 1 1 1 1 1 1 1\n";
// The two file names here must match the names under which the tests write the tree and the
// sequences.
const char kControl[] = "tree.nwk\nseqs.pir\n0 1.0 2.0 7\n0 0 0 0 0\n0\n";

// The draws of one tree (the same seed gives the same shape under either naming).
std::string Tree(std::string (*name)(int)) {
  std::mt19937 draw(20261218);
  return RandomTree(&draw, name);
}

TEST(LargeFamily, SlowThousandSequencesOfTwelveHundredColumnsAreSimulatedFittedAndScanned) {
  std::mt19937 draw(7);
  // Start: every column holds both A and K.
  std::string start;
  for (int i = 0; i < kTips; i++) {
    // A PIR entry: the code line, a title line (the name again), the sequence in 20 lines of 60
    // letters, and a closing star on its own line.
    start.append(">P1;").append(ShortName(i)).append("\n").append(ShortName(i)).append("\n");
    for (int s = 0; s < kSites; s++) {
      // Rows 0 and 1 are fixed so that both letters occur in each column whatever the other 998
      // rows draw.
      start += i == 0 ? 'A' : i == 1 ? 'K' : "AK"[draw() % 2];
      if (s % 60 == 59) start += '\n';
    }
    start += "*\n";
  }
  std::uniform_real_distribution<double> logRate(std::log(0.2), std::log(3.0));
  std::uniform_real_distribution<double> freq(0.3, 0.7);
  std::string crypt;
  char line[128];
  for (int s = 0; s < kSites; s++) {
    // One record per column, numbered from 0. The -1.0 stands in the field that the check of the
    // fitted file reads as lnL.
    snprintf(line, sizeof line, "%d %f %f %f A K\n", s, std::exp(logRate(draw)), freq(draw), -1.0);
    crypt += line;
  }
  const ProgramRun sim = RunTalwick({{"control_file", kControl},
                                     {"tree.nwk", Tree(ShortName)},
                                     {"seqs.pir", start},
                                     {"splitdef", kSplitdef},
                                     {"SiteL.crypt", crypt}});
  ASSERT_EQ(sim.status, 0) << sim.err.substr(0, 2000);
  const std::string simulated = sim.File("seq.out");
  ASSERT_EQ(PirNames(simulated).size(), static_cast<size_t>(kTips));

  // The simulated rows under long names, as FASTA, on the same tree.
  std::string fasta;
  int row = 0;
  bool inSequence = false;
  for (const std::string& text : Lines(simulated)) {
    if (text.rfind(">P1;", 0) == 0) {
      // Names go by position: the first record becomes number 0, whatever its header says. The
      // rows therefore fit the relabelled tree only while seq.out lists t0, t1, t2 and so on in
      // order.
      fasta.append(">").append(LongName(row++)).append("\n");
      inSequence = false;
    } else if (!inSequence) {
      inSequence = true;  // the title line
    } else {
      std::string letters = text;
      if (!letters.empty() && letters.back() == '*') letters.pop_back();
      fasta += letters + "\n";
    }
  }
  ASSERT_EQ(row, kTips);
  // The control file is unchanged, so the FASTA text goes under the name seqs.pir.
  const std::map<std::string, std::string> inputs = {{"control_file", kControl},
                                                     {"tree.nwk", Tree(LongName)},
                                                     {"seqs.pir", fasta},
                                                     {"splitdef", kSplitdef}};
  InTempFolder folder;
  for (const auto& [name, text] : inputs) folder.Write(name, text);
  const std::string fitBin = ProgramPath("talwick-fit");
  ASSERT_EQ(RunInFolder(folder.path(), fitBin, {"--threads", "2"}, folder.path() + "/fit.out",
                        folder.path() + "/fit.err"),
            0)
      << folder.Read("fit.err").substr(0, 2000);
  int records = 0;
  int fitted = 0;
  for (const std::string& text : Lines(folder.Read("SiteL.crypt"))) {
    const std::vector<std::string> w = Words(text);
    if (w.size() < 4) continue;
    // The first word must equal the count of records so far, which catches a missing, repeated or
    // misplaced column.
    EXPECT_EQ(std::stoi(w[0]), records) << text;
    records++;
    const double rate = std::stod(w[1]);
    const double lnL = std::stod(w[3]);
    // std::stod also accepts "inf" and "nan", and an infinite rate would pass the comparison with
    // 0 alone.
    EXPECT_TRUE(std::isfinite(rate) && rate > 0.0) << text;
    EXPECT_TRUE(std::isfinite(lnL) && lnL <= 0.0) << text;
    // A column of 1000 tips in two classes: far from certain, never 0.
    if (lnL < -50.0) fitted++;
  }
  EXPECT_EQ(records, kSites);
  // More than 1080 of the 1200 columns must lie below -50; the product is taken first, so the
  // integer division loses nothing.
  EXPECT_GT(fitted, kSites * 9 / 10);

  // A share of the pairs up to 5 columns apart, every one fitted.
  const std::string pairsBin = ProgramPath("talwick-pairs");
  ASSERT_EQ(RunInFolder(folder.path(), pairsBin, {"--threads", "2", "--shard", "1/100", "-", "A", "3"},
                        folder.path() + "/pairs.out", folder.path() + "/pairs.err"),
            0)
      << folder.Read("pairs.err").substr(0, 2000);
  const std::vector<std::string> table = Lines(folder.Read("corrs_1_of_100.tsv"));
  ASSERT_GT(table.size(), 40u);
  const std::vector<std::string> header = Split(table[0], '\t');
  // The header's size means "not found"; the assertion after the loop stops the test before it
  // could serve as an index.
  size_t gainColumn = header.size();
  for (size_t k = 0; k < header.size(); k++) {
    if (header[k] == "delta_lnl") gainColumn = k;
  }
  ASSERT_LT(gainColumn, header.size()) << table[0];
  int gains = 0;
  for (size_t r = 1; r < table.size(); r++) {
    const std::vector<std::string> fields = Split(table[r], '\t');
    ASSERT_GT(fields.size(), gainColumn);
    // NA is no number and std::stod would throw on it; such rows are left out of the count that
    // must exceed 40.
    if (fields[gainColumn] == "NA") continue;
    gains++;
    const double gain = std::stod(fields[gainColumn]);
    // A gain may fall slightly below zero: -0.0005 passes, -0.002 does not.
    EXPECT_TRUE(std::isfinite(gain) && gain > -1e-3) << table[r];
  }
  EXPECT_GT(gains, 40);
}

TEST(LargeFamily, TalwickRefusesANameItCannotWriteWholeBeforeSimulating) {
  const std::string longName = LongName(1);
  const std::string pir =
      std::string(">P1;").append(longName).append("\nx\nAK*\n>P1;b\nb\nKA*\n>P1;c\nc\nAA*\n>P1;d\nd\nKK*\n");
  // Tree, alignment and column records agree on four tips and two columns, which leaves the long
  // name as the reason to refuse.
  const ProgramRun run = RunTalwick({{"control_file", kControl},
                                     {"tree.nwk", std::string("((").append(longName).append(":0.1,b:0.2):0.1,(c:0.1,d:0.1):0.1);")},
                                     {"seqs.pir", pir},
                                     {"splitdef", kSplitdef},
                                     {"SiteL.crypt", "0 1.0 0.5 -1.0 A K\n1 1.0 0.5 -1.0 A K\n"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("talwick: 'seq.out': the name of sequence 1 ('" + longName +
                         "') has 44 characters; a name of the written alignment holds at most 30, "
                         "and a name is never cut\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(run.Has("seq.out"));
}

}  // namespace
