// Links and the final retract over a clearance plane: the resolution mode of links with link mode 0,
// which no run selects. The tool lifts along its axis until a straight climb is free, travels at a
// safe height and comes down along the target's axis; every move is tested against the tool assembly
// first. Host's thread only (the emitter state and the collision switches are process-wide).
#pragma once

#include <cstdint>

#include "collision/facet_model.h"
#include "settings/run_settings.h"

namespace kx {

// Values and hooks of the plane resolution that nothing in a run changes; tests do, never while a
// resolution runs. The emit and feed hooks and the direct and polar modes of the cylinder resolution
// (resolveVariants) apply here too.
struct PlaneResolveVariants {
  std::int32_t startCheck = 1;  // the start and target positions are tested before anything is emitted
  double searchLimit = 5000.0;  // largest lift or height offset tried
  // Called before the clearance move of an approach with the clearance position, its axis, its height,
  // the reference offset and the settings.
  void (*clearanceHook)(const double* point, const double* axis, double height, double referenceOffset,
                        const FiveAxisSettings& settings) = nullptr;
  std::int32_t approachStopsAtClearance = 0;  // an approach ends after its clearance move
};
PlaneResolveVariants& planeResolveVariants();

// The entry: an approach (target only), a retract (start only), or a link (both: the short link with the
// rapid infeed 1, start and target within the maximum clearance distance and axes within the maximum
// distance angle, else the full link over the clearance height). The collision switches of the
// resolution are set for the call and restored on every exit. 1 done, 0 nothing to do, -2 unsolvable
// (a search reached the limit or an end is in collision; callers report -4), -3 a move failed. The moves
// sent before a failure stay; the final-retract layer and every feed pushed are closed or popped on
// every exit.
int linkResolveCollision(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                         const double* target, const double* startAxis, const double* targetAxis);

int linkApproachResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* target,
                        const double* targetAxis);
int linkRetractResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                       const double* startAxis);
int linkShortResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                     const double* target, const double* startAxis, const double* targetAxis);
int linkFullResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                    const double* target, const double* startAxis, const double* targetAxis);

// 1 when the tool is free at p with the axis: the cutter of a model copy with its allowance reduced by
// the model clearance, and the assembly at the point; -2 otherwise.
int resolveStartFree(const FacetModel* partModel, const FiveAxisSettings& settings, const double* p,
                     const double* axis);
// How far the tool at p must first move along its axis a before the straight climb (shifted back by the
// approach distance) up to zLimit is free, tried in multiples of step: 1 with s (0 when p lies above
// zLimit), -2 when the search limit is reached.
int resolveLiftDistance(const FacetModel* partModel, const FiveAxisSettings& settings, const double* p, const double* a,
                        double zLimit, double step, double* s);
// The lowest height from *h up (to the tolerance) at which the straight move from `from` to `to` (both at
// that height, shifted back by the approach distance along their axes) is free: 1, or -2.
int resolveHeightSearch(const FacetModel* partModel, const FiveAxisSettings& settings, const double* from,
                        const double* to, const double* fromAxis, const double* toAxis, double tolerance, double* h);
// How far p must be raised along a so that the tool there (shifted back by the approach distance) is
// free: 1 with e, or -2.
int resolvePlaneOffset(const FiveAxisSettings& settings, const double* p, const double* a, double tolerance, double* e);

}  // namespace kx
