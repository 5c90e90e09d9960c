// The window of free values of one tool-axis angle at one point of a section while the other is held: the
// B window at the entry's C, or the C window at the entry's B (radians). A position is free when the
// tool-assembly check (the service table of orient/orient_state.h) answers exactly 1; with position
// testing switched off every position is free. The searches test the ends first, then scan with a fixed
// step, then bisect to a fixed tolerance. The geometry-window mode (windows in closed form from the head
// geometry) is not built: the searches test positions whatever that switch says.
//
// Every search writes only the entry and the outputs it is given, and reads the process-wide switches
// only, so the searches of different entries may run in parallel.
#pragma once

#include "orient/axis_angles.h"

namespace kx {

struct BlendRamp;

// Steps and tolerances of the searches.
inline constexpr double kAngleScanStepB = 0.05;       // B scans and the lift amplitude
inline constexpr double kAngleScanStepC = 0.087;      // C scans and the contact-side turn
inline constexpr double kAngleContactExtra = 0.0436;  // extra turn past a contact-side free C
inline constexpr double kAngleBisectTol = 0.005;      // bisections and the free-angle searches
inline constexpr double kAngleJumpCheck = 0.348;      // a B bound moved further gets its middle tested

// Clamps [*lo, *hi] into [c - pi, c + pi]: no window or search range about an entry's C value reaches
// beyond half a turn either way, whatever the limits. The clamped window is at most one turn wide.
void angleWindowClampC(double c, double* lo, double* hi);

// 1 when the position at point with the axis of (C, B) is free.
int anglePositionFree(const double point[3], double c, double b);

// B = lo + 0.05, lo + 0.10, ... while B < hi - 0.05 + 1e-5 (C the same with 0.087 at a fixed B): 1 when
// every scanned position is free; 0 at the first collision or vertical axis, its angle left in last.
int angleScanB(const double point[3], double lo, double hi, double c, double* last);
int angleScanC(const double point[3], double lo, double hi, double b, double* last);

// Bisects between a free angle and a blocked one to within 0.005 and stores the free end in bound. B: when
// the bound moved more than 0.348 from the free start, the position halfway between them is tested too, and
// a collision there answers 0. C: 0 without writing bound when B is vertical and the interval is wider than
// the tolerance. Else 1.
int angleBisectB(const double point[3], double* bound, double free, double blocked, double c);
int angleBisectC(const double point[3], double* bound, double free, double blocked, double b);

// A free angle in [a, b]: the middle, else the halves in turn, down to a width of 0.005. 1 with it in out;
// -1 (a vertical B for the C search, or an interval narrower than the tolerance, untested).
int angleFindFreeB(const double point[3], double a, double b, double c, double* out);
int angleFindFreeC(const double point[3], double a, double b, double bValue, double* out);

// Narrows the entry's B window [B lower, B upper] at its C to the free part around its B value. With the
// rotation-interval search on, the window is clipped to the free tilt gap of the rotation intervals
// instead (0 when no free gap exists, also for a vertical axis). 1 when a window remains, else 0.
int angleWindowSampleB(AxisAngleEntry& entry, const double point[3]);

// Sets the entry's C window at its B from [C - limitDown, C + limitUp] (clamped) and its window state to 0:
// 1 when a window remains; 0 and window state -1 for a vertical B or when no C in the range is free.
int angleWindowSampleC(AxisAngleEntry& entry, const double point[3], double limitUp, double limitDown);

// A free B in the entry's B window, widened both ways in steps of 0.05 (down while above 0, up to maxTilt)
// to the first collision, where the bound is bisected; a side without a collision keeps the free B. 1, or 0
// when the window holds no free B.
int angleWindowAroundFreeB(const double point[3], AxisAngleEntry& entry, double maxTilt);

// The C window about the entry's C value (taken as free) at its B: a free end of [C - limitDown, C + limitUp]
// (clamped) becomes the bound, a blocked one is bisected toward C. When the window's middle collides, the
// bound on the middle's side is bisected toward C and the new middle tested. 1, or 0 for a vertical B or a
// middle that collides twice.
int angleWindowAroundC(AxisAngleEntry& entry, const double point[3], double limitUp, double limitDown);

// The B lift that frees the entry at its parameter on the ramp: B = B value + ramp(parameter) x amplitude,
// with a free C in the entry's C window. A non-zero amplitude (at least 1e-5 in size) keeps its sign;
// from 0 the side comes from the contact of the entry's own position (free: 1, nothing changed). The
// amplitude steps by 0.05 before each test while amplitude x direction stays below the side's limit
// (limitUp upward, limitDown downward); from 0 the other side is tried too. 1 with the amplitude and that
// C stored in the entry's C value; -1 when nothing is free or the ramp is null.
int angleFindBLiftAmplitude(const double point[3], AxisAngleEntry& entry, const BlendRamp* ramp, double limitDown,
                            double limitUp, double* amplitude);

// A free (C, B) pair near the entry: its own position when free; else C turned in steps of 0.087 toward
// the side the contact lies on (limitUp that way, limitDown the other, both clamped to half a turn), then
// the other side, with B at either end of the entry's B window or a free B between them; a pair found is
// turned 0.0436 further when that is free too. 1 with the pair; -1 when nothing is free.
int angleFindFreeCAtContact(const AxisAngleEntry& entry, const double point[3], double limitUp, double limitDown,
                            double* c, double* b);

// The side of the contact seen from the point about the axis: -1 when (Z x axis) . (u x axis) < 0 with u
// the unit direction to the contact, else 1 (also for a contact within 1e-5 of the point).
int contactSideTest(const double contact[3], const double point[3], const double axis[3]);

}  // namespace kx
