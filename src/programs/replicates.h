// Replicates: many simulated data sets from one reading of the tree, the
// alignment and the site parameters, for a parametric bootstrap.
//
// `talwick --replicates N` simulates N times with the seeds seed, seed+1, ...,
// seed+N-1 (seed from "control_file") and writes, for each seed s,
// "replicates/s.pir" and "replicates/s.fasta" (the simulated alignment) and
// "replicates/s_SimSeqs.out" and "replicates/s_SimSeqs.tsv" (its table);
// "tree.out" is written once and "seq.out" not at all.  Replicate s holds the
// bytes of a plain run whose control file gives the seed s.  `--threads N`
// spreads the replicates over N threads (0: every core the process may use),
// each with its own copy of the tree, its own sequence rows and its own
// generator, so the files do not depend on N.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "../tree/node.h"

namespace talwick {

struct ReplicateOptions_ {
  int replicates = 0;  // 0: a plain run
  int threads = 0;     // 0: every core the process may use
};

// Takes "--replicates N" and "--threads N" (or "--replicates=N",
// "--threads=N") out of the command line, shortening argc and argv, so that
// the words left are read as before.  A value that is not a whole number in
// range ends the program with a message and status 1.
void TakeReplicateOptions(int* argc, char** argv, ReplicateOptions_* options);

// What becomes of each replicate: `openTable` gives the stream the
// simulation writes its table of site changes to; `finish` gets it back with
// the simulated rows (seqs, the rows of the alignment) once the simulation is
// done (place: the seed's place in the list).  Both are called on the
// replicate's thread, each seed once.
struct ReplicateSink_ {
  std::function<FILE*(int seed)> openTable;
  std::function<void(int place, int seed, FILE* table, char** seqs)> finish;
};

// Simulates one replicate per seed under the site parameters, each with the
// seed's own draws, on `threads` threads (0: every core the process may
// use); thread 0 works on the tree and the rows themselves, the others on
// copies of their own, so what a replicate gives does not depend on the
// threads.  A failure on any thread stops them all and is thrown once all
// have stopped.
void SimulateReplicates(TreeNode_* tree, char** seqs, const int* useMask, double** classFreqs,
                        double* siteRates, const std::vector<int>& seeds, int threads,
                        const ReplicateSink_& sink);

// The talwick program with replicates; returns its exit status.
int RunReplicates(int argc, char** argv, const ReplicateOptions_& options);


}  // namespace talwick
