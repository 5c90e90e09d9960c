// Start and end alignment of the free-form corridor fitter. After the limits are narrowed, the working
// corridor's values (fitted inside the narrowed limits) and the provisional values may leave the start in
// different directions. Where they leave on the same side of the start direction the provisional start is
// kept and blended into the values; where they part, the start line is laid again between the values and
// the limit they bend away from, the narrowed limit near the first contact run is moved onto that line and
// the values are fitted again. The end likewise, mirrored. The value fits read the process-wide switches of
// orient/corridor_fit_state.h and freeform/freeform_debug.h; nothing else outside the arguments is touched.
#pragma once

#include <cstdint>

#include "freeform/limit_narrowing.h"
#include "freeform/tangent_runs.h"
#include "orient/corridor.h"

namespace kx {

// Aligns the samples s .. e of w. svec and evec are unit directions as the end conditions leave them
// (used with hasStart, hasEnd); l1, u1 the shrunk and lw, uw the narrowed limits, y1 and y2 the provisional
// values, all with an entry per sample of w. runs.i0 and runs.i1 bound the free interval and may move.
// Changes w's values, lw, uw, y2 and runs.i0 / runs.i1. runList (may be null) is the caller's scratch for
// the contact runs.
// 1 aligned (also with neither direction: nothing changes); 0 when a fit fails, a same-side free interval
// has fewer than two samples, a line walk does not answer 1, no complete contact run is found where the
// sides part, or for a range outside w, a direction flagged but null, or no memory. w may then be partly
// changed.
std::int16_t freeFormAlignEndLimits(FreeLineCorridor& w, std::int32_t s, std::int32_t e, double ys, const double* svec,
                                    bool hasStart, double ye, const double* evec, bool hasEnd, const double* l1,
                                    const double* u1, double* lw, double* uw, FreeFormRuns& runs, const double* y1,
                                    double* y2, FreeFormRunList* runList = nullptr);

}  // namespace kx
