// A link path that leaves a point, loops once around a circle standing on the direction of travel
// and can lift its middle half.
#pragma once

#include "geom/path_list.h"

namespace kx {

// Largest number of circle points; a smaller angular step is refused.
inline constexpr int kCircularLinkMaxPoints = 100000;

// The circle starts at P1, has radius r and lies in the plane of the travel direction (P1 - P0, bent
// towards P2 - P1 when P2 is given) and the mean tool axis's part across it; it takes
// 1 + floor(2 pi / step) points and stops one step short of P1. Points up to the first quarter carry
// axis0, the last quarter axis1, the axes between are blended. With |h| >= 1e-5 the middle half is
// moved by h along the mean axis, entered and left by a copied point. Parameters are chord lengths
// from |P1 - P0|. P2 may be null.
// A new list the caller owns, or null: for coincident points, axes that cancel, a mean axis along the
// travel, a step that is not finite and positive, more than kCircularLinkMaxPoints or fewer than four
// points (no quarters), or no memory.
PathPointList* circularLinkPath(const double* P0, const double* P1, const double* P2, const double* axis0,
                                const double* axis1, double r, double h, double step);

}  // namespace kx
