#include "likelihood/likelihood.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/alloc.h"
#include "base/fatal.h"
#include "base/aalist.h"
#include "likelihood/scaling.h"
#include "tree/tables.h"

namespace talwick {

namespace {

// The site's matrix of the branch between a and its neighbour b: a's own when
// b is a's up, else b's when a is b's up.
double** BranchMatrix(const TreeNode_* a, const TreeNode_* b, int site) {
  const TreeNode_* holder = nullptr;
  if (a->up == b) {
    holder = a;
  } else if (b->up == a) {
    holder = b;
  } else {
    FatalExit(kExitTreeLinks, stderr, "Error in tree connectivity, likelihood calcs.\n");
  }
  if (holder->pmat == nullptr) {
    FatalExit(kExitModelStorage, stderr,
           "Error--Likelihood of a site whose model doesn't exist (node %d).\n", holder->id);
  }
  return holder->pmat[site];
}

// out[i] = sum over j of m[i][j] * in[j]: the vector at one end of a branch
// from the vector at the other end.
void AcrossBranch(double** m, const double* in, double* out, int nstates) {
  for (int i = 0; i < nstates; i++) {
    double sum = 0.0;
    for (int j = 0; j < nstates; j++) sum += m[i][j] * in[j];
    out[i] = sum;
  }
}

void Fill(double* v, double value, int nstates) {
  for (int i = 0; i < nstates; i++) v[i] = value;
}

void Copy(const double* from, double* to, int nstates) {
  for (int i = 0; i < nstates; i++) to[i] = from[i];
}

// The tip's letter at the site, its residue index (20 for none) and its class
// in the split row (0 when the letter is no residue or has no class).
struct TipLetter {
  char letter;
  int residue;
  int klass;
};

// Whether a letter of a sequence is punctuation, looked up once per process.
struct LetterTable {
  bool punct[256];
  LetterTable() {
    for (int c = 0; c < 256; c++) punct[c] = std::ispunct(c) != 0;
  }
};

const LetterTable& Letters() {
  static const LetterTable table;
  return table;
}

TipLetter ReadTip(const TreeNode_* node, const int* splitRow, int site) {
  TipLetter tip;
  tip.letter = node->seq[site];
  tip.residue = ResidueIndexOfByte()[static_cast<unsigned char>(tip.letter)];
  tip.klass = tip.residue < kNumResidues ? splitRow[tip.residue] : 0;
  return tip;
}

// The observation vector: one state for a residue of class 1 or 2 (within
// nstates), every state otherwise (a gap, a lower-case letter, 'B', a digit).
void Observe(const TipLetter& tip, double* p, int nstates) {
  const bool known = !Letters().punct[static_cast<unsigned char>(tip.letter)] && tip.klass >= 1 &&
                     tip.klass <= nstates;
  if (!known) {
    Fill(p, 1.0, nstates);
    return;
  }
  Fill(p, 0.0, nstates);
  p[tip.klass - 1] = 1.0;
}

void CheckStates(int nstates) {
  if (nstates < 1 || nstates > kMaxStates) {
    FatalExit(kExitFailure, stderr, "Likelihood asked for %d states; 1 to %d can be held.\n", nstates,
           kMaxStates);
  }
}

// The node's stored vector for the side of neighbour.
double* SideVector(TreeNode_* node, const TreeNode_* neighbour, int site) {
  if (neighbour == node->left) return node->lleft[site];
  if (neighbour == node->right) return node->lright[site];
  return node->lup[site];
}

void LikeInto(TreeNode_* node, const int* splitRow, int site, int nstates, TreeNode_* from,
              double* out, long long* factors);

// Computes the vector of one side of node away from the start into the
// node's stored vector for that side.  A side with no neighbour holds ones.
void TakeSide(TreeNode_* node, TreeNode_* neighbour, double* stored, const int* splitRow, int site,
              int nstates, long long* factors) {
  if (neighbour == nullptr) {
    Fill(stored, 1.0, nstates);
  } else {
    LikeInto(neighbour, splitRow, site, nstates, node, stored, factors);
  }
}

// The end of LikeInto once every side is stored: the node's vector p, the
// product of its observation (ones for an inner node) and its stored sides
// away from `from` in the order left, right, up; p rescaled; then p itself
// (at the start) or p across the branch to from into out.  Kept apart from
// the recursion so that a level of a deep tree's walk takes little stack.
[[gnu::noinline]] void FinishNode(TreeNode_* node, TreeNode_* from, double** toFrom, int site,
                                  int nstates, double* out, long long* factors) {
  double p[kMaxStates + 1];
  if (node->seq != nullptr) {
    Copy(node->lleft[site], p, nstates);
    if (from == nullptr && node->up != nullptr) {
      for (int i = 0; i < nstates; i++) p[i] *= node->lup[site][i];
    }
  } else {
    Fill(p, 1.0, nstates);
    const double* const sides[3] = {node->lleft[site], node->lright[site], node->lup[site]};
    const std::array<TreeNode_*, 3> neighbours = Neighbours(node);
    for (int s = 0; s < 3; s++) {
      if (neighbours[s] == from) continue;
      for (int i = 0; i < nstates; i++) p[i] *= sides[s][i];
    }
  }
  *factors += RescalePartial(p, nstates);
  const int second = nstates > 1;
  if (from == nullptr) {
    if (loudness > 1) {
      fprintf(stderr, "pl0: %f pl1 %f site %d dist %lf\n", p[0], p[second], node->id,
              node->distance);
    }
    Copy(p, out, nstates);
    return;
  }
  AcrossBranch(toFrom, p, out, nstates);
  if (loudness > 1) {
    fprintf(stderr, "rl0: %f rl1 %f site %d dist %lf\n", out[0], out[second], node->id,
            node->distance);
  }
}

// The tip's observation into its left and right vectors.
[[gnu::noinline]] void ObserveTip(TreeNode_* node, const int* splitRow, int site, int nstates) {
  const TipLetter tip = ReadTip(node, splitRow, site);
  double* const p = node->lleft[site];
  Observe(tip, p, nstates);
  Copy(p, node->lright[site], nstates);
  if (loudness > 1) {
    fprintf(stderr, "pl0: %f pf1 %f site %d seq %c fb %d ss %d\n", p[0], p[nstates > 1], site,
            tip.letter, tip.residue, tip.klass - 1);
  }
}

// Every side's vector of an inner node at loudness above 1.
[[gnu::noinline]] void TraceSides(const TreeNode_* node, int site, int nstates) {
  const double* l = node->lleft[site];
  const double* r = node->lright[site];
  const double* u = node->lup[site];
  const int second = nstates > 1;
  fprintf(stderr, "ll0: %f ll1 %f lr0: %f lr1 %f lu0: %f lu1 %f site %d seq %c fb %d ss %d\n",
          l[0], l[second], r[0], r[second], u[0], u[second], site, ' ', kNumResidues, -1);
}

// GetLike's work with the result in out (nstates entries); node is not null.
// Each side's vector is computed straight into the node's stored vector for
// that side, and the node's own vector is formed from them at the end
// (FinishNode): an evaluation takes no storage once the node's tables exist,
// and a level of the walk little stack.  Each node's vector is rescaled when
// it falls below the threshold (RescalePartial); *factors gains the factors
// taken, and out and the stored side vectors hold the rescaled values.
void LikeInto(TreeNode_* node, const int* splitRow, int site, int nstates, TreeNode_* from,
              double* out, long long* factors) {
  CheckStates(nstates);
  if (loudness > 1) fprintf(stderr, "GetLike visiting node %d; states %d\n", node->id, nstates);
  // The branch back to from is checked before going further, so links that
  // disagree end the run instead of leading the walk round a loop.
  double** toFrom = from != nullptr ? BranchMatrix(node, from, site) : nullptr;
  EnsureLikeRows(node, nstates, site + 1);
  if (node->seq != nullptr) {
    ObserveTip(node, splitRow, site, nstates);
    // A tip at the start takes the rest of the tree through its up side.
    if (from == nullptr && node->up != nullptr) {
      TakeSide(node, node->up, node->lup[site], splitRow, site, nstates, factors);
    }
  } else {
    if (node->left != from) {
      TakeSide(node, node->left, node->lleft[site], splitRow, site, nstates, factors);
      if (loudness > 1) {
        fprintf(stderr, "%d %d %d %d %d\n", nstates, RecordTag(out), NodeTag(node),
                RecordTag(node->lleft[site]), NodeTag(node->left));
      }
    }
    if (node->right != from) {
      TakeSide(node, node->right, node->lright[site], splitRow, site, nstates, factors);
    }
    if (node->up != from) {
      TakeSide(node, node->up, node->lup[site], splitRow, site, nstates, factors);
    }
    if (loudness > 1) TraceSides(node, site, nstates);
  }
  FinishNode(node, from, toFrom, site, nstates, out, factors);
}

// Entry k of a node's table at the site, or 0 for a table never made (or
// made for fewer sites or states).
double TableEntry(const double* const* table, int site, int k) {
  if (site < 0 || site >= RowTableRows(table) || k >= RowTableCols(table)) return 0.0;
  return table[site][k];
}

}  // namespace

double* GetLikeScaled(TreeNode_* node, const int* splitRow, int site, int nstates,
                      TreeNode_* from, long long* factors) {
  *factors = 0;
  if (node == nullptr) return nullptr;
  CheckStates(nstates);
  double* result = dvec(nstates);
  LikeInto(node, splitRow, site, nstates, from, result, factors);
  return result;
}

double* GetLike(TreeNode_* node, const int* splitRow, int site, int nstates, TreeNode_* from) {
  long long factors = 0;
  double* result = GetLikeScaled(node, splitRow, site, nstates, from, &factors);
  if (factors != 0) {
    for (int i = 0; i < nstates; i++) result[i] = Unscale(result[i], factors);
  }
  return result;
}

namespace {

// PostTraverse's steps at node before its walk goes on: the node's tables,
// the trace, and its vector of the side of from, from down.
[[gnu::noinline]] void EnterNode(TreeNode_* node, const double* down, int site, int nstates,
                                 TreeNode_* from) {
  CheckStates(nstates);
  EnsureLikeRows(node, nstates, site + 1);
  if (loudness > 1) {
    const int second = nstates > 1;
    fprintf(stderr, "PostTraverse visiting node %d\n", node->id);
    fprintf(stderr, "%d states, priors: %lf %lf\n", nstates, down[0], down[second]);
    fprintf(stderr, "L: %lf %lf  R: %lf %lf U: %lf %lf\n", node->lleft[site][0],
            node->lleft[site][second], node->lright[site][0], node->lright[site][second],
            node->lup[site][0], node->lup[site][second]);
  }
  if (from != nullptr) {
    AcrossBranch(BranchMatrix(node, from, site), down, SideVector(node, from, site), nstates);
  }
}

// Enters the neighbour of node on side s (0 left, 1 right, 2 up) with the
// product of node's two other side vectors.
[[gnu::noinline]] void SendDown(TreeNode_* node, int s, TreeNode_* neighbour, int site,
                                int nstates) {
  const double* const l = node->lleft[site];
  const double* const r = node->lright[site];
  const double* const u = node->lup[site];
  const double* const a[3] = {u, l, l};
  const double* const b[3] = {r, u, r};
  double product[kMaxStates + 1];
  for (int i = 0; i < nstates; i++) product[i] = a[s][i] * b[s][i];
  // The vectors towards the tips are rescaled ones: so is this one.  A
  // node's side vectors then each carry their own factors, the same for
  // every state, which a ratio of two sums over its states cancels.
  RescalePartial(product, nstates);
  EnterNode(neighbour, product, site, nstates, node);
}

// The walk of PostTraverse beyond node, entered already.  A level of a deep
// tree's walk takes little stack: the vectors live in SendDown.
void PostWalk(TreeNode_* node, int site, int nstates, TreeNode_* from) {
  const std::array<TreeNode_*, 3> neighbours = Neighbours(node);
  for (int s = 0; s < 3; s++) {
    TreeNode_* next = neighbours[s];
    if (next == from || next == nullptr) continue;
    SendDown(node, s, next, site, nstates);
    PostWalk(next, site, nstates, node);
  }
}

}  // namespace

void PostTraverse(TreeNode_* node, const double* down, int site, int nstates, TreeNode_* from) {
  if (node == nullptr) return;
  EnterNode(node, down, site, nstates, from);
  PostWalk(node, site, nstates, from);
}

namespace {

// The site's likelihood times 2^(256 * *factors), the factors the walk took.
double WholeTree(TreeNode_* node, const double* priors, const int* splitRow, int site, int nstates,
                 bool complete, long long* factors) {
  *factors = 0;
  if (node == nullptr) return 0.0;
  double p[kMaxStates + 1];
  LikeInto(node, splitRow, site, nstates, nullptr, p, factors);
  double likelihood = 0.0;
  for (int i = 0; i < nstates; i++) likelihood += p[i] * priors[i];
  if (complete) PostTraverse(node, priors, site, nstates, nullptr);
  return likelihood;
}

}  // namespace

// Every node's tables are made or grown as the walk reaches it.
double CalcLike(TreeNode_* node, const double* priors, const int* splitRow, int site, int nstates) {
  long long factors = 0;
  const double likelihood = WholeTree(node, priors, splitRow, site, nstates, false, &factors);
  return ScaledLog(likelihood, factors);
}

double CalcLike2(TreeNode_* node, const double* priors, const int* splitRow, int site,
                 int nstates) {
  long long factors = 0;
  const double likelihood = WholeTree(node, priors, splitRow, site, nstates, true, &factors);
  return factors == 0 ? likelihood : Unscale(likelihood, factors);
}

double CalcLogLike2(TreeNode_* node, const double* priors, const int* splitRow, int site,
                    int nstates) {
  long long factors = 0;
  const double likelihood = WholeTree(node, priors, splitRow, site, nstates, true, &factors);
  return ScaledLog(likelihood, factors);
}

void PrintLikes(FILE* file, const TreeNode_* node, const double* resFreqs, const int* splitRow,
                int nstates, int site, const TreeNode_* from) {
  if (from == nullptr) {
    fprintf(file, "%d residues split into %d states at site %d.\n", kNumResidues, nstates, site);
    fputs("Residues:\n", file);
    for (int r = 0; r < kNumResidues; r++) fprintf(file, "%7c ", AA_List[r]);
    fputs("\nFrequencies:\n", file);
    for (int r = 0; r < kNumResidues; r++) fprintf(file, "%7.5lf ", resFreqs[r]);
    fputs("\nSplit categories:\n", file);
    for (int r = 0; r < kNumResidues; r++) fprintf(file, "%7d ", splitRow[r]);
    fputs("\n", file);
  }
  if (node == nullptr) return;
  if (loudness > 1) {
    if (site >= 0 && site < MatrixTablePlanes(node->pmat)) {
      double** m = node->pmat[site];
      fprintf(file, "\nModel: 0: %11f %10f  1: %10f %10f Branch %f", m[0][0], m[0][1], m[1][0],
              m[1][1], node->distance);
    }
    if (node->seq != nullptr) {
      fprintf(file, "\nsequence (%d) at site %d: %c\n", node->id, site, node->seq[site]);
    }
    struct Side {
      const TreeNode_* neighbour;
      const char* format;
      const double* const* table;
    };
    const Side sides[3] = {
        {node->left, "\nNode %d likelihood from left (%d):\n", node->lleft},
        {node->right, "\nNode %d likelihood from right (%d):\n", node->lright},
        {node->up, "\nNode %d likelhood from up (%d):\n", node->lup}};
    for (const Side& side : sides) {
      if (side.neighbour == nullptr) continue;
      fprintf(file, side.format, node->id, side.neighbour->id);
      for (int i = 0; i < nstates; i++) fprintf(file, "%11.9f ", TableEntry(side.table, site, i));
    }
  }
  if (node->left != from) PrintLikes(file, node->left, resFreqs, splitRow, nstates, site, node);
  if (node->right != from) PrintLikes(file, node->right, resFreqs, splitRow, nstates, site, node);
  if (node->up != from) PrintLikes(file, node->up, resFreqs, splitRow, nstates, site, node);
  if (loudness > 1) fputs("\n", file);
}

void printlhdata(const TreeNode_* node, int site) {
  const double lc = node->lc != nullptr ? node->lc[site] : 0.0;
  const double lnc = node->lnc != nullptr ? node->lnc[site] : 0.0;
  fprintf(stderr, "%4d %4d %11f %11f %11f %11f %s\n", node->id, node->color, lc, lnc, lc - lnc,
          node->distance, node->name);
  // A table never computed shows 0 (and minus infinity as a logarithm).
  const double v[6] = {TableEntry(node->lleft, site, 0),  TableEntry(node->lleft, site, 1),
                       TableEntry(node->lright, site, 0), TableEntry(node->lright, site, 1),
                       TableEntry(node->lup, site, 0),    TableEntry(node->lup, site, 1)};
  fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", v[0], v[1], v[2], v[3], v[4], v[5]);
  fprintf(stderr, "\t%11f %11f %11f %11f %11f %11f \n", std::log(v[0]), std::log(v[1]),
          std::log(v[2]), std::log(v[3]), std::log(v[4]), std::log(v[5]));
  if (site >= 0 && site < MatrixTablePlanes(node->pmat)) {
    double** m = node->pmat[site];
    fprintf(stderr, "\t%11f %11f %11f %11f  \n", m[0][0], m[0][1], m[1][0], m[1][1]);
  }
}

}  // namespace talwick
