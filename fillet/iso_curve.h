// Tracing one half-curve of a fillet level: the ball stays on an offset platform and is moved toward the
// blade until it touches it, station by station along the platform (its meridian when rotational, its
// boundary curves when planar or ruled). Stations are refined where the curve turns or changes between
// contact and gap, and the result is mapped from the platform's local frame into the calculation frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "collision/rotational_drop.h"

namespace kx {

struct PathPointList;
struct PlatformSurface;
struct RadialBucketGrid;
struct FacetModel;

// The sweep of the ball about the platform axis at one station: start, end, centre (0, 0), two unused
// fields, ring radius and sense.
using RotationalProbe = RotationalSweep;

// Half the angle that the probe sweeps through, on either side of the blade's side of the axis.
inline constexpr double kIsoProbeHalfAngle = 1.0472;

// The probe of a ring of radius *radius: from -a to +a about +x (about -x when mirror is set), turning
// toward +y for dir > 0; sense sigma * dir with sigma = -1 when mirrored.
void probeSetupRotational(RotationalProbe* probe, const double* radius, int dir, int mirror);

// Sweeps the probe at height z against the blade (only the facets of the bucket cell of its start when
// buckets is given). 1 with out = the ball's centre at the first contact and contact = the touched facet
// point; otherwise out = the probe's end at height z, contact untouched, and the drop's result (0).
// Writes only probe, out, contact and work: calls with their own may run in parallel.
int probeContactRotational(RotationalProbe* probe, const RadialBucketGrid* buckets, const FacetModel* blade, double z,
                           double out[3], double contact[3], DropCutterWorkspace& work);

// Moves the ball from b toward a along the ruling until it touches the blade: the lift's result (1 with
// out = the ball's centre at the contact and contact = the touched point, 0 with out = a when the ruling
// is free, negative on a lift error); -1 for a and b closer than 1e-5 (out not written).
int probeContactAlongRuling(const double a[3], const double b[3], double out[3], const FacetModel* blade,
                            double contact[3]);

// A new point p between points i - 1 and i of the same kind that would make the path turn back is
// replaced by their chord midpoint: 1 then, else 0 (also when p lies within 1e-5 of either).
int isoCurveSmoothTurnBack(const PathPointList* list, int i, double p[3]);

// Removes every point closer than 1e-5 to the point before it.
void isoCurveDropCoincident(PathPointList* list);

// Traces that run side by side as tasks of one team: the count of their station samples queued or running
// as tasks. The list a trace makes is the same whichever thread samples its stations.
struct TraceTeam {
  std::atomic<int> pending{0};
};

// One half-curve on a rotational platform (kind 1) into out (a list with axes, cleared first), its
// parameter the meridian's. Points of kind 0 (contact; the axis the unit vector from the touched point to
// the ball's centre) or 2 (gap; axis (0, 0, 1)), attribute code 1, in the calculation frame. The blade
// is in the platform's local frame; buckets (may be null) a radial grid of its facets about the local
// axis. The first sampling of the stations runs in parallel (tasks of the caller's team inside a parallel
// region, else a region of its own); the list is the same at every thread count. Writes only out.
// 1; -1 with out empty for a platform without meridian, a list without axes, a blade whose maxStep is
// below 1e-5 (no station step) or when memory runs out. team (may be null: a trace alone) counts the samples
// of the traces running beside this one, and this one's.
int isoCurveTraceRotational(PathPointList* out, const PlatformSurface* p, const FacetModel* blade,
                            const RadialBucketGrid* buckets, int dir, TraceTeam* team = nullptr);

// The same on a planar or ruled platform (kind 2): the ball moves along each ruling from boundary A
// toward boundary B (the other way round for dir < 0), the parameter that of the boundaries. 1; -1 with
// out empty as above, or without both boundaries.
int isoCurveTracePlanar(PathPointList* out, const PlatformSurface* p, const FacetModel* blade, int dir,
                        TraceTeam* team = nullptr);

}  // namespace kx
