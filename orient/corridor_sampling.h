// The sampling stage, the classic corridor fitter's last resort: a greedy walk that aims straight pieces
// from the current point at the farthest place of the corridor they reach, rounds each corner with a
// quadratic Bezier curve, and stops when the whole polyline lies in the corridor. The corner rounding also
// serves the bisection fit. Arrays are the caller's: t ascending, lower, upper and the values v, n each.
// Reentrant: the only scratch is the corner rounding's own array.
#pragma once

#include <cstdint>

#include "orient/corridor_arrays.h"

namespace kx {

// Walks from the best start level to the best end level (20 steps across each end's band). 400 when the
// polyline lies in the corridor, else 0; writes v.
std::int16_t corridorSamplingFit(const double* t, const double* lower, const double* upper, double* v, std::int32_t n);
// The walk from ys at the first sample to ye at the last. 400 when v ends inside the corridor (limits
// inclusive); 0 when it does not, when the current parameter comes within 1e-5 of the last, or when a
// piece's strictly inside run does not get beyond the current sample.
std::int16_t corridorSamplingWalk(const double* t, const double* lower, const double* upper, double* v, std::int32_t n,
                                  double ys, double ye);

// Of the levels lower[0] + k (upper[0] - lower[0]) / steps, k = 1 .. steps-1, the one whose run strictly
// inside the band from sample 1 on reaches the greatest parameter (the lowest of equal ones). The best
// starts at level 0.0, reach 0.0, index 0 and changes only on a strictly greater reach, so a corridor no
// level gets beyond parameter 0.0 in keeps the start level 0.0. 1.
std::int16_t corridorBestStartLevel(const double* t, const double* lower, const double* upper, std::int32_t n,
                                    double& level, double& reach, std::int32_t& index, std::int32_t steps);
// The same across the last sample's band, running backwards from sample n-2: the smallest reach wins. The
// best starts at level 0.0, reach t[n-1] and index n-1.
std::int16_t corridorBestEndLevel(const double* t, const double* lower, const double* upper, std::int32_t n,
                                  double& level, double& reach, std::int32_t& index, std::int32_t steps);
// The last index i such that lower[j] < y < upper[j] for every j = 1 .. i (sample 0 is not tested). 1.
std::int16_t corridorLevelRunForward(const double* lower, const double* upper, std::int32_t n, double y,
                                     std::int32_t& index);
// The first index i such that lower[j] < y < upper[j] for every j = i .. n-2 (sample n-1 is not tested). 1.
std::int16_t corridorLevelRunBackward(const double* lower, const double* upper, std::int32_t n, double y,
                                      std::int32_t& index);

// The later sample j > k reached from (t[k], y0) with the greatest slope (y[j] - y0) / (t[j] - t[k]);
// samples less than 1e-8 from t[k] are passed over and only a strictly greater slope replaces the best,
// so the nearer sample wins ties. k with slope -1000.0 when no slope exceeds -1000.
std::int32_t maxSlopeFrom(const double* t, const double* y, std::int32_t n, std::int32_t k, double y0, double& slope);
// The same with the smallest slope; k with slope 1000.0 when none lies below 1000.
std::int32_t minSlopeFrom(const double* t, const double* y, std::int32_t n, std::int32_t k, double y0, double& slope);

// The run of samples strictly inside (lower < v < upper) around k within 0 .. m-1: its first and last
// index (first = k + 1 and last = k - 1 when k itself is not inside). 1 when samples 1 .. m-1 and k are
// strictly inside, else 0: sample 0 may lie on or outside a limit unless k = 0.
std::int16_t corridorInsideRun(const double* lower, const double* upper, const double* v, std::int32_t m,
                               std::int32_t k, std::int32_t& first, std::int32_t& last);

// Rounds the corner of v at b between the pieces from a and to c (a < b < c) with a quadratic Bezier
// curve, trying the shares 0.5, 0.4, 0.3, 0.2 and 0.1 of the pieces until the curve stays in the
// corridor. 1 rounded; 0 when a < b < c does not hold, no share fits or no memory (v unchanged).
std::int16_t corridorRoundCorner(const double* t, const double* lower, const double* upper, double* v, std::int32_t n,
                                 std::int32_t a, std::int32_t b, std::int32_t c);
// One try with the share f: the curve from the sample before f of the way back to a, over the corner, to
// the sample at or after f of the way on to c, written over v only when it spans at least 4 samples and
// lies in the corridor (inclusive). scratch has n places. 1 written, else 0.
std::int16_t corridorRoundCornerOnce(const double* t, const double* lower, const double* upper, double* v,
                                     std::int32_t n, std::int32_t a, std::int32_t b, std::int32_t c, double f,
                                     double* scratch);

// (1-u)^2 P0 + 2u(1-u) P1 + u^2 P2. 1.
std::int16_t quadBezierPoint(const ChainPoint& p0, const ChainPoint& p1, const ChainPoint& p2, double u,
                             ChainPoint& out);
// y of the curve where its x equals x, for a curve whose x rises from P0 to P2: the point at the linear
// guess of u when its x lies within tol, else bisection on u until it does or the interval is below 1e-9
// (the last point's y). 1.
std::int16_t quadBezierAtX(const ChainPoint& p0, const ChainPoint& p1, const ChainPoint& p2, double tol, double x,
                           double& y);
// y[i] of the curve at x[i]: the ends exactly P0.y and P2.y, the inner ones with tolerance 1e-6. 1; -1 for
// m < 2.
std::int16_t quadBezierSample(const double* x, std::int32_t m, const ChainPoint& p0, const ChainPoint& p1,
                              const ChainPoint& p2, double* y);

}  // namespace kx
