// The program's stage sequence.  A run holds every working array and open file
// for its whole life; the stages are called in a fixed order with one progress
// line on standard error between them.  `talwick` runs them all; the fitting
// command runs them up to the class frequencies without writing the pipeline's
// own output files.
#pragma once

#include <cmath>

#include <cstdio>
#include <fstream>
#include <string>

#include "../alignment/pir.h"
#include "../tree/node.h"

namespace talwick {

struct Run_ {
  // command line
  int resmax = 2;
  int seqprint = 0;
  int showpdb = 0;
  // the alignment as read, and its row tables (seqs = alignment.seqs.data())
  SeqTables_ alignment;
  char** seqs = nullptr;
  char** seqNames = nullptr;
  // working arrays, one entry per site (made once the alignment is read)
  int* resMask = nullptr;
  int** split = nullptr;
  double** freqs = nullptr;
  double** classFreqs = nullptr;
  double* siteLnL = nullptr;
  double* siteRates = nullptr;
  int* restrictions = nullptr;
  // files
  FILE* treeFile = nullptr;
  std::ifstream seqStream;
  std::string seqFileName;
  std::string treeFileName;
  FILE* treeOut = nullptr;  // null when the run writes no tree
  FILE* seqOut = nullptr;   // null when the run writes no alignment
  // control values
  int testSite = 0;
  double startRate = 0.0;
  double factor = 0.0;
  int seed = 0;
  // the largest site rate "SiteL.crypt" may give (the pair scan's bound)
  double rateLimit = HUGE_VAL;
  int finalValue = 0;
  // a program that fits rates on the tree refuses one whose every branch
  // length is 0 (others warn)
  bool fitsRates = false;
  // made during the run
  TreeNode_* tree = nullptr;
  double* metric = nullptr;
  int* useMask = nullptr;
};

// Makes the driver's per-site arrays for an alignment of `sites` sites, each
// with room for one entry per site and a terminator (they live until the
// process ends); resMask starts as an empty mask.
void MakeDynamic(int sites, int** resMask, int*** split, double*** freqs, double*** classFreqs,
                 double** siteLnL, double** siteRates);

// Stages 1 to 6: banner, command line, storage, control file, random seed.
// With writeOutputs false, "tree.out" and "seq.out" are neither created nor
// written by any later stage.
void StartRun(Run_* run, int argc, char** argv, bool writeOutputs);
// Stages 7 to 12: read the tree and the alignment, match the names, prune,
// report the tree length and write "tree.out".
void ReadTreeAndAlignment(Run_* run);
// Stages 13 to 20: residue-count mask and its listings, residue frequencies,
// residue metric from "splitdef", the mask in use and its listing.
void SelectSites(Run_* run);
// Stage 22: splits and class frequencies of the selected sites.
void SplitSites(Run_* run);
// SelectSites, then SplitSites.
void SelectAndSplitSites(Run_* run);
// Stage 23: the site parameters from "SiteL.crypt", checked against the splits.
void ReadSiteParameters(Run_* run);
// Stages 1 to 23 for a program that works from the fitted site parameters:
// StartRun without "tree.out" and "seq.out", the tree and alignment, the
// selected sites and their splits, then "SiteL.crypt".
void RunToSiteParameters(Run_* run, int argc, char** argv);
// Stages 24 to 27: simulation, "seq.out", last progress line.
void SimulateAndWrite(Run_* run);

// The whole `talwick` program; returns its exit status.
int RunTalwick(int argc, char** argv);

}  // namespace talwick
