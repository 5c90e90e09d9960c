#include "freeform/end_conditions.h"

#include <algorithm>
#include <cmath>

#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// A squared length below this gives no direction.
constexpr double kShortSquared = 1e-12;
// A value component this small is noise of the caller's angle computation: the direction is level.
constexpr double kLevelComponent = 1e-6;
// The smallest parameter component of a direction: steeper ones are laid as near-vertical steps.
constexpr double kSteepestParam = 0.005;
// Widths beyond this add nothing to the fitter's scale.
constexpr double kWidthCap = 10.0;

// The share of the width w that lies between the end value y and the limit it keeps away from. A
// corridor without width makes every rule that fires cap the ratio, so the quotient is not formed.
double closenessRatio(double distance, double w) { return w > 0.0 ? distance / w : 1.0; }

void applyCloseness(double lower, double upper, double y, double w, double& c) {
  if (upper - y < w) c = closenessRatio(y - lower, w);
  if (y - lower < w) c = closenessRatio(upper - y, w);
}

}  // namespace

std::int16_t unitVector2(const double in[2], double out[2]) {
  const double x = in[0], y = in[1];
  const double sq = x * x + y * y;
  if (!(sq >= kShortSquared)) return -1;
  const double len = std::sqrt(sq);
  out[0] = x / len;
  out[1] = y / len;
  return 0;
}

std::int16_t freeFormEndConditions(const double* lower, const double* upper, std::int32_t firstIndex,
                                   std::int32_t lastIndex, std::int32_t n, double ys, double ye, FreeFormScale& scale,
                                   double* svec, double* evec) {
  const std::int32_t endSample = n - 1 - firstIndex;
  if (firstIndex < 0 || lastIndex < firstIndex || lastIndex >= n || endSample < 0) return 0;

  if (svec) {
    if (svec[0] < 0.0) {
      svec[0] = -svec[0];
      svec[1] = -svec[1];
    }
    if (std::fabs(svec[1]) < kLevelComponent) svec[1] = 0.0;
    if (unitVector2(svec, svec) != 0) return 0;
    if (svec[0] < kSteepestParam) {
      svec[0] = kSteepestParam;
      unitVector2(svec, svec);
    }
  }
  if (evec) {
    if (std::fabs(evec[1]) < kLevelComponent) evec[1] = 0.0;
    if (unitVector2(evec, evec) != 0) return 0;
    if (evec[0] > 0.0) {
      evec[0] = -evec[0];
      evec[1] = -evec[1];
    }
    if (std::fabs(evec[0]) < kSteepestParam) {
      evec[0] = -kSteepestParam;
      unitVector2(evec, evec);
    }
  }

  double w = 0.0;
  corridorMinWidth(lower + firstIndex, upper + firstIndex, lastIndex - firstIndex + 1, w);
  double c = scale.closeness;
  applyCloseness(lower[firstIndex], upper[firstIndex], ys, w, c);
  applyCloseness(lower[endSample], upper[endSample], ye, w, c);

  scale.scale = std::min(w, kWidthCap);
  scale.marginScale = scale.scale;
  if (w >= kWidthCap) {
    scale.step = 0.3;
    scale.marginScale = 5.0;
  } else {
    scale.step = scale.scale > 1.0 ? 0.25 : 0.1;
  }
  scale.closeness = std::min(c, 1.0);
  return 1;
}

}  // namespace kx
