/*
 * Builds derived geometry on kx_S_D3 evaluation: a repair of degenerate first derivatives from the
 * mixed derivative, iso-parameter polylines, the 3D length of a parameter segment, and local
 * frames, fundamental forms and normal curvature. Parameters run over [0, spansU] × [0, spansV],
 * and at the upper ends the evaluation is asked from below. The degenerate and flagged bits in the
 * request's status block decide which results are used. Most local-geometry methods come in pairs:
 * one evaluates at (u, v) into the caller's request or a local one, and the other works from a
 * request already evaluated with the needed flags.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "geom/mat4.h"
#include "geom/roots.h"
#include "geom/vec3.h"
#include "model/geo_object.h"
#include "model/polyline_curve.h"
#include "model/surface_segment_curve.h"

namespace kx {

namespace {

constexpr std::uint32_t kEvalSuv = 0x0010;
constexpr std::uint32_t kEvalSuu = 0x0020;
constexpr std::uint32_t kEvalSvv = 0x0040;
constexpr double kUnitTol = 1e-10;
constexpr double kFrameCrossSqTol = 1e-20;
// Pieces shorter than this in parameter space are not refined further.
constexpr double kMinRefineLength = 1e-6;

// With spansU = 3, uv = (3, 1.5) gives only the lower-u mode.
std::uint32_t domainEndMode(const kx_S& s, const double* uv) {
  return (uv[0] >= s.spansU ? kEvalModeLowerU : 0u) | (uv[1] >= s.spansV ? kEvalModeLowerV : 0u);
}

// Both kinds of mark count as unusable here.
std::uint32_t degenerateMarks(const EvalRequest& r) { return r.statusBlock().degenerate | r.statusBlock().flagged; }

}  // namespace

int kx_S_D3::evaluateRobust(EvalRequest& request) {
  const std::uint32_t requested = request.flags();
  // Only flags within 0x000F can be repaired; anything else is rejected before evaluating.
  if (requested & ~std::uint32_t{0x000F}) return kEvalBadFlags;
  // Suv is added only for the repair, and the caller's flags are restored right after the
  // evaluation.
  request.setFlags(requested | kEvalSuv);
  const int r = evaluate(request);
  request.setFlags(requested);
  // 0 means sound and a negative value is a failure; both pass through unchanged.
  if (r < 1) return r;
  EvalStatus& status = request.statusBlock();
  const std::uint32_t marks = degenerateMarks(request);
  if ((marks & requested) == 0) {
    // Only the mixed derivative added here is degenerate (a plane, a cylinder along its
    // generators): the requested results are sound.
    status.degenerate &= ~kEvalSuv;
    status.flagged &= ~kEvalSuv;
    return 0;
  }
  const bool su = marks & kEvalSu, sv = marks & kEvalSv, normal = marks & kEvalNormal;
  if (!su && !sv && !normal) return kRobustNothingToRepair;
  // A repair needs a usable mixed derivative and at least one sound first derivative.
  if ((su && sv) || (marks & kEvalSuv)) return 1;
  // The status is rebuilt from scratch, so replaced results show as flagged rather than
  // degenerate.
  status = EvalStatus{};
  double unit[3];
  vec3Copy(unit, request.result(4, 3));
  if (vec3NormalizeTol(unit, kUnitTol) == 0.0) return 1;
  const double* uv = request.parameters();
  const bool sideU = (request.mode() & kEvalModeLowerU) || uv[0] == spansU;
  const bool sideV = (request.mode() & kEvalModeLowerV) || uv[1] == spansV;
  // Where Su vanishes along a line v = v0, Su(v0 + h) ≈ h·Suv, so Su points along Suv above the
  // line and opposite when approached from the upper v side (h < 0). Sv is handled the same way
  // with the u side.
  if (su) {
    vec3Copy(request.result(2, 3), unit);
    if (sideV) vec3Scale(-1.0, unit, request.result(2, 3));
    status.flagged |= kEvalSu;
  }
  if (sv) {
    vec3Copy(request.result(3, 3), unit);
    if (sideU) vec3Scale(-1.0, unit, request.result(3, 3));
    status.flagged |= kEvalSv;
  }
  if (requested & kEvalNormal) {
    double* n = request.result(0, 3);
    // The normal is recomputed from the replaced derivatives, since the evaluated one came from a
    // vanishing derivative.
    vec3Cross(request.result(2, 3), request.result(3, 3), n);
    if (vec3NormalizeTol(n, kUnitTol) == 0.0) {
      status.degenerate |= kEvalNormal;
      status.flagged |= kEvalNormal;
      status.general |= 0x10;
      return 1;
    }
  }
  return 0;
}

// --- iso-parameter polylines -----------------------------------------------------------------

namespace {

// The polyline at fixed parameter t of direction `fixed` (0: u fixed, runs along v).
kx_CD3_p1* isoCurve(kx_S_D3& s, int fixed, double t, int stepsPerSpan, std::int32_t* count) {
  // On failure count receives -1 for an error and 0 when there is nothing to build.
  auto fail = [&](std::int32_t c) -> kx_CD3_p1* {
    if (count) *count = c;
    return nullptr;
  };
  const int along = 1 - fixed;
  const std::int32_t spansFixed = fixed == 0 ? s.spansU : s.spansV;
  const std::int32_t spansAlong = along == 0 ? s.spansU : s.spansV;
  // Written negated so that a NaN t is rejected too.
  if (!(t >= 0.0 && t <= spansFixed)) return fail(-1);
  if (stepsPerSpan < 1 || spansAlong < 1) return fail(0);
  // 3 spans at 4 steps give 13 vertices; the 64-bit product guards the int count against overflow.
  const std::int64_t n64 = std::int64_t{spansAlong} * stepsPerSpan + 1;
  if (n64 > 0x7fffffff) return fail(-1);
  const int n = static_cast<int>(n64);
  std::unique_ptr<kx_CD3_p1> line(new (std::nothrow) kx_CD3_p1(n, 6));
  // The vertex count is checked in case construction could not give all n vertices.
  if (!line || line->vertexCount() != n) return fail(-1);
  EvalRequest request;
  const int tangent = along == 0 ? 2 : 3;
  for (int k = 0; k < n; ++k) {
    const int span = k == 0 ? 0 : (k - 1) / stepsPerSpan;
    const int step = k == 0 ? 0 : (k - 1) % stepsPerSpan + 1;
    // With 4 steps, k = 4 gives span 0, step 4 and p exactly 1.0, and k = 5 gives 1.25; the last
    // step of a span is set to span + 1 rather than divided, so span ends land exactly.
    const double p = step == stepsPerSpan ? span + 1.0 : span + static_cast<double>(step) / stepsPerSpan;
    double uv[2];
    uv[fixed] = t;
    uv[along] = p;
    if (s.evaluateAt(request, 0x000F, domainEndMode(s, uv), uv) < 0) return fail(-1);
    double data[6];
    // Each vertex stores the point as values and, as data, the normal (result 0) followed by the
    // tangent (2 for Su, 3 for Sv).
    vec3Copy(data, request.result(0, 3));
    vec3Copy(data + 3, request.result(tangent, 3));
    if (along == 1) vec3NormalizeTol(data + 3, kUnitTol);
    if (line->setVertexParameter(k, p) || line->setVertexValues(k, 3, request.result(1, 3)) ||
        line->setVertexData(k, 6, data))
      return fail(-1);
  }
  if (count) *count = n;
  // The caller owns the returned polyline.
  return line.release();
}

}  // namespace

// Fixed direction 1 holds v, so the polyline runs along u.
kx_CD3_p1* kx_S_D3::isoCurveU(double v, int stepsPerSpan, std::int32_t* count) {
  return isoCurve(*this, 1, v, stepsPerSpan, count);
}

kx_CD3_p1* kx_S_D3::isoCurveV(double u, int stepsPerSpan, std::int32_t* count) {
  return isoCurve(*this, 0, u, stepsPerSpan, count);
}

// --- length of a parameter segment -------------------------------------------------------------

double kx_S_D3::lengthOfParameterSegment(const double* a, const double* b, double tol) {
  if (!a || !b) return -1.0;
  const double points[4] = {a[0], a[1], b[0], b[1]};
  // A graph of the single edge from a to b, refined below by splitting edges.
  ContourGraph* graph = contourGraphFromPoints(points, 2, 0);
  if (!graph || !graph->edges) {
    contourGraphDestroy(graph);
    return -1.0;
  }
  struct GraphGuard {
    ContourGraph* g;
    ~GraphGuard() { contourGraphDestroy(g); }
  } guard{graph};
  ContourEdge* first = graph->edges;
  first->flags |= 1;  // the first edge of its walk

  // Depth first: a split edge keeps its first half and is examined again; its second half
  // follows it in the list.
  kx_CD3_sos curve;
  // Lending keeps the curve's destructor from deleting this surface.
  LentSurface lent(curve, this);
  for (ContourEdge* e = first; e;) {
    curve.setSegment(e->from->coords, e->to->coords);
    double split = 0.5;
    const double deviation = curve.chordDeviation(0, &split);
    if (deviation < 0.0) return -1.0;
    // An edge is accepted when its image is within tol of its chord, or when it is too short to
    // refine.
    if (deviation <= tol || contourEdgeLength2D(e) < kMinRefineLength) {
      e = e->next;
      continue;
    }
    // A split at an end would make no progress.
    if (!(split > 0.0 && split < 1.0)) split = 0.5;
    const double* p = e->from->coords;
    const double* q = e->to->coords;
    const double at[2] = {p[0] + split * (q[0] - p[0]), p[1] + split * (q[1] - p[1])};
    if (contourGraphSplitEdge(graph, e, at, 2) != kGraphOk) return -1.0;
  }

  EvalRequest request;
  double prev[3];
  // The length is the sum of 3D distances between the images of consecutive vertices, starting at
  // the first edge's start.
  if (evaluateAt(request, kEvalPoint, domainEndMode(*this, first->from->coords), first->from->coords) < 0) return -1.0;
  vec3Copy(prev, request.result(1, 3));
  double sum = 0.0;
  for (ContourEdge* e = first; e;) {
    const double* uv = e->to->coords;
    if (evaluateAt(request, kEvalPoint, domainEndMode(*this, uv), uv) < 0) return -1.0;
    double d[3];
    vec3Sub(request.result(1, 3), prev, d);
    sum += vec3Length(d);
    vec3Copy(prev, request.result(1, 3));
    e = e->next;
    // The walk ends at a null next or when it comes back to the first edge.
    if (e == first) break;
  }
  // Written so that a NaN sum also returns -1.0.
  return sum >= 0.0 ? sum : -1.0;
}

// --- local geometry ------------------------------------------------------------------------------

namespace {

// Normal curvature along (du, dv) is II/I, with each form stored as [E, F, F, G]. For example, E =
// G = 1, F = 0, L = 2 and direction (1, 0) give I = 1, II = 2 and k = 2. The code is -1 when
// either form failed, otherwise the OR of both degeneracy codes, plus 4 when the division fails.
double curvatureOfForms(int c1, int c2, const double* first, const double* second, const double* direction,
                        int* status) {
  int code = c1 < 0 || c2 < 0 ? -1 : (c1 | c2);
  double k = 0.0;
  if (code >= 0) {
    const double du = direction[0], dv = direction[1];
    const double I = first[0] * du * du + 2.0 * first[1] * du * dv + first[3] * dv * dv;
    const double II = second[0] * du * du + 2.0 * second[1] * du * dv + second[3] * dv * dv;
    if (!safeDivide(II, I, &k)) {
      k = 0.0;
      code += 4;
    }
  }
  if (status) *status = code;
  return k;
}

// The frame holds Su at 0, Sv at 3, Su×Sv at 6 and the origin point at 9. Code 1 (Su unusable)
// gives only the v coordinate as d·Sv, code 2 only the u coordinate as d·Su, and code 3 gives
// zeros.
int coordinatesInFrame(int code, const double* point, const double* frame, double* coordinates) {
  double d[3];
  vec3Sub(point, frame + 9, d);
  coordinates[0] = coordinates[1] = coordinates[2] = 0.0;
  if (code == 1) {
    coordinates[1] = vec3Dot(d, frame + 3);
    return code;
  }
  if (code == 2) {
    coordinates[0] = vec3Dot(d, frame);
    return code;
  }
  if (code == 3) return 3;
  // A full solve in the frame; if it fails, the result is reported as code 3.
  return pointToFrameCoords(point, frame + 9, frame, coordinates) ? 3 : 0;
}

}  // namespace

int kx_S_D3::evaluateFrame(EvalRequest* request, std::uint32_t mode, const double* uv, double* frame) {
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  if (evaluateAt(r, 0x000E, mode, uv) < 0) return kGeoFailed;
  return frameOfEvaluation(r, frame);
}

int kx_S_D3::frameOfEvaluation(const EvalRequest& r, double* frame) {
  const std::uint32_t marks = degenerateMarks(r);
  const double* su = r.result(2, 3);
  const double* sv = r.result(3, 3);
  vec3Copy(frame, su);
  vec3Copy(frame + 3, sv);
  vec3Cross(su, sv, frame + 6);
  vec3Copy(frame + 9, r.result(1, 3));
  int code = ((marks & kEvalSu) ? 1 : 0) | ((marks & kEvalSv) ? 2 : 0);
  // Code 3 also marks sound but nearly parallel Su and Sv, whose cross product gives no normal.
  if (code == 0 && vec3Dot(frame + 6, frame + 6) < kFrameCrossSqTol) code = 3;
  return code;
}

int kx_S_D3::firstFundamentalForm(EvalRequest* request, const double* uv, std::uint32_t mode, double* out) {
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  if (evaluateAt(r, 0x000C, mode, uv) < 0) return kGeoFailed;
  return firstFormOfEvaluation(r, out);
}

// The output is [E, F, F, G]; an entry involving a degenerate derivative is 0, and the code bits 1
// and 2 mark Su and Sv.
int kx_S_D3::firstFormOfEvaluation(const EvalRequest& r, double* out) {
  const std::uint32_t marks = degenerateMarks(r);
  const double* su = r.result(2, 3);
  const double* sv = r.result(3, 3);
  const bool du = marks & kEvalSu, dv = marks & kEvalSv;
  const double f = (du || dv) ? 0.0 : vec3Dot(su, sv);
  out[0] = du ? 0.0 : vec3Dot(su, su);
  out[1] = out[2] = f;
  out[3] = dv ? 0.0 : vec3Dot(sv, sv);
  return (du ? 1 : 0) | (dv ? 2 : 0);
}

int kx_S_D3::secondFundamentalForm(EvalRequest* request, const double* uv, std::uint32_t mode, double* out) {
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  // Cleared first so that a failed evaluation leaves zeros.
  out[0] = out[1] = out[2] = out[3] = 0.0;
  if (evaluateAt(r, kEvalNormal | kEvalSuv | kEvalSuu | kEvalSvv, mode, uv) < 0) return kGeoFailed;
  return secondFormOfEvaluation(r, out);
}

int kx_S_D3::secondFormOfEvaluation(const EvalRequest& r, double* out) {
  out[0] = out[1] = out[2] = out[3] = 0.0;
  const std::uint32_t marks = degenerateMarks(r);
  const int code = ((marks & kEvalSu) ? 1 : 0) | ((marks & kEvalSv) ? 2 : 0);
  // A degenerate first derivative leaves no usable normal, so every entry stays 0.
  if (code) return code;
  const double* n = r.result(0, 3);
  // L, M and N are Suu·n, Suv·n and Svv·n from results 5, 4 and 6; a degenerate second derivative
  // leaves its entry 0.
  if (!(marks & kEvalSuu)) out[0] = vec3Dot(r.result(5, 3), n);
  if (!(marks & kEvalSuv)) out[1] = out[2] = vec3Dot(r.result(4, 3), n);
  if (!(marks & kEvalSvv)) out[3] = vec3Dot(r.result(6, 3), n);
  return 0;
}

double kx_S_D3::normalCurvature(EvalRequest* request, const double* uv, std::uint32_t mode, const double* direction,
                                int* status) {
  EvalRequest local;
  EvalRequest* r = request ? request : &local;
  double first[4], second[4];
  const int c1 = firstFundamentalForm(r, uv, mode, first);
  // The second form is evaluated only after the first succeeded. It reuses the request, but the
  // first-form values are already copied out.
  const int c2 = c1 < 0 ? -1 : secondFundamentalForm(r, uv, mode, second);
  return curvatureOfForms(c1, c2, first, second, direction, status);
}

// r must already hold the first and second derivatives and the normal.
double kx_S_D3::normalCurvatureOfEvaluation(const EvalRequest& r, const double* direction, int* status) {
  double first[4], second[4];
  const int c1 = firstFormOfEvaluation(r, first);
  const int c2 = secondFormOfEvaluation(r, second);
  return curvatureOfForms(c1, c2, first, second, direction, status);
}

// values holds (u, v) at parameterIndex, and the normal is written at resultIndex. The return is 1
// only when the robust evaluation reports sound or repaired results.
int kx_S_D3::normalAt(EvalRequest* request, double* values, int parameterIndex, int resultIndex) {
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  r.setParameters(values + parameterIndex, 2);
  r.setFlags(kEvalNormal);
  r.setMode(0);
  if (evaluateRobust(r) != 0) return 0;
  vec3Copy(values + resultIndex, r.result(0, 3));
  return 1;
}

int kx_S_D3::localCoordinates(EvalRequest* request, std::uint32_t mode, const double* uv, const double* point,
                              double* frame, double* coordinates) {
  const int code = evaluateFrame(request, mode, uv, frame);
  if (code < 0) return kGeoFailed;
  return coordinatesInFrame(code, point, frame, coordinates);
}

// r must already hold the point and the first derivatives.
int kx_S_D3::localCoordinatesOfEvaluation(const EvalRequest& r, const double* point, double* frame,
                                          double* coordinates) {
  return coordinatesInFrame(frameOfEvaluation(r, frame), point, frame, coordinates);
}

}  // namespace kx
