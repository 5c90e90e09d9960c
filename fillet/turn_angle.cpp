#include "fillet/turn_angle.h"

#include <algorithm>
#include <cmath>

#include "collision/path_refine.h"
#include "fillet/fillet_state.h"
#include "geom/tolerances.h"

namespace kx {

namespace {
// From this tolerance on the limit angle no longer grows with it.
constexpr double kCoarseTolerance = 0.00999;
constexpr double kCoarseAngleDeg = 5.0;
// Limit angle in degrees per unit of tolerance below that, and its floor.
constexpr double kAnglePerTolerance = 500.0;
constexpr double kMinAngleDeg = 0.5;
}  // namespace

void pathTurnAngleSetLimit(double /*first*/, double tolerance) {
  const double deg =
      tolerance >= kCoarseTolerance ? kCoarseAngleDeg : std::max(kAnglePerTolerance * tolerance, kMinAngleDeg);
  filletState().turnAngleLimit = std::cos(deg * kPi / 180.0);
}

std::int32_t pathTurnAngleTest(const PathPointList* path, const CutterGeometry* /*cutter*/, double /*length*/, int i,
                               int j, int k, double /*angle*/) {
  return pathTurnTestLimit(path, i, j, k, filletState().turnAngleLimit);
}

}  // namespace kx
