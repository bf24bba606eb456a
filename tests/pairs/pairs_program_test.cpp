// talwick-pairs as a whole: the reports and tables of a run, shards that run
// at once in one folder and join into the whole run's files, and the words it
// refuses.  The data: twelve kinase sequences of 36 columns on the example's
// tree, their fitted site parameters, and a structure of one chain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "pairs/pair_inputs.h"
#include "support/run_program.h"
#include "support/text.h"

namespace {

const std::string kPairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";

// The design's bounds: rates up to 1e5, every pair from the single sites.
TEST(PairsProgram, WholeRunWritesReportsAndTables) {
  const ProgramRun run =
      RunProgram(kPairs, PairRunInputs(), {"--bounds", "design", "5dt0.pdb", "A", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.rfind("Talwick version", 0), 0u);
  EXPECT_NE(run.out.find("Mask In Use"), std::string::npos);
  EXPECT_NE(run.out.find("Pairwise Likelihoods.\n"), std::string::npos);
  for (const char* absent : {"tree.out", "seq.out"}) EXPECT_FALSE(run.Has(absent)) << absent;
  const std::vector<std::string> corrs = Lines(run.File("corrs.out"));
  const std::vector<std::string> cut = Lines(run.File("corrsCut.out"));
  ASSERT_GT(corrs.size(), 20u);
  ASSERT_GT(cut.size(), 0u);
  int withDistance = 0;
  int inElement = 0;
  for (const std::string& line : corrs) {
    // Pairs at most 5 apart, every one fitted.
    int i = 0;
    int j = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%d %d", &i, &j), 2) << line;
    EXPECT_GT(j, i);
    EXPECT_LE(j, i + 5);
    EXPECT_NE(line.find("; New LnL "), std::string::npos);
    EXPECT_EQ(line.find("New LnL 0.000000"), std::string::npos) << line;
    withDistance += line.find("Distance -1.000000;") == std::string::npos;
    inElement += line.find("fstHeli -1;") == std::string::npos;
  }
  EXPECT_GT(withDistance, 0);
  EXPECT_GT(inElement, 0);
  // Pi0 of this pair is driven to the lower bound; there its step may only
  // lead back inside, so it stays above 0 and the fit ends before its limit.
  bool seen = false;
  for (const std::string& line : corrs) {
    double pi[4] = {-1, -1, -1, -1};
    const size_t at = line.find("Freqs: ");
    if (at == std::string::npos) continue;  // no gain, no fitted values
    ASSERT_EQ(sscanf(line.c_str() + at, "Freqs: %lf %lf %lf %lf", &pi[0], &pi[1], &pi[2], &pi[3]),
              4);
    for (double p : pi) EXPECT_GT(p, 0.0) << line;
    if (line.rfind("32 33 ", 0) == 0) {
      seen = true;
      EXPECT_LT(pi[0], 1e-4) << line;
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(run.err.find("cycles reached"), std::string::npos);
  for (const std::string& line : cut) {
    double gain = 0.0;
    ASSERT_EQ(sscanf(line.substr(line.find("DeltaLnL ")).c_str(), "DeltaLnL %lf", &gain), 1);
    EXPECT_GT(gain, 3.0) << line;
  }
  // The table has a header and a row per line; the picture is an SVG.
  const std::vector<std::string> table = Lines(run.File("corrs.tsv"));
  ASSERT_EQ(table.size(), corrs.size() + 1);
  EXPECT_EQ(table[0].rfind("site_i\tsite_j\thelix_i\thelix_j\tdistance\t", 0), 0u);
  EXPECT_EQ(CountOf(table[1], "\t"), 28);
  const std::string svg = run.File("corrs.svg");
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("DeltaLnL"), std::string::npos);
  EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
}

// The default bounds: every rate within the single-site fit's range, the
// independent sites refitted to each pair's data in the same range, so no
// gain is negative; corrsCut.out holds exactly the ok fits that gain more
// than 3; q_chi2 counts only ok fits, with a warning that p_chi2 is liberal
// at a bound.
TEST(PairsProgram, OneBoundKeepsRatesInTheSiteRangeAndCutsOnlyOkFits) {
  const ProgramRun run = RunProgram(kPairs, PairRunInputs(), {"-", "-", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("talwick-pairs: warning: q_chi2 comes from p_chi2, which is liberal"),
            std::string::npos);
  const std::vector<std::string> table = Lines(run.File("corrs.tsv"));
  const std::vector<std::string> header = Words(table[0]);
  std::map<std::string, size_t> column;
  for (size_t c = 0; c < header.size(); c++) column[header[c]] = c;
  ASSERT_EQ(header.size(), 29u);
  std::vector<std::string> expectedCut;
  int ok = 0;
  int boundary = 0;
  for (size_t k = 1; k < table.size(); k++) {
    const std::vector<std::string> f = Words(table[k]);
    const std::string& fit = f[column["fit"]];
    ASSERT_NE(fit, "unfitted");
    EXPECT_GE(std::stod(f[column["lr"]]), 0.0) << table[k];
    for (const char* rate : {"r0", "r1"}) EXPECT_LE(std::stod(f[column[rate]]), 10.0) << table[k];
    if (fit == "ok") {
      ok++;
      EXPECT_NE(f[column["q_chi2"]], "NA") << table[k];
      if (std::stod(f[column["delta_lnl"]]) > 3.0) {
        expectedCut.push_back(f[column["site_i"]] + "-" + f[column["site_j"]] + " ");
      }
    } else {
      boundary++;
      EXPECT_EQ(f[column["q_chi2"]], "NA") << table[k];
      EXPECT_NE(f[column["p_chi2"]], "NA") << table[k];
    }
    EXPECT_EQ(f[column["q"]], "NA");
  }
  EXPECT_GT(ok, 0);
  EXPECT_GT(boundary, 0);
  std::vector<std::string> cut;
  for (const std::string& line : Lines(run.File("corrsCut.out"))) {
    cut.push_back(line.substr(0, line.find(' ') + 1));
  }
  EXPECT_EQ(cut, expectedCut);
}

// Shards run at once in one folder; their files, in shard order, are the
// whole run's, with and without draws, and --merge joins them.
TEST(PairsProgram, ShardsRunTogetherAndJoinIntoTheWholeRun) {
  for (const char* mode : {"3", "4"}) {
    InTempFolder folder;
    for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
    const int shards = 3;
    std::vector<pid_t> running;
    for (int k = 1; k <= shards; k++) {
      const std::string shard = std::to_string(k) + "/" + std::to_string(shards);
      running.push_back(StartPairs(folder.path(), {"--shard", shard, "5dt0.pdb", "A", mode},
                              "shard" + std::to_string(k)));
    }
    for (pid_t pid : running) EXPECT_EQ(WaitPairs(pid), 0) << "mode " << mode;
    std::string joined;
    std::string joinedCut;
    for (int k = 1; k <= shards; k++) {
      const std::string tag = std::to_string(k) + "_of_3.out";
      joined += folder.Read("corrs_" + tag);
      joinedCut += folder.Read("corrsCut_" + tag);
      EXPECT_EQ(folder.Read("corrs_" + tag + ".partial"), "");
    }
    EXPECT_EQ(folder.Read("corrs.out"), "") << "a shard wrote the whole run's file";
    ASSERT_EQ(WaitPairs(StartPairs(folder.path(), {"5dt0.pdb", "A", mode}, "whole")), 0);
    const std::string whole = folder.Read("corrs.out");
    const std::string wholeCut = folder.Read("corrsCut.out");
    const std::string wholeTable = folder.Read("corrs.tsv");
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(joined, whole) << "mode " << mode;
    EXPECT_EQ(joinedCut, wholeCut) << "mode " << mode;
    ASSERT_EQ(WaitPairs(StartPairs(folder.path(), {"--merge", "3"}, "merge")), 0);
    EXPECT_EQ(folder.Read("corrs.out"), whole);
    EXPECT_EQ(folder.Read("corrsCut.out"), wholeCut);
    EXPECT_EQ(folder.Read("corrs.tsv"), wholeTable);
  }
}

TEST(PairsProgram, MergeRefusesAMissingShard) {
  std::map<std::string, std::string> shards = {{"corrs_1_of_2.out", "0 1 x\n"},
                                               {"corrsCut_1_of_2.out", ""},
                                               {"corrsCut_2_of_2.out", ""}};
  const ProgramRun run = RunProgram(kPairs, shards, {"--merge", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("talwick-pairs: shard file 'corrs_2_of_2.out' is missing"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(run.Has("corrs.out"));
  EXPECT_FALSE(run.Has("corrs.tsv"));
}

TEST(PairsProgram, RefusesBadWords) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"5dt0.pdb", "A", "5"}, "PAIRMODE is 0, 1, 2, 3 or 4, not '5'"},
      {{"5dt0.pdb", "A", "-1"}, "PAIRMODE is 0, 1, 2, 3 or 4, not '-1'"},
      {{"5dt0.pdb", "A", "2x"}, "PAIRMODE is 0, 1, 2, 3 or 4, not '2x'"},
      {{"5dt0.pdb", "%", "2"}, "CHAIN is one chain identifier, a letter or a digit as in the "
                               "structure file, not '%'"},
      {{"5dt0.pdb", "AB", "2"}, "CHAIN is one chain identifier, a letter or a digit as in the "
                                "structure file, not 'AB'"},
      {{"--numbering", "design", "5dt0.pdb", "a", "2"},
       "CHAIN is one chain letter from A to Z with --numbering design, not 'a'"},
      {{"5dt0.pdb", "A"}, "PDBFILE, CHAIN and PAIRMODE are needed"},
      {{"--shard", "0/3", "5dt0.pdb", "A", "2"}, "--shard takes K/N with 1 <= K <= N, not '0/3'"},
      {{"--shard", "4/3", "5dt0.pdb", "A", "2"}, "--shard takes K/N with 1 <= K <= N, not '4/3'"},
      {{"--shard", "3", "5dt0.pdb", "A", "2"}, "--shard takes K/N with 1 <= K <= N, not '3'"},
      {{"--merge", "0"}, "--merge takes the number of shards"},
      {{"--merge"}, "--merge takes the number of shards"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(kPairs, {}, c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_NE(run.err.find("talwick-pairs: " + c.message), std::string::npos) << run.err;
    EXPECT_FALSE(run.Has("corrs.out"));
  }
}

TEST(PairsProgram, MissingStructureFileIsNamed) {
  std::map<std::string, std::string> inputs = PairRunInputs();
  inputs.erase("5dt0.pdb");
  const ProgramRun run = RunProgram(kPairs, inputs, {"5dt0.pdb", "A", "3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("can't open '5dt0.pdb', peabrain\n"), std::string::npos);
  EXPECT_FALSE(run.Has("corrs.out"));
}

TEST(PairsProgram, ChainTheFileDoesNotHoldHasNoDistancesOrElements) {
  const ProgramRun run =
      RunProgram(kPairs, PairRunInputs(), {"--numbering", "design", "5dt0.pdb", "Q", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountOf(run.err, "talwick-pairs: warning: 5dt0.pdb holds 1 chain, none at place Q"),
            1);
  EXPECT_EQ(CountOf(run.err, "AAs are not in the chain"), 0);
  const std::vector<std::string> corrs = Lines(run.File("corrs.out"));
  ASSERT_FALSE(corrs.empty());
  for (const std::string& line : corrs) {
    EXPECT_NE(line.find("fstHeli -1; secHeli -1; Distance -1.000000;"), std::string::npos)
        << line;
  }
}

}  // namespace
