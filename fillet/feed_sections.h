// Feed sections of a closed tool path: where it passes the lead and trail edges, and the feed code that
// the driver's feed loop reads at the start of each section (code byte of PointAttr: 1 lead feed, 2 trail
// feed, 3 normal feed, 0 no change).
#pragma once

namespace kx {

struct PathPointList;
struct PolylineNode;

// One crossing of the path with an edge curve: the point index and the edge's kind (the first two edge
// curves of a list are lead edges, kind 1; the others trail edges, kind 2).
struct EdgeCrossing {
  int index;
  int kind;
};

// The first index of the smallest value that is not negative (the first of equals); -1 when none.
int indexSmallestNonNegative(const int* values, int n);
// The crossings of the four edge curves (index -1: not crossed) in path order, each with its edge's kind;
// the number of them.
int edgeCrossingsSort(const int indices[4], EdgeCrossing out[4]);
// With fewer than two crossings point 0 gets the normal feed; otherwise the kinds of the first two
// decide the codes at point 0 (only when the first crossing is not point 0) and at each crossing.
void pathSetLeadTrailCodes(PathPointList* path, const EdgeCrossing* crossings, int m);
// Clears every code, then finds where the path comes within reach of each of the first four edge curves
// (the nearer end of the path's nearest segment) and writes the feed codes there.
void pathMarkLeadTrail(PathPointList* path, const PolylineNode* edges, double reach);
// The section of the feed loop that starts at start: 0 when start >= count - 1; else *end = the first
// index after start whose code is not 0, or count - 1, and 1.
int pathSegmentNext(const PathPointList* path, int start, int* end);

}  // namespace kx
