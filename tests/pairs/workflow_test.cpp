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

namespace {

const std::string kPairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";

bool Installed(const char* tool) {
  const std::string probe = std::string("command -v ") + tool + " > /dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

const ProgramRun& WholeRun() {
  static const ProgramRun run = RunProgram(kPairs, PairRunInputs(), {"1hpv.pdb", "A", "3"});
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
                              " --cores 2 --config shards=3 pdb=1hpv.pdb chain=A pairmode=3"
                              " talwick_pairs=" + kPairs + " > snakemake.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << folder.Read("snakemake.log");
  ASSERT_EQ(WholeRun().status, 0);
  EXPECT_EQ(folder.Read("corrs.out"), WholeRun().File("corrs.out"));
  EXPECT_EQ(folder.Read("corrsCut.out"), WholeRun().File("corrsCut.out"));
  EXPECT_EQ(folder.Read("corrs.tsv"), WholeRun().File("corrs.tsv"));
  EXPECT_NE(folder.Read("corrs_3_of_3.out"), "");
}

TEST(ClusterWorkflow, GnuParallelLineRunsTheShardsToTheWholeRunsFiles) {
  if (!Installed("parallel")) {
    GTEST_SKIP() << "GNU parallel is not installed; scripts/install-deps.sh installs it";
  }
  InTempFolder folder;
  for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
  const std::string command = "parallel -j 2 '" + kPairs +
                              " --shard {}/4 1hpv.pdb A 3 > shard_{}.log 2>&1 < /dev/null' ::: "
                              "$(seq 4) && " + kPairs + " --merge 4 2> merge.log";
  ASSERT_EQ(std::system(command.c_str()), 0) << folder.Read("merge.log");
  ASSERT_EQ(WholeRun().status, 0);
  EXPECT_EQ(folder.Read("corrs.out"), WholeRun().File("corrs.out"));
  EXPECT_EQ(folder.Read("corrsCut.out"), WholeRun().File("corrsCut.out"));
}

}  // namespace
