// Automatic trim boundaries: on every closed fillet loop around the blade, the four corner points where
// the two edge regions (the tight turns round the leading and trailing edge) begin and end, threaded
// into four boundary curves across the family of loops, smoothed and written as contours.
#pragma once

namespace kx {

struct BoundaryQuad;
struct CurveList;
struct PathPointList;
struct Polyline3D;

// Finds the same segment and point as pathListPointAtParam, without its scan from the first point when
// the parameters ascend and successive lookups lie near each other (a walk along the list either way).
class PathParamCursor {
 public:
  explicit PathParamCursor(const PathPointList* list);
  int pointAt(double t, double* outPoint);

 private:
  const PathPointList* list_;
  bool ascending_ = false;
  int hint_ = 1;
};

// Radius of the circle through the points at t - h, t and t + h (h = 1, or a tenth of the curve's last
// parameter when that is below 10): 1 with *r; 0 when a point lies outside the curve or the three lie
// on a line (within 1e-5), *r then not written.
int localRadius(const PathPointList* curve, double t, double* r);

// The index with the smallest local radius at the points' parameters (the first on a tie); -1 when no
// point has one.
int loopSharpestPoint(const PathPointList* curve);
// The stretch round point i whose radii stay within 1.1 times its own: ahead moved forward (cyclic) and
// behind backward, each at most count / 4 - 1 steps. Both i when i has no radius.
void sharpRegion(const PathPointList* curve, int i, int* ahead, int* behind);
// The sharpest point in the middle half of the loop as seen from point m (the loop started at m with
// chord-length parameters), as an index of the curve; -1 when none has a radius or memory runs out.
int oppositeSharpestPoint(const PathPointList* curve, int m);
// The point farthest from point m (the first on a tie; m when all lie on it).
int farthestPoint(const PathPointList* curve, int m);
// regions = {a, b, c, d}: [b, a] the first edge region, [d, c] the second. side1 runs from a forward to d,
// side2 from b backward to c, so both go from the first region to the second; the camber runs between
// them from the first region to the second, with chord-length parameters. 1; -1 when memory runs out.
int loopSidesAndCamber(const PathPointList* curve, const int regions[4], Polyline3D* camber, Polyline3D* side1,
                       Polyline3D* side2);
// Walks the camber in steps of 0.1 from its second parameter: the first place where the plane normal to
// it cuts both sides at distances whose sum times the edge factor stays below the distance walked. 1 with
// the cuts in onA and onB; 0 when no place qualifies.
int edgeStation(const Polyline3D* camber, const Polyline3D* sideA, const Polyline3D* sideB, double edgeFactor,
                double onA[3], double onB[3]);
// The four corners of one loop: 0 and 1 on the first side near the first and the second edge region, 2
// and 3 on the second side near the second and the first. 1; -1 when no point has a local radius or
// memory runs out; -2 when no edge station is reached along the camber.
int loopCornerPoints(const PathPointList* curve, double corners[4][3], double edgeFactor);
// Exchanges the pairs (0, 1) and (2, 3) when corner 2 lies nearer than corner 0 to the last point of
// boundary 0, so that every boundary continues from the previous loop.
void cornersKeepOrder(double corners[4][3], const Polyline3D* boundary0);

// Corner k of every loop appended to boundary k, each boundary then refilled with 51 spline points from
// its first to its last corner, and the four written to "autotrim.tqd" in the current directory. The flag
// is set only when every loop gave its corners and every boundary could be smoothed; otherwise the
// boundaries hold what was found and the caller must not use them.
void autotrimBoundaries(BoundaryQuad* out, const CurveList* curves, double edgeFactor);

// The four boundaries as exchange-format contours in model coordinates, an absent or empty boundary as an
// empty contour. 1; -1 when the file cannot be opened or written.
int boundaryContoursWrite(const BoundaryQuad* quad, const char* fileName);

}  // namespace kx
