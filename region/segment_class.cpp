/*
 * Implements the exact 2D kernels declared in segment_class.h: a direction class per segment, box
 * codes built from pointer bounds, and the value of one coordinate of a segment at a value of the
 * other. The crossing kernels rest on that evaluation. segmentPairCrossing dispatches on the two
 * direction classes. For two sloped segments it samples the difference of the segments at the ends
 * of the box and solves that difference segment for zero with the same evaluation. The side and
 * offset queries reuse it at the query point's x. Nothing here allocates or keeps state between
 * calls.
 */
#include "region/segment_class.h"

#include <cmath>

#include "geom/vec3.h"
#include "region/region_graph.h"

namespace kx {

std::uint32_t segmentDirectionClass(const double* a, const double* b) {
  // The ends are ordered by x, then by y. When b is the larger end the plain class is returned,
  // otherwise the same shape with kEdgeReversed, so a segment and its reverse share their shape
  // bits.
  if (b[0] > a[0]) {
    if (b[1] > a[1]) return kEdgeRising;
    if (b[1] < a[1]) return kEdgeFalling;
    return kEdgeHorizontal;
  }
  if (b[0] < a[0]) {
    // Read from b to a, both coordinates grow; for example a = (2, 2), b = (0, 0) gives rising,
    // reversed.
    if (b[1] < a[1]) return kEdgeRising | kEdgeReversed;
    if (b[1] > a[1]) return kEdgeFalling | kEdgeReversed;
    return kEdgeHorizontal | kEdgeReversed;
  }
  if (b[1] > a[1]) return kEdgeVertical;
  if (b[1] < a[1]) return kEdgeVertical | kEdgeReversed;
  // Equal ends give kEdgePoint, never with the reversed bit.
  return kEdgePoint;
}

std::uint32_t pointBoxCode(const CoordRefBox& box, int withOnBounds, const double* p) {
  std::uint32_t code = 0;
  // x and y are coded independently: a point left of the box gets kPosXBelow and can still get a y
  // bit, so a corner region carries two outside bits.
  if (p[0] < box.xmin()) {
    code = kPosXBelow;
  } else if (p[0] > box.xmax()) {
    code = kPosXAbove;
  } else if (withOnBounds) {
    if (p[0] == box.xmin()) code |= kPosOnXMin;
    if (p[0] == box.xmax()) code |= kPosOnXMax;
  }
  // Outside in y returns at once, so no y on-bound bit is ever set together with a y outside bit;
  // the x bits set above are kept.
  if (p[1] < box.ymin()) return code | kPosYBelow;
  if (p[1] > box.ymax()) return code | kPosYAbove;
  if (withOnBounds) {
    if (p[1] == box.ymin()) code |= kPosOnYMin;
    if (p[1] == box.ymax()) code |= kPosOnYMax;
  }
  return code;
}

int pointsInBoxMask(const double* p0, const double* p1, const double* p2, const double* p3, const CoordRefBox& box) {
  const double* pts[4] = {p0, p1, p2, p3};
  int mask = 0;
  for (int i = 0; i < 4; ++i) {
    // kPosOutside is the union of the four outside bits, so a point on a bound still counts as
    // inside.
    if ((pointBoxCode(box, 0, pts[i]) & kPosOutside) == 0) mask |= 1 << i;
  }
  return mask;
}

int segmentBoxesOverlap(const double* p0, const double* p1, const double* p2, const double* p3, CoordRefBox* boxA,
                        CoordRefBox* boxB, CoordRefBox* common) {
  // The boxes keep pointers to the input coordinates, so the common bounds are real end values. On
  // equal coordinates the first point of each pair is taken as the minimum.
  for (int k = 0; k < 2; ++k) {
    const bool aSwap = p1[k] < p0[k];
    boxA->v[k] = aSwap ? &p1[k] : &p0[k];
    boxA->v[k + 2] = aSwap ? &p0[k] : &p1[k];
    const bool bSwap = p3[k] < p2[k];
    boxB->v[k] = bSwap ? &p3[k] : &p2[k];
    boxB->v[k + 2] = bSwap ? &p2[k] : &p3[k];
    // Strict comparisons make touching boxes overlap: x spans [0, 2] and [2, 5] give a common x
    // span [2, 2]. A miss on x returns before any y pointer is written.
    if (*boxB->v[k] > *boxA->v[k + 2] || *boxB->v[k + 2] < *boxA->v[k]) return 0;
    // The common box takes the larger minimum and the smaller maximum, using A's pointer on ties.
    common->v[k] = *boxB->v[k] > *boxA->v[k] ? boxB->v[k] : boxA->v[k];
    common->v[k + 2] = *boxB->v[k + 2] < *boxA->v[k + 2] ? boxB->v[k + 2] : boxA->v[k + 2];
  }
  return 1;
}

namespace {

// Value on axis o of segment pq at the value *at on axis a (a = 0: y at x; a = 1: x at y).
int segmentAtAxis(const double* p, const double* q, int a, const double* at, double* out) {
  const int o = 1 - a;
  const double v = *at;
  // An end hit returns that end's other coordinate unchanged. This holds even for a segment
  // parallel to the axis asked for, which is checked only afterwards.
  if (doubleBitsEqual(v, p[a])) {
    *out = p[o];
    return kValueWritten;
  }
  if (doubleBitsEqual(v, q[a])) {
    *out = q[o];
    return kValueWritten;
  }
  // lo is the end with the smaller coordinate on axis a, p on ties, so d below is never negative.
  const double* lo = q[a] < p[a] ? q : p;
  const double* hi = lo == p ? q : p;
  const double d = hi[a] - lo[a];
  if (d == 0.0) return kValueParallel;
  // A segment that is constant on the output axis returns that value exactly, with no rounding
  // from interpolation.
  if (doubleBitsEqual(lo[o], hi[o])) {
    *out = lo[o];
    return kValueWritten;
  }
  // The weight got by division is always the nearer end's, the other one 1 minus it.
  const double da = v - lo[a];
  const double db = hi[a] - v;
  double r;
  // Example on axis 0: lo = (0, 0), hi = (4, 8), v = 3. Then da = 3 and db = 1, so v is nearer hi,
  // w = 0.75 and r = 0.75 * 8 + 0.25 * 0 = 6.
  if (db <= da) {
    const double w = da / d;
    r = w * hi[o] + (1.0 - w) * lo[o];
  } else {
    const double w = db / d;
    r = (1.0 - w) * hi[o] + w * lo[o];
  }
  // r is clamped only strictly inside the span, where rounding could otherwise step past an end
  // value. Beyond the span w exceeds 1 and r is extrapolated.
  if (lo[a] < v && v < hi[a]) {
    const double mn = std::fmin(lo[o], hi[o]);
    const double mx = std::fmax(lo[o], hi[o]);
    if (r < mn) r = mn;
    if (r > mx) r = mx;
  }
  *out = r;
  return kValueWritten;
}

int segmentAtAxisChecked(const double* p, const double* q, int a, const double* at, double* out) {
  if (segmentAtAxis(p, q, a, at, out) == kValueWritten) return kCheckedWritten;
  const double v = *at;
  // Reached only for a segment parallel to axis a: a value strictly beyond both ends is off its
  // line, anything else is reported on it.
  if ((v > p[a] && v > q[a]) || (v < p[a] && v < q[a])) return kCheckedOffLine;
  return kCheckedOnLine;
}

// Samples the difference B - A along axis a at the two range values and finds its zero.
int crossingOverInterval(const double* a0, const double* a1, const double* b0, const double* b1, int a,
                         const double* const range[2], double* out) {
  double yA1, yB1, yA2, yB2;
  // segmentAtAxis returns 0 on success, so any nonzero result fails, and evaluation stops at the
  // first parallel sample.
  if (segmentAtAxis(a0, a1, a, range[0], &yA1) || segmentAtAxis(b0, b1, a, range[0], &yB1) ||
      segmentAtAxis(a0, a1, a, range[1], &yA2) || segmentAtAxis(b0, b1, a, range[1], &yB2)) {
    return kCrossingFailed;
  }
  // s1 and s2 form a segment in the (axis a, B minus A) plane, and the place where it reaches zero
  // is the crossing. Example on x over [0, 4] with differences -2 and 6: lo = s1, d = 8, w = 6 /
  // 8, so x = 0.25 * 4 + 0.75 * 0 = 1.
  double s1[2], s2[2];
  s1[a] = *range[0];
  s1[1 - a] = yB1 - yA1;
  s2[a] = *range[1];
  s2[1 - a] = yB2 - yA2;
  const double zero = 0.0;
  // The checked codes equal the crossing codes numerically. Equal nonzero differences make the
  // difference segment parallel with 0 beyond it, giving kCheckedOffLine, which reads as
  // kCrossingNone.
  return segmentAtAxisChecked(s1, s2, 1 - a, &zero, out);
}

}  // namespace

int segmentYAtX(const double* p, const double* q, const double* x, double* y) { return segmentAtAxis(p, q, 0, x, y); }
int segmentXAtY(const double* p, const double* q, const double* y, double* x) { return segmentAtAxis(p, q, 1, y, x); }
int segmentYAtXChecked(const double* p, const double* q, const double* x, double* y) {
  return segmentAtAxisChecked(p, q, 0, x, y);
}
int segmentXAtYChecked(const double* p, const double* q, const double* y, double* x) {
  return segmentAtAxisChecked(p, q, 1, y, x);
}

int crossingOverXInterval(const double* a0, const double* a1, const double* b0, const double* b1,
                          const double* const range[2], double* x) {
  return crossingOverInterval(a0, a1, b0, b1, 0, range, x);
}

int crossingOverYInterval(const double* a0, const double* a1, const double* b0, const double* b1,
                          const double* const range[2], double* y) {
  return crossingOverInterval(a0, a1, b0, b1, 1, range, y);
}

int slopedPairCrossing(const double* a0, const double* a1, const double* b0, const double* b1, const CoordRefBox& box,
                       double* out) {
  const double dxA = std::fabs(a1[0] - a0[0]), dyA = std::fabs(a1[1] - a0[1]);
  const double dxB = std::fabs(b1[0] - b0[0]), dyB = std::fabs(b1[1] - b0[1]);
  // y is solved first when the smaller y extent of the two segments exceeds their smaller x
  // extent.
  const bool yFirst = std::fmin(dyA, dyB) > std::fmin(dxA, dxB);
  int results[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 uses the preferred axis and pass 1 the other, both over the same box, so a pass that
    // finds no point leaves the decision to the other.
    const bool yMode = (pass == 0) == yFirst;
    int r;
    if (!yMode) {
      const double* const range[2] = {box.v[0], box.v[2]};
      r = crossingOverXInterval(a0, a1, b0, b1, range, &out[0]);
      if (r == kCrossingPoint) {
        // Both segments are sloped, so no extent is zero here. y is taken from the flatter
        // segment, the one with the smaller |dy / dx|, where an error in x moves y least; ties
        // pick B.
        const bool flatterB = dyB / dxB <= dyA / dxA;
        return segmentYAtX(flatterB ? b0 : a0, flatterB ? b1 : a1, &out[0], &out[1]) == kValueWritten ? kCrossingPoint
                                                                                                      : kCrossingFailed;
      }
    } else {
      const double* const range[2] = {box.v[1], box.v[3]};
      r = crossingOverYInterval(a0, a1, b0, b1, range, &out[1]);
      if (r == kCrossingPoint) {
        // Mirror case: x is taken from the segment with the smaller |dx / dy|.
        const bool steeperB = dxB / dyB <= dxA / dyA;
        return segmentXAtY(steeperB ? b0 : a0, steeperB ? b1 : a1, &out[1], &out[0]) == kValueWritten ? kCrossingPoint
                                                                                                      : kCrossingFailed;
      }
    }
    if (r == kCrossingFailed) return kCrossingFailed;
    results[pass] = r;
  }
  // Neither pass gave a point. If both passes agree (both none or both overlap), that result is
  // returned; a disagreement is reported as kCrossingOverlap.
  return results[0] == results[1] ? results[0] : kCrossingOverlap;
}

int slopedHorizontalCrossing(const double* s0, const double* s1, const double* h0, const double* h1,
                             const double* const xRange[2], double* out) {
  const int r = crossingOverXInterval(s0, s1, h0, h1, xRange, &out[0]);
  // The crossing lies on the horizontal segment, so its y is copied exactly.
  if (r == kCrossingPoint) out[1] = h0[1];
  return r;
}

int slopedVerticalCrossing(const double* s0, const double* s1, const double* u0, const double* u1,
                           const double* const yRange[2], double* out) {
  const int r = crossingOverYInterval(s0, s1, u0, u1, yRange, &out[1]);
  if (r == kCrossingPoint) out[0] = u0[0];
  return r;
}

int segmentPairCrossing(const double* a0, const double* a1, const double* b0, const double* b1, const CoordRefBox& box,
                        double* out) {
  // Only the shape bits are kept, so a segment and its reverse dispatch the same way.
  const std::uint32_t ca = segmentDirectionClass(a0, a1) & kEdgeShapeBits;
  const std::uint32_t cb = segmentDirectionClass(b0, b1) & kEdgeShapeBits;
  const double* const xRange[2] = {box.v[0], box.v[2]};
  const double* const yRange[2] = {box.v[1], box.v[3]};
  const bool slopedA = ca == kEdgeRising || ca == kEdgeFalling;
  const bool slopedB = cb == kEdgeRising || cb == kEdgeFalling;
  if (slopedA && slopedB) return slopedPairCrossing(a0, a1, b0, b1, box, out);
  if (slopedA && cb == kEdgeHorizontal) return slopedHorizontalCrossing(a0, a1, b0, b1, xRange, out);
  if (slopedA && cb == kEdgeVertical) return slopedVerticalCrossing(a0, a1, b0, b1, yRange, out);
  if (ca == kEdgeHorizontal) {
    if (slopedB) return slopedHorizontalCrossing(b0, b1, a0, a1, xRange, out);
    // Two horizontal segments overlap when they share a y and otherwise do not cross; their x
    // extents are not compared here.
    if (cb == kEdgeHorizontal) return b1[1] == a0[1] ? kCrossingOverlap : kCrossingNone;
    if (cb == kEdgeVertical) {
      // For a horizontal against a vertical segment, the crossing is assembled from the vertical's
      // x and the horizontal's y, with no arithmetic.
      out[0] = b0[0];
      out[1] = a0[1];
      return kCrossingPoint;
    }
  }
  if (ca == kEdgeVertical) {
    if (slopedB) return slopedVerticalCrossing(b0, b1, a0, a1, yRange, out);
    if (cb == kEdgeHorizontal) {
      out[0] = a0[0];
      out[1] = b0[1];
      return kCrossingPoint;
    }
    if (cb == kEdgeVertical) return b1[0] == a0[0] ? kCrossingOverlap : kCrossingNone;
  }
  return kCrossingFailed;  // a single-point segment: its callers never pass one
}

int segmentSideAtPoint(const double* p, const double* q, std::uint32_t cls, double tol, const double* t) {
  const double ylo = std::fmin(p[1], q[1]);
  const double yhi = std::fmax(p[1], q[1]);
  // A segment wholly above t gives kSideBelow, and one wholly below gives kSideAbove: the result
  // is t's side of the segment. Only y is compared at this step.
  if (ylo > t[1]) return kSideBelow;
  if (yhi < t[1]) return kSideAbove;
  // An axis-parallel segment whose y span holds t.y counts as on, wherever t.x lies.
  if (cls & kEdgeAxisBits) return kSideOn;
  const double cross = (p[0] - t[0]) * (q[1] - t[1]) - (q[0] - t[0]) * (p[1] - t[1]);
  const double dx = q[0] - p[0];
  const double dy = q[1] - p[1];
  // cross is twice the signed area of p, q, t. Comparing its square with the squared length times
  // tol squared tests whether t lies within tol of the line, without a square root.
  if (cross * cross <= (dx * dx + dy * dy) * (tol * tol)) return kSideOn;
  double yAt;
  if (segmentYAtX(p, q, &t[0], &yAt) != kValueWritten) return kSideFailed;
  // Multiplying by dx makes the area's sign independent of the segment's direction; it is then
  // checked against the sign of t.y minus the line's y at t.x. Example: p = (0, 0), q = (2, 2), t
  // = (0, 1) gives cross = 2, turn = 4, yAt = 0 and s = 4, so kSideAbove.
  const double turn = cross * dx;
  const double s = (t[1] - yAt) * turn;
  if (s <= 0.0) return kSideOn;  // the two judgements of the side disagree
  return turn > 0.0 ? kSideAbove : kSideBelow;
}

double segmentVerticalOffset(const double* p, const double* q, std::uint32_t cls, const double* t, int* failed) {
  if (failed) *failed = 0;
  // For an axis-parallel segment the result is the signed y distance to the nearer end of its y
  // span, 0 inside it, and t.x is not used. Example: span [1, 3] and t.y = 5 give 2.
  if (cls & kEdgeAxisBits) {
    const double* lo = q[1] < p[1] ? q : p;
    const double* hi = lo == p ? q : p;
    if (lo[1] > t[1]) return t[1] - lo[1];
    if (hi[1] < t[1]) return t[1] - hi[1];
    return 0.0;
  }
  double yAt;
  // A nonzero result is a failure. When t.x lies beyond the segment, its line is extrapolated.
  if (segmentYAtX(p, q, &t[0], &yAt)) {
    if (failed) *failed = 1;
    return 0.0;
  }
  return t[1] - yAt;
}

}  // namespace kx
