// Links between passes: how the tool gets from where it stands (the emitter's last position and current
// axis) to a target with the link axis. A near link is traced straight (or along the smooth link curve)
// over the part; every other link, and a near link whose trace rises too high, goes through the
// clearance. Host's thread only.
#pragma once

#include <cstdint>

#include "collision/facet_model.h"
#include "geom/path_list.h"
#include "settings/run_settings.h"

namespace kx {

// Brings the tool to target with the link axis; next is the point after the target (the smooth curve's
// arrival direction). 0 success (also when nothing had to move), -1 no collision-free circular link,
// -3 a move failed, -4 an unsolvable collision, or the clearance link's negative result.
int linkFindCollisionFreeMacro(const double* target, const double* next, int near, const FiveAxisSettings& settings,
                               const FacetModel* partModel);

// The link through the clearance from the last position (none when no position is valid) to target, or
// without a target the retract to the clearance: with link mode non-zero the cylinder resolution (or the
// plain moves while the resolution is off), with link mode 0 the plane resolution in a "link" layer
// with the reduced feed off. The resolutions' -2 is reported as -4; otherwise their result.
int linkViaClearance(const FiveAxisSettings& settings, const FacetModel* partModel, const double* target,
                     double clearance, double referenceOffset);

// A circular link from `to` (arriving from `from`) back round to it, its axes turning from fromAxis to
// toAxis: circularLinkPath with radius r, lift h and the settings' clearance-arc step as angular step.
// Rejected (null) when, with the collision check on, the cutter (its radius less three model
// clearances) placed at an inner point sits more than three clearances above it, or when the holder
// check shortens it. middle is passed on (may be null).
PathPointList* linkCircularPath(const double* from, const double* to, const double* middle, const double* fromAxis,
                                const double* toAxis, double radius, double lift, const FacetModel* partModel,
                                const FiveAxisSettings& settings, int avoidFlag);

// The clearance moves of a run without the collision resolution, in a "link" layer closed on every exit:
// out to the clearance, on an arc about the part's axis, in to the target, all tested at the dense step
// before the first goes out. 0; -2 when a move is not free (nothing sent); -3 when a move failed.
int linkViaClearancePlain(const FiveAxisSettings& settings, const double* target, double clearance,
                          double referenceOffset);
// From a valid position out to the lift and the clearance radius: the last move's result (0 without a
// position); -2 with the unsolvable-retract message when the way out, tested at the dense step, is not free.
int retractToClearancePlain(const FiveAxisSettings& settings);

}  // namespace kx
