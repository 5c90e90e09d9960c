// A platform surface as a faceted model: the meridian of a rotational platform revolved into rings of
// triangles, or the strip of a ruled one triangulated between its boundaries. The contact paths test the
// cutter against it.
#pragma once

#include "collision/facet_model.h"

namespace kx {

class MeridianPolyline;
struct PlatformSurface;
struct Polyline3D;

// A triangle model of the platform, extended to the height range (a ruled one also narrowed or extended to the y
// range), in the calculation frame: a copy of the model's record (cutter, clearance) with facets, boxes and order of
// its own, no grid and no chain. extension lengthens a meridian at both ends (0 leaves it). Null for kind 0, or when
// the mesh cannot be made. Release with platformFacetModelRelease.
FacetModel* platformFacets(const PlatformSurface* p, const FacetModel* model, double extension, double zLow,
                           double zHigh, double yLow, double yHigh);
// platformFacetModelRelease for a platform of kind 1 or 2; nothing otherwise.
void platformFacetModelFree(const PlatformSurface* p, FacetModel* model);
// Frees the model's own facets and boxes, then the record. Null allowed.
void platformFacetModelRelease(FacetModel* model);

// --- steps of the above, open to the tests ---
// The meridian (extended by extension at both ends) revolved about the local z axis in the local frame,
// with facets sorted by top z and boxed. The angular step keeps every chord within the model's clearance
// of its circle. Null when the mesh cannot be made or the clearance is not positive.
FacetModel* meridianRevolveFacets(const FacetModel* model, const MeridianPolyline* meridian, double extension);
// The ring between the meridian points p0 and p1 (radius, height): 1 + trunc(2 pi / a) steps of two
// triangles, a the step angle for the smaller radius and the chord height h; the last step may overlap
// the first. 1; -1 when an append fails (the triangles so far stay) or h is not positive.
int revolveSegmentFacets(const double p1[2], TriangleMesh* mesh, const double p0[2], double h);
// The strip between two boundary curves: per interval of the curve with more points (the other evaluated at its
// parameters), two triangles per piece of its rulings, as many pieces as keep them within the model's clearance of
// the ruled surface. Sorted and boxed. Null when the mesh cannot be made.
FacetModel* ruledStripFacets(const FacetModel* model, const Polyline3D* a, const Polyline3D* b);

}  // namespace kx
