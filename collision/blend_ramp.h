// A plateau function with smooth flanks: fades a correction in and out along a path.
#pragma once

namespace kx {

// Rises from a to b over [x0, x1], holds b, falls back to a over [x2, x3]; the x may also run
// downwards (x0 > x3).
struct BlendRamp {
  double a;  // outer value
  double b;  // inner value (the plateau)
  double x0, x1, x2, x3;
};

// A new ramp the caller frees with blendRampFree, or null when memory runs out.
BlendRamp* blendRampCreate(double a, double b, double x0, double x1, double x2, double x3);
// Null allowed.
void blendRampFree(BlendRamp* ramp);
// The value of a (non-null) ramp at x; a flank shorter than 1e-5 counts as absent (b up to the plateau's end).
double blendRampEvaluate(const BlendRamp* ramp, double x);

}  // namespace kx
