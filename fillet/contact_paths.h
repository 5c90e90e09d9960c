// Contact paths: the innermost path pushed sideways, along x toward the contact side, as far as the
// cutter can go before it meets the contact profile or, inside the profile's outline, the platform;
// the following paths share that push with falling weight, and every moved point rests on the blade.
#pragma once

#include "geom/containers.h"

namespace kx {

struct CurveList;
struct FacetModel;
struct PathPointList;
struct Polyline3D;

// Sets the contact model's reach and the side (the process-wide state of the fillet computation) and,
// for this call only, the nearest-point search to the nearest facet; then finds the sideways shift of every point of
// path 0, moving it there, and shifts paths 1 .. N - entryCount - 1 by that shift times a share falling linearly to 0;
// the entry paths stay. 1, or the first negative result of the shift search (path 0 then partly moved, the others not)
// or of a path's shift.
int contactPathsBuild(CurveList* paths, const Polyline3D* guide, const FacetModel* blade,
                      const FacetModel* contactModel, const FacetModel* platformFacets, double reach, int side,
                      int entryCount, double sideAngle);

// The lift that the contact model's cutter at p needs along dir, searched from the contact reach back
// along dir; 0.0 when none (or the lift fails).
double contactModelLiftAlong(const double dir[3], const double p[3], const FacetModel* contactModel);
// The guide's consecutive points as (y, z) segments; null when memory runs out (an empty list for a
// null guide or one point).
Segment2List* guideSegmentsYZ(const Polyline3D* guide);
// 1 when (p.y, p.z) lies inside the guide's outline, else 0 (also without a guide).
int pointInsideGuide(const Segment2List* guide, const double p[3]);
// The shift m along -X of p (by bisection to 0.001, at most 1.1 blade cutter radii) that leaves the
// contact model's cutter along turned untouched and, where the platform's cutter meets the platform,
// outside the guide (a guide without a segment, or none, has no outside: the platform stops the cutter
// everywhere); each candidate rests on the blade along axis. 1: p moved to the last free place,
// *shift = m; 0: p unchanged and *shift 0 (p already needs more than 0.1 of lift from the contact
// model, or the whole reach is free); -1: resting on the blade failed.
int contactOffsetFind(double p[3], const double X[3], const double axis[3], const double turned[3],
                      const FacetModel* blade, const FacetModel* contactModel, const FacetModel* platformFacets,
                      const Segment2List* guide, double* shift);
// contactOffsetFind for every point of first (in place, in parallel), each with its axis turned toward
// X = (contact side, 0, 0) by at most sideAngle; the shifts go to the first component of c's axes (c a
// copy of first). 1, the first negative result by point, or -1 when memory runs out.
int contactOffsetsCompute(const Polyline3D* guide, PathPointList* first, PathPointList* c, const FacetModel* blade,
                          const FacetModel* contactModel, const FacetModel* platformFacets, double sideAngle);
// Every point of path moved along -x by the contact side times share times c's shift interpolated at
// its parameter (the nearer end's beyond c's range), then rested on the blade along its axis; points
// run in parallel. 1; -1 for an empty c or a path without axes (nothing moved).
int contactPathShift(PathPointList* path, const PathPointList* c, double share, const FacetModel* blade);

}  // namespace kx
