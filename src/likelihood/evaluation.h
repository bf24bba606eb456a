// Repeated evaluation of one two-state site, as a fit does it.
//
// A fit evaluates the same site at hundreds of candidate points; each
// evaluation is SiteModelA on the tree for the point, then CalcLike.  A
// SiteWalk_ does the same work with the tree laid out once per site: the
// nodes in the order of the walk, each with the node that holds its branch
// matrix and the places of its neighbours' vectors, and each tip's observation
// looked up once.  An evaluation then runs two flat loops and takes no
// storage.  It writes the same branch matrices and the same partial
// likelihood vectors as SiteModelA and CalcLike, with every sum and product in
// the same order, so its result is the same number to the last bit.
//
// Trees the walk cannot lay out (links that disagree, a node without branch
// matrices, a tree larger than the limits, a tip with neighbours below it) and
// runs that print the traversal diagnostics (loudness above 1) are left to
// SiteModelA and CalcLike themselves: SiteWalkReady then says no.
#pragma once

#include <vector>

#include "../tree/node.h"

namespace talwick {

struct WalkStep_ {
  TreeNode_* node;
  double* own[2];        // the rows of the node's own matrix at the site
  const double* to[2];   // the rows of the matrix of the branch towards the
                         // start (the node's or that neighbour's); null at
                         // the start
  double* stored[3];     // the node's left, right and up vectors at the site
  int side[3];           // for left, right, up: the step whose vector comes
                         // from that side, kWalkSkip, or kWalkOnes
  int tip;               // the tip's observation: 0 or 1 for one state, 2 for
                         // both; -1 for a node without a sequence
  double change;         // 1 - exp(-rate * length) at the last rate
};

constexpr int kWalkSkip = -1;  // the side towards the start, or none at the start
constexpr int kWalkOnes = -2;  // no neighbour on this side: a vector of ones

struct SiteWalk_ {
  TreeNode_* start = nullptr;
  int site = 0;
  bool ready = false;
  // Some node has a negative length: every evaluation repairs and rereads the
  // lengths, as SiteModelA does.
  bool repairs = false;
  double lastRate = 0.0;       // the rate of every step's change
  bool changeKnown = false;
  std::vector<WalkStep_> steps;  // in the order SiteModelA visits the nodes
  std::vector<double> lengths;   // each step's branch length
  std::vector<double> vectors;   // two entries per step: its vector to the start
};

// Lays out the tree from `start` for one site and its split row.  Gives every
// node likelihood tables for the site when it lacks them.  Returns whether the
// walk can be used (SiteWalkReady).  The walk's storage is kept for the next
// site, so preparing again takes no storage once it has grown.
bool PrepareSiteWalk(SiteWalk_* walk, TreeNode_* start, const int* splitRow, int site);
bool SiteWalkReady(const SiteWalk_* walk);

// SiteModelA for the site with siteFreqs and rate, then CalcLike with
// siteFreqs as priors: the site's log-likelihood.
double EvaluateSiteWalk(SiteWalk_* walk, const double* siteFreqs, double rate);

}  // namespace talwick
