#include "likelihood/evaluation.h"

#include <array>
#include <cctype>
#include <cmath>

#include "base/aalist.h"
#include "base/globals.h"
#include "likelihood/scaling.h"
#include "model/branchmodel.h"
#include "tree/tables.h"

namespace talwick {

namespace {

// Links that lead round a loop are left to the general routines.
// The tip's observation at the site: its state, or 2 when every state is
// possible (punctuation, a letter without a class of 1 or 2).
int TipObservation(const TreeNode_* node, const int* splitRow, int site) {
  const auto letter = static_cast<unsigned char>(node->seq[site]);
  const int residue = frombase(letter);
  const int klass = residue < kNumResidues ? splitRow[residue] : 0;
  const bool known = !std::ispunct(letter) && klass >= 1 && klass <= 2;
  return known ? klass - 1 : 2;
}

struct Builder {
  SiteWalk_* walk;
  const int* splitRow;
  int site;
  bool ok;
  std::size_t mostSteps;

  // Adds the step of node, reached from `from`, and those beyond it, in the
  // order SiteModelA visits them.  Returns the step's index.
  int Visit(TreeNode_* node, TreeNode_* from) {
    if (walk->steps.size() >= mostSteps) {
      ok = false;
      return kWalkSkip;
    }
    // SiteModelA needs matrices on every node; the general routines report
    // a node without them, or make room for a site beyond them.
    if (MatrixTablePlanes(node->pmat) <= site) {
      ok = false;
      return kWalkSkip;
    }
    // The branch to from must be held by one of its ends; the general
    // routine reports links that disagree.
    if (from != nullptr && node->up != from && from->up != node) {
      ok = false;
      return kWalkSkip;
    }
    const int index = static_cast<int>(walk->steps.size());
    WalkStep_ step{};
    step.node = node;
    step.side[0] = step.side[1] = step.side[2] = kWalkSkip;
    step.tip = node->seq != nullptr ? TipObservation(node, splitRow, site) : -1;
    walk->steps.push_back(step);
    walk->lengths.push_back(node->distance);
    const std::array<TreeNode_*, 3> neighbours = Neighbours(node);
    for (int s = 0; s < 3 && ok; s++) {
      TreeNode_* next = neighbours[s];
      if (next == from) continue;
      int at = kWalkOnes;
      if (step.tip >= 0) {
        // A tip takes only the rest of the tree through up, and only at the
        // start; the branch model would walk on below any other neighbour.
        if (next == nullptr) continue;
        if (from != nullptr || s != 2) {
          ok = false;
          break;
        }
      }
      if (next != nullptr) at = Visit(next, node);
      walk->steps[index].side[s] = at;
    }
    return index;
  }
};

// Points each step at its rows for the site, once every node has its tables.
void BindRows(SiteWalk_* walk) {
  const int site = walk->site;
  for (WalkStep_& step : walk->steps) {
    TreeNode_* node = step.node;
    step.own[0] = node->pmat[site][0];
    step.own[1] = node->pmat[site][1];
    step.stored[0] = node->lleft[site];
    step.stored[1] = node->lright[site];
    step.stored[2] = node->lup[site];
    step.to[0] = step.to[1] = nullptr;
  }
  // The branch towards the start is held by the node itself when that
  // neighbour is its up, else by the neighbour.
  for (WalkStep_& step : walk->steps) {
    for (int s = 0; s < 3; s++) {
      if (step.side[s] < 0) continue;
      WalkStep_& next = walk->steps[step.side[s]];
      const bool ownBranch = next.node->up == step.node;
      next.to[0] = ownBranch ? next.own[0] : step.own[0];
      next.to[1] = ownBranch ? next.own[1] : step.own[1];
    }
  }
}

}  // namespace

bool PrepareSiteWalk(SiteWalk_* walk, TreeNode_* start, const int* splitRow, int site) {
  walk->start = start;
  walk->site = site;
  walk->ready = false;
  walk->changeKnown = false;
  walk->steps.clear();
  walk->lengths.clear();
  if (start == nullptr || loudness > 1 || site < 0) return false;
  Builder builder{walk, splitRow, site, true, MostWalkNodes()};
  builder.Visit(start, nullptr);
  if (!builder.ok) return false;
  for (const WalkStep_& step : walk->steps) EnsureLikeRows(step.node, 2, site + 1);
  BindRows(walk);
  walk->repairs = false;
  for (const double length : walk->lengths) {
    if (length < 0.0) walk->repairs = true;
  }
  walk->vectors.resize(2 * walk->steps.size());
  walk->ready = true;
  return true;
}

bool SiteWalkReady(const SiteWalk_* walk) {
  return walk->ready;
}

double EvaluateSiteWalk(SiteWalk_* walk, const double* siteFreqs, double rate) {
  const int n = static_cast<int>(walk->steps.size());
  WalkStep_* const steps = walk->steps.data();
  double* const lengths = walk->lengths.data();
  // The branch matrices, node by node as SiteModelA fills them.  The factor
  // 1 - exp(-rate * length) is kept while the rate and the lengths stay the
  // same, as they do through a frequency search.
  if (walk->repairs) {
    walk->changeKnown = false;
    for (int k = 0; k < n; k++) {
      TreeNode_* node = steps[k].node;
      RepairBranchLength(node);
      lengths[k] = node->distance;
      steps[k].change = 1.0 - exp(-rate * lengths[k]);
    }
  } else if (!walk->changeKnown || !(rate == walk->lastRate)) {
    for (int k = 0; k < n; k++) steps[k].change = 1.0 - exp(-rate * lengths[k]);
    walk->lastRate = rate;
    walk->changeKnown = true;
  }
  const double f0 = siteFreqs[0];
  const double f1 = siteFreqs[1];
  for (int k = 0; k < n; k++) {
    WalkStep_& step = steps[k];
    step.own[0][1] = step.change * f1;
    step.own[1][0] = step.change * f0;
    step.own[0][0] = 1.0 - step.own[0][1];
    step.own[1][1] = 1.0 - step.own[1][0];
  }
  // The pruning pass, every node after the nodes beyond it.
  double* const vectors = walk->vectors.data();
  long long factors = 0;  // scale factors taken, as CalcLike takes them
  for (int k = n - 1; k >= 0; k--) {
    const WalkStep_& step = steps[k];
    double p0 = 1.0;
    double p1 = 1.0;
    if (step.tip >= 0) {
      p0 = step.tip == 1 ? 0.0 : 1.0;
      p1 = step.tip == 0 ? 0.0 : 1.0;
      step.stored[0][0] = step.stored[1][0] = p0;
      step.stored[0][1] = step.stored[1][1] = p1;
    }
    for (int s = 0; s < 3; s++) {
      const int from = step.side[s];
      if (from == kWalkSkip) continue;
      double* stored = step.stored[s];
      if (from == kWalkOnes) {
        stored[0] = 1.0;
        stored[1] = 1.0;
      } else {
        stored[0] = vectors[2 * from];
        stored[1] = vectors[2 * from + 1];
      }
      p0 *= stored[0];
      p1 *= stored[1];
    }
    // RescalePartial on (p0, p1), tested first by p0 alone, below the
    // threshold whenever both are.
    if (p0 < kScaleThreshold) {
      double largest = 0.0;
      if (p0 > largest) largest = p0;
      if (p1 > largest) largest = p1;
      while (largest > 0.0 && largest < kScaleThreshold) {
        p0 *= kScaleFactor;
        p1 *= kScaleFactor;
        largest *= kScaleFactor;
        factors++;
      }
    }
    if (step.to[0] == nullptr) {
      double likelihood = 0.0;
      likelihood += p0 * f0;
      likelihood += p1 * f1;
      return ScaledLog(likelihood, factors);
    }
    double sum = 0.0;
    sum += step.to[0][0] * p0;
    sum += step.to[0][1] * p1;
    vectors[2 * k] = sum;
    sum = 0.0;
    sum += step.to[1][0] * p0;
    sum += step.to[1][1] * p1;
    vectors[2 * k + 1] = sum;
  }
  return 0.0;  // not reached: step 0 is the start
}

}  // namespace talwick
