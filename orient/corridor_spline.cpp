#include "orient/corridor_spline.h"

namespace kx {

std::int16_t corridorSplineStage(const double*, const double*, const double*, double*, std::int32_t, std::int16_t) {
  return 0;
}

}  // namespace kx
