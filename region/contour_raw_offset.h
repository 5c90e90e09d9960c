// First stage of a contour offset: every segment moved by d to one side and consecutive moved
// segments joined into a chain (concave corners trimmed, convex ones mitred or chamfered).
#pragma once

#include "geom/segment2d.h"

namespace kx {

// Convex corners whose unit directions have a dot product above 1 - g get a miter point, the
// others a chamfer. g is 0.02 by default and 1.02 in corner mode 1 (every corner mitred).
constexpr double kCornerThresholdDefault = 0.02;
constexpr double kCornerThresholdMiter = 1.02;

// Results of contourRawOffset.
enum RawOffsetStatus : int {
  kRawOffsetFailed = 0,     // a segment without direction or a failed corner join: output unusable
  kRawOffsetComplete = 1,   // complete
  kRawOffsetGap = -1,       // complete, a concave corner left a gap of 0.06 or more
  kRawOffsetOverlap = -2,   // complete, first and last segments of a closed contour overlap collinearly
  kRawOffsetReversal = -3,  // complete, but the contour runs straight back on itself somewhere
};

// Moves the n segments of `contour` by d (side 1: left of the direction of travel, else right)
// into `output` (room for 2n segments) and writes the count. Returns a RawOffsetStatus.
int contourRawOffset(double d, const Segment2D* contour, int n, Segment2D* output, int* outCount, int side,
                     double cornerThreshold);

// Joins the offsets of consecutive segments a and b at a convex corner. On success a becomes its
// offset ending at the corner, b its offset starting there, and join runs from a's new end to b's
// new start. A CornerJoin.
enum CornerJoin : int {
  kCornerChamfer = 1,  // join is the chamfer segment
  kCornerMiter = 2,    // join is one point
  kCornerFailed = -1,  // no direction or no join
};
int contourCornerJoin(Segment2D* a, Segment2D* b, double d, Segment2D* join, int side, double cornerThreshold);

// Removes segments whose ends agree within 1e-4 per coordinate; the new count.
int contourDropDegenerate(Segment2D* segments, int count);

}  // namespace kx
