/*
 * Maps a point and a tool axis into the NC frame and asks the machine module whether that position
 * is reachable. When it is not, but the vertical axis at the same point is, a bisection on the
 * tilt angle finds the largest tilt the module still accepts, keeping the axis's own XY direction.
 * The module and its origin offset come from the shared orient state.
 */
#include "orient/machine_limit.h"

#include <cmath>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "orient/orient_state.h"

namespace kx {

namespace {
constexpr double kShortAxis = kGeomTol;  // a mapped axis or an XY part shorter than this has no direction
constexpr double kTiltResolution = 0.001;
constexpr double kVertical[3] = {0.0, 0.0, 1.0};
}  // namespace

int machinePositionValid(const double p[3], const double axis[3], double toolLength) {
  const MachineModule& m = orientState().machine;
  if (!m.handle) return -1;
  double p0[3], p1[3];
  vec3Copy(p0, p);
  // The axis is mapped as the difference of the mapped points p and p + axis, so the frame mapping
  // reaches the axis as well; d then normalises it.
  vec3AddScaled(p, 1.0, axis, p1);
  calcToNc(p0);
  calcToNc(p1);
  const double d = vec3Distance(p0, p1);
  if (d < kShortAxis) return -2;
  if (!m.entry) return -1;
  double q[3], a[3];
  for (int k = 0; k < 3; ++k) {
    q[k] = p0[k] + m.originOffset[k];
    a[k] = (p1[k] - p0[k]) / d;
  }
  return m.entry(q, a, toolLength, nullptr);
}

int machinePositionLimitTilt(const double p[3], double axis[3], double toolLength) {
  int r = machinePositionValid(p, axis, toolLength);
  if (r < 0 || r == 1) return r;
  const double t = safeAcos(axis[2]);
  r = machinePositionValid(p, kVertical, toolLength);
  if (r < 0) return r;
  const double xy = std::hypot(axis[0], axis[1]);
  if (r != 1 || xy < kShortAxis) return 0;
  const double d[2] = {axis[0] / xy, axis[1] / xy};
  // Each halving keeps lo valid and hi not; from a tilt of 1 rad, ten halvings bring the gap below
  // 0.001.
  double lo = 0.0, hi = t;  // valid at lo, not at hi
  while (hi - lo > kTiltResolution) {
    const double mid = 0.5 * (lo + hi);
    double trial[3];
    axisFromDirectionAndTilt(trial, d, mid);
    r = machinePositionValid(p, trial, toolLength);
    if (r < 0) return r;
    (r == 1 ? lo : hi) = mid;
  }
  axisFromDirectionAndTilt(axis, d, lo);
  return 1;
}

}  // namespace kx
