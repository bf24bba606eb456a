#include "pairs/pairlike.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "likelihood/likelihood.h"

namespace talwick {

namespace {

constexpr int kStates = 4;
constexpr double kProbFloor = 1e-20;

// The pair state a tip shows, or -1 for missing data.
struct TipState {
  int residue1;
  int residue2;
  int class1;  // the split value of the residue, 0 for a character that is no residue
  int class2;
  int state;
};

TipState ReadTipState(const TreeNode_* node, const int* split1, const int* split2, int site1,
                      int site2) {
  TipState tip;
  const auto r1 = static_cast<unsigned char>(node->seq[site1]);
  const auto r2 = static_cast<unsigned char>(node->seq[site2]);
  tip.residue1 = frombase(r1);
  tip.residue2 = frombase(r2);
  tip.class1 = tip.residue1 < kNumResidues ? split1[tip.residue1] : 0;
  tip.class2 = tip.residue2 < kNumResidues ? split2[tip.residue2] : 0;
  const bool missing = std::ispunct(r1) || std::ispunct(r2) || tip.residue1 >= kNumResidues ||
                       tip.residue2 >= kNumResidues;
  tip.state = missing ? -1 : 2 * (tip.class1 == 2 ? 1 : 0) + (tip.class2 == 2 ? 1 : 0);
  return tip;
}

// The allocation-free recursion: out receives what GetPWLike returns.
struct PairWalk {
  const int* split1;
  const int* split2;
  int site1;
  int site2;
  const Model_* model;

  void Visit(TreeNode_* node, TreeNode_* from, double out[kStates]) const {
    double l[kStates] = {1.0, 1.0, 1.0, 1.0};
    int state = -1;
    bool oneHot = false;
    if (node->seq != nullptr) {
      state = ReadTipState(node, split1, split2, site1, site2).state;
      if (state >= 0) {
        for (int i = 0; i < kStates; i++) l[i] = 0.0;
        l[state] = 1.0;
        oneHot = true;
      }
    }
    // An internal node gathers every side but from; a tip at the start takes
    // the rest of the tree through its neighbour.
    if (node->seq == nullptr || from == nullptr) {
      TreeNode_* const sides[3] = {node->left, node->right, node->up};
      for (TreeNode_* side : sides) {
        if (side == nullptr || side == from) continue;
        double c[kStates];
        Visit(side, node, c);
        for (int i = 0; i < kStates; i++) l[i] *= c[i];
        oneHot = false;
      }
    }
    if (from == nullptr) {
      for (int i = 0; i < kStates; i++) out[i] = l[i];
      return;
    }
    const double t = getdist(node, from);
    double ex[kStates];
    for (int k = 0; k < kStates; k++) ex[k] = std::exp(model->eval[k] * t);
    double scaled[kStates][kStates];
    for (int i = 0; i < kStates; i++) {
      for (int k = 0; k < kStates; k++) scaled[i][k] = model->evec[i][k] * ex[k];
    }
    if (oneHot) {
      // Only column `state` of P(t) meets a non-zero entry; the sum over the
      // other columns adds exact zeros.
      for (int i = 0; i < kStates; i++) {
        double sum = 0.0;
        for (int k = 0; k < kStates; k++) sum += scaled[i][k] * model->ievec[k][state];
        out[i] = sum < kProbFloor ? kProbFloor : sum;
      }
      return;
    }
    for (int i = 0; i < kStates; i++) {
      double r = 0.0;
      for (int j = 0; j < kStates; j++) {
        double sum = 0.0;
        for (int k = 0; k < kStates; k++) sum += scaled[i][k] * model->ievec[k][j];
        r += (sum < kProbFloor ? kProbFloor : sum) * l[j];
      }
      out[i] = r;
    }
  }
};

}  // namespace

double* GetPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  const Model_* model, TreeNode_* from) {
  if (node == nullptr) return nullptr;
  double* l = dvec(kStates);
  if (node->seq == nullptr) {
    for (int i = 0; i < kStates; i++) l[i] = 1.0;
  } else {
    const TipState tip = ReadTipState(node, split1, split2, site1, site2);
    if (loudness > 2) {
      fprintf(stderr, "Sequence %c %c : %d %d : %d %d\n", node->seq[site1], node->seq[site2],
              tip.residue1, tip.residue2, tip.class1, tip.class2);
    }
    if (loudness > 1) {
      for (int r = 0; r < kNumResidues; r++) fprintf(stderr, "%d ", split1[r]);
      fputs("\n", stderr);
      for (int r = 0; r < kNumResidues; r++) fprintf(stderr, "%d ", split2[r]);
      fputs("\n", stderr);
    }
    if (tip.state < 0) {
      for (int i = 0; i < kStates; i++) l[i] = 1.0;
    } else {
      for (int i = 0; i < kStates; i++) l[i] = 0.0;
      l[tip.state] = 1.0;
      if (loudness > 1) fprintf(stderr, "%d ", tip.state);
    }
  }
  if (node->seq == nullptr || from == nullptr) {
    TreeNode_* const sides[3] = {node->left, node->right, node->up};
    for (TreeNode_* side : sides) {
      if (side == nullptr || side == from) continue;
      double* c = GetPWLike(side, split1, split2, site1, site2, model, node);
      for (int i = 0; i < kStates; i++) l[i] *= c[i];
      freedvec(c);
    }
  }
  if (from == nullptr) {
    if (loudness > 1 && firstpass) {
      for (int i = 0; i < kStates; i++) fprintf(stderr, "Prelike:%d %lf ", node->id, l[i]);
      fputs("\n", stderr);
    }
    return l;
  }
  const double t = getdist(node, from);
  double** p = CalcPWProb(model, t);
  double* r = dvec(kStates);
  for (int i = 0; i < kStates; i++) {
    double sum = 0.0;
    for (int j = 0; j < kStates; j++) sum += p[i][j] * l[j];
    r[i] = sum;
  }
  if (loudness > 1 && firstpass) {
    fprintf(stderr, "Returnlike:%d %d: %d :", site1, site2, node->id);
    for (int i = 0; i < kStates; i++) {
      fprintf(stderr, " :%lf (%lf): ", r[i], l[i]);
      for (int j = 0; j < kStates; j++) fprintf(stderr, " %lf  ", p[i][j]);
    }
    fputs("\n", stderr);
    printlhdata(node, site1);
    printlhdata(node, site2);
  }
  freedvec(l);
  freedmat(p, kStates, kStates);
  return r;
}

double CalcPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  Model_* model) {
  double q[kStates * kStates];
  FillPQ(model, 0, q);
  Decompose(model, q, 0);
  double l[kStates] = {1.0, 1.0, 1.0, 1.0};
  if (loudness > 1) {
    double* traced = GetPWLike(node, split1, split2, site1, site2, model, nullptr);
    if (traced != nullptr) {
      for (int i = 0; i < kStates; i++) l[i] = traced[i];
      freedvec(traced);
    }
  } else if (node != nullptr) {
    const PairWalk walk{split1, split2, site1, site2, model};
    walk.Visit(node, nullptr, l);
  }
  const double* pi = model->pi;
  const double like = l[0] * pi[0] + l[1] * pi[1] + l[2] * pi[2] + l[3] * pi[3];
  if (loudness > 0) {
    fprintf(stderr,
            "%d %d: %lf %lf %lf %lf; %lf (%lf); %lf %lf %lf %lf; %lf %lf %lf %lf\n", site1,
            site2, l[0], l[1], l[2], l[3], like, std::log(like), pi[0], pi[1], pi[2], pi[3],
            model->rates[0], model->rates[1], model->rates[2], model->rates[3]);
  }
  return std::log(like);
}

}  // namespace talwick
