// The meridian of a rotational platform: its section in a plane through the axis as (radius, height)
// points of the platform's local frame, with a length parameter, and what the fillet computation asks of
// the surface of revolution through it (points, signed distances, offsets, extended ends).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kx {

struct Polyline3D;
struct ContourSmoothState;

// A usable meridian has at least two points. Parameters are the cumulative 2D chord length from 0 when
// recomputed; the platform's extension moves end points without recomputing them, and every operation
// works with the parameters stored.
class MeridianPolyline {
 public:
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  std::unique_ptr<std::array<double, 2>[]> points;  // (r, z): distance from the local z axis, local z
  std::unique_ptr<double[]> params;

  // Room for n points (count 0): true, or false with nothing changed when memory runs out.
  bool allocate(int n);
  const double* point(int i) const { return points[i].data(); }
  double* point(int i) { return points[i].data(); }

  void updateParams();
  // The point at t in out (t clamped to the ends; within 1e-5 of a vertex the vertex itself): the index of
  // the segment's first point; -1 for fewer than two points (out not written).
  int evaluate(double t, double out[2]) const;
  // The parameter of q, a point of segment i (the segment's start parameter on a segment under 1e-5).
  double paramOnSegment(int i, const double q[2]) const;
  // Signed distance of the 3D point p (local frame) from the surface of revolution: positive on the left
  // of the meridian's direction in the (r, z) plane. The nearest segment (the first on a tie) in
  // *segment, the parameter of the foot in *t (either may be null). Fewer than two points: -1.0 with
  // *segment = -1, *t not written.
  double closestPoint(const double p[3], double* t, int* segment) const;
  // Reversed point order, parameters recomputed.
  void reverse();
  // Both ends lengthened by d along their end segments (two points added): 1; -1 for fewer than two
  // points, an end segment under 1e-5 or no memory, the meridian then unchanged.
  int extendEnds(double d);
  // Ends the polyline at the first vertex of its second half where it turns back by more than 90 degrees:
  // 1, or 0 when there is none. The parameters of the kept points stay valid.
  int cutAtReversal();
};

// Entry functions of the platform model and the driver. Meridians returned are the caller's, released
// with meridianFree.
// From a 3D polyline of the local frame, starting at its higher end; null for fewer than two points or
// no memory.
MeridianPolyline* meridianFromPolyline(const Polyline3D* p);
MeridianPolyline* meridianCopy(const MeridianPolyline* m);  // null when memory runs out
void meridianFree(MeridianPolyline* m);                     // null allowed
int meridianEvaluate(const MeridianPolyline* m, double t, double out[2]);
double meridianClosestPoint(const MeridianPolyline* m, const double p[3], double* t, int* segment);
int meridianExtendEnds(MeridianPolyline* m, double d);
// The meridian offset by the signed distance d (positive: to the left of its direction, where
// closestPoint reports positive distances), cut at a reversal near its end; null when the offset fails,
// yields nothing or memory runs out. Chains of three segments or more go through the smoothing offset,
// which counts its call in smooth when given. Not reentrant (the contour offset's work state): driver's
// thread only.
MeridianPolyline* meridianOffset(const MeridianPolyline* m, double d, ContourSmoothState* smooth = nullptr);

struct MeridianDeleter {
  void operator()(MeridianPolyline* m) const { meridianFree(m); }
};
using MeridianPtr = std::unique_ptr<MeridianPolyline, MeridianDeleter>;

}  // namespace kx
