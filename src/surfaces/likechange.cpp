/*
 * Weighs, for each branch and site, the likelihood summed over differing end states against that
 * over equal ones, and turns the log difference into colour classes. CalcLikeChange must run
 * first, once side vectors and branch matrices are in place; the later walks read the lc and lnc
 * it leaves on the nodes. ColorLC and ColorLC2 both write node->color, so the one run last decides
 * it, while WriteBranchChanges works out its class from lc and lnc alone.
 */
#include "surfaces/likechange.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/globals.h"
#include "likelihood/scaling.h"

namespace talwick {

namespace {

constexpr int kPairStates = 2;  // a branch matrix holds two states

bool HasChange(const TreeNode_* node) {
  return node->lc != nullptr && node->lnc != nullptr;
}

// Replaces both vectors together, sized by the current NumSites; pointers kept to the old ones are
// no longer valid.
void FreshChangeVectors(TreeNode_* node) {
  freedvec(node->lc);
  freedvec(node->lnc);
  node->lc = dvec(NumSites);
  node->lnc = dvec(NumSites);
}

double ChangeAt(const TreeNode_* node, int site) {
  return node->lc[site] - node->lnc[site];
}

// lc and lnc of one node at one site.  r is the node's side of its branch
// (the two sides away from up, weighted by the state frequencies), s the up
// neighbour's side (its two sides away from the node); the branch matrix joins
// them.
void ChangeAtSite(TreeNode_* node, const double* stateFreqs, int site, int nstates) {
  double r[kPairStates];
  double s[kPairStates];
  const TreeNode_* up = node->up;
  for (int i = 0; i < nstates; i++) {
    r[i] = (node->lleft[site][i] * node->lright[site][i]) * stateFreqs[i];
    s[i] = 1.0;
    if (up != nullptr) {
      // The link of up that leads back to node is left out, because that side already holds node's
      // own part and would count it twice. With no up neighbour s stays 1.
      if (up->left != node) s[i] *= up->lleft[site][i];
      if (up->right != node) s[i] *= up->lright[site][i];
      if (up->up != node) s[i] *= up->lup[site][i];
    }
  }
  // On large trees the side vectors are rescaled ones and their products may
  // fall low again: r and s are rescaled as well.  Change and no change share
  // every factor, so lc - lnc is exact; lc and lnc each lack the same term.
  RescalePartial(r, nstates);
  RescalePartial(s, nstates);
  double change = 0.0;
  double noChange = 0.0;
  // Rows follow the state at node and columns the state at up, so the diagonal gathers the pairs
  // without a change.
  double** m = node->pmat[site];
  for (int i = 0; i < nstates; i++) {
    for (int j = 0; j < nstates; j++) {
      const double term = r[i] * m[i][j] * s[j];
      if (i == j) {
        noChange += term;
      } else {
        change += term;
      }
    }
  }
  // With one state no pair differs, so change stays 0 and lc is minus infinity.
  node->lc[site] = std::log(change);
  node->lnc[site] = std::log(noChange);
  if (loudness > 1 && node->lc[site] > node->lnc[site]) {
    // With one state r[1] and s[1] are never set, so state 0 is printed twice instead.
    const int second = nstates > 1;
    printf("site %d node %d lc:%f lnc:%f  ps1 %f ps1 %f ps2 %f  ps2 %f  ll %f ll %f\n", site,
           node->id, node->lc[site], node->lnc[site], r[0], r[second], s[0], s[second],
           node->lleft[site][0], node->lleft[site][second]);
  }
}

}  // namespace

void CalcLikeChange(TreeNode_* node, TreeNode_* from, double** stateFreqs, int nstates) {
  if (node == nullptr) return;
  // Only the start call has a null from. Deeper calls pass the same nstates on, so this one check
  // keeps ChangeAtSite within its two-element arrays.
  if (from == nullptr) {
    if (nstates < 1 || nstates > kPairStates) {
      FatalExit(kExitFailure, stderr, "Likelihood change asked for %d states; 1 or 2 can be held.\n",
                nstates);
    }
    EnsureLikeTables(node, nstates);
    FreshChangeVectors(node);
  }
  // Must come before the site loop, since ChangeAtSite reads pmat at each site without a check.
  if (node->pmat == nullptr) {
    FatalExit(kExitModelStorage, stderr,
              "Error--Likelihood change at a node whose model doesn't exist (node %d).\n",
              node->id);
  }
  // A branch whose model was made anew gets its vectors at its first change.
  if (!HasChange(node)) FreshChangeVectors(node);
  for (int site = 0; site < NumSites; site++) ChangeAtSite(node, stateFreqs[site], site, nstates);
  if (loudness > 1) fputs("\n", stdout);
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) CalcLikeChange(next, node, stateFreqs, nstates);
  }
}

// A difference that is not a number fails both comparisons and leaves the extremes alone. Starting
// from minus and plus infinity, differences of -2 and 3 end as a maximum of 3 and a minimum of -2.
void LikeChangeMaxMin(const TreeNode_* node, const TreeNode_* from, int site, double* maxChange,
                      double* minChange) {
  if (node == nullptr) return;
  if (HasChange(node)) {
    const double d = ChangeAt(node, site);
    if (d > *maxChange) *maxChange = d;
    if (d < *minChange) *minChange = d;
  }
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != from) LikeChangeMaxMin(next, node, site, maxChange, minChange);
  }
}

int LikeChangeMeanVar(const TreeNode_* node, const TreeNode_* from, int site, double* sum,
                      double* sumSquares) {
  // Clearing comes before the null check, so an empty tree still gives sums of 0; deeper calls add
  // to the same two sums.
  if (from == nullptr) {
    *sum = 0.0;
    *sumSquares = 0.0;
  }
  if (node == nullptr) return 0;
  if (HasChange(node)) {
    const double d = ChangeAt(node, site);
    *sum += d;
    *sumSquares += d * d;
  }
  int count = 1;
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != from) count += LikeChangeMeanVar(next, node, site, sum, sumSquares);
  }
  return count;
}

int ColourOfChange(double d) {
  if (std::isnan(d)) return 6;
  // The magnitude test keeps infinite or huge values away from the cast. Otherwise k counts whole
  // steps of 10/9: 2.5 gives 2.25, so k is 2 and the colour 12, while -2.5 gives colour 2.
  const int k = (d > 10.0 || d < -10.0) ? 9 : static_cast<int>(std::fabs(d) / 10.0 * 9.0);
  int colour = d >= 0.0 ? 3 * k + 6 : 4 - k;
  if (colour < 0) colour = 0;
  // From k = 7 the formula gives 27 or more, which becomes 20. No k yields 20 by itself, so it
  // stays a class of its own.
  if (colour > 24) colour = 20;
  return colour;
}

void ColorLC(TreeNode_* node, TreeNode_* from, int site) {
  if (from == nullptr) {
    fprintf(stderr, "\nSite: %d\n  ID  CLR      C           NC          C-NC       dist  AA Name \n",
            site);
  }
  if (node == nullptr) return;
  if (HasChange(node)) {
    const double d = ChangeAt(node, site);
    node->color = ColourOfChange(d);
    const char letter = node->seq != nullptr ? node->seq[site] : ' ';
    fprintf(stderr, "%4d %4d %11f %11f %11f %11f %3c %s\n", node->id, node->color, node->lc[site],
            node->lnc[site], d, node->distance, letter, node->name);
    const double v[6] = {node->lleft[site][0], node->lleft[site][1], node->lright[site][0],
                         node->lright[site][1], node->lup[site][0],   node->lup[site][1]};
    fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", v[0], v[1], v[2], v[3], v[4], v[5]);
    fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", std::log(v[0]), std::log(v[1]),
            std::log(v[2]), std::log(v[3]), std::log(v[4]), std::log(v[5]));
    if (node->pmat != nullptr) {
      double** m = node->pmat[site];
      fprintf(stderr, "\t%11f %11f %11f %11f  \n", m[0][0], m[0][1], m[1][0], m[1][1]);
    }
  }
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) ColorLC(next, node, site);
  }
}

void LikeChangeColor(TreeNode_* node, int site) {
  // Without this check a null node would still print ColorLC's heading.
  if (node != nullptr) ColorLC(node, nullptr, site);
}

int ScaledColour(double d, double maxChange, double minChange, double* v, double* step) {
  const double width = maxChange - minChange;
  // Handled first because the position below divides by width.
  if (maxChange == minChange) {
    *step = 0.0;
    *v = 12.0;
    return 12;
  }
  *step = width / 24.0 / 4.0;
  *v = (d - minChange + *step) * 12.0 / width;
  // The sign of d, not the middle of the range, picks the upper half. With extremes -4 and 4 the
  // step is 0.083: d = 2 gives 9.125 + 12, colour 21, and d = -2 gives 3.125, colour 3.
  if (d > 0.0) *v = *v + 12.0;
  // Compared before any conversion, so a position outside the int range (or
  // not a number) never reaches one.
  if (!(*v >= 1.0)) return 1;
  if (*v >= 25.0) return 24;
  return static_cast<int>(*v);
}

// The extremes should be those LikeChangeMaxMin finds at the same site, so that positions fall
// within the scale.
void ColorLC2(TreeNode_* node, TreeNode_* from, int site, double maxChange, double minChange) {
  if (node == nullptr) return;
  if (HasChange(node)) {
    const double d = ChangeAt(node, site);
    double v = 0.0;
    double step = 0.0;
    node->color = ScaledColour(d, maxChange, minChange, &v, &step);
    printf("%d %f %d %f %f %f %f\n", node->id, v, node->color, d, minChange, maxChange, step);
  }
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) ColorLC2(next, node, site, maxChange, minChange);
  }
}

namespace {

void BranchRows(FILE* file, const TreeNode_* node, const TreeNode_* from, int site) {
  if (node == nullptr) return;
  if (HasChange(node)) {
    const double d = ChangeAt(node, site);
    if (IsTip(node)) {
      fputs(node->name, file);
    } else {
      fprintf(file, "#%d", node->id);
    }
    // The colour is computed from d, not read from node->color, so the rows don't depend on an
    // earlier colouring run.
    fprintf(file, "\t%.17g\t%.17g\t%.17g\t%.17g\t%d\n", node->distance, node->lc[site],
            node->lnc[site], d, ColourOfChange(d));
  }
  for (const TreeNode_* next : Neighbours(node)) {
    if (next != from) BranchRows(file, next, node, site);
  }
}

}  // namespace

void WriteBranchChanges(FILE* file, const TreeNode_* node, int site) {
  // Written here, outside the recursion, so that the header appears once, even for a null node.
  fputs("node\tlength\tlc\tlnc\tlc_minus_lnc\tcolour\n", file);
  BranchRows(file, node, nullptr, site);
}

}  // namespace talwick
