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

// The talwick program with replicates; returns its exit status.
int RunReplicates(int argc, char** argv, const ReplicateOptions_& options);


}  // namespace talwick
