/*
 * Implements the shared parts of the geometric object family: process-wide object ids, default
 * answers for classes that do not evaluate, and the trim region of two-parameter objects. State
 * word bits 0x400 and 0x800 decide whether the trim region and the contour graph are deleted when
 * they are replaced or released. A region read in knot values is split at knot-span boundaries by
 * splitTrimEdgesAtSpans, which reads edge coordinates as knot values. It is then converted by
 * mapTrimRegionToSpans. trimRegionFromPolygons builds such a region from closed polygons.
 */
#include "model/geo_object.h"

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include "geom/alloc_hook.h"

namespace kx {

std::uint64_t nextObjectId() {
  // Process-wide; every object construction takes one value, from any thread. A thread takes its values
  // in blocks: objects made on every thread of a hot loop would otherwise all write one cache line.
  static std::atomic<std::uint64_t> counter{0};
  constexpr std::uint64_t kBlock = 1024;
  // This thread's block: the next value and the end.
  thread_local std::uint64_t next = 0, end = 0;
  if (next == end) {
    // fetch_add returns the old value, so ids start at 1 and never hand out 0. For example, the
    // first block takes 1..1024 (end 1025), and the next one starts at 1025.
    next = counter.fetch_add(kBlock, std::memory_order_relaxed) + 1;
    end = next + kBlock;
  }
  return next++;
}

// A null object gives a null address rather than a dereference.
std::uint32_t* firstFieldAddress(kx_T* object) { return object ? &object->stateWord() : nullptr; }

int kx_T_O1::evaluate(EvalRequest& /*request*/) { return kGeoFailed; }

int kx_T_O1::evaluateRobust(EvalRequest& /*request*/) { return kGeoFailed; }

int kx_T_O1::evaluateParameters(EvalRequest& request) {
  const int m = getParameterCount();
  // The parameter count comes from getType, where -1 means not fixed. A surface has m = 2, so u
  // and v are copied into a 1 x 2 result.
  if (m < 0) return kGeoUnsupported;
  double* out = request.result(1, m);
  for (int k = 0; k < m; ++k) out[k] = request.parameters()[k];
  return kGeoOk;
}

// --- parameter domain and trim region -----------------------------------------------------------

kx_T_O1_M2::~kx_T_O1_M2() {
  // Each release deletes only what its ownership bit marks as owned; otherwise it just drops the
  // pointer.
  releaseTrimRegion();
  releaseContourGraph();
}

// Default for classes without a knot mapping: splitTrimEdgesAtSpans and trimPointKnotToSpan then
// fail on such objects.
int kx_T_O1_M2::knotToSpanParameters(const double*, std::uint32_t, double*, double*) { return kGeoFailed; }

int kx_T_O1_M2::spanToKnotParameters(const double*, std::uint32_t, double*, double*) { return kGeoFailed; }

void kx_T_O1_M2::attachTrimRegion(RegionHandle* region) {
  if (stateWord() & kGeoOwnsTrim) {
    // Re-attaching the region already held must not delete it.
    if (trimRegion_ != region) delete trimRegion_;
  }
  trimRegion_ = region;
  // The vertex-data bits 0x100 and 0x200 are dropped along with the old ownership bit, and the new
  // region is always marked owned.
  stateWord() = (stateWord() & ~kGeoTrimBits) | kGeoOwnsTrim;
}

RegionHandle* kx_T_O1_M2::detachTrimRegion() {
  RegionHandle* r = trimRegion_;
  trimRegion_ = nullptr;
  stateWord() &= ~kGeoTrimBits;
  return r;
}

void kx_T_O1_M2::releaseTrimRegion() {
  if (stateWord() & kGeoOwnsTrim) delete trimRegion_;
  trimRegion_ = nullptr;
  stateWord() &= ~kGeoTrimBits;
}

void kx_T_O1_M2::releaseContourGraph() {
  if (stateWord() & kGeoOwnsContourGraph) delete contourGraph_;
  contourGraph_ = nullptr;
  // Only the graph's ownership bit is cleared; the trim bits stay as they are.
  stateWord() &= ~kGeoOwnsContourGraph;
}

int trimPointKnotToSpan(void* surface, const double* in, int, double* out, int) {
  if (!surface) return kGeoFailed;
  double knot[2] = {in[0], in[1]};  // in and out may be the same point
  // Uses side mask 0 and no scale output, and folds any failure code into kGeoFailed.
  return static_cast<kx_T_O1_M2*>(surface)->knotToSpanParameters(knot, 0, out, nullptr) == kGeoOk ? kGeoOk : kGeoFailed;
}

namespace {

// The split a knot-span boundary asks of edge a-b (knot values) on one axis: 1 with the split
// point, 0 none, -1 an inconsistent mapping.
int spanSplitPoint(kx_T_O1_M2* s, const double* a, const double* b, const double* sa, const double* sb, int axis,
                   double* at) {
  const double lo = std::floor(std::fmin(sa[axis], sb[axis]));
  const double hi = std::ceil(std::fmax(sa[axis], sb[axis]));
  // Both ends lie in one span. For example, sa = 1.3 and sb = 2.6 give lo 1 and hi 3, so the
  // boundary 2 is returned and 1 + 1 is sought.
  if (hi - lo <= 1) return 0;
  // Only knot[axis] is read back, so the other coordinate is left at 0.
  double boundary[2] = {0, 0};
  boundary[axis] = lo + 1;
  double knot[2];
  if (s->spanToKnotParameters(boundary, 0, knot, nullptr) != kGeoOk) return kGeoFailed;
  const double x = knot[axis];
  // A boundary that falls exactly on an end point needs no split.
  if (x == a[axis] || x == b[axis]) return 0;
  // A boundary outside the edge in knot values contradicts the span values of its ends.
  if ((x < a[axis] && x < b[axis]) || (x > a[axis] && x > b[axis])) return kGeoFailed;
  // Linear interpolation along the edge: a = (0, 0), b = (2, 4) and x = 1 on axis 0 give t = 0.5
  // and at = (1, 2).
  const double t = (x - a[axis]) / (b[axis] - a[axis]);
  at[axis] = x;
  at[1 - axis] = a[1 - axis] + t * (b[1 - axis] - a[1 - axis]);
  return 1;
}

}  // namespace

int kx_T_O1_M2::splitTrimEdgesAtSpans(RegionHandle* region) {
  if (!region) return kGeoFailed;
  int splits = 0;
  for (ContourGraph* g = region->contourGraph(); g; g = g->next) {
    // Splitting keeps no rings: a prepared graph is reset (the next query prepares it again).
    if ((g->flags & (kGraphPrepared | kGraphIncidence)) && contourGraphReset(g, 0) != kGraphOk) return kGeoFailed;
    for (ContourEdge* e = g->edges; e; e = e->next) {
      // Re-reads e's ends after each split, and repeats until spanSplitPoint finds no boundary
      // left on e.
      for (;;) {
        const double* a = e->from->coords;
        const double* b = e->to->coords;
        double sa[2], sb[2];
        if (knotToSpanParameters(a, 0, sa, nullptr) != kGeoOk || knotToSpanParameters(b, 0, sb, nullptr) != kGeoOk) {
          return kGeoFailed;
        }
        int r = 0;
        double at[2];
        // The v axis is tested only when no u boundary splits the edge.
        for (int axis = 0; axis < 2 && r == 0; ++axis) r = spanSplitPoint(this, a, b, sa, sb, axis, at);
        if (r < 0) return kGeoFailed;
        if (r == 0) break;
        if (contourGraphSplitEdge(g, e, at, 2) != kGraphOk) return kGeoFailed;
        ++splits;
      }
    }
  }
  return splits;
}

int kx_T_O1_M2::mapTrimRegionToSpans(RegionHandle* region) {
  if (!region) return kGeoFailed;
  // this is already a kx_T_O1_M2*, which is the type the callback casts its context back to.
  return region->mapPoints(trimPointKnotToSpan, this);
}

// --- surfaces -------------------------------------------------------------------------------------

int kx_S::boxOfParameterSegment(const ContourEdge*, BoxRef) { return kGeoUnsupported; }
int kx_S::patchBoxClamped(const std::int32_t*, BoxRef) { return kGeoUnsupported; }
int kx_S::patchBox(const std::int32_t*, BoxRef) { return kGeoUnsupported; }

int kx_S::getBreaksU(int /*level*/, std::int32_t** out) {
  if (!out) return kGeoFailed;
  *out = nullptr;
  return kGeoOk;
}

int kx_S::getBreaksV(int /*level*/, std::int32_t** out) {
  if (!out) return kGeoFailed;
  *out = nullptr;
  return kGeoOk;
}

// The tolerances are ignored here; the geometric breaks are the plain ones.
int kx_S::getGeometricBreaksU(int level, std::int32_t** out, double, double) { return getBreaksU(level, out); }
int kx_S::getGeometricBreaksV(int level, std::int32_t** out, double, double) { return getBreaksV(level, out); }

// -1.0 marks a length this class cannot measure.
double kx_S::lengthOfParameterSegment(const double*, const double*, double) { return -1.0; }

int kx_S::signedDegrees(std::int32_t* out) const {
  out[0] = degreeUSigned();
  out[1] = degreeVSigned();
  return kGeoOk;
}

int kx_S::evaluateAt(EvalRequest& request, std::uint32_t flags, std::uint32_t mode, const double* uv) {
  request.setParameters(uv, 2);
  request.setFlags(flags);
  request.setMode(mode);
  return evaluate(request);
}

int kx_S::evaluateTowards(EvalRequest& request, std::uint32_t flags, const double* uv, const double* reference) {
  // The mode says which side to evaluate from. uv = (0.5, 0.5) with reference (0.2, 0.8) sets only
  // kEvalModeLowerU, so u is approached from below and v from above.
  const std::uint32_t mode =
      (reference[0] <= uv[0] ? kEvalModeLowerU : 0u) | (reference[1] <= uv[1] ? kEvalModeLowerV : 0u);
  return evaluateAt(request, flags, mode, uv);
}

int kx_S::setFullDomainTrim() {
  const int nu = spansU, nv = spansV;
  if (nu < 0 || nv < 0) return kGeoFailed;
  // One vertex per span boundary along the rectangle's edge. For example, nu = 2 and nv = 1 give 6
  // vertices: (0,0) (1,0) (2,0) (2,1) (1,1) (0,1).
  const int n = 2 * (nu + nv);
  if (n < 4) return kGeoFailed;
  // Up to 1000 vertices fit on the stack; larger domains allocate on the heap and fail if that
  // allocation fails.
  constexpr int kLocal = 1000;
  std::array<double, 2 * kLocal> local;
  std::unique_ptr<double[]> heap;
  double* pts = local.data();
  if (n > kLocal) {
    heap = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
    if (!heap) return kGeoFailed;
    pts = heap.get();
  }
  int k = 0;
  auto put = [&](int x, int y) {
    pts[2 * k] = x;
    pts[2 * k + 1] = y;
    ++k;
  };
  for (int i = 0; i <= nu; ++i) put(i, 0);
  for (int j = 1; j <= nv; ++j) put(nu, j);
  for (int i = nu - 1; i >= 0; --i) put(i, nv);
  for (int j = nv - 1; j >= 1; --j) put(0, j);
  SimpleFaceHandle face(pts, n);
  if (!face.region()) return kGeoFailed;
  RegionHandle* region = tryNew<RegionHandle>();
  if (!region) return kGeoFailed;
  region->take(face);
  // Attaching comes last, so every failure above leaves the old region in place.
  attachTrimRegion(region);
  return kGeoOk;
}

std::int32_t kx_S_D3::degreeAlongSegment(const double* a, const double* b) const {
  std::int32_t d = degreeU + degreeV;
  // Equal v means the segment runs along u. A degenerate segment, where both coordinates are
  // equal, also takes degreeU.
  if (a[1] == b[1]) {
    d = degreeU;
  } else if (a[0] == b[0]) {
    d = degreeV;
  }
  return isRational() ? -d : d;
}

std::unique_ptr<RegionHandle> trimRegionFromPolygons(const double* const* points, const int* counts, int polygonCount,
                                                     int* status) {
  *status = 0;
  // No polygons is not an error: null is returned with status still 0.
  if (polygonCount < 1 || !points || !counts) return nullptr;
  ContourGraphHandle united;
  for (int i = 0; i < polygonCount; ++i) {
    int n = counts[i];
    const double* p = points[i];
    if (n < 2 || !p) {
      *status = -1;
      return nullptr;
    }
    const double* last = p + 2 * static_cast<std::size_t>(n - 1);
    // A polygon repeating its first point at the end, such as a square given as 5 points, is
    // reduced to 4.
    if (std::hypot(last[0] - p[0], last[1] - p[1]) <= 1e-20) --n;  // a closing duplicate
    if (n < 3) {
      *status = -1;
      return nullptr;
    }
    ContourGraphHandle polygon(p, n, 1);
    if (!polygon.graphs()) {
      *status = -1;
      return nullptr;
    }
    // Each polygon is united into the accumulated graph before the region is built once at the
    // end.
    contourGraphHandleUnite(united, polygon);
  }
  int st = 0;
  std::unique_ptr<RegionHandle> region = united.buildRegion(&st);
  if (st != 0) {
    *status = -1;
    return nullptr;
  }
  return region;
}

}  // namespace kx
