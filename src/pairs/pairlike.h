// The likelihood of two sites' classes on the tree under a four-state pair
// model, by the pruning recursion.
//
// A tip shows the pair state 2 c1 + c2, where c1 is 1 when its residue at the
// first site is of class 2 in that site's split row (0 otherwise) and c2 the
// same at the second site.  A tip whose character at either site is
// punctuation (a gap) or no residue letter at all is missing data: every
// state is possible.  The start node's vector is weighted by the model's
// frequencies; when the start node is a tip, its vector takes in the rest of
// the tree through its neighbour, so the likelihood always covers the whole
// tree.
//
// Every node's vector is rescaled by powers of 2^256 when its largest entry
// falls below 2^-256 (likelihood/scaling.h) and the log-likelihood takes the
// factors off again, so trees of many thousands of tips keep a finite
// log-likelihood; where nothing falls that low the numbers are those of the
// plain recursion to the last bit.
#pragma once

#include <vector>

#include "../pairs/pairmodel.h"
#include "../tree/node.h"

namespace talwick {

// The pruning recursion of one pair from one start node, laid out once so
// that a fit can evaluate it many times: the nodes in the order the recursion
// finishes them (each after the nodes it gathers, the start node last), with
// the length of the branch each is sent along and the state each tip shows,
// read from the alignment once.  The evaluation does the same arithmetic in
// the same order as the recursion over the node records.
struct PairStep_ {
  double length = 0.0;  // of the branch to the node that gathers this one
  int state = -1;       // the tip's pair state; -1 for missing data or an inner node
  bool oneHot = false;  // a tip with a known state that gathers nothing
  int firstSide = 0;    // its gathered steps: sides[firstSide .. firstSide + sideCount)
  int sideCount = 0;
};

// Columns of exp(eval t) kept by a walk: one column holds, for one
// eigenvalue, its exponential on every step's branch.  A fit's successive
// models often share eigenvalues (bit for bit), whose columns are then taken
// as they are instead of computed again.
constexpr int kExpColumns = 8;

// An evaluation a walk remembers: Q and the frequencies it was made from,
// and what it gave (the start node's vector and the decomposition).  A model
// with the same Q and frequencies, bit for bit, has the same likelihood; the
// pair model's rates R2 and R3 never enter Q, so a fit meets such models
// often.
struct PairEvaluation_ {
  bool valid = false;
  double q[16];
  double pi[4];
  double vector[4];
  long long factors = 0;  // the scale factors the vector carries
  double eval[4];
  double evec[16];
  double ievec[16];
};

struct PairWalk_ {
  TreeNode_* node = nullptr;
  const int* split1 = nullptr;
  const int* split2 = nullptr;
  int site1 = 0;
  int site2 = 0;
  std::vector<PairStep_> steps;
  std::vector<int> sides;
  std::vector<double> partial;  // four per step: scratch of the evaluation
  std::vector<double> exps;     // kExpColumns columns of one entry per step
  double expKey[kExpColumns] = {};        // the eigenvalue of each column
  long long expUsed[kExpColumns] = {};    // evaluation that last used it; 0: empty
  long long evaluations = 0;
  PairEvaluation_ last;  // the latest evaluation
  PairEvaluation_ kept;  // the one KeepPairEvaluation kept
};

// Lays out the recursion of the pair (site1, site2) from node (none for a
// null node) into walk, reusing its storage.
void PlanPairWalk(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  PairWalk_* walk);
// CalcPWLike of the walk's pair and start node, taken from the latest or the
// kept evaluation when the model's Q and frequencies are theirs (the model
// then receives their decomposition), except at loudness above 1, where
// every evaluation is made and traced by the form below.  Nothing is
// allocated after the first evaluation unless loudness is above 1.
double PairWalkLnL(PairWalk_* walk, Model_* model);
// Keeps the latest evaluation (a fit's best so far) beside the latest.
void KeepPairEvaluation(PairWalk_* walk);
// Testing seam: with false, evaluations take the plain instructions also
// where the processor has AVX (true, the default, uses AVX where it is).
void AllowAvxPairWalk(bool allow);

// Natural log of the pair likelihood with node as the start node.  Builds Q
// from the model's parameters and decomposes it first, so it may follow any
// change of the parameters.  Lays out a walk each time; a caller that
// evaluates one pair many times keeps a PairWalk_ instead.
double CalcPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  Model_* model);
// The conditional likelihood vector of node's part of the tree given the
// state of from (of the whole tree given node's state when from is null), as
// a new dvec of four entries the caller frees (the plain values, which
// underflow to 0 on large trees); null for a null node.  Prints
// the recursion's trace at loudness above 1 (while firstpass is set for the
// per-branch lines).
double* GetPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  const Model_* model, TreeNode_* from);

}  // namespace talwick
