#include "collision/facet_contact.h"

#include <cmath>

namespace kx {

namespace {

constexpr double kSlopeTol = 0.001;      // slope match and bisection width
constexpr double kIntervalInset = 1e-6;  // keeps the ends off the tube's vertical tangents

double slopeGap(double x, double r, double R1, double delta, double k) {
  const double rho = std::sqrt(x * x + delta * delta);
  return -x * (R1 - rho) / (rho * std::sqrt(r * r - (R1 - rho) * (R1 - rho))) - k;
}

}  // namespace

double torusDepth(double x, double r, double R1, double delta) {
  const double q = R1 - std::sqrt(x * x + delta * delta);
  const double radicand = r * r - q * q;
  return radicand >= 0.0 ? -std::sqrt(radicand) : 0.0;
}

std::int32_t torusSlopePoint(double* x, double r, double R1, double delta, double k) {
  double lo = R1 >= delta ? std::sqrt(R1 * R1 - delta * delta) + kIntervalInset : kIntervalInset;
  double hi = std::sqrt((r + R1) * (r + R1) - delta * delta) - kIntervalInset;
  const double gLo = slopeGap(lo, r, R1, delta, k);
  const double gHi = slopeGap(hi, r, R1, delta, k);
  if (std::fabs(gLo) < kSlopeTol) {
    *x = lo;
    return 0;
  }
  if (std::fabs(gHi) < kSlopeTol) {
    *x = hi;
    return 0;
  }
  if (gLo * gHi > 0.0) return -1;
  if (std::fabs(lo - hi) < kSlopeTol) {
    *x = lo;
    return 0;
  }
  double gAtLo = gLo;
  while (std::fabs(lo - hi) > kSlopeTol) {
    const double mid = 0.5 * (lo + hi);
    const double gMid = slopeGap(mid, r, R1, delta, k);
    if (std::fabs(gMid) < kSlopeTol) {
      *x = mid;
      return 0;
    }
    if ((gMid > 0.0) == (gAtLo > 0.0)) {
      lo = mid;
      gAtLo = gMid;
    } else {
      hi = mid;
    }
  }
  *x = lo;
  return 0;
}

}  // namespace kx
