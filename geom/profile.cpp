/*
 * Builds 2D profiles whose parameter is the cumulative XY chord length, with optional heights in
 * z, and evaluates, reverses, measures and boxes them. profileEvaluate is the base for the tangent
 * and bin routines: the segment start index it returns lets them reach neighbouring vertices. A
 * profile either borrows its vertex array (profileCreate) or owns it after profileAdoptPoints.
 * Profiles chain through next, and profileFree releases a whole chain.
 */
#include "geom/profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Compares X and Y only; vertex coincidence in the tangent and boundary tests uses this.
bool samePoint2(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) < kGeomTol && std::fabs(a[1] - b[1]) < kGeomTol;
}

// Box layout here is min X, min Y, max X, max Y.
void widen(XYBox& box, const double* p) {
  box[0] = std::min(box[0], p[0]);
  box[1] = std::min(box[1], p[1]);
  box[2] = std::max(box[2], p[0]);
  box[3] = std::max(box[3], p[1]);
}
}  // namespace

// points is only borrowed, so the caller keeps it alive unless it is later passed to
// profileAdoptPoints. params[i] is the XY chord length from vertex 0 to vertex i. Failed
// allocation returns null, and ProfilePtr releases the partial profile.
Profile* profileCreate(const Point2* points, int count, char kind) {
  if (!points || count < 1) return nullptr;
  ProfilePtr p(tryNew<Profile>());
  if (!p) return nullptr;
  p->params = tryAllocArray<double>(static_cast<std::size_t>(count));
  if (!p->params) return nullptr;
  p->points = const_cast<Point2*>(points);
  p->count = count;
  p->kind = kind;
  p->params[0] = 0.0;
  for (int i = 1; i < count; ++i) p->params[i] = p->params[i - 1] + distance2D(points[i - 1].data(), points[i].data());
  p->paramEnd = p->params[count - 1];
  return p.release();
}

void profileAdoptPoints(Profile* profile, std::unique_ptr<Point2[]> points) {
  profile->points = points.get();
  profile->ownedPoints = std::move(points);
  profile->ownsPoints = 1;
}

// Frees the given node and every node after it through next, but none before it.
void profileFree(Profile* list) {
  while (list) {
    Profile* next = list->next;
    delete list;
    list = next;
  }
}

// Returns the vertex index at t or the start index of the segment holding t; z is interpolated
// only when both z and outZ exist.
int profileEvaluate(const Profile* profile, double t, double* outPoint, double* outZ) {
  if (!profile || profile->count < 1) return kProfileFailed;
  if (t < profile->paramStart - kGeomTol || t > profile->paramEnd + kGeomTol) return kProfileFailed;
  const int n = profile->count;
  const double* z = profile->z.get();
  auto vertex = [&](int i) {
    outPoint[0] = profile->points[i][0];
    outPoint[1] = profile->points[i][1];
    if (z && outZ) *outZ = z[i];
    return i;
  };
  // With a zero span, every accepted t gives the last vertex.
  if (std::fabs(profile->paramEnd - profile->paramStart) < kGeomTol) return vertex(n - 1);
  // The first parameter from index 1 on above t - tol (the parameters do not decrease).
  const double* params = profile->params.get();
  // A t past the last searched parameter by the tolerance finds no entry, and i equals n.
  const int i = static_cast<int>(std::upper_bound(params + 1, params + n, t - kGeomTol) - params);
  if (i >= n) return kProfileFailed;
  const double t0 = params[i - 1], t1 = params[i];
  // For i above 1, params[i - 1] is at most t - tol, so only t near params[0] takes this branch;
  // elsewhere t1 exceeds t0 and u is finite.
  if (std::fabs(t - t0) < kGeomTol) return vertex(i - 1);
  // With params {0, 3, 7}, t = 5 gives i = 2, u = 0.5 and returns 1; t = 3 gives i = 1, u = 1,
  // vertex 1's coordinates, and returns 0.
  const double u = (t - t0) / (t1 - t0);
  outPoint[0] = profile->points[i - 1][0] * (1.0 - u) + profile->points[i][0] * u;
  outPoint[1] = profile->points[i - 1][1] * (1.0 - u) + profile->points[i][1] * u;
  if (z && outZ) *outZ = z[i - 1] * (1.0 - u) + z[i] * u;
  return i - 1;
}

// Writes a 2D unit direction only.
int profileTangent(const Profile* profile, double t, double* outDir) {
  if (!profile || profile->count < 2 || std::fabs(profile->paramEnd - profile->paramStart) < kGeomTol)
    return kProfileFailed;
  const int n = profile->count;
  t = std::clamp(t, profile->paramStart, profile->paramEnd);
  double p[2], z = 0.0;
  const int s = profileEvaluate(profile, t, p, &z);
  if (s < 0) return kProfileFailed;
  double a[2], b[2];
  // Before the end, the direction runs from the point at t toward the segment's end vertex; at a
  // vertex u is 1, so a equals b and the loop below advances b.
  if (t < profile->paramEnd - kGeomTol) {
    a[0] = p[0], a[1] = p[1];
    b[0] = profile->points[s + 1][0], b[1] = profile->points[s + 1][1];
  } else {
    // At the end: from the vertex before the segment's start.
    if (s == 0) return kProfileFailed;
    // With three vertices at the end, s is 1 and the direction runs from vertex 0 to vertex 2;
    // with two vertices s is 0 and the call fails.
    a[0] = profile->points[s - 1][0], a[1] = profile->points[s - 1][1];
    b[0] = p[0], b[1] = p[1];
  }
  // Skips vertices coinciding with a, at most up to the last vertex.
  for (int j = s + 2; j < n && samePoint2(a, b); ++j) b[0] = profile->points[j][0], b[1] = profile->points[j][1];
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double len = std::hypot(dx, dy);
  if (len < kGeomTol) return kProfileFailed;
  outDir[0] = dx / len;
  outDir[1] = dy / len;
  return kProfileOk;
}

// Reverses the arrays in place, including a borrowed points array. Params {0, 3, 7} over [0, 7]
// become {7, 3, 0} and then {0, 4, 7}, ascending again.
void profileReverse(Profile* profile) {
  const int n = profile->count;
  std::reverse(profile->points, profile->points + n);
  if (profile->z) std::reverse(profile->z.get(), profile->z.get() + n);
  std::reverse(profile->params.get(), profile->params.get() + n);
  const double sum = profile->paramStart + profile->paramEnd;
  for (int i = 0; i < n; ++i) profile->params[i] = sum - profile->params[i];
}

// Adds sqrt(d² + h²) per segment, so a flat profile gives its XY length.
double profileLength3D(const Profile* profile) {
  double len = 0.0;
  for (int i = 1; i < profile->count; ++i) {
    const double d = distance2D(profile->points[i - 1].data(), profile->points[i].data());
    const double h = profile->z ? profile->z[i] - profile->z[i - 1] : 0.0;
    const double v[3] = {d, h, 0.0};
    len += vec3Length(v);
  }
  return len;
}

// Room for max(minCount, n, 1) segments, but only the n - 1 vertex-to-vertex ones are filled and
// counted; the caller owns the array.
std::unique_ptr<Segment2D[]> profileToSegments(const Profile* profile, int minCount, int* outCount) {
  const int n = profile->count;
  auto segs = tryAllocArray<Segment2D>(static_cast<std::size_t>(std::max({minCount, n, 1})));
  if (!segs) return nullptr;
  for (int j = 0; j + 1 < n; ++j)
    segs[j] =
        Segment2D{profile->points[j][0], profile->points[j][1], profile->points[j + 1][0], profile->points[j + 1][1]};
  *outCount = n - 1;
  return segs;
}

// 1 when segment j starts at vertex j, -1 when the starts run backwards, 0 otherwise. Only start
// points are compared, and count may be n + 1 (open) or n (closed).
int profileMatchBoundary(const Profile* profile, const Segment2D* segments, int segmentCount) {
  const int n = segmentCount;
  const int count = profile->count;
  if (count != n + 1 && count != n) return 0;
  if (n < 1) return 1;
  auto startIs = [&](int j, int vertex) {
    const double s[2] = {segments[j].x1, segments[j].y1};
    return samePoint2(s, profile->points[vertex].data());
  };
  bool forward = true;
  for (int j = 0; j < n && forward; ++j) forward = startIs(j, j);
  if (forward) return 1;
  // Backwards the first start meets vertex n, which an n-vertex contour only has as vertex 0.
  bool backward = true;
  // With count 4 and n 3, the backward starts are checked against vertices 3, 2 and 1.
  for (int j = 0; j < n && backward; ++j) backward = startIs(j, (n - j) % count);
  return backward ? -1 : 0;
}

// Create precedes adopt because profileCreate only borrows. On any null, the unique_ptrs free both
// arrays.
Profile* profileFromSegment(const double* p0, const double* p1) {
  auto points = tryAllocArray<Point2>(2);
  auto z = tryAllocArray<double>(2);
  if (!points || !z) return nullptr;
  points[0] = {p0[0], p0[1]};
  points[1] = {p1[0], p1[1]};
  z[0] = p0[2];
  z[1] = p1[2];
  Profile* p = profileCreate(points.get(), 2, 'p');
  if (!p) return nullptr;
  profileAdoptPoints(p, std::move(points));
  p->z = std::move(z);
  return p;
}

// One margin-widened XY box per step of parameter, over the whole profile or from the first
// interval's from to the last interval's to.
ProfileBins* profileBuildBins(const Profile* profile, double margin, const ParamInterval* intervals, int intervalCount,
                              double step) {
  if (margin < 0.0) margin = 0.0;
  if (step < kGeomTol) step = 1.0;
  if (!profile || profile->count < 2) return nullptr;
  double start = profile->paramStart, end = profile->paramEnd;
  if (intervals && intervalCount > 0) {
    start = intervals[0].from;
    end = intervals[intervalCount - 1].to;
  }
  // A span of 10 with step 4 gives 3 bins: [0,4], [4,8] and [8,10].
  const double bins = std::trunc((end - start) / step) + 1.0;
  // The negated form also rejects NaN.
  if (!(bins <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return nullptr;
  const int n = std::max(static_cast<int>(bins), 1);
  std::unique_ptr<ProfileBins> out(tryNew<ProfileBins>());
  if (!out) return nullptr;
  out->bins = tryAllocArray<XYBox>(static_cast<std::size_t>(n));
  if (!out->bins) return nullptr;
  double p0[2], p1[2];
  int s0 = profileEvaluate(profile, start, p0, nullptr);
  if (s0 < 0) return nullptr;
  // For a zero span, starting half a step early lets the loop make one bin around the point.
  double t0 = std::fabs(end - start) < kGeomTol ? start - step / 2.0 : start;
  const double limit = end - kGeomTol;
  int filled = 0;
  while (t0 < limit) {
    const double t1 = t0 + step;
    const int s1 = profileEvaluate(profile, t1 > limit ? end : t1, p1, nullptr);
    // Fails when evaluation fails or the loop needs more bins than counted.
    if (s1 < 0 || filled == n) return nullptr;
    XYBox box = {p0[0], p0[1], p0[0], p0[1]};
    widen(box, p1);
    // Adds the vertices passed between t0 and t1, so the bin covers corners as well as the ends.
    for (int v = s0 + 1; v <= s1; ++v) widen(box, profile->points[v].data());
    out->bins[filled++] = {box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin};
    p0[0] = p1[0], p0[1] = p1[1];
    s0 = s1;
    t0 = t1;
  }
  out->count = filled;
  return out.release();
}

void profileBinsFree(ProfileBins* bins) { delete bins; }

}  // namespace kx
