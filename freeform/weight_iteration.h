// The weight iteration of the free-form fitter: where its rational cubic spline cuts a corner of the
// control polygon and leaves the corridor, control-point weights are raised (pulling the curve onto its
// polygon) or lowered (pushing it away), piece by piece, until the piece lies inside. Reentrant: the work
// arrays live for one call, and only the spline's weights are written.
#pragma once

#include <cstdint>

#include "freeform/freeform_records.h"
#include "orient/corridor.h"

namespace kx {

// Pieces r = 0 .. breakCount/2 run from control point s to e and over the samples sa .. sb, where s, sa
// are the vertex and sample index of break 2(r-1) (0 for the first piece) and e, sb those of break 2r (the
// last piece ends at the last control point and the corridor's last sample). Every weight starts at 1.0.
// A piece outside the corridor gets up to ten trials: a probe that gives the control points marked by its
// violations the factor 256 (raising) and, when that fails, 1/256 (lowering); after a successful probe
// the factor grows 2, 4, 8 ... (or shrinks 0.5, 0.25 ...) on the probe's marks until the piece lies
// inside; after two failed probes raising and lowering alternate, the marks renewed from each trial's
// violations and the factor damped whenever the marks flip back to those of two steps before. The
// weights found for a piece stay. polygon holds spline.count points (x, y, z); the index lists hold
// breakCount entries (null for none). range (may be null) receives (s - min(s, 3), e) before each piece.
// Svec is not read. 1 every piece inside; 0 a piece stayed outside (range names it, weights as its last
// trial left them), bad arguments (no weights, fewer than 2 control points, an index list missing or out
// of range) or no memory.
std::int16_t freeFormWeightIteration(const FreeLineCorridor& corridor, FreeSplineRecord& spline, const double* polygon,
                                     const std::int32_t* vertexIndex, const std::int32_t* sampleIndex,
                                     std::int32_t breakCount, double eps, const double* Svec, std::int32_t* range);

}  // namespace kx
