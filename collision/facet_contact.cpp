#include "collision/facet_contact.h"

#include <cmath>

namespace kx {

namespace {

// Relative width to which the tube's slope point is solved: the height is stationary there, so
// its error is of the order of the square of this.
constexpr double kSlopeTol = 1e-12;
constexpr int kSlopeIterations = 200;  // Newton takes about 5; bisection alone about 45

// The section of the torus by a vertical plane at plan distance delta from the axis, along the
// tube angle theta (0 at the tube's bottom, pi/2 at its outer rim) through tau = tan(theta): the
// point has plan radius rho = R1 + r sin(theta), offset x = sqrt(rho^2 - delta^2) from the
// closest approach and slope x tan(theta) / rho along x. The gap x tau - k rho has the sign of
// (slope - k), is free of trigonometry and reaches the rim as tau grows without bound.
struct SlopeSection {
  double r, R1, delta, k;

  double offset(double rho) const { return std::sqrt(std::fmax((rho - delta) * (rho + delta), 0.0)); }
  double radius(double tau) const { return R1 + r * tau / std::sqrt(1.0 + tau * tau); }

  // Gap at tau, its derivative, and the point's offset.
  void gap(double tau, double* g, double* dg, double* x) const {
    const double c = 1.0 / std::sqrt(1.0 + tau * tau);
    const double rho = R1 + r * tau * c;
    *x = offset(rho);
    *g = *x * tau - k * rho;
    const double drho = r * c * c * c;
    *dg = (*x > 0.0 ? rho * drho / *x * tau : HUGE_VAL) + *x - k * drho;
  }
};

}  // namespace

double torusDepth(double x, double r, double R1, double delta) {
  const double q = R1 - std::sqrt(x * x + delta * delta);
  const double radicand = r * r - q * q;
  return radicand >= 0.0 ? -std::sqrt(radicand) : 0.0;
}

std::int32_t torusSlopePoint(double* x, double r, double R1, double delta, double k) {
  if (!(k >= 0.0) || !(r > 0.0) || !(delta < R1 + r)) return kTorusNoSlopePoint;
  const SlopeSection sec{r, R1, delta, k};
  // The section starts at the flat bottom's chord end or, for a line beyond the ring, at the
  // closest approach (x = 0, tau = tan(asin((delta - R1) / r))).
  double lo = 0.0;
  if (delta > R1) {
    const double s = (delta - R1) / r;
    lo = s / std::sqrt((1.0 - s) * (1.0 + s));
  }
  if (k == 0.0) {  // a level line: the section's start already has the slope
    *x = sec.offset(sec.radius(lo));
    return 0;
  }
  // On the axis the root is tau = k; off it rho / x > 1 puts the root above k, and as rho / x
  // falls with tau, k rho / x taken at a point below the root lies above it.
  double hi = HUGE_VAL;
  double tau = std::fmax(k, lo);
  const double rho0 = sec.radius(tau), x0 = sec.offset(rho0);
  if (x0 > 0.0 && k * rho0 / x0 > tau) hi = k * rho0 / x0;
  // Safeguarded Newton on [lo, hi]: a step that leaves the bracket or meets an infinite slope
  // bisects instead (or doubles while the bracket is still open).
  double g, dg;
  for (int i = 0; i < kSlopeIterations; ++i) {
    sec.gap(tau, &g, &dg, x);
    if (g == 0.0) return 0;
    if (g < 0.0)
      lo = tau;
    else
      hi = tau;
    double next = tau - g / dg;
    if (!(dg > 0.0) || !std::isfinite(dg) || !(next > lo && next < hi))
      next = hi < HUGE_VAL ? 0.5 * (lo + hi) : 2.0 * tau + 1.0;
    const bool done = std::fabs(next - tau) <= kSlopeTol * next || (hi < HUGE_VAL && hi - lo <= kSlopeTol * hi);
    tau = next;
    if (done) break;
  }
  *x = sec.offset(sec.radius(tau));
  return 0;
}

}  // namespace kx
