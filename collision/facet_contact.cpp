#include "collision/facet_contact.h"

#include <cmath>

namespace kx {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;
// Relative width of the final bracket on the tube angle: the height is stationary at the root,
// so its error is the square of this.
constexpr double kSlopeAngleTol = 1e-12;
constexpr int kSlopeIterations = 200;  // bisection alone halves 1.6 down to 1e-12 in 41 steps

// Along the tube angle theta (0 at the bottom of the tube, pi/2 at its outer rim) the section
// point has plan radius rho = R1 + r sin(theta) and offset x = sqrt(rho^2 - delta^2) from the
// closest approach; its slope along x is x tan(theta) / rho. The gap x sin - k rho cos has the sign
// of (slope - k) and stays finite up to the rim, where it is x > 0.
struct SlopeSection {
  double r, R1, delta, k;

  double offset(double rho) const { return std::sqrt(std::fmax((rho - delta) * (rho + delta), 0.0)); }

  // Gap at theta and its derivative.
  void gap(double theta, double* g, double* dg) const {
    const double sn = std::sin(theta), cs = std::cos(theta);
    const double rho = R1 + r * sn;
    const double x = offset(rho);
    *g = x * sn - k * rho * cs;
    // d/dtheta: x' sin + x cos - k (rho' cos - rho sin), rho' = r cos, x' = rho rho' / x.
    const double drho = r * cs;
    const double dx = x > 0.0 ? rho * drho / x : HUGE_VAL;
    *dg = dx * sn + x * cs - k * (drho * cs - rho * sn);
  }
};

}  // namespace

double torusDepth(double x, double r, double R1, double delta) {
  const double q = R1 - std::sqrt(x * x + delta * delta);
  const double radicand = r * r - q * q;
  return radicand >= 0.0 ? -std::sqrt(radicand) : 0.0;
}

std::int32_t torusSlopePoint(double* x, double r, double R1, double delta, double k) {
  if (!(k >= 0.0) || !(r > 0.0) || !(delta < R1 + r)) return -1;
  const SlopeSection sec{r, R1, delta, k};
  // The section starts at the flat bottom's chord end (x = sqrt(R1^2 - delta^2)) or, when the
  // line passes beyond the ring, at the closest approach (x = 0); it ends at the outer rim.
  double lo = delta <= R1 ? 0.0 : std::asin(std::fmin((delta - R1) / r, 1.0));
  double hi = kHalfPi;
  double g, dg;
  sec.gap(lo, &g, &dg);
  if (g >= 0.0) {  // k == 0: the bottom already has the slope
    *x = sec.offset(R1 + r * std::sin(lo));
    return 0;
  }
  // Safeguarded Newton on [lo, hi] (the gap is negative at lo, positive at hi): a step that
  // leaves the bracket or meets an infinite slope bisects instead.
  double theta = 0.5 * (lo + hi);
  for (int i = 0; i < kSlopeIterations; ++i) {
    sec.gap(theta, &g, &dg);
    if (g == 0.0) break;
    if (g < 0.0)
      lo = theta;
    else
      hi = theta;
    double next = theta - g / dg;
    if (!(dg > 0.0) || !std::isfinite(dg) || !(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const bool done = std::fabs(next - theta) <= kSlopeAngleTol * hi || hi - lo <= kSlopeAngleTol * hi;
    theta = next;
    if (done) break;
  }
  *x = sec.offset(R1 + r * std::sin(theta));
  return 0;
}

}  // namespace kx
