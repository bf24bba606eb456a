#include "programs/pipeline.h"

#include <cstdlib>
#include <new>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "alignment/writers.h"
#include "base/alloc.h"
#include "programs/commands.h"
#include "programs/control.h"
#include "likelihood/tables.h"
#include "base/fatal.h"
#include "base/draws.h"
#include "base/files.h"
#include "base/globals.h"
#include "residues/freqs.h"
#include "residues/metric.h"
#include "residues/splits.h"
#include "simulation/simulate.h"
#include "model/sitefile.h"
#include "tree/newick.h"
#include "tree/prune.h"
#include "tree/treeout.h"

namespace talwick {

namespace {

void Progress(const char* line) {
  fputs(line, stderr);
}

}  // namespace

void MakeDynamic(int sites, int** resMask, int*** split, double*** freqs, double*** classFreqs,
                 double** siteLnL, double** siteRates) {
  *resMask = ivec(sites);
  if (*resMask != nullptr) (*resMask)[0] = -1;
  *split = imat(sites, kNumResidues);
  *freqs = dmat(sites, kNumResidues);
  *classFreqs = dmat(sites, 2);
  *siteLnL = dvec(sites);
  *siteRates = dvec(sites);
}

void StartRun(Run_* run, int argc, char** argv, bool writeOutputs) {
  if (argc > 0) SetProgramName(argv[0]);
  // Storage that runs out anywhere ends the run with a message and status 1.
  std::set_new_handler([] { OutOfMemory("a working table"); });
  fputs("Talwick version %I%: %E% %U%\n", stderr);
  fflush(stderr);
  DoCommands(argc, argv, &run->resmax, &run->seqprint, &run->showpdb, &loudness);
  run->restrictions = ivec(kNumRestrictions - 1);
  ReadControl(&run->treeFile, &run->seqStream, writeOutputs ? &run->treeOut : nullptr,
              writeOutputs ? &run->seqOut : nullptr, &run->testSite, &run->startRate, &run->factor,
              &run->seed, run->restrictions, &run->finalValue, &run->seqFileName,
              &run->treeFileName);
  SeedDraws(static_cast<unsigned>(run->seed));
}

void ReadTreeAndAlignment(Run_* run) {
  Progress("Tree read next.\n");
  TreeLengths_ lengths;
  run->tree = GetTree(run->treeFile, run->treeFileName.c_str(), &lengths);
  if (run->tree == nullptr) {
    FatalExit(kExitFailure, stderr, "\n%s: '%s' holds no '(' and so no tree\n", ProgramName(),
              run->treeFileName.c_str());
  }
  RequireBranchLengths(run->tree);
  if (lengths.given > 0 && lengths.belowFloor == lengths.given) {
    // Every branch is then 0.00001 long: a rate fitted on it runs to its bound,
    // and a simulated column changes almost nowhere.
    if (run->fitsRates) {
      FatalExit(kExitFailure, stderr,
                "%s: '%s': every one of the %d branch lengths is 0 or below 0.00001, so no rate "
                "can be fitted on the tree; give the tree its branch lengths\n",
                ProgramName(), run->treeFileName.c_str(), lengths.given);
    }
    Warning("'%s': every one of the %d branch lengths is 0 or below 0.00001 and is read as "
            "0.00001, so the columns change almost nowhere along the tree\n",
            run->treeFileName.c_str(), lengths.given);
  }
  Progress("Tree read.\n");
  if (Read_PIR(run->seqStream, &run->alignment, run->seqFileName.c_str()) != 0) {
    FatalExit(kExitFailure, stderr, "%s", "");
  }
  run->seqs = run->alignment.seqs.data();
  run->seqNames = run->alignment.seqNames.data();
  MakeDynamic(AlignmentLength(run->seqs), &run->resMask, &run->split, &run->freqs,
              &run->classFreqs, &run->siteLnL, &run->siteRates);
  Progress("Seqs read.\n");
  CompTreeSeqNames(stderr, run->seqs, run->seqNames, NumSeqs);
  Progress("Seq/tree compared.\n");
  if (run->seqOut != nullptr) RequireWritableNames(run->seqNames, "seq.out");
  ReportUnmatchedNames(run->seqNames, NumSeqs);
  // A handle that is a tip without a sequence is removed from its neighbour.
  TreeNode_* start = PruneStart(run->tree);
  TreeWSeqs(start, nullptr);
  Progress("ExtraTips removed\n");
  run->tree = TreeTrim(start, nullptr, start);
  Progress("ExtraInternode removed\n");
  run->tree = RemRoot(run->tree);
  RequireThreeTips(run->tree);
  Progress("Tree rearranged.\n");
  if (loudness > 1) Tree_View(stderr, run->tree, nullptr);
  fprintf(stderr, "Tree Length: %f \n", Tree_Length(run->tree, nullptr));
  if (run->treeOut != nullptr) {
    // Put in place whole as soon as it is written: a later stage that fails
    // leaves this run's complete tree (an earlier "tree.out" stays until then).
    treeprint(run->treeOut, run->tree, nullptr, -1);
    close_output(run->treeOut);
    run->treeOut = nullptr;
  }
}

void SelectSites(Run_* run) {
  // Stages 13 to 15: residue-count mask and its listings.
  NumResMask(run->resMask, run->seqs, run->resmax, run->seqFileName.c_str());
  if (loudness >= 0) {
    PrintiMask(stdout, run->resMask, "TwoResidueSites");
    PrintiMask2(stdout, run->resMask);
  }
  Progress("NumResMask made,\n");
  // Stage 17: residue frequencies.
  GetFreqs(run->freqs, run->seqs);
  Progress("Got freqs.\n");
  // Stage 18: residue metric from "splitdef".
  run->metric = GetSplitDef2();
  Progress("Made splitdef. \n");
  // Stage 19: mask in use.
  int* maskSlot = nullptr;
  run->useMask = GetMask2(&maskSlot, run->metric, run->seqs);
  Progress("Use masks had (getfreqs, splitdef2). \n");
  ReportKeptColumns(run->useMask, run->seqs);
  // Stage 20: its listing.
  if (loudness >= 0) PrintiMask(stdout, run->useMask, "Mask In Use");
  Progress("alignments printed. \n");
}

void SplitSites(Run_* run) {
  // Stage 22: splits and class frequencies.
  GetSplit2(run->split, run->metric, run->seqs, run->useMask);
  GetSFreqs(run->seqs, run->freqs, run->classFreqs, run->split);
}

void SelectAndSplitSites(Run_* run) {
  SelectSites(run);
  SplitSites(run);
}

void ReadSiteParameters(Run_* run) {
  // Stage 23: site parameters from "SiteL.crypt".
  ReadSiteLikes(run->useMask, run->classFreqs, run->siteLnL, run->siteRates, run->split, NumSites,
                run->rateLimit);
}

void RunToSiteParameters(Run_* run, int argc, char** argv) {
  StartRun(run, argc, argv, false);
  ReadTreeAndAlignment(run);
  SelectSites(run);
  SplitSites(run);
  ReadSiteParameters(run);
}

void SimulateAndWrite(Run_* run) {
  // Stage 24: simulation; its table is named after the run's seed.
  SimML(run->tree, run->useMask, run->freqs, run->seqs, run->split, run->testSite, run->classFreqs,
        &run->startRate, run->siteLnL, run->siteRates, run->seed);
  // The same table with a header row, for reading as it is.
  char tableName[48];
  snprintf(tableName, sizeof tableName, "%d_SimSeqs.tsv", run->seed);
  FILE* table = create_output(tableName);
  WriteSimTable(table, run->useMask, run->classFreqs, run->siteRates);
  close_output(table);
  // Stage 25: the simulated alignment in "seq.out".
  if (run->seqOut != nullptr) {
    int* allSites = ivec(NumSites);
    for (int j = 0; j < NumSites; j++) allSites[j] = 1;
    allSites[NumSites] = -1;
    PrintAlign(run->seqOut, run->seqs, run->seqNames, allSites);
    freeivec(allSites);
    close_output(run->seqOut);
    run->seqOut = nullptr;
  }
  Progress("Simple Model done.\n");
  run->seqStream.close();
}

int RunTalwick(int argc, char** argv) {
  // The run's storage lives until the process ends.
  static Run_ run;
  StartRun(&run, argc, argv, true);
  ReadTreeAndAlignment(&run);
  SelectAndSplitSites(&run);
  ReadSiteParameters(&run);
  SimulateAndWrite(&run);
  fflush(nullptr);
  return kExitOk;
}

}  // namespace talwick
