/*
 * Finds the eigenvalues of a real square matrix and, on request, its right eigenvectors,
 * overwriting the matrix. eigen runs the stages in a fixed order: balance sets isolated
 * eigenvalues aside and scales the block that remains, elemhess reduces that block to Hessenberg
 * form, realeig finds the roots by double QR steps and builds the vectors, and unbalance turns
 * these into vectors of the given matrix. The range low..high, the scale array and the multipliers
 * left below the subdiagonal pass from stage to stage, so nothing may alter them in between.
 * Sorting comes last, because the earlier stages depend on positions.
 */
#include "numeric/eigen.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numeric/complex.h"

namespace talwick {

namespace {

// Element (i, j) of a flat row-major n x n matrix.
struct Flat {
  // A view that does not own its storage. Copies refer to the same array, so a Flat passed by
  // value still changes the caller's matrix.
  double* a;
  int n;
  double& operator()(int i, int j) const { return a[i * n + j]; }
};

// |magnitude| carrying the sign of sign, positive for a zero sign.
double WithSignOf(double magnitude, double sign) {
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// The iteration limit applies to each search for a root or pair; the count starts again once one
// has been found.
constexpr int kMaxIterations = 30;
constexpr double kScaleTarget = 0.95;
constexpr double kShiftFactor = 0.75;
constexpr double kShiftSquareFactor = -0.4375;

double MachinePrecision() {
  // The gap between 1 and the next larger double, used as the relative measure of a negligible
  // entry.
  return std::pow(2.0, -52);
}

// Swaps columns j and m over rows 0..lastRow, then rows j and m over columns
// firstCol..n-1.
void ExchangeRowAndColumn(Flat a, int j, int m, int lastRow, int firstCol) {
  // Exchanging both the columns and the rows keeps the eigenvalues. Entries outside the two ranges
  // are already zero in both columns or both rows, so they need no exchange.
  for (int i = 0; i <= lastRow; i++) std::swap(a(i, j), a(i, m));
  for (int i = firstCol; i < a.n; i++) std::swap(a(j, i), a(m, i));
}

void SwapColumns(double* v, int n, int j, int k) {
  for (int row = 0; row < n; row++) std::swap(v[row * n + j], v[row * n + k]);
}

}  // namespace

void balance(double* matrix, int n, int* low, int* high, double* scale) {
  Flat a{matrix, n};
  int k = n - 1;
  int l = 0;

  // Rows whose off-diagonal entries in columns 0..k are all zero hold an
  // isolated eigenvalue: move them to the bottom.
  bool found = true;
  bool allIsolated = false;
  while (found && !allIsolated) {
    found = false;
    for (int j = k; j >= 0; j--) {
      bool isolated = true;
      for (int i = 0; i <= k && isolated; i++) isolated = (i == j || a(j, i) == 0.0);
      if (!isolated) continue;
      // Records where the row came from, for unbalance to reverse. The search then starts again,
      // since leaving column k out may isolate further rows.
      scale[k] = j;
      if (j != k) ExchangeRowAndColumn(a, j, k, k, 0);
      // With one row left the matrix is triangular up to exchanges. For rows (2, 1) and (0, 3)
      // both eigenvalues are isolated, and low and high both end as 0.
      if (k == 0) {
        allIsolated = true;
      } else {
        k--;
        found = true;
      }
      break;
    }
  }

  // Columns whose off-diagonal entries in rows l..k are all zero: move them
  // to the left.
  found = !allIsolated;
  while (found) {
    found = false;
    for (int j = l; j <= k; j++) {
      bool isolated = true;
      for (int i = l; i <= k && isolated; i++) isolated = (i == j || a(i, j) == 0.0);
      if (!isolated) continue;
      scale[l] = j;
      if (j != l) ExchangeRowAndColumn(a, j, l, k, l);
      l++;
      found = true;
      break;
    }
  }

  *low = l;
  *high = k;
  // From here scale has two meanings: factors inside low..high and exchange positions outside it.
  // unbalance relies on that division.
  for (int i = l; i <= k; i++) scale[i] = 1.0;

  // Scale rows and columns of the block by powers of 2 until each row and its
  // column have norms within a factor of 2.
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = l; i <= k; i++) {
      double c = 0.0;
      double r = 0.0;
      for (int j = l; j <= k; j++) {
        if (j == i) continue;
        c += std::fabs(a(j, i));
        r += std::fabs(a(i, j));
      }
      // With either norm at zero one of the loops below would never end, since multiplying or
      // dividing by 4 could not reach its bound.
      if (c == 0.0 || r == 0.0) continue;
      double g = r / 2.0;
      double f = 1.0;
      double s = c + r;
      // Scaling by f multiplies the column norm by f and divides the row norm by f, so their ratio
      // moves by f squared, hence the 4. With c = 1 and r = 16, c grows to 16 and f to 4; (16 +
      // 16) / 4 = 8 is below 0.95 * 17, so the scaling is applied and both norms become 4.
      while (c < g) {
        f *= 2.0;
        c *= 4.0;
      }
      g = r * 2.0;
      while (c >= g) {
        f /= 2.0;
        c /= 4.0;
      }
      if ((c + r) / f < kScaleTarget * s) {
        scale[i] *= f;
        // The row runs on to column n - 1 and the column starts at row 0, because the parts
        // outside the block must follow for the eigenvalues to stay the same. Factors that are
        // powers of 2 add no rounding error in the normal range.
        for (int j = l; j < n; j++) a(i, j) /= f;
        for (int j = 0; j <= k; j++) a(j, i) *= f;
        changed = true;
      }
    }
  }
}

void elemhess(int wantVectors, double* matrix, int n, int low, int high, double* evecRe,
              double* evecIm, int* pivots) {
  Flat a{matrix, n};
  // Step m clears column m - 1 below row m. The largest entry is taken as pivot, so no multiplier
  // exceeds 1 in size.
  for (int m = low + 1; m <= high - 1; m++) {
    double x = 0.0;
    int pivot = m;
    for (int j = m; j <= high; j++) {
      if (std::fabs(a(j, m - 1)) > std::fabs(x)) {
        x = a(j, m - 1);
        pivot = j;
      }
    }
    pivots[m] = pivot;
    if (pivot != m) {
      // Starts at column m - 1 because the columns before it hold multipliers of earlier steps,
      // which stay where they were stored.
      for (int j = m - 1; j < n; j++) std::swap(a(pivot, j), a(m, j));
      for (int j = 0; j <= high; j++) std::swap(a(j, pivot), a(j, m));
    }
    if (x == 0.0) continue;
    for (int i = m + 1; i <= high; i++) {
      double y = a(i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      // The multiplier is kept in the place of the entry it eliminates, for the accumulation
      // below. Later code must not take it for a matrix element.
      a(i, m - 1) = y;
      // Subtracting y times row m from row i is paired with adding y times column i to column m.
      // Without the second half the eigenvalues would change.
      for (int j = m; j < n; j++) a(i, j) -= y * a(m, j);
      for (int j = 0; j <= high; j++) a(j, m) += y * a(j, i);
    }
  }
  if (!wantVectors) return;

  // Accumulate the transformations from the stored multipliers and pivots.
  Flat v{evecRe, n};
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      v(i, j) = (i == j) ? 1.0 : 0.0;
      evecIm[i * n + j] = 0.0;
    }
  }
  // Goes from the last step back to the first, so the part of v to the right of column m is
  // complete when the exchange of step m is applied to it.
  for (int m = high - 1; m >= low + 1; m--) {
    for (int i = m + 1; i <= high; i++) v(i, m) = a(i, m - 1);
    int j = pivots[m];
    if (j == m) continue;
    // Undoes an exchange of rows m and j: row m takes over the entries of row j, and row j becomes
    // a unit row with its 1 in column m.
    for (int c = m; c <= high; c++) {
      v(m, c) = v(j, c);
      v(j, c) = 0.0;
    }
    v(j, m) = 1.0;
  }
}

namespace {

// Vectors of the upper triangular form by back-substitution, then the
// vectors of the full matrix through the accumulated transformation z.
void BackSubstitute(Flat h, Flat z, int low, int high, const double* wr, const double* wi,
                    double norm) {
  const int n = h.n;
  const double eps = MachinePrecision();
  double r = 0.0, s = 0.0, t = 0.0, w = 0.0, x = 0.0, y = 0.0, zz = 0.0;
  // Each vector is written over its own column of h. Going from right to left makes this possible,
  // because a vector further left uses no column beyond its own.
  for (int en = n - 1; en >= 0; en--) {
    double p = wr[en];
    double q = wi[en];
    int na = en - 1;
    // A complex pair is handled once, at its second member, where wi is negative. At the first
    // member wi is positive and neither branch runs.
    if (q == 0.0) {
      // Real vector.
      int m = en;
      h(en, en) = 1.0;
      for (int i = en - 1; i >= 0; i--) {
        w = h(i, i) - p;
        // The sum starts from the vector's own entry, then adds the products
        // of the components found so far.
        r = h(i, en);
        for (int j = m; j <= na; j++) r += h(i, j) * h(j, en);
        // This is the second row of a complex pair. Its diagonal and sum are kept until the first
        // row is reached, where the two unknowns are solved together.
        if (wi[i] < 0.0) {
          zz = w;
          s = r;
          continue;
        }
        m = i;
        if (wi[i] == 0.0) {
          t = w;
          // A repeated eigenvalue makes the divisor zero; a tiny value in proportion to the norm
          // stands in for it. In the ordinary case, rows (2, 1) and (0, 3) with p = 3 give w = -1
          // and r = 1, so the component is 1 and the vector is (1, 1).
          if (t == 0.0) t = eps * norm;
          h(i, en) = -r / t;
          continue;
        }
        // A 2 x 2 real system for the rows of a complex pair.
        x = h(i, i + 1);
        y = h(i + 1, i);
        // The determinant of the 2 x 2 system, which is positive because wi[i] is not zero here.
        q = (wr[i] - p) * (wr[i] - p) + wi[i] * wi[i];
        t = (x * s - zz * r) / q;
        h(i, en) = t;
        // Of the two equations, the one with the larger divisor gives the second component, which
        // limits rounding error.
        if (std::fabs(x) > std::fabs(zz)) {
          h(i + 1, en) = (-r - w * t) / x;
        } else {
          h(i + 1, en) = (-s - y * t) / zz;
        }
      }
    } else if (q < 0.0) {
      // Complex vector of the pair at na, en: real part in column na,
      // imaginary part in column en; the last component is chosen imaginary.
      int m = na;
      // Divides by the larger of the two off-diagonal entries of the pair's block.
      if (std::fabs(h(en, na)) > std::fabs(h(na, en))) {
        h(na, na) = q / h(en, na);
        h(na, en) = -(h(en, en) - p) / h(en, na);
      } else {
        complex c = cdiv(formcom(0.0, -h(na, en)), formcom(h(na, na) - p, q));
        h(na, na) = c.re;
        h(na, en) = c.im;
      }
      h(en, na) = 0.0;
      h(en, en) = 1.0;
      double ra = 0.0, sa = 0.0;
      for (int i = na - 1; i >= 0; i--) {
        w = h(i, i) - p;
        // The last component is purely imaginary, so h(i, en) enters the imaginary sum alone and
        // the real sum starts at 0.
        ra = 0.0;
        sa = h(i, en);
        for (int j = m; j <= na; j++) {
          ra += h(i, j) * h(j, na);
          sa += h(i, j) * h(j, en);
        }
        if (wi[i] < 0.0) {
          zz = w;
          r = ra;
          s = sa;
          continue;
        }
        m = i;
        if (wi[i] == 0.0) {
          complex c = cdiv(formcom(-ra, -sa), formcom(w, q));
          h(i, na) = c.re;
          h(i, en) = c.im;
          continue;
        }
        // A 2 x 2 complex system.
        x = h(i, i + 1);
        y = h(i + 1, i);
        double vr = (wr[i] - p) * (wr[i] - p) + wi[i] * wi[i] - q * q;
        double vi = (wr[i] - p) * 2.0 * q;
        // Both parts vanish when the pair of row i equals the pair being solved. A small real
        // number then replaces the zero divisor.
        if (vr == 0.0 && vi == 0.0) {
          vr = eps * norm *
               (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(zz));
        }
        complex c =
            cdiv(formcom(x * r - zz * ra + q * sa, x * s - zz * sa - q * ra), formcom(vr, vi));
        h(i, na) = c.re;
        h(i, en) = c.im;
        if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
          h(i + 1, na) = (-ra - w * h(i, na) + q * h(i, en)) / x;
          h(i + 1, en) = (-sa - w * h(i, en) - q * h(i, na)) / x;
        } else {
          c = cdiv(formcom(-r - y * h(i, na), -s - y * h(i, en)), formcom(zz, q));
          h(i + 1, na) = c.re;
          h(i + 1, en) = c.im;
        }
      }
    }
  }

  // Rows of isolated eigenvalues, then multiply by the transformation.
  for (int i = 0; i < n; i++) {
    if (i >= low && i <= high) continue;
    for (int j = i; j < n; j++) z(i, j) = h(i, j);
  }
  // Columns are replaced from right to left, since the product for column j reads columns
  // low..last of z as they were before. h(k, j) counts as zero below row j, hence the bound on k.
  for (int j = n - 1; j >= low; j--) {
    int last = std::min(j, high);
    for (int i = low; i <= high; i++) {
      double sum = 0.0;
      for (int k = low; k <= last; k++) sum += z(i, k) * h(k, j);
      z(i, j) = sum;
    }
  }
}

}  // namespace

int realeig(int wantVectors, double* matrix, int n, int low, int high, double* evalRe,
            double* evalIm, double* evecRe, double* evecIm) {
  Flat h{matrix, n};
  Flat z{evecRe, n};
  double* wr = evalRe;
  double* wi = evalIm;
  const double eps = MachinePrecision();

  double norm = 0.0;
  for (int i = 0; i < n; i++) {
    wr[i] = 0.0;
    wi[i] = 0.0;
    // Starts at the subdiagonal so that the multipliers stored further down do not enter the norm.
    for (int j = std::max(0, i - 1); j < n; j++) norm += std::fabs(h(i, j));
  }
  for (int i = 0; i < n; i++) {
    if (i < low || i > high) wr[i] = h(i, i);
  }

  int en = high;
  // Sum of the exceptional shifts taken off the diagonal so far. It is added back when a root is
  // stored.
  double t = 0.0;
  double p = 0.0, q = 0.0, r = 0.0, s = 0.0, w = 0.0, x = 0.0, y = 0.0, zz = 0.0;
  while (en >= low) {
    int its = 0;
    int na = en - 1;
    int enm2 = na - 1;
    for (;;) {
      // Look for a single small sub-diagonal element.
      int l = en;
      for (; l > low; l--) {
        s = std::fabs(h(l - 1, l - 1)) + std::fabs(h(l, l));
        // With both diagonal neighbours zero the test would have no scale, so the norm of the
        // whole matrix serves.
        if (s == 0.0) s = norm;
        if (std::fabs(h(l, l - 1)) <= eps * s) break;
      }
      x = h(en, en);
      if (l == en) {
        // One root found.
        h(en, en) = x + t;
        wr[en] = h(en, en);
        wi[en] = 0.0;
        en = na;
        break;
      }
      y = h(na, na);
      // x, y and w describe the trailing 2 x 2 block: its two diagonal entries and the product of
      // the other two. They give the shifts for the step below.
      w = h(en, na) * h(na, en);
      if (l == na) {
        // Two roots found.
        p = (y - x) / 2.0;
        // The sign of q separates a real pair from a complex one. For a block with 2 on the
        // diagonal and 1 elsewhere, p = 0 and q = 1, so zz = 1 and the roots are 2 + 1 = 3 and 2 -
        // 1 / 1 = 1. Giving the root the sign of p avoids cancellation in the sum.
        q = p * p + w;
        zz = std::sqrt(std::fabs(q));
        h(en, en) = x + t;
        x = h(en, en);
        h(na, na) = y + t;
        if (q >= 0.0) {
          // A real pair; with vectors, rotate it to triangular form.
          zz = p + WithSignOf(zz, p);
          wr[na] = x + zz;
          wr[en] = wr[na];
          if (zz != 0.0) wr[en] = x - w / zz;
          wi[na] = 0.0;
          wi[en] = 0.0;
          if (wantVectors) {
            x = h(en, na);
            s = std::fabs(x) + std::fabs(zz);
            p = x / s;
            q = zz / s;
            r = std::sqrt(p * p + q * q);
            p /= r;
            q /= r;
            // The rotation is applied to rows, then columns, then the accumulated transformation.
            // All three are needed for z to keep describing the matrix in h.
            for (int j = na; j < n; j++) {
              zz = h(na, j);
              h(na, j) = q * zz + p * h(en, j);
              h(en, j) = q * h(en, j) - p * zz;
            }
            for (int i = 0; i <= en; i++) {
              zz = h(i, na);
              h(i, na) = q * zz + p * h(i, en);
              h(i, en) = q * h(i, en) - p * zz;
            }
            for (int i = low; i <= high; i++) {
              zz = z(i, na);
              z(i, na) = q * zz + p * z(i, en);
              z(i, en) = q * z(i, en) - p * zz;
            }
          }
        } else {
          // A complex pair, positive imaginary part first.
          wr[na] = x + p;
          wr[en] = x + p;
          wi[na] = zz;
          wi[en] = -zz;
        }
        en = enm2;
        break;
      }
      if (its == kMaxIterations) return kEigenNoConvergence;
      // True after 10 and 20 steps without a root; at 30 the search has already been given up.
      if (its != 0 && its % 10 == 0) {
        // Exceptional shift.
        t += x;
        for (int i = low; i <= en; i++) h(i, i) -= x;
        s = std::fabs(h(en, na)) + std::fabs(h(na, enm2));
        // The replacement shifts have the sum x + y = 1.5 s and the product x * y - w = 0.5625 s^2
        // + 0.4375 s^2 = s^2.
        x = kShiftFactor * s;
        y = x;
        w = kShiftSquareFactor * s * s;
      }
      its++;

      // Look for two consecutive small sub-diagonal elements.
      int m = enm2;
      for (;; m--) {
        zz = h(m, m);
        r = x - zz;
        s = y - zz;
        // p, q and r are the start of the first column of the doubly shifted matrix, and they
        // determine the first reflection. Dividing them by their size keeps later squares within
        // range.
        p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
        q = h(m + 1, m + 1) - zz - r - s;
        r = h(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        // Row l has no coupling to the row above it, so the step can always begin there; this test
        // also keeps the next one from reading outside the block.
        if (m == l) break;
        if (std::fabs(h(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <=
            eps * std::fabs(p) *
                (std::fabs(h(m - 1, m - 1)) + std::fabs(zz) + std::fabs(h(m + 1, m + 1)))) {
          break;
        }
      }
      // Clears multipliers and remains of earlier steps, because the sweep below reads these
      // places as the entries it has itself filled in.
      for (int i = m + 2; i <= en; i++) {
        h(i, i - 2) = 0.0;
        if (i != m + 2) h(i, i - 3) = 0.0;
      }

      // Double QR step on rows l..en and columns m..en.
      const int lastCol = wantVectors ? n - 1 : en;
      const int firstRow = wantVectors ? 0 : l;
      for (int k = m; k <= na; k++) {
        // The last reflection of a sweep spans two rows instead of three, as row k + 2 would lie
        // outside the active block.
        const bool notLast = (k != na);
        if (k != m) {
          p = h(k, k - 1);
          q = h(k + 1, k - 1);
          r = notLast ? h(k + 2, k - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          // The column below is already zero, so there is nothing to reflect.
          if (x == 0.0) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        // s takes the sign of p so that p + s below cannot cancel. Scaling aside, p = 3, q = 4, r
        // = 0 give s = 5, x = 1.6, y = 0.8 and a new q of 0.5; applied to (3, 4, 0) this leaves
        // (-5, 0, 0), that is, -s and zeros.
        s = WithSignOf(std::sqrt(p * p + q * q + r * r), p);
        if (k != m) {
          h(k, k - 1) = -s * x;
        } else if (l != m) {
          // When the sweep starts inside the block, the reflection acts on the entry to its left
          // merely by reversing its sign.
          h(k, k - 1) = -h(k, k - 1);
        }
        p += s;
        x = p / s;
        y = q / s;
        zz = r / s;
        q /= p;
        r /= p;
        // The entries a sweep fills in reach no further down than row k + 3.
        const int lastRow = std::min(en, k + 3);
        if (notLast) {
          for (int j = k; j <= lastCol; j++) {
            p = h(k, j) + q * h(k + 1, j) + r * h(k + 2, j);
            h(k, j) -= p * x;
            h(k + 1, j) -= p * y;
            h(k + 2, j) -= p * zz;
          }
          for (int i = firstRow; i <= lastRow; i++) {
            p = x * h(i, k) + y * h(i, k + 1) + zz * h(i, k + 2);
            h(i, k) -= p;
            h(i, k + 1) -= p * q;
            h(i, k + 2) -= p * r;
          }
          if (wantVectors) {
            for (int i = low; i <= high; i++) {
              p = x * z(i, k) + y * z(i, k + 1) + zz * z(i, k + 2);
              z(i, k) -= p;
              z(i, k + 1) -= p * q;
              z(i, k + 2) -= p * r;
            }
          }
        } else {
          for (int j = k; j <= lastCol; j++) {
            p = h(k, j) + q * h(k + 1, j);
            h(k, j) -= p * x;
            h(k + 1, j) -= p * y;
          }
          for (int i = firstRow; i <= lastRow; i++) {
            p = x * h(i, k) + y * h(i, k + 1);
            h(i, k) -= p;
            h(i, k + 1) -= p * q;
          }
          if (wantVectors) {
            for (int i = low; i <= high; i++) {
              p = x * z(i, k) + y * z(i, k + 1);
              z(i, k) -= p;
              z(i, k + 1) -= p * q;
            }
          }
        }
      }
    }
  }

  if (!wantVectors) return 0;
  // For a zero matrix nothing needs solving, and the unit vectors left by elemhess stand as the
  // result.
  if (norm != 0.0) BackSubstitute(h, z, low, high, wr, wi, norm);

  // A complex pair's vector sits as real part in column j and imaginary part
  // in column j + 1; give each member its own conjugate vector.
  for (int j = 0; j < n; j++) {
    if (wi[j] == 0.0) continue;
    for (int row = 0; row < n; row++) {
      // Column j + 1 must be saved as the imaginary part before the next statement overwrites it
      // with the real part.
      evecIm[row * n + j] = evecRe[row * n + j + 1];
      evecRe[row * n + j + 1] = evecRe[row * n + j];
      evecIm[row * n + j + 1] = -evecIm[row * n + j];
    }
    // Steps over the second member of the pair, which has just been filled in.
    j++;
  }
  return 0;
}

void unbalance(int n, double* evecRe, double* evecIm, int low, int high, const double* scale) {
  // Scaling is undone before the exchanges because balance applied it after them.
  for (int i = low; i <= high; i++) {
    for (int j = 0; j < n; j++) {
      evecRe[i * n + j] *= scale[i];
      evecIm[i * n + j] *= scale[i];
    }
  }
  auto swapRows = [=](int i) {
    int k = static_cast<int>(scale[i]);
    if (k == i) return;
    for (int j = 0; j < n; j++) {
      std::swap(evecRe[i * n + j], evecRe[k * n + j]);
      std::swap(evecIm[i * n + j], evecIm[k * n + j]);
    }
  };
  // The exchanges are reversed last first: balance made those at the bottom before those at the
  // left, and worked inwards from both ends.
  for (int i = low - 1; i >= 0; i--) swapRows(i);
  for (int i = high + 1; i < n; i++) swapRows(i);
}

int eigen(int wantVectors, double* matrix, int n, double* evalRe, double* evalIm, double* evecRe,
          double* evecIm, double* work) {
  // About 1.5e-8. Smaller imaginary parts count as real for the return value, but the stored
  // values are not changed.
  const double threshold = std::sqrt(MachinePrecision());
  double* scale = work;
  // work holds n doubles of scale followed by room for n ints, so 2n doubles are enough.
  int* pivots = reinterpret_cast<int*>(work + n);
  int low = 0;
  int high = 0;
  balance(matrix, n, &low, &high, scale);
  elemhess(wantVectors, matrix, n, low, high, evecRe, evecIm, pivots);
  if (realeig(wantVectors, matrix, n, low, high, evalRe, evalIm, evecRe, evecIm) ==
      kEigenNoConvergence) {
    // Leaves before unbalance and the sort, so the output arrays hold unfinished values after this
    // return.
    return kEigenNoConvergence;
  }
  if (wantVectors) unbalance(n, evecRe, evecIm, low, high, scale);

  // Decreasing real part, vector columns moved along.
  bool complexFound = false;
  for (int i = 0; i < n; i++) {
    int best = i;
    for (int j = i + 1; j < n; j++) {
      // The strict comparison picks the first of several equal real parts.
      if (evalRe[j] > evalRe[best]) best = j;
    }
    if (best != i) {
      std::swap(evalRe[i], evalRe[best]);
      std::swap(evalIm[i], evalIm[best]);
      // The columns are exchanged even when no vectors were asked for, so both vector arrays need
      // n * n entries in either case.
      SwapColumns(evecRe, n, i, best);
      SwapColumns(evecIm, n, i, best);
    }
    if (std::fabs(evalIm[i]) > threshold) complexFound = true;
  }
  return complexFound ? kEigenComplex : kEigenReal;
}

}  // namespace talwick
