#include "fillet/autotrim.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "fillet/boundary_quad.h"
#include "fillet/spline_curve.h"
#include "geom/curve_list.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/segment3d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "model/tqd_tokenizer.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// Three points nearer than this to a line give no circle.
constexpr double kStraightTol = kGeomTol;
// A neighbour with a radius up to this factor of the sharpest one still belongs to its turn.
constexpr double kRegionRadiusFactor = 1.1;
// Step along the camber when looking for the edge station.
constexpr double kStationStep = 0.1;
// Camber points between the two edge regions: at hundredths of the sides' lengths.
constexpr int kCamberSteps = 100;
// Points of a smoothed boundary: this many steps.
constexpr int kBoundarySteps = 50;
// First capacity of the work polylines; they grow beyond.
constexpr int kWorkCapacity = 1000;

int mod(int a, int n) {
  const int r = a % n;
  return r < 0 ? r + n : r;
}

const double* flatPoints(const PathPointList* list) { return list->points[0].data(); }

// localRadius with one moving lookup per sample place, for walks along the curve.
class RadiusLookup {
 public:
  explicit RadiusLookup(const PathPointList* curve) : before_(curve), at_(curve), after_(curve) {
    if (curve && curve->count > 0) {
      const double length = curve->params[curve->count - 1];
      h_ = length < 10.0 ? 0.1 * length : 1.0;
    }
  }
  int radius(double t, double* r) {
    double a[3], p[3], b[3];
    if (before_.pointAt(t - h_, a) < 0 || at_.pointAt(t, p) < 0 || after_.pointAt(t + h_, b) < 0) return 0;
    double foot[3];
    const double d = segmentNearestPoint(a, b, p, foot);
    if (!(d >= kStraightTol)) return 0;
    *r = (h_ * h_ + d * d) / (2.0 * d);
    return 1;
  }

 private:
  PathParamCursor before_, at_, after_;
  double h_ = 1.0;
};

// Index of the smallest radius among the points first .. last of the curve (first on a tie), or -1.
int sharpestBetween(const PathPointList* curve, int first, int last) {
  RadiusLookup lookup(curve);
  int best = -1;
  double bestRadius = 0.0;
  for (int i = first; i <= last; ++i) {
    double r;
    if (!lookup.radius(curve->params[i], &r)) continue;
    if (best < 0 || r < bestRadius) {
      best = i;
      bestRadius = r;
    }
  }
  return best;
}

// Appends the curve's points from index first stepping cyclically to last (inclusive).
int appendCyclic(Polyline3D* out, const PathPointList* curve, int first, int last) {
  const int n = curve->count;
  for (int j = first;; j = (j + 1) % n) {
    if (polylineAppendPoint(out, curve->point(j)) < 0) return -1;
    if (j == last) return 1;
  }
}

void midpoint(const double* a, const double* b, double* out) { vec3LinearCombination(0.5, a, 0.5, b, out); }

// The curve's point (on its segments) nearest to the middle of points i and j, appended.
int appendNearestToMiddle(Polyline3D* out, const PathPointList* curve, int i, int j) {
  double mid[3], near[3];
  midpoint(curve->point(i), curve->point(j), mid);
  int segment = 0;
  pointArrayNearestPoint(flatPoints(curve), curve->count, mid, near, &segment);
  return polylineAppendPoint(out, near);
}

}  // namespace

PathParamCursor::PathParamCursor(const PathPointList* list) : list_(list) {
  if (!list) return;
  ascending_ = true;
  for (int i = 1; i < list->count && ascending_; ++i) ascending_ = list->params[i] >= list->params[i - 1];
}

int PathParamCursor::pointAt(double t, double* outPoint) {
  const PathPointList* list = list_;
  if (!list || list->count == 0) return -1;
  if (!ascending_) return pathListPointAtParam(list, t, outPoint);
  const int n = list->count;
  const double* params = list->params.get();
  if (t < params[0] - kParamTol || t > params[n - 1] + kParamTol) return -1;
  if (n == 1) {
    vec3Copy(outPoint, list->point(0));
    return 0;
  }
  // The first i >= 1 with params[i] > t - tol (n when none), as the scan finds it; on ascending
  // parameters those i form a tail, so the search may start anywhere.
  const double limit = t - kParamTol;
  int i = hint_ < 1 ? 1 : (hint_ > n - 1 ? n - 1 : hint_);
  if (params[i] > limit) {
    while (i > 1 && params[i - 1] > limit) --i;
  } else {
    while (i < n && !(params[i] > limit)) ++i;
  }
  if (i == n) i = n - 1;
  hint_ = i;
  return pathListPointOnSegment(list, i, t, outPoint);
}

int localRadius(const PathPointList* curve, double t, double* r) {
  RadiusLookup lookup(curve);
  return lookup.radius(t, r);
}

int loopSharpestPoint(const PathPointList* curve) {
  if (!curve || curve->count < 1) return -1;
  return sharpestBetween(curve, 0, curve->count - 1);
}

void sharpRegion(const PathPointList* curve, int i, int* ahead, int* behind) {
  *ahead = i;
  *behind = i;
  const int n = curve->count;
  RadiusLookup lookup(curve);
  double radius;
  if (i < 0 || i >= n || !lookup.radius(curve->params[i], &radius)) return;
  const double limit = kRegionRadiusFactor * radius;
  const int steps = n / 4 - 1;
  auto walk = [&](int* end, int dir) {
    RadiusLookup walker(curve);
    for (int k = 0; k < steps; ++k) {
      const int next = mod(*end + dir, n);
      double r;
      if (!walker.radius(curve->params[next], &r) || !(r <= limit)) return;
      *end = next;
    }
  };
  walk(ahead, 1);
  walk(behind, -1);
}

int oppositeSharpestPoint(const PathPointList* curve, int m) {
  if (!curve || curve->count < 1) return -1;
  const int n = curve->count;
  PathListPtr copy(pathListAlloc(n, curve->hasAxes()));
  if (!copy || pathListCopy(copy.get(), curve) < 0) return -1;
  pathListStartAt(copy.get(), m);
  pathListParamByChord(copy.get());
  const double length = pathListLength(copy.get());
  double p[3];
  const int first = pathListPointAtParam(copy.get(), 0.25 * length, p);
  const int last = pathListPointAtParam(copy.get(), 0.75 * length, p);
  if (first < 0 || last < 0) return -1;
  const int j = sharpestBetween(copy.get(), first, last);
  if (j < 0) return -1;
  // Back to the curve's index: a closed loop was turned (its last point repeats the first, so the
  // cycle has n - 1 points); an open one lost its first m points.
  if (m < 1 || m >= n) return j;
  if (copy->count == n) return 1 + (m - 1 + j) % (n - 1);
  return j + m;
}

int farthestPoint(const PathPointList* curve, int m) {
  int best = m;
  double bestDistance = 0.0;
  for (int i = 0; i < curve->count; ++i) {
    const double d = vec3Distance(curve->point(i), curve->point(m));
    if (d > bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int loopSidesAndCamber(const PathPointList* curve, const int regions[4], Polyline3D* camber, Polyline3D* side1,
                       Polyline3D* side2) {
  const int a = regions[0], b = regions[1], c = regions[2], d = regions[3];
  side1->count = 0;
  side2->count = 0;
  camber->count = 0;
  if (appendCyclic(side1, curve, a, d) < 0 || appendCyclic(side2, curve, c, b) < 0) return -1;
  polylineReverse(side2);
  if (appendNearestToMiddle(camber, curve, a, b) < 0) return -1;
  const double len1 = side1->params[side1->count - 1] - side1->params[0];
  const double len2 = side2->params[side2->count - 1] - side2->params[0];
  for (int k = 0; k <= kCamberSteps; ++k) {
    const double u = static_cast<double>(k) / kCamberSteps;
    double q1[3], q2[3], mid[3];
    // A side of a single point has no length: that point stands for all of it.
    if (side1->count == 1)
      vec3Copy(q1, side1->point(0));
    else if (polylineEvaluate(side1, side1->params[0] + u * len1, q1) < 0)
      continue;
    if (side2->count == 1)
      vec3Copy(q2, side2->point(0));
    else if (polylineEvaluate(side2, side2->params[0] + u * len2, q2) < 0)
      continue;
    midpoint(q1, q2, mid);
    if (polylineAppendPoint(camber, mid) < 0) return -1;
  }
  if (appendNearestToMiddle(camber, curve, c, d) < 0) return -1;
  polylineUpdateParams(camber);
  return 1;
}

int edgeStation(const Polyline3D* camber, const Polyline3D* sideA, const Polyline3D* sideB, double edgeFactor,
                double onA[3], double onB[3]) {
  if (camber->count < 2) return 0;
  const double start = camber->params[1], end = camber->params[camber->count - 1];
  for (int k = 0;; ++k) {
    const double t = start + k * kStationStep;
    if (!(t < end)) return 0;
    double p[3], tangent[3], qa[3], qb[3];
    if (polylineEvaluate(camber, t, p) < 0 || polylineTangent(camber, t, tangent) < 0) continue;
    if (polylineIntersectPlane(sideA, p, tangent, qa) != 1 || polylineIntersectPlane(sideB, p, tangent, qb) != 1)
      continue;
    if ((vec3Distance(qa, p) + vec3Distance(qb, p)) * edgeFactor < t) {
      vec3Copy(onA, qa);
      vec3Copy(onB, qb);
      return 1;
    }
  }
}

int loopCornerPoints(const PathPointList* curve, double corners[4][3], double edgeFactor) {
  const int s = loopSharpestPoint(curve);
  if (s < 0) return -1;
  const int n = curve->count;
  int a, b, c, d;
  sharpRegion(curve, s, &a, &b);
  const int m = mod(a - (mod(a - s, n) + mod(s - b, n)) / 2, n);
  int s2 = oppositeSharpestPoint(curve, m);
  if (s2 < 0) s2 = farthestPoint(curve, m);
  sharpRegion(curve, s2, &c, &d);
  PolylinePtr camber(polylineCreate(kWorkCapacity));
  PolylinePtr side1(polylineCreate(kWorkCapacity));
  PolylinePtr side2(polylineCreate(kWorkCapacity));
  if (!camber || !side1 || !side2) return -1;
  const int regions[4] = {a, b, c, d};
  if (loopSidesAndCamber(curve, regions, camber.get(), side1.get(), side2.get()) < 0) return -1;
  if (!edgeStation(camber.get(), side1.get(), side2.get(), edgeFactor, corners[0], corners[3])) return -2;
  polylineReverse(camber.get());
  if (!edgeStation(camber.get(), side2.get(), side1.get(), edgeFactor, corners[2], corners[1])) return -2;
  return 1;
}

void cornersKeepOrder(double corners[4][3], const Polyline3D* boundary0) {
  if (!boundary0 || boundary0->count < 1) return;
  const double* last = boundary0->point(boundary0->count - 1);
  if (!(vec3Distance(corners[2], last) < vec3Distance(corners[0], last))) return;
  for (int i = 0; i < 3; ++i) {
    std::swap(corners[0][i], corners[2][i]);
    std::swap(corners[1][i], corners[3][i]);
  }
}

void autotrimBoundaries(BoundaryQuad* out, const CurveList* curves, double edgeFactor) {
  if (!out) return;
  boundaryQuadFree(out);
  const int count = curves ? curves->count : 0;
  for (PolylinePtr& b : out->curves) {
    b.reset(polylineCreate(count + 1));
    if (!b) {
      boundaryQuadFree(out);
      return;
    }
  }
  bool complete = true;
  for (int i = 0; i < count && complete; ++i) {
    double corners[4][3];
    if (loopCornerPoints(curves->curves[i].get(), corners, edgeFactor) < 0) {
      complete = false;
      break;
    }
    if (i > 0) cornersKeepOrder(corners, out->curves[0].get());
    for (int k = 0; k < 4 && complete; ++k)
      if (polylineAppendPoint(out->curves[k].get(), corners[k]) < 0) complete = false;
  }
  // Smoothed also when incomplete: the file shows what was found.
  for (PolylinePtr& b : out->curves) {
    SplineCurve* spline = splineCurveFromPolyline(b.get());
    if (!spline || splineCurveResample(b.get(), spline, kBoundarySteps) < 0) complete = false;
    splineCurveFree(spline);
  }
  out->flag = complete ? 1 : 0;
  // The file only shows the user what was found: the run goes on without it, but says so.
  if (boundaryContoursWrite(out, "autotrim.tqd") < 0)
    messageNumberText(message_level::kError, kFreeTextMessageId, nullptr,
                      (std::string("* Error: file not written: ") + "autotrim.tqd").c_str());
}

int boundaryContoursWrite(const BoundaryQuad* quad, const char* fileName) {
  std::FILE* f = std::fopen(fileName, "w");
  if (!f) return -1;
  static const int kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 255}};
  bool ok = std::fprintf(f, "%s\ntQD-Version: 1.0\ntemporary\nkxRvt7\n\nvprecision(4) ; Nachkommastellen\n\n",
                         kTqdTitleLine) > 0;
  // Six numbers of up to about 320 characters each.
  char line[2400];
  for (int k = 0; k < 4 && ok; ++k) {
    ok = std::fprintf(f, "oContour[%d]( rgb[%d/%d/%d] )\n{\n", k + 1, kColours[k][0], kColours[k][1], kColours[k][2]) >
         0;
    const Polyline3D* b = quad ? quad->curves[k].get() : nullptr;
    for (int i = 1; b && ok && i < b->count; ++i) {
      double p0[3], p1[3];
      vec3Copy(p0, b->point(i - 1));
      vec3Copy(p1, b->point(i));
      calcToWorld(p0);
      calcToWorld(p1);
      const int len = formatC(line, sizeof line, "  oL( x[%.6lf/%.6lf] y[%.6lf/%.6lf] z[%.6lf/%.6lf] )\n", p0[0], p1[0],
                              p0[1], p1[1], p0[2], p1[2]);
      ok = len > 0 && static_cast<std::size_t>(len) < sizeof line && std::fputs(line, f) >= 0;
    }
    ok = ok && std::fputs("}\n", f) >= 0;
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : -1;
}

}  // namespace kx
