// Offset of a closed polygon of points, vertex by vertex, split into its loops: the first loop that
// turns the way of the side is the offset, further such loops go onto a PointArrayStack, the others
// are dropped. Points are packed x, y pairs.
#pragma once

#include "region/point_array_stack.h"

namespace kx {

// Results of polygonOffsetRemoveLoops in place of a point count.
// No memory, too many self-intersections, a full output or a zero-length edge.
inline constexpr int kPolygonOffsetFailed = -1;
// The polygon turns the way of side and 2d exceeds its reach, or an offset corner has a neighbour
// closer than 1e-5.
inline constexpr int kPolygonOffsetCollapsed = -2;

// Orientations of pointPolygonOrientation.
inline constexpr int kPolygonCounterClockwise = 1;
inline constexpr int kPolygonClockwise = -1;
inline constexpr int kPolygonUndecided = 0;  // twice the area within 0.2

// Offsets the n points by d (side 1 left of the direction of travel, -1 right) into output (room for
// capacity points) and returns the kept loop's point count (first point repeated at the end),
// 0 when nothing is kept, kPolygonOffsetFailed or kPolygonOffsetCollapsed. The points are work space: thinned, and for
// side -1 reversed and put back in order only on a normal return.
int polygonOffsetRemoveLoops(double* points, int n, double* output, int capacity, double d, int side,
                             PointArrayStack* stack);

// kPolygonCounterClockwise, kPolygonClockwise or kPolygonUndecided; the first point is taken as a
// repeat of the last.
int pointPolygonOrientation(const double* points, int n);

// Largest distance from the first point to any other (0 for n <= 1).
double pointPolygonReach(const double* points, int n);

// Removes the earlier of two consecutive points closer than minDistance; the new count.
int pointsThin(double* points, int n, double minDistance);

}  // namespace kx
