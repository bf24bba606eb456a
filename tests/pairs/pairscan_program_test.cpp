// talwick-pairs with its tests of each pair: the same files for every thread
// count and for shards joined by --merge, null scans included; shards made
// differently refused; a scan without a structure; a shard that is running
// refused a second time; a killed scan that leaves the earlier files as they
// were; and --merge with an absurd number answered at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pairs/pair_inputs.h"
#include "support/run_program.h"
#include "support/text.h"

namespace {

// Runs the installed program as a child process inside a fresh temporary folder and judges it by
// exit status, stderr text and the files left there. Each run carries a tag, and its stderr is
// read back from the tag's own file. Runs in one test share the folder, so later runs write over
// or build on earlier ones and the order of steps matters. Expected contents are therefore read
// into memory before the next run starts.
const std::string kPairs = std::string(TALWICK_BIN_DIR) + "/talwick-pairs";

// Blocks until the program ends, so its files can be read on return. Tests that need overlapping
// runs or a kill call StartPairs and WaitPairs themselves.
int RunIn(const InTempFolder& folder, const std::vector<std::string>& args, const std::string& tag) {
  return WaitPairs(StartPairs(folder.path(), args, tag));
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

void WriteInputs(const InTempFolder& folder) {
  for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
}

// Options come before the positional words; later argument lists put further options in front and
// keep this order.
const std::vector<std::string> kNull = {"--null", "3", "--null-pairs", "40"};

TEST(PairScan, ThreadsAndShardsGiveTheSameFiles) {
  InTempFolder folder;
  WriteInputs(folder);
  const std::vector<std::string> words = {"5dt0.pdb", "A", "1"};
  std::vector<std::string> one = kNull;
  one.insert(one.end(), words.begin(), words.end());
  ASSERT_EQ(RunIn(folder, one, "one"), 0) << folder.Read("one.stderr");
  // The order matters: index 2 is read below as the pair table and index 4 as the null table.
  const std::vector<std::string> names = {"corrs.out", "corrsCut.out", "corrs.tsv", "corrs.svg",
                                          "null_pairs.tsv"};
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(folder.Read(name));
  // Mode 1 leaves pairs unfitted; they show NA, never 0.
  const std::string table = expected[2];
  EXPECT_NE(table.find("\tunfitted\n"), std::string::npos);
  // The header and fitted rows lack the marker and are skipped.
  for (const std::string& row : Lines(table)) {
    if (row.find("\tunfitted") == std::string::npos) continue;
    EXPECT_NE(row.find("\tNA\tNA\tNA\tNA\t"), std::string::npos) << row;
  }
  // One header line and the 40 rows asked for with --null-pairs.
  EXPECT_EQ(Lines(expected[4]).size(), 41u);

  std::vector<std::string> two = {"--threads", "2"};
  two.insert(two.end(), one.begin(), one.end());
  ASSERT_EQ(RunIn(folder, two, "two"), 0) << folder.Read("two.stderr");
  for (size_t k = 0; k < names.size(); k++) {
    EXPECT_EQ(folder.Read(names[k]), expected[k]) << names[k] << " with two threads";
  }
  // Messages must not depend on the thread count either.
  EXPECT_EQ(folder.Read("two.stderr"), folder.Read("one.stderr"));

  // Without this, a merge that wrote nothing would still pass, because the files of the two-thread
  // run have the expected contents.
  for (const std::string& name : names) std::remove((folder.path() + "/" + name).c_str());
  std::vector<pid_t> shards;
  for (int k = 1; k <= 3; k++) {
    std::vector<std::string> args = {"--shard", std::to_string(k) + "/3"};
    args.insert(args.end(), one.begin(), one.end());
    // All three start before any is waited for, so they run side by side in one folder; separate
    // tags keep their stderr files apart.
    shards.push_back(StartPairs(folder.path(), args, "shard" + std::to_string(k)));
  }
  for (pid_t pid : shards) ASSERT_EQ(WaitPairs(pid), 0);
  ASSERT_EQ(RunIn(folder, {"--merge", "3"}, "merge"), 0) << folder.Read("merge.stderr");
  for (size_t k = 0; k < names.size(); k++) {
    EXPECT_EQ(folder.Read(names[k]), expected[k]) << names[k] << " from three shards";
  }
  // A shard's null table missing: named before anything is merged.
  std::rename((folder.path() + "/null_pairs_3_of_3.tsv").c_str(),
              (folder.path() + "/kept.tsv").c_str());
  EXPECT_EQ(RunIn(folder, {"--merge", "3"}, "missing"), 1);
  EXPECT_NE(folder.Read("missing.stderr").find("shard file 'null_pairs_3_of_3.tsv' is missing"),
            std::string::npos)
      << folder.Read("missing.stderr");
  std::rename((folder.path() + "/kept.tsv").c_str(),
              (folder.path() + "/null_pairs_3_of_3.tsv").c_str());
  // Shard 2 made again without the null: the merge names the difference.
  ASSERT_EQ(RunIn(folder, {"--shard", "2/3", "5dt0.pdb", "A", "1"}, "again"), 0);
  EXPECT_EQ(RunIn(folder, {"--merge", "3"}, "refused"), 1);
  EXPECT_NE(folder.Read("refused.stderr").find("its 'null_replicates' differs"), std::string::npos)
      << folder.Read("refused.stderr");
  // Shard 2 made again with the design's numbering of the structure.
  std::vector<std::string> design = {"--shard", "2/3", "--numbering", "design"};
  // The null options are back in this list, so shard 2 agrees with shards 1 and 3 on the null and
  // differs in the numbering alone.
  design.insert(design.end(), one.begin(), one.end());
  ASSERT_EQ(RunIn(folder, design, "design"), 0) << folder.Read("design.stderr");
  EXPECT_EQ(RunIn(folder, {"--merge", "3"}, "numbering"), 1);
  EXPECT_NE(folder.Read("numbering.stderr").find("its 'numbering' differs"), std::string::npos)
      << folder.Read("numbering.stderr");
}

TEST(PairScan, WithoutAStructureEveryDistanceAndElementIsUnknown) {
  InTempFolder folder;
  WriteInputs(folder);
  ASSERT_EQ(RunIn(folder, {"-", "-", "3"}, "run"), 0) << folder.Read("run.stderr");
  const std::vector<std::string> corrs = Lines(folder.Read("corrs.out"));
  // An empty list would let the loop below pass without checking a line.
  ASSERT_FALSE(corrs.empty());
  for (const std::string& line : corrs) {
    EXPECT_NE(line.find("fstHeli -1; secHeli -1; Distance -1.000000;"), std::string::npos)
        << line;
  }
  EXPECT_EQ(CountOf(folder.Read("run.stderr"), "AAs are not in the chain"), 0);
  const std::vector<std::string> rows = Lines(folder.Read("corrs.tsv"));
  ASSERT_EQ(rows.size(), corrs.size() + 1);
  // The first run of three NA must start at the row's second tab, which makes columns 3 to 5 the
  // unknown ones. For a row starting "x, y, NA, NA, NA" with one-letter names, both sides are
  // position 3.
  EXPECT_EQ(rows[1].find("\tNA\tNA\tNA\t"), rows[1].find('\t', rows[1].find('\t') + 1));
}

TEST(PairScan, ARunningShardIsNotStartedTwice) {
  InTempFolder folder;
  WriteInputs(folder);
  // Another process holds the shard's lock.
  const std::string lock = folder.path() + "/corrs_1_of_2.lock";
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The refusal must quote this number, which is not taken from the process really holding the
  // lock but from the file's text.
  ASSERT_EQ(write(fd, "4242\n", 5), 5);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(RunIn(folder, {"--shard", "1/2", "5dt0.pdb", "A", "3"}, "second"), 1);
  EXPECT_NE(folder.Read("second.stderr").find("another process (4242) is running this shard"),
            std::string::npos)
      << folder.Read("second.stderr");
  // A refused shard must stop before it writes results.
  EXPECT_FALSE(Exists(folder.path() + "/corrs_1_of_2.out"));
  // Its holder gone (a crashed job), the shard runs.
  close(fd);
  // The lock file still exists and still says 4242, so it is the held lock that blocks a shard,
  // not the file. RunIn has already waited for the refused child, so no copy of the descriptor it
  // may have inherited keeps the lock alive.
  EXPECT_EQ(RunIn(folder, {"--shard", "1/2", "5dt0.pdb", "A", "3"}, "rerun"), 0)
      << folder.Read("rerun.stderr");
  EXPECT_NE(folder.Read("corrs_1_of_2.out"), "");
}

TEST(PairScan, AKilledScanLeavesTheEarlierFilesWhole) {
  InTempFolder folder;
  WriteInputs(folder);
  // The large null keeps the scan busy beyond the 700 ms pause below; a smaller one could finish
  // first.
  const std::vector<std::string> args = {"--null", "40", "--null-pairs", "4000",
                                         "5dt0.pdb", "A", "2"};
  // Run without a null, so no null_pairs.tsv exists beforehand and the last check can only find
  // one left by the killed scan.
  ASSERT_EQ(RunIn(folder, {"5dt0.pdb", "A", "3"}, "first"), 0);
  const std::vector<std::string> names = {"corrs.out", "corrsCut.out", "corrs.tsv", "corrs.svg"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(folder.Read(name));
  const pid_t pid = StartPairs(folder.path(), args, "killed");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // SIGKILL cannot be caught, so no cleanup code runs; the earlier files survive only if the scan
  // has not touched them by then.
  kill(pid, SIGKILL);
  // A signal death is reported as 128 plus the signal, here 137. A scan that finished in time
  // would give another status and prove nothing.
  ASSERT_EQ(WaitPairs(pid), 128 + SIGKILL) << "the scan ended before it was killed";
  for (size_t k = 0; k < names.size(); k++) EXPECT_EQ(folder.Read(names[k]), before[k]);
  EXPECT_FALSE(Exists(folder.path() + "/null_pairs.tsv"));
}

TEST(PairScan, MergeWithAnAbsurdNumberIsAnsweredAtOnce) {
  InTempFolder folder;
  const auto start = std::chrono::steady_clock::now();
  // The largest 32-bit signed integer, 32767 above the limit named in the message.
  EXPECT_EQ(RunIn(folder, {"--merge", "2147483647"}, "merge"), 1);
  // The steady clock is immune to changes of the system time; the span includes starting the
  // process.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  const std::string err = folder.Read("merge.stderr");
  EXPECT_NE(err.find("no scan has more than 2147450880 pairs"), std::string::npos) << err;
  // The folder is empty, so a complaint about a missing file would mean shards were looked for
  // before the number was checked.
  EXPECT_EQ(err.find("is missing"), std::string::npos);
  // With a shard's provenance present, the scan's own count is the limit.
  folder.Write("corrs_1_of_500.prov", "program\tx\npairs\t84\n");
  // 500 is far below the general limit but above the 84 pairs recorded in the provenance, so only
  // the scan's own count can refuse it.
  EXPECT_EQ(RunIn(folder, {"--merge", "500"}, "few"), 1);
  EXPECT_NE(folder.Read("few.stderr").find("the scan has 84 pairs"), std::string::npos)
      << folder.Read("few.stderr");
}

}  // namespace
