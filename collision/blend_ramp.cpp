#include "collision/blend_ramp.h"

#include <cmath>
#include <new>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Flanks shorter than this are no flanks, and x within it of an end counts as outside.
constexpr double kRampTol = kGeomTol;

}  // namespace

BlendRamp* blendRampCreate(double a, double b, double x0, double x1, double x2, double x3) {
  return new (std::nothrow) BlendRamp{a, b, x0, x1, x2, x3};
}

void blendRampFree(BlendRamp* ramp) { delete ramp; }

double blendRampEvaluate(const BlendRamp* ramp, double x) {
  const BlendRamp& r = *ramp;
  // Mirrored for a descending ramp, so one set of comparisons serves both directions.
  const double sigma = r.x0 < r.x3 ? 1.0 : -1.0;
  const double X = sigma * x;
  if (X < sigma * r.x0 + kRampTol) return std::fabs(r.x1 - r.x0) < kRampTol ? r.b : r.a;
  if (X >= sigma * r.x3 - kRampTol) return std::fabs(r.x3 - r.x2) < kRampTol ? r.b : r.a;
  if (X <= sigma * r.x1) return smoothStep7Blend(x, r.x0, r.x1, r.a, r.b);
  if (X >= sigma * r.x2) return smoothStep7Blend(x, r.x2, r.x3, r.b, r.a);
  return r.b;
}

}  // namespace kx
