#include "fillet/edge_curves.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "fillet/blade_surfaces.h"
#include "fillet/surface_sample_table.h"
#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "model/curve_on_surface.h"
#include "model/surface_record_reader.h"

namespace kx {

namespace {

// Capacity of the blade's surface list.
constexpr int kBladeListCapacity = 10;
// Thinning of the automatic edge curves: longest segment and largest deviation.
constexpr double kReduceLength = 10.0;
constexpr double kReduceDeviation = 0.01;
// Edge curves with fewer points are densified before they are laid on the blade, at this step.
constexpr int kOffsetMinPoints = 6;
constexpr double kOffsetDensifyStep = 1.0;
// The most points a densified edge curve may get: some metres of edge, far beyond any blade.
constexpr double kMaxLayPoints = 10000.0;
// Points of an edge-curve file farther than this many box diagonals outside the part's box are no edge of it.
constexpr double kEdgeBoxReach = 1.0;
// Share of the boundary length that gives the sampling step of both surfaces.
constexpr double kSampleStepShare = 0.01;

struct RecordListDeleter {
  void operator()(SurfaceRecordList* list) const { surfaceRecordListFree(list); }
};
using RecordListPtr = std::unique_ptr<SurfaceRecordList, RecordListDeleter>;

PolylineNode* lastNode(PolylineNode* list) {
  while (list && list->next) list = list->next;
  return list;
}

// A node holding the thinned polyline of the points, put in front of head; false when memory runs out.
bool pushFrontThinned(PolylineListPtr* head, const std::vector<SurfaceSampleTable::Vec>& points) {
  PolylinePtr poly(polylineFromPoints(points[0].data(), static_cast<int>(points.size())));
  if (!poly) return false;
  // A failed thinning leaves the curve whole, which serves as well.
  polylineReduce(poly.get(), kReduceLength, kReduceDeviation);
  PolylineNode* node = tryNew<PolylineNode>();
  if (!node) return false;
  node->polyline = std::move(poly);
  node->next = head->release();
  head->reset(node);
  return true;
}

// A copy of the curve to lay on the blade: densified when it has too few points to carry the normals.
// Null when memory runs out, or when the densified curve would hold more than kMaxLayPoints: every point
// is projected onto the blade, and a curve that long is no edge of it (said unless quiet).
PolylinePtr curveToLay(const Polyline3D* edge, bool quiet = false) {
  PolylinePtr work(polylineCopy(edge));
  if (!work || work->count >= kOffsetMinPoints) return work;
  double length = 0.0;
  for (int i = 1; i < work->count; ++i) length += vec3Distance(work->point(i - 1), work->point(i));
  if (!(length / kOffsetDensifyStep < kMaxLayPoints)) {
    if (!quiet)
      messageFormatDouble(message_level::kError, "* Error: edge curve of length %g not laid on the blade", length);
    return nullptr;
  }
  polylineDensify(work.get(), kOffsetDensifyStep);
  return work;
}

// The points moved by d along the normals.
PolylinePtr offsetPoints(CurveOnSurface* c, double d) {
  PolylinePtr out(polylineCreate(c->count));
  if (!out) return nullptr;
  for (int i = 0; i < c->count; ++i) {
    double p[3];
    vec3AddScaled(c->point(i), d, c->normal(i), p);
    if (polylineAppendPoint(out.get(), p) < 0) return nullptr;
  }
  return out;
}

// The curve on the blade's surfaces for the laid curve's points, not yet projected; null when memory runs out.
std::unique_ptr<CurveOnSurface> curveOfLaid(const Polyline3D* work) {
  return std::unique_ptr<CurveOnSurface>(
      curveOnSurfaceCreate(reinterpret_cast<const double(*)[3]>(work->points[0].data()), work->count));
}

// The offset of one edge curve from its laid curve and that one's projection, or null when it cannot be made.
PolylinePtr offsetLaidEdge(const PolylineNode* edges, const PolylineNode* self, const Polyline3D* work,
                           CurveOnSurface* c, double dist, const PathPointList* path) {
  double d[3];
  if (edgeReferenceDirection(edges, self, work, d) < 0 || curveOnSurfaceOrientNormals(d, c) < 0) return nullptr;
  PolylinePtr plus = offsetPoints(c, dist);
  if (!plus) return nullptr;
  if (!path || path->count < 2) return plus;
  PolylinePtr minus = offsetPoints(c, -dist);
  if (!minus) return nullptr;
  const double* chain = path->point(0);
  const double dPlus = polylineClosestToPolyline(plus.get(), chain, path->count, nullptr, nullptr, nullptr, nullptr);
  const double dMinus = polylineClosestToPolyline(minus.get(), chain, path->count, nullptr, nullptr, nullptr, nullptr);
  return dPlus < dMinus ? std::move(plus) : std::move(minus);
}

// The offset of one edge curve laid and projected by itself, or null when it cannot be made.
PolylinePtr offsetOneEdge(const PolylineNode* edges, const PolylineNode* self, const char* surfaceFile, double dist,
                          const PathPointList* path) {
  PolylinePtr work = curveToLay(self->polyline.get());
  if (!work || work->count < 1) return nullptr;
  std::unique_ptr<CurveOnSurface> c = curveOfLaid(work.get());
  if (!c || curveOnSurfaceProjectFile(c.get(), surfaceFile) < 0) return nullptr;
  return offsetLaidEdge(edges, self, work.get(), c.get(), dist, path);
}

bool samePoints(const Polyline3D* a, const Polyline3D* b) {
  return a->count == b->count && std::memcmp(a->points[0].data(), b->points[0].data(),
                                             sizeof(double) * 3 * static_cast<std::size_t>(a->count)) == 0;
}

// Every array of a node made for as many points, copied.
bool curveOnSurfaceCopyInto(CurveOnSurface* to, const CurveOnSurface& from) {
  if (to->capacity != from.capacity || to->count != from.count) return false;
  const auto cap = static_cast<std::size_t>(from.capacity);
  const auto copy = [](auto& dst, const auto& src, std::size_t n) {
    std::memcpy(dst.get(), src.get(), n * sizeof(src[0]));
  };
  for (auto member : {&CurveOnSurface::points, &CurveOnSurface::firstTangents, &CurveOnSurface::secondTangents,
                      &CurveOnSurface::normals, &CurveOnSurface::spareVectors})
    copy(to->*member, from.*member, 3 * cap);
  for (auto member : {&CurveOnSurface::flatFlags, &CurveOnSurface::surfaceIndices, &CurveOnSurface::spareCounts,
                      &CurveOnSurface::normalFlags})
    copy(to->*member, from.*member, cap);
  copy(to->arcLengths, from.arcLengths, cap);
  return true;
}

}  // namespace

// A curve laid on the blade: its points and their projection.
struct EdgeLays::Lay {
  PolylinePtr laid;
  std::unique_ptr<CurveOnSurface> projected;
};
EdgeLays::EdgeLays() = default;
EdgeLays::~EdgeLays() = default;

namespace {

// The lay of the laid curve on the file, or null.
const EdgeLays::Lay* findLay(const EdgeLays* lays, const char* surfaceFile, const Polyline3D* laid) {
  if (!lays || !surfaceFile || lays->file != surfaceFile) return nullptr;
  for (const auto& lay : lays->lays)
    if (samePoints(lay->laid.get(), laid)) return lay.get();
  return nullptr;
}

// The curves projected, those the lays hold taken from them and the others kept there: 1; a negative
// projection result (nothing kept).
int projectWithLays(std::vector<PolylinePtr>& laid, std::vector<std::unique_ptr<CurveOnSurface>>& curves,
                    const char* surfaceFile, EdgeLays* lays) {
  // Verbose projections send messages: they run every time.
  if ((messageLevel() & kMessageVerbose) != 0) lays = nullptr;
  std::vector<CurveOnSurface*> projected;
  std::vector<std::size_t> fresh;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const EdgeLays::Lay* lay = findLay(lays, surfaceFile, laid[i].get());
    if (!lay || !curveOnSurfaceCopyInto(curves[i].get(), *lay->projected)) {
      projected.push_back(curves[i].get());
      fresh.push_back(i);
    }
  }
  if (projected.empty()) {
    // The stop the projection would have seen.
    return checkAbort() != 0 ? kCurveOnSurfaceStopped : 1;
  }
  const int result = curveOnSurfaceProjectFileAll(projected.data(), static_cast<int>(projected.size()), surfaceFile);
  if (result < 0 || !lays) return result;
  if (lays->file != surfaceFile) {
    lays->lays.clear();
    lays->file = surfaceFile;
  }
  // A lay that cannot be kept is projected again when asked for.
  try {
    for (const std::size_t i : fresh) {
      auto lay = std::make_unique<EdgeLays::Lay>();
      lay->laid.reset(polylineCopy(laid[i].get()));
      lay->projected = curveOfLaid(laid[i].get());
      if (!lay->laid || !lay->projected || !curveOnSurfaceCopyInto(lay->projected.get(), *curves[i])) continue;
      lays->lays.push_back(std::move(lay));
    }
  } catch (const std::bad_alloc&) {
  }
  return result;
}

// The offsets of all edge curves, the curves laid and projected together: the file read once, the points
// of all of them one loop. Empty when a curve cannot be laid (the curves then go one by one, which says
// why in its place); the last entry null when a curve's offset fails (the first such curve's).
std::vector<PolylinePtr> offsetEdgesTogether(const PolylineNode* edges, const char* surfaceFile, double dist,
                                             const PathPointList* path, EdgeLays* lays) {
  std::vector<PolylinePtr> laid;
  std::vector<std::unique_ptr<CurveOnSurface>> curves;
  for (const PolylineNode* e = edges; e; e = e->next) {
    laid.push_back(curveToLay(e->polyline.get(), true));
    if (!laid.back() || laid.back()->count < 1) return {};
    curves.push_back(curveOfLaid(laid.back().get()));
    if (!curves.back()) return {};
  }
  std::vector<PolylinePtr> offsets;
  if (projectWithLays(laid, curves, surfaceFile, lays) < 0) {
    offsets.emplace_back();
    return offsets;
  }
  std::vector<const PolylineNode*> nodes;
  for (const PolylineNode* e = edges; e; e = e->next) nodes.push_back(e);
  // Each curve's offset on its own: it reads the other curves, which stay as they are, and turns only the
  // normals of its own curve on the blade.
  const int count = static_cast<int>(nodes.size());
  offsets.resize(nodes.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    try {
      offsets[at] = offsetLaidEdge(edges, nodes[at], laid[at].get(), curves[at].get(), dist, path);
    } catch (const std::bad_alloc&) {
      offsets[at].reset();
    }
  }
  for (std::size_t i = 0; i < offsets.size(); ++i)
    if (!offsets[i]) {
      offsets.resize(i + 1);
      break;
    }
  return offsets;
}

}  // namespace

int edgeCurvesWithinBox(const PolylineNode* edges, const double* boxMin, const double* boxMax) {
  const double reach = kEdgeBoxReach * vec3Distance(boxMin, boxMax);
  for (const PolylineNode* e = edges; e; e = e->next) {
    const Polyline3D* c = e->polyline.get();
    for (int i = 0; c && i < c->count; ++i)
      for (int k = 0; k < 3; ++k) {
        const double v = c->point(i)[k];
        // Written so that a NaN counts as outside.
        if (!(v >= boxMin[k] - reach && v <= boxMax[k] + reach)) return 0;
      }
  }
  return 1;
}

PolylineNode* edgeCurvesFromFiles(const char* leadFile, const char* trailFile) {
  PolylineListPtr lead(polylineListReadProfileFile(leadFile));
  if (!lead) return nullptr;
  PolylineNode* trail = polylineListReadProfileFile(trailFile);
  if (!trail) return nullptr;
  lastNode(lead.get())->next = trail;
  return lead.release();
}

PolylineNode* edgeCurvesAuto(const char* surfaceFile, const PlatformSurface* hub) {
  RecordListPtr list(surfaceRecordListCreate(kBladeListCapacity));
  if (!list || surfaceRecordListReadFile(surfaceFile, list.get()) != kSurfaceFileRead) return nullptr;
  // The evaluators trust the records: checked once here.
  for (const SurfaceRecord& r : list->records)
    if (!surfaceRecordIsValid(r)) return nullptr;
  int index[2], side[2];
  if (bladeSurfacesPick(list.get(), hub, index, side) != 2) return nullptr;
  const SurfaceRecord* a = &list->records[static_cast<std::size_t>(index[0])];
  const SurfaceRecord* b = &list->records[static_cast<std::size_t>(index[1])];
  // Both surfaces at one step, so that their curves carry points alike.
  const double step = surfaceBoundaryLength(a, side[0]) * kSampleStepShare;
  SurfaceSampleTablePtr ta(surfaceSampleTableBuild(a, side[0], step));
  SurfaceSampleTablePtr tb(ta ? surfaceSampleTableBuild(b, side[1], step) : nullptr);
  if (!ta || !tb) {
    messageNumberValue(message_level::kError, message_id::kProblemsCreatingCurves, "* Problems creating curves", 0.0);
    return nullptr;
  }
  PolylineListPtr head;
  for (const std::vector<SurfaceSampleTable::Vec>* points :
       {&ta->pointsAt0, &tb->pointsAt0, &ta->pointsAt1, &tb->pointsAt1})
    if (!pushFrontThinned(&head, *points)) return nullptr;
  return head.release();
}

PolylineNode* edgeCurvesClosestPairFirst(PolylineNode* list) {
  if (!list || !list->next) return list;
  PolylineListPtr input(list);
  const PolylineNode* bestA = nullptr;
  const PolylineNode* bestB = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const PolylineNode* a = list; a; a = a->next)
    for (const PolylineNode* b = a->next; b; b = b->next) {
      if (b->polyline->count < 1) continue;
      double t, q[3];
      const double d = polylineClosestPoint(a->polyline.get(), b->polyline->point(0), &t, q);
      if (d >= 0.0 && d < best) {
        best = d;
        bestA = a;
        bestB = b;
      }
    }
  // No pair with points to measure: the list stays as it is.
  if (!bestA) return input.release();
  PolylineListPtr out;
  PolylineNode* tail = nullptr;
  auto append = [&out, &tail](const PolylineNode* from) {
    PolylineNode* node = tryNew<PolylineNode>();
    if (!node) return false;
    if (tail)
      tail->next = node;
    else
      out.reset(node);
    tail = node;
    node->polyline.reset(polylineCopy(from->polyline.get()));
    return node->polyline != nullptr;
  };
  if (!append(bestA) || !append(bestB)) return nullptr;
  for (const PolylineNode* n = list; n; n = n->next)
    if (n != bestA && n != bestB && !append(n)) return nullptr;
  return out.release();
}

int edgeReferenceDirection(const PolylineNode* edges, const PolylineNode* self, const Polyline3D* curve, double d[3]) {
  if (!curve || curve->count < 1) return -1;
  double middle[3];
  if (curve->count == 1 ||
      polylineEvaluate(curve, 0.5 * (curve->params[0] + curve->params[curve->count - 1]), middle) < 0)
    vec3Copy(middle, curve->point(0));
  double best = std::numeric_limits<double>::infinity(), nearest[3] = {0.0, 0.0, 0.0};
  for (const PolylineNode* n = edges; n; n = n->next) {
    if (n == self) continue;
    double t, q[3];
    const double dist = polylineClosestPoint(n->polyline.get(), middle, &t, q);
    // Ties within the tolerance go to the first curve.
    if (dist >= 0.0 && dist < best - kGeomTol) {
      best = dist;
      vec3Copy(nearest, q);
    }
  }
  if (!std::isfinite(best)) return -1;
  double diff[3];
  vec3Sub(middle, nearest, diff);
  return vec3NormalizeChecked(diff, d) == kNormalized ? 1 : -1;
}

int curveOnSurfaceOrientNormals(const double d[3], CurveOnSurface* c) {
  const int n = c->count;
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i) {
    const double* v = c->normal(i);
    const bool has = std::fabs(v[0]) >= kGeomTol || std::fabs(v[1]) >= kGeomTol || std::fabs(v[2]) >= kGeomTol;
    c->normalFlags[static_cast<std::size_t>(i)] = has ? 1 : 0;
    if (!has) continue;
    // The first agrees with the reference, every later one with the one before.
    if (vec3Dot(v, last < 0 ? d : c->normal(last)) < 0.0) vec3Scale(-1.0, c->normal(i), c->normal(i));
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return -1;
  for (int i = 0; i < first; ++i) vec3Copy(c->normal(i), c->normal(first));
  for (int i = last + 1; i < n; ++i) vec3Copy(c->normal(i), c->normal(last));
  // Inner runs: turned from the normal before toward the one after by the share of the arc length.
  int before = first;
  for (int i = first + 1; i <= last; ++i) {
    if (c->normalFlags[static_cast<std::size_t>(i)] == 0) continue;
    if (i > before + 1) {
      const double* n0 = c->normal(before);
      const double* n1 = c->normal(i);
      const double angle = safeAcos(vec3Dot(n0, n1));
      const double s0 = c->arcLengths[static_cast<std::size_t>(before)];
      const double span = c->arcLengths[static_cast<std::size_t>(i)] - s0;
      for (int j = before + 1; j < i; ++j) {
        // A run of no length is shared out by point count.
        const double share = span > kGeomTol ? (c->arcLengths[static_cast<std::size_t>(j)] - s0) / span
                                             : static_cast<double>(j - before) / (i - before);
        axisRotateTowards(c->normal(j), n0, n1, angle * share);
      }
    }
    before = i;
  }
  return 1;
}

int edgeCurvesOffsetOnBlade(PolylineNode* edges, const char* surfaceFile, double dist, const PathPointList* path) {
  return edgeCurvesOffsetOnBlade(edges, surfaceFile, dist, path, nullptr);
}

int edgeCurvesOffsetOnBlade(PolylineNode* edges, const char* surfaceFile, double dist, const PathPointList* path,
                            EdgeLays* lays) {
  if (!edges) return 0;
  try {
    // All offsets first: a curve that fails leaves every curve as it was.
    std::vector<PolylinePtr> offsets = offsetEdgesTogether(edges, surfaceFile, dist, path, lays);
    if (offsets.empty()) {
      for (const PolylineNode* e = edges; e; e = e->next) {
        offsets.push_back(offsetOneEdge(edges, e, surfaceFile, dist, path));
        if (!offsets.back()) return -1;
      }
    } else if (!offsets.back()) {
      return -1;
    }
    std::size_t i = 0;
    for (PolylineNode* e = edges; e; e = e->next) e->polyline = std::move(offsets[i++]);
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
