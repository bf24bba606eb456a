// The cluster workflows of examples/cluster run a sharded scan of the test
// data to the whole run's files: the Snakemake workflow, and the GNU parallel
// line of its README.  Skipped where the tools are not installed
// (scripts/install-deps.sh installs both).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "pairs/pair_inputs.h"
#include "support/run_program.h"
#include "support/text.h"

namespace {

const std::string kPairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";

bool Installed(const char* tool) {
  const std::string probe = std::string("command -v ") + tool + " > /dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

const ProgramRun& WholeRun() {
  static const ProgramRun run = RunProgram(kPairs, PairRunInputs(), {"5dt0.pdb", "A", "3"});
  return run;
}

TEST(ClusterWorkflow, SnakemakeRunsTheShardsToTheWholeRunsFiles) {
  if (!Installed("snakemake")) {
    GTEST_SKIP() << "snakemake is not installed; scripts/install-deps.sh installs it";
  }
  InTempFolder folder;
  for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
  const std::string command = std::string("snakemake -q -s ") + TALWICK_SOURCE_DIR +
                              "/examples/cluster/Snakefile -d " + folder.path() +
                              " --cores 2 --config shards=3 pdb=5dt0.pdb chain=A pairmode=3"
                              " results=out talwick_pairs=" + kPairs + " > snakemake.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << folder.Read("snakemake.log");
  ASSERT_EQ(WholeRun().status, 0);
  EXPECT_EQ(folder.Read("out/corrs.out"), WholeRun().File("corrs.out"));
  EXPECT_EQ(folder.Read("out/corrsCut.out"), WholeRun().File("corrsCut.out"));
  EXPECT_EQ(folder.Read("out/corrs.tsv"), WholeRun().File("corrs.tsv"));
  EXPECT_NE(folder.Read("out/corrs_3_of_3.out"), "");
  EXPECT_EQ(folder.Read("corrs.out"), "") << "results beside the inputs";
  // Changed settings rerun the shards and the merge: PAIRMODE 1 leaves pairs
  // unfitted, which PAIRMODE 3 never does, and the null runs in the shards.
  const std::string again = command.substr(0, command.find(" pairmode=3")) +
                            " pairmode=1 null=2 null_pairs=30" +
                            command.substr(command.find(" pairmode=3") + 11);
  ASSERT_EQ(std::system(again.c_str()), 0) << folder.Read("snakemake.log");
  EXPECT_NE(folder.Read("out/corrs.tsv").find("\tunfitted\n"), std::string::npos);
  EXPECT_EQ(Lines(folder.Read("out/null_pairs.tsv")).size(), 31u);
  EXPECT_NE(folder.Read("out/null_pairs_3_of_3.tsv"), "");
}

TEST(ClusterWorkflow, GnuParallelLineRunsTheShardsToTheWholeRunsFiles) {
  if (!Installed("parallel")) {
    GTEST_SKIP() << "GNU parallel is not installed; scripts/install-deps.sh installs it";
  }
  InTempFolder folder;
  for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
  const std::string command = "parallel -j 2 '" + kPairs +
                              " --shard {}/4 5dt0.pdb A 3 > shard_{}.log 2>&1 < /dev/null' ::: "
                              "$(seq 4) && " + kPairs + " --merge 4 2> merge.log";
  ASSERT_EQ(std::system(command.c_str()), 0) << folder.Read("merge.log");
  ASSERT_EQ(WholeRun().status, 0);
  EXPECT_EQ(folder.Read("corrs.out"), WholeRun().File("corrs.out"));
  EXPECT_EQ(folder.Read("corrsCut.out"), WholeRun().File("corrsCut.out"));
}

}  // namespace
