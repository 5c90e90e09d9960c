#include "orient/axis_angles.h"

#include <cmath>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The C difference of a start constraint wraps a little below pi, so that a half turn, measured with
// rounding, keeps its sign.
constexpr double kWrapLimit = 3.141582653589793;

bool hasLength(const double a[3]) {
  return std::fabs(a[0]) >= kGeomTol || std::fabs(a[1]) >= kGeomTol || std::fabs(a[2]) >= kGeomTol;
}

void setDirection(FitConstraints& fit, const double axis[3], double step, double dRadians) {
  if (!hasLength(axis) || std::fabs(step) < kGeomTol) {
    fit.startDirection[0] = fit.startDirection[1] = 0.0;
    return;
  }
  const double d = dRadians / kDegToRad;
  const double len = std::sqrt(d * d + step * step);
  fit.startDirection[0] = step / len;
  fit.startDirection[1] = d / len;
}

// Takes whole turns off x while it lies above limit; the loop only mends rounding of the closed form.
double turnsDownTo(double x, double limit) {
  if (x > limit) x -= std::ceil((x - limit) / kTwoPi) * kTwoPi;
  while (x > limit) x -= kTwoPi;
  return x;
}

}  // namespace

int axisToAngleB(const double axis[3], double* b) {
  *b = safeAcos(axis[2]);
  return 1;
}

int axisToAngleC(const double axis[3], double* c) {
  if (std::fabs(axis[0]) < kGeomTol && std::fabs(axis[1]) < kGeomTol) return 0;
  *c = std::atan2(axis[1], axis[0]);
  return 1;
}

int axisFromAnglesCB(double axis[3], double c, double b) {
  const double s = std::sin(b);
  if (std::fabs(s) < kGeomTol) {
    axis[0] = 0.0;
    axis[1] = 0.0;
    axis[2] = 1.0;
    return 0;
  }
  axis[0] = std::cos(c) * s;
  axis[1] = std::sin(c) * s;
  axis[2] = std::cos(b);
  return 1;
}

void fitStartConstraintB(FitConstraints& fit, int on, const double axis[3], double angle, double step) {
  if (!on) {
    fit.startActive = 0;
    return;
  }
  fit.startActive = 1;
  double b = 0.0;
  axisToAngleB(axis, &b);
  setDirection(fit, axis, step, angle - b);
}

void fitStartConstraintC(FitConstraints& fit, int on, const double axis[3], double angle, double step) {
  if (!on) {
    fit.startActive = 0;
    return;
  }
  fit.startActive = 1;
  double c = 0.0;
  axisToAngleC(axis, &c);
  double d = angle - c;
  // One direction only: the limit lies below pi, so a difference just above it, once turned down, lies
  // below its negative and would be turned straight back.
  if (d > kWrapLimit)
    d = turnsDownTo(d, kWrapLimit);
  else if (d < -kWrapLimit)
    d = -turnsDownTo(-d, kWrapLimit);
  setDirection(fit, axis, step, d);
}

void fitEndConstraintB(FitConstraints& fit, int on) { fit.endB = on; }
void fitEndConstraintC(FitConstraints& fit, int on) { fit.endC = on; }

int angleInCWindow(const AxisAngleEntry& entry, double angle) {
  double lo = entry.cLower;
  const double hi = entry.cUpper;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(angle)) return 0;
  if (std::fabs(hi - lo) < kGeomTol) return std::fabs(lo - angle) < kGeomTol ? 1 : 0;
  // lo within one turn below hi: [hi - 2 pi, hi) for a window given in order, (hi - 2 pi, hi] for one
  // whose bounds came reversed.
  if (lo <= hi) {
    lo += std::floor((hi - lo) / kTwoPi) * kTwoPi;  // whole turns of a very wide window at once
    while (lo < hi) lo += kTwoPi;
    lo -= kTwoPi;
  } else {
    lo = turnsDownTo(lo, hi);
  }
  angle = turnsDownTo(angle, hi);
  return angle >= lo ? 1 : 0;
}

}  // namespace kx
