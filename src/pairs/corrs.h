// The correlation reports: every pair of selected sites is fitted under the
// pair model (or only those whose residue properties correlate, by mode), and
// reported with its log-likelihood gain over two independent sites, two
// property correlations and, from a protein structure, the secondary-structure
// elements of both sites and their alpha-carbon distance.
//
// "corrs.out" gets a line for every pair examined; "corrsCut.out" repeats the
// pairs that gain more than 3.0.  Pair modes:
//   0  all j > i, fitted when |BASIC| > 0.2      2  all j > i, always fitted
//   1  i < j <= i + 5, fitted when |BASIC| > 0.2 3  i < j <= i + 5, always fitted
//   4  all j > i, each taken with probability 0.05 (one draw per pair), fitted
// A pair with a single-class site (class-1 frequency exactly 0 or 1) is
// passed over without a line and without a draw.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../base/files.h"
#include "../pairs/corrtables.h"
#include "../pairs/dependent.h"
#include "../pairs/pairfit.h"
#include "../pairs/pairmodel.h"
#include "../structure/pdb_reader.h"
#include "../structure/residue_map.h"
#include "../tree/node.h"

namespace talwick {

// Pairs whose gain is above this go to "corrsCut.out" too.
constexpr double kCutImprovement = 3.0;

// Which part of the pair list a run examines, and where its report goes.  The
// pair list holds the pairs a whole run would examine (mask, mode range and
// two classes at both sites), in order of i then j; block `shard` of
// `shards` consecutive blocks is taken, blocks differing in size by at most
// one.  Every draw of mode 4 before the block is made all the same, so the
// blocks' lines, concatenated in order, are the whole run's lines.
//
// The report files are written whole or not at all: under temporary names
// that are renamed once the block is done.  With `threads` above 1 the pairs
// are fitted on that many threads and every line (files and standard error)
// comes out as with one.  `lines`, when given, receives every pair of the
// block with its values as computed; `residueLabels`, when given, names the
// structure's residue of each alignment column ("A:58", empty for none).
// Without a structure (`structure` false) chain is not read: every helix and
// distance field is -1.
struct PairScan_ {
  int shard = 1;
  int shards = 1;
  const char* corrsName = "corrs.out";
  const char* cutName = "corrsCut.out";
  int threads = 1;
  bool structure = true;
  const std::vector<std::string>* residueLabels = nullptr;
  // When given, each column's helix and distance fields come from the residue
  // it maps to (alpha carbons; -1 where a column maps to none), in the chain
  // chain[chainIndex]; else column n is residue number n.
  const ResidueMap_* residueMap = nullptr;
  std::vector<CorrLine_>* lines = nullptr;
  // When given, the reports are written into these and left for the caller
  // to finish (finish_output), so that they appear with the run's other files.
  PendingOutput_* corrsOutput = nullptr;
  PendingOutput_* cutOutput = nullptr;
  // The dependent-rates test (dependent.h) instead of the pair model: the
  // line's start and fitted log-likelihoods are the independent and the
  // dependent model's, its frequencies the fitted dependent model's
  // stationary ones and its rates those of ReportedRates.
  bool dependent = false;
  DependentRoot root = DependentRoot::kEqual;
  // The box the pairs are fitted in.  Under exact bounds (kOnePairBound),
  // each pair's start is the model of two independent sites fitted afresh to
  // the pair's data under the same bounds (DeltaLnL is the gain over it, and
  // "Combo LnL" its log-likelihood), and "corrsCut.out" lists only pairs
  // whose fit ended `ok`.
  PairBounds_ bounds = kDesignPairBounds;
};

// How the fit of a pair ended, from whether the search reached its
// evaluation limit and the fitted model.  at_bound under the design's bounds:
// a frequency at or below 1e-5 or a rate at or above 1e5; under exact
// bounds: a frequency within twice the lower bound (the frequencies are
// rescaled after each step, so one pressed to the bound ends just above it)
// or R0 or R1 (the rates that enter the model) run to the upper bound from
// below it in start (the model the fit started from; a rate that was at the
// bound in both models, a site that changes as fast as the site fit allows,
// leaves the comparison fair and is not flagged).
PairFit FitOutcome(bool reachedLimit, const Model_* model,
                   const PairBounds_& bounds = kDesignPairBounds,
                   const Model_* start = nullptr);

// Fits the given pairs as a scan of pairMode would (in modes 0 and 1 only
// those whose |BASIC| is above 0.2), without any report or message, on
// `threads` threads; the result has one entry per pair (sites, correlations,
// gain, log-likelihoods, model and fit; no structure).  Used for scans of
// simulated data.
std::vector<CorrLine_> FitPairsQuietly(TreeNode_* node, const std::vector<std::pair<int, int>>& pairs,
                                       char** seqs, int** split, double** classFreqs,
                                       const double* siteRates, const int* restrictions,
                                       int pairMode, const double* metric, int threads,
                                       bool dependent = false,
                                       DependentRoot root = DependentRoot::kEqual,
                                       const PairBounds_& bounds = kDesignPairBounds);

// Scans every pair and writes "corrs.out" and "corrsCut.out".  chain is the
// array of chain records whose first carries the secondary-structure
// elements; chainIndex picks the chain, whose identifier is 'A' + chainIndex.
void GetPairwiseLikes(TreeNode_* node, const int* mask, char** seqs, int** split,
                      double** classFreqs, const double* siteRates, const int* restrictions,
                      int pairMode, const double* metric, const Chain_* chain, int chainIndex);
// The same for one block of the pair list, writing the files the scan names.
void ScanPairs(TreeNode_* node, const int* mask, char** seqs, int** split, double** classFreqs,
               const double* siteRates, const int* restrictions, int pairMode,
               const double* metric, const Chain_* chain, int chainIndex, const PairScan_& scan);
// Number of pairs in the pair list.
int CountPairs(const int* mask, double** classFreqs, int pairMode);
// The pairs of the pair list in order (without the draws of mode 4).
std::vector<std::pair<int, int>> ListPairs(const int* mask, double** classFreqs, int pairMode);

// One line of "corrs.out"; the fitted frequencies and rates follow when the
// improvement is above 0 (model is then read).
void printcorrs(FILE* out, int site1, int site2, int helix1, int helix2, double distance,
                double basic, int basicCount, double gob, int gobCount, double improvement,
                double startLnL, double fittedLnL, const Model_* model);
// One line of "corrsCut.out".
void printcorrs2(FILE* out, int site1, int site2, int helix1, int helix2, double distance,
                 double improvement, double startLnL, double fittedLnL);
// result[0] = 1 (helix), 0 (strand) or -1 (no element), result[1] the
// element's serial (0 with none), from the first element of the chain's list
// with identifier chainId that covers the residue number `site`.  Returns 1.
int GetSecInfo(int result[2], int site, char chainId, const Chain_* chain);

}  // namespace talwick
