// The corridor fits of the head avoidance: one smooth course of B or of C along the path parameter through
// the windows of an angle list, laid by the classic corridor fitter (or by the free-form fitter of the
// state's slot when its switch is on) in degrees, written back into the list in radians, with the section's
// tool axes rebuilt from the fitted angles. The list and its section have the same count and order and the
// list's parameters are the section's; samples a fitter adds go into both. Run on the host's thread: the
// fitters' switches and the free-form failure counter are process-wide.
#pragma once

#include <cstdint>

#include "orient/angle_list.h"
#include "orient/axis_angles.h"

namespace kx {

struct FreeLineCorridor;
struct PathPointList;

// The angle a fit moves.
enum class FitAngle : int {
  b = 0,
  c = 1,
};

// The B fit (end constraint: fit.endB, cleared). 1 when the fit succeeded; -1 when it failed, the section
// has coinciding neighbours (checked before anything changes), list and section differ in count, memory ran
// out, or a sample the fitter added could not go into both at the same index; the fitter's negative code
// (-3 crossing limits). The fitted values are written back whatever the fit answered, unless an insertion
// failed.
int angleCorridorFitB(AxisAngleList* list, PathPointList* section, FitConstraints& fit);

// The C fit proper over the C bounds and values made continuous along the list (end constraint: fit.endC,
// cleared). 1, also for an empty list; -1 for coinciding neighbours or a window wider than a turn (both
// before anything changes), a failed fit, no memory or a failed insertion; -2 when, after a successful fit,
// the slope check finds a colliding midpoint.
int angleCorridorFitCCore(AxisAngleList* list, PathPointList* section, FitConstraints& fit);

// The C fit followed by densification: between neighbouring points of kind 0 whose axes differ by at least
// step (radians), points are interpolated (angle / step, truncated, + 1 segments) in the section and the
// list, each passed through the tilt avoidance (which may tilt the section's axis; the list keeps the
// untilted angles). limit is not read. The fit's negative result; -1 when an inserted point stays in
// collision or its list entry cannot be inserted; else the last tilt result of an inserted point (0 free as
// it was, 1 or 2 tilted), or the fit's result when nothing was inserted.
int angleCorridorFitC(AxisAngleList* list, PathPointList* section, FitConstraints& fit, double limit, double step);

// 0 when two consecutive points of the section lie less than 1e-5 apart in parameter or position, else 1.
int sectionParamsDistinct(const PathPointList* section);

// 1 when no hi[i] - lo[i] exceeds one turn (beyond rounding), else 0.
int angleWindowsWithinTurn(const double* lo, const double* hi, std::int32_t n);

// For every pair of neighbouring entries whose C changes by more than 0.0651 per unit of parameter, the
// position halfway between their points with the axis of the mean C and mean B is tested. 1 free; -2 at the
// first collision.
int angleListCheckCSlope(const AxisAngleList* list, const PathPointList* section);

// The samples the fitter added (flag 1), in order, go into the section and the list, each at the index of
// its sample and the list entry's angle set to its value; then every entry's angle becomes its sample's
// value and every axis of the section is rebuilt from the entry's C and B. The corridor is in radians. -1,
// with nothing written back, when an added sample does not add exactly one point to the section and one
// entry to the list at its own index (a parameter already in the section, t outside it, no memory; the
// insertions of that sample are taken back), or when the counts do not match the corridor; else 1.
int angleCorridorWriteBack(AxisAngleList* list, PathPointList* section, const FreeLineCorridor& corridor,
                           FitAngle which);

}  // namespace kx
