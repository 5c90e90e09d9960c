/*
 * Turns control polygons into spline records and splines into polylines. A record gets a copy of
 * the points and knots from freeSplineUniformKnots, while freeSplineKnotsByLegs instead builds
 * cubic knots from summed leg lengths. Both linearisations validate the spline and their bounds,
 * then hand linearizeSpans a span range and an initial capacity. linearizeSpans evaluates points
 * with nurbsCurvePoint, judges each piece with chordDeviation3 and appends the accepted ends
 * through PointSink straight into the caller's array and count. A failure therefore leaves the
 * points written so far.
 */
#include "freeform/free_spline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/messages.h"

namespace kx {

namespace {

// Knot spans shorter than this carry no curve piece.
constexpr double kMinSpan = 1e-6;
// The smallest chord tolerance a linearisation accepts.
constexpr double kMinTol = 1e-6;
// Cross products and chords below this count as zero in the flatness test.
constexpr double kFlatZero = 1e-10;
// Pending pieces of a span; a piece that finds the stack full is accepted as it is.
constexpr int kStackDepth = 11;
// Room for this many output points per control point at the start; the array doubles when full.
constexpr std::int32_t kPointsPerControlPoint = 20;

// A parameter interval [t0, t1] with its curve points. When a piece is accepted, only p1 is
// appended; p0 is the end of the piece before it.
struct Piece {
  double p0[3];
  double p1[3];
  double t0, t1;
};

// The output polyline with its doubling growth.
class PointSink {
 public:
  // Holds the caller's pointer and count by reference, so every written point stays with the
  // caller even when the linearisation stops early.
  PointSink(std::unique_ptr<double[]>& points, std::int32_t& count) : points_(points), count_(count) {}

  // Replaces whatever the caller's array held. The count is not reset here, which is why the
  // public functions zero it first. Capacity becomes 0 on failure.
  bool reserve(std::int32_t capacity) {
    points_ = tryAllocArray<double>(3 * static_cast<std::size_t>(capacity));
    capacity_ = points_ ? capacity : 0;
    return points_ != nullptr;
  }

  bool append(const double* p) {
    if (count_ == capacity_) {
      // Doubling past INT32_MAX / 2 would overflow, so the append fails instead. Example: at
      // capacity 20, the 21st point moves the 60 doubles already written into an array of 120, and
      // capacity becomes 40.
      if (capacity_ > INT32_MAX / 2) return false;
      const std::int32_t grown = 2 * capacity_;
      auto bigger = tryAllocArray<double>(3 * static_cast<std::size_t>(grown));
      if (!bigger) return false;
      std::copy_n(points_.get(), 3 * static_cast<std::size_t>(count_), bigger.get());
      points_ = std::move(bigger);
      capacity_ = grown;
    }
    std::copy_n(p, 3, points_.get() + 3 * static_cast<std::ptrdiff_t>(count_));
    ++count_;
    return true;
  }

 private:
  std::unique_ptr<double[]>& points_;
  std::int32_t& count_;
  std::int32_t capacity_ = 0;
};

// Starts with the point at knot startKnot, then works off the spans spanFirst .. spanLast one after the
// other: a span is pushed and bisected to the end before the next, so the points come out in parameter
// order and the stack of 11 suffices.
std::int16_t linearizeSpans(const FreeSplineRecord& spline, double tol, std::int32_t startKnot, std::int32_t spanFirst,
                            std::int32_t spanLast, std::int32_t capacity, std::unique_ptr<double[]>& points,
                            std::int32_t& pointCount) {
  const NurbsCurveRecord curve = spline.view();
  const double* knots = spline.knots.get();
  PointSink out(points, pointCount);
  // At least one point of room, because append grows by doubling and a capacity of 0 would double
  // to 0.
  if (!out.reserve(std::max(capacity, 1))) return -1;

  double p[3];
  // A point that cannot be evaluated ends the linearisation: retrying the same piece would not change it.
  if (nurbsCurvePoint(curve, knots[startKnot], p) != 0) return -1;
  if (!out.append(p)) return -1;

  Piece stack[kStackDepth];
  for (std::int32_t i = spanFirst; i <= spanLast; ++i) {
    // Written as a negated >= so that a NaN span is skipped too. The repeated knots at clamped
    // ends give zero spans and are skipped here.
    if (!(knots[i + 1] - knots[i] >= kMinSpan)) continue;
    int depth = 1;
    Piece& first = stack[0];
    first.t0 = knots[i];
    first.t1 = knots[i + 1];
    // The span's end points are evaluated once; the bisection then evaluates only middles.
    if (nurbsCurvePoint(curve, first.t0, first.p0) != 0 || nurbsCurvePoint(curve, first.t1, first.p1) != 0) return -1;
    while (depth > 0) {
      Piece& top = stack[depth - 1];
      const double tm = 0.5 * (top.t0 + top.t1);
      double mid[3];
      if (nurbsCurvePoint(curve, tm, mid) != 0) return -1;
      double deviation = 0.0;
      // A piece is split only while the stack has room. Depth 11 is a span / 1024 piece, which is
      // accepted even when not flat. The right half stays as top, with its start moved to the
      // middle.
      if (!chordDeviation3(top.p0, mid, top.p1, tol, deviation) && depth < kStackDepth) {
        // The left half goes on top, so it is worked off first.
        Piece& left = stack[depth];
        std::copy_n(top.p0, 3, left.p0);
        std::copy_n(mid, 3, left.p1);
        left.t0 = top.t0;
        left.t1 = tm;
        std::copy_n(mid, 3, top.p0);
        top.t0 = tm;
        ++depth;
        continue;
      }
      // Only the piece's end is appended, because its start went out as the end of the previous
      // piece or as the first point.
      if (!out.append(top.p1)) return -1;
      --depth;
    }
  }
  return 1;
}

// tol >= kMinTol is also false for a NaN tolerance. The weights array is not checked here.
bool splineUsable(const FreeSplineRecord& spline, double tol) {
  return tol >= kMinTol && spline.count >= 2 && spline.order >= 2 && spline.knots && spline.points;
}

}  // namespace

// Example: order 4 and total 10 give count 6 and the knots 0 0 0 0 3 4 6 6 6 6. When total < 2 *
// order, the last loop overwrites some of the leading zeros with count.
int freeSplineUniformKnots(std::int32_t order, std::int32_t total, std::unique_ptr<double[]>& knots) {
  if (order < 1 || total < order) return -1;
  auto k = tryAllocArray<double>(static_cast<std::size_t>(total));
  if (!k) return -1;
  const std::int32_t count = total - order;
  for (std::int32_t i = 0; i < order; ++i) k[i] = 0.0;
  for (std::int32_t i = order; i < count; ++i) k[i] = i - 1;
  for (std::int32_t i = count; i < total; ++i) k[i] = count;
  knots = std::move(k);
  return 0;
}

int freeSplineFromPolygon(const double* points, std::int32_t count, std::int32_t degree, FreeSplineRecord& record) {
  // The degree bound keeps count + degree + 1 within int32. Both allocations happen before any
  // field is written, so a failure leaves the record as it was.
  if (points == nullptr || count < 2 || degree < 1 || degree > INT32_MAX - count - 1) return -1;
  const std::int32_t order = degree + 1;
  std::unique_ptr<double[]> knots;
  // Passing count + order as total makes the uniform knots' count equal to the number of control
  // points.
  if (freeSplineUniformKnots(order, count + order, knots) != 0) return -1;
  auto copy = tryAllocArray<double>(3 * static_cast<std::size_t>(count));
  if (!copy) return -1;
  std::copy_n(points, 3 * static_cast<std::size_t>(count), copy.get());
  record.order = order;
  record.count = count;
  record.rational = 0;
  record.knots = std::move(knots);
  record.points = std::move(copy);
  record.weights.reset();
  return 0;
}

std::int16_t freeSplineKnotsByLegs(const double* polygon, std::int32_t count, double* knots, std::int32_t& knotCount,
                                   std::int32_t byParameter) {
  if (knots == nullptr || count < 0 || (polygon == nullptr && count > 1)) return 0;
  // leg(i) reads point i - 1 through p[-3]. The loop below calls it only for i from 1 to count -
  // 1.
  auto leg = [&](std::int32_t i) {
    const double* p = polygon + 3 * static_cast<std::ptrdiff_t>(i);
    const double dx = p[0] - p[-3];
    return byParameter != 0 ? dx : std::hypot(dx, p[1] - p[-2]);
  };
  for (std::int32_t j = 0; j < 4; ++j) knots[j] = 0.0;
  // Each knot adds a window of three legs. Example: six points one apart give 0 0 0 0 3 6 9 9 9 9.
  // With count below 4 this loop does not run, and the tail loop then sets knot 3 to knot count.
  for (std::int32_t j = 4; j <= count; ++j) knots[j] = knots[j - 1] + leg(j - 3) + leg(j - 2) + leg(j - 1);
  for (std::int32_t j = count + 1; j < count + 4; ++j) knots[j] = knots[count];
  knotCount = count + 4;
  return 1;
}

std::int16_t freeSplineKnotsByLegs(FreeFormPolygon& polygon, std::int32_t byParameter) {
  const std::int32_t count = polygon.count();
  try {
    // Sizes the vector before the array overload writes count + 4 knots into it. A failed resize
    // leaves the old knots and returns 0.
    polygon.knots.resize(static_cast<std::size_t>(count) + 4);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::int32_t knotCount = 0;
  return freeSplineKnotsByLegs(polygon.points.data(), count, polygon.knots.data(), knotCount, byParameter);
}

std::int16_t chordDeviation3(const double* p0, const double* p1, const double* p2, double tol, double& deviation) {
  deviation = 0.0;
  const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double b[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  // A turn of more than 90 degrees at p1 is never flat, however near p1 lies to the chord. The
  // deviation stays 0 in that case.
  if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < 0.0) return 0;
  // Since a x a = 0, |a x b| equals |a x (p2 - p0)|, so c / |p2 - p0| is p1's distance from the
  // chord line. Example: (0,0,0), (1,0.1,0), (2,0,0) give c 0.2, d 2 and deviation 0.1, which is
  // flat for tol 0.1 but not for 0.05.
  const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2], cz = a[0] * b[1] - a[1] * b[0];
  const double c = std::sqrt(cx * cx + cy * cy + cz * cz);
  if (c < kFlatZero) return 1;
  const double d =
      std::sqrt((a[0] + b[0]) * (a[0] + b[0]) + (a[1] + b[1]) * (a[1] + b[1]) + (a[2] + b[2]) * (a[2] + b[2]));
  if (d < kFlatZero) {
    messageFormatDouble(3, "* chord too short : %lf", d);
    return 1;
  }
  deviation = c / d;
  return c <= tol * d ? 1 : 0;
}

std::int16_t freeSplineLinearize(const FreeSplineRecord& spline, double tol, std::unique_ptr<double[]>& points,
                                 std::int32_t& pointCount) {
  // The outputs are cleared before validation, so a -1 leaves them empty or holding only the
  // points written.
  points.reset();
  pointCount = 0;
  if (!splineUsable(spline, tol)) return -1;
  const std::int32_t order = spline.order, count = spline.count;
  // Guards the capacity 20 * count and the knot total against int32 overflow. Spans 0 .. count +
  // order - 2 are every interval of the count + order knots.
  if (count > INT32_MAX / kPointsPerControlPoint || order > INT32_MAX - count) return -1;
  return linearizeSpans(spline, tol, order - 1, 0, count + order - 2, kPointsPerControlPoint * count, points,
                        pointCount);
}

std::int16_t freeSplineLinearizeRange(const FreeSplineRecord& spline, double tol, std::int32_t i0, std::int32_t i1,
                                      std::unique_ptr<double[]>& points, std::int32_t& pointCount) {
  points.reset();
  pointCount = 0;
  if (!splineUsable(spline, tol)) return -1;
  const std::int32_t order = spline.order, count = spline.count;
  // Example: order 4, i0 2 and i1 5 start at knot 5 and cover spans 5 .. 7 with room for 80
  // points. With i1 < i0 there are no spans, and only the start point is written.
  if (i0 < 0 || i0 > count || i1 < 0 || i1 > count || order > INT32_MAX - count) return -1;
  const std::int32_t controls = std::max(i1 - i0 + 1, 1);
  if (controls > INT32_MAX / kPointsPerControlPoint) return -1;
  return linearizeSpans(spline, tol, i0 + order - 1, i0 + order - 1, i1 + order - 2, kPointsPerControlPoint * controls,
                        points, pointCount);
}

}  // namespace kx
