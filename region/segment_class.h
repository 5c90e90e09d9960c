// Exact kernels of the region library on 2D points (two doubles, x then y): the direction
// class of a segment, point positions against boxes whose bounds are pointers into existing
// points, the y of a segment at an x (and back), segment crossings inside a box and the
// vertical side of a segment. No tolerance of their own: comparisons are exact, and every
// computed bound or end value can be traced back to an input coordinate bit for bit.
#pragma once

#include <cstdint>

namespace kx {

// {xmin, ymin, xmax, ymax}, each pointing at a coordinate of some existing point; index k
// (0 x, 1 y) gives the minimum at k and the maximum at k + 2.
struct CoordRefBox {
  const double* v[4] = {nullptr, nullptr, nullptr, nullptr};
  double xmin() const { return *v[0]; }
  double ymin() const { return *v[1]; }
  double xmax() const { return *v[2]; }
  double ymax() const { return *v[3]; }
};

// Position code bits of pointBoxCode.
inline constexpr std::uint32_t kPosXBelow = 0x1;
inline constexpr std::uint32_t kPosXAbove = 0x100;
inline constexpr std::uint32_t kPosOnXMin = 0x10000;
inline constexpr std::uint32_t kPosOnXMax = 0x1000000;
inline constexpr std::uint32_t kPosYBelow = 0x10;
inline constexpr std::uint32_t kPosYAbove = 0x1000;
inline constexpr std::uint32_t kPosOnYMin = 0x100000;
inline constexpr std::uint32_t kPosOnYMax = 0x10000000;
inline constexpr std::uint32_t kPosOutside = 0x1111;
inline constexpr std::uint32_t kPosOnBounds = 0x11110000;

// Side codes of the region library (here and in edge_side.h, edge_split.h, point_query.h): where a
// point lies against an edge or a segment.
inline constexpr int kSideAbove = 1;
inline constexpr int kSideBelow = -1;
inline constexpr int kSideOn = 0;
inline constexpr int kSideFailed = -2;

// Order codes: a before b, after it, or the same place.
inline constexpr int kOrderBefore = -1;
inline constexpr int kOrderAfter = 1;
inline constexpr int kOrderSame = 0;

// Results of the evaluations segmentYAtX and segmentXAtY: 0 is success here.
inline constexpr int kValueWritten = 0;
inline constexpr int kValueParallel = 1;  // the segment runs along the axis asked for: nothing written
// Results of the checked evaluations.
inline constexpr int kCheckedWritten = 1;
inline constexpr int kCheckedOffLine = 0;
inline constexpr int kCheckedOnLine = -1;
// Results of the crossing kernels (crossingOver*Interval, sloped*Crossing, segmentPairCrossing). The
// interval kernels pass a checked evaluation on: written, off line and on line become these.
inline constexpr int kCrossingPoint = 1;     // the point written
inline constexpr int kCrossingNone = 0;      // no crossing (parallel and apart)
inline constexpr int kCrossingOverlap = -1;  // coincident, overlapping or undecided
inline constexpr int kCrossingFailed = -2;   // a sample failed

// Direction class of a->b: 4 rising, 8 falling, 16 horizontal, 32 vertical, 48 a point,
// plus 64 when a->b runs from the lexicographically larger end to the smaller.
std::uint32_t segmentDirectionClass(const double* a, const double* b);

// Position code of p; the on-bound bits only with withOnBounds and only within the range.
std::uint32_t pointBoxCode(const CoordRefBox& box, int withOnBounds, const double* p);
// Bit i (1, 2, 4, 8) for each point i inside or on the box.
int pointsInBoxMask(const double* p0, const double* p1, const double* p2, const double* p3, const CoordRefBox& box);
// 1 when the boxes of p0p1 and p2p3 overlap or touch (all three boxes written), else 0 (the
// boxes then partly written and not to be used).
int segmentBoxesOverlap(const double* p0, const double* p1, const double* p2, const double* p3, CoordRefBox* boxA,
                        CoordRefBox* boxB, CoordRefBox* common);

// y of the segment pq at *x: kValueWritten, or kValueParallel for a vertical segment.
// An x with the bits of an end's x returns that end's y bit for bit; inside the x span the
// result is clamped into the y span, outside it is extrapolated.
int segmentYAtX(const double* p, const double* q, const double* x, double* y);
// Mirror: x at *y; kValueParallel for a horizontal segment.
int segmentXAtY(const double* p, const double* q, const double* y, double* x);
// kCheckedWritten when segmentYAtX succeeded; for a vertical segment kCheckedOffLine (x off its line)
// or kCheckedOnLine.
int segmentYAtXChecked(const double* p, const double* q, const double* x, double* y);
// kCheckedWritten when segmentXAtY succeeded; for a horizontal segment kCheckedOffLine or kCheckedOnLine.
int segmentXAtYChecked(const double* p, const double* q, const double* y, double* x);

// Where the y difference of segments A and B, sampled at x1 and x2, vanishes: kCrossingPoint with x
// written; kCrossingNone parallel and apart; kCrossingOverlap coincident; kCrossingFailed.
int crossingOverXInterval(const double* a0, const double* a1, const double* b0, const double* b1,
                          const double* const range[2], double* x);
// Mirror over {y1, y2}.
int crossingOverYInterval(const double* a0, const double* a1, const double* b0, const double* b1,
                          const double* const range[2], double* y);
// Crossing of two segments with extent in both axes inside the box: kCrossingPoint, kCrossingNone,
// kCrossingOverlap (coincident or undecided), kCrossingFailed.
int slopedPairCrossing(const double* a0, const double* a1, const double* b0, const double* b1, const CoordRefBox& box,
                       double* out);
// Sloped s against horizontal h over {xmin, xmax}: as crossingOverXInterval, out = (x, h0.y).
int slopedHorizontalCrossing(const double* s0, const double* s1, const double* h0, const double* h1,
                             const double* const xRange[2], double* out);
// Sloped s against vertical u over {ymin, ymax}: out = (u0.x, y).
int slopedVerticalCrossing(const double* s0, const double* s1, const double* u0, const double* u1,
                           const double* const yRange[2], double* out);
// Crossing of two segments inside their common box, dispatched on their classes: kCrossingPoint,
// kCrossingNone, kCrossingOverlap, kCrossingFailed. Single-point segments are not expected.
int segmentPairCrossing(const double* a0, const double* a1, const double* b0, const double* b1, const CoordRefBox& box,
                        double* out);

// Side of t against segment pq: kSideBelow (the segment lies above t), kSideAbove, kSideOn (within
// tol of its line, or axis-parallel across t's height, or undecided), kSideFailed.
int segmentSideAtPoint(const double* p, const double* q, std::uint32_t cls, double tol, const double* t);
// t.y minus the segment's y at t.x (0 inside an axis-parallel segment's y span); *failed = 1
// and 0.0 when the evaluation fails.
double segmentVerticalOffset(const double* p, const double* q, std::uint32_t cls, const double* t, int* failed);

}  // namespace kx
