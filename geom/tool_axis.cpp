/*
 * Turns unit tool axes toward one another, either along the great circle through both or by
 * stepping azimuth and tilt separately, and rewrites the inner axes of a run of path points from
 * its two end axes. Both blends share blendWalk, which maps travelled length to a turn angle.
 * pathListBlendAxes picks the polar step by the flag that setAxisBlendPolar stores in
 * pathListState. Rotations map the point into a frame whose z is the axis, turn it in the local XY
 * plane and map it back.
 */
#include "geom/tool_axis.h"

#include <algorithm>
#include <cmath>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {
// Azimuth-and-tilt steps are taken in blends only for turns smaller than this (radians).
constexpr double kPolarBlendMax = 0.2;

// q turned by angle in its local XY plane.
void turnInPlane(double* q, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double x = q[0] * c - q[1] * s;
  const double y = q[1] * c + q[0] * s;
  q[0] = x;
  q[1] = y;
}

// The shared walk of the two blends; `axisAt` computes one inner axis.
template <class AxisFn>
void blendWalk(PathPointList* list, int i0, int i1, double blendLength, double total, AxisFn axisAt) {
  // acc is the path length from point i0. The turn is that share of blendLength times total,
  // capped at total; for a near-zero blendLength the index share is used instead. Example: total
  // 0.6, blendLength 10 and acc 4 give 0.24.
  double acc = 0.0;
  for (int i = i0 + 1; i < i1; ++i) {
    acc += vec3Distance(list->point(i - 1), list->point(i));
    double a;
    if (std::fabs(blendLength) >= kGeomTol)
      a = std::min(acc * total / blendLength, total);
    else
      a = (i - i0) * total / (i1 - i0);
    axisAt(i, a);
  }
}

bool blendArgsValid(const PathPointList* list, int i0, int i1) {
  return list && list->hasAxes() && i0 >= 0 && i1 < list->count;
}
}  // namespace

int axisXYDirection(const double* v, double* out) {
  const double len = std::hypot(v[0], v[1]);
  if (len < kGeomTol) {
    vec3Copy(out, v);
    return 0;
  }
  out[0] = v[0] / len;
  out[1] = v[1] / len;
  out[2] = 0.0;
  return 1;
}

int axisRotateTowards(double* out, const double* a, const double* b, double angle) {
  double n[3], m[3];
  // m is the unit direction in the plane of a and b, across a toward b, so out = cos·a + sin·m
  // stays unit for a unit a. Parallel or opposite axes give no plane.
  if (vec3UnitCross(a, b, n) != kUnitCrossOk || vec3UnitCross(n, a, m) != kUnitCrossOk) {
    vec3Copy(out, a);
    return kAxisNoTurn;
  }
  vec3LinearCombination(std::cos(angle), a, std::sin(angle), m, out);
  return kAxisTurned;
}

int axisRotateTowardsLimited(double* out, const double* a, const double* b, double angle) {
  if (safeAcos(vec3Dot(a, b)) < angle) {
    vec3Copy(out, b);
    return kAxisReached;
  }
  return axisRotateTowards(out, a, b, angle);
}

int axisStepTowardsPolar(double* out, const double* a, const double* b, double angle) {
  const double total = safeAcos(vec3Dot(a, b));
  // Axes already within the angle, or under kGeomTol apart, jump to b. Otherwise both axes need a
  // plan direction, and out is left untouched when one lacks it.
  if (total - kGeomTol < angle || total < kGeomTol) {
    vec3Copy(out, b);
    return kAxisReached;
  }
  double xyA[3], xyB[3];
  if (!axisXYDirection(a, xyA) || !axisXYDirection(b, xyB)) return kAxisNoTurn;
  const double f = angle / total;
  const double az = safeAcos(vec3Dot(xyA, xyB));
  double h[3];
  axisRotateTowardsLimited(h, xyA, xyB, az * f);
  // The azimuth turns by its share f of the way, and the tilt from +Z is interpolated with the
  // same f: tilts of 0.2 and 0.4 at f 0.5 give 0.3.
  const double theta = safeAcos(b[2]) * f + safeAcos(a[2]) * (1.0 - f);
  const double c = std::cos(theta);
  const double r = safeSqrt(1.0 - c * c);
  out[0] = h[0] * r;
  out[1] = h[1] * r;
  out[2] = c;
  return kAxisTurned;
}

int pathListBlendAxes(PathPointList* list, int i0, int i1, double blendLength) {
  // With no inner points there is nothing to write, and 1 is returned before the list is checked.
  if (i0 + 1 >= i1) return 1;
  if (!blendArgsValid(list, i0, i1)) return 0;
  const double* a0 = list->axis(i0);
  const double* a1 = list->axis(i1);
  const double total = safeAcos(std::min(vec3Dot(a0, a1), 1.0));
  const bool sameTilt = std::fabs(a0[2] - a1[2]) < kGeomTol;
  const bool polar = pathListState().axisBlendPolar != 0;
  blendWalk(list, i0, i1, blendLength, total, [&](int i, double a) {
    // The polar step is used only when the flag is on, the turn is under kPolarBlendMax and both
    // ends share their tilt. Otherwise, or when the polar step gives no turn, the great-circle
    // turn is used.
    if (polar && std::fabs(a) < kPolarBlendMax && sameTilt &&
        axisStepTowardsPolar(list->axis(i), a0, a1, a) != kAxisNoTurn)
      return;
    axisRotateTowards(list->axis(i), a0, a1, a);
  });
  return 1;
}

int pathListBlendAxesPolar(PathPointList* list, int i0, int i1, double blendLength) {
  // A zero blendLength is refused here, unlike in pathListBlendAxes.
  if (std::fabs(blendLength) < kGeomTol) return 0;
  if (i0 + 1 >= i1) return 1;
  if (!blendArgsValid(list, i0, i1)) return 0;
  const double* a0 = list->axis(i0);
  const double* a1 = list->axis(i1);
  const double total = safeAcos(std::min(vec3Dot(a0, a1), 1.0));
  blendWalk(list, i0, i1, blendLength, total, [&](int i, double a) {
    if (axisStepTowardsPolar(list->axis(i), a0, a1, a) == kAxisNoTurn) axisRotateTowards(list->axis(i), a0, a1, a);
  });
  return 1;
}

void setAxisBlendPolar(int on) { pathListState().axisBlendPolar = on != 0 ? 1 : 0; }

int pointRotateAboutAxis(double* v, const double* /*unused*/, const double* axis, double angle) {
  double x[3], y[3];
  // A v along the axis gives no frame, and v is then left unchanged.
  if (vec3UnitCross(axis, v, x) != kUnitCrossOk || vec3UnitCross(x, axis, y) != kUnitCrossOk) return 0;
  Mat4 m, minv;
  mat4FromAxes(y, x, axis, m);
  if (mat4Invert(m, minv) != kMat4Ok) return 0;
  double q[3];
  mat4TransformPoint(v, minv, q);
  turnInPlane(q, angle);
  mat4TransformPoint(q, m, v);
  return 1;
}

int frameFromOriginAxis(const double* origin, const double* axis, Mat4& M, Mat4& Minv) {
  // An origin at zero with the axis along +Z gives the identity frame and skips the inversion.
  if (std::fabs(origin[0]) < kGeomTol && std::fabs(origin[1]) < kGeomTol && std::fabs(origin[2]) < kGeomTol &&
      std::fabs(axis[0]) < kGeomTol && std::fabs(axis[1]) < kGeomTol && std::fabs(axis[2] - 1.0) < kGeomTol) {
    mat4Identity(M);
    mat4Identity(Minv);
    return kAxisFrameOk;
  }
  const double ez[3] = {0.0, 0.0, 1.0}, ey[3] = {0.0, 1.0, 0.0};
  double x[3], y[3];
  // The first frame axis is axis × ez, or axis × ey when axis and Z give no unit cross.
  if (vec3UnitCross(axis, ez, x) != kUnitCrossOk && vec3UnitCross(axis, ey, x) != kUnitCrossOk) return kAxisFrameFailed;
  if (vec3UnitCross(x, axis, y) != kUnitCrossOk) return kAxisFrameFailed;
  Mat4 axes, shift;
  mat4FromAxes(y, x, axis, axes);
  mat4Translation(origin, shift);
  mat4Multiply(axes, shift, M);
  return mat4Invert(M, Minv) == kMat4Ok ? kAxisFrameOk : kAxisFrameFailed;
}

int pointRotateAboutLine(double* p, const double* origin, const double* axis, double angle) {
  Mat4 m, minv;
  if (frameFromOriginAxis(origin, axis, m, minv) != kAxisFrameOk) return kAxisFrameFailed;
  double q[3];
  mat4TransformPoint(p, minv, q);
  turnInPlane(q, angle);
  mat4TransformPoint(q, m, p);
  return kAxisFrameOk;
}

}  // namespace kx
