#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/vec3.h"
#include "model/surface_element.h"
#include "model/surface_segment_curve.h"

namespace kx {

namespace {

// Split limits of long thin patches: a side this many times the other is halved, unless the
// short side is tiny or the rectangle already narrow.
constexpr double kSplitRatio = 5.0;
constexpr double kMinShortSide = 0.1;
constexpr double kMinSplitWidth = 0.0001;

// A list under construction: appends in order, frees everything unless released.
class ElementListBuilder {
 public:
  ElementListBuilder() = default;
  ~ElementListBuilder() { surfaceElementListFree(head_); }
  ElementListBuilder(const ElementListBuilder&) = delete;
  ElementListBuilder& operator=(const ElementListBuilder&) = delete;

  // A new element at the end (null when memory is short).
  SurfaceElement* add(kx_S_D3* owner, std::int32_t i, std::int32_t j, std::int32_t k) {
    SurfaceElement* e = tryNew<SurfaceElement>();
    if (!e) return nullptr;
    e->owner = owner;
    e->index[0] = i;
    e->index[1] = j;
    e->index[2] = k;
    if (tail_) {
      listInsert(tail_, 1, e);
    } else {
      head_ = e;
    }
    tail_ = e;
    ++count_;
    return e;
  }
  // Moves the other builder's list to the end of this one, in its order.
  void append(ElementListBuilder& other) {
    if (!other.head_) return;
    if (tail_) {
      tail_->next = other.head_;
      other.head_->prev = tail_;
    } else {
      head_ = other.head_;
    }
    tail_ = other.tail_;
    count_ += other.count_;
    other.head_ = other.tail_ = nullptr;
    other.count_ = 0;
  }
  // Hands the list over with its count and union box.
  SurfaceElement* release(double* box, std::int32_t* count) {
    if (box) {
      if (head_) {
        std::memcpy(box, head_->box, sizeof head_->box);
        for (const SurfaceElement* e = head_->next; e; e = e->next) boxUnion(box, e->box, 3);
      } else {
        std::memset(box, 0, 6 * sizeof(double));
      }
    }
    if (count) *count = count_;
    SurfaceElement* h = head_;
    head_ = tail_ = nullptr;
    count_ = 0;
    return h;
  }
  SurfaceElement* head() const { return head_; }

 private:
  SurfaceElement* head_ = nullptr;
  SurfaceElement* tail_ = nullptr;
  std::int32_t count_ = 0;
};

SurfaceElement* failed(std::int32_t* count) {
  if (count) *count = -1;
  return nullptr;
}

std::uint32_t upperMode(const double* uv, const double* rect) {
  return (uv[0] >= rect[2] ? kEvalModeLowerU : 0u) | (uv[1] >= rect[3] ? kEvalModeLowerV : 0u);
}

// Points and tangents of a rectangle's 3 x 3 grid (corners, edge midpoints, centre), index
// [iu][iv]; each point evaluated from inside the rectangle.
struct PatchSamples {
  double p[3][3][3];
  double su[3][3][3];
  double sv[3][3][3];
};

// flags: kEvalPoint with kEvalSu, kEvalSv or both. 0, or -1 on an evaluation failure.
int samplePatch(kx_S_D3& s, EvalRequest& request, const double* rect, std::uint32_t flags, PatchSamples& out) {
  const double us[3] = {rect[0], 0.5 * (rect[0] + rect[2]), rect[2]};
  const double vs[3] = {rect[1], 0.5 * (rect[1] + rect[3]), rect[3]};
  for (int iu = 0; iu < 3; ++iu)
    for (int iv = 0; iv < 3; ++iv) {
      const double uv[2] = {us[iu], vs[iv]};
      if (s.evaluateAt(request, flags, upperMode(uv, rect), uv) < 0) return kGeoFailed;
      vec3Copy(out.p[iu][iv], request.result(1, 3));
      if (flags & kEvalSu) vec3Copy(out.su[iu][iv], request.result(2, 3));
      if (flags & kEvalSv) vec3Copy(out.sv[iu][iv], request.result(3, 3));
    }
  return 0;
}

// Length estimate along direction dir (0 u, 1 v) from the grid: chords and tangents along each of
// the three lines of that direction.
double lengthFromSamples(const PatchSamples& g, const double* rect, int dir) {
  double chords = 0.0, tangents = 0.0;
  for (int row = 0; row < 3; ++row) {
    const double* prev = nullptr;
    for (int k = 0; k < 3; ++k) {
      const int iu = dir == 0 ? k : row, iv = dir == 0 ? row : k;
      const double* p = g.p[iu][iv];
      if (prev) {
        double d[3];
        vec3Sub(p, prev, d);
        chords += vec3Length(d);
      }
      prev = p;
      tangents += vec3Length(dir == 0 ? g.su[iu][iv] : g.sv[iu][iv]);
    }
  }
  return 0.5 * (chords / 3.0 + tangents * (rect[dir + 2] - rect[dir]) / 9.0);
}

// Length estimate along direction dir alone: -1.0 on an evaluation failure.
double patchLength(kx_S_D3& s, EvalRequest& request, const double* rect, int dir) {
  PatchSamples g;
  if (samplePatch(s, request, rect, kEvalPoint | (dir == 0 ? kEvalSu : kEvalSv), g) < 0) return -1.0;
  return lengthFromSamples(g, rect, dir);
}

// Sub-patch splitting of one rectangle into the builder; top marks the whole patch. Both lengths
// come from one grid of points with both tangents. 0, or -1.
int splitRectangle(kx_S_D3& s, EvalRequest& request, const double* rect, bool top, ElementListBuilder& out) {
  PatchSamples g;
  if (samplePatch(s, request, rect, kEvalPoint | kEvalSu | kEvalSv, g) < 0) return kGeoFailed;
  const double lu = lengthFromSamples(g, rect, 0);
  const double lv = lengthFromSamples(g, rect, 1);
  int dir = -1;
  if (lu > kSplitRatio * lv && lv > kMinShortSide && rect[2] - rect[0] >= kMinSplitWidth) dir = 0;
  if (lv > kSplitRatio * lu && lu > kMinShortSide && rect[3] - rect[1] >= kMinSplitWidth) dir = 1;
  if (dir < 0) {
    const auto i = static_cast<std::int32_t>(std::floor(rect[0]));
    const auto j = static_cast<std::int32_t>(std::floor(rect[1]));
    SurfaceElement* e = out.add(&s, i, j, top ? kElementPatch : kElementSubPatch);
    if (!e) return kGeoFailed;
    std::memcpy(e->rect, rect, sizeof e->rect);
    if (top) {
      const std::int32_t patch[2] = {i, j};
      return s.patchBox(patch, {e->box, e->box + 3}) < 0 ? kGeoFailed : kGeoOk;
    }
    return s.sampledBox(rect, e->box, &request);
  }
  double lower[4], upper[4];
  std::memcpy(lower, rect, sizeof lower);
  std::memcpy(upper, rect, sizeof upper);
  const double mid = 0.5 * (rect[dir] + rect[dir + 2]);
  lower[dir + 2] = mid;
  upper[dir] = mid;
  if (splitRectangle(s, request, lower, false, out) != kGeoOk) return kGeoFailed;
  return splitRectangle(s, request, upper, false, out);
}

}  // namespace

int surfaceElementListFree(SurfaceElement* list) {
  while (list) {
    SurfaceElement* next = list->next;
    delete list;
    list = next;
  }
  return 0;
}

double kx_S_D3::patchLengthU(const double* rect, EvalRequest* request) {
  EvalRequest local;
  return patchLength(*this, request ? *request : local, rect, 0);
}

double kx_S_D3::patchLengthV(const double* rect, EvalRequest* request) {
  EvalRequest local;
  return patchLength(*this, request ? *request : local, rect, 1);
}

int kx_S_D3::sampledBox(const double* rect, double* box, EvalRequest* request) {
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  const int nu = std::abs(degreeU), nv = std::abs(degreeV);
  if (nu < 1 || nv < 1) return kGeoFailed;
  const double wu = rect[2] - rect[0], wv = rect[3] - rect[1];
  const int su = std::max(1, static_cast<int>(std::ceil(wu * nu)));
  const int sv = std::max(1, static_cast<int>(std::ceil(wv * nv)));
  const double hu = wu / su, hv = wv / sv;
  bool first = true;
  auto add = [&](const double* p) {
    if (first) {
      vec3Copy(box, p);
      vec3Copy(box + 3, p);
      first = false;
    } else {
      boxAddPointPacked(box, p, 3);
    }
  };
  for (int a = 0; a <= su; ++a) {
    for (int b = 0; b <= sv; ++b) {
      const double uv[2] = {a == su ? rect[2] : rect[0] + a * hu, b == sv ? rect[3] : rect[1] + b * hv};
      if (evaluateAt(r, 0x000E, upperMode(uv, rect), uv) < 0) return kGeoFailed;
      const double* p = r.result(1, 3);
      add(p);
      auto addOffset = [&](double f, const double* d) {
        double q[3];
        vec3LinearCombination(1.0, p, f, d, q);
        add(q);
      };
      if (a > 0) addOffset(-hu / 3.0, r.result(2, 3));
      if (a < su) addOffset(hu / 3.0, r.result(2, 3));
      if (b > 0) addOffset(-hv / 3.0, r.result(3, 3));
      if (b < sv) addOffset(hv / 3.0, r.result(3, 3));
    }
  }
  return 0;
}

SurfaceElement* kx_S_D3::patchList(double* box, std::int32_t* count) {
  ElementListBuilder out;
  for (std::int32_t i = 0; i < spansU; ++i) {
    for (std::int32_t j = 0; j < spansV; ++j) {
      SurfaceElement* e = out.add(this, i, j, kElementPatch);
      if (!e) return failed(count);
      const double rect[4] = {double(i), double(j), double(i + 1), double(j + 1)};
      std::memcpy(e->rect, rect, sizeof rect);
      const std::int32_t patch[2] = {i, j};
      if (patchBox(patch, {e->box, e->box + 3}) < 0) return failed(count);
    }
  }
  return out.release(box, count);
}

namespace {

// Boundary spans along u (sides v = 0, v = spansV), then along v (sides u = 0, u = spansU),
// each boxed by its adjacent patch. 0, or -1.
int addBoundaryElements(kx_S_D3& s, ElementListBuilder& out) {
  auto add = [&](std::int32_t i, std::int32_t j, std::int32_t k) {
    SurfaceElement* e = out.add(&s, i, j, k);
    const std::int32_t patch[2] = {i, j};
    return e && s.patchBoxClamped(patch, {e->box, e->box + 3}) >= 0;
  };
  for (std::int32_t side : {0, s.spansV})
    for (std::int32_t k = 0; k < s.spansU; ++k)
      if (!add(k, side, 0)) return kGeoFailed;
  for (std::int32_t side : {0, s.spansU})
    for (std::int32_t k = 0; k < s.spansV; ++k)
      if (!add(side, k, 1)) return kGeoFailed;
  return 0;
}

// One element per edge of the trim region's graph, in edge-list order. 0, or -1.
int addTrimElements(kx_S_D3& s, ElementListBuilder& out) {
  const RegionHandle* region = s.trimRegion();
  if (!region) return 0;
  // The elements keep edges whose ends the preparation would re-point: they are taken prepared.
  if (region->prepareForQueries() != kGraphOk) return kGeoFailed;
  const ContourGraph* graph = region->contourGraph();
  if (!graph) return kGeoFailed;
  for (ContourEdge* edge = graph->edges; edge; edge = edge->next) {
    SurfaceElement* e = out.add(&s, -1, -1, -1);
    if (!e) return kGeoFailed;
    e->trimEdge = edge;
    if (s.boxOfParameterSegment(edge, {e->box, e->box + 3}) != kGeoOk) return kGeoFailed;
  }
  return 0;
}

// Patches per block of the parallel element build: a few evaluations' worth of work each.
constexpr std::int64_t kPatchesPerBlock = 8;

// The patch and sub-patch elements of every patch, u index outer, v inner. Blocks of patches run
// in parallel (the caller's team setting, an inactive region inside an active one), each into
// its own list with its own request; the lists are joined in block order, so the list is the
// serial one whatever the team. 0, or -1 (nothing added).
int addPatchElements(kx_S_D3& s, ElementListBuilder& out) {
  const std::int32_t nu = s.spansU, nv = s.spansV;
  if (nu < 1 || nv < 1) return 0;
  const std::int64_t patches = std::int64_t{nu} * nv;
  const std::int64_t blocks = (patches + kPatchesPerBlock - 1) / kPatchesPerBlock;
  auto parts = tryAllocArray<ElementListBuilder>(static_cast<std::size_t>(blocks));
  if (!parts) return kGeoFailed;
  std::atomic<bool> failure{false};
#pragma omp parallel if (blocks > 1)
  {
    EvalRequest request;
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t b = 0; b < blocks; ++b) {
      if (failure.load(std::memory_order_relaxed)) continue;
      try {
        const std::int64_t end = std::min(patches, (b + 1) * kPatchesPerBlock);
        for (std::int64_t p = b * kPatchesPerBlock; p < end; ++p) {
          const auto i = static_cast<std::int32_t>(p / nv), j = static_cast<std::int32_t>(p % nv);
          const double rect[4] = {double(i), double(j), double(i + 1), double(j + 1)};
          if (splitRectangle(s, request, rect, true, parts[static_cast<std::size_t>(b)])) {
            failure.store(true);
            break;
          }
        }
      } catch (...) {
        failure.store(true);
      }
    }
  }
  if (failure.load()) return kGeoFailed;
  for (std::int64_t b = 0; b < blocks; ++b) out.append(parts[static_cast<std::size_t>(b)]);
  return 0;
}

}  // namespace

SurfaceElement* kx_S_D3::boundaryEdgeList(double* box, std::int32_t* count) {
  ElementListBuilder out;
  if (addBoundaryElements(*this, out)) return failed(count);
  return out.release(box, count);
}

SurfaceElement* kx_S_D3::trimEdgeList(double* box, std::int32_t* count) {
  ElementListBuilder out;
  if (addTrimElements(*this, out)) return failed(count);
  return out.release(box, count);
}

SurfaceElement* kx_S_D3::elementList(double* box, std::int32_t* count) {
  ElementListBuilder out;
  if (addPatchElements(*this, out)) return failed(count);
  if ((trimRegion() ? addTrimElements(*this, out) : addBoundaryElements(*this, out)) != 0) return failed(count);
  const auto tagValue = static_cast<std::uint32_t>(tag + 1);
  for (SurfaceElement* e = out.head(); e; e = e->next) e->flags = tagValue;
  return out.release(box, count);
}

int kx_S_D3::boxOfParameterSegment(const ContourEdge* edge, BoxRef box) {
  if (!edge || !edge->from || !edge->to || !box.min || !box.max) return kGeoFailed;
  const double* a = edge->from->coords;
  const double* b = edge->to->coords;
  kx_CD3_sos curve(nullptr, a, b);
  LentSurface lent(curve, this);
  const double limits[3] = {1.0, std::max(a[0], b[0]), std::max(a[1], b[1])};
  EvalRequest request;
  double p[3][3], d[3][3];
  const double ts[3] = {0.0, 1.0, 0.5};
  for (int k = 0; k < 3; ++k) {
    if (curve.evaluateAt(request, 0x000E, ts[k], limits) < 0) return kGeoFailed;
    vec3Copy(p[k], request.result(1, 3));
    vec3Copy(d[k], request.result(2, 3));
  }
  vec3Copy(box.min, p[2]);
  vec3Copy(box.max, p[2]);
  auto addOffset = [&](const double* at, double f, const double* dir) {
    double q[3];
    vec3LinearCombination(1.0, at, f, dir, q);
    boxAddPoint(box.min, box.max, q, 3);
  };
  boxAddPoint(box.min, box.max, p[0], 3);
  boxAddPoint(box.min, box.max, p[1], 3);
  addOffset(p[0], 1.0 / 3.0, d[0]);
  addOffset(p[1], -1.0 / 3.0, d[1]);
  addOffset(p[2], -1.0 / 3.0, d[2]);
  addOffset(p[2], 1.0 / 3.0, d[2]);
  return 0;
}

}  // namespace kx
