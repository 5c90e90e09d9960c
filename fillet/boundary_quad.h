// BoundaryQuad: the four boundary curves that cross every closed fillet loop around the blade, and
// their ordering along a reference loop (two sides, kinds 0 and 2, and the two turns between them).
#pragma once

#include <cstdint>

#include "geom/polyline3d.h"

namespace kx {

struct PathPointList;

struct BoundaryQuad {
  PolylinePtr curves[4];  // owned copies, c0 .. c3
  std::int32_t flag = 0;  // 1 when all four curves are present and usable
};

// Copies of the first four polylines of the list, in list order (the rest left empty); the flag is set
// when four were copied. 1; -1 when a copy fails (the quad then holds no curve and the flag is clear).
int boundaryQuadFromList(BoundaryQuad* quad, const PolylineNode* list);
// Releases the curves and clears the flag; the record itself stays the caller's.
void boundaryQuadFree(BoundaryQuad* quad);

// Puts the curves into the order in which the closed path meets them, starting with a side. With
// reorder set the two curves lying closest together become c0 and c1 and the pair reaching higher
// comes first; then each pair is turned by the way the path runs through it, reverse giving the
// opposite direction round, and the pairs exchanged when the tool axis at the crossing of c1 points
// lower than at c3. Always 1; a quad without four curves, or a path without points other than gaps and
// removed ones, is left as it is.
int boundaryQuadOrder(BoundaryQuad* quad, const PathPointList* path, int reverse, int reorder);

// The steps of the ordering.
// For every curve k: the parameter of the path polyline's nearest approach to the curve's points and the
// path's tool axis there ((0, 0, 0) for a path without axes). Four iterations in parallel, each writing
// only its own slot.
void boundaryCrossingsParallel(const BoundaryQuad* quad, const Polyline3D* pathPolyline, const PathPointList* path,
                               double params[4], double axes[4][3]);
// Exchanges the pairs (c0, c2) and (c1, c3) when c1 reaches no higher than c3 (largest z of the points).
void boundaryQuadHighFirst(BoundaryQuad* quad);
// Exchanges the pairs, curves and axes, when the axis at c1 has a smaller z than the axis at c3.
void boundaryQuadAxisSwap(BoundaryQuad* quad, double axes[4][3]);

}  // namespace kx
