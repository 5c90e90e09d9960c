// Where the closed tool paths pass the blade's edges: every path started at the same edge, a point with
// its own tool axis inserted where each path passes each edge, and the sections between those points
// resampled to common point counts with their axes blended.
//
// Edge curves lie on the blade; the working edges are their copies moved toward the paths, which they
// pass closely without touching: a path's crossing with an edge is its nearest approach to the working
// edge, and the axis there points from the edge curve's nearest point to the path's.
#pragma once

#include "geom/polyline3d.h"

namespace kx {

struct CurveList;
struct PathPointList;

// The head node of both lists moved to their ends (a list of fewer than two nodes stays).
void polylineListRotate(PolylineListPtr* list, PolylineListPtr* parallel);

// The crossing of the path with the working edge: the parameter of the path's nearest approach to it,
// interpolated on the path segment there. 1; 0 when the edge touches the path (nearer than 1e-5); -1 for
// a path or edge of fewer than two points, or a path segment shorter than 1e-5.
int pathEdgeCrossing(const PathPointList* path, const Polyline3D* workEdge, double* t);
// The unit direction from the edge curve's point nearest to the path to the path's point nearest to it.
// 1; -1 when they lie nearer than 1e-5 or a list has fewer than two points.
int pathEdgeDirection(const PathPointList* path, const Polyline3D* edge, double d[3]);

// Takes the working edges, finds the first path's crossings with each pair of working edge and edge
// curve, and chooses the edge that starts the paths: of the two crossings that begin the largest gaps
// to the next one, the one whose axis points higher (one candidate: that one; none: no rotation). Both
// lists are rotated to begin with it, and every path is made to start at its crossing with the new
// first working edge (parameters by chord length). The rotated working edges; null (the working edges
// freed) when there are none, when a working edge touches a path, for a degenerate path segment, or when
// memory runs out; the edge curves then stay rotated as far as they were.
PolylineListPtr pathsStartAtEdge(CurveList* paths, PolylineListPtr workEdges, PolylineListPtr* edges);

// Clears the flags of every path, then gives each path a flagged point with its own axis at its crossing
// with each of the first four edge pairs (point 0 for the first, where the path starts): the direction
// from the edge curve, laid into the plane x = 0 when it points the wrong way along x for the side, and
// turned to 0.7583 from +-X (X = (1, 0, 0), (-1, 0, 0) when side < 0) when it lies nearer to X than
// pi/2 - 0.7583. The last point repeats the first's axis and flag. Then the sections are resampled: with
// common set, to the largest count over all paths for the tolerance, so every path has the same number
// of points per section; without, spread evenly per path. Their axes are blended. 1; -1 without working
// edges or with fewer than four edge curves (nothing but the flags changed), when a working edge touches
// a path, for a degenerate segment or direction, or when memory runs out.
int pathsAxesAtEdges(CurveList* paths, const PolylineNode* workEdges, const PolylineNode* edges, int side, int common,
                     double tolerance);

}  // namespace kx
