#include "model/closest_point.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/vec3.h"
#include "model/spatial_grid.h"
#include "model/surface_element.h"
#include "model/surface_segment_curve.h"

namespace kx {

namespace {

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
constexpr double kSegmentTol = 1e-10;
// Samples along a patch side or trim edge for the start of its Newton search: a span of degree 5
// turns at most a few times.
constexpr int kSegmentSamples = 8;
// Relative difference of squared sample distances that counts as rounding (a collapsed edge).
constexpr double kSampleTieSq = 1e-12;
constexpr std::uint32_t kFrameFlags = 0x000F;  // normal, point, Su, Sv
// Also the second derivatives: the curvature limit then reads the same evaluation.
constexpr std::uint32_t kNewtonFlags = 0x007F;
// A patch result's distance is measured along the normal at a point within the step tolerance
// of the foot, so it may lie a hair below the distance to the patch's box.
constexpr double kPruneSlack = 1e-8;
constexpr double kInf = std::numeric_limits<double>::infinity();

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
  if (status < 0) return -1;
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
    if (fm < 0) return -1;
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

// Keeps the first candidate and then every strictly nearer one.
struct Best {
  ClosestPointResult result;
  int code = kClosestNone;
  bool take(const ClosestPointResult& candidate, int candidateCode) {
    if (candidateCode <= 0) return false;
    if (code > 0 && !(candidate.distSq() < result.distSq())) return false;
    result = candidate;
    code = candidateCode;
    return true;
  }
  double distSq() const { return code > 0 ? result.distSq() : kInf; }
  // The answer under an optional bound, copied out when found.
  int deliver(const double* bound, ClosestPointResult* out) const {
    if (code <= 0) return kClosestNone;
    if (bound && result.distSq() > *bound) return kClosestNone;
    *out = result;
    return code;
  }
};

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

double boxDistSq(const double* box, const double* point) {
  double d2 = 0.0;
  box3PointDistSq(box, point, &d2);
  return d2;
}

int trimEdgeSegment(const ContourEdge* edge, double* segment) {
  if (!edge || !edge->from || !edge->to) return -1;
  segment[0] = edge->from->coords[0];
  segment[1] = edge->from->coords[1];
  segment[2] = edge->to->coords[0];
  segment[3] = edge->to->coords[1];
  return 0;
}

}  // namespace

int TrimVertexDataScope::prepare(kx_S_D3& surface) {
  if (!surface.trimRegion() || (surface.stateWord() & (kGeoTrimEvaluated | kGeoTrimPoints))) return 0;
  // Attaching data to the shared region is safe only outside parallel searches: a parallel
  // caller prepares them first.
  assert(!omp_in_parallel());
  if (omp_in_parallel()) return -1;
  if (surface.prepareTrimVertexData(kEvalPoint, 0) < 0) return -1;
  surface_ = &surface;
  return 0;
}

kx_S_D3::~kx_S_D3() { releaseTrimVertexData(); }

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
    if (side > 1 || side < -1) return kClosestFailed;
    if (side == -1) return kClosestNone;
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

int kx_S_D3::prepareTrimVertexData(std::uint32_t flags, std::uint32_t mode) {
  const RegionHandle* region = trimRegion();
  if (!region || (stateWord() & kGeoTrimEvaluated)) return 0;
  flags &= kFrameFlags;
  int per = 0;
  for (std::uint32_t f = flags; f; f &= f - 1) per += 3;
  if (per == 0) return -1;
  const ContourGraph* graphs = region->contourGraph();
  for (const ContourGraph* g = graphs; g; g = g->next)
    for (const ContourVertex* v = g->vertices; v; v = v->next)
      if (v->attribute) return -1;
  EvalRequest request;
  int count = 0;
  for (const ContourGraph* g = graphs; g; g = g->next) {
    for (ContourVertex* v = g->vertices; v; v = v->next) {
      auto data = tryAllocArray<double>(static_cast<std::size_t>(per));
      if (!data || evaluateAt(request, flags, mode, v->coords) < 0) {
        // Nothing stays attached: every attribute seen here was made by this call.
        stateWord() |= kGeoTrimEvaluated;
        releaseTrimVertexData();
        return -1;
      }
      int at = 0;
      for (const int k : {1, 2, 3, 0})
        if (flags & (1u << k)) {
          vec3Copy(data.get() + at, request.result(k, 3));
          at += 3;
        }
      v->attribute = data.release();
      ++count;
    }
  }
  stateWord() |= kGeoTrimEvaluated;
  return count;
}

int kx_S_D3::releaseTrimVertexData() {
  int freed = 0;
  const RegionHandle* region = trimRegion();
  if (region && (stateWord() & (kGeoTrimEvaluated | kGeoTrimPoints))) {
    for (const ContourGraph* g = region->contourGraph(); g; g = g->next)
      for (ContourVertex* v = g->vertices; v; v = v->next)
        if (v->attribute) {
          delete[] static_cast<double*>(v->attribute);
          v->attribute = nullptr;
          ++freed;
        }
  }
  stateWord() &= ~(kGeoTrimEvaluated | kGeoTrimPoints);
  return freed;
}

namespace {

// Patch boxes (the boxes of their control points) computed on first use and shared by the
// boundary and patch searches of one query.
class PatchBoxes {
 public:
  explicit PatchBoxes(kx_S_D3& s) : s_(s) {}
  // 0 with the box, -1 when it cannot be had (no memory, or the surface gives none).
  int get(std::int32_t i, std::int32_t j, const double** box) {
    if (!boxes_) {
      if (failed_ || s_.spansU < 1 || s_.spansV < 1) return -1;
      const std::size_t n = static_cast<std::size_t>(s_.spansU) * static_cast<std::size_t>(s_.spansV);
      boxes_ = tryAllocArray<double>(6 * n);
      state_ = tryAllocArrayZeroed<signed char>(n);
      if (!boxes_ || !state_) {
        boxes_.reset();
        failed_ = true;
        return -1;
      }
    }
    const std::size_t k =
        static_cast<std::size_t>(i) * static_cast<std::size_t>(s_.spansV) + static_cast<std::size_t>(j);
    double* b = boxes_.get() + 6 * k;
    if (state_[k] == 0) {
      const std::int32_t patch[2] = {i, j};
      state_[k] = s_.patchBox(patch, {b, b + 3}) < 0 ? -1 : 1;
    }
    if (state_[k] < 0) return -1;
    *box = b;
    return 0;
  }

 private:
  kx_S_D3& s_;
  std::unique_ptr<double[]> boxes_;
  std::unique_ptr<signed char[]> state_;
  bool failed_ = false;
};

// A box holding the surface point of a trim vertex as evaluated with mode 0, from the span
// above at a span boundary: the box of that patch, grown by a hair for evaluation rounding.
// -1 when a box cannot be had.
int vertexBox(kx_S_D3& s, PatchBoxes& boxes, const double* uv, double* box) {
  // Outside the domain the surface is extrapolated beyond its patches' boxes.
  if (!(uv[0] >= 0.0 && uv[0] <= double(s.spansU) && uv[1] >= 0.0 && uv[1] <= double(s.spansV))) return -1;
  const auto i = static_cast<std::int32_t>(std::min(std::floor(uv[0]), double(s.spansU - 1)));
  const auto j = static_cast<std::int32_t>(std::min(std::floor(uv[1]), double(s.spansV - 1)));
  const double* pb = nullptr;
  if (boxes.get(i, j, &pb) < 0) return -1;
  std::copy(pb, pb + 6, box);
  double size = 1.0;
  for (int k = 0; k < 6; ++k) size = std::max(size, std::fabs(box[k]));
  boxInflate(box, box + 3, 3, 1e-9 * size);
  return 0;
}

struct ChordChoice {
  const ContourEdge* edge = nullptr;
  double distSq = kInf;
  double t = 0.0;
  std::int32_t index = 0;
  int edges = 0;
};

// The nearest chord from the trim vertex data attached to the vertices.
int nearestChordFromData(const ContourGraph* graphs, const double* point, ChordChoice* c) {
  for (const ContourGraph* g = graphs; g; g = g->next) {
    for (const ContourEdge* e = g->edges; e; e = e->next, ++c->edges) {
      if (!e->from || !e->to || !e->from->attribute || !e->to->attribute) return -1;
      double t = 0.0;
      const double d2 = pointSegmentDistSq(static_cast<const double*>(e->from->attribute),
                                           static_cast<const double*>(e->to->attribute), point, kSegmentTol, &t);
      if (!c->edge || d2 < c->distSq) {
        c->edge = e;
        c->distSq = d2;
        c->t = t;
      }
    }
  }
  return 0;
}

// The same nearest chord without attaching data: edges are visited by increasing distance to
// the box of their end vertices' patches, which holds the chord, and their vertices evaluated
// on first use, until the next box lies beyond the nearest chord. Of equally near chords the
// first in list order wins, as in the full scan. 0, -1 failure, 1 when boxes cannot be had
// (the caller then scans with attached data).
int nearestChordLazy(kx_S_D3& s, PatchBoxes& boxes, const ContourGraph* graphs, const double* point, ChordChoice* c) {
  struct Vertex {
    const ContourVertex* v;
    double box[6];
    double p[3];
    bool evaluated;
  };
  struct Edge {
    const ContourEdge* e;
    Vertex* from;
    Vertex* to;
    double distSq;
    std::int32_t index;
  };
  std::size_t nv = 0, ne = 0;
  for (const ContourGraph* g = graphs; g; g = g->next) {
    for (const ContourVertex* v = g->vertices; v; v = v->next) {
      // Data of unknown origin: refused as the preparation does.
      if (v->attribute) return -1;
      ++nv;
    }
    for (const ContourEdge* e = g->edges; e; e = e->next) ++ne;
  }
  auto vertices = tryAllocArray<Vertex>(nv);
  auto edges = tryAllocArray<Edge>(ne);
  if ((nv && !vertices) || (ne && !edges)) return -1;
  std::size_t k = 0;
  for (const ContourGraph* g = graphs; g; g = g->next)
    for (const ContourVertex* v = g->vertices; v; v = v->next, ++k) {
      vertices[k].v = v;
      vertices[k].evaluated = false;
      if (vertexBox(s, boxes, v->coords, vertices[k].box) < 0) return 1;
    }
  std::sort(vertices.get(), vertices.get() + nv, [](const Vertex& a, const Vertex& b) { return a.v < b.v; });
  auto find = [&](const ContourVertex* v) -> Vertex* {
    Vertex* end = vertices.get() + nv;
    Vertex* at =
        std::lower_bound(vertices.get(), end, v, [](const Vertex& a, const ContourVertex* b) { return a.v < b; });
    return at != end && at->v == v ? at : nullptr;
  };
  k = 0;
  for (const ContourGraph* g = graphs; g; g = g->next)
    for (const ContourEdge* e = g->edges; e; e = e->next, ++k) {
      Edge& it = edges[k];
      it.e = e;
      it.index = static_cast<std::int32_t>(k);
      it.from = e->from ? find(e->from) : nullptr;
      it.to = e->to ? find(e->to) : nullptr;
      if (!it.from || !it.to) return -1;
      double box[6];
      for (int a = 0; a < 3; ++a) {
        box[a] = std::min(it.from->box[a], it.to->box[a]);
        box[a + 3] = std::max(it.from->box[a + 3], it.to->box[a + 3]);
      }
      it.distSq = boxDistSq(box, point);
    }
  c->edges = static_cast<int>(ne);
  std::sort(edges.get(), edges.get() + ne, [](const Edge& a, const Edge& b) {
    return a.distSq < b.distSq || (a.distSq == b.distSq && a.index < b.index);
  });
  // The points as the preparation evaluates them: point only, mode 0.
  EvalRequest request;
  auto evaluate = [&](Vertex* v) {
    if (v->evaluated) return 0;
    if (s.evaluateAt(request, kEvalPoint, 0, v->v->coords) < 0) return -1;
    vec3Copy(v->p, request.result(1, 3));
    v->evaluated = true;
    return 0;
  };
  for (std::size_t m = 0; m < ne; ++m) {
    const Edge& it = edges[m];
    if (c->edge && it.distSq > c->distSq + kPruneSlack) break;
    if (evaluate(it.from) < 0 || evaluate(it.to) < 0) return -1;
    double t = 0.0;
    const double d2 = pointSegmentDistSq(it.from->p, it.to->p, point, kSegmentTol, &t);
    if (!c->edge || d2 < c->distSq || (d2 == c->distSq && it.index < c->index)) {
      c->edge = it.e;
      c->distSq = d2;
      c->t = t;
      c->index = it.index;
    }
  }
  return 0;
}

// The nearest trim edge by the chords between the surface points of its ends, then Newton on
// it (and at a vertex also on the neighbouring edge).
int nearestTrimEdge(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                    EvalRequest& request, PatchBoxes& boxes) {
  const ContourGraph* graphs = s.trimRegion()->contourGraph();
  ChordChoice choice;
  TrimVertexDataScope data;
  int rc = 1;
  if (!(s.stateWord() & (kGeoTrimEvaluated | kGeoTrimPoints))) {
    // Attaching data to the shared region is for serial callers only.
    assert(!omp_in_parallel());
    if (omp_in_parallel()) return kClosestFailed;
    rc = nearestChordLazy(s, boxes, graphs, point, &choice);
    if (rc < 0) return kClosestFailed;
  }
  if (rc > 0) {
    choice = ChordChoice{};
    if (data.prepare(s) < 0) return kClosestFailed;
    if (nearestChordFromData(graphs, point, &choice) < 0) return kClosestFailed;
  }
  if (choice.edges < 3) return kClosestFailed;
  const ContourEdge* bestEdge = choice.edge;
  const double bestDistSq = choice.distSq, bestT = choice.t;
  if (bound && *bound < bestDistSq) return kClosestNone;
  const ContourEdge* neighbour = nullptr;
  if (bestT <= 0.0 || bestT >= 1.0) {
    const ContourVertex* vertex = bestT <= 0.0 ? bestEdge->from : bestEdge->to;
    for (const ContourGraph* g = graphs; g && !neighbour; g = g->next)
      for (const ContourEdge* e = g->edges; e; e = e->next)
        if (e != bestEdge && (bestT <= 0.0 ? e->to : e->from) == vertex) {
          neighbour = e;
          break;
        }
  }
  Best best;
  ClosestPointResult candidate;
  double segment[4];
  trimEdgeSegment(bestEdge, segment);
  double t = std::clamp(bestT, 0.0, 1.0);
  int code = s.projectOnSegment(bound, segment, &t, point, &candidate, &request);
  if (code < 0) return kClosestFailed;
  best.take(candidate, code);
  if (neighbour) {
    // Started at the shared vertex.
    trimEdgeSegment(neighbour, segment);
    t = std::clamp(1.0 - bestT, 0.0, 1.0);
    code = s.projectOnSegment(bound, segment, &t, point, &candidate, &request);
    if (code < 0) return kClosestFailed;
    best.take(candidate, code);
  }
  return best.deliver(bound, result);
}

// The patch search. Patches are searched by increasing distance to their boxes (the boxes of
// their control points hold them) until the next box lies beyond the best point found or the
// limit (a candidate found elsewhere); of equally near points the first in patch order wins.
// The answer is that of searching every patch in order, i outer, j inner.
int closestOnPatches(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                     EvalRequest& request, double limit, PatchBoxes& patchBoxes) {
  if (s.spansU < 1 || s.spansV < 1) return kClosestNone;
  const std::size_t n = static_cast<std::size_t>(s.spansU) * static_cast<std::size_t>(s.spansV);
  auto dist = tryAllocArray<double>(n);
  auto order = tryAllocArray<std::int32_t>(n);
  if (!dist || !order) return kClosestFailed;
  bool boxes = true;
  for (std::int32_t i = 0; i < s.spansU && boxes; ++i)
    for (std::int32_t j = 0; j < s.spansV; ++j) {
      const double* box = nullptr;
      if (patchBoxes.get(i, j, &box) < 0) {
        if (bound) return kClosestFailed;
        boxes = false;  // searched in order without pruning
        break;
      }
      dist[static_cast<std::size_t>(i * s.spansV + j)] = boxDistSq(box, point);
    }
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (boxes && ((bound && dist[k] > *bound) || dist[k] > limit + kPruneSlack)) continue;
    order[m++] = static_cast<std::int32_t>(k);
  }
  if (boxes)
    std::sort(order.get(), order.get() + m, [&](std::int32_t a, std::int32_t b) {
      const double da = dist[static_cast<std::size_t>(a)], db = dist[static_cast<std::size_t>(b)];
      return da < db || (da == db && a < b);
    });
  ClosestPointResult best, candidate;
  int bestCode = kClosestNone;
  std::int32_t bestIndex = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const std::int32_t index = order[k];
    if (boxes &&
        dist[static_cast<std::size_t>(index)] > std::min(limit, bestCode > 0 ? best.distSq() : kInf) + kPruneSlack)
      break;
    const std::int32_t patch[2] = {index / s.spansV, index % s.spansV};
    const int code = s.projectInTrimmedPatch(&request, patch, nullptr, point, &candidate);
    if (code < 0) return kClosestFailed;
    if (code == 0) continue;
    const bool better = bestCode <= 0 || candidate.distSq() < best.distSq() ||
                        (candidate.distSq() == best.distSq() && index < bestIndex);
    if (!better) continue;
    best = candidate;
    bestCode = code;
    bestIndex = index;
  }
  if (bestCode <= 0 || (bound && best.distSq() > *bound)) return kClosestNone;
  *result = best;
  return bestCode;
}

int closestOnBoundaryWith(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                          EvalRequest& r, PatchBoxes& boxes) {
  const RegionHandle* region = s.trimRegion();
  if (region && !region->isEmpty() && !region->isUnbounded()) return nearestTrimEdge(s, bound, point, result, r, boxes);
  const std::int32_t spansU = s.spansU, spansV = s.spansV;
  Best best;
  auto span = [&](std::int32_t i, std::int32_t j, int dir) {
    double box[6];
    const std::int32_t patch[2] = {i, j};
    const int rc = s.patchBoxClamped(patch, {box, box + 3});
    if (bound && rc < 0) return kClosestFailed;
    if (rc >= 0) {
      // The span lies in its adjacent patch, and so in the box of its control points.
      const double d2 = boxDistSq(box, point);
      if (bound && d2 > *bound) return kClosestNone;
      if (d2 > best.distSq() + kPruneSlack) return kClosestNone;
    }
    const double segment[4] = {double(i), double(j), double(i + (dir == 0)), double(j + (dir == 1))};
    ClosestPointResult candidate;
    const int code = projectOnSegmentSampled(s, r, bound, segment, point, &candidate);
    if (code < 0) return kClosestFailed;
    best.take(candidate, code);
    return kClosestNone;
  };
  for (const std::int32_t side : {0, spansV})
    for (std::int32_t k = 0; k < spansU; ++k)
      if (span(k, side, 0) < 0) return kClosestFailed;
  for (const std::int32_t side : {0, spansU})
    for (std::int32_t k = 0; k < spansV; ++k)
      if (span(side, k, 1) < 0) return kClosestFailed;
  return best.deliver(bound, result);
}

}  // namespace

int kx_S_D3::closestOnBoundary(const double* bound, const double* point, ClosestPointResult* result,
                               EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  PatchBoxes boxes(*this);
  return closestOnBoundaryWith(*this, bound, point, result, request ? *request : local, boxes);
}

int kx_S_D3::closestOnAllPatches(const double* bound, const double* point, ClosestPointResult* result,
                                 EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  PatchBoxes boxes(*this);
  return closestOnPatches(*this, bound, point, result, request ? *request : local, kInf, boxes);
}

int kx_S_D3::closestPoint(const double* bound, const double* point, ClosestPointResult* result, EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  Best best;
  ClosestPointResult candidate;
  // The patch boxes serve both searches.
  PatchBoxes boxes(*this);
  int code = closestOnBoundaryWith(*this, bound, point, &candidate, r, boxes);
  if (code < 0) return kClosestFailed;
  best.take(candidate, code);
  code = closestOnPatches(*this, bound, point, &candidate, r, best.distSq(), boxes);
  if (code < 0) return kClosestFailed;
  best.take(candidate, code);
  return best.deliver(bound, result);
}

int kx_S_D3::closestInGridCell(const kxGeoTabReg_3D& grid, const double* bound, const double* point,
                               ClosestPointResult* result, const SurfaceElement** element, EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  // The elements within the bound, searched by increasing distance to their boxes; of equally
  // near points the first in the cell's list wins, so the answer is that of the list order.
  struct Item {
    const SurfaceElement* element;
    double distSq;
    std::int32_t position;
  };
  std::int32_t count = 0;
  for (const GeoTabEntry* entry = grid.itemsAt(point); entry; entry = entry->next) ++count;
  auto items = tryAllocArray<Item>(static_cast<std::size_t>(count));
  if (count > 0 && !items) return kClosestFailed;
  std::int32_t m = 0, position = 0;
  for (const GeoTabEntry* entry = grid.itemsAt(point); entry; entry = entry->next, ++position) {
    const auto* e = static_cast<const SurfaceElement*>(entry->payloadB);
    if (!e) return kClosestFailed;
    const double d2 = boxDistSq(e->box, point);
    if (!(d2 >= 0.0)) return kClosestFailed;
    if (bound && d2 > *bound) continue;
    items[m++] = Item{e, d2, position};
  }
  std::sort(items.get(), items.get() + m, [](const Item& a, const Item& b) {
    return a.distSq < b.distSq || (a.distSq == b.distSq && a.position < b.position);
  });
  ClosestPointResult best, candidate;
  int bestCode = kClosestNone;
  std::int32_t bestPosition = 0;
  const SurfaceElement* bestElement = nullptr;
  for (std::int32_t k = 0; k < m; ++k) {
    const Item& it = items[k];
    // Patch and boundary boxes hold their control points, so they can be pruned; the sampled
    // boxes of sub-patches and trim edges are estimates and cannot.
    const bool exactBox = !it.element->trimEdge && it.element->index[2] != kElementSubPatch;
    if (exactBox && bestCode > 0 && it.distSq > best.distSq() + kPruneSlack) continue;
    const int code = projectOnElement(it.element, point, &candidate, &r);
    if (code < 0) return kClosestFailed;
    if (code == 0) continue;
    const bool better = bestCode <= 0 || candidate.distSq() < best.distSq() ||
                        (candidate.distSq() == best.distSq() && it.position < bestPosition);
    if (!better) continue;
    best = candidate;
    bestCode = code;
    bestPosition = it.position;
    bestElement = it.element;
  }
  if (bestCode <= 0 || (bound && best.distSq() > *bound)) return kClosestNone;
  *result = best;
  if (element) *element = bestElement;
  return bestCode;
}

}  // namespace kx
