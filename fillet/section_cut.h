// Cutting closed fillet loops at the four boundary curves: where a loop passes each curve, the four
// pieces between those crossings (side, turn, side, turn), and a whole list of loops cut in parallel
// into a SectionSet.
#pragma once

namespace kx {

struct BoundaryQuad;
struct CurveList;
struct PathPointList;
struct Polyline3D;
struct SectionSet;

// Where a path passes one boundary curve: the path's point nearest to it, on the segment (index - 1,
// index), with the path parameter and the tool axis there.
struct PathCrossing {
  double point[3] = {0.0, 0.0, 0.0};
  int index = 0;
  double param = 0.0;
  double axis[3] = {0.0, 0.0, 1.0};
};

// Point, segment and parameter of the path's nearest approach to the boundary curve (the first segment
// on a tie); the axis is left for pathCrossingAxis. 1; -1 for a path or curve of fewer than two points.
int pathCrossingFind(const Polyline3D* boundary, const PathPointList* path, PathCrossing* out);
// The crossing's axis: the axis of point index - 1 turned toward that of point index in proportion to the
// crossing's place in the segment's parameter range (that of point index when the range is below 1e-5).
// 1; -1 for a path without axes or an index outside 1 .. count - 1.
int pathCrossingAxis(const PathPointList* path, PathCrossing* crossing);

// Appends a point to a piece with the axis, attribute 0 and flag 1, its parameter the last one plus its
// distance from the last point (0 for the first point). A point within 1e-5 of the last one is skipped
// (result 0). 1 when appended; -1 when the piece cannot grow.
int pathPieceAppend(PathPointList* piece, const double point[3], const double axis[3]);
// The piece of the closed path from crossing a to crossing b into out (emptied first): a's point and axis,
// the path's points a.index .. b.index - 1 (through the path's end and start when a's parameter is not
// below b's), then b's point and axis; b's alone when both lie on one segment with a first. Both axes are
// computed first. 1; -1 for a path without axes or when out cannot grow.
int pathPieceBetween(const PathPointList* path, PathPointList* out, PathCrossing* a, PathCrossing* b);

// The closed path cut at the four ordered boundary curves of the quad: copies of the pieces from
// crossing k to crossing (k + 1) mod 4, k = 0 .. 3, appended to pieces. 1; -1 (pieces unchanged) when the
// quad is incomplete, a crossing cannot be found, a piece has fewer than two points, or memory runs out.
int pathSplitFour(const BoundaryQuad* quad, const PathPointList* path, CurveList* pieces);

// Every path of the list cut by pathSplitFour, in parallel over the paths (dynamic schedule, chunk 1,
// per-thread lists for the team that runs). out is emptied, then its four kind lists receive the pieces
// of the paths that could be cut, in the paths' order: each entry carries its path's value, and as key
// the index of its path in the input. ok is set when every path was cut; a path that could not be is
// left out of all four lists. A list that cannot be made leaves all four lists empty and ok clear.
void sectionSetBuild(SectionSet* out, const CurveList* paths, const BoundaryQuad* quad);

}  // namespace kx
