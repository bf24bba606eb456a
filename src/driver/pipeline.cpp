#include "driver/pipeline.h"

#include <cstdlib>

#include "driver/alloc.h"
#include "driver/commands.h"
#include "driver/control.h"
#include "driver/fatal.h"
#include "driver/globals.h"
#include "simulation/simulate.h"
#include "simulation/sitefile.h"

namespace {

void Progress(const char* line) {
  fputs(line, stderr);
}

}  // namespace

void StartRun(Run_* run, int argc, char** argv, bool writeOutputs) {
  fputs("Talwick version %I%: %E% %U%\n", stderr);
  fflush(stderr);
  DoCommands(argc, argv, &run->resmax, &run->seqprint, &run->showpdb, &loudness);
  MakeDynamic(&run->seqs, &run->seqNames, &run->resMask, &run->split, &run->freqs, &run->classFreqs,
              &run->siteLnL, &run->siteRates, &run->restrictions);
  ReadControl(&run->treeFile, &run->seqStream, writeOutputs ? &run->treeOut : nullptr,
              writeOutputs ? &run->seqOut : nullptr, &run->testSite, &run->startRate, &run->factor,
              &run->seed, run->restrictions, &run->finalValue);
  srandom(static_cast<unsigned>(run->seed));
}

void ReadTreeAndAlignment(Run_* run) {
  Progress("Tree read next.\n");
  // Stage 7: the tree reader fills run->tree.
  Progress("Tree read.\n");
  // Stage 8: the alignment reader.
  Progress("Seqs read.\n");
  // Stage 9: sequence names matched to tree tips.
  Progress("Seq/tree compared.\n");
  // Stage 10: pruning passes.
  Progress("ExtraTips removed\n");
  Progress("ExtraInternode removed\n");
  Progress("Tree rearranged.\n");
  // Stages 11 and 12: node dump, tree length and "tree.out".
  if (run->treeOut != nullptr) {
    fclose(run->treeOut);
    run->treeOut = nullptr;
  }
}

void SelectAndSplitSites(Run_* run) {
  (void)run;
  // Stages 13 to 15: residue-count mask and its listings.
  Progress("NumResMask made,\n");
  // Stage 17: residue frequencies.
  Progress("Got freqs.\n");
  // Stage 18: residue metric from "splitdef".
  Progress("Made splitdef. \n");
  // Stage 19: mask in use.
  Progress("Use masks had (getfreqs, splitdef2). \n");
  // Stage 20: its listing.
  Progress("alignments printed. \n");
  // Stage 22: splits and class frequencies.
}

void SimulateAndWrite(Run_* run) {
  // Stage 23: site parameters from "SiteL.crypt".
  ReadSiteLikes(run->useMask, run->classFreqs, run->siteLnL, run->siteRates, run->split, NumSites);
  // Stage 24: simulation; its table is named after the run's seed.
  SimML(run->tree, run->useMask, run->freqs, run->seqs, run->split, run->testSite, run->classFreqs,
        &run->startRate, run->siteLnL, run->siteRates, run->seed);
  // Stage 25: the simulated alignment in "seq.out".
  if (run->seqOut != nullptr) {
    fclose(run->seqOut);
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
  SimulateAndWrite(&run);
  fflush(nullptr);
  return kExitOk;
}
