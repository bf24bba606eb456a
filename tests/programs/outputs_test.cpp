// A run's outputs as one set: a run that fails, is stopped by a file size
// limit or is killed at any instant leaves all of the earlier files or all of
// the new ones (after the next start's recovery), never some of each; no
// temporary file is written through a link planted under its name; a second
// run of a program in a folder is refused; and --merge joins only shard files
// that one run of each shard wrote, made alike, whole, with a null that is
// made of gains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "pairs/pair_inputs.h"
#include "pairs/provenance.h"
#include "support/run_program.h"
#include "support/text.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string kFit = ProgramPath("talwick-fit");
const std::string kPairs = ProgramPath("talwick-pairs");
const std::string kTalwick = ProgramPath("talwick");

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Starts binary in folder, standard input empty, standard output and error
// into tag.stdout and tag.stderr (to /dev/null under a file size limit, so
// that only the outputs meet it).  limitBytes >= 0 sets the file size limit;
// gate >= 0 is a pipe the child reads one byte from before it starts the
// program (under the same process id).
pid_t Start(const std::string& folder, const std::string& binary,
            const std::vector<std::string>& args, const std::string& tag,
            long limitBytes = -1, int gate = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (gate >= 0) {
      char go = 0;
      if (read(gate, &go, 1) != 1) _exit(125);
      close(gate);
    }
    const bool limited = limitBytes >= 0;
    const int out = open(limited ? "/dev/null" : (tag + ".stdout").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(limited ? "/dev/null" : (tag + ".stderr").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    if (limited) {
      const rlimit limit = {static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // ThreadSanitizer's runtime writes a file of its own before main, where
      // the program has not yet set the signal aside; a limit of 0 would kill
      // it there.
      if (kThreadSanitizer) signal(SIGXFSZ, SIG_IGN);
    }
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunIn(const InTempFolder& folder, const std::string& binary,
        const std::vector<std::string>& args, const std::string& tag, long limitBytes = -1) {
  return Wait(Start(folder.path(), binary, args, tag, limitBytes));
}

bool IsLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Names in the folder that a run leaves only when it is cut short (a lock
// file is left by a killed run, and taken over by the next).
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part") != std::string::npos || name.rfind(".talwick-outputs.", 0) == 0) {
      names.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  return names;
}

// One kind of run and the files it writes as a set.
struct Case_ {
  const char* what;
  std::string binary;
  std::vector<std::string> args;
  std::vector<std::string> outputs;
};

std::vector<Case_> Cases() {
  return {
      {"talwick-fit", kFit, {"--threads", "1"}, {"SiteL.crypt", "SiteL.out", "SiteL.tsv"}},
      {"talwick-pairs",
       kPairs,
       {"5dt0.pdb", "A", "3"},
       {"residue_map.tsv", "corrs.out", "corrsCut.out", "corrs.tsv", "corrs.svg"}},
      {"talwick-pairs --shard",
       kPairs,
       {"--null", "2", "--null-pairs", "20", "--shard", "1/2", "-", "-", "3"},
       {"corrs_1_of_2.out", "corrsCut_1_of_2.out", "corrs_1_of_2.tsv", "null_pairs_1_of_2.tsv",
        "corrs_1_of_2.prov"}},
      {"talwick", kTalwick, {}, {"tree.out", "seq.out", "17_SimSeqs.out", "17_SimSeqs.tsv"}},
  };
}

// The files of a case's set as they are now ("" for a missing one); a
// provenance without its run's name, which differs from run to run.
std::vector<std::string> SetNow(const InTempFolder& folder, const Case_& c) {
  std::vector<std::string> texts;
  for (const std::string& name : c.outputs) {
    std::string text = folder.Read(name);
    const size_t run = text.find("\nrun\t");
    if (run != std::string::npos) text.erase(run + 1, text.find('\n', run + 1) - run);
    texts.push_back(text);
  }
  return texts;
}

void WriteOld(const InTempFolder& folder, const Case_& c) {
  for (const std::string& name : c.outputs) folder.Write(name, "earlier " + name + "\n");
}

std::vector<std::string> OldSet(const Case_& c) {
  std::vector<std::string> texts;
  for (const std::string& name : c.outputs) texts.push_back("earlier " + name + "\n");
  return texts;
}

// The new set of a case: what a run that is left alone writes.
std::vector<std::string> NewSet(const Case_& c) {
  InTempFolder folder;
  for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
  EXPECT_EQ(RunIn(folder, c.binary, c.args, "reference"), 0) << folder.Read("reference.stderr");
  return SetNow(folder, c);
}

// Under every file size limit that lets some of a run's files be written
// whole and stops another, the run ends with status 1 and leaves every
// earlier file of its set as it was.
TEST(OutputSet, AFileSizeLimitLeavesEveryEarlierFileOfTheSet) {
  for (const Case_& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> fresh = NewSet(c);
    std::set<size_t> limits;
    for (const std::string& text : fresh) {
      for (const std::string& other : fresh) {
        if (other.size() < text.size()) limits.insert(other.size());  // `other` fits, text not
      }
    }
    ASSERT_FALSE(limits.empty());
    for (size_t limit : limits) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      InTempFolder folder;
      for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
      WriteOld(folder, c);
      EXPECT_EQ(RunIn(folder, c.binary, c.args, "limited", static_cast<long>(limit)), 1);
      EXPECT_EQ(SetNow(folder, c), OldSet(c));
      EXPECT_EQ(Leftovers(folder.path()), std::vector<std::string>{});
    }
  }
}

// A link planted under every temporary name the run will use (its process
// id is known before it starts) is left alone, and so is its target: the run
// takes other names and puts regular files in place.
TEST(OutputSet, ALinkPlantedAtATemporaryNameLeavesItsTargetUntouched) {
  for (const Case_& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> fresh = NewSet(c);
    InTempFolder outside;
    outside.Write("target", "not the run's\n");
    InTempFolder folder;
    for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
    WriteOld(folder, c);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t pid = Start(folder.path(), c.binary, c.args, "planted", -1, gate[0]);
    close(gate[0]);
    const std::string id = std::to_string(pid);
    const std::string target = outside.path() + "/target";
    std::vector<std::string> planted = {".talwick-outputs." + id};
    for (const std::string& name : c.outputs) planted.push_back(name + "." + id + ".part");
    for (const std::string& name : planted) {
      ASSERT_EQ(symlink(target.c_str(), (folder.path() + "/" + name).c_str()), 0) << name;
    }
    ASSERT_EQ(write(gate[1], "x", 1), 1);
    close(gate[1]);
    EXPECT_EQ(Wait(pid), 0) << folder.Read("planted.stderr");
    EXPECT_EQ(outside.Read("target"), "not the run's\n");
    EXPECT_EQ(SetNow(folder, c), fresh);
    for (const std::string& name : c.outputs) EXPECT_FALSE(IsLink(folder.path() + "/" + name));
    for (const std::string& name : planted) EXPECT_TRUE(IsLink(folder.path() + "/" + name));
  }
}

// While a run holds a program's lock in a folder, a second run of it there
// is refused, naming the holder, and writes nothing.
TEST(OutputSet, ASecondRunOfAProgramInAFolderIsRefused) {
  const struct {
    std::string binary;
    std::vector<std::string> args;
    const char* lock;
    const char* output;
  } cases[] = {
      {kFit, {}, ".talwick-fit.lock", "SiteL.tsv"},
      {kPairs, {"-", "-", "3"}, ".talwick-pairs.lock", "corrs.out"},
      {kPairs, {"--merge", "2"}, ".talwick-pairs.lock", "corrs.out"},
      {kTalwick, {}, ".talwick.lock", "tree.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binary + " " + (c.args.empty() ? "" : c.args[0]));
    InTempFolder folder;
    for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
    const std::string lock = folder.path() + "/" + c.lock;
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string holder = "4242 otherhost 2026-12-18T04:00:00Z\n";
    ASSERT_EQ(write(fd, holder.data(), holder.size()), static_cast<ssize_t>(holder.size()));
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(RunIn(folder, c.binary, c.args, "second"), 1);
    EXPECT_NE(folder.Read("second.stderr")
                  .find("another process (4242 on otherhost, since 2026-12-18T04:00:00Z) is "
                        "running "),
              std::string::npos)
        << folder.Read("second.stderr");
    EXPECT_EQ(access((folder.path() + "/" + c.output).c_str(), F_OK), -1);
    close(fd);
  }
}

// ---- --merge ------------------------------------------------------------------

// Replaces a field's value in a provenance text.
std::string WithField(const std::string& provenance, const std::string& field,
                      const std::string& value) {
  const size_t at = provenance.find(field + "\t");
  EXPECT_NE(at, std::string::npos) << field;
  const size_t end = provenance.find('\n', at);
  return provenance.substr(0, at) + field + "\t" + value + provenance.substr(end);
}

// Rewrites a shard file and the digest (and row count) its provenance
// records, as a run that wrote those bytes would have.
void Forge(const InTempFolder& folder, const std::string& name, const std::string& text,
           const std::string& field, const std::string& rowsField = "", int rows = 0) {
  folder.Write(name, text);
  std::string provenance = folder.Read("corrs_1_of_2.prov");
  provenance = WithField(provenance, field, talwick::Sha256Of(text));
  if (!rowsField.empty()) provenance = WithField(provenance, rowsField, std::to_string(rows));
  folder.Write("corrs_1_of_2.prov", provenance);
}

// The n-th fitted gain of a null table replaced by text.
std::string WithNullGain(const std::string& table, const std::string& gain) {
  std::vector<std::string> lines = Lines(table);
  std::string result;
  bool done = false;
  for (size_t k = 0; k < lines.size(); k++) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = lines[k].find('\t'); ; tab = lines[k].find('\t', start)) {
      fields.push_back(lines[k].substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (!done && k > 0 && fields.size() == 5 && fields[3] != "NA") {
      fields[3] = gain;
      done = true;
    }
    std::string line;
    for (size_t f = 0; f < fields.size(); f++) line += (f > 0 ? "\t" : "") + fields[f];
    result += line + "\n";
  }
  EXPECT_TRUE(done);
  return result;
}

std::string DropLastLine(const std::string& text) {
  const size_t end = text.rfind('\n', text.size() - 2);
  return text.substr(0, end + 1);
}

TEST(OutputSet, MergeRefusesShardFilesThatDoNotBelongTogether) {
  // Two shards and, made with another starting rate, a second shard 2.
  InTempFolder made;
  for (const auto& [name, text] : PairRunInputs()) made.Write(name, text);
  const std::vector<std::string> args = {"--null", "2", "--null-pairs", "30", "-", "-", "3"};
  for (const char* shard : {"1/2", "2/2"}) {
    std::vector<std::string> sharded = {"--shard", shard};
    sharded.insert(sharded.end(), args.begin(), args.end());
    ASSERT_EQ(RunIn(made, kPairs, sharded, "shard"), 0) << made.Read("shard.stderr");
  }
  InTempFolder other;
  for (const auto& [name, text] : PairRunInputs()) other.Write(name, text);
  std::string control = other.Read("control_file");
  control.replace(control.find(" 1.0 "), 5, " 1.5 ");
  other.Write("control_file", control);
  std::vector<std::string> second = {"--shard", "2/2"};
  second.insert(second.end(), args.begin(), args.end());
  ASSERT_EQ(RunIn(other, kPairs, second, "shard"), 0) << other.Read("shard.stderr");
  // A shard 1 of another PAIRMODE: another run's files.
  std::vector<std::string> otherFirst = {"--shard", "1/2"};
  otherFirst.insert(otherFirst.end(), args.begin(), args.end());
  otherFirst.back() = "2";
  ASSERT_EQ(RunIn(other, kPairs, otherFirst, "shard"), 0) << other.Read("shard.stderr");

  const std::vector<std::string> shardFiles = {
      "corrs_1_of_2.out", "corrsCut_1_of_2.out", "corrs_1_of_2.tsv", "null_pairs_1_of_2.tsv",
      "corrs_1_of_2.prov", "corrs_2_of_2.out",   "corrsCut_2_of_2.out", "corrs_2_of_2.tsv",
      "null_pairs_2_of_2.tsv", "corrs_2_of_2.prov"};
  const std::string table = made.Read("corrs_1_of_2.tsv");
  const std::string out = made.Read("corrs_1_of_2.out");
  const std::string null = made.Read("null_pairs_1_of_2.tsv");
  const int rows = static_cast<int>(Lines(table).size()) - 2;
  const struct {
    const char* what;
    std::function<void(const InTempFolder&)> change;
    const char* message;
  } cases[] = {
      {"the shards as made", [](const InTempFolder&) {}, nullptr},
      {"a .out of another run beside the .tsv and .prov",
       [&](const InTempFolder& f) { f.Write("corrs_1_of_2.out", other.Read("corrs_1_of_2.out")); },
       "'corrs_1_of_2.out' is not the file that the run of 'corrs_1_of_2.prov' wrote"},
      {"a .tsv changed after its run",
       [&](const InTempFolder& f) { f.Write("corrs_1_of_2.tsv", DropLastLine(table)); },
       "'corrs_1_of_2.tsv' is not the file that the run of 'corrs_1_of_2.prov' wrote"},
      {"a shard of another starting rate",
       [&](const InTempFolder& f) {
         for (const std::string& name : shardFiles) {
           if (name.find("_2_of_2") != std::string::npos) f.Write(name, other.Read(name));
         }
       },
       "shard 2 was made differently from shard 1: its 'sha256_control' differs"},
      {"a shard cut short, its provenance agreeing",
       [&](const InTempFolder& f) {
         Forge(f, "corrs_1_of_2.tsv", DropLastLine(table), "sha256_table", "rows", rows);
         Forge(f, "corrs_1_of_2.out", DropLastLine(out), "sha256_out");
       },
       "'corrs_1_of_2.tsv' holds"},
      {"a null gain nan",
       [&](const InTempFolder& f) {
         Forge(f, "null_pairs_1_of_2.tsv", WithNullGain(null, "nan"), "sha256_null_table");
       },
       "the null pair's delta_lnl is nan"},
      {"a null gain inf",
       [&](const InTempFolder& f) {
         Forge(f, "null_pairs_1_of_2.tsv", WithNullGain(null, "inf"), "sha256_null_table");
       },
       "the null pair's delta_lnl is inf"},
      {"a negative null gain",
       [&](const InTempFolder& f) {
         Forge(f, "null_pairs_1_of_2.tsv", WithNullGain(null, "-0.5"), "sha256_null_table");
       },
       "the null pair's delta_lnl is -0.5"},
      {"a provenance of an earlier version, without a run",
       [&](const InTempFolder& f) {
         std::string p = f.Read("corrs_2_of_2.prov");
         const size_t at = p.find("shard\t");
         f.Write("corrs_2_of_2.prov", p.substr(0, at));
       },
       "'corrs_2_of_2.prov' names no run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InTempFolder folder;
    for (const std::string& name : shardFiles) folder.Write(name, made.Read(name));
    c.change(folder);
    const int status = RunIn(folder, kPairs, {"--merge", "2"}, "merge");
    const std::string err = folder.Read("merge.stderr");
    if (c.message == nullptr) {
      EXPECT_EQ(status, 0) << err;
      continue;
    }
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("nothing merged"), std::string::npos) << err;
    EXPECT_EQ(access((folder.path() + "/corrs.out").c_str(), F_OK), -1);
  }
}

// ---- recovery -------------------------------------------------------------------

// A commit stopped between two renames is finished by the next start; a run
// stopped before its commit line leaves every earlier file and no temporary.
TEST(OutputSet, RecoveryFinishesACommitAndUndoesAnUnfinishedRun) {
  InTempFolder folder;
  folder.Write("a.txt", "old a\n");
  folder.Write("b.txt", "old b\n");
  // Stopped after the first rename of its commit.
  folder.Write("a.txt.77.part", "new a\n");
  folder.Write("b.txt.77.part", "new b\n");
  folder.Write(".talwick-outputs.77",
               "part\ta.txt.77.part\npart\tb.txt.77.part\nmove\ta.txt.77.part\ta.txt\n"
               "move\tb.txt.77.part\tb.txt\ncommit\n");
  ASSERT_EQ(rename((folder.path() + "/a.txt.77.part").c_str(),
                   (folder.path() + "/a.txt").c_str()),
            0);
  // Stopped while it wrote: a line of its journal cut short.
  folder.Write("c.txt", "old c\n");
  folder.Write("c.txt.78.part", "half of c");
  folder.Write("d.txt.78.part", "");
  folder.Write(".talwick-outputs.78",
               "part\tc.txt.78.part\npart\td.txt.78.part\nmove\tc.txt.78.part\tc.txt\ncomm");
  EXPECT_EQ(talwick::RecoverOutputs(), 1);
  EXPECT_EQ(folder.Read("a.txt"), "new a\n");
  EXPECT_EQ(folder.Read("b.txt"), "new b\n");
  EXPECT_EQ(folder.Read("c.txt"), "old c\n");
  EXPECT_EQ(Leftovers(folder.path()), std::vector<std::string>{});
}

// Killed at random instants, with and without a file size limit, a run
// leaves, once the next start has recovered, all the earlier files of its
// set or all the new ones; never some of each, never a temporary file.
TEST(OutputSetSlow, ARunKilledAtAnyInstantLeavesAllOldOrAllNew) {
  std::mt19937 random(20261218);
  int runs = 0;
  int allOld = 0;
  int allNew = 0;
  int finished = 0;  // commits cut by the kill and finished by the recovery
  for (const Case_& c : Cases()) {
    if (std::string(c.what) == "talwick") continue;
    SCOPED_TRACE(c.what);
    const std::vector<std::string> fresh = NewSet(c);
    // How long a run takes, for the spread of the kills.
    InTempFolder timing;
    for (const auto& [name, text] : PairRunInputs()) timing.Write(name, text);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunIn(timing, c.binary, c.args, "timing"), 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    InTempFolder folder;
    for (const auto& [name, text] : PairRunInputs()) folder.Write(name, text);
    for (int k = 0; k < 50; k++) {
      WriteOld(folder, c);
      const long limit = k % 5 == 4 ? static_cast<long>(random() % 20000) : -1;
      const pid_t pid = Start(folder.path(), c.binary, c.args, "killed", limit);
      std::uniform_int_distribution<long> when(0, took.count() * 6 / 5);
      std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
      kill(pid, SIGKILL);
      Wait(pid);
      finished += talwick::RecoverOutputs();
      const std::vector<std::string> now = SetNow(folder, c);
      runs++;
      if (now == OldSet(c)) {
        allOld++;
      } else {
        EXPECT_EQ(now, fresh) << "run " << k << " left files of two runs";
        allNew++;
      }
      EXPECT_EQ(Leftovers(folder.path()), std::vector<std::string>{}) << "run " << k;
    }
  }
  std::printf("%d killed runs: %d left the earlier set, %d the new one (%d of them through a "
              "commit that the recovery finished)\n",
              runs, allOld, allNew, finished);
  EXPECT_GE(runs, 100);
  EXPECT_GT(allOld, 0);
  EXPECT_GT(allNew, 0);
}

}  // namespace
