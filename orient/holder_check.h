// The holder check: tests the positions of a tool path (point and tool axis) against the tool-assembly
// collision model and shortens the path in place before its first colliding position. It gates every
// fillet path before output and the link and retract traces of the path emission. The per-point test
// runs in parallel; the result does not depend on the number of threads.
#pragma once

#include <cstdint>

namespace kx {

struct FiveAxisSettings;
struct HolderHit;
struct PathPointList;
struct ToolDescription;
struct HeightGrid;

// The entry. avoidFlag non-zero lets a colliding position tilt its axis free (the driver passes 0, the
// path emission the settings' avoidCollision). With an avoidance mode set (and the avoid flag) a path
// with axes goes to the head avoidance instead. 1 (or the head avoidance's result of at least 0) when
// the path is free, possibly after axis corrections; -2 after a collision (the path then ends before its
// first colliding point) or a failed head avoidance; with the re-check mode the re-check's code. hit
// (may be null) receives the hit of a tilt search that found no free axis. Takes and clears the next path
// kind (orient/head_avoidance.h) on every call.
int holderCheckPath(const FiveAxisSettings* settings, PathPointList* path, int avoidFlag, HolderHit* hit = nullptr);
// The same for a path whose kind the caller passes (3 a link, 1 a retract: the head avoidance's start and
// end constraints); the next path kind stays as it is.
int holderCheckPathOfKind(const FiveAxisSettings* settings, PathPointList* path, int avoidFlag, std::int32_t pathKind,
                          HolderHit* hit = nullptr);

// The next path kind, taken and cleared: what holderCheckPath does before its check, for a caller that
// checks elsewhere.
std::int32_t holderCheckTakeKind();
// Whether the check of a path with avoidFlag shares no state with other work of the run, so that it may
// run beside the emission of another path: the tool-length analysis (also fed by the emission's retracts)
// and the avoidances carry state from one path to the next.
bool holderCheckStandsAlone(int avoidFlag);

// The parallel check: every point but gaps is tested (a path without axes with (0, 0, 1)); a colliding
// point (any code from -2 down) is marked kHolderHit and the path is cut before the lowest such index;
// -1 (no frame for the axis) neither marks nor cuts. An axis that a tilt freed is written back. A single
// point left of a longer path is dropped too. 1 free (also for a null grid: nothing is tested), -2 cut.
int holderCheckParallel(PathPointList* path, const HeightGrid* grid, const ToolDescription* tool, int avoidFlag,
                        HolderHit* hit = nullptr);

// The re-check in path order (a path without axes with (0, 0, 1)): the count drops to the first point
// (not a gap) whose check is negative, and that code is returned; 1 when none is.
int holderCheckSequential(PathPointList* path, const ToolDescription* tool);

}  // namespace kx
