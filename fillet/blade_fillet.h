// The fillet computation: the driver's set-up of platforms, part, tool assembly and blade, the fillet
// levels and the closed paths made from them with their edge crossings, their lead paths and tool axes,
// and the loop that checks each path against the holder, lifts it out of the part and emits it.
#pragma once

#include "collision/path_refine.h"

namespace kx {

struct FiveAxisSettings;
struct FacetModel;
struct FilletRunState;

// Test seams of the driver, in one record: nothing in a run changes them; tests do, between runs.
using PathLiftFn = std::int32_t (*)(const FacetModel*, const LiftCandidateIndex*, PathPointList*, double,
                                    const std::int32_t*, std::int32_t, const AxisPathSettings*, std::int32_t);
struct BladeFilletVariants {
  PathLiftFn lift = facetModelRefinePathIndexed;  // the lift of every path out of the part
};
BladeFilletVariants& bladeFilletVariants();

// 1 success; -1 failed set-up or the part model loader's code; -2 a stop the host asked for or a
// failed level (the paths built are still emitted), a holder collision (the colliding path and the
// entries before it are not emitted), or a path that could not be lifted out of the part or emitted
// whole (reported; the other paths are still emitted). With both edge feeds set, the sections along the
// blade's edges go out at them (the NC feed stack pushes the feed each replaces). Every exit frees the run
// state, the part model's facets and the height grid (the settings' pointer is null afterwards) and clears
// the feed-stack mode it set.
int bladeFilletCompute(FiveAxisSettings* settings, FacetModel* partModel);

// The steps after the levels, on the run state s: one closed path per level; edge curves from the levels
// when none were given, and their working copies, moved over the blade toward the last path; with
// *RVT7_IPOL the boundary-surface axes, else (or where those cannot be built) every path started at an
// edge with its axes set at the edges when there are working edges; section parameters in step. side: the
// profile's side of the blade. 1; -1 when memory runs out.
int bladeFilletPathsAndEdges(FilletRunState& s, const FiveAxisSettings* settings, int side);

}  // namespace kx
