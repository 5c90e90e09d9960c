// Edits of an index range of a tool path: replacing it by the points of another list, reversing the
// parameters of a list, and inserting an interpolated point with its turned axis.
#pragma once

#include "geom/path_list.h"

namespace kx {

// Replaces points first..last (inclusive) of path by the points of source, in source's stored order,
// whichever way either list's parameters run. The new points get source's parameters mapped linearly
// from its first and last point onto the path's parameters at first and last (a one-point source lies
// at the parameter of first); source's attributes, axes and flags go with them ((0, 0, 1) and 0 when
// source has none). Every other point keeps its parameter. An empty source only removes the range.
// 1; -1 with the path unchanged for a bad range, a source of two or more points whose end parameters
// differ by less than 1e-12, or no memory.
int pathReplaceSection(PathPointList* path, int first, int last, const PathPointList* source);

// Reverses the order of the parameter array alone.
void pathParamsReverse(PathPointList* list);

// Inserts the point at parameter t (unless one lies within 1e-5 of it) with the axis turned between its
// neighbours' axes, which is also written to axis. 1, or 0 for a list without axes or t outside it.
int sectionInsertAt(PathPointList* list, double t, double axis[3]);

}  // namespace kx
