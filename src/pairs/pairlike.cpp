#include "pairs/pairlike.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/aalist.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "likelihood/likelihood.h"
#include "likelihood/scaling.h"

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

// Lays out the recursion below node, reached from `from`, in the order it
// finishes the nodes; returns node's step.
int PlanBelow(TreeNode_* node, TreeNode_* from, PairWalk_* walk) {
  PairStep_ step;
  if (node->seq != nullptr) {
    step.state = ReadTipState(node, walk->split1, walk->split2, walk->site1, walk->site2).state;
  }
  // An internal node gathers every side but from; a tip at the start takes
  // the rest of the tree through its neighbour.
  int gathered[3];
  if (node->seq == nullptr || from == nullptr) {
    for (TreeNode_* side : Neighbours(node)) {
      if (side == nullptr || side == from) continue;
      gathered[step.sideCount++] = PlanBelow(side, node, walk);
    }
  }
  step.oneHot = node->seq != nullptr && step.state >= 0 && from != nullptr;
  step.firstSide = static_cast<int>(walk->sides.size());
  walk->sides.insert(walk->sides.end(), gathered, gathered + step.sideCount);
  if (from != nullptr) step.length = getdist(node, from);
  walk->steps.push_back(step);
  return static_cast<int>(walk->steps.size()) - 1;
}

// fill[s] = exp(eigenvalue lengths[s]) for every step.  Kept out of line so
// that the loop around the calls of exp holds nothing else.
[[gnu::noinline]] void FillExps(const std::vector<PairStep_>& steps, double eigenvalue,
                                double* fill) {
  const int count = static_cast<int>(steps.size());
  for (int s = 0; s < count; s++) {
    const double x = eigenvalue * steps[s].length;
    fill[s] = x == 0.0 ? 1.0 : std::exp(x);  // exp(0) is exactly 1
  }
}

// Points column[k] at the column of exp(eval[k] t) over the steps, taking a
// kept column of the same eigenvalue or filling the one unused longest.
void FindExps(PairWalk_* walk, const double* eval, const double* column[kStates]) {
  const int count = static_cast<int>(walk->steps.size());
  const long long now = ++walk->evaluations;
  if (walk->exps.size() != static_cast<size_t>(kExpColumns) * count) {
    walk->exps.assign(static_cast<size_t>(kExpColumns) * count, 0.0);
    for (long long& used : walk->expUsed) used = 0;
  }
  for (int k = 0; k < kStates; k++) {
    int slot = -1;
    for (int c = 0; c < kExpColumns && slot < 0; c++) {
      // Equal eigenvalues (+0 and -0 included) give equal products with
      // every length, so equal exponentials.
      if (walk->expUsed[c] != 0 && walk->expKey[c] == eval[k]) slot = c;
    }
    if (slot < 0) {
      slot = 0;
      for (int c = 1; c < kExpColumns; c++) {
        if (walk->expUsed[c] < walk->expUsed[slot]) slot = c;
      }
      FillExps(walk->steps, eval[k], walk->exps.data() + static_cast<size_t>(slot) * count);
      walk->expKey[slot] = eval[k];
    }
    walk->expUsed[slot] = now;
    column[k] = walk->exps.data() + static_cast<size_t>(slot) * count;
  }
}

// The four entries of a vector or of a matrix column.  Each lane goes
// through the same operations in the same order as the scalar it stands
// for, so the results are those of the scalar recursion whatever instructions
// carry them.  Quads are handed between routines by reference only: passing
// them by value would depend on the instruction set.
typedef double Quad __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void Load(Quad& v, const double* from) {
  std::memcpy(&v, from, sizeof v);
}

// An entry of P(t) is at least kProbFloor: the floor when v < floor, else v
// (also for NaN).
[[gnu::always_inline]] inline void Floor(Quad& v) {
  const Quad floor = {kProbFloor, kProbFloor, kProbFloor, kProbFloor};
  v = v < floor ? floor : v;
}

// A node's vector multiplied by 2^256 while its largest lane is below 2^-256
// and above 0 (RescalePartial); returns the factors taken.
[[gnu::noinline]] int Rescale(Quad& l) {
  double largest = 0.0;
  for (int i = 0; i < kStates; i++) {
    if (l[i] > largest) largest = l[i];
  }
  int factors = 0;
  while (largest > 0.0 && largest < kScaleThreshold) {
    const Quad up = {kScaleFactor, kScaleFactor, kScaleFactor, kScaleFactor};
    l = l * up;
    largest *= kScaleFactor;
    factors++;
  }
  return factors;
}

// The recursion over the laid-out steps: out receives the start node's
// vector and *factors the scale factors it carries.  For each branch, P(t) =
// evec diag(exp(eval t)) ievec entry by entry, each sum over k from 0 up,
// floored, then P(t) times the node's vector, summed over j from 0 up.
// ex[k] is the column of exp(eval[k] t).
[[gnu::always_inline]] inline void WalkBody(PairWalk_* walk, const Model_* model,
                                            const double* const ex[kStates],
                                            double out[kStates], long long* factors) {
  Quad evec[kStates];  // column k of evec
  double ievec[kStates][kStates];
  for (int k = 0; k < kStates; k++) {
    evec[k] = Quad{model->evec[0][k], model->evec[1][k], model->evec[2][k], model->evec[3][k]};
    for (int j = 0; j < kStates; j++) ievec[k][j] = model->ievec[k][j];
  }
  const int count = static_cast<int>(walk->steps.size());
  double* partial = walk->partial.data();
  for (int s = 0; s < count; s++) {
    const PairStep_& step = walk->steps[s];
    Quad l = {1.0, 1.0, 1.0, 1.0};
    if (!step.oneHot) {
      if (step.state >= 0) {
        l = Quad{0.0, 0.0, 0.0, 0.0};
        l[step.state] = 1.0;
      }
      for (int side = 0; side < step.sideCount; side++) {
        Quad c;
        Load(c, partial + kStates * walk->sides[step.firstSide + side]);
        l = l * c;
      }
      // Lane 0 below the threshold is needed for every lane to be: the test
      // that costs least on the path almost every node takes.
      if (l[0] < kScaleThreshold) *factors += Rescale(l);
      if (s == count - 1) {
        std::memcpy(out, &l, sizeof l);
        return;
      }
    }
    Quad scaled[kStates];  // column k of evec diag(exp(eval t))
    for (int k = 0; k < kStates; k++) scaled[k] = evec[k] * ex[k][s];
    Quad r = {0.0, 0.0, 0.0, 0.0};
    if (step.oneHot) {
      // Only column `state` of P(t) meets a non-zero entry; the sum over the
      // other columns adds exact zeros.
      const int j = step.state;
      for (int k = 0; k < kStates; k++) r = r + scaled[k] * ievec[k][j];
      Floor(r);
    } else {
      for (int j = 0; j < kStates; j++) {
        Quad sum = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < kStates; k++) sum = sum + scaled[k] * ievec[k][j];
        Floor(sum);
        r = r + sum * l[j];
      }
    }
    std::memcpy(partial + kStates * s, &r, sizeof r);
  }
}

// Off only in tests (AllowAvxPairWalk).
std::atomic<bool> avxAllowed{true};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same steps with AVX instructions (four lanes at once), chosen at run
// time where the processor has them.  AVX alone brings no fused
// multiply-add, so every product is rounded before it is added, as above.
__attribute__((target("avx"))) void WalkStepsAvx(PairWalk_* walk, const Model_* model,
                                                 const double* const ex[kStates],
                                                 double out[kStates], long long* factors) {
  WalkBody(walk, model, ex, out, factors);
}

bool HasAvx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has && avxAllowed.load(std::memory_order_relaxed);
}
#else
bool HasAvx() {
  return false;
}
void WalkStepsAvx(PairWalk_* walk, const Model_* model, const double* const ex[kStates],
                  double out[kStates], long long* factors) {
  WalkBody(walk, model, ex, out, factors);
}
#endif

void WalkStepsPlain(PairWalk_* walk, const Model_* model, const double* const ex[kStates],
                    double out[kStates], long long* factors) {
  WalkBody(walk, model, ex, out, factors);
}

void WalkSteps(PairWalk_* walk, const Model_* model, double out[kStates], long long* factors) {
  const double* ex[kStates];
  FindExps(walk, model->eval, ex);
  walk->partial.resize(static_cast<size_t>(kStates) * walk->steps.size());
  *factors = 0;
  if (HasAvx()) {
    WalkStepsAvx(walk, model, ex, out, factors);
  } else {
    WalkStepsPlain(walk, model, ex, out, factors);
  }
}

}  // namespace

namespace {

// GetPWLike's recursion with each node's vector rescaled as the walk rescales
// it; *factors gains the factors taken.
double* PairLikeScaled(TreeNode_* node, const int* split1, const int* split2, int site1,
                       int site2, const Model_* model, TreeNode_* from, long long* factors) {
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
    for (TreeNode_* side : Neighbours(node)) {
      if (side == nullptr || side == from) continue;
      double* c = PairLikeScaled(side, split1, split2, site1, site2, model, node, factors);
      for (int i = 0; i < kStates; i++) l[i] *= c[i];
      freedvec(c);
    }
  }
  *factors += RescalePartial(l, kStates);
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

}  // namespace

double* GetPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  const Model_* model, TreeNode_* from) {
  long long factors = 0;
  double* l = PairLikeScaled(node, split1, split2, site1, site2, model, from, &factors);
  if (l != nullptr && factors != 0) {
    for (int i = 0; i < kStates; i++) l[i] = Unscale(l[i], factors);
  }
  return l;
}

void PlanPairWalk(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  PairWalk_* walk) {
  walk->node = node;
  walk->split1 = split1;
  walk->split2 = split2;
  walk->site1 = site1;
  walk->site2 = site2;
  walk->steps.clear();
  walk->sides.clear();
  walk->exps.clear();
  walk->last.valid = false;
  walk->kept.valid = false;
  if (node != nullptr) PlanBelow(node, nullptr, walk);
}

namespace {

bool SameModel(const PairEvaluation_& e, const double q[16], const double pi[4]) {
  return e.valid && std::memcmp(e.q, q, sizeof e.q) == 0 &&
         std::memcmp(e.pi, pi, sizeof e.pi) == 0;
}

}  // namespace

double PairWalkLnL(PairWalk_* walk, Model_* model) {
  double q[kStates * kStates];
  FillPQ(model, 0, q);
  double l[kStates] = {1.0, 1.0, 1.0, 1.0};
  long long factors = 0;
  const PairEvaluation_* known = nullptr;
  if (loudness <= 1) {
    if (SameModel(walk->last, q, model->pi)) {
      known = &walk->last;
    } else if (SameModel(walk->kept, q, model->pi)) {
      walk->last = walk->kept;
      known = &walk->last;
    }
  }
  if (known != nullptr) {
    factors = known->factors;
    for (int i = 0; i < kStates; i++) {
      l[i] = known->vector[i];
      model->eval[i] = known->eval[i];
      for (int j = 0; j < kStates; j++) {
        model->evec[i][j] = known->evec[i * kStates + j];
        model->ievec[i][j] = known->ievec[i * kStates + j];
      }
    }
  } else {
    PairEvaluation_& e = walk->last;
    std::memcpy(e.q, q, sizeof e.q);
    std::memcpy(e.pi, model->pi, sizeof e.pi);
    Decompose(model, q, 0);
    if (loudness > 1) {
      double* traced = PairLikeScaled(walk->node, walk->split1, walk->split2, walk->site1,
                                      walk->site2, model, nullptr, &factors);
      if (traced != nullptr) {
        for (int i = 0; i < kStates; i++) l[i] = traced[i];
        freedvec(traced);
      }
    } else if (!walk->steps.empty()) {
      WalkSteps(walk, model, l, &factors);
    }
    e.factors = factors;
    for (int i = 0; i < kStates; i++) {
      e.vector[i] = l[i];
      e.eval[i] = model->eval[i];
      for (int j = 0; j < kStates; j++) {
        e.evec[i * kStates + j] = model->evec[i][j];
        e.ievec[i * kStates + j] = model->ievec[i][j];
      }
    }
    e.valid = true;
  }
  const int site1 = walk->site1;
  const int site2 = walk->site2;
  const double* pi = model->pi;
  const double like = l[0] * pi[0] + l[1] * pi[1] + l[2] * pi[2] + l[3] * pi[3];
  if (loudness > 0) {
    fprintf(stderr,
            "%d %d: %lf %lf %lf %lf; %lf (%lf); %lf %lf %lf %lf; %lf %lf %lf %lf\n", site1,
            site2, l[0], l[1], l[2], l[3], like, std::log(like), pi[0], pi[1], pi[2], pi[3],
            model->rates[0], model->rates[1], model->rates[2], model->rates[3]);
  }
  return ScaledLog(like, factors);
}

void AllowAvxPairWalk(bool allow) {
  avxAllowed.store(allow, std::memory_order_relaxed);
}

void KeepPairEvaluation(PairWalk_* walk) {
  walk->kept = walk->last;
}

double CalcPWLike(TreeNode_* node, const int* split1, const int* split2, int site1, int site2,
                  Model_* model) {
  PairWalk_ walk;
  PlanPairWalk(node, split1, split2, site1, site2, &walk);
  return PairWalkLnL(&walk, model);
}

}  // namespace talwick
