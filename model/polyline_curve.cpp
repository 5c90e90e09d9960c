/*
 * Vertex records are single blocks that hold the record, then its point values, then its data
 * values. kx_C_vtx reaches them by index through table_ and owns them through the chained list_,
 * which releaseVertices walks to free them. kx_CD3_p1 builds n three-value records, chaining and
 * indexing each one, and treats span i as the segment from vertex i to vertex i + 1. evaluate maps
 * a curve parameter to a span and fraction for evaluateSpan, while areaVector and closestPoint
 * walk every span, and toSpanParameter turns a stored vertex parameter into a fractional span
 * index.
 */
#include "model/polyline_curve.h"

#include <cstring>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "nurbs/knot_vector.h"

namespace kx {

namespace {

constexpr double kSegmentSqTol = 1e-10;  // squared segment length below which a span is degenerate
// Tolerance handed to frameFromAxisVector when building the normal, and to pointSegmentDistSq in
// closestPoint.
constexpr double kFrameTol = 1e-10;
// Far stricter than kSegmentSqTol: closestPoint treats only a span whose squared length is below
// this as a single point.
constexpr double kZeroSegmentSq = 1e-20;
constexpr double kParameterGap = 1e-10;  // vertex parameters closer than this answer the middle

// Callback for knotSpanFind, where curve is the kx_C_vtx passed by toSpanParameter; it gives null
// for a null curve or for an index outside the table.
const double* vertexParameterOf(const void* curve, int i) {
  return curve ? static_cast<const kx_C_vtx*>(curve)->vertexParameterAddress(i) : nullptr;
}

}  // namespace

// Example: pointCount 3 and dataCount 2 take sizeof(VertexRecord) + 40 bytes, with point at the
// first value and data three values later; with dataCount 0 data stays null.
VertexRecord* vertexRecordCreate(int pointCount, int dataCount) {
  const std::size_t m = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  const std::size_t e = dataCount > 0 ? static_cast<std::size_t>(dataCount) : 0;
  if (m + e == 0) return nullptr;
  // The values start right after the record, so the record size must keep them aligned for double.
  static_assert(sizeof(VertexRecord) % alignof(double) == 0, "the values follow the record");
  const std::size_t bytes = sizeof(VertexRecord) + (m + e) * sizeof(double);
  // The allocation hook may refuse the size before any memory is requested.
  if (!allocationAllowed(bytes)) return nullptr;
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return nullptr;
  // Placement new runs the member initializers, so the list header and the flag words start
  // cleared.
  auto* record = new (block) VertexRecord;
  double* values = reinterpret_cast<double*>(static_cast<unsigned char*>(block) + sizeof(VertexRecord));
  std::memset(values, 0, (m + e) * sizeof(double));
  record->point = values;
  record->data = e ? values + m : nullptr;
  return record;
}

void vertexRecordFree(VertexRecord* record) {
  if (!record) return;
  // The record was built by placement new in a raw block, so it is destroyed explicitly and the
  // whole block is returned with the matching raw delete.
  record->~VertexRecord();
  ::operator delete(record);
}

// --- vertex lists -------------------------------------------------------------------------------

kx_C_vtx::~kx_C_vtx() { releaseVertices(); }

// Replacing table_ frees the old table but none of the records in list_. On failure the old table
// and count stay as they were.
int kx_C_vtx::reserveVertices(int n) {
  if (n < 0) return kGeoFailed;
  auto table = tryAllocArrayZeroed<VertexRecord*>(static_cast<std::size_t>(n));
  if (!table) return kGeoFailed;
  table_ = std::move(table);
  vertexCount_ = n;
  return kGeoOk;
}

// Only stores the pointer; ownership stays with list_ through chainVertex.
int kx_C_vtx::setVertex(int i, VertexRecord* record) {
  if (!table_ || i < 0 || i >= vertexCount_) return kGeoFailed;
  table_[static_cast<std::size_t>(i)] = record;
  return kGeoOk;
}

VertexRecord* kx_C_vtx::chainVertex(VertexRecord* record) {
  list_ = listConcat(record, list_);
  return record;
}

void kx_C_vtx::releaseVertices() {
  // The table only borrows records. The records are freed by walking list_, reading next before
  // each record goes away.
  table_.reset();
  vertexCount_ = 0;
  for (VertexRecord* r = list_; r;) {
    VertexRecord* next = r->next;
    vertexRecordFree(r);
    r = next;
  }
  list_ = nullptr;
}

VertexRecord* kx_C_vtx::vertex(int i) const {
  if (!table_ || i < 0 || i >= vertexCount_) return nullptr;
  return table_[static_cast<std::size_t>(i)];
}

double* kx_C_vtx::vertexPoint(int i) const {
  VertexRecord* r = vertex(i);
  return r ? r->point : nullptr;
}

double* kx_C_vtx::vertexDataPointer(int i) const {
  VertexRecord* r = vertex(i);
  return r ? r->data : nullptr;
}

double kx_C_vtx::vertexParameter(int i) const {
  VertexRecord* r = vertex(i);
  return r ? r->parameter : 0.0;
}

double* kx_C_vtx::vertexParameterAddress(int i) const {
  VertexRecord* r = vertex(i);
  return r ? &r->parameter : nullptr;
}

int kx_C_vtx::setVertexParameter(int i, double value) {
  VertexRecord* r = vertex(i);
  if (!r) return kGeoFailed;
  r->parameter = value;
  return kGeoOk;
}

int kx_C_vtx::setVertexValues(int i, int count, const double* values) {
  if (count == 0) return kGeoOk;
  VertexRecord* r = vertex(i);
  if (count < 0 || !r || !values) return kGeoFailed;
  std::memcpy(r->point, values, static_cast<std::size_t>(count) * sizeof(double));
  return kGeoOk;
}

int kx_C_vtx::getVertexData(int i, int count, double* out) const {
  if (count == 0) return kGeoOk;
  VertexRecord* r = vertex(i);
  if (count < 0 || !r || !r->data || !out) return kGeoFailed;
  std::memcpy(out, r->data, static_cast<std::size_t>(count) * sizeof(double));
  return kGeoOk;
}

int kx_C_vtx::setVertexData(int i, int count, const double* values) {
  if (count == 0) return kGeoOk;
  VertexRecord* r = vertex(i);
  if (count < 0 || !r || !r->data || !values) return kGeoFailed;
  std::memcpy(r->data, values, static_cast<std::size_t>(count) * sizeof(double));
  return kGeoOk;
}

// Needs spanCount + 1 vertices, because knotSpanFind reads that many vertex parameters. A result
// of 2 fails with status -1, -1 gives 0.0, and 1 or the last span gives n. Otherwise the result is
// the span index plus the position inside it. Example: parameters 0, 2, 5 and t = 3 give i = 1 and
// 1 + (3 - 2) / 3 ≈ 1.333.
double kx_C_vtx::toSpanParameter(double t, std::int32_t* status) {
  if (status) *status = 0;
  const int n = spanCount;
  // Every searched vertex must exist: a polyline without memory has none.
  if (n < 0 || vertexCount_ < n + 1) {
    if (status) *status = -1;
    return 0.0;
  }
  int i = 0;
  const int found = knotSpanFind(vertexParameterOf, this, n + 1, &t, &i);
  if (found == 2) {
    if (status) *status = -1;
    return 0.0;
  }
  if (found == -1) return 0.0;
  if (found == 1 || i >= n) return n;
  const double delta = vertexParameter(i + 1) - vertexParameter(i);
  // Two nearly equal parameters would make the division blow up, so such a span answers its
  // midpoint.
  if (delta <= kParameterGap) return i + 0.5;
  return i + (t - vertexParameter(i)) / delta;
}

// --- polyline -----------------------------------------------------------------------------------

kx_CD3_p1::kx_CD3_p1(int n, int dataCount) { initVertices(n, dataCount); }

// spanCount stays 0 until every record exists, so any allocation failure leaves a polyline with no
// vertices and no spans. A single vertex also gives 0 spans, which evaluate refuses.
void kx_CD3_p1::initVertices(int n, int dataCount) {
  releaseVertices();
  degree = 1;
  spanCount = 0;
  if (n < 1) return;
  if (dataCount < 0) dataCount = 0;
  if (reserveVertices(n) != 0) return;
  for (int i = 0; i < n; ++i) {
    VertexRecord* r = vertexRecordCreate(3, dataCount);
    if (!r) {
      releaseVertices();
      return;
    }
    // The record is chained before it is indexed, so a failing setVertex still leaves it owned by
    // list_ and freed by releaseVertices.
    chainVertex(r);
    if (setVertex(i, r) != 0) {
      releaseVertices();
      return;
    }
  }
  spanCount = n - 1;
}

int kx_CD3_p1::setVertexPoint(int i, double x, double y, double z) {
  const double p[3] = {x, y, z};
  return setVertexValues(i, 3, p);
}

int kx_CD3_p1::evaluate(EvalRequest& request) {
  if (spanCount < 1) return kEvalFailed;
  request.clearResults();
  int span = 0;
  double fraction = 0;
  // The kEvalModeLowerT bit goes to paramToSpan as its fourth argument. The span and fraction come
  // back through the pointers.
  paramToSpan(request.parameters()[0], spanCount, (request.mode() & kEvalModeLowerT) ? 1 : 0, &span, &fraction);
  return evaluateSpan(request, request.flags(), span, fraction);
}

int kx_CD3_p1::evaluateSpan(EvalRequest& request, std::uint32_t flags, int span, double fraction) {
  // The normal is built from the segment direction, so asking for it also forces the bits that
  // compute that direction.
  if (flags & kEvalNormal) flags |= 0x000C;
  const double* a = vertexPoint(span);
  const double* b = vertexPoint(span + 1);
  if (!a || !b) return kEvalFailed;
  EvalStatus& status = request.statusBlock();
  if (flags & kEvalPoint) {
    // Example: fraction 0.25 between (0,0,0) and (4,0,0) writes (1,0,0) into result slot 1.
    vec3LinearCombination(1.0 - fraction, a, fraction, b, request.result(1, 3));
    flags &= ~kEvalPoint;
  }
  if (!(flags & 0x000D)) return 0;
  double* d = request.result(2, 3);
  bool degenerate = false;
  if (flags & 0x000C) {
    // b − a is the derivative with respect to the fraction, written unnormalized into slot 2.
    vec3Sub(b, a, d);
    // A squared length below 1e-10, meaning a length below 1e-5, counts as a zero-length span. The
    // direction is zeroed and the status words record it.
    if (vec3Dot(d, d) < kSegmentSqTol) {
      d[0] = d[1] = d[2] = 0.0;
      status.flagged |= 0x000C;
      status.general = 1;
      status.segment = 1;
      degenerate = true;
    }
  }
  if (!(flags & kEvalNormal)) return 0;
  double normal[3], side[3], axis[3];
  // A degenerate span, or a direction from which no frame can be built, yields a zero normal in
  // slot 0 and flags in the status block instead of an error return.
  if (degenerate || frameFromAxisVector(3, d, kFrameTol, normal, side, axis) != 0) {
    double* n = request.result(0, 3);
    n[0] = n[1] = n[2] = 0.0;
    status.general |= 0x10;
    status.degenerate |= kEvalNormal;
    status.flagged |= kEvalNormal;
    return 0;
  }
  vec3Copy(request.result(0, 3), normal);
  return 0;
}

int kx_CD3_p1::areaVector(const double* reference, double* out) {
  const double origin[3] = {0, 0, 0};
  const double* r = reference ? reference : origin;
  // Each span adds (p − r) × (q − r). Example: the closed unit square (0,0,0), (1,0,0), (1,1,0),
  // (0,1,0), (0,0,0) about the origin sums to (0,0,2), which halves to (0,0,1).
  for (int i = 1; i <= spanCount; ++i) {
    const double* p = vertexPoint(i - 1);
    const double* q = vertexPoint(i);
    if (!p || !q) return kGeoFailed;
    double a[3], b[3], c[3];
    vec3Sub(p, r, a);
    vec3Sub(q, r, b);
    vec3Cross(a, b, c);
    for (int k = 0; k < 3; ++k) out[k] += c[k];
  }
  for (int k = 0; k < 3; ++k) out[k] *= 0.5;
  return kGeoOk;
}

int kx_CD3_p1::closestPoint(const double* bound, const double* point, CurveClosestPoint* out) {
  const double* p0 = vertexPoint(0);
  if (!p0) {
    out->distSq = -1.0;
    out->parameter = -1.0;
    return kGeoFailed;
  }
  // Vertex 0 at parameter 0 is the starting candidate. Later candidates replace it only when
  // strictly nearer, so ties keep the earlier parameter.
  double best = pointDistSq3(point, p0);
  double bestParam = 0.0;
  vec3Copy(out->point, p0);
  auto testEnd = [&](const double* p, int i) {
    const double d2 = pointDistSq3(point, p);
    if (d2 < best) {
      best = d2;
      bestParam = i;
      vec3Copy(out->point, p);
    }
  };
  for (int i = 1; i <= spanCount; ++i) {
    const double* a = vertexPoint(i - 1);
    const double* b = vertexPoint(i);
    if (!a || !b) {
      out->distSq = -1.0;
      out->parameter = -1.0;
      return kGeoFailed;
    }
    double d[3], q[3];
    vec3Sub(b, a, d);
    const double dd = vec3Dot(d, d);
    if (dd < kZeroSegmentSq) {
      testEnd(b, i);
      continue;
    }
    vec3Sub(point, a, q);
    const double c = vec3Dot(d, q);
    if (c < 0.0) continue;  // b is farther than a, which was tested before
    // The projection falls past b, so b is the nearest point of this span.
    if (c > dd) {
      testEnd(b, i);
      continue;
    }
    double s = 0;
    // Example: a = (0,0,0), b = (2,0,0) and point (0.5,1,0) give c = 1 within dd = 4. If s comes
    // back as 0.25, the result is parameter (i − 1) + 0.25, point (0.5,0,0) and distSq 1.
    const double d2 = pointSegmentDistSq(a, b, point, kFrameTol, &s);
    if (d2 < best) {
      s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
      best = d2;
      bestParam = (i - 1) + s;
      vec3LinearCombination(1.0 - s, a, s, b, out->point);
    }
  }
  out->distSq = best;
  out->parameter = bestParam;
  return bound && *bound < best ? 1 : 0;
}

}  // namespace kx
