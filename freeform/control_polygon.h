// The control polygon of the free-form fitter's spline, in the corridor plane (x the corridor parameter,
// y the value, z 0): built along the provisional values through the free interval of a corridor, with
// the tangent runs at its ends, a pair of close vertices around every place where the values cross a
// reference sequence (the breaks), and its clamped cubic knots; and the later splitting of its long legs.
// Outputs are the caller's afterwards, each exactly as long as its count and null at count 0. Reentrant;
// the builder changes only the outputs and the corridor it is handed.
#pragma once

#include <cstdint>
#include <memory>

#include "orient/corridor.h"

namespace kx {

// Builds the polygon over the samples first .. of corridor. The arrays ref, values, lower and upper hold
// nAll samples from first on (lower and upper are the corridor's own arrays at first); last is the free
// interval's last sample, its end run (if any) follows. startX/startY (startCount points) and endX/endY
// (endCount points) are the tangent runs, count 0 for none. tol: the slope change that makes a vertex;
// minLeg: how far the last vertex must lie off the leg into a crossing for that leg's start to become a
// vertex; parameterKnots: knots by x steps instead of leg lengths; cornerFlag != 0: an S-bend at the
// start gets a break pair on its middle leg (those two vertices may step back in x on a steep leg).
// Outputs: polygon (count vertices x, y, 0), breaks (breakCount parameters, in pairs), knots (count + 4).
// Legs of 10 or more get a middle vertex; where no sample lies near the middle the corridor gains a
// sample there (flag 1, limits interpolated). ref and values are not extended by it, and the corridor's
// arrays may move: lower and upper are not read after such an insertion, the caller reads the corridor
// again. 1 built; 0 no memory (outputs empty, the corridor may hold samples added before the failure);
// -1 bad arguments (null arrays or corridor, nAll < 2, last outside first .. first + nAll - 1; outputs empty).
std::int16_t freeFormBuildPolygon(double tol, double minLeg, const double* startX, const double* startY,
                                  std::int32_t startCount, const double* endX, const double* endY,
                                  std::int32_t endCount, FreeLineCorridor* corridor, const double* ref,
                                  const double* values, const double* lower, const double* upper, std::int32_t nAll,
                                  std::int32_t first, std::int32_t last, std::unique_ptr<double[]>& polygon,
                                  std::int32_t& count, std::unique_ptr<double[]>& breaks, std::int32_t& breakCount,
                                  std::unique_ptr<double[]>& knots, std::int32_t& knotCount,
                                  std::int32_t parameterKnots, std::int32_t cornerFlag);

// Splits the legs P(i-1) -> P(i), rangeFirst <= i <= rangeLast, that are longer than both factor times the
// mean leg and floorLength, at their middles. The mean is the sum of the legs ending at vertices
// max(1, rangeFirst) .. min(count, rangeLast) - 1, divided by count - 1. Each of the runCount control-point
// indices in runIndices whose vertex lies beyond a new middle (in x) grows by 1. The knots are rebuilt
// (count + 4, by leg lengths). 1; 0 for a polygon of fewer than 2 vertices or no memory (nothing changed).
std::int16_t freeFormSplitLongLegs(std::unique_ptr<double[]>& polygon, std::int32_t& count, std::int32_t rangeFirst,
                                   std::int32_t rangeLast, double factor, double floorLength, std::int32_t* runIndices,
                                   std::int32_t runCount, std::unique_ptr<double[]>& knots, std::int32_t& knotCount);

}  // namespace kx
