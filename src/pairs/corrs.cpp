#include "pairs/corrs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/draws.h"
#include "base/files.h"
#include "base/globals.h"
#include "pairs/pairfit.h"
#include "residues/distances.h"
#include "structure/structure_maps.h"

namespace talwick {

namespace {

constexpr double kDrawChance = 0.05;  // mode 4 takes a pair with this chance
constexpr double kBasicThreshold = 0.2;
constexpr int kNeighbourReach = 5;  // modes 1 and 3 look this far ahead

bool SingleClass(double classOneFreq) {
  return classOneFreq == 0.0 || classOneFreq == 1.0;
}

int LastPartner(int i, int pairMode) {
  if (pairMode == 1 || pairMode == 3) return std::min(i + kNeighbourReach, NumSites - 1);
  return NumSites - 1;
}

// Calls visit(i, j) for every pair of the pair list, in order; stops early
// when visit returns false.
template <typename Visit>
void ForEachPair(const int* mask, double** classFreqs, int pairMode, Visit visit) {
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
  ScanPairs(node, mask, seqs, split, classFreqs, siteRates, restrictions, pairMode, metric, chain,
            chainIndex, PairScan_{});
}

void ScanPairs(TreeNode_* node, const int* mask, char** seqs, int** split, double** classFreqs,
               const double* siteRates, const int* restrictions, int pairMode,
               const double* metric, const Chain_* chain, int chainIndex, const PairScan_& scan) {
  fputs("Pairwise Likelihoods.\n", stdout);
  fputs("Pairwise Likelihoods.\n", stderr);
  FILE* corrs = open_output(scan.corrsName);
  FILE* cut = open_output(scan.cutName);
  const long long total = CountPairs(mask, classFreqs, pairMode);
  const long long first = total * (scan.shard - 1) / scan.shards;
  const long long end = total * scan.shard / scan.shards;
  const char chainId = static_cast<char>('A' + chainIndex);
  // A chain without atoms has no distances to measure.
  const bool hasAtoms = chain[chainIndex].natoms > 0;
  long long index = 0;
  ForEachPair(mask, classFreqs, pairMode, [&](int i, int j) {
    const long long here = index++;
    if (here >= end) return false;
    if (pairMode > 3) {
      // Every pair before the block draws too, as in the whole run.
      const double r = UniformDraw();
      if (!(r < kDrawChance)) return true;
    }
    if (here < first) return true;
    double basic = 0.0;
    double gob = 0.0;
    const int basicCount = Calc_Corr3(i, j, seqs, 0, &basic, metric);
    const int gobCount = Calc_Corr3(i, j, seqs, 1, &gob, metric);
    double improvement = 0.0;
    double start = 0.0;
    double fitted = 0.0;
    Model_* model = nullptr;
    if (pairMode == 2 || pairMode == 3 || pairMode == 4 || std::fabs(basic) > kBasicThreshold) {
      fprintf(stderr, "%d %d: ", i, j);
      model = makepairmodel(restrictions, classFreqs[i][0], classFreqs[j][0], siteRates[i],
                            siteRates[j]);
      firstpass = 1;
      fitted = MaxLikePW(node, i, j, split, model, restrictions, &start);
      improvement = fitted - start;
    }
    int helixI[2];
    int helixJ[2];
    GetSecInfo(helixI, i, chainId, chain);
    GetSecInfo(helixJ, j, chainId, chain);
    double distance = -1.0;
    if (hasAtoms) {
      double dist[3];
      if (AADist(dist, i, j, chain, chainIndex) == 1) distance = dist[0];
    }
    printcorrs(corrs, i, j, helixI[0], helixJ[0], distance, basic, basicCount, gob, gobCount,
               improvement, start, fitted, model);
    fflush(corrs);
    if (improvement > kCutImprovement) {
      printcorrs2(cut, i, j, helixI[0], helixJ[0], distance, improvement, start, fitted);
      fflush(cut);
    }
    freepairmodel(model);
    if (loudness > 0) {
      // A pause: one character from standard input (nothing at its end).
      (void)getchar();
    }
    return true;
  });
  fclose(corrs);
  fclose(cut);
}

}  // namespace talwick
