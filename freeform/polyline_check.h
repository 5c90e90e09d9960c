// The test of a polyline in the corridor plane against the limits of a corridor, with an optional list
// of the places where it crosses them (the weight iteration marks control points by that list).
// Reentrant.
#pragma once

#include <cstdint>
#include <vector>

#include "orient/corridor.h"

namespace kx {

// Where a polyline crosses the corridor's limits: one (x, y) point and one kind per crossing, kind 1 for
// the lower limit and 2 for the upper one.
struct CorridorViolations {
  std::vector<double> points;       // x, y per crossing
  std::vector<std::int32_t> kinds;  // one per point
  std::int32_t count() const { return static_cast<std::int32_t>(kinds.size()); }
};

// Tests the polyline of m points (x, y, z; x ascending on the corridor's parameter) against the corridor
// over the samples i0 .. i1, the limits strict: a value on a limit is outside.
// Ends: a polyline that starts more than 1e-4 after t[i0] (ends more than 1e-4 before t[i1]) gives 0;
// a closer end counts as lying at t[i0] (t[i1]), the caller's array unchanged.
// Without violations: 1 when the polyline keeps strictly inside, 0 at the first place it does not.
// With violations (cleared first): the value at t[i0] when outside (kind 1 below the upper limit, else
// 2), then per corridor interval and overlapping polyline segment, the midpoint of the overlap when the
// segment goes from on or inside a limit to strictly beyond it or back (kind 1 when both ends lie below
// the upper limit, else 2); an odd number of points is closed with (t[i1], the y of the point that ends
// the segment holding t[i1]) and the previous kind. 1 when nothing was recorded, else 0.
// 0 also for i0, i1 outside 0 .. count-1, i1 < i0, m < 2 or a null polyline (violations empty).
// With the iteration dumps on, the polyline goes to the dump hook under dumpName.
std::int16_t corridorCheckPolyline(const FreeLineCorridor& corridor, const double* polyline, std::int32_t m,
                                   std::int32_t i0, std::int32_t i1, CorridorViolations* violations = nullptr,
                                   const char* dumpName = nullptr);

}  // namespace kx
