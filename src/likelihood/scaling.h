// Rescaling of partial likelihood vectors, so that large trees do not
// underflow.
//
// A pruning pass multiplies probabilities from the tips inwards; on a tree of
// thousands of tips a vector's entries fall below the smallest double and the
// site's likelihood becomes 0.  Every pruning walk therefore looks at each
// node's vector once it is formed: when its largest entry is below
// kScaleThreshold (2^-256) but above 0, the vector is multiplied by
// kScaleFactor (2^256) until it is not, and the walk counts the factors.  The
// log-likelihood at the end takes count * kLogScaleFactor off again.
//
// The factor is a power of two, so a rescaled entry carries exactly the bits
// it would have had, only a different exponent; and a vector whose largest
// entry is at or above the threshold is left alone, so on trees where nothing
// falls that low every number is the same to the last bit as without scaling.
#pragma once

#include <cmath>

namespace talwick {

inline constexpr double kScaleThreshold = 0x1p-256;
inline constexpr double kScaleFactor = 0x1p+256;
// ln(2^256)
inline constexpr double kLogScaleFactor = 256.0 * 0.693147180559945309417232121458176568;

// Rescales v[0 .. n) while its largest entry is below the threshold and above
// 0 (a vector of zeros is left as it is; NaN entries take no part in the
// test); returns the number of factors taken.
inline int RescalePartial(double* v, int n) {
  double largest = 0.0;
  for (int i = 0; i < n; i++) {
    if (v[i] > largest) largest = v[i];
  }
  int factors = 0;
  while (largest > 0.0 && largest < kScaleThreshold) {
    for (int i = 0; i < n; i++) v[i] *= kScaleFactor;
    largest *= kScaleFactor;
    factors++;
  }
  return factors;
}

// x with `factors` scale factors taken out again: the plain value, which
// may be 0.
inline double Unscale(double x, long long factors) {
  for (long long k = 0; k < factors && x != 0.0; k++) x *= 1.0 / kScaleFactor;
  return x;
}

// ln of a likelihood that carries `factors` scale factors, with them taken
// off.  With none the result is std::log(likelihood) itself.
inline double ScaledLog(double likelihood, long long factors) {
  const double lnl = std::log(likelihood);
  if (factors == 0) return lnl;
  return lnl - static_cast<double>(factors) * kLogScaleFactor;
}

}  // namespace talwick
