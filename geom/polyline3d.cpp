#include "geom/polyline3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_edit.h"
#include "geom/path_reduce.h"
#include "geom/profile_file.h"
#include "geom/segment2d.h"
#include "geom/segment3d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {
// Relative slack of the box test that skips segment pairs in polylineClosestToPolyline: a pair
// is skipped only when its boxes are farther apart than the best distance by more than rounding.
constexpr double kBoxSlack = 1e-9;
// Segments under one box of the blocked pair search, and the fewest segment pairs worth its set-up.
constexpr int kBlockSegments = 16;
constexpr std::int64_t kBlockedMinPairs = 32;
// Blocks whose boxes fit on the stack.
constexpr int kLocalBlocks = 16;

using Vec3 = std::array<double, 3>;

bool grow(Polyline3D* poly) {
  const std::int64_t old = poly->capacity;
  std::int64_t next = old * 3 / 2;
  if (next < old + 1) next = old + 1;
  if (next > std::numeric_limits<std::int32_t>::max()) return false;
  auto params = tryAllocArray<double>(static_cast<std::size_t>(next));
  if (!params) return false;
  auto points = tryAllocArray<Vec3>(static_cast<std::size_t>(next));
  if (!points) return false;
  std::copy(poly->params.get(), poly->params.get() + poly->count, params.get());
  std::copy(poly->points.get(), poly->points.get() + poly->count, points.get());
  poly->params = std::move(params);
  poly->points = std::move(points);
  poly->capacity = static_cast<std::int32_t>(next);
  return true;
}

void swapContent(Polyline3D* a, Polyline3D* b) {
  std::swap(a->capacity, b->capacity);
  std::swap(a->count, b->count);
  std::swap(a->points, b->points);
  std::swap(a->params, b->params);
}

// Parameter of the point q on the segment that ends at vertex e; `dist` measures along it.
template <class Dist>
double paramOnSegment(const Polyline3D* poly, int e, const double* q, Dist dist) {
  const double len = dist(poly->point(e - 1), poly->point(e));
  const double u = len < kGeomTol ? 0.0 : dist(poly->point(e - 1), q) / len;
  return poly->params[e - 1] * (1.0 - u) + poly->params[e] * u;
}

// The nearest point by `nearest` (a point-array search) and its parameter, both measured by `dist`.
template <class Nearest, class Dist>
double closestOn(const Polyline3D* poly, const double* point, double* outParam, double* outPoint, Nearest nearest,
                 Dist dist) {
  const int n = poly->count;
  if (n < 1) return -1.0;
  if (n == 1) {
    vec3Copy(outPoint, poly->point(0));
    *outParam = poly->params[0];
    return dist(point, poly->point(0));
  }
  int e = 1;
  const double d = nearest(poly->point(0), n, point, outPoint, &e);
  *outParam = paramOnSegment(poly, e, outPoint, dist);
  return d;
}

// Lower bound of the distance between the segments a0-a1 and b0-b1: the gap between their boxes.
double boxGap(const double* a0, const double* a1, const double* b0, const double* b1) {
  double sq = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double gap =
        std::max(std::min(b0[k], b1[k]) - std::max(a0[k], a1[k]), std::min(a0[k], a1[k]) - std::max(b0[k], b1[k]));
    if (gap > 0.0) sq += gap * gap;
  }
  return std::sqrt(sq);
}

// A pair skipped when its boxes are farther apart than limit by more than rounding: a pair as near as
// the best so far is always measured, so that the first of equal pairs still wins.
bool beyondReach(double gap, double limit) { return gap > limit * (1.0 + kBoxSlack) + kBoxSlack; }

struct Box3 {
  double lo[3], hi[3];
};

// The gap between two boxes: a lower bound of the distance between anything inside them.
double boxGap(const Box3& a, const Box3& b) {
  double sq = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double gap = std::max(b.lo[k] - a.hi[k], a.lo[k] - b.hi[k]);
    if (gap > 0.0) sq += gap * gap;
  }
  return std::sqrt(sq);
}

Box3 segmentBox(const double* a, const double* b) {
  Box3 box;
  for (int k = 0; k < 3; ++k) {
    box.lo[k] = std::min(a[k], b[k]);
    box.hi[k] = std::max(a[k], b[k]);
  }
  return box;
}

// Number of blocks of kBlockSegments segments over count points.
int blockCount(int count) { return (count - 2) / kBlockSegments + 1; }

// The box of each block of segments; false when a coordinate is not finite (no box bounds it).
bool blockBoxes(const double* points, int count, Box3* out) {
  for (int j = 0, blocks = blockCount(count); j < blocks; ++j) {
    const int first = j * kBlockSegments, last = std::min(first + kBlockSegments, count - 1);
    Box3& box = out[j];
    for (int k = 0; k < 3; ++k) box.lo[k] = box.hi[k] = points[3 * first + k];
    for (int i = first; i <= last; ++i)
      for (int k = 0; k < 3; ++k) {
        const double v = points[3 * i + k];
        if (!std::isfinite(v)) return false;
        box.lo[k] = std::min(box.lo[k], v);
        box.hi[k] = std::max(box.hi[k], v);
      }
  }
  return true;
}

// The nearest pair of a chain segment and a polyline segment, named by their end vertices (-1: none).
struct ClosestPair {
  double d = std::numeric_limits<double>::infinity();
  int chainEnd = -1, polyEnd = -1;
  double onChain[3] = {}, onPoly[3] = {};
};

// The chain segment ending at k against the polyline segments ending at from..to-1, in order; a pair
// replaces the best only when strictly nearer. Pairs whose boxes lie beyond min(best, bound) are skipped.
void measurePairs(const Polyline3D* poly, const double* chain, int k, int from, int to, double bound,
                  ClosestPair* best) {
  const double* s0 = chain + 3 * (k - 1);
  const double* s1 = chain + 3 * k;
  for (int i = from; i < to; ++i) {
    const double limit = std::min(best->d, bound);
    if (limit < std::numeric_limits<double>::infinity() &&
        beyondReach(boxGap(s0, s1, poly->point(i - 1), poly->point(i)), limit))
      continue;
    double a[3], b[3];
    const double d = segmentSegmentDistance(s0, s1, poly->point(i - 1), poly->point(i), a, b);
    if (d < best->d) {
      best->d = d;
      best->chainEnd = k;
      best->polyEnd = i;
      vec3Copy(best->onChain, a);
      vec3Copy(best->onPoly, b);
    }
  }
}

// Every pair in order: the first of the nearest pairs.
ClosestPair closestPairPlain(const Polyline3D* poly, const double* chain, int n) {
  ClosestPair best;
  for (int k = 1; k < n; ++k)
    measurePairs(poly, chain, k, 1, poly->count, std::numeric_limits<double>::infinity(), &best);
  return best;
}

// The same pair as closestPairPlain: the same pairs measured in the same order, except those that boxes
// of blocks of segments put beyond a distance some vertex pair already reaches. Null boxes: the plain search.
ClosestPair closestPairBlocked(const Polyline3D* poly, const double* chain, int n, Box3* polyBoxes, Box3* chainBoxes,
                               int* near) {
  const int m = poly->count;
  if (!polyBoxes || !chainBoxes || !near || !blockBoxes(poly->point(0), m, polyBoxes) ||
      !blockBoxes(chain, n, chainBoxes))
    return closestPairPlain(poly, chain, n);
  const int polyBlocks = blockCount(m), chainBlocks = blockCount(n);
  // The bound: the nearest vertices of the two blocks whose boxes come nearest. Any vertex pair is
  // at least as far apart as the segments through them.
  int nearC = 0, nearP = 0;
  double nearGap = std::numeric_limits<double>::infinity();
  for (int c = 0; c < chainBlocks; ++c)
    for (int j = 0; j < polyBlocks; ++j)
      if (const double g = boxGap(chainBoxes[c], polyBoxes[j]); g < nearGap) nearGap = g, nearC = c, nearP = j;
  double bound = std::numeric_limits<double>::infinity();
  for (int a = nearC * kBlockSegments, aEnd = std::min(a + kBlockSegments, n - 1); a <= aEnd; ++a)
    for (int b = nearP * kBlockSegments, bEnd = std::min(b + kBlockSegments, m - 1); b <= bEnd; ++b)
      bound = std::min(bound, vec3Distance(chain + 3 * a, poly->point(b)));
  ClosestPair best;
  for (int c = 0; c < chainBlocks; ++c) {
    int count = 0;
    for (int j = 0; j < polyBlocks; ++j)
      if (!beyondReach(boxGap(chainBoxes[c], polyBoxes[j]), std::min(best.d, bound))) near[count++] = j;
    for (int k = c * kBlockSegments + 1, kEnd = std::min(k + kBlockSegments, n); k < kEnd; ++k) {
      const Box3 box = segmentBox(chain + 3 * (k - 1), chain + 3 * k);
      for (int q = 0; q < count; ++q) {
        const int j = near[q];
        if (beyondReach(boxGap(box, polyBoxes[j]), std::min(best.d, bound))) continue;
        measurePairs(poly, chain, k, j * kBlockSegments + 1, std::min((j + 1) * kBlockSegments + 1, m), bound, &best);
      }
    }
  }
  return best;
}

// The pair's distance, with its points and the parameter on the polyline where asked; nothing written
// when no pair was measured.
double writePair(const Polyline3D* poly, const ClosestPair& pair, double* outParam, double* outOnChain,
                 double* outOnPolyline) {
  if (pair.chainEnd < 0) return pair.d;
  if (outParam) *outParam = paramOnSegment(poly, pair.polyEnd, pair.onPoly, vec3Distance);
  if (outOnChain) vec3Copy(outOnChain, pair.onChain);
  if (outOnPolyline) vec3Copy(outOnPolyline, pair.onPoly);
  return pair.d;
}

// A path point list of the polyline's vertices at their parameters, without axes.
PathListPtr toPathList(const Polyline3D* poly) {
  PathListPtr list(pathListCreate(poly->count + 1, false));
  if (!list) return nullptr;
  for (int i = 0; i < poly->count; ++i)
    if (pathListInsertByParam(list.get(), poly->params[i], poly->point(i), PointAttr{}, nullptr, 0) < 0) return nullptr;
  return list;
}

// The polyline becomes the list's points of kinds other than 3; unchanged on failure.
int fromPathList(Polyline3D* poly, const PathPointList* list) {
  PolylinePtr out(polylineCreate(std::max(list->count, 1)));
  if (!out) return kPolylineFailed;
  for (int i = 0; i < list->count; ++i)
    if (list->attrs[i].kind != kKindRemoved && polylineAppendPoint(out.get(), list->point(i)) < 0)
      return kPolylineFailed;
  swapContent(poly, out.get());
  return kPolylineOk;
}
}  // namespace

Polyline3D* polylineCreate(int n) {
  if (n < 0) return nullptr;
  const auto cap = static_cast<std::size_t>(std::max(n, 1));
  PolylinePtr poly(tryNew<Polyline3D>());
  if (!poly) return nullptr;
  poly->params = tryAllocArray<double>(cap);
  poly->points = tryAllocArray<Vec3>(cap);
  if (!poly->params || !poly->points) return nullptr;
  poly->capacity = static_cast<std::int32_t>(cap);
  return poly.release();
}

Polyline3D* polylineCopy(const Polyline3D* src) {
  if (!src) return nullptr;
  Polyline3D* poly = polylineCreate(src->capacity);
  if (!poly) return nullptr;
  std::copy(src->points.get(), src->points.get() + src->count, poly->points.get());
  std::copy(src->params.get(), src->params.get() + src->count, poly->params.get());
  poly->count = src->count;
  return poly;
}

int polylineAssign(Polyline3D* dst, const Polyline3D* src) {
  dst->count = 0;
  for (int i = 0; i < src->count; ++i)
    if (polylineAppendPoint(dst, src->point(i)) < 0) return kPolylineFailed;
  std::copy(src->params.get(), src->params.get() + src->count, dst->params.get());
  return kPolylineOk;
}

Polyline3D* polylineFromPoints(const double* points, int n) {
  PolylinePtr poly(polylineCreate(n));
  if (!poly) return nullptr;
  for (int i = 0; i < n; ++i)
    if (polylineAppendPoint(poly.get(), points + 3 * i) < 0) return nullptr;
  return poly.release();
}

Polyline3D* polylineFromPathPoints(const PathPointList* list) {
  if (!list || list->count == 0) return nullptr;
  auto live = [list](int i) { return list->attrs[i].kind != kKindGap && list->attrs[i].kind != kKindRemoved; };
  int first = 0, last = list->count - 1;
  while (first < list->count && !live(first)) ++first;
  if (first == list->count) return nullptr;
  while (!live(last)) --last;
  const std::int64_t cap =
      std::min<std::int64_t>(2 * static_cast<std::int64_t>(list->count), std::numeric_limits<std::int32_t>::max());
  Polyline3D* poly = polylineCreate(static_cast<int>(cap));
  if (!poly) return nullptr;
  for (int i = first; i <= last; ++i) {
    poly->points[i - first] = list->points[i];
    poly->params[i - first] = list->params[i];
  }
  poly->count = last - first + 1;
  return poly;
}

Polyline3D* profileToPolyline(const Profile* profile) {
  if (!profile) return nullptr;
  PolylinePtr poly(polylineCreate(2 * profile->count));
  if (!poly) return nullptr;
  for (int i = 0; i < profile->count; ++i) {
    const double p[3] = {profile->points[i][0], profile->points[i][1], profile->z ? profile->z[i] : 0.0};
    const int n = poly->count;
    if (n > 0 && vec3Distance(p, poly->point(n - 1)) < kGeomTol) continue;
    const double t = n == 0 ? 0.0 : poly->params[n - 1] + vec3Distance(poly->point(n - 1), p);
    // A point or a chord sum past the doubles would give every later evaluation NaN.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(t)) return nullptr;
    poly->points[n] = {p[0], p[1], p[2]};
    poly->params[n] = t;
    poly->count = n + 1;
  }
  return poly.release();
}

void polylineFree(Polyline3D* poly) { delete poly; }

int polylineInsertAtParam(Polyline3D* poly, double t, const double* point) {
  if (!poly) return kPolylineFailed;
  const Vec3 p = {point[0], point[1], point[2]};  // may be one of the polyline's own points
  if (poly->count >= poly->capacity && !grow(poly)) return kPolylineFailed;
  int at = 0;
  for (int i = poly->count - 1; i >= 0; --i)
    if (poly->params[i] < t - kGeomTol) {
      at = i + 1;
      break;
    }
  const int n = poly->count;
  std::copy_backward(poly->params.get() + at, poly->params.get() + n, poly->params.get() + n + 1);
  std::copy_backward(poly->points.get() + at, poly->points.get() + n, poly->points.get() + n + 1);
  poly->params[at] = t;
  poly->points[at] = p;
  ++poly->count;
  return at;
}

int polylineAppendPoint(Polyline3D* poly, const double* point) {
  if (!poly) return kPolylineFailed;
  const int n = poly->count;
  const double t = n == 0 ? 0.0 : poly->params[n - 1] + vec3Distance(poly->point(n - 1), point);
  return polylineInsertAtParam(poly, t, point);
}

void polylineUpdateParams(Polyline3D* poly) {
  if (poly->count == 0) return;
  poly->params[0] = 0.0;
  for (int i = 1; i < poly->count; ++i)
    poly->params[i] = poly->params[i - 1] + vec3Distance(poly->point(i - 1), poly->point(i));
}

void polylineReverse(Polyline3D* poly) {
  std::reverse(poly->points.get(), poly->points.get() + poly->count);
  polylineUpdateParams(poly);
}

int polylineExtendEnds(Polyline3D* poly, double length, int mode) {
  const int n = poly->count;
  if (n < 2) return kPolylineFailed;
  const bool atStart = mode % 2 != 0, atEnd = mode > 1;
  // Both ends are checked before anything changes; the start extension leaves the last
  // segment as it is.
  const double dStart = vec3Distance(poly->point(0), poly->point(1));
  const double dEnd = vec3Distance(poly->point(n - 2), poly->point(n - 1));
  if ((atStart && dStart < kGeomTol) || (atEnd && dEnd < kGeomTol)) return kPolylineFailed;
  PolylinePtr work(polylineCopy(poly));
  if (!work) return kPolylineFailed;
  if (atStart) {
    double dir[3], p[3];
    vec3Sub(poly->point(0), poly->point(1), dir);
    vec3AddScaled(poly->point(0), length / dStart, dir, p);
    if (polylineInsertAtParam(work.get(), poly->params[0] - 1.0, p) < 0) return kPolylineFailed;
  }
  if (atEnd) {
    double dir[3], p[3];
    vec3Sub(poly->point(n - 1), poly->point(n - 2), dir);
    vec3AddScaled(poly->point(n - 1), length / dEnd, dir, p);
    if (polylineInsertAtParam(work.get(), poly->params[n - 1] + 1.0, p) < 0) return kPolylineFailed;
  }
  polylineUpdateParams(work.get());
  swapContent(poly, work.get());
  return kPolylineOk;
}

int polylineEvaluate(const Polyline3D* poly, double t, double* outPoint) {
  const int n = poly->count;
  if (n < 2 || t < poly->params[0] || t > poly->params[n - 1] + kGeomTol) return kPolylineFailed;
  // The first parameter from index 1 on above t - tol (the parameters ascend).
  const double* params = poly->params.get();
  int i = static_cast<int>(std::upper_bound(params + 1, params + n, t - kGeomTol) - params);
  if (i == n) i = n - 1;
  if (std::fabs(t - params[i - 1]) < kGeomTol) {
    vec3Copy(outPoint, poly->point(i - 1));
    return i - 1;
  }
  const double u = (t - params[i - 1]) / (params[i] - params[i - 1]);
  vec3LinearCombination(1.0 - u, poly->point(i - 1), u, poly->point(i), outPoint);
  return std::fabs(1.0 - u) < kGeomTol ? i : i - 1;
}

int polylineTangent(const Polyline3D* poly, double t, double* outDir) {
  const int n = poly->count;
  if (n < 2 || t < poly->params[0] || t > poly->params[n - 1] + kGeomTol) return kPolylineFailed;
  const double* params = poly->params.get();
  int i = static_cast<int>(std::upper_bound(params + 1, params + n, t - kGeomTol) - params);
  if (i == n) i = n - 1;
  double d[3];
  vec3Sub(poly->point(i), poly->point(i - 1), d);
  const double len = vec3Length(d);
  if (len < kGeomTol) return kPolylineFailed;
  vec3Scale(1.0 / len, d, outDir);
  return kPolylineOk;
}

double polylineClosestPoint(const Polyline3D* poly, const double* point, double* outParam, double* outPoint) {
  return closestOn(poly, point, outParam, outPoint, pointArrayNearestPoint, vec3Distance);
}

double polylineClosestPointXY(const Polyline3D* poly, const double* point, double* outParam, double* outPoint) {
  return closestOn(poly, point, outParam, outPoint, pointArrayNearestPointXY, distance2D);
}

double polylineClosestToSegment(const Polyline3D* poly, const double* segment, double* outParam, double* outOnSegment,
                                double* outOnPolyline) {
  if (poly->count < 2) return -1.0;
  ClosestPair pair;
  measurePairs(poly, segment, 1, 1, poly->count, std::numeric_limits<double>::infinity(), &pair);
  return writePair(poly, pair, outParam, outOnSegment, outOnPolyline);
}

double polylineClosestToPolyline(const Polyline3D* poly, const double* chain, int n, double* outParam,
                                 double* outOnChain, double* outOnPolyline, int* outChainSegment) {
  if (n < 2) return 0.0;
  if (poly->count < 2) return -1.0;
  ClosestPair pair;
  if (static_cast<std::int64_t>(n - 1) * (poly->count - 1) < kBlockedMinPairs) {
    pair = closestPairPlain(poly, chain, n);
  } else {
    // Short polylines keep their boxes on the stack. Without memory for the boxes the plain search
    // gives the same pair.
    const int polyBlocks = blockCount(poly->count), chainBlocks = blockCount(n);
    Box3 polyLocal[kLocalBlocks], chainLocal[kLocalBlocks];
    int nearLocal[kLocalBlocks];
    std::unique_ptr<Box3[]> polyHeap, chainHeap;
    std::unique_ptr<int[]> nearHeap;
    if (polyBlocks > kLocalBlocks) {
      polyHeap = tryAllocArray<Box3>(static_cast<std::size_t>(polyBlocks));
      nearHeap = tryAllocArray<int>(static_cast<std::size_t>(polyBlocks));
    }
    if (chainBlocks > kLocalBlocks) chainHeap = tryAllocArray<Box3>(static_cast<std::size_t>(chainBlocks));
    pair = closestPairBlocked(poly, chain, n, polyBlocks > kLocalBlocks ? polyHeap.get() : polyLocal,
                              chainBlocks > kLocalBlocks ? chainHeap.get() : chainLocal,
                              polyBlocks > kLocalBlocks ? nearHeap.get() : nearLocal);
  }
  if (outChainSegment && pair.chainEnd >= 0) *outChainSegment = pair.chainEnd - 1;
  return writePair(poly, pair, outParam, outOnChain, outOnPolyline);
}

int polylineIntersectPlane(const Polyline3D* poly, const double* planePoint, const double* planeNormal,
                           double* outPoint) {
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  for (int i = 1; i < poly->count; ++i) {
    double seg[6], q[3];
    vec3Copy(seg, poly->point(i - 1));
    vec3Copy(seg + 3, poly->point(i));
    if (segmentPlaneIntersect(planePoint, planeNormal, seg, q) != 1) continue;
    const double d = vec3Distance(q, planePoint);
    if (d < best) {
      best = d;
      found = true;
      vec3Copy(outPoint, q);
    }
  }
  return found ? 1 : 0;
}

int polylineReduce(Polyline3D* poly, double lengthLimit, double deviationLimit) {
  PathListPtr list = toPathList(poly);
  if (!list) return kPolylineFailed;
  pathListReducePoints(list.get(), lengthLimit, deviationLimit);
  return fromPathList(poly, list.get());
}

int polylineDensify(Polyline3D* poly, double step) {
  PathListPtr list = toPathList(poly);
  if (!list || pathListDensify(list.get(), step) < 0) return kPolylineFailed;
  return fromPathList(poly, list.get());
}

PolylineNode* polylineNodeCreate(int n) {
  std::unique_ptr<PolylineNode> node(tryNew<PolylineNode>());
  if (!node) return nullptr;
  node->polyline.reset(polylineCreate(n));
  if (!node->polyline) return nullptr;
  return node.release();
}

PolylineNode* polylineListCopy(const PolylineNode* list) {
  PolylineListPtr head;
  PolylineNode* tail = nullptr;
  for (; list; list = list->next) {
    PolylineNode* node = tryNew<PolylineNode>();
    if (!node) return nullptr;
    if (tail)
      tail->next = node;
    else
      head.reset(node);
    tail = node;
    node->polyline.reset(polylineCopy(list->polyline.get()));
    if (!node->polyline) return nullptr;
  }
  return head.release();
}

int polylineListAppendCopy(PolylineNode* list, const Polyline3D* poly) {
  if (!list) return kPolylineOk;
  PolylineListPtr node(polylineNodeCreate(poly->count + 1));
  if (!node || polylineAssign(node->polyline.get(), poly) < 0) return kPolylineFailed;
  while (list->next) list = list->next;
  list->next = node.release();
  return kPolylineOk;
}

void polylineListFree(PolylineNode* list) {
  while (list) {
    PolylineNode* next = list->next;
    delete list;
    list = next;
  }
}

PolylineNode* polylineListReadProfileFile(const char* path, int* status) {
  int dummy;
  int& st = status ? *status : dummy;
  ProfilePtr profiles(profileReadFile(path, &st));
  if (!profiles) return nullptr;
  PolylineListPtr head;
  PolylineNode* tail = nullptr;
  for (const Profile* p = profiles.get(); p; p = p->next) {
    PolylinePtr poly(profileToPolyline(p));
    PolylineNode* node = poly ? tryNew<PolylineNode>() : nullptr;
    if (!node) {
      messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s", path);
      st = kProfileReadFailed;
      return nullptr;
    }
    node->polyline = std::move(poly);
    if (tail)
      tail->next = node;
    else
      head.reset(node);
    tail = node;
  }
  return head.release();
}

}  // namespace kx
