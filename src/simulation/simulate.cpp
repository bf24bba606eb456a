#include "simulation/simulate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/files.h"
#include "base/draws.h"
#include "base/globals.h"
#include "model/branchmodel.h"
#include "tree/tables.h"

namespace talwick {

namespace {

constexpr char kStateLetters[2] = {'A', 'K'};
constexpr char kBlankLetter = 'G';

}  // namespace

int PickState(double* u, const double* probs, int nstates) {
  for (int k = 0; k < nstates; k++) {
    if (probs[k] > *u) return k;
    *u -= probs[k];
  }
  return nstates - 1;
}

int getstate(const double* probs, int nstates) {
  double u = UniformDraw();
  if (loudness > 3) fprintf(stderr, "%lf ", u);
  const int state = PickState(&u, probs, nstates);
  if (loudness > 3) fprintf(stderr, "%lf %lf %d \n", u, probs[state], state + 1);
  return state;
}

void CalcNewSeq(TreeNode_* node, int site, int nstates, const double* rootFreqs, TreeNode_* from,
                int fromState) {
  if (node == nullptr) return;
  const double* probs = from == nullptr ? rootFreqs : node->pmat[site][fromState];
  const int state = getstate(probs, nstates);
  if (node->seq != nullptr) node->seq[site] = kStateLetters[state];
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) CalcNewSeq(next, site, nstates, rootFreqs, node, state);
  }
}

void BlankSite(TreeNode_* node, int site, TreeNode_* from) {
  if (node == nullptr) return;
  if (node->seq != nullptr) node->seq[site] = kBlankLetter;
  for (TreeNode_* next : Neighbours(node)) {
    if (next != from) BlankSite(next, site, node);
  }
}

double SimML(TreeNode_* tree, const int* useMask, double**, char**, int**, int, double** classFreqs,
             double*, double*, double* siteRates, int tableNumber) {
  char name[32];
  snprintf(name, sizeof name, "%d_SimSeqs.out", tableNumber);
  FILE* table = create_output(name);
  SimulateSites(tree, useMask, classFreqs, siteRates, table);
  close_output(table);
  return std::nan("");
}

namespace {

// A laid-out walk of the tree for the simulation: the nodes in the order
// SiteModelA and CalcNewSeq visit them.  Empty when the general routines must
// do the work (they print at higher loudness, report a node without matrices
// and follow links round a loop as they always have).
std::vector<WalkStop_> SimulationWalk(TreeNode_* tree) {
  std::vector<WalkStop_> walk;
  if (loudness > 2 || tree == nullptr || !WalkOrder(tree, &walk, MostWalkNodes())) return {};
  for (const WalkStop_& stop : walk) {
    if (MatrixTablePlanes(stop.node->pmat) < NumSites) return {};
  }
  return walk;
}

// SiteModelA and CalcNewSeq at one site along the laid-out walk: the same
// matrices, the same draws in the same order, the same letters.
void SimulateSiteOnWalk(const std::vector<WalkStop_>& walk, int site, const double* siteFreqs,
                        double rate, int* states) {
  for (const WalkStop_& stop : walk) SiteModelAt(stop.node, site, siteFreqs, rate);
  const std::size_t n = walk.size();
  for (std::size_t k = 0; k < n; k++) {
    TreeNode_* node = walk[k].node;
    const int from = walk[k].from;
    const double* probs = from < 0 ? siteFreqs : node->pmat[site][states[from]];
    const int state = getstate(probs, 2);
    states[k] = state;
    if (node->seq != nullptr) node->seq[site] = kStateLetters[state];
  }
}

}  // namespace

void SimulateSites(TreeNode_* tree, const int* useMask, double** classFreqs,
                   const double* siteRates, FILE* table) {
  AddModelA(tree, classFreqs, 1.0, nullptr);
  const std::vector<WalkStop_> walk = SimulationWalk(tree);
  std::vector<int> states(walk.size());
  const int sites = NumSites;
  for (int site = 0; site < sites; site++) {
    if (useMask[site] == 1) {
      fprintf(table, "%d ", site);
      fprintf(table, "%lf ", classFreqs[site][0]);
      fprintf(table, "%lf ", siteRates[site]);
      fprintf(table, "\n");
      if (!walk.empty()) {
        SimulateSiteOnWalk(walk, site, classFreqs[site], siteRates[site], states.data());
      } else {
        SiteModelA(tree, site, classFreqs[site], siteRates[site], nullptr);
        CalcNewSeq(tree, site, 2, classFreqs[site], nullptr, -1);
      }
    } else {
      BlankSite(tree, site, nullptr);
    }
  }
}

}  // namespace talwick
