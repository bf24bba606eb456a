// The dependent-rates test of a pair of sites (Pagel 1994): whether the rate
// at which one site changes depends on the state of the other.
//
// The pair takes the four states 0 = Aa, 1 = Ab, 2 = Ba, 3 = Bb of the pair
// model (capital: the class of the first site; small: of the second).  Only
// one site changes at a time.  The dependent model has a rate of its own for
// each of the eight single changes:
//
//   rates[0]  Aa -> Ab   second site 1 -> 2 while the first is in class 1
//   rates[1]  Aa -> Ba   first site 1 -> 2 while the second is in class 1
//   rates[2]  Ab -> Aa   second site 2 -> 1 while the first is in class 1
//   rates[3]  Ab -> Bb   first site 1 -> 2 while the second is in class 2
//   rates[4]  Ba -> Aa   first site 2 -> 1 while the second is in class 1
//   rates[5]  Ba -> Bb   second site 1 -> 2 while the first is in class 2
//   rates[6]  Bb -> Ab   first site 2 -> 1 while the second is in class 2
//   rates[7]  Bb -> Ba   second site 2 -> 1 while the first is in class 2
//
// The independent model ties them to four: each site's rate of a gain and of
// a loss, whatever the other site shows (rates[0] = rates[5], rates[2] =
// rates[7], rates[1] = rates[3], rates[4] = rates[6]).  The test is the
// likelihood ratio lr = 2 (lnL dependent - lnL independent), with 4 degrees of
// freedom.  The rates lie within [kDependentRateLow, DependentRateHigh] (the
// upper bound 100 times the rooted tree's height, as in phytools' fitMk,
// whose lower bound is 0; the lower bound here stands for 0).  The
// independent model is fitted one site at a time (its likelihood is the
// product of the two sites' two-state likelihoods); the dependent model by a
// bounded quasi-Newton search with the exact gradient, over log-rates from
// several starts and then over the rates themselves; it starts (among
// others) from the independent optimum, so lr is never negative.
//
// The tree is rooted at the start node it is given when that node is an inner
// node, else at the node its branch leads to.  With Q not reversible, the
// likelihood depends on the root's place, so any outside program compared
// with must be given the same rooted tree (WriteDependentTree writes it).  At
// the root the states have the prior of DependentRoot: equal (1/4 each, as
// phytools' fitPagel assumes unless told otherwise) or the stationary
// distribution of the model being evaluated.  The likelihood is not
// conditioned on anything else.
//
// A tip whose character at either site is punctuation or no residue letter is
// missing data (every state possible), as in the pair model.
#pragma once

#include <cstdio>
#include <vector>

#include "../tree/node.h"

namespace talwick {

constexpr double kDependentRateLow = 1e-6;
constexpr double kRateHeightFactor = 100.0;
constexpr int kDependentDf = 4;

enum class DependentRoot { kEqual, kStationary };

// The pruning recursion of one pair laid out from its root: the nodes in the
// order they are finished (every node after the nodes below it, the root
// last), with the parent, the length of the branch to it and the tip's state
// (-1 for missing data or an inner node).
struct DependentTree_ {
  std::vector<int> parent;  // -1 for the root
  std::vector<double> length;
  std::vector<int> state;
  std::vector<char> tip;
  std::vector<const TreeNode_*> nodes;  // the node of each entry
};

// The node the recursion is rooted at: node when it is an inner node, else
// its one neighbour.
TreeNode_* DependentRootNode(TreeNode_* node);
// Lays out the pair (site1, site2) of the tree at node, rooted as above.
DependentTree_ PlanDependentTree(TreeNode_* node, const int* split1, const int* split2,
                                 int site1, int site2);

// The rate matrix of eight rates, row-major (row = from).
void DependentQ(const double rates[8], double q[16]);
// The eight rates of the independent model of four: gain1, loss1 of the first
// site, gain2, loss2 of the second (gain: class 1 -> 2).
void IndependentRates(const double four[4], double rates[8]);
// The stationary distribution of Q.
void StationaryOf(const double q[16], double pi[4]);
// P(t) = exp(Q t), row-major.
void TransitionMatrix(const double q[16], double t, double p[16]);

// The derivatives of DependentLnL (root prior 1/4 each) by the eight rates,
// and with lnl the log-likelihood itself.  False where Q's eigenvectors are
// too ill-conditioned to give them (the fit then takes differences).
bool DependentLnLGradient(const DependentTree_& tree, const double rates[8], double gradient[8],
                          double* lnl = nullptr);

// The upper bound of a fitted rate: 100 times the largest distance from the
// root to a tip (at least 1; 100 for a tree without lengths).
double DependentRateHigh(const DependentTree_& tree);

// Natural log of the likelihood of the laid-out pair under the eight rates.
double DependentLnL(const DependentTree_& tree, const double rates[8], DependentRoot root);

// The two fits of one pair.
struct DependentFit_ {
  double independentLnL = 0.0;
  double dependentLnL = 0.0;
  double independent[4] = {0.0, 0.0, 0.0, 0.0};  // gain1, loss1, gain2, loss2
  double rates[8] = {};                          // the dependent model's, as above
  double pi[4] = {};         // the stationary distribution of the fitted dependent Q
  bool atBound = false;      // a fitted rate of either model at the upper bound
  bool reachedLimit = false; // a search ended at its iteration limit
  long long evaluations = 0; // likelihood evaluations of both fits
};

// Fits both models.  start holds the single-site rate and class-1 frequency
// of each site (rate1, freq1, rate2, freq2), from which the first start of
// the independent search is taken.
DependentFit_ FitDependent(const DependentTree_& tree, DependentRoot root, const double start[4]);

// The fit of a pair of the alignment: as above on the tree at node.
DependentFit_ FitDependentPair(TreeNode_* node, const int* split1, const int* split2, int site1,
                               int site2, DependentRoot root, const double start[4]);

// The four rates a pair's report carries for the dependent model, in the
// places of the pair model's R0..R3: the rate of change (gain plus loss) of
// the second site while the first is in class 1 (R0) and in class 2 (R3), and
// of the first site while the second is in class 1 (R1) and in class 2 (R2).
// Under independence R0 = R3 and R1 = R2.
void ReportedRates(const double rates[8], double reported[4]);

// Writes the tree at node in Newick form, rooted where the dependent test
// roots it, with every branch length in full ("%.17g") and a ';' and line end.
void WriteDependentTree(FILE* out, TreeNode_* node);

}  // namespace talwick
