// The straight runs of the free-form corridor fitter at the ends of its working corridor: from the start
// value along the start direction and from the end value back along the end direction, each stopped
// where it would come closer than a margin to a limit, with samples added where a run ends between
// samples or a steep direction needs a near-vertical step; and the level windows, the band of constant
// values that stays inside the limits from each end inwards. Reentrant: the corridor is the caller's.
#pragma once

#include <cstdint>

#include "orient/corridor.h"

namespace kx {

// Per end ([0] the start, [1] the end) the band [lower + margin, upper - margin] swept from that end
// inwards until it closes.
struct FreeFormLevelWindows {
  std::int32_t closing[2] = {0, 0};  // the sample where the band closed; the end's own sample when it never did
  double level[2] = {0.0, 0.0};      // the constant value chosen for that end
  double lower[2] = {0.0, 0.0};      // the band's lower value (largest lower + margin swept)
  double upper[2] = {0.0, 0.0};      // the band's upper value (smallest upper - margin swept)
};

// The free interval between the runs, i0 .. i1 (sample indices of the working corridor), its end values,
// and whether the runs added samples to the corridor or moved a sample onto a run.
struct FreeFormRuns {
  std::int32_t i0 = 0;
  std::int32_t i1 = 0;
  double yFirst = 0.0;
  double yLast = 0.0;
  bool changed = false;
};

// Lays the end runs into the samples firstIndex .. lastIndex of w: the start value ys with the start
// direction svec (used when hasStart), the end value ye with evec (used when hasEnd); the directions as
// `freeFormEndConditions` leaves them. The runs keep the margin d from the limits; the windows are swept
// with the margin x. w's values at firstIndex and lastIndex hold ys and ye on entry, as the fitter's entry
// wrote them: a steep start keeps the first, and the start run reads the second when its line never
// leaves. w's values are rewritten along the runs and at both ends; every sample added
// (flag 1, limits interpolated) makes lastIndex one larger, firstIndex stays.
// 2 when the runs changed w (runs.changed), 1 when they did not; 0 on failure: an end value outside its
// limits where its line is walked, a limit intersection that fails, a run shorter than 0.35, a sample
// that could not be added, a direction flagged but null, or a range outside w. Samples added before a
// failure stay in w.
std::int16_t freeFormTangentRuns(FreeLineCorridor& w, double ys, const double* svec, bool hasStart, double ye,
                                 const double* evec, bool hasEnd, double d, double x, std::int32_t firstIndex,
                                 std::int32_t& lastIndex, FreeFormRuns& runs, FreeFormLevelWindows& windows);

}  // namespace kx
