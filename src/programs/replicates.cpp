#include "programs/replicates.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "alignment/writers.h"
#include "base/alloc.h"
#include "base/draws.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/globals.h"
#include "likelihood/parallel_fit.h"
#include "programs/commands.h"
#include "programs/options.h"
#include "programs/pipeline.h"
#include "likelihood/tables.h"
#include "simulation/simulate.h"
#include "tree/node.h"

namespace talwick {

namespace {

constexpr int kMostReplicates = 1000000;
constexpr int kMostThreads = 1024;

// The value of an option, from "--name=value" or the next word.  Returns
// false when `word` is not the option.
int WholeNumber(const char* option, const char* value, int lowest, int highest) {
  int number = 0;
  if (!ReadWholeNumber(value, lowest, highest, &number)) {
    FatalExit(kExitFailure, stderr, "talwick: %s needs a whole number from %d to %d, not '%s'\n",
              option, lowest, highest, value == nullptr ? "" : value);
  }
  return number;
}

// One thread's working copy: a tree, the sequence rows its tips point at and
// nothing else that a replicate writes to.
struct Lane_ {
  TreeNode_* tree = nullptr;
  char** seqs = nullptr;
  std::vector<std::vector<char>> rows;
  std::vector<char*> rowPointers;
  TreeCopy_ copy;  // the nodes this lane made (none on lane 0)
};

// Copies a tree and the sequence rows its tips point at into the lane.  The
// copies take no place in the node registry.
void CopyIntoLane(TreeNode_* tree, char** seqs, Lane_* lane) {
  // The sites a replicate writes and reads are 0 to NumSites - 1 of the rows
  // of the sequences in the tree.
  lane->rows.assign(NumSeqs, std::vector<char>(NumSites + 1, '\0'));
  lane->rowPointers.resize(NumSeqs + 1, nullptr);
  for (int i = 0; i < NumSeqs; i++) {
    if (InTreeRow(i)) memcpy(lane->rows[i].data(), seqs[i], NumSites);
    lane->rowPointers[i] = lane->rows[i].data();
  }
  lane->seqs = lane->rowPointers.data();

  lane->copy = TreeCopy_(tree);
  lane->tree = lane->copy.root();
  for (size_t k = 0; k < lane->copy.nodes().size(); k++) {
    const TreeNode_* node = lane->copy.originals()[k];
    TreeNode_* copy = lane->copy.nodes()[k];
    for (int i = 0; i < NumSeqs && node->seq != nullptr; i++) {
      if (node->seq == seqs[i]) copy->seq = lane->seqs[i];
    }
    if (node->seq != nullptr && copy->seq == nullptr) {
      FatalExit(kExitFailure, stderr, "talwick: tip '%s' holds no row of the alignment\n",
                node->name);
    }
  }
}

FILE* CreateReplicateFile(int seed, const char* suffix) {
  char name[64];
  snprintf(name, sizeof name, "replicates/%d%s", seed, suffix);
  return create_output(name);
}

}  // namespace

void SimulateReplicates(TreeNode_* tree, char** seqs, const int* useMask, double** classFreqs,
                        double* siteRates, const std::vector<int>& seeds, int threads,
                        const ReplicateSink_& sink) {
  const int count = static_cast<int>(seeds.size());
  if (count == 0) return;
  threads = ThreadsToRun(threads);
  if (threads > count) threads = count;
  if (threads > 1 && !SeedThreadDraws(0)) threads = 1;  // no generator of a thread's own
  EndThreadDraws();

  // Lane 0 works on the tree and rows themselves; the others on copies.
  std::vector<Lane_> lanes(threads);
  lanes[0].tree = tree;
  lanes[0].seqs = seqs;
  for (int t = 1; t < threads; t++) CopyIntoLane(tree, seqs, &lanes[t]);

  // A failure on any lane stops every lane; it is thrown once all have
  // stopped.
  std::atomic<int> next{0};
  FailureSlot_ failure;
  auto work = [&](Lane_* lane) {
    try {
      for (int k; !failure.Failed() && (k = next.fetch_add(1)) < count;) {
        const int seed = seeds[k];
        if (!SeedThreadDraws(static_cast<unsigned>(seed))) SeedDraws(static_cast<unsigned>(seed));
        FILE* table = sink.openTable(seed);
        SimulateSites(lane->tree, useMask, classFreqs, siteRates, table);
        EndThreadDraws();
        sink.finish(k, seed, table, lane->seqs);
      }
    } catch (...) {
      EndThreadDraws();
      failure.Keep(std::current_exception());
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; t++) workers.emplace_back(work, &lanes[t]);
  work(&lanes[0]);
  for (std::thread& worker : workers) worker.join();
  lanes.clear();
  failure.RethrowIfFailed();
}

void TakeReplicateOptions(int* argc, char** argv, ReplicateOptions_* options) {
  int kept = 1;
  for (int k = 1; k < *argc; k++) {
    const char* value = nullptr;
    if (OptionValue("--replicates", &k, *argc, argv, &value)) {
      options->replicates = WholeNumber("--replicates", value, 1, kMostReplicates);
    } else if (OptionValue("--threads", &k, *argc, argv, &value)) {
      options->threads = WholeNumber("--threads", value, 0, kMostThreads);
    } else {
      argv[kept++] = argv[k];
    }
  }
  argv[kept] = nullptr;
  *argc = kept;
}

int RunReplicates(int argc, char** argv, const ReplicateOptions_& options) {
  // The run's storage lives until the process ends.
  static Run_ run;
  StartRun(&run, argc, argv, false);
  run.treeOut = create_output("tree.out");
  ReadTreeAndAlignment(&run);
  SelectAndSplitSites(&run);
  ReadSiteParameters(&run);

  const int count = options.replicates;
  if (run.seed > INT_MAX - (count - 1)) {
    FatalExit(kExitFailure, stderr,
              "talwick: %d replicates from the seed %d of control_file would need seeds beyond "
              "%d\n",
              count, run.seed, INT_MAX);
  }
  if (mkdir("replicates", 0777) != 0 && errno != EEXIST) {
    FatalExit(kExitFailure, stderr, "talwick: cannot create the folder 'replicates': %s\n",
              strerror(errno));
  }
  int* allSites = ivec(NumSites);
  for (int j = 0; j < NumSites; j++) allSites[j] = 1;
  allSites[NumSites] = -1;

  // Each replicate's four files.
  std::vector<int> seeds(static_cast<size_t>(count));
  for (int k = 0; k < count; k++) seeds[static_cast<size_t>(k)] = run.seed + k;
  ReplicateSink_ sink;
  sink.openTable = [](int seed) { return CreateReplicateFile(seed, "_SimSeqs.out"); };
  sink.finish = [&](int, int seed, FILE* table, char** seqs) {
    close_output(table);
    FILE* tsv = CreateReplicateFile(seed, "_SimSeqs.tsv");
    WriteSimTable(tsv, run.useMask, run.classFreqs, run.siteRates);
    close_output(tsv);
    FILE* pir = CreateReplicateFile(seed, ".pir");
    PrintAlign(pir, seqs, run.seqNames, allSites);
    close_output(pir);
    FILE* fasta = CreateReplicateFile(seed, ".fasta");
    WriteFasta(fasta, seqs, run.seqNames);
    close_output(fasta);
  };
  try {
    SimulateReplicates(run.tree, run.seqs, run.useMask, run.classFreqs, run.siteRates, seeds,
                       options.threads, sink);
  } catch (...) {
    freeivec(allSites);
    throw;
  }
  freeivec(allSites);

  fputs("Simple Model done.\n", stderr);
  fprintf(stderr, "talwick: %d replicates with the seeds %d to %d written into replicates/\n",
          count, run.seed, run.seed + count - 1);
  run.seqStream.close();
  fflush(nullptr);
  return kExitOk;
}

}  // namespace talwick
