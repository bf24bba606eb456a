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
  const double scale = std::max(1.0, q.cwiseAbs().maxCoeff());
  // An ill-conditioned eigenvector matrix (Q nearly defective) loses digits:
  // such a Q takes the exponential instead.
  if (values.imag().cwiseAbs().maxCoeff() == 0.0) {
    const Matrix4 vectors = solver.eigenvectors().real();
    Matrix4 inverse;
    bool invertible = false;
    vectors.computeInverseWithCheck(inverse, invertible);
    if (!invertible) return d;
    const Eigen::Vector4d real = values.real();
    const Matrix4 back = vectors * real.asDiagonal() * inverse;
    const double condition = vectors.cwiseAbs().maxCoeff() * inverse.cwiseAbs().maxCoeff();
    if (!((back - q).cwiseAbs().maxCoeff() <= 1e-10 * scale) || !(condition < 1e6)) return d;
    d.usable = true;
    d.real = true;
    d.values = real;
    d.vectors = vectors;
    d.inverse = inverse;
    return d;
  }
  const CMatrix4 vectors = solver.eigenvectors();
  Eigen::FullPivLU<CMatrix4> lu(vectors);
  if (!lu.isInvertible()) return d;
  const CMatrix4 inverse = lu.inverse();
  const CMatrix4 back = vectors * values.asDiagonal() * inverse;
  const double condition = vectors.cwiseAbs().maxCoeff() * inverse.cwiseAbs().maxCoeff();
  if (!((back - q.cast<std::complex<double>>()).cwiseAbs().maxCoeff() <= 1e-10 * scale) ||
      !(condition < 1e6)) {
    return d;
  }
  d.usable = true;
  d.real = false;
  d.cvalues = values;
  d.cvectors = vectors;
  d.cinverse = inverse;
  return d;
}

// The message of one branch of length t to its upper node: P(t) l, where l
// holds the partial likelihoods of the node below (for a tip of known state,
// state >= 0, l is that state's unit vector).  With the decomposition,
// P(t) l = V diag(exp(lambda t)) (V^-1 l), taken in that order without
// forming P(t).  Every entry is kept at 0 or above.
void BranchMessage(const Decomposition_& d, const Matrix4& q, double t, int state,
                   const std::array<double, 4>& l, std::array<double, 4>* out) {
  if (!d.usable) {
    const Matrix4 qt = q * t;
    const Matrix4 p = qt.exp();
    for (int a = 0; a < kStates; a++) {
      double sum = 0.0;
      for (int b = 0; b < kStates; b++) sum += std::max(p(a, b), 0.0) * l[b];
      (*out)[a] = sum;
    }
    return;
  }
  if (d.real) {
    double w[4];
    for (int k = 0; k < kStates; k++) {
      double v;
      if (state >= 0) {
        v = d.inverse(k, state);
      } else {
        v = 0.0;
        for (int b = 0; b < kStates; b++) v += d.inverse(k, b) * l[b];
      }
      w[k] = v * std::exp(d.values[k] * t);
    }
    for (int a = 0; a < kStates; a++) {
      double sum = 0.0;
      for (int k = 0; k < kStates; k++) sum += d.vectors(a, k) * w[k];
      (*out)[a] = std::max(sum, 0.0);
    }
    return;
  }
  std::complex<double> w[4];
  for (int k = 0; k < kStates; k++) {
    std::complex<double> v;
    if (state >= 0) {
      v = d.cinverse(k, state);
    } else {
      v = 0.0;
      for (int b = 0; b < kStates; b++) v += d.cinverse(k, b) * l[b];
    }
    w[k] = v * std::exp(d.cvalues[k] * t);
  }
  for (int a = 0; a < kStates; a++) {
    double sum = 0.0;
    for (int k = 0; k < kStates; k++) sum += (d.cvectors(a, k) * w[k]).real();
    (*out)[a] = std::max(sum, 0.0);
  }
}

// The gradient pass: the likelihood's derivatives with respect to the
// eight rates, under the root prior of 1/4 each.  With Q = V diag(lambda)
// V^-1 (V, W = V^-1 and lambda real or complex), the derivative of P(t) by a
// rate of Q is V (F o G) W, where G = W (dQ/drate) V and F_km =
// (exp(lambda_k t) - exp(lambda_m t)) / (lambda_k - lambda_m) (t
// exp(lambda_k t) where the two are equal).  A pass up the tree keeps each
// branch's message P(t) U of the partials U below; a pass down gathers, for
// each branch, O: the derivative of the likelihood by that message (each O
// rescaled at will), and the branch adds O' dP U / O' P U to d lnL / drate.
constexpr int kFrom[8] = {0, 0, 1, 1, 2, 2, 3, 3};
constexpr int kTo[8] = {1, 2, 0, 3, 0, 3, 1, 2};

template <typename T>
double GradientPass(const DependentTree_& tree, const Eigen::Matrix<T, 4, 4>& v,
                    const Eigen::Matrix<T, 4, 4>& w, const Eigen::Matrix<T, 4, 1>& lambda,
                    double gradient[8]) {
  const int count = static_cast<int>(tree.parent.size());
  thread_local std::vector<std::array<double, 4>> partial;
  thread_local std::vector<std::array<double, 4>> message;
  thread_local std::vector<std::array<double, 4>> down;
  thread_local std::vector<std::array<T, 4>> below;  // W U
  thread_local std::vector<std::array<T, 4>> decay;  // exp(lambda t)
  thread_local std::vector<int> firstChild;
  thread_local std::vector<int> nextSibling;
  partial.assign(count, {1.0, 1.0, 1.0, 1.0});
  message.assign(count, {1.0, 1.0, 1.0, 1.0});
  down.assign(count, {0.0, 0.0, 0.0, 0.0});
  below.resize(count);
  decay.resize(count);
  firstChild.assign(count, -1);
  nextSibling.assign(count, -1);
  std::fill(gradient, gradient + 8, 0.0);
  double logScale = 0.0;
  for (int k = 0; k < count; k++) {
    std::array<double, 4>& u = partial[k];
    const bool tip = tree.tip[k] != 0;
    const int state = tip ? tree.state[k] : -1;
    if (!tip) {
      const double most = std::max(std::max(u[0], u[1]), std::max(u[2], u[3]));
      if (!(most > 0.0)) return -std::numeric_limits<double>::infinity();
      int exponent = 0;
      std::frexp(most, &exponent);
      for (double& x : u) x = std::ldexp(x, -exponent);
      logScale += exponent * std::log(2.0);
    } else if (state < 0) {
      continue;  // missing data: the message is all ones, its derivative 0
    } else {
      u = {0.0, 0.0, 0.0, 0.0};
      u[state] = 1.0;
    }
    const int up = tree.parent[k];
    if (up < 0) continue;
    nextSibling[k] = firstChild[up];
    firstChild[up] = k;
    const double t = tree.length[k];
    for (int i = 0; i < kStates; i++) {
      T b = state >= 0 ? w(i, state) : T(0.0);
      if (state < 0) {
        for (int a = 0; a < kStates; a++) b += w(i, a) * u[a];
      }
      below[k][i] = b;
      decay[k][i] = std::exp(lambda[i] * t);
    }
    for (int a = 0; a < kStates; a++) {
      T sum = 0.0;
      for (int i = 0; i < kStates; i++) sum += v(a, i) * decay[k][i] * below[k][i];
      message[k][a] = std::max(std::real(sum), 0.0);
      partial[up][a] *= message[k][a];
    }
  }
  const std::array<double, 4>& top = partial[count - 1];
  const double total = 0.25 * (top[0] + top[1] + top[2] + top[3]);
  down[count - 1] = {0.25, 0.25, 0.25, 0.25};
  for (int u = count - 1; u >= 0; u--) {
    for (int c = firstChild[u]; c >= 0; c = nextSibling[c]) {
      std::array<double, 4> o = down[u];
      for (int s2 = firstChild[u]; s2 >= 0; s2 = nextSibling[s2]) {
        if (s2 == c) continue;
        for (int a = 0; a < kStates; a++) o[a] *= message[s2][a];
      }
      const double most = std::max(std::max(o[0], o[1]), std::max(o[2], o[3]));
      if (!(most > 0.0)) continue;
      double denominator = 0.0;
      for (int a = 0; a < kStates; a++) {
        o[a] /= most;
        denominator += o[a] * message[c][a];
      }
      if (!(denominator > 0.0)) continue;
      std::array<T, 4> left;  // V' O
      for (int k = 0; k < kStates; k++) {
        T sum = 0.0;
        for (int a = 0; a < kStates; a++) sum += v(a, k) * o[a];
        left[k] = sum;
      }
      const double t = tree.length[c];
      // H_km = left_k F_km below_m; then for each from-state i, alpha_i =
      // sum_k W_ki H_k.
      T h[4][4];
      for (int k = 0; k < kStates; k++) {
        for (int m = 0; m < kStates; m++) {
          const T gap = lambda[k] - lambda[m];
          T f;
          if (std::abs(gap) * t > 1e-8) {
            f = (decay[c][k] - decay[c][m]) / gap;
          } else {
            f = t * 0.5 * (decay[c][k] + decay[c][m]);
          }
          h[k][m] = left[k] * f * below[c][m];
        }
      }
      T alpha[4][4];
      for (int i = 0; i < kStates; i++) {
        for (int m = 0; m < kStates; m++) {
          T sum = 0.0;
          for (int k = 0; k < kStates; k++) sum += w(k, i) * h[k][m];
          alpha[i][m] = sum;
        }
      }
      for (int r = 0; r < 8; r++) {
        const int i = kFrom[r], j = kTo[r];
        T sum = 0.0;
        for (int m = 0; m < kStates; m++) sum += alpha[i][m] * (v(j, m) - v(i, m));
        gradient[r] += std::real(sum) / denominator;
      }
      if (tree.tip[c]) continue;
      // The derivative by the partials below: P(t)' O = W' (decay o V' O).
      std::array<double, 4>& d = down[c];
      double largest = 0.0;
      for (int b = 0; b < kStates; b++) {
        T sum = 0.0;
        for (int k = 0; k < kStates; k++) sum += w(k, b) * decay[c][k] * left[k];
        d[b] = std::real(sum);
        largest = std::max(largest, std::fabs(d[b]));
      }
      if (largest > 0.0) {
        for (double& x : d) x /= largest;
      }
    }
  }
  return std::log(total) + logScale;
}

Matrix4 QMatrix(const double rates[8]) {
  double q[16];
  DependentQ(rates, q);
  return Eigen::Map<const Matrix4>(q);
}

// ---- the bounded quasi-Newton search over log-rates ----

constexpr int kMostIterations = 300;
constexpr size_t kGridStarts = 4;      // dependent searches from the grid's best points
constexpr size_t kZeroGridStarts = 2;  // and from the best of the grid with rates at 0
constexpr int kShortIterations = 30;   // the first round of every dependent search
constexpr size_t kFinished = 3;        // searches taken on to the end
constexpr int kPolishIterations = 60;  // the last search, over the rates themselves
constexpr double kGradientStep = 1e-6;

// The likelihood of one site of the pair alone (site 0: the first, 1: the
// second) under the two-state model of gain rate g (class 1 -> 2) and loss
// rate l: P(t) = stationary + (identity - stationary) exp(-(g + l) t).  The
// independent model's likelihood is the product of its two sites' (the
// root's prior, 1/4 each or the stationary one, is the product of the
// sites' 1/2 each or stationary ones, and a tip missing one site is missing
// both), so the independent model is fitted one site at a time.
double SiteLnL(const DependentTree_& tree, int site, double g, double l, DependentRoot root) {
  const int count = static_cast<int>(tree.parent.size());
  if (count == 0) return 0.0;
  const double sum = g + l;
  const double pi2 = g / sum;
  const double pi1 = l / sum;
  thread_local std::vector<std::array<double, 2>> partial;
  partial.assign(count, {1.0, 1.0});
  double logScale = 0.0;
  for (int k = 0; k < count; k++) {
    std::array<double, 2>& v = partial[k];
    const bool tip = tree.tip[k] != 0;
    const int state = tip ? tree.state[k] : -1;
    if (!tip) {
      const double most = std::max(v[0], v[1]);
      if (!(most > 0.0)) return -std::numeric_limits<double>::infinity();
      int exponent = 0;
      std::frexp(most, &exponent);
      v[0] = std::ldexp(v[0], -exponent);
      v[1] = std::ldexp(v[1], -exponent);
      logScale += exponent * std::log(2.0);
    } else if (state < 0) {
      continue;
    }
    const int up = tree.parent[k];
    if (up < 0) continue;
    const double e = std::exp(-sum * tree.length[k]);
    double m1, m2;
    if (tip) {
      const bool second = (site == 0 ? state / 2 : state % 2) == 1;
      m1 = second ? pi2 * (1.0 - e) : pi1 + pi2 * e;
      m2 = second ? pi2 + pi1 * e : pi1 * (1.0 - e);
    } else {
      m1 = (pi1 + pi2 * e) * v[0] + pi2 * (1.0 - e) * v[1];
      m2 = pi1 * (1.0 - e) * v[0] + (pi2 + pi1 * e) * v[1];
    }
    partial[up][0] *= m1;
    partial[up][1] *= m2;
  }
  const std::array<double, 2>& top = partial[count - 1];
  const double total = root == DependentRoot::kStationary ? pi1 * top[0] + pi2 * top[1]
                                                          : 0.5 * (top[0] + top[1]);
  return std::log(total) + logScale;
}

struct Search_ {
  const DependentTree_* tree;
  DependentRoot root;
  int site;        // 0 or 1: that site's two rates alone; -1: the eight rates
  double low;      // the range of the log-rates (of the rates, when raw)
  double high;
  bool raw = false;  // the eight rates themselves, not their logs
  long long evaluations = 0;
  double Clamp(double x) const { return std::min(high, std::max(low, x)); }
  // -lnL at log-rates x.
  double operator()(const std::vector<double>& x) {
    evaluations++;
    double lnl;
    if (site >= 0) {
      lnl = SiteLnL(*tree, site, std::exp(x[0]), std::exp(x[1]), root);
    } else {
      double rates[8];
      for (int k = 0; k < 8; k++) rates[k] = raw ? x[k] : std::exp(x[k]);
      lnl = DependentLnL(*tree, rates, root);
    }
    return std::isfinite(lnl) ? -lnl : std::numeric_limits<double>::infinity();
  }
};

std::vector<double> Gradient(Search_& f, const std::vector<double>& x, double fx) {
  std::vector<double> g(x.size());
  if (f.site < 0 && f.root == DependentRoot::kEqual) {
    double rates[8];
    double d[8];
    for (int k = 0; k < 8; k++) rates[k] = f.raw ? x[k] : std::exp(x[k]);
    f.evaluations++;
    if (DependentLnLGradient(*f.tree, rates, d, nullptr)) {
      for (int k = 0; k < 8; k++) g[k] = f.raw ? -d[k] : -rates[k] * d[k];
      return g;
    }
  }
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
Result_ Minimise(Search_& f, std::vector<double> x, int most = kMostIterations) {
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
  for (; iteration < most; iteration++) {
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
  result.reachedLimit = iteration >= most;
  result.x = x;
  result.value = fx;
  return result;
}

// Whether a rate ended at the upper bound of its range.  A rate at the lower
// bound stands for a rate of 0, an ordinary optimum of the model (fitMk's
// search, bounded below by 0, ends there as often), and is not flagged.
bool AtBound(const Search_& f, const std::vector<double>& x) {
  for (double v : x) {
    if (v >= f.high - 1e-6) return true;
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
  // Partial likelihoods, four per node, each node's gathered from below; a
  // tip's is its state's unit vector (all ones for missing data), whose
  // message is a column of P(t) (all ones: the rows of P(t) sum to 1).
  thread_local std::vector<std::array<double, 4>> partial;
  partial.assign(count, {1.0, 1.0, 1.0, 1.0});
  double logScale = 0.0;
  std::array<double, 4> message;
  for (int k = 0; k < count; k++) {
    std::array<double, 4>& l = partial[k];
    const bool tip = tree.tip[k] != 0;
    const int state = tip ? tree.state[k] : -1;
    if (!tip) {
      const double most = std::max(std::max(l[0], l[1]), std::max(l[2], l[3]));
      if (!(most > 0.0)) return -std::numeric_limits<double>::infinity();
      int exponent = 0;
      std::frexp(most, &exponent);  // scaled by a power of 2: exactly
      for (double& v : l) v = std::ldexp(v, -exponent);
      logScale += exponent * std::log(2.0);
    } else if (state < 0) {
      continue;
    } else {
      l = {0.0, 0.0, 0.0, 0.0};
      l[state] = 1.0;
    }
    const int up = tree.parent[k];
    if (up < 0) continue;
    BranchMessage(d, q, tree.length[k], state, l, &message);
    std::array<double, 4>& target = partial[up];
    for (int a = 0; a < kStates; a++) target[a] *= message[a];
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

bool DependentLnLGradient(const DependentTree_& tree, const double rates[8], double gradient[8],
                          double* lnl) {
  if (tree.parent.empty()) return false;
  const Matrix4 q = QMatrix(rates);
  const Decomposition_ d = Decompose(q);
  if (!d.usable) return false;
  const double value = d.real ? GradientPass<double>(tree, d.vectors, d.inverse, d.values, gradient)
                              : GradientPass<std::complex<double>>(tree, d.cvectors, d.cinverse,
                                                                   d.cvalues, gradient);
  if (!std::isfinite(value)) return false;
  for (int r = 0; r < 8; r++) {
    if (!std::isfinite(gradient[r])) return false;
  }
  if (lnl != nullptr) *lnl = value;
  return true;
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
  // Independent: each site on its own (see SiteLnL), from the single-site
  // rate and frequency (gain = rate (1 - f1), loss = rate f1, as the
  // two-state model has them) and from the best points of a grid.
  const double high = DependentRateHigh(tree);
  long long evaluations = 0;
  bool independentAtBound = false;
  for (int site = 0; site < 2; site++) {
    Search_ one{&tree, root, site, std::log(kDependentRateLow), std::log(high)};
    auto logOf = [&](double v) { return one.Clamp(std::log(std::max(v, kDependentRateLow))); };
    const double r = start[2 * site], f = start[2 * site + 1];
    // The site's own optima often lie apart (a loss at 0, or both rates
    // large): besides its single-site start, the best three of a grid of
    // 6 x 6 rates from 0.001 to 100.
    std::vector<std::vector<double>> starts = {{logOf(r * (1.0 - f)), logOf(r * f)}};
    std::vector<std::pair<double, std::vector<double>>> grid;
    for (double g = 1e-3; g < 200.0; g *= 10.0) {
      for (double l = 1e-3; l < 200.0; l *= 10.0) {
        std::vector<double> x = {logOf(g), logOf(l)};
        grid.emplace_back(one(x), x);
      }
    }
    std::sort(grid.begin(), grid.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < 3; k++) starts.push_back(grid[k].second);
    Result_ best;
    best.value = std::numeric_limits<double>::infinity();
    for (const std::vector<double>& s : starts) {
      Result_ result = Minimise(one, s);
      if (result.value < best.value) best = result;
    }
    fit.independent[2 * site] = std::exp(best.x[0]);
    fit.independent[2 * site + 1] = std::exp(best.x[1]);
    independentAtBound = independentAtBound || AtBound(one, best.x);
    fit.reachedLimit = fit.reachedLimit || best.reachedLimit;
    evaluations += one.evaluations;
  }
  Result_ best;
  {
    double tied[8];
    IndependentRates(fit.independent, tied);
    fit.independentLnL = DependentLnL(tree, tied, root);
    best.value = -fit.independentLnL;
  }
  fit.atBound = independentAtBound;
  // Dependent: from the independent optimum, and from the best few of a
  // grid around it.  Each of the four kinds of change (a gain or a loss of
  // either site) has two rates, one for each class of the other site; the
  // grid takes each kind as it is, or with one of its two rates 100 times
  // lower and the other twice as high (3^4 points, one evaluation each):
  // optima with rates near 0 lie far from independence.
  Search_ dependent{&tree, root, -1, std::log(kDependentRateLow), std::log(high)};
  double tied[8];
  IndependentRates(fit.independent, tied);
  std::vector<double> from(8);
  for (int k = 0; k < 8; k++) from[k] = dependent.Clamp(std::log(tied[k]));
  Result_ bestDependent;
  bestDependent.x = from;
  bestDependent.value = best.value;  // the independent optimum is a dependent model
  // The two rates of each kind: second site's gain, first site's gain,
  // second site's loss, first site's loss (the other site in class 1, in 2).
  // Two grids: one rate of a kind 100 times lower and the other twice as
  // high, or the one at 0 (the lower bound) and the other twice as high.
  constexpr int kKinds[4][2] = {{0, 5}, {1, 3}, {2, 7}, {4, 6}};
  const double twice = std::log(2.0);
  std::vector<std::vector<double>> dependentStarts = {from};
  for (const auto& [lower, take] : {std::pair<double, size_t>{std::log(0.01), kGridStarts},
                                    std::pair<double, size_t>{-1e300, kZeroGridStarts}}) {
    std::vector<std::pair<double, std::vector<double>>> grid;
    for (int code = 1; code < 81; code++) {
      std::vector<double> x = from;
      int rest = code;
      for (const auto& kind : kKinds) {
        const int choice = rest % 3;
        rest /= 3;
        if (choice == 1) x[kind[0]] += lower, x[kind[1]] += twice;
        if (choice == 2) x[kind[0]] += twice, x[kind[1]] += lower;
      }
      for (double& v : x) v = dependent.Clamp(v);
      grid.emplace_back(dependent(x), x);
    }
    std::sort(grid.begin(), grid.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < grid.size() && k < take; k++) dependentStarts.push_back(grid[k].second);
  }
  // A short search from every start, then the best two to the end.
  std::vector<Result_> rounds;
  for (const std::vector<double>& s : dependentStarts) {
    rounds.push_back(Minimise(dependent, s, kShortIterations));
  }
  std::stable_sort(rounds.begin(), rounds.end(),
                   [](const Result_& a, const Result_& b) { return a.value < b.value; });
  for (size_t k = 0; k < rounds.size() && k < kFinished; k++) {
    Result_ r = Minimise(dependent, rounds[k].x);
    if (r.value < bestDependent.value) bestDependent = r;
  }
  // The best goes on over the rates themselves (bounded below by the lower
  // bound, as fitMk's search is by 0): there a rate at 0 can rise again, and
  // one near 0 reach it, which over log-rates they hardly can.  This polish
  // keeps what it gains when it stops at its own limit.
  Search_ rates{&tree, root, -1, kDependentRateLow, high};
  rates.raw = true;
  // A search over the rates from the independent optimum finds optima with
  // rates at 0 that the log-rates miss.
  // And from fitMk's own start: every rate 4 over the tree's length.
  double length = 0.0;
  for (double t : tree.length) length += t;
  const std::vector<double> equal(8, dependent.Clamp(std::log(length > 0.0 ? 4.0 / length : 1.0)));
  for (const std::vector<double>& from2 : {bestDependent.x, from, equal}) {
    std::vector<double> x = from2;
    for (double& v : x) v = std::exp(v);
    Result_ r = Minimise(rates, x, kPolishIterations);
    for (double& v : r.x) v = std::log(v);
    r.reachedLimit = bestDependent.reachedLimit;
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
  fit.evaluations = evaluations + dependent.evaluations + rates.evaluations;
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
