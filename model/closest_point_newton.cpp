// The Newton kernels of the closest-point search: inside a patch or sub-patch, along the image of a
// parameter segment (trim edge or boundary span), and on one element of the search grid.
#include <algorithm>
#include <cmath>

#include "geom/vec3.h"
#include "model/closest_point.h"
#include "model/closest_point_internal.h"
#include "model/surface_element.h"
#include "model/surface_segment_curve.h"

namespace kx {

namespace {

using closest::Best;
using closest::kFrameFlags;
using closest::kInf;
using closest::projectOnSegmentSampled;
using closest::trimEdgeSegment;

constexpr int kNewtonSteps = 99;
constexpr double kStepSqTol = 1e-10;        // squared 3-D length of a converged patch step
constexpr double kParallelCosSq = 0.99999;  // P - S along the normal
constexpr double kOnSurfaceSq = 1e-20;      // P - S this short: P lies on the surface
constexpr double kFlatCurvatureSq = 1e-6;   // no curvature limit below this
constexpr double kFactorLow = 1e-6;
constexpr double kFactorHigh = 0.999999;
constexpr double kCurveStepSqTol = 1e-12;
constexpr double kDerivativeSqTol = 1e-20;
constexpr double kUnitTol = 1e-10;
// Samples along a patch side or trim edge for the start of its Newton search: a span of degree 5
// turns at most a few times.
constexpr int kSegmentSamples = 8;
// Relative difference of squared sample distances that counts as rounding (a collapsed edge).
constexpr double kSampleTieSq = 1e-12;
// Also the second derivatives: the curvature limit then reads the same evaluation.
constexpr std::uint32_t kNewtonFlags = 0x007F;

std::uint32_t rectMode(const double* uv, const double* rect) {
  return (uv[0] >= rect[2] ? kEvalModeLowerU : 0u) | (uv[1] >= rect[3] ? kEvalModeLowerV : 0u);
}

// A result with only the point known (code 2).
void pointOnlyResult(ClosestPointResult* r, const double* query, const double* uv, const double* s) {
  *r = ClosestPointResult{};
  r->values[ClosestPointResult::kDistSq] = pointDistSq3(query, s);
  r->values[ClosestPointResult::kU] = uv[0];
  r->values[ClosestPointResult::kV] = uv[1];
  vec3Copy(r->values + ClosestPointResult::kPoint, s);
}

// Moves uv by step, stopping where it first leaves rect (ties go to u); a step from a side
// outwards slides along it. The clipped coordinate lands exactly on its side, so that the next
// step outwards slides. The clipped coordinate: 1 u, 2 v, 0 none.
int clipStep(const double* rect, double* uv, const double* step) {
  double fraction[2] = {kInf, kInf};
  double side[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const double target = uv[k] + step[k];
    if (target < rect[k]) side[k] = rect[k];
    if (target > rect[k + 2]) side[k] = rect[k + 2];
    if (target < rect[k] || target > rect[k + 2]) fraction[k] = (side[k] - uv[k]) / step[k];
  }
  if (fraction[0] == kInf && fraction[1] == kInf) {
    uv[0] += step[0];
    uv[1] += step[1];
    return 0;
  }
  const int k = fraction[0] <= fraction[1] ? 0 : 1;
  const double f = fraction[k] > 0.0 ? fraction[k] : 1.0;
  const int other = 1 - k;
  uv[other] = std::clamp(uv[other] + f * step[other], rect[other], rect[other + 2]);
  uv[k] = side[k];
  return k + 1;
}

// Shrinks the linear step to the arc it stands for on the osculating circle in the step's
// direction: 0 with the factor, 1 degenerate, -1 failure.
// r holds the evaluation at the step's start with kNewtonFlags.
int curvatureStepFactor(const EvalRequest& r, const double* point, const double* frame, const double* step,
                        double* factor) {
  *factor = 1.0;
  int status = 0;
  const double k = kx_S_D3::normalCurvatureOfEvaluation(r, step, &status);
  if (status < 0) return kClosestFailed;
  if (status & 3) return 1;
  if ((status & 4) || k * k < kFlatCurvatureSq) return 0;
  double n[3];
  vec3Copy(n, frame + 6);
  if (vec3NormalizeTol(n, kUnitTol) == 0.0) return 1;
  double t[3];
  vec3LinearCombination(step[0], frame, step[1], frame + 3, t);
  const double linear = vec3Length(t);
  if (linear == 0.0) return 0;
  double centre[3], d[3];
  vec3AddScaled(frame + 9, 1.0 / k, n, centre);
  vec3Sub(point, centre, d);
  if (vec3Dot(n, d) < 0.0) vec3Scale(-1.0, d, d);
  *factor = vec3Angle(n, d) / std::fabs(k) / linear;
  return 0;
}

// The step limit along a curve from its osculating circle; 0 for none.
double curveStepLimit(const double* c, const CurveFrame& frame, const double* point) {
  const double k = frame.curvature;
  if (k * k < kFlatCurvatureSq || frame.speed <= 0.0) return 0.0;
  double centre[3], d[3];
  vec3AddScaled(c, 1.0 / k, frame.normal, centre);
  vec3Sub(point, centre, d);
  vec3AddScaled(d, -vec3Dot(d, frame.binormal), frame.binormal, d);
  if (vec3Dot(frame.normal, d) < 0.0) vec3Scale(-1.0, d, d);
  return vec3Angle(frame.normal, d) / k / frame.speed;
}

// Newton iteration along the image of segment (u0, v0, u1, v1) from t: the code, t updated.
int projectOnSegmentCurve(kx_S_D3& s, EvalRequest* surfaceRequest, const double* segment, double* t,
                          const double* point, ClosestPointResult* out) {
  double tt = (*t >= 0.0 && *t <= 1.0) ? *t : 0.5;
  EvalRequest fallback;
  EvalRequest* sub = surfaceRequest ? surfaceRequest : &fallback;
  kx_CD3_sos curve(nullptr, segment, segment + 2);
  LentSurface lentSurface(curve, &s);
  EvalRequest request;
  LentSubRequest lentRequest(request, sub);
  // The curve adds its flags to these, so every step also evaluates the surface normal.
  sub->setFlags(kEvalNormal);
  const double uMax = std::max(segment[0], segment[2]);
  const double vMax = std::max(segment[1], segment[3]);
  bool atStart = false, atEnd = false;
  double lastDt = 0.0;
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double uv[2] = {(1.0 - tt) * segment[0] + tt * segment[2], (1.0 - tt) * segment[1] + tt * segment[3]};
    const std::uint32_t mode = (tt >= 1.0 ? kEvalModeLowerT : 0u) | (uv[0] >= uMax ? kEvalModeLowerU : 0u) |
                               (uv[1] >= vMax ? kEvalModeLowerV : 0u);
    double c[3];
    CurveFrame frame;
    const int fm = curve.curvatureFrame(&request, mode, tt, c, &frame);
    if (fm < 0) return kClosestFailed;
    const double* d1 = request.result(2, 3);
    double diff[3];
    vec3Sub(point, c, diff);
    const double dd = vec3Dot(d1, d1);
    if (dd < kDerivativeSqTol) {
      // A collapsed stretch: only the point is known.
      pointOnlyResult(out, point, uv, c);
      *t = tt;
      return kClosestDegenerate;
    }
    auto converged = [&] {
      *t = tt;
      pointOnlyResult(out, point, uv, c);
      if (sub->isDegenerate(kFrameFlags)) return kClosestDegenerate;
      vec3Copy(out->values + ClosestPointResult::kSu, sub->result(2, 3));
      vec3Copy(out->values + ClosestPointResult::kSv, sub->result(3, 3));
      vec3Copy(out->values + ClosestPointResult::kNormal, sub->result(0, 3));
      return kClosestFound;
    };
    double dt = vec3Dot(d1, diff) / dd;
    if (dd * dt * dt < kCurveStepSqTol) return converged();
    // The osculating circle's limit holds at every size: the bare step overshoots on the convex
    // side, by a factor near -1 once the point is far against the radius.
    if (fm == 0) {
      const double limit = curveStepLimit(c, frame, point);
      if (limit > 0.0 && std::fabs(dt) > limit) dt = std::copysign(limit, dt);
    }
    // A step against the last one is at most half as long, so an oscillation closes in.
    if (dt * lastDt < 0.0 && std::fabs(dt) > 0.5 * std::fabs(lastDt)) dt = std::copysign(0.5 * std::fabs(lastDt), dt);
    if (!std::isfinite(dt)) return kClosestNone;
    if (dd * dt * dt < kCurveStepSqTol) {
      // The step taken is below the tolerance although the bare one is not: converged.
      return converged();
    }
    lastDt = dt;
    tt += dt;
    // An end within the tolerance is taken exactly: the iterate would otherwise creep towards
    // it and stop a rounding short, off a collapsed end's exact point.
    if (dd * (1.0 - tt) * (1.0 - tt) < kCurveStepSqTol) tt = 1.0;
    if (dd * tt * tt < kCurveStepSqTol) tt = 0.0;
    if (tt < 0.0) {
      if (atStart) return kClosestNone;
      atStart = true;
      tt = 0.0;
    } else if (tt > 1.0) {
      if (atEnd) return kClosestNone;
      atEnd = true;
      tt = 1.0;
    }
  }
  return kClosestNone;
}

}  // namespace

namespace closest {

// The search along the image of a segment from sampled starts: Newton from the nearest sample
// (of equally near ones the most central, as on a collapsed edge), then from every other sample
// strictly nearer than its neighbours, so that a minimum near an end or in a second valley is not
// stepped over from the middle; a start at an end that stays there is repeated from the next
// sample inwards, for a dip between the two. Codes of projectOnSegment.
int projectOnSegmentSampled(kx_S_D3& s, EvalRequest& r, const double* bound, const double* segment, const double* point,
                            ClosestPointResult* result) {
  constexpr int kMiddle = kSegmentSamples / 2;
  double d2[kSegmentSamples + 1];
  int nearest = kMiddle;
  for (int k = 0; k <= kSegmentSamples; ++k) {
    const double at = double(k) / kSegmentSamples;
    const double uv[2] = {(1.0 - at) * segment[0] + at * segment[2], (1.0 - at) * segment[1] + at * segment[3]};
    if (s.evaluateAt(r, kEvalPoint, 0, uv) < 0) return kClosestFailed;
    d2[k] = pointDistSq3(point, r.result(1, 3));
  }
  // Distances within rounding of each other count as equal.
  auto below = [](double a, double b) { return a < b - kSampleTieSq * b; };
  for (int k = 0; k <= kSegmentSamples; ++k)
    if (below(d2[k], d2[nearest]) ||
        (!below(d2[nearest], d2[k]) && std::abs(k - kMiddle) < std::abs(nearest - kMiddle)))
      nearest = k;
  Best best;
  ClosestPointResult candidate;
  // 1 when the search from sample k ends on the segment's end, 0 elsewhere or nowhere, -1 failure.
  auto search = [&](int k) {
    double t = double(k) / kSegmentSamples;
    const int code = s.projectOnSegment(bound, segment, &t, point, &candidate, &r);
    if (code > 0) best.take(candidate, code);
    return code < 0 ? -1 : (code > 0 && (t <= 0.0 || t >= 1.0)) ? 1 : 0;
  };
  auto searchFrom = [&](int k) {
    const int code = search(k);
    if (code <= 0 || (k != 0 && k != kSegmentSamples)) return code;
    return search(k == 0 ? 1 : kSegmentSamples - 1);
  };
  if (searchFrom(nearest) < 0) return kClosestFailed;
  for (int k = 0; k <= kSegmentSamples; ++k) {
    if (k == nearest || (k > 0 && !below(d2[k], d2[k - 1])) || (k < kSegmentSamples && !below(d2[k], d2[k + 1])))
      continue;
    if (searchFrom(k) < 0) return kClosestFailed;
  }
  return best.deliver(bound, result);
}

}  // namespace closest

int kx_S_D3::projectInRectangle(EvalRequest* request, const double* rect, const double* start, const double* point,
                                ClosestPointResult* result) {
  if (!rect || !point || !result) return kClosestFailed;
  const double s = start ? start[0] : 0.5, t = start ? start[1] : 0.5;
  if (!(s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0)) return kClosestFailed;
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  double uv[2] = {rect[0] + s * (rect[2] - rect[0]), rect[1] + t * (rect[3] - rect[1])};
  // Set when r holds kNewtonFlags at uv from the convergence test.
  bool evaluated = false;
  for (int iteration = 0; iteration < kNewtonSteps; ++iteration) {
    const std::uint32_t mode = rectMode(uv, rect);
    if (!evaluated && evaluateAt(r, kNewtonFlags, mode, uv) < 0) return kClosestFailed;
    evaluated = false;
    // The frame and the curvature are read from this one evaluation.
    double frame[12], c[3];
    const int code = localCoordinatesOfEvaluation(r, point, frame, c);
    if (code < 0) return kClosestFailed;
    if (code == 3) {
      pointOnlyResult(result, point, uv, frame + 9);
      return kClosestDegenerate;
    }
    double step[2] = {c[0], c[1]};
    if (code == 0) {
      double factor = 1.0;
      const int f = curvatureStepFactor(r, point, frame, step, &factor);
      if (f < 0) return kClosestFailed;
      if (f > 0) {
        pointOnlyResult(result, point, uv, frame + 9);
        return kClosestDegenerate;
      }
      if (factor > kFactorLow && factor < kFactorHigh) {
        step[0] *= factor;
        step[1] *= factor;
      }
    }
    if (!std::isfinite(step[0]) || !std::isfinite(step[1])) return kClosestNone;
    const double old[2] = {uv[0], uv[1]};
    const int clipped = clipStep(rect, uv, step);
    double moved[3];
    vec3LinearCombination(uv[0] - old[0], frame, uv[1] - old[1], frame + 3, moved);
    const bool still = vec3Dot(moved, moved) <= kStepSqTol;
    double full[3];
    vec3LinearCombination(step[0], frame, step[1], frame + 3, full);
    // A step within the tolerance is a converged one even where it would cross a side: a foot on
    // an inner side is then found from either patch.
    if (clipped && !(still && vec3Dot(full, full) <= kStepSqTol)) {
      // Sliding along a side goes on; a search held still against a side ends, as the same
      // point would give the same step again.
      if (still) return kClosestNone;
      continue;
    }
    if (!still) continue;
    const std::uint32_t at = rectMode(uv, rect);
    if (code != 0) {
      // Converged along the one sound tangent.
      if (evaluateAt(r, kEvalPoint, at, uv) < 0) return kClosestFailed;
      pointOnlyResult(result, point, uv, r.result(1, 3));
      return kClosestDegenerate;
    }
    if (evaluateAt(r, kNewtonFlags, at, uv) < 0) return kClosestFailed;
    evaluated = true;
    if (r.isDegenerate(kFrameFlags)) continue;
    const double* sp = r.result(1, 3);
    CachedVec3 d{point[0] - sp[0], point[1] - sp[1], point[2] - sp[2], 0.0};
    const double* n = r.result(0, 3);
    CachedVec3 nv{n[0], n[1], n[2], 0.0};
    double cosSq = 0.0;
    const int zero = vec3SignedCosSq(0, &d, &nv, kOnSurfaceSq, &cosSq);
    if (!(zero & 1) && std::fabs(cosSq) < kParallelCosSq) continue;
    ClosestPointResult& out = *result;
    out = ClosestPointResult{};
    double* v = out.values;
    double cross[3];
    vec3Cross(r.result(2, 3), r.result(3, 3), cross);
    const double diff[3] = {d.x, d.y, d.z};
    const double along = vec3Dot(diff, cross);
    const double crossSq = vec3Dot(cross, cross);
    // |Su x Sv|^2 dn^2 with dn the normal coordinate of P - S.
    v[ClosestPointResult::kDistSq] = crossSq > 0.0 ? along * along / crossSq : d.w;
    v[ClosestPointResult::kU] = uv[0];
    v[ClosestPointResult::kV] = uv[1];
    vec3Copy(v + ClosestPointResult::kPoint, sp);
    vec3Copy(v + ClosestPointResult::kSu, r.result(2, 3));
    vec3Copy(v + ClosestPointResult::kSv, r.result(3, 3));
    vec3Copy(v + ClosestPointResult::kNormal, cross);
    return kClosestFound;
  }
  return kClosestNone;
}

int kx_S_D3::projectInPatch(EvalRequest* request, const std::int32_t* patch, const double* start, const double* point,
                            ClosestPointResult* result) {
  if (!patch || patch[0] < 0 || patch[0] >= spansU || patch[1] < 0 || patch[1] >= spansV) return kClosestFailed;
  const double rect[4] = {double(patch[0]), double(patch[1]), double(patch[0] + 1), double(patch[1] + 1)};
  ClosestPointResult found;
  const int code = projectInRectangle(request, rect, start, point, &found);
  if (code > 0) *result = found;
  return code;
}

int kx_S_D3::projectInTrimmedPatch(EvalRequest* request, const std::int32_t* patch, const double* start,
                                   const double* point, ClosestPointResult* result) {
  ClosestPointResult found;
  const int code = projectInPatch(request, patch, start, point, &found);
  if (code <= 0) return code;
  if (const RegionHandle* region = trimRegion()) {
    const int side = region->classifyPoint(found.uv());
    if (side > kPointInside || side < kPointOutside) return kClosestFailed;  // kPointFailed, either sign
    if (side == kPointOutside) return kClosestNone;
  }
  *result = found;
  return code;
}

int kx_S_D3::projectOnSegment(const double* bound, const double* segment, double* t, const double* point,
                              ClosestPointResult* result, EvalRequest* request) {
  if (!segment || !t || !point || !result) return kClosestFailed;
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  Best best;
  double tt = *t;
  ClosestPointResult candidate;
  const int code = projectOnSegmentCurve(*this, &r, segment, &tt, point, &candidate);
  if (code < 0) return kClosestFailed;
  best.take(candidate, code);
  int winner = -1;
  double endDistSq = kInf;
  for (int end = 0; end < 2; ++end) {
    const double* at = segment + 2 * end;
    if (evaluateTowards(r, kEvalPoint, at, segment + 2 - 2 * end) < 0) return kClosestFailed;
    const double d2 = pointDistSq3(point, r.result(1, 3));
    if (best.code <= 0 || d2 < best.distSq()) {
      if (winner < 0 || d2 < endDistSq) {
        winner = end;
        endDistSq = d2;
      }
    }
  }
  if (winner >= 0 && (best.code <= 0 || endDistSq < best.distSq())) {
    const double* at = segment + 2 * winner;
    const int e = evaluateTowards(r, kFrameFlags, at, segment + 2 - 2 * winner);
    if (e < 0) return kClosestFailed;
    pointOnlyResult(&candidate, point, at, r.result(1, 3));
    int endCode = kClosestDegenerate;
    if (e == 0) {
      vec3Copy(candidate.values + ClosestPointResult::kSu, r.result(2, 3));
      vec3Copy(candidate.values + ClosestPointResult::kSv, r.result(3, 3));
      vec3Copy(candidate.values + ClosestPointResult::kNormal, r.result(0, 3));
      endCode = kClosestFound;
    }
    best = Best{};
    best.take(candidate, endCode);
    tt = winner;
  }
  const int answer = best.deliver(bound, result);
  if (answer > 0) *t = tt;
  return answer;
}

int kx_S_D3::projectOnElement(const SurfaceElement* element, const double* point, ClosestPointResult* result,
                              EvalRequest* request) {
  if (!element || !point || !result) return kClosestFailed;
  double segment[4];
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  if (element->trimEdge) {
    if (trimEdgeSegment(element->trimEdge, segment)) return kClosestFailed;
    return projectOnSegmentSampled(*this, r, nullptr, segment, point, result);
  }
  const std::int32_t i = element->index[0], j = element->index[1];
  switch (element->index[2]) {
    case kElementPatch: {
      const std::int32_t patch[2] = {i, j};
      return projectInPatch(request, patch, nullptr, point, result);
    }
    case kElementSubPatch: {
      ClosestPointResult found;
      const int code = projectInRectangle(request, element->rect, nullptr, point, &found);
      if (code > 0) *result = found;
      return code;
    }
    case 0:
      if (i < 0 || i >= spansU || j < 0 || j > spansV) return kClosestFailed;
      segment[0] = i, segment[1] = j, segment[2] = i + 1, segment[3] = j;
      return projectOnSegmentSampled(*this, r, nullptr, segment, point, result);
    case 1:
      if (i < 0 || i > spansU || j < 0 || j >= spansV) return kClosestFailed;
      segment[0] = i, segment[1] = j, segment[2] = i, segment[3] = j + 1;
      return projectOnSegmentSampled(*this, r, nullptr, segment, point, result);
    default:
      return kClosestFailed;
  }
}

}  // namespace kx
