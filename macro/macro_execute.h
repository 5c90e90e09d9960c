// Macro execution over the part: an approach or retract macro traced with the cutter so that the tool
// follows the part instead of the macro's nominal points, its trace tested against the holder, the tool
// linked to its entry and the trace (or, untraced, the macro's own points) emitted. Also the helix test
// of path emission and the traces the macro placement tests for clearance. Host's thread only (the
// emitter state, the engine's offset and check option are process-wide).
#pragma once

#include <cstdint>

#include "collision/facet_model.h"
#include "geom/path_list.h"
#include "macro/macro_path.h"
#include "settings/run_settings.h"

namespace kx {

// Executes an approach (mode 1) or retract (mode 2) macro. linkNear -1: no link to the macro's entry;
// 0 or 1: the near flag of that link. With a target the tool is linked to it after the macro. The links
// it makes see nearAxisLink 0 (the caller's record is not changed). The approach or retract feed it
// switches on is off again, and a macro feed it pushes popped, on every way out.
// 0 success; -2 the holder check left nothing of the trace; -3 a move failed; -4 the retract's exit would
// touch the part (message 5501); or a link's negative result.
// Decided here: without a trace a retract has no entry to move to; a link asked for (linkNear >= 0, which
// path emission never asks of a retract) goes to its first point.
int retractWithCollisionTest(const MacroPath* macro, const FacetModel* partModel, int linkNear, const double* target,
                             const FiveAxisSettings& settings);

// The macro traced over a triangle model: the cutter driven along the macro's profile (an approach read
// from its far end toward the pass) over a copy of the part model, clamped to the profile with a trace
// mode, tool axes from the link axis (approach) or the current axis (retract) or, for a macro with axes,
// interpolated along it; with trace mode 1 densified and turned by the part; thinned. A new path with
// axes the caller owns, or null when the profile, memory or the drive fails.
PathPointList* macroTraceOverPart(const MacroPath* macro, const FiveAxisSettings& settings,
                                  const FacetModel* partModel);
// The same for models of other kinds: the quad engine (quad-trace flag 0) or the profile's own points
// with axes lifted by the part (flag set, unless the skip-axes flag is set); the trace allowance taken
// off the copy's cutter; axes of the second position record; removed points only marked.
PathPointList* macroTraceOverPartQ(const MacroPath* macro, const FiveAxisSettings& settings,
                                   const FacetModel* partModel);

// 1 when the start kind of macroSettings is 6 and the traced full circle of its radius about p rises
// anywhere above p.z + 0.1 + the trace clearance; else 0 (also when the circle or its trace fails).
int approachHelixRises(const FiveAxisSettings& settings, const FacetModel* partModel, const double* p,
                       const MacroSettings& macroSettings);

// The macro's own points as moves of the type: an approach from its last but one point down to the first,
// a retract from the second to the last; the current axis takes the macro's axis at each point when it has
// axes. 0, or the first negative move result. Other modes emit nothing.
int macroEmitPoints(const MacroPath* macro, double referenceOffset, int moveType);

// Cuts the path before its first point whose nearest part point lies closer than d = cutter radius -
// 2 x model clearance.
void pathCutAtPartContact(const FacetModel* partModel, PathPointList* path);
// Samples t = k / n (k = 1 .. n, n = trunc(|a - b| / max(radius, 0.1)) + 1) on b + t (a - b): 0 when a
// sample's nearest part point lies closer than d (as above), else 1.
int segmentClearOfPart(const FacetModel* partModel, const double* a, const double* b);

// 1.0 below two points, else the larger of the first segment's length and 0.1.
double profileStepLength(const MacroPath* macro);
// With more than one point, maps the parameters linearly so that the first and last become the
// reference's first and last (nothing when the path's own span is below 1e-5).
void pathParamsRescale(PathPointList* path, const PathPointList* reference);

}  // namespace kx
