#include "orient/tilt_avoidance.h"

namespace kx {

int tiltAvoidPath(PathPointList* /*path*/, CompExp5xData* /*liftObject*/, const FiveAxisSettings* /*settings*/) {
  return 0;
}

}  // namespace kx
