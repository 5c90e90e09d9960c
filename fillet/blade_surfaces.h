// Which surfaces of a blade file carry its edges, and which of their parameter directions runs along
// the hub: the one along which the distance of their boundaries from the hub varies least.
#pragma once

#include "geom/mat4.h"
#include "nurbs/surface_record.h"

namespace kx {

class MeridianPolyline;
struct PlatformSurface;

// Samples at the fractions k / 10 (k = 0 .. 10) along dir with the other parameter at the fraction
// `fixed`, in the calculation frame: the largest minus the smallest distance to p.
double surfaceBoundarySpreadToPoint(const SurfaceRecord* s, double fixed, int dir, const double p[3]);
// The same against a meridian: each sample is first mapped into the meridian's (the hub's local)
// frame by calcToLocal; the distances are meridianClosestPoint's signed ones.
// A sample that cannot be evaluated is left out of either spread; 0.0 without samples.
double surfaceBoundarySpreadToMeridian(const SurfaceRecord* s, double fixed, int dir, const MeridianPolyline* m,
                                       const Mat4& calcToLocal);

// 1 when the distance to the hub varies at least as much along direction 0 (u) as along direction 1
// (v), taking the larger of each direction's two boundaries; else 0. Distances go to the meridian of a
// rotational hub, otherwise to the hub's origin. hub must not be null.
int surfaceHubSideDirection(const PlatformSurface* hub, const SurfaceRecord* s);

// The two blade surfaces whose boundaries become edge curves, and for each the direction that runs away
// from the hub (side = 1 - surfaceHubSideDirection), along which it is sampled. Sizes: the area, or the product of the
// two boundary lengths when the area cannot be computed. Two surfaces: both; more: the first and the last when every
// size is within 0.85 of the largest, else the largest and the largest of the others (the first of equals). 2; 1 for a
// single surface (both indices 0); -1 for an empty list, a null argument or no memory.
int bladeSurfacesPick(const SurfaceRecordList* list, const PlatformSurface* hub, int index[2], int side[2]);

}  // namespace kx
