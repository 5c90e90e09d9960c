/*
 * Point-level angle searches behind the window routines. Each (C, B) position at one path point is
 * tested for a free tool assembly, and windows are narrowed by stepping across a range, then
 * halving between a free and a blocked value. The samplers read an entry's current B and C as the
 * held angle and write its bounds in place. The lift and contact-side searches use a hit's contact
 * to pick a direction, then step until a free C or a free pair turns up. With position testing
 * off, every position reads as free.
 */
#include "orient/angle_windows.h"

#include <cmath>
#include <new>

#include "collision/blend_ramp.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "orient/orient_state.h"
#include "orient/rotation_intervals.h"

namespace kx {

namespace {

// |sin B| below this: the axis is vertical and carries no C.
constexpr double kVerticalSine = kAngleTol;
// A lift amplitude at least this large keeps its sign.
constexpr double kAmplitudeSet = kAngleTol;

// Both B = 0 and B = pi count, since only |sin B| is tested.
bool isVertical(double b) { return std::fabs(std::sin(b)) < kVerticalSine; }

// The check with the contact of a hit. The contact starts at the point: the check writes it only for a
// hit with a vertex, and any other answer then reads as the side +1.
int positionCodeWithContact(const double point[3], double c, double b, double axis[3], double contact[3]) {
  axisFromAnglesCB(axis, c, b);
  vec3Copy(contact, point);
  // With testing off the answer is 1, which the callers read as no hit.
  if (!orientState().angleFit.positionTesting) return 1;
  return orientState().checks.checkWithContact(point, axis, contact, nullptr, 0);
}

// The free B searched between a free and a blocked end, both bounds bisected toward it.
void bisectBoth(const double point[3], AxisAngleEntry& e, double v, double c) {
  const double lo = e.bLower, hi = e.bUpper;
  angleBisectB(point, &e.bLower, v, lo, c);
  angleBisectB(point, &e.bUpper, v, hi, c);
}

// One side of the lift search: steps from a0 in direction dir while below limit. 1 when found.
int liftSide(const double point[3], AxisAngleEntry& e, double rampValue, double a0, double dir, double limit,
             double* amplitude) {
  // Tries amplitudes a0 + dir·step·k, each giving B = e.b + rampValue·a. For example, a0 = 0, dir
  // = −1 and limit 0.3 try −step, −2·step, … while the magnitude stays below 0.3. Only e.c and
  // *amplitude are written.
  for (int k = 1;; ++k) {
    const double a = a0 + dir * kAngleScanStepB * k;
    if (!(a * dir < limit)) return 0;
    const double b = e.b + rampValue * a;
    double c = 0.0;
    if (angleFindFreeC(point, e.cLower, e.cUpper, b, &c) == 1) {
      *amplitude = a;
      e.c = c;
      return 1;
    }
  }
}

// One side of the contact-side search. 1 with the pair.
int contactSide(const AxisAngleEntry& e, const double point[3], double dir, double range, double* cOut, double* bOut) {
  // C steps outward from e.c within range. At each C the window's B ends are tried before a search
  // inside it, and a C with no free B is passed over.
  for (int k = 1;; ++k) {
    const double a = kAngleScanStepC * k;
    if (!(a < range)) return 0;
    const double c = e.c + a * dir;
    double b = 0.0;
    if (anglePositionFree(point, c, e.bLower))
      b = e.bLower;
    else if (anglePositionFree(point, c, e.bUpper))
      b = e.bUpper;
    else if (angleFindFreeB(point, e.bLower, e.bUpper, c, &b) != 1)
      continue;
    // One extra stretch past the free C is kept only when that position is also free at the same
    // B.
    const double further = c + kAngleContactExtra * dir;
    *cOut = anglePositionFree(point, further, b) ? further : c;
    *bOut = b;
    return 1;
  }
}

// The position with the searched angle x and the held one.
bool freeAt(const double point[3], bool searchB, double held, double x) {
  return searchB ? anglePositionFree(point, held, x) != 0 : anglePositionFree(point, x, held) != 0;
}

// Depth first: the middle, then the whole left half before the right. An interval with no free
// value costs on the order of (b − a) / tolerance tests before -1.
int findFree(const double point[3], double a, double b, bool searchB, double held, double* out) {
  if (std::fabs(b - a) < kAngleBisectTol) return -1;
  const double m = (a + b) / 2.0;
  if (freeAt(point, searchB, held, m)) {
    *out = m;
    return 1;
  }
  if (findFree(point, a, m, searchB, held, out) == 1) return 1;
  return findFree(point, m, b, searchB, held, out);
}

// Only interior samples are tested. With lo = 0, hi = 1 and step 0.25 it tests 0.25, 0.5 and 0.75.
// It returns 0 at the first blocked or vertical sample, which is left in *last.
int scan(const double point[3], double lo, double hi, double step, bool searchB, double held, double* last) {
  for (int k = 1;; ++k) {
    const double x = lo + step * k;
    if (!(x < hi - step + kGeomTol)) return 1;
    *last = x;
    if (isVertical(searchB ? x : held) || !freeAt(point, searchB, held, x)) return 0;
  }
}

// The free end after halving [free, blocked] down to the tolerance.
double bisect(const double point[3], double free, double blocked, bool searchB, double held) {
  // Keeps one end free and one blocked while halving, so the answer lies within the tolerance of
  // an edge, on its free side.
  while (std::fabs(free - blocked) > kAngleBisectTol) {
    const double m = (free + blocked) / 2.0;
    if (freeAt(point, searchB, held, m))
      free = m;
    else
      blocked = m;
  }
  return free;
}

}  // namespace

// Limits the window to half a turn either way of c. With c = 1 and lo = −3, lo becomes 1 − pi. A
// NaN bound also fails the test and is replaced.
void angleWindowClampC(double c, double* lo, double* hi) {
  const double low = c - kPi, high = c + kPi;
  if (!(*lo >= low)) *lo = low;
  if (!(*hi <= high)) *hi = high;
}

int anglePositionFree(const double point[3], double c, double b) {
  if (!orientState().angleFit.positionTesting) return 1;
  double axis[3];
  axisFromAnglesCB(axis, c, b);
  return orientState().checks.checkToolAssembly(point, axis, nullptr) == 1 ? 1 : 0;
}

int angleScanB(const double point[3], double lo, double hi, double c, double* last) {
  return scan(point, lo, hi, kAngleScanStepB, true, c, last);
}

int angleScanC(const double point[3], double lo, double hi, double b, double* last) {
  return scan(point, lo, hi, kAngleScanStepC, false, b, last);
}

// *bound is written even when the answer is 0.
int angleBisectB(const double point[3], double* bound, double free, double blocked, double c) {
  const double start = free;
  *bound = bisect(point, free, blocked, true, c);
  // A long way through a narrow blocked island would be bisected past it unseen.
  if (std::fabs(*bound - start) > kAngleJumpCheck && !anglePositionFree(point, c, (start + *bound) / 2.0)) return 0;
  return 1;
}

int angleBisectC(const double point[3], double* bound, double free, double blocked, double b) {
  // At a vertical B a real interval gives 0 and leaves the bound unwritten.
  if (std::fabs(free - blocked) > kAngleBisectTol && isVertical(b)) return 0;
  *bound = bisect(point, free, blocked, false, b);
  return 1;
}

int angleFindFreeB(const double point[3], double a, double b, double c, double* out) {
  return findFree(point, a, b, true, c, out);
}

int angleFindFreeC(const double point[3], double a, double b, double bValue, double* out) {
  if (isVertical(bValue)) return -1;
  return findFree(point, a, b, false, bValue, out);
}

int angleWindowSampleB(AxisAngleEntry& e, const double point[3]) {
  const double c = e.c;
  // The gaps are relative to e.b, so bounds go in and come back as offsets from it. The window is
  // only ever narrowed, and running out of memory gives 0.
  if (rotationIntervalState().rotationIntervalSearchOn) {
    double axis[3];
    if (!axisFromAnglesCB(axis, c, e.b)) return 0;
    double gapLo = 0.0, gapHi = 0.0;
    try {
      if (!rotationCollisionIntervals(point, axis, e.bLower - e.b, e.bUpper - e.b, &gapLo, &gapHi)) return 0;
    } catch (const std::bad_alloc&) {
      return 0;
    }
    if (e.b + gapLo > e.bLower) e.bLower = e.b + gapLo;
    if (e.b + gapHi < e.bUpper) e.bUpper = e.b + gapHi;
    return e.bLower <= e.bUpper ? 1 : 0;
  }
  const bool loFree = anglePositionFree(point, c, e.bLower) != 0;
  const bool hiFree = anglePositionFree(point, c, e.bUpper) != 0;
  // At the first blocked sample x, the bound on x's side of e.b is bisected back from the opposite
  // end toward x.
  if (loFree && hiFree) {
    double x = 0.0;
    if (angleScanB(point, e.bLower, e.bUpper, c, &x)) return 1;
    if (e.b < x) return angleBisectB(point, &e.bUpper, e.bLower, x, c);
    return angleBisectB(point, &e.bLower, e.bUpper, x, c);
  }
  if (loFree) return angleBisectB(point, &e.bUpper, e.bLower, e.bUpper, c);
  if (hiFree) return angleBisectB(point, &e.bLower, e.bUpper, e.bLower, c);
  // Neither end free: the window is rebuilt about e.b. When the collision flag is set and e.b is
  // blocked, it is rebuilt about a searched free B instead.
  double v = e.b;
  if (e.collision && !anglePositionFree(point, c, e.b) && angleFindFreeB(point, e.bLower, e.bUpper, c, &v) != 1)
    return 0;
  bisectBoth(point, e, v, c);
  // With the flag set, the new window's interior must also scan free.
  if (!e.collision) return 1;
  double last = 0.0;
  return angleScanB(point, e.bLower, e.bUpper, c, &last);
}

int angleWindowSampleC(AxisAngleEntry& e, const double point[3], double limitUp, double limitDown) {
  // The state is cleared first and becomes -1 for a vertical B or an empty range. A vertical B
  // returns before any bound is written.
  e.windowState = 0;
  const double b = e.b;
  double lo = e.c - limitDown, hi = e.c + limitUp;
  angleWindowClampC(e.c, &lo, &hi);
  if (isVertical(b)) {
    e.windowState = -1;
    return 0;
  }
  const bool loFree = anglePositionFree(point, lo, b) != 0;
  const bool hiFree = anglePositionFree(point, hi, b) != 0;
  if (loFree) e.cLower = lo;
  if (hiFree) e.cUpper = hi;
  // A free end is taken as the bound. The first blocked interior sample x cuts the window on its
  // side of C, bisected from the far end, so C stays inside. The answer is 1 even if the bisection
  // refuses.
  if (loFree && hiFree) {
    double x = 0.0;
    if (angleScanC(point, lo, hi, b, &x)) return 1;
    if (!(x > e.c))
      angleBisectC(point, &e.cLower, hi, x, b);
    else
      angleBisectC(point, &e.cUpper, lo, x, b);
    return 1;
  }
  if (loFree) {
    angleBisectC(point, &e.cUpper, lo, hi, b);
    return 1;
  }
  if (hiFree) {
    angleBisectC(point, &e.cLower, hi, lo, b);
    return 1;
  }
  double v = 0.0;
  if (angleFindFreeC(point, lo, hi, b, &v) != 1) {
    e.windowState = -1;
    return 0;
  }
  angleBisectC(point, &e.cLower, v, lo, b);
  angleBisectC(point, &e.cUpper, v, hi, b);
  return 1;
}

// Collapses the window onto a free B, then steps outward toward 0 and maxTilt, past the old
// bounds. A bound leaves the free value only where a blocked step is met and bisected.
int angleWindowAroundFreeB(const double point[3], AxisAngleEntry& e, double maxTilt) {
  const double c = e.c;
  double v = 0.0;
  if (angleFindFreeB(point, e.bLower, e.bUpper, c, &v) != 1) return 0;
  e.bLower = e.bUpper = v;
  for (int k = 1;; ++k) {
    const double b = v - kAngleScanStepB * k;
    if (!(b > 0.0)) break;
    if (!anglePositionFree(point, c, b)) {
      angleBisectB(point, &e.bLower, v, b, c);
      break;
    }
  }
  for (int k = 1;; ++k) {
    const double b = v + kAngleScanStepB * k;
    if (!(b <= maxTilt)) break;
    if (!anglePositionFree(point, c, b)) {
      angleBisectB(point, &e.bUpper, v, b, c);
      break;
    }
  }
  return 1;
}

// e.c itself is not tested. Each end is kept when free, else bisected from c toward it.
int angleWindowAroundC(AxisAngleEntry& e, const double point[3], double limitUp, double limitDown) {
  const double b = e.b, c = e.c;
  double lo = c - limitDown, hi = c + limitUp;
  angleWindowClampC(c, &lo, &hi);
  if (isVertical(b)) return 0;
  if (anglePositionFree(point, lo, b))
    e.cLower = lo;
  else
    angleBisectC(point, &e.cLower, c, lo, b);
  if (anglePositionFree(point, hi, b))
    e.cUpper = hi;
  else
    angleBisectC(point, &e.cUpper, c, hi, b);
  // Example: c = 1 and window [0.4, 2]. A blocked middle of 1.2 pulls the upper bound between 1
  // and 1.2, and the new middle is tested. If that is blocked too, the answer is 0 and the
  // narrowed window is kept.
  for (int round = 0; round < 2; ++round) {
    const double mid = (e.cLower + e.cUpper) / 2.0;
    if (anglePositionFree(point, mid, b)) return 1;
    if (round == 1) break;
    // The side of the middle: bisecting the other bound toward C would leave C outside the window.
    if (mid > c)
      angleBisectC(point, &e.cUpper, c, mid, b);
    else
      angleBisectC(point, &e.cLower, c, mid, b);
  }
  return 0;
}

// Since (z×a)·(u×a) = (z·u)(a·a) − (z·a)(u·a), the sign compares z and u with their parts along
// the axis removed. A contact at the point gives u = 0 and the side +1.
int contactSideTest(const double contact[3], const double point[3], const double axis[3]) {
  double u[3] = {0.0, 0.0, 0.0};
  double d[3];
  vec3Sub(contact, point, d);
  const double len = vec3Length(d);
  if (len >= kGeomTol) vec3Scale(1.0 / len, d, u);
  const double z[3] = {0.0, 0.0, 1.0};
  double zxa[3], uxa[3];
  vec3Cross(z, axis, zxa);
  vec3Cross(u, axis, uxa);
  return vec3Dot(zxa, uxa) < 0.0 ? -1 : 1;
}

// Note the limits come down-first here. A set amplitude fixes the side and continues from it. A
// smaller one takes its side from the contact and then tries the other side from 0.
int angleFindBLiftAmplitude(const double point[3], AxisAngleEntry& e, const BlendRamp* ramp, double limitDown,
                            double limitUp, double* amplitude) {
  if (!ramp) return -1;
  const double a0 = *amplitude;
  double dir = 1.0;
  if (std::fabs(a0) >= kAmplitudeSet) {
    dir = a0 > 0.0 ? 1.0 : -1.0;
  } else {
    double axis[3], contact[3];
    // No hit at the current pair gives 1 with the amplitude unchanged.
    if (positionCodeWithContact(point, e.c, e.b, axis, contact) == 1) return 1;
    dir = contactSideTest(contact, point, axis) == 1 ? 1.0 : -1.0;
  }
  const double r = blendRampEvaluate(ramp, e.param);
  if (liftSide(point, e, r, a0, dir, dir > 0.0 ? limitUp : limitDown, amplitude)) return 1;
  if (std::fabs(a0) >= kAmplitudeSet) return -1;
  return liftSide(point, e, r, 0.0, -dir, dir > 0.0 ? limitDown : limitUp, amplitude) ? 1 : -1;
}

int angleFindFreeCAtContact(const AxisAngleEntry& e, const double point[3], double limitUp, double limitDown, double* c,
                            double* b) {
  double axis[3], contact[3];
  if (positionCodeWithContact(point, e.c, e.b, axis, contact) == 1) {
    *c = e.c;
    *b = e.b;
    return 1;
  }
  double d[3], n[3];
  vec3Sub(contact, point, d);
  vec3Cross(d, axis, n);
  // A contact left at the point makes the product zero, which gives the side +1.
  const double dir = n[2] >= 0.0 ? 1.0 : -1.0;
  double lo = e.c - limitDown, hi = e.c + limitUp;
  angleWindowClampC(e.c, &lo, &hi);
  const double up = hi - e.c, down = e.c - lo;
  // Each side searches only the room between c and its clamped window end.
  if (contactSide(e, point, dir, dir > 0.0 ? up : down, c, b)) return 1;
  return contactSide(e, point, -dir, dir > 0.0 ? down : up, c, b) ? 1 : -1;
}

}  // namespace kx
