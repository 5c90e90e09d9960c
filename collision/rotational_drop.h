// How far a ball can turn about the z axis before it meets a triangle: the ball's centre runs on a
// circle of radius rho at a fixed height from a start point towards an end point, and the first
// position where it touches a facet is wanted with the touched point.
#pragma once

#include <cstdint>

#include "collision/facet_model.h"

namespace kx {

// The caller's sweep; the sweeps read it and shorten its end after each contact.
struct RotationalSweep {
  double start[2] = {0.0, 0.0};
  double end[2] = {0.0, 0.0};     // moved to the contact position after each contact
  double centre[2] = {0.0, 0.0};  // only measures the angle from start to end: the axis, (0, 0)
  double unused[2] = {0.0, 0.0};
  double ringRadius = 0.0;  // rho: the ball centre's distance from the z axis
  std::int32_t sense = 1;   // 1: growing angle (counter-clockwise seen from +z); below 1 the other sense
};

// The contact of one sweep: the touched facet point and the facet's normal there (unit, from the point
// towards the ball's centre).
struct RotationalContact {
  double point[3] = {0.0, 0.0, 0.0};
  double normal[3] = {0.0, 0.0, 0.0};
};

// What a drop leaves for its caller: the edge step it sampled with and the contact of the last drop
// through it that touched a facet. Owned by the caller, one per thread or per computation; only the
// drops given it write it. dropCutterWorkspace() is the process-wide default of the overloads without
// one, for single-thread callers only (a parallel loop passes its own).
struct DropCutterWorkspace {
  double step = 0.5;       // the edge step of the last drop through it
  RotationalContact last;  // (0, 0, 0) before any contact
};
DropCutterWorkspace& dropCutterWorkspace();

// The edge step of a ball of radius R on a model of that clearance: the half chord whose sagitta is the
// clearance, within [1e-3, 0.5].
double dropCutterEdgeStep(double R, double clearance);

// Sweeps the ball of the model's cutter radius at height z0 over the triangles of the index list (all
// of the mesh for a null list), highest top first as the loaders sort them; indices outside the mesh
// are skipped; the edges are sampled at dropCutterEdgeStep of the model. 1 when the ball touches one:
// out = its centre at the first contact, the sweep's end moved there, work.last the contact. 0 when the
// sweep is free (out = the sweep's end at height z0) or without a triangle model, cutter or mesh;
// work.last stays. work.step gets the step of every call that had a model to sweep. The drop writes
// only the sweep, out and work: calls with their own sweep and workspace may run in parallel.
std::int32_t facetModelDropCutter(const FacetModel* model, RotationalSweep* sweep, double z0,
                                  const std::int32_t* indices, std::int32_t count, double* out,
                                  DropCutterWorkspace& work);
// The same through the process-wide default workspace (single-thread callers).
std::int32_t facetModelDropCutter(const FacetModel* model, RotationalSweep* sweep, double z0,
                                  const std::int32_t* indices, std::int32_t count, double* out);
// One triangle (nine doubles): 1 when the ball of radius R touches it strictly before the sweep's
// current end (start = end: a full turn), with the centre there in position and the contact in
// contact (may be null); else 0. position is first set to the sweep's end at height z0. A level
// triangle is never touched (its rim belongs to its neighbours as well); the edges are sampled at
// step (see dropCutterEdgeStep), so the ball may reach into an edge by the sagitta of that spacing.
// Reads and writes nothing else.
std::int32_t sweepBallOnTriangle(const double* triangle, const RotationalSweep* sweep, double R, double z0, double step,
                                 double* position, RotationalContact* contact);
// The facet point of the last drop through the workspace that touched one: (0, 0, 0) before any.
void dropCutterLastNormal(const DropCutterWorkspace& work, double* out);
// The same from the process-wide default workspace.
void dropCutterLastNormal(double* out);
// The angle d in [0, 2 pi) through which a sweep of the sense turns from angle a0 to angle a; 1.
std::int32_t sweepAngleFromStart(double a0, double a, std::int32_t sense, double* d);
// The unit tangent of the circle through the sweep's start, in the sweep's sense: 1, or 0 (out
// untouched) for a start on the axis.
std::int32_t sweepStartTangent(std::int32_t sense, const RotationalSweep* sweep, double* out);

}  // namespace kx
