// Contact test of two triangles in doubles by separating axes.
#pragma once

#include "geom/tolerances.h"

namespace kx {

// Two vertices coincide when every coordinate differs by less than this.
inline constexpr double kTriTriCoincident = kGeomTol;

// 1 when the triangles p and q (nine doubles each) touch or overlap, else 0. Touching
// counts as contact (a shared vertex or edge). A triangle collapsed to a point touches
// nothing; two triangles that each have a coinciding vertex pair never touch.
int triTriIntersect(const double p[9], const double q[9]);

}  // namespace kx
