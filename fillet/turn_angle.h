// The turn-angle test of the traced fillet paths and its adjustable limit (FilletState::turnAngleLimit).
#pragma once

#include <cstdint>

namespace kx {

struct PathPointList;
struct CutterGeometry;

// Sets the limit from the model's tolerance: a turn of 5 degrees for a tolerance of 0.00999 or more,
// else of 500 tolerance degrees, at least 0.5. first is not read. Driver's thread only, before a level
// is traced.
void pathTurnAngleSetLimit(double first, double tolerance);

// 1 when the path turns at j by the limit angle or more (the unit directions i->j and j->k have a dot
// product at or below the limit's cosine); 0 otherwise, for i, j or k outside the path, or a segment of
// 1e-5 or shorter. The cutter and the angle are not read; the length does not change the result.
std::int32_t pathTurnAngleTest(const PathPointList* path, const CutterGeometry* cutter, double length, int i, int j,
                               int k, double angle);

}  // namespace kx
