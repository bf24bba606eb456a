/*
 * Walks an ordered list of site pairs, fits a model to the pairs the mode selects and writes one
 * report line per pair, with a second, shorter report for large gains. ScanPairs first collects
 * its block of pairs as lines, then RunInOrder has MeasurePair fill each line and a second
 * callback add structure fields and print it. FitPairsQuietly uses the same MeasurePair without
 * structure or reports. Counting, listing and scanning all go through ForEachPair, so a position
 * in the list means the same pair in each of them.
 */
#include "pairs/corrs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/draws.h"
#include "base/files.h"
#include "base/globals.h"
#include "pairs/pairfit.h"
#include "pairs/pairjobs.h"
#include "residues/distances.h"
#include "structure/structure_maps.h"

namespace talwick {

namespace {

constexpr double kDrawChance = 0.05;  // mode 4 takes a pair with this chance
constexpr double kBasicThreshold = 0.2;
constexpr int kNeighbourReach = 5;  // modes 1 and 3 look this far ahead

// The comparison is exact: a frequency of 0.999 still counts as two classes.
bool SingleClass(double classOneFreq) {
  return classOneFreq == 0.0 || classOneFreq == 1.0;
}

// The result is inclusive and clamped to the last site: with NumSites 10 and i = 7, modes 1 and 3
// give min(12, 9) = 9. For the last site it is i itself, so the loop over j has nothing to do.
int LastPartner(int i, int pairMode) {
  if (pairMode == 1 || pairMode == 3) return std::min(i + kNeighbourReach, NumSites - 1);
  return NumSites - 1;
}

// Calls visit(i, j) for every pair of the pair list, in order; stops early
// when visit returns false.
template <typename Visit>
void ForEachPair(const int* mask, double** classFreqs, int pairMode, Visit visit) {
  // ScanPairs computes block limits from CountPairs and then counts visits here, so a pair must be
  // skipped in this loop and not in one caller's visit; otherwise the limits would no longer match
  // the positions.
  for (int i = 0; i < NumSites; i++) {
    if (mask[i] <= 0) continue;
    const int last = LastPartner(i, pairMode);
    for (int j = i + 1; j <= last; j++) {
      if (mask[j] <= 0) continue;
      if (SingleClass(classFreqs[i][0]) || SingleClass(classFreqs[j][0])) continue;
      if (!visit(i, j)) return;
    }
  }
}

}  // namespace

int CountPairs(const int* mask, double** classFreqs, int pairMode) {
  int count = 0;
  ForEachPair(mask, classFreqs, pairMode, [&count](int, int) {
    count++;
    return true;
  });
  return count;
}

void printcorrs(FILE* out, int site1, int site2, int helix1, int helix2, double distance,
                double basic, int basicCount, double gob, int gobCount, double improvement,
                double startLnL, double fittedLnL, const Model_* model) {
  fprintf(out,
          "%d %d fstHeli %d; secHeli %d; Distance %f;BASIC %lf %d; GOB %lf %d; DeltaLnL %lf; "
          "Combo LnL %lf; New LnL %lf; ",
          site1, site2, helix1, helix2, distance, basic, basicCount, gob, gobCount, improvement,
          startLnL, fittedLnL);
  // A null model also ends the line here; ScanPairs passes null for a pair that was not fitted.
  if (improvement > 0.0 && model != nullptr) {
    fprintf(out, "Freqs: %lf %lf %lf %lf ;Rates: %lf %lf %lf %lf; \n", model->pi[0],
            model->pi[1], model->pi[2], model->pi[3], model->rates[0], model->rates[1],
            model->rates[2], model->rates[3]);
  } else {
    fputs("\n", out);
  }
}

void printcorrs2(FILE* out, int site1, int site2, int helix1, int helix2, double distance,
                 double improvement, double startLnL, double fittedLnL) {
  fprintf(out,
          "%d-%d  fstHelix %d; secHelix %d; Distance %lf; DeltaLnL %f; Combo LnL %lf; New LnL "
          "%lf\n",
          site1, site2, helix1, helix2, distance, improvement, startLnL, fittedLnL);
}

int GetSecInfo(int result[2], int site, char chainId, const Chain_* chain) {
  result[0] = -1;
  result[1] = 0;
  // Both ends of an element are inclusive, and the first match wins where elements overlap.
  // Without a match the values set above remain.
  for (int k = 0; k < chain->nsecs; k++) {
    const SecStruct_& element = chain->secs[k];
    if (element.chain_id == chainId && element.start_num <= site && site <= element.end_num) {
      result[0] = element.is_helix;
      result[1] = element.serial;
      break;
    }
  }
  return 1;
}

void GetPairwiseLikes(TreeNode_* node, const int* mask, char** seqs, int** split,
                      double** classFreqs, const double* siteRates, const int* restrictions,
                      int pairMode, const double* metric, const Chain_* chain, int chainIndex) {
  // The default scan is block 1 of 1 on one thread, with the default report names and the design's
  // bounds.
  ScanPairs(node, mask, seqs, split, classFreqs, siteRates, restrictions, pairMode, metric, chain,
            chainIndex, PairScan_{});
}

PairFit FitOutcome(bool reachedLimit, const Model_* model, const PairBounds_& bounds,
                   const Model_* start) {
  // Reaching the limit takes precedence: a fit that stopped early and also sits at a bound is
  // reported as kCycleLimit.
  if (reachedLimit) return PairFit::kCycleLimit;
  if (bounds.exact) {
    for (double pi : model->pi) {
      if (pi <= 2.0 * bounds.lower) return PairFit::kAtBound;
    }
    for (int k = 0; k < 2; k++) {
      // With rateUpper 100, a rate that went from 40 to 100 is flagged, while one that was already
      // 100 in start is not. Without a start model, every rate at the bound counts as having run
      // there.
      const bool before = start != nullptr && start->rates[k] >= bounds.rateUpper;
      if (model->rates[k] >= bounds.rateUpper && !before) return PairFit::kAtBound;
    }
    return PairFit::kOk;
  }
  // Outside exact bounds there is no factor of two, every rate is tested and start is not
  // consulted.
  for (double pi : model->pi) {
    if (pi <= bounds.lower) return PairFit::kAtBound;
  }
  for (double rate : model->rates) {
    if (rate >= bounds.rateUpper) return PairFit::kAtBound;
  }
  return PairFit::kOk;
}

std::vector<std::pair<int, int>> ListPairs(const int* mask, double** classFreqs, int pairMode) {
  std::vector<std::pair<int, int>> pairs;
  ForEachPair(mask, classFreqs, pairMode, [&pairs](int i, int j) {
    pairs.emplace_back(i, j);
    return true;
  });
  return pairs;
}

namespace {

// The dependent-rates test of the line's pair.
void MeasureDependent(TreeNode_* node, int** split, double** classFreqs, const double* siteRates,
                      DependentRoot root, FILE* messages, CorrLine_* l) {
  const int i = l->site1;
  const int j = l->site2;
  // The order is rate then first class frequency, for site i and then for site j.
  const double start[4] = {siteRates[i], classFreqs[i][0], siteRates[j], classFreqs[j][0]};
  const DependentFit_ fit = FitDependentPair(node, split[i], split[j], i, j, root, start);
  // Completes the message line that MeasurePair began with the two site numbers.
  fprintf(messages, "; independent LnL %f, dependent LnL %f.\n", fit.independentLnL,
          fit.dependentLnL);
  l->startLnL = fit.independentLnL;
  l->fittedLnL = fit.dependentLnL;
  l->improvement = fit.dependentLnL - fit.independentLnL;
  for (int k = 0; k < 4; k++) l->pi[k] = fit.pi[k];
  ReportedRates(fit.rates, l->rates);
  // The limit outranks the bound, as in FitOutcome.
  l->fit = fit.reachedLimit ? PairFit::kCycleLimit
                            : (fit.atBound ? PairFit::kAtBound : PairFit::kOk);
}

// The correlations of a pair and, when the mode fits it, its fit; messages
// receives the fit's lines.
void MeasurePair(TreeNode_* node, char** seqs, int** split, double** classFreqs,
                 const double* siteRates, const int* restrictions, int pairMode,
                 const double* metric, bool startFirstPass, FILE* messages, CorrLine_* l,
                 bool dependent, DependentRoot root, const PairBounds_& bounds) {
  const int i = l->site1;
  const int j = l->site2;
  l->basicCount = Calc_Corr3(i, j, seqs, 0, &l->basic, metric);
  l->gobCount = Calc_Corr3(i, j, seqs, 1, &l->gob, metric);
  // Stands for pairs that modes 0 and 1 pass over; their likelihood, gain and model fields are
  // then not written here.
  l->fit = PairFit::kUnfitted;
  // The sign of the correlation does not matter and the limit itself is excluded: -0.3 leads to a
  // fit in modes 0 and 1, 0.2 does not.
  if (pairMode == 2 || pairMode == 3 || pairMode == 4 || std::fabs(l->basic) > kBasicThreshold) {
    fprintf(messages, "%d %d: ", i, j);
    // This branch returns before any pair model is allocated, so it has nothing to free.
    if (dependent) {
      MeasureDependent(node, split, classFreqs, siteRates, root, messages, l);
      return;
    }
    Model_* model = makepairmodel(restrictions, classFreqs[i][0], classFreqs[j][0], siteRates[i],
                                  siteRates[j]);
    // Under the one bound both models are maximised over the same box: the
    // independent sites are refitted to the pair's data first, and the pair
    // fit starts from them.
    bool independentLimit = false;
    if (bounds.exact) {
      FitIndependentPair(node, i, j, split, model, restrictions, bounds, &independentLimit);
    }
    // The numbers are placeholders that the copy overwrites. The copy must be taken before
    // FitPairModel changes model, because FitOutcome needs the starting rates to tell which ones
    // were already at the bound.
    Model_* start = makepairmodel(restrictions, 0.5, 0.5, 1.0, 1.0);
    CopyPWModel(model, start);
    // firstpass is shared by all threads, so callers ask for this only when the pairs are fitted
    // one at a time.
    if (startFirstPass) firstpass = 1;
    bool reachedLimit = false;
    // Returns the fitted log-likelihood and stores the starting one through the pointer, so the
    // gain can be taken only after this call.
    l->fittedLnL = FitPairModel(node, i, j, split, model, restrictions, &l->startLnL, messages,
                                &reachedLimit, bounds);
    l->improvement = l->fittedLnL - l->startLnL;
    for (int k = 0; k < 4; k++) {
      l->pi[k] = model->pi[k];
      l->rates[k] = model->rates[k];
    }
    // A limit reached in either the independent refit or the pair fit marks the whole pair.
    l->fit = FitOutcome(reachedLimit || independentLimit, model, bounds, start);
    freepairmodel(start);
    freepairmodel(model);
  }
}

// Writes the model of a line back into a record for printcorrs.
void ModelOf(const CorrLine_& l, Model_* model) {
  for (int k = 0; k < 4; k++) {
    model->pi[k] = l.pi[k];
    model->rates[k] = l.rates[k];
  }
}

}  // namespace

std::vector<CorrLine_> FitPairsQuietly(TreeNode_* node, const std::vector<std::pair<int, int>>& pairs,
                                       char** seqs, int** split, double** classFreqs,
                                       const double* siteRates, const int* restrictions,
                                       int pairMode, const double* metric, int threads,
                                       bool dependent, DependentRoot root,
                                       const PairBounds_& bounds) {
  // Sized in full before the fits start, so each task writes to its own element and the vector
  // never moves underneath them.
  std::vector<CorrLine_> lines(pairs.size());
  for (size_t k = 0; k < pairs.size(); k++) {
    lines[k].site1 = pairs[k].first;
    lines[k].site2 = pairs[k].second;
    lines[k].structure = false;
  }
  // One thread's lines go nowhere; with more they are collected and dropped.
  FILE* sink = fopen("/dev/null", "w");
  // Standard error takes the messages if the null device cannot be opened.
  RunInOrder(
      pairs.size(), threads, sink != nullptr ? sink : stderr,
      [&](size_t k, FILE* messages) {
        MeasurePair(node, seqs, split, classFreqs, siteRates, restrictions, pairMode, metric,
                    false, messages, &lines[k], dependent, root, bounds);
      },
      [](size_t, const std::string&) {});
  if (sink != nullptr) fclose(sink);
  return lines;
}

void ScanPairs(TreeNode_* node, const int* mask, char** seqs, int** split, double** classFreqs,
               const double* siteRates, const int* restrictions, int pairMode,
               const double* metric, const Chain_* chain, int chainIndex, const PairScan_& scan) {
  fputs("Pairwise Likelihoods.\n", stdout);
  fputs("Pairwise Likelihoods.\n", stderr);
  PendingOutput_ ownCorrs;
  PendingOutput_ ownCut;
  // The local outputs serve only when the caller supplies none.
  PendingOutput_* corrsOutput = scan.corrsOutput != nullptr ? scan.corrsOutput : &ownCorrs;
  PendingOutput_* cutOutput = scan.cutOutput != nullptr ? scan.cutOutput : &ownCut;
  FILE* corrs = begin_output(corrsOutput, scan.corrsName);
  FILE* cut = begin_output(cutOutput, scan.cutName);
  // Held as long long because the products below can exceed an int: 5,000,000 pairs times shard
  // 500 is 2,500,000,000.
  const long long total = CountPairs(mask, classFreqs, pairMode);
  // With 10 pairs in 3 blocks the ranges are 0 to 2, 3 to 5 and 6 to 9. Each block's end is the
  // next one's first, so no pair is lost or taken twice.
  const long long first = total * (scan.shard - 1) / scan.shards;
  const long long end = total * scan.shard / scan.shards;
  const char chainId = static_cast<char>('A' + chainIndex);
  // A chain without atoms has no distances to measure.
  const bool hasAtoms = scan.structure && chain[chainIndex].natoms > 0;
  // The block's pairs, with the draws of mode 4 made for every pair before
  // and in it, as in the whole run.
  std::vector<CorrLine_> lines;
  long long index = 0;
  ForEachPair(mask, classFreqs, pairMode, [&](int i, int j) {
    // Counted before the draw, so block limits refer to the whole pair list and not to the pairs
    // that mode 4 keeps.
    const long long here = index++;
    if (here >= end) return false;
    if (pairMode > 3) {
      const double r = UniformDraw();
      if (!(r < kDrawChance)) return true;
    }
    // Has to come after the draw. Skipping earlier pairs without drawing would leave the generator
    // in another state, and a later block would pick different pairs than the whole run does.
    if (here < first) return true;
    CorrLine_ l;
    l.site1 = i;
    l.site2 = j;
    l.structure = scan.structure;
    if (scan.residueLabels != nullptr) {
      const std::vector<std::string>& labels = *scan.residueLabels;
      // A label list shorter than the alignment leaves the remaining residue names unset.
      if (static_cast<size_t>(i) < labels.size()) l.residue1 = labels[i];
      if (static_cast<size_t>(j) < labels.size()) l.residue2 = labels[j];
    }
    lines.push_back(l);
    return true;
  });
  // A pause after each pair needs the pairs one at a time.
  const int threads = loudness > 0 ? 1 : scan.threads;
  if (threads > 1) firstpass = 0;  // the fits on helper threads leave it alone
  // Released also when the scan is stopped (a progress hook that throws).
  std::unique_ptr<Model_, void (*)(Model_*)> owned(
      makepairmodel(restrictions, 0.5, 0.5, 1.0, 1.0), freepairmodel);
  // A single record refilled by ModelOf for each reported line; the values it is created with are
  // not printed.
  Model_* model = owned.get();
  // The first callback fits and touches only its own line. The second does all the writing to the
  // report files, in list order.
  RunInOrder(
      lines.size(), threads, stderr,
      [&](size_t k, FILE* messages) {
        MeasurePair(node, seqs, split, classFreqs, siteRates, restrictions, pairMode, metric,
                    threads <= 1, messages, &lines[k], scan.dependent, scan.root, scan.bounds);
      },
      [&](size_t k, const std::string& messages) {
        CorrLine_& l = lines[k];
        fputs(messages.c_str(), stderr);
        if (scan.structure && scan.residueMap != nullptr) {
          l.helix1 = MappedElement(*scan.residueMap, l.site1, chain);
          l.helix2 = MappedElement(*scan.residueMap, l.site2, chain);
          l.distance = MappedDistance(*scan.residueMap, &chain[chainIndex], l.site1, l.site2);
        } else if (scan.structure) {
          // Without a residue map the column number itself is looked up as the residue number.
          // Only the element's type is kept, not its serial.
          int helixI[2];
          int helixJ[2];
          GetSecInfo(helixI, l.site1, chainId, chain);
          GetSecInfo(helixJ, l.site2, chainId, chain);
          l.helix1 = helixI[0];
          l.helix2 = helixJ[0];
        }
        if (hasAtoms && scan.residueMap == nullptr) {
          double dist[3];
          // The distance is stored only when AADist returns 1; otherwise the field keeps its
          // earlier value.
          if (AADist(dist, l.site1, l.site2, chain, chainIndex) == 1) l.distance = dist[0];
        }
        const bool fitted = l.fit != PairFit::kUnfitted;
        ModelOf(l, model);
        printcorrs(corrs, l.site1, l.site2, l.helix1, l.helix2, l.distance, l.basic,
                   l.basicCount, l.gob, l.gobCount, l.improvement, l.startLnL, l.fittedLnL,
                   fitted ? model : nullptr);
        // Under exact bounds a pair with a gain of 8.0 that ended at a bound appears in the full
        // report but not in this one.
        const bool cutWanted = !scan.bounds.exact || l.fit == PairFit::kOk;
        if (l.improvement > kCutImprovement && cutWanted) {
          printcorrs2(cut, l.site1, l.site2, l.helix1, l.helix2, l.distance, l.improvement,
                      l.startLnL, l.fittedLnL);
        }
        // This branch implies one thread. Both reports are flushed first, so the lines written so
        // far can be read during the wait.
        if (loudness > 0) {
          // A pause: one character from standard input (nothing at its end).
          fflush(corrs);
          fflush(cut);
          (void)getchar();
        }
      });
  owned.reset();
  // Outputs supplied by the caller stay pending, since finishing them is the caller's task.
  if (scan.cutOutput == nullptr) finish_output(cutOutput);
  if (scan.corrsOutput == nullptr) finish_output(corrsOutput);
  // Moved out last, because the reporting callback reads and fills these lines until RunInOrder
  // returns.
  if (scan.lines != nullptr) *scan.lines = std::move(lines);
}

}  // namespace talwick
