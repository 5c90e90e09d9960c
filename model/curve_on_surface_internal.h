// The point projection of model/curve_on_surface.cpp, declared for its tests and benchmark only; no
// other code calls it.
#pragma once

#include "model/curve_on_surface.h"
#include "nurbs/surface_deboor.h"

namespace kx::curve_on_surface {

// The projection of one point onto one record (nurbsSurfaceProjectPoint unless a test counts calls).
using SurfaceProjector = int (*)(const SurfaceRecord* record, const SurfaceProjection* start, const double* target,
                                 SurfaceProjection* result, ProjectionMode mode);

// Finds the surface of every point of the curve's first node, in world coordinates, and fills the
// point's vectors, surface index and flat flag. Results as curveOnSurfaceProjectFile (no -1 of its own).
int projectPointsOnSurfaces(CurveOnSurface* curve, const SurfaceRecordList& list,
                            SurfaceProjector project = nurbsSurfaceProjectPoint);

}  // namespace kx::curve_on_surface
