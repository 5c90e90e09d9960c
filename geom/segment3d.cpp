/*
 * Finds nearest points and crossings among points, segments, point arrays and planes in space,
 * measured in 3D or in plan. segmentNearestPoint is the base: nearestOnArray runs it or its plan
 * twin over each consecutive pair of a point array, and the segment-pair functions use it to find
 * the partner point. segmentSegmentCrossing flattens both segments in a frame built from segment a
 * and their common normal, intersects them with segmentIntersect2D and maps the point back. No
 * state is shared between calls, and every result goes to the caller's arrays.
 */
#include "geom/segment3d.h"

#include <cmath>

#include "geom/intersect2d.h"
#include "geom/mat4.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

using NearestFn = double (*)(const double*, const double*, const double*, double*);

// Each pair (i - 1, i) is one segment. The first segment is always taken and later ones only when
// strictly closer, so a tie keeps the earlier one, and indexOut gets the winner's end index i.
// Example: points (0,0,0), (10,0,0), (10,10,0) with p (9,5,0) give distances 5 then 1, so out is
// (10,5,0) and the index is 2.
double nearestOnArray(NearestFn nearest, const double* points, int n, const double* p, double* out, int* indexOut) {
  if (n < 1) return 0.0;
  // A lone point acts as a segment of zero length, so nearest returns the distance to that point
  // and out ends as the point itself.
  if (n == 1) {
    vec3Copy(out, points);
    *indexOut = 1;
    return nearest(points, points, p, out);
  }
  double best = 0.0;
  for (int i = 1; i < n; ++i) {
    double q[3];
    const double d = nearest(points + 3 * (i - 1), points + 3 * i, p, q);
    if (i == 1 || d < best) {
      best = d;
      vec3Copy(out, q);
      *indexOut = i;
    }
  }
  return best;
}
}  // namespace

// A foot with 0 <= t <= len lies on the segment. Otherwise, or for a segment shorter than
// kGeomTol, the nearer end wins, and b wins a tie. Example: a (0,0,0), b (4,0,0), p (6,1,0) gives
// t 6 > 4, so out is b at distance sqrt(5).
double segmentNearestPoint(const double* a, const double* b, const double* p, double* out) {
  const double da = vec3Distance(a, p), db = vec3Distance(b, p);
  const double* nearEnd = da < db ? a : b;
  const double nearDist = da < db ? da : db;
  double u[3];
  vec3Sub(b, a, u);
  const double len = vec3Length(u);
  if (len >= kGeomTol) {
    vec3Scale(1.0 / len, u, u);
    double ap[3];
    vec3Sub(p, a, ap);
    const double t = vec3Dot(ap, u);
    if (t >= 0.0 && t <= len) {
      vec3AddScaled(a, t, u, out);
      // Measured directly: sqrt(da^2 - t^2) loses the small distances of far points.
      return vec3Distance(p, out);
    }
  }
  vec3Copy(out, nearEnd);
  return nearDist;
}

// t and the distances use XY only, but the foot takes the fraction t / len of the full 3D
// difference, so it keeps the segment's z. Example: a (0,0,0), b (4,0,8), p (1,3,100) gives out
// (1,0,2) and distance 3.
double segmentNearestPointXY(const double* a, const double* b, const double* p, double* out) {
  const double da = distance2D(a, p), db = distance2D(b, p);
  const double* nearEnd = da < db ? a : b;
  const double nearDist = da < db ? da : db;
  const double len = distance2D(a, b);
  if (len >= kGeomTol) {
    const double ux = (b[0] - a[0]) / len, uy = (b[1] - a[1]) / len;
    const double t = (p[0] - a[0]) * ux + (p[1] - a[1]) * uy;
    if (t >= 0.0 && t <= len) {
      double d[3];
      vec3Sub(b, a, d);
      vec3AddScaled(a, t / len, d, out);
      return distance2D(out, p);
    }
  }
  vec3Copy(out, nearEnd);
  return nearDist;
}

double pointArrayNearestPoint(const double* points, int n, const double* p, double* out, int* indexOut) {
  return nearestOnArray(segmentNearestPoint, points, n, p, out, indexOut);
}

double pointArrayNearestPointXY(const double* points, int n, const double* p, double* out, int* indexOut) {
  return nearestOnArray(segmentNearestPointXY, points, n, p, out, indexOut);
}

int segmentSegmentCrossing(const double* a0, const double* a1, const double* b0, const double* b1, double* outA,
                           double* outB) {
  double ua[3], ub[3];
  vec3Sub(a1, a0, ua);
  vec3Sub(b1, b0, ub);
  const double la = vec3Length(ua), lb = vec3Length(ub);
  if (la < kGeomTol || lb < kGeomTol) return kSegmentsApart;
  vec3Scale(1.0 / la, ua, ua);
  vec3Scale(1.0 / lb, ub, ub);
  double n[3];
  if (vec3UnitCross(ua, ub, n) != kUnitCrossOk) return kSegmentsApart;  // parallel
  double v[3];
  if (vec3UnitCross(n, ua, v) != kUnitCrossOk) return kSegmentsApart;

  // Local frame: x along a, z along the common normal, origin at a0.
  Mat4 axes, shift, m, minv;
  mat4FromAxes(ua, v, n, axes);
  mat4Translation(a0, shift);
  mat4Multiply(axes, shift, m);
  if (mat4Invert(m, minv) != kMat4Ok) return kSegmentsNoFrame;

  double la0[3], la1[3], lb0[3], lb1[3];
  // In the local frame segment a lies on the x axis, so dropping z views both segments along their
  // common normal.
  mat4TransformPoint(a0, minv, la0);
  mat4TransformPoint(a1, minv, la1);
  mat4TransformPoint(b0, minv, lb0);
  mat4TransformPoint(b1, minv, lb1);
  const Segment2D sa{la0[0], la0[1], la1[0], la1[1]};
  const Segment2D sb{lb0[0], lb0[1], lb1[0], lb1[1]};
  double cross[2];
  if (segmentIntersect2D(sa, sb, cross) != kIntersectOne) return kSegmentsApart;

  // A z of 0 puts the crossing on segment a; outB is then the point of b nearest to it.
  const double local[3] = {cross[0], cross[1], 0.0};
  mat4TransformPoint(local, m, outA);
  segmentNearestPoint(b0, b1, outA, outB);
  return kSegmentsCross;
}

double segmentSegmentDistance(const double* a0, const double* a1, const double* b0, const double* b1, double* outA,
                              double* outB) {
  // A kSegmentsNoFrame result also falls through to the four end-to-segment distances below, where
  // earlier candidates keep ties.
  if (segmentSegmentCrossing(a0, a1, b0, b1, outA, outB) == 1) return vec3Distance(outA, outB);
  double q[3];
  double best = segmentNearestPoint(a0, a1, b0, q);
  vec3Copy(outA, q);
  vec3Copy(outB, b0);
  double d = segmentNearestPoint(a0, a1, b1, q);
  if (d < best) {
    best = d;
    vec3Copy(outA, q);
    vec3Copy(outB, b1);
  }
  d = segmentNearestPoint(b0, b1, a0, q);
  if (d < best) {
    best = d;
    vec3Copy(outA, a0);
    vec3Copy(outB, q);
  }
  d = segmentNearestPoint(b0, b1, a1, q);
  if (d < best) {
    best = d;
    vec3Copy(outA, a1);
    vec3Copy(outB, q);
  }
  return best;
}

// t solves planeNormal·(s + t·u - planePoint) = 0 for the unit direction u, so the normal need not
// be unit. t may pass either end by up to kGeomTol.
int segmentPlaneIntersect(const double* planePoint, const double* planeNormal, const double* segment, double* out) {
  const double* s = segment;
  const double* e = segment + 3;
  double u[3];
  vec3Sub(e, s, u);
  const double len = vec3Length(u);
  if (len < kGeomTol) return 0;
  vec3Scale(1.0 / len, u, u);
  const double den = vec3Dot(planeNormal, u);
  if (std::fabs(den) < kGeomTol) return 0;
  double sp[3];
  vec3Sub(planePoint, s, sp);
  const double t = vec3Dot(sp, planeNormal) / den;
  if (t < -kGeomTol || t > len + kGeomTol) return 0;
  vec3AddScaled(s, t, u, out);
  return 1;
}

// The point is found by setting one coordinate to zero and solving the two plane equations n·x + k
// = 0 by Cramer's rule, trying z, then y, then x. Example: the planes z = 5 and x = 2 give a
// determinant of 0 for z and −1 for y, so ka is −5, kb is −2 and the point is (2,0,5).
int planePlaneIntersect(const double* pa, const double* na, const double* pb, const double* nb, double* pointOut,
                        double* dirOut) {
  if (vec3UnitCross(na, nb, dirOut) != kUnitCrossOk) return 0;
  const double ka = -vec3Dot(pa, na), kb = -vec3Dot(pb, nb);
  double d = na[0] * nb[1] - na[1] * nb[0];
  if (std::fabs(d) >= kGeomTol) {
    pointOut[0] = (na[1] * kb - nb[1] * ka) / d;
    pointOut[1] = (nb[0] * ka - na[0] * kb) / d;
    pointOut[2] = 0.0;
    return 1;
  }
  d = na[0] * nb[2] - na[2] * nb[0];
  if (std::fabs(d) >= kGeomTol) {
    pointOut[0] = (na[2] * kb - nb[2] * ka) / d;
    pointOut[1] = 0.0;
    pointOut[2] = (nb[0] * ka - na[0] * kb) / d;
    return 1;
  }
  d = na[1] * nb[2] - na[2] * nb[1];
  if (std::fabs(d) >= kGeomTol) {
    pointOut[0] = 0.0;
    pointOut[1] = (na[2] * kb - nb[2] * ka) / d;
    pointOut[2] = (nb[1] * ka - na[1] * kb) / d;
    return 1;
  }
  return 0;
}

}  // namespace kx
