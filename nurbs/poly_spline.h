// PolySpline: the piecewise cubic 3D curve through given points, C2 at its inner breakpoints, open or
// closed (periodic) when its ends meet; used to smooth point sequences and sample them again.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

struct PolySplineSegment {
  std::uint16_t coefficientCount;  // 4 for every segment built here
  // Polynomials in the local parameter s in [0, 1], lowest power first.
  double x[4];
  double y[4];
  double z[4];
};

struct PolySpline {
  std::int16_t segmentCount;             // one less than the number of points
  std::unique_ptr<double[]> parameters;  // segmentCount + 1 breakpoints, t0 = 0
  std::unique_ptr<PolySplineSegment[]> segments;
};

// The most points a spline holds: its segment count is 16 bits.
inline constexpr int kPolySplineMaxPoints = INT16_MAX + 1;

// points: n x 3. Mode 0 uniform intervals, 2 square roots of the chord lengths, any other chord lengths.
// Points no more than 1e-5 from the last kept one are dropped; the spline is closed when the first and
// last given points lie less than 1e-6 apart. Null for fewer than 2 kept points, more than
// kPolySplineMaxPoints, or no memory ("*** ERROR : NO MEMORY", verbose only).
PolySpline* polySplineFitPoints(const double* points, int n, std::int16_t mode);
// Intervals from the given parameters; no point dropped; closed when the end gap is below the tolerance.
// Null as above, and for parameters that are not finite or not strictly increasing.
PolySpline* polySplineFitParams(const double* points, int n, const double* parameters, double tolerance);
// Point and derivative with respect to the local parameter s at t: kPolySplineOk, or
// kPolySplineOutside when t lies before the start or more than 1e-5 beyond the last breakpoint (or
// there is no spline).
inline constexpr int kPolySplineOk = 1;
inline constexpr int kPolySplineOutside = -1;
int polySplineEvaluate(const PolySpline* spline, double t, double* point, double* derivative);
void polySplineFree(PolySpline* spline);

}  // namespace kx
