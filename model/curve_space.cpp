/*
 * Finds the point of the curve nearest a given point, checks continuity at an inner span boundary
 * and builds the Frenet frame with curvature and torsion. Every routine evaluates through an
 * EvalRequest at a global parameter t = span index + local fraction, so span s covers [s, s+1] and
 * the lower-side mode picks span s at t = s+1. closestPoint skips spans by box, spanClosestPoint
 * runs newtonOnSpan and then weighs both span ends.
 */
#include <cmath>

#include "geom/box.h"
#include "geom/vec3.h"
#include "model/geo_object.h"

namespace kx {

namespace {

constexpr std::uint32_t kCurvePointFlags = 0x0002;
constexpr std::uint32_t kCurveDerivFlags = 0x000C;
constexpr std::uint32_t kCurveSecondFlags = 0x0070;
constexpr std::uint32_t kCurveFrameFlags = 0x07FE;  // point and derivatives of order 1 to 3
constexpr int kNewtonSteps = 99;
constexpr double kNewtonStepTol = 1e-12;  // |C'|^2 delta^2: the squared length of the last step
constexpr double kFrameNormalTol = 1e-10;

int evaluateCurveAt(kx_T_O1& curve, EvalRequest& request, std::uint32_t flags, std::uint32_t mode, double t) {
  request.setParameters(&t, 1);
  request.setFlags(flags);
  request.setMode(mode);
  return curve.evaluate(request);
}

}  // namespace

// Newton iteration for the foot of the perpendicular from point, with the local tau kept in [0,1]
// and step delta = C'·(P−C)/|C'|^2. It stops when the step length |C'|·|delta| drops below 1e-6.
// Result: 0 with the foot, 2 when the foot is farther than *bound (a squared distance), 1 after
// leaving the span twice at one end or after 99 steps.
int kx_C_D3::newtonOnSpan(EvalRequest& request, const double* bound, int span, const double* start, const double* point,
                          CurveClosestPoint* out) {
  // Null or out-of-range starts begin mid-span: for span 3 the first t is 3.5.
  double tau = (start && *start >= 0.0 && *start <= 1.0) ? *start : 0.5;
  const double s = span;
  bool passedLow = false, passedHigh = false;
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double t = s + tau;
    // At tau = 1, t equals s+1, which starts the next span; the lower-side mode keeps it in span
    // s.
    const int r = evaluateCurveAt(*this, request, 0x000E, t >= s + 1.0 ? kEvalModeLowerT : 0u, t);
    if (r < 0) return kCurveFailed;
    if (r > 0) return kCurveDegenerate;
    const double* c = request.result(1, 3);
    const double* d1 = request.result(2, 3);
    double diff[3];
    vec3Sub(point, c, diff);
    const double dd = vec3Dot(d1, d1);
    if (dd <= 0.0) return kCurveDegenerate;
    const double delta = vec3Dot(d1, diff) / dd;
    if (dd * delta * delta < kNewtonStepTol) {
      out->distSq = vec3Dot(diff, diff);
      out->parameter = t;
      vec3Copy(out->point, c);
      vec3Copy(out->derivative, d1);
      return bound && *bound < out->distSq ? 2 : 0;
    }
    tau += delta;
    // A first overshoot clamps to that end and goes on; a second one at the same end gives up. For
    // example, tau 0.5 plus delta 0.8 gives 1.3, which is clamped to 1.
    if (tau < 0.0) {
      if (passedLow) return 1;
      passedLow = true;
      tau = 0.0;
    } else if (tau > 1.0) {
      if (passedHigh) return 1;
      passedHigh = true;
      tau = 1.0;
    }
  }
  return 1;
}

// Result: 0 for a Newton foot nearer than both span ends, 1 or 2 when the span start or end is
// nearer (or Newton failed), and 1 whenever the best lies beyond the bound.
int kx_C_D3::spanClosestPoint(EvalRequest& request, const double* bound, int span, const double* start,
                              const double* point, CurveClosestPoint* out) {
  CurveClosestPoint foot;
  const int newton = newtonOnSpan(request, bound, span, start, point, &foot);
  if (newton < 0) return newton;
  bool have = false;
  int answer = 1;
  if (newton == 0) {
    *out = foot;
    have = true;
    answer = 0;
  }
  for (int end = 0; end < 2; ++end) {
    const double t = span + end;
    const int r = evaluateCurveAt(*this, request, kCurvePointFlags, end ? kEvalModeLowerT : 0u, t);
    if (r < 0) return kCurveFailed;
    if (r > 0) return kCurveDegenerate;
    const double* c = request.result(1, 3);
    const double d2 = pointDistSq3(point, c);
    if (!have || d2 < out->distSq) {
      out->distSq = d2;
      out->parameter = t;
      vec3Copy(out->point, c);
      have = true;
      answer = end ? 2 : 1;
    }
  }
  if (bound && *bound < out->distSq) answer = 1;
  return answer;
}

// Keeps the nearest of the spans answering 0. Result: 0 when there is one, else 1, which includes
// a curve with no spans.
int kx_C_D3::closestPoint(const double* bound, const double* point, CurveClosestPoint* out) {
  const int n = getSpanCount();
  if (n < 1) return 1;
  EvalRequest request;
  bool found = false;
  for (int s = 0; s < n; ++s) {
    // A span whose box is farther than *bound, compared as squared distances, cannot hold a nearer
    // point.
    if (bound) {
      double box[6];
      if (spanBox(s, BoxRef{box, box + 3}) < 0) return kCurveFailed;  // 1 is a rational net's box
      double d2 = 0;
      box3PointDistSq(box, point, &d2);
      if (d2 > *bound) continue;
    }
    CurveClosestPoint candidate;
    const int r = spanClosestPoint(request, bound, s, nullptr, point, &candidate);
    if (r < 0) return r;
    if (r == 0 && (!found || candidate.distSq < out->distSq)) {
      *out = candidate;
      found = true;
    }
  }
  return found ? 0 : 1;
}

// Result: 1 when both sides of t = boundary agree up to derivative order level, 0 when they do
// not, kGeoFailed for bad arguments or a failed evaluation. Domain ends have one side and count as
// continuous.
int kx_C_D3::continuityAt(int level, int boundary, double distanceTol, double angleTol) {
  const int n = getSpanCount();
  if (n < 0 || boundary < 0 || boundary > n || level < 0 || level > 4) return kGeoFailed;
  if (boundary == 0 || boundary == n) return 1;
  static constexpr std::uint32_t kLevelFlags[5] = {0x0002, 0x000E, 0x007E, 0x07FE, 0xFFFE};
  EvalRequest below, above;
  const double t = boundary;
  if (evaluateCurveAt(*this, below, kLevelFlags[level], kEvalModeLowerT, t) < 0) return kGeoFailed;
  if (evaluateCurveAt(*this, above, kLevelFlags[level], 0, t) < 0) return kGeoFailed;
  // Points are compared by their largest coordinate gap, derivatives only by direction, so a join
  // where the speed doubles still passes at level 1.
  for (int k = 0; k <= level; ++k) {
    const double* a = below.result(k + 1, 3);
    const double* b = above.result(k + 1, 3);
    if (k == 0) {
      double gap = 0;
      for (int i = 0; i < 3; ++i) gap = std::fmax(gap, std::fabs(a[i] - b[i]));
      if (gap > distanceTol) return 0;
    } else if (vec3Angle(a, b) > angleTol) {
      return 0;
    }
  }
  return 1;
}

// Result: 0, kGeoFailed, or a mask (0x000C for a degenerate first derivative, 0x0070 for no
// normal); unset frame parts stay zero. A null request means a local one is used.
int kx_C_D3::curvatureFrame(EvalRequest* request, std::uint32_t mode, double t, double* point, CurveFrame* frame) {
  EvalRequest local;
  EvalRequest& req = request ? *request : local;
  if (evaluateCurveAt(*this, req, kCurveFrameFlags, mode, t) < 0) return kGeoFailed;
  const double* c = req.result(1, 3);
  const double* d1 = req.result(2, 3);
  const double* d2 = req.result(3, 3);
  const double* d3 = req.result(4, 3);
  vec3Copy(point, c);
  *frame = CurveFrame{};
  int mask = 0;
  const double speedSq = vec3Dot(d1, d1);
  if (req.isDegenerate(kCurveDerivFlags)) {
    mask |= 0x000C;
  } else {
    frame->speed = std::sqrt(speedSq);
    vec3Scale(1.0 / frame->speed, d1, frame->tangent);
  }
  if (req.isDegenerate(kCurveDerivFlags | kCurveSecondFlags)) {
    mask |= 0x0070;
  } else {
    double n[3];
    // n is C'' with its tangent part removed, scaled by |C'|^2; its length is |C'|·|C'×C''|, so
    // the curvature is len/|C'|^4. For a circle of radius 2 at speed 2: len 8, curvature 8/16 =
    // 0.5.
    vec3LinearCombination(speedSq, d2, -vec3Dot(d1, d2), d1, n);
    const double len = vec3NormalizeTol(n, kFrameNormalTol);
    if (len == 0.0) {
      // A straight stretch has no principal normal; the torsion would divide by zero.
      mask |= 0x0070;
    } else {
      vec3Copy(frame->normal, n);
      frame->curvature = len / (speedSq * speedSq);
    }
  }
  if (mask != 0) return mask;
  vec3Cross(frame->tangent, frame->normal, frame->binormal);
  double cross[3];
  vec3Cross(d1, d2, cross);
  const double k = frame->curvature;
  // Torsion is (C'×C'')·C''' / |C'×C''|^2, where |C'×C''|^2 = k^2|C'|^6.
  frame->torsion = vec3Dot(cross, d3) / (k * k * speedSq * speedSq * speedSq);
  return 0;
}

}  // namespace kx
