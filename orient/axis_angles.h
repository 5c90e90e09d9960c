// Tool-axis angles (B the tilt from +Z, C the direction of the axis's XY part from +X toward +Y, both in
// radians), the start and end constraints the corridor fits of the head avoidance take, and the C window
// test of one angle entry.
#pragma once

#include <cstdint>

namespace kx {

// One point of the head avoidance's angle list (80 bytes, in path order).
struct AxisAngleEntry {
  std::int32_t collision = 0;    // 1 when the position collides
  std::int32_t windowState = 0;  // 1 a free window found, -1 none, -2 while a consistency check runs
  double param = 0.0;            // the point's path parameter
  double bandLow = 0.0, bandHigh = 0.0;
  double bLower = 0.0001;
  double b = 0.0;
  double bUpper = 0.0;
  double cLower = 0.0;
  double c = 0.0;
  double cUpper = 0.0;
};
static_assert(sizeof(AxisAngleEntry) == 80);

// B = arc cosine of the axis's z (clamped); always 1.
int axisToAngleB(const double axis[3], double* b);
// C = atan2(y, x) and 1; 0 without writing C when both |x| and |y| are below 1e-5 (a vertical axis).
int axisToAngleC(const double axis[3], double* c);
// axis = (cos C sin B, sin C sin B, cos B) and 1; (0, 0, 1) and 0 when |sin B| < 1e-5.
int axisFromAnglesCB(double axis[3], double c, double b);

// The constraints the next corridor fit of one avoidance call starts and ends with. The avoidance owns
// one per call and hands it to its fits.
struct FitConstraints {
  std::int32_t startActive = 0;
  double startDirection[2] = {1.0, 0.0};  // unit: parameter component, angle component in degrees
  std::int32_t endB = 0;                  // the next B fit narrows its last window (and clears this)
  std::int32_t endC = 0;                  // the same for the next C fit
  std::int32_t keepStart = 0;             // the classic fitter keeps the first value (a fixed start)
};

// on 0 clears the start constraint. Else it is set, with the direction from (step, angle - the axis's
// angle in degrees): (0, 0) when the axis is zero or |step| < 1e-5. axis is the section's second axis,
// angle the first entry's angle, step the parameter difference of the first two points. The C
// difference is turned by whole turns to within the wrap limit just below pi (a difference just beyond
// it ends on the other side).
void fitStartConstraintB(FitConstraints& fit, int on, const double axis[3], double angle, double step);
void fitStartConstraintC(FitConstraints& fit, int on, const double axis[3], double angle, double step);
void fitEndConstraintB(FitConstraints& fit, int on);
void fitEndConstraintC(FitConstraints& fit, int on);

// 1 when the angle lies in the entry's C window (turns of the angle above the window are taken back;
// a window narrower than 1e-5 holds only its lower bound), else 0.
int angleInCWindow(const AxisAngleEntry& entry, double angle);

}  // namespace kx
