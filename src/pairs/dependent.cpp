#include "pairs/dependent.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/MatrixFunctions>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <limits>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

constexpr int kStates = 4;

// The tip's pair state, or -1 for missing data.
int TipPairState(const TreeNode_* node, const int* split1, const int* split2, int site1,
                 int site2) {
  const auto r1 = static_cast<unsigned char>(node->seq[site1]);
  const auto r2 = static_cast<unsigned char>(node->seq[site2]);
  const int residue1 = frombase(r1);
  const int residue2 = frombase(r2);
  if (std::ispunct(r1) || std::ispunct(r2) || residue1 >= kNumResidues ||
      residue2 >= kNumResidues) {
    return -1;
  }
  return 2 * (split1[residue1] == 2 ? 1 : 0) + (split2[residue2] == 2 ? 1 : 0);
}

int PlanBelow(TreeNode_* node, TreeNode_* from, const int* split1, const int* split2, int site1,
              int site2, DependentTree_* tree) {
  std::vector<int> below;
  for (TreeNode_* side : Neighbours(node)) {
    if (side == nullptr || side == from) continue;
    below.push_back(PlanBelow(side, node, split1, split2, site1, site2, tree));
  }
  const int index = static_cast<int>(tree->parent.size());
  tree->parent.push_back(-1);
  tree->length.push_back(from != nullptr ? getdist(node, from) : 0.0);
  const bool isTip = below.empty();
  tree->tip.push_back(isTip ? 1 : 0);
  tree->nodes.push_back(node);
  tree->state.push_back(isTip && node->seq != nullptr
                            ? TipPairState(node, split1, split2, site1, site2)
                            : -1);
  for (int b : below) tree->parent[b] = index;
  return index;
}

using Matrix4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
using CMatrix4 = Eigen::Matrix<std::complex<double>, 4, 4>;

// Q's eigen-decomposition when it reproduces Q well; else the matrix
// exponential of every branch is taken by Eigen's scaling and squaring.
struct Decomposition_ {
  bool usable = false;
  bool real = false;
  Eigen::Vector4d values;
  Matrix4 vectors;
  Matrix4 inverse;
  Eigen::Vector4cd cvalues;
  CMatrix4 cvectors;
  CMatrix4 cinverse;
};

Decomposition_ Decompose(const Matrix4& q) {
  Decomposition_ d;
  Eigen::EigenSolver<Eigen::Matrix4d> solver(q, true);
  if (solver.info() != Eigen::Success) return d;
  const Eigen::Vector4cd values = solver.eigenvalues();
  const CMatrix4 vectors = solver.eigenvectors();
  Eigen::FullPivLU<CMatrix4> lu(vectors);
  if (!lu.isInvertible()) return d;
  const CMatrix4 inverse = lu.inverse();
  const CMatrix4 back = vectors * values.asDiagonal() * inverse;
  const double scale = std::max(1.0, q.cwiseAbs().maxCoeff());
  // An ill-conditioned eigenvector matrix (Q nearly defective) loses digits:
  // such a Q takes the exponential instead.
  const double condition = vectors.cwiseAbs().maxCoeff() * inverse.cwiseAbs().maxCoeff();
  if (!((back - q.cast<std::complex<double>>()).cwiseAbs().maxCoeff() <= 1e-10 * scale) ||
      !(condition < 1e6)) {
    return d;
  }
  d.usable = true;
  d.real = values.imag().cwiseAbs().maxCoeff() == 0.0;
  if (d.real) {
    d.values = values.real();
    d.vectors = vectors.real();
    d.inverse = inverse.real();
  } else {
    d.cvalues = values;
    d.cvectors = vectors;
    d.cinverse = inverse;
  }
  return d;
}

void BranchMatrix(const Decomposition_& d, const Matrix4& q, double t, double p[16]) {
  Eigen::Map<Matrix4> out(p);
  if (!d.usable) {
    const Matrix4 qt = q * t;
    out = qt.exp();
  } else if (d.real) {
    Eigen::Vector4d e;
    for (int k = 0; k < kStates; k++) e[k] = std::exp(d.values[k] * t);
    out = d.vectors * e.asDiagonal() * d.inverse;
  } else {
    Eigen::Vector4cd e;
    for (int k = 0; k < kStates; k++) e[k] = std::exp(d.cvalues[k] * t);
    out = (d.cvectors * e.asDiagonal() * d.cinverse).real();
  }
  for (int k = 0; k < 16; k++) p[k] = std::max(p[k], 0.0);
}

Matrix4 QMatrix(const double rates[8]) {
  double q[16];
  DependentQ(rates, q);
  return Eigen::Map<const Matrix4>(q);
}

// ---- the bounded quasi-Newton search over log-rates ----

constexpr int kMostIterations = 300;
constexpr size_t kGridStarts = 3;  // dependent searches from the grid's best points
constexpr double kGradientStep = 1e-6;

struct Search_ {
  const DependentTree_* tree;
  DependentRoot root;
  bool dependent;  // eight rates, else four
  double low;      // the range of the log-rates
  double high;
  long long evaluations = 0;
  double Clamp(double x) const { return std::min(high, std::max(low, x)); }
  int size() const { return dependent ? 8 : 4; }
  // -lnL at log-rates x.
  double operator()(const std::vector<double>& x) {
    double rates[8];
    double r[8];
    for (int k = 0; k < size(); k++) r[k] = std::exp(x[k]);
    if (dependent) {
      std::copy(r, r + 8, rates);
    } else {
      IndependentRates(r, rates);
    }
    evaluations++;
    const double lnl = DependentLnL(*tree, rates, root);
    return std::isfinite(lnl) ? -lnl : std::numeric_limits<double>::infinity();
  }
};

std::vector<double> Gradient(Search_& f, const std::vector<double>& x, double fx) {
  std::vector<double> g(x.size());
  std::vector<double> y = x;
  for (size_t k = 0; k < x.size(); k++) {
    const double h = x[k] + kGradientStep <= f.high ? kGradientStep : -kGradientStep;
    y[k] = x[k] + h;
    g[k] = (f(y) - fx) / h;
    y[k] = x[k];
  }
  return g;
}

struct Result_ {
  std::vector<double> x;
  double value = 0.0;
  bool reachedLimit = false;
};

// Minimises f from x (inside the box) by BFGS with a projected backtracking
// line search: a coordinate at a bound whose descent leads out stays there.
Result_ Minimise(Search_& f, std::vector<double> x) {
  const size_t n = x.size();
  for (double& v : x) v = f.Clamp(v);
  const double kLow = f.low;
  const double kHigh = f.high;
  double fx = f(x);
  std::vector<double> g = Gradient(f, x, fx);
  std::vector<double> h(n * n, 0.0);
  auto resetH = [&] {
    std::fill(h.begin(), h.end(), 0.0);
    for (size_t i = 0; i < n; i++) h[i * n + i] = 1.0;
  };
  resetH();
  bool fresh = true;
  int quiet = 0;  // iterations in a row that gained almost nothing
  Result_ result;
  int iteration = 0;
  for (; iteration < kMostIterations; iteration++) {
    std::vector<double> d(n, 0.0);
    for (size_t i = 0; i < n; i++) {
      for (size_t j = 0; j < n; j++) d[i] -= h[i * n + j] * g[j];
    }
    double slope = 0.0;
    double largest = 0.0;
    for (size_t i = 0; i < n; i++) {
      if ((x[i] <= kLow && d[i] < 0.0) || (x[i] >= kHigh && d[i] > 0.0)) d[i] = 0.0;
      slope += g[i] * d[i];
      largest = std::max(largest, std::fabs(d[i]));
    }
    if (!(slope < 0.0)) {
      if (fresh) break;  // no descent left inside the box
      resetH();
      fresh = true;
      continue;
    }
    // At most 3 log units in one step.
    double alpha = largest > 3.0 ? 3.0 / largest : 1.0;
    std::vector<double> trial(n);
    double ft = fx;
    bool moved = false;
    for (int tries = 0; tries < 40; tries++) {
      double decrease = 0.0;
      for (size_t i = 0; i < n; i++) {
        trial[i] = f.Clamp(x[i] + alpha * d[i]);
        decrease += g[i] * (trial[i] - x[i]);
      }
      ft = f(trial);
      if (ft <= fx + 1e-4 * decrease && ft <= fx) {
        moved = true;
        break;
      }
      alpha *= 0.5;
    }
    if (!moved) {
      if (fresh) break;
      resetH();
      fresh = true;
      continue;
    }
    const std::vector<double> gt = Gradient(f, trial, ft);
    std::vector<double> s(n), y(n);
    double sy = 0.0;
    for (size_t i = 0; i < n; i++) {
      s[i] = trial[i] - x[i];
      y[i] = gt[i] - g[i];
      sy += s[i] * y[i];
    }
    const double gain = fx - ft;
    x = trial;
    g = gt;
    fx = ft;
    if (sy > 1e-12) {
      // H <- (I - rho s y') H (I - rho y s') + rho s s'
      const double rho = 1.0 / sy;
      std::vector<double> hy(n, 0.0);
      for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) hy[i] += h[i * n + j] * y[j];
      }
      double yhy = 0.0;
      for (size_t i = 0; i < n; i++) yhy += y[i] * hy[i];
      for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
          h[i * n + j] += -rho * (hy[i] * s[j] + s[i] * hy[j]) +
                          (rho * rho * yhy + rho) * s[i] * s[j];
        }
      }
      fresh = false;
    }
    double projected = 0.0;
    for (size_t i = 0; i < n; i++) {
      if ((x[i] <= kLow && g[i] > 0.0) || (x[i] >= kHigh && g[i] < 0.0)) continue;
      projected = std::max(projected, std::fabs(g[i]));
    }
    quiet = gain < 1e-9 ? quiet + 1 : 0;
    if (projected < 1e-5 || quiet >= 3) break;
  }
  result.reachedLimit = iteration >= kMostIterations;
  result.x = x;
  result.value = fx;
  return result;
}

bool AtBound(const Search_& f, const std::vector<double>& x) {
  for (double v : x) {
    if (v <= f.low + 1e-6 || v >= f.high - 1e-6) return true;
  }
  return false;
}

}  // namespace

TreeNode_* DependentRootNode(TreeNode_* node) {
  if (node == nullptr || !IsTip(node)) return node;
  for (TreeNode_* side : Neighbours(node)) {
    if (side != nullptr) return side;
  }
  return node;
}

DependentTree_ PlanDependentTree(TreeNode_* node, const int* split1, const int* split2,
                                 int site1, int site2) {
  DependentTree_ tree;
  TreeNode_* root = DependentRootNode(node);
  if (root != nullptr) PlanBelow(root, nullptr, split1, split2, site1, site2, &tree);
  return tree;
}

void DependentQ(const double rates[8], double q[16]) {
  std::fill(q, q + 16, 0.0);
  q[0 * 4 + 1] = rates[0];
  q[0 * 4 + 2] = rates[1];
  q[1 * 4 + 0] = rates[2];
  q[1 * 4 + 3] = rates[3];
  q[2 * 4 + 0] = rates[4];
  q[2 * 4 + 3] = rates[5];
  q[3 * 4 + 1] = rates[6];
  q[3 * 4 + 2] = rates[7];
  for (int a = 0; a < kStates; a++) {
    double sum = 0.0;
    for (int b = 0; b < kStates; b++) sum += b != a ? q[a * 4 + b] : 0.0;
    q[a * 4 + a] = -sum;
  }
}

void IndependentRates(const double four[4], double rates[8]) {
  const double gain1 = four[0], loss1 = four[1], gain2 = four[2], loss2 = four[3];
  rates[0] = gain2;
  rates[1] = gain1;
  rates[2] = loss2;
  rates[3] = gain1;
  rates[4] = loss1;
  rates[5] = gain2;
  rates[6] = loss1;
  rates[7] = loss2;
}

void StationaryOf(const double q[16], double pi[4]) {
  // pi Q = 0 with the entries summing to 1: Q' pi' = 0, one equation
  // replaced by the sum.
  Eigen::Matrix4d a = Eigen::Map<const Matrix4>(q).transpose();
  a.row(3).setOnes();
  Eigen::Vector4d b(0.0, 0.0, 0.0, 1.0);
  const Eigen::Vector4d x = a.fullPivLu().solve(b);
  for (int k = 0; k < kStates; k++) pi[k] = std::max(0.0, x[k]);
  const double sum = pi[0] + pi[1] + pi[2] + pi[3];
  for (int k = 0; k < kStates; k++) pi[k] = sum > 0.0 ? pi[k] / sum : 0.25;
}

void TransitionMatrix(const double q[16], double t, double p[16]) {
  const Matrix4 qt = Eigen::Map<const Matrix4>(q) * t;
  Eigen::Map<Matrix4> out(p);
  out = qt.exp();
}

double DependentLnL(const DependentTree_& tree, const double rates[8], DependentRoot root) {
  const int count = static_cast<int>(tree.parent.size());
  if (count == 0) return 0.0;
  const Matrix4 q = QMatrix(rates);
  const Decomposition_ d = Decompose(q);
  // Partial likelihoods, four per node, each node's gathered from below.
  std::vector<std::array<double, 4>> partial(count, {1.0, 1.0, 1.0, 1.0});
  for (int k = 0; k < count; k++) {
    if (tree.tip[k] && tree.state[k] >= 0) {
      partial[k] = {0.0, 0.0, 0.0, 0.0};
      partial[k][tree.state[k]] = 1.0;
    }
  }
  double logScale = 0.0;
  double p[16];
  for (int k = 0; k < count; k++) {
    std::array<double, 4>& l = partial[k];
    if (!tree.tip[k]) {
      const double most = std::max(std::max(l[0], l[1]), std::max(l[2], l[3]));
      if (!(most > 0.0)) return -std::numeric_limits<double>::infinity();
      for (double& v : l) v /= most;
      logScale += std::log(most);
    }
    const int up = tree.parent[k];
    if (up < 0) continue;
    BranchMatrix(d, q, tree.length[k], p);
    std::array<double, 4>& target = partial[up];
    for (int a = 0; a < kStates; a++) {
      double sum = 0.0;
      for (int b = 0; b < kStates; b++) sum += p[a * 4 + b] * l[b];
      target[a] *= sum;
    }
  }
  double prior[4] = {0.25, 0.25, 0.25, 0.25};
  if (root == DependentRoot::kStationary) {
    double qq[16];
    DependentQ(rates, qq);
    StationaryOf(qq, prior);
  }
  const std::array<double, 4>& top = partial[count - 1];
  double sum = 0.0;
  for (int a = 0; a < kStates; a++) sum += prior[a] * top[a];
  return std::log(sum) + logScale;
}

double DependentRateHigh(const DependentTree_& tree) {
  const int count = static_cast<int>(tree.parent.size());
  std::vector<double> depth(count, 0.0);
  double height = 0.0;
  for (int k = count - 1; k >= 0; k--) {  // every parent before its children
    if (tree.parent[k] >= 0) depth[k] = depth[tree.parent[k]] + tree.length[k];
    height = std::max(height, depth[k]);
  }
  return height > 0.0 ? std::max(kRateHeightFactor * height, 1.0) : kRateHeightFactor;
}

DependentFit_ FitDependent(const DependentTree_& tree, DependentRoot root,
                           const double start[4]) {
  DependentFit_ fit;
  // Independent: from the single-site rates (gain = rate (1 - f1), loss =
  // rate f1, as the two-state model has them) and from one rate of 1 for all.
  const double high = DependentRateHigh(tree);
  Search_ independent{&tree, root, false, std::log(kDependentRateLow), std::log(high)};
  std::vector<std::vector<double>> starts;
  auto logOf = [&](double v) {
    return independent.Clamp(std::log(std::max(v, kDependentRateLow)));
  };
  {
    const double r1 = start[0], f1 = start[1], r2 = start[2], f2 = start[3];
    starts.push_back({logOf(r1 * (1.0 - f1)), logOf(r1 * f1), logOf(r2 * (1.0 - f2)),
                      logOf(r2 * f2)});
  }
  starts.push_back({0.0, 0.0, 0.0, 0.0});
  Result_ best;
  best.value = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& s : starts) {
    Result_ r = Minimise(independent, s);
    if (r.value < best.value) best = r;
  }
  for (int k = 0; k < 4; k++) fit.independent[k] = std::exp(best.x[k]);
  fit.independentLnL = -best.value;
  fit.atBound = AtBound(independent, best.x);
  fit.reachedLimit = best.reachedLimit;
  // Dependent: from the independent optimum, and from the best few of a
  // grid around it.  Each of the four kinds of change (a gain or a loss of
  // either site) has two rates, one for each class of the other site; the
  // grid takes each kind as it is, or with one of its two rates 100 times
  // lower and the other twice as high (3^4 points, one evaluation each):
  // optima with rates near 0 lie far from independence.
  Search_ dependent{&tree, root, true, independent.low, independent.high};
  double tied[8];
  IndependentRates(fit.independent, tied);
  std::vector<double> from(8);
  for (int k = 0; k < 8; k++) from[k] = dependent.Clamp(std::log(tied[k]));
  Result_ bestDependent;
  bestDependent.x = from;
  bestDependent.value = best.value;  // the independent optimum is a dependent model
  // The two rates of each kind: second site's gain, first site's gain,
  // second site's loss, first site's loss (the other site in class 1, in 2).
  constexpr int kKinds[4][2] = {{0, 5}, {1, 3}, {2, 7}, {4, 6}};
  const double low = std::log(0.01);
  const double high2 = std::log(2.0);
  std::vector<std::pair<double, std::vector<double>>> grid;
  for (int code = 1; code < 81; code++) {
    std::vector<double> x = from;
    int rest = code;
    for (const auto& kind : kKinds) {
      const int choice = rest % 3;
      rest /= 3;
      if (choice == 1) x[kind[0]] += low, x[kind[1]] += high2;
      if (choice == 2) x[kind[0]] += high2, x[kind[1]] += low;
    }
    for (double& v : x) v = dependent.Clamp(v);
    grid.emplace_back(dependent(x), x);
  }
  std::sort(grid.begin(), grid.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::vector<double>> dependentStarts = {from};
  for (size_t k = 0; k < grid.size() && k < kGridStarts; k++) {
    dependentStarts.push_back(grid[k].second);
  }
  for (const std::vector<double>& s : dependentStarts) {
    Result_ r = Minimise(dependent, s);
    if (r.value < bestDependent.value) bestDependent = r;
  }
  for (int k = 0; k < 8; k++) fit.rates[k] = std::exp(bestDependent.x[k]);
  fit.dependentLnL = -bestDependent.value;
  if (fit.dependentLnL < fit.independentLnL) fit.dependentLnL = fit.independentLnL;
  fit.atBound = fit.atBound || AtBound(dependent, bestDependent.x);
  fit.reachedLimit = fit.reachedLimit || bestDependent.reachedLimit;
  double q[16];
  DependentQ(fit.rates, q);
  StationaryOf(q, fit.pi);
  fit.evaluations = independent.evaluations + dependent.evaluations;
  return fit;
}

DependentFit_ FitDependentPair(TreeNode_* node, const int* split1, const int* split2, int site1,
                               int site2, DependentRoot root, const double start[4]) {
  const DependentTree_ tree = PlanDependentTree(node, split1, split2, site1, site2);
  return FitDependent(tree, root, start);
}

void ReportedRates(const double rates[8], double reported[4]) {
  reported[0] = rates[0] + rates[2];  // second site, first in class 1
  reported[1] = rates[1] + rates[4];  // first site, second in class 1
  reported[2] = rates[3] + rates[6];  // first site, second in class 2
  reported[3] = rates[5] + rates[7];  // second site, first in class 2
}

namespace {

void WriteBelow(FILE* out, TreeNode_* node, TreeNode_* from) {
  std::vector<TreeNode_*> below;
  for (TreeNode_* side : Neighbours(node)) {
    if (side != nullptr && side != from) below.push_back(side);
  }
  if (!below.empty()) {
    fputc('(', out);
    for (size_t k = 0; k < below.size(); k++) {
      if (k > 0) fputc(',', out);
      WriteBelow(out, below[k], node);
    }
    fputc(')', out);
  } else {
    fputs(node->name, out);
  }
  if (from != nullptr) fprintf(out, ":%.17g", getdist(node, from));
}

}  // namespace

void WriteDependentTree(FILE* out, TreeNode_* node) {
  TreeNode_* root = DependentRootNode(node);
  if (root != nullptr) WriteBelow(out, root, nullptr);
  fputs(";\n", out);
}

}  // namespace talwick
