// The arcs laid onto the plan trace of a closed pass (kinds 10 and 27): the arc's run along its start
// direction becomes a run along the pass, so the macro hugs the pass in plan while it rises.
#pragma once

#include "geom/path_list.h"
#include "macro/macro_path.h"

namespace kx {

// Kind 10: the vertical arc of kind 1; then, on a closed trace (the pass, else the kept path copy; ends
// within 1e-5), each arc point i >= 1 keeps its z and takes the plan position of the trace point at its
// plan distance from point 0, counted back from the trace end for a start macro and on from the trace
// start for an end macro. Without a closed trace the plain arc stays. 1, or 0 when the arc fails or a
// lookup fails (the record is then left with point 0 only).
int macroVerticalArcOnTrace(MacroPath* macro, const double* p2, const PathPointList* pass, double length, double step,
                            double endAngle);
// Kind 27: the arc of kind 21 toward T; a given pass is kept as the path copy. On a closed trace (the
// pass, else the kept copy; ends within 0.1) each arc point i >= 1 becomes the trace point at the
// point's run along the start direction plus its rise toward T along T. With the trace-start switch on,
// p2 is first moved so that the arc leaves p1 normal to T. Without T (decided here: there is no
// direction to rise along) the plain arc of kind 1 stays, trace or not.
// 1, or 0 when the arc fails, p1 and p2 coincide for the trace-start step, a lookup fails or memory
// runs out (the record is then left with point 0 only).
int macroArcOnTrace(MacroPath* macro, const double* p2, const PathPointList* pass, const double* target, double length,
                    double step, double endAngle);
// Replaces the kept path copy by a copy of the pass's live points: 1, or -1 when memory runs out (the
// old copy is released either way).
int macroKeepPathCopy(const PathPointList* pass);

}  // namespace kx
