#include "macro/clearance_arc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "macro/emitter_state.h"
#include "macro/retract_resolve.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Axes whose dot product lies below this are taken as reversed: the blend turns them through the radial
// direction, since a plain turn between opposite axes has no plane.
constexpr double kReversedAxes = -0.99999;
// Length of the radial probe that gives the middle axis of a reversal.
constexpr double kRadialProbe = 0.1;
// Free-text message level of the refused step (error level with the verbose bit).
constexpr int kArcStepMessageLevel = 9;

double accumulatedLength(const PathPointList* path, int i0, int i1) {
  double len = 0.0;
  for (int i = i0 + 1; i <= i1; ++i) len += vec3Distance(path->point(i - 1), path->point(i));
  return len;
}

// The given step, or the default clearance-arc step when it is too small to end the arc in a bounded
// number of points (a step of 0 would give no arc point at all: a straight move through the part).
double usableArcStep(double step) {
  if (step > kAngleTol) return step;
  EmitterState& s = emitterState();
  if (!s.arcStepReported) {
    s.arcStepReported = 1;
    messageFormatDouble(kArcStepMessageLevel, "* Clearance arc step %.6f refused: default step used", step);
  }
  return cycleParameterDefaults().macroIwin * kPi / 180.0;
}

}  // namespace

void axisPerpendicular(const double* a, double* out) {
  if (std::fabs(a[0]) >= kGeomTol || std::fabs(a[1]) >= kGeomTol) {
    out[0] = -a[1];
    out[1] = -a[0];
    out[2] = a[2];
  } else {
    out[0] = -a[2];
    out[1] = a[1];
    out[2] = a[0];
  }
  // The swap is perpendicular for the coordinate axes only; any other axis gets the remainder.
  double rest[3];
  vec3AddScaled(out, -vec3Dot(out, a), a, rest);
  if (vec3NormalizeChecked(rest, out) == 1) return;
  const double ex[3] = {1.0, 0.0, 0.0}, ey[3] = {0.0, 1.0, 0.0};
  if (vec3UnitCross(a, std::fabs(a[0]) < 0.9 ? ex : ey, out) != 0) vec3Copy(out, ey);
}

int radialPoint(const double* axis, double radius, const double* p, double* q, double* foot) {
  vec3Scale(vec3Dot(p, axis), axis, foot);
  double d[3], u[3];
  vec3Sub(p, foot, d);
  int onAxis = 0;
  if (vec3Length(d) < kGeomTol) {
    axisPerpendicular(axis, u);
    onAxis = 1;
  } else {
    vec3NormalizeChecked(d, u);
  }
  vec3AddScaled(foot, radius, u, q);
  return onAxis;
}

double radialGain(const double* p, const double* q, const double* foot) {
  return vec3Distance(q, foot) - vec3Distance(p, foot);
}

int axialFrameAt(const double* axis, const double* p, Mat4& frame, Mat4& inverse) {
  double q[3], foot[3], radial[3], third[3];
  if (radialPoint(axis, 1.0, p, q, foot) != 0) return -1;
  vec3Sub(q, foot, radial);
  if (vec3UnitCross(axis, radial, third) != 0) return -1;
  mat4FromAxes(axis, radial, third, frame);
  for (int k = 0; k < 3; ++k) frame.at(3, k) = foot[k];
  return mat4Invert(frame, inverse) == 0 ? 1 : -1;
}

int pathAxesBlendInAxialFrames(PathPointList* path, int i0, int i1, const double* axis) {
  if (!path || !path->hasAxes() || i0 < 0 || i1 >= path->count || i0 > i1) return 0;
  if (i0 + 1 >= i1) return 1;
  const double length = accumulatedLength(path, i0, i1);
  const int n = i1 - i0 + 1;
  std::vector<Mat4> frames(static_cast<std::size_t>(n)), inverses(static_cast<std::size_t>(n));
  bool framed = true;
  for (int i = i0; i <= i1 && framed; ++i)
    framed = axialFrameAt(axis, path->point(i), frames[static_cast<std::size_t>(i - i0)],
                          inverses[static_cast<std::size_t>(i - i0)]) == 1;
  if (!framed) return pathListBlendAxes(path, i0, i1, length);
  double end0[3], end1[3];
  vec3Copy(end0, path->axis(i0));
  vec3Copy(end1, path->axis(i1));
  // Each end's tip (point + axis) in its own frame, less the point there: the axis as the frame sees it.
  // The turn between two such unit directions is what the blend interpolates.
  auto toLocal = [&](int i) {
    double tip[3], lp[3], lt[3];
    vec3AddScaled(path->point(i), 1.0, path->axis(i), tip);
    const Mat4& inv = inverses[static_cast<std::size_t>(i - i0)];
    mat4TransformPoint(path->point(i), inv, lp);
    mat4TransformPoint(tip, inv, lt);
    vec3Sub(lt, lp, path->axis(i));
  };
  toLocal(i0);
  toLocal(i1);
  pathListBlendAxes(path, i0, i1, length);
  for (int i = i0 + 1; i < i1; ++i) {
    const Mat4& f = frames[static_cast<std::size_t>(i - i0)];
    const Mat4& inv = inverses[static_cast<std::size_t>(i - i0)];
    double lp[3], lt[3], tip[3], d[3];
    mat4TransformPoint(path->point(i), inv, lp);
    vec3AddScaled(lp, 1.0, path->axis(i), lt);
    mat4TransformPoint(lt, f, tip);
    vec3Sub(tip, path->point(i), d);
    if (vec3NormalizeChecked(d, path->axis(i)) != 1) vec3Copy(path->axis(i), end0);
  }
  vec3Copy(path->axis(i0), end0);
  vec3Copy(path->axis(i1), end1);
  return 1;
}

int linkArcAroundAxis(PathPointList* path, const double* axis, const double* from, const double* to,
                      const double* fromAxis, const double* toAxis, double step) {
  path->count = 0;
  double q[3], f0[3], f1[3], u0[3], u1[3], w[3];
  radialPoint(axis, 1.0, from, q, f0);
  vec3Sub(q, f0, u0);
  radialPoint(axis, 1.0, to, q, f1);
  vec3Sub(q, f1, u1);
  const double r0 = vec3Distance(from, f0), r1 = vec3Distance(to, f1);
  const double g = resolveVariants().arcChordLimit;
  if (g > kGeomTol) {
    const double rm = std::max(r0, r1);
    step = g < rm ? 2.0 * safeAcos((rm - g) / rm) : kTwoPi;
  } else {
    step = usableArcStep(step);
  }
  const double theta = safeAcos(vec3Dot(u0, u1));
  if (vec3UnitCross(axis, u0, w) != 0) axisPerpendicular(u0, w);
  const int n = static_cast<int>(std::trunc(theta / step)) + 1;
  double delta = theta / n;
  if (vec3Dot(w, u1) < 0.0) delta = -delta;
  double last[3];
  vec3Copy(last, from);
  double param = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double a = k * delta;
    const double t = theta > kAngleTol ? std::min(1.0, k * std::fabs(delta) / theta) : 1.0;
    const double r = t * r1 + (1.0 - t) * r0;
    double p[3], radial[3];
    if (k == n) {
      vec3Copy(p, to);  // the end exactly, not its rounding
    } else {
      vec3LinearCombination(std::cos(a), u0, std::sin(a), w, radial);
      vec3LinearCombination(t, f1, 1.0 - t, f0, p);
      vec3AddScaled(p, r, radial, p);
    }
    param += vec3Distance(last, p);
    vec3Copy(last, p);
    if (pathListInsertByParam(path, param, p, PointAttr{}, fromAxis, 0) < 0) return -1;
  }
  const int count = path->count;
  vec3Copy(path->axis(0), fromAxis);
  vec3Copy(path->axis(count - 1), toAxis);
  if (vec3Dot(fromAxis, toAxis) < kReversedAxes && count > 2) {
    const int mid = count / 2;
    double foot[3];
    radialPoint(axis, kRadialProbe, path->point(mid), q, foot);
    double radial[3];
    vec3Sub(q, foot, radial);
    vec3NormalizeChecked(radial, path->axis(mid));
    pathAxesBlendInAxialFrames(path, 0, mid, axis);
    pathAxesBlendInAxialFrames(path, mid, count - 1, axis);
  } else {
    pathAxesBlendInAxialFrames(path, 0, count - 1, axis);
  }
  return 0;
}

}  // namespace kx
