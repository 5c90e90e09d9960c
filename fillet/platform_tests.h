// The shape tests of a platform (hub or shroud) surface file: each reads the file's first surface,
// turns it into a rational B-spline surface and asks whether it is a surface of revolution, a plane or
// a ruled surface, handing back the shape's data in model coordinates for the platform model.
#pragma once

namespace kx {

struct Polyline3D;
struct RatBSplSurf;
struct SurfaceRecord;

// The record's net as a rational B-spline surface (weights only when the record is rational). Null for
// a missing or invalid record or when memory runs out; the caller frees it with ratBSplSurfFree.
RatBSplSurf* surfaceRecordToRatBSpl(const SurfaceRecord* s);

// Each test gives 1 on success and -1 otherwise: an unreadable file, a file without surfaces, a failed
// shape test or linearisation, no memory. Points, normals and axes are written only on success; the
// polylines may then hold part of a curve.

// Surface of revolution: the axis point and direction, and the linearised generating curve appended
// to profile (chord-length parameters). A flat disc is left to the planar test (-1).
int platformTestRotational(const char* file, Polyline3D* profile, double axisPoint[3], double axisDir[3]);
// Plane: a point of it and its unit normal.
int platformTestPlanar(const char* file, double point[3], double normal[3]);
// Ruled surface: its two boundary curves, linearised, each point inserted into a and b at its
// normalised curve parameter, so that points of equal parameter lie on one ruling.
int platformTestRuled(const char* file, Polyline3D* a, Polyline3D* b);

}  // namespace kx
