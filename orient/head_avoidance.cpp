#include "orient/head_avoidance.h"

#include "orient/orient_state.h"

namespace kx {

void avoidanceSetNextPathKind(std::int32_t kind) { orientState().nextPathKind = kind; }
std::int32_t avoidanceNextPathKind() { return orientState().nextPathKind; }

int toolAxisAvoidHeadCollision(PathPointList* /*path*/, const FiveAxisSettings* /*settings*/) {
  orientState().nextPathKind = 0;
  return -2;
}

}  // namespace kx
