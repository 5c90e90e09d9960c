/*
 * Drops ball, flat and torus cutters onto the tops of axis-aligned facet boxes, and scans a box
 * set for the boxes a cutter at a plan point can rest on. Each drop takes the plan distance from
 * planDistance and lifts p[2] through raise. dropCutterOnBoxes rejects boxes by their plan
 * extents, and also by the turned boxes when both turned arrays are set. It drops the cutter on
 * the boxes that remain and stores the hits up to the list's capacity. cutterBoxBound bounds the
 * drop height without a drop, using the same ring-and-corner shape grown by a slack.
 */
#include "collision/box_drop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// This is cos 45 degrees, so u and v turn x and y into the frame of the turned boxes.
constexpr double kTurn = 0.70710678;
// Drops start this far below the box's bottom, which is under any rest height on its top, so raise
// always takes the contact height.
constexpr double kStartBelow = 10.0;
constexpr double kTubeEps = kGeomTol;
// The slack of a cutter's box bound, in mm and per mm of the facet's size (see cutterBoxBound).
constexpr double kBoundSlack = 1e-6;

// Plan distance from p to the box; false when no case applies (values that are not numbers).
bool planDistance(const double* lo, const double* hi, const double* p, double* delta, bool* inside) {
  // Example: lo (0,0), hi (2,2) and p (3,1) is inside in y only, so delta is min(3, 1) = 1.
  const bool inX = lo[0] <= p[0] && p[0] <= hi[0];
  const bool inY = lo[1] <= p[1] && p[1] <= hi[1];
  *inside = inX && inY;
  if (*inside) {
    *delta = 0.0;
    return true;
  }
  if (inX) {
    *delta = std::min(std::fabs(lo[1] - p[1]), std::fabs(hi[1] - p[1]));
    return true;
  }
  if (inY) {
    *delta = std::min(std::fabs(lo[0] - p[0]), std::fabs(hi[0] - p[0]));
    return true;
  }
  double cx, cy;
  if (p[0] - lo[0] < 0.0)
    cx = lo[0];
  else if (p[0] - hi[0] > 0.0)
    cx = hi[0];
  else
    return false;
  if (p[1] - lo[1] < 0.0)
    cy = lo[1];
  else if (p[1] - hi[1] > 0.0)
    cy = hi[1];
  else
    return false;
  *delta = std::hypot(p[0] - cx, p[1] - cy);
  return true;
}

std::int32_t raise(double* p, double height) {
  if (height > p[2]) p[2] = height;
  return 1;
}

}  // namespace

void boxSetClear(BoxSet* set) { *set = BoxSet{}; }

void boxSetInit(BoxSet* set, const double* minCorners, const double* maxCorners, const double* turnedMin,
                const double* turnedMax) {
  set->maxCorners = maxCorners;
  set->minCorners = minCorners;
  set->turnedMin = turnedMin;
  set->turnedMax = turnedMax;
}

BoxHitList* boxHitListCreate(std::int32_t capacity) {
  if (capacity < 0) return nullptr;
  BoxHitList* list = tryNew<BoxHitList>();
  if (!list) return nullptr;
  list->entries = tryAllocArray<BoxHit>(static_cast<std::size_t>(capacity));
  if (!list->entries) {
    delete list;
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

void boxHitListFree(BoxHitList* list) { delete list; }

std::int32_t dropBallOnBox(const double* lo, const double* hi, double radius, double* p) {
  double delta;
  bool in;
  if (!planDistance(lo, hi, p, &delta, &in)) {
    std::fputs("?PROBLEM\n", stdout);
    return 0;
  }
  // Heights are those of the corner arc's centre: a ball's centre rests a radius above the top, a
  // flat cutter rests on it, and a torus rests a corner radius above it.
  if (in) return raise(p, hi[2] + radius);
  if (delta > radius) return 0;
  // The ball rests on the top's edge: radius 5 at plan distance 3 gives hi[2] + 4.
  return raise(p, hi[2] + std::sqrt(radius * radius - delta * delta));
}

std::int32_t dropFlatOnBox(const double* lo, const double* hi, double radius, double* p) {
  double delta;
  bool in;
  if (!planDistance(lo, hi, p, &delta, &in)) {
    std::fputs("* ?PROBLEM\n", stdout);
    return 0;
  }
  if (!in && delta > radius) return 0;
  return raise(p, hi[2]);
}

std::int32_t dropTorusOnBox(const double* lo, const double* hi, double radius, double cornerRadius, double* p) {
  double delta;
  bool in;
  if (!planDistance(lo, hi, p, &delta, &in)) {
    std::fputs("?PROBLEM\n", stdout);
    return 0;
  }
  if (in) return raise(p, hi[2] + cornerRadius);
  if (delta > radius) return 0;
  // g is the gap beyond the flat ring, and it is at most cornerRadius because delta is at most
  // radius. Example: radius 5, corner 1 and delta 4.6 give g 0.6 and hi[2] + 0.8.
  const double g = delta - (radius - cornerRadius);
  return raise(p, g >= kTubeEps ? hi[2] + std::sqrt(cornerRadius * cornerRadius - g * g) : hi[2] + cornerRadius);
}

double cutterBoxBound(const double* lo, const double* hi, const CutterGeometry* cutter, const double* point) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const double x = point[0], y = point[1], R = cutter->radius;
  // The ring radius (the plan reach of the flat part) and the corner radius of the shape.
  double ring, corner;
  switch (cutter->kind) {
    case kCutterBall:
      ring = 0.0;
      corner = R;
      break;
    case kCutterFlat:
      ring = R;
      corner = 0.0;
      break;
    case kCutterTorus:
      ring = R - cutter->cornerRadius;
      corner = cutter->cornerRadius;
      break;
    default:
      return kNone;
  }
  // Rejects a corner larger than the radius, negative radii and values that are not numbers.
  if (!(ring >= 0.0 && corner >= 0.0)) return kNone;
  // A sum that is not finite: an input that is not, or one so large that rounding is out of hand.
  if (!std::isfinite(x + y + lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2] + R)) return kNone;
  const double size = (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
  // Example: a box of size 30 near the origin gives a slack of about 3.1e-5.
  const double slack = kBoundSlack * (1.0 + size + kBoundSlack * (std::fabs(x) + std::fabs(y) + std::fabs(hi[2])));
  const double dx = x < lo[0] ? lo[0] - x : (x > hi[0] ? x - hi[0] : 0.0);
  const double dy = y < lo[1] ? lo[1] - y : (y > hi[1] ? y - hi[1] : 0.0);
  const double d2 = dx * dx + dy * dy, reach = R + slack;
  if (d2 > reach * reach) return -kNone;
  // The shape's rise over a plan distance: the corner radius up to the ring, then the corner's arc; taken
  // slack nearer the axis than the box and with the corner grown by slack.
  const double g = std::max(std::sqrt(d2) - slack - ring, 0.0), c = corner + slack;
  // Example: a flat cutter within its ring gives g 0 and hi[2] + 2 slack, and a ball of radius 5
  // at plan distance 3 gives just over hi[2] + 4.
  return hi[2] + slack + std::sqrt(std::max(c * c - g * g, 0.0));
}

std::int32_t dropCutterOnBoxes(const BoxSet* boxes, BoxHitList* hits, const std::int32_t* indexList, std::int32_t n,
                               const CutterGeometry* cutter, const double* point) {
  const double R = cutter->radius;
  const double x = point[0], y = point[1];
  const bool turned = boxes->turnedMin && boxes->turnedMax;
  const double u = (x - y) * kTurn, v = (x + y) * kTurn;
  hits->complete = 1;
  hits->count = 0;
  std::int32_t position = -1, box = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = indexList ? indexList[i] : i;
    position = i;
    box = k;
    const double* lo = boxes->minCorners + 3 * static_cast<std::size_t>(k);
    const double* hi = boxes->maxCorners + 3 * static_cast<std::size_t>(k);
    // A box more than the radius away in x or y is out of reach, and the turned test removes more
    // boxes off the diagonals.
    if (x - R > hi[0] || y - R > hi[1] || lo[0] > x + R || lo[1] > y + R) continue;
    if (turned) {
      const double* tlo = boxes->turnedMin + 2 * static_cast<std::size_t>(k);
      const double* thi = boxes->turnedMax + 2 * static_cast<std::size_t>(k);
      if (u - R > thi[0] || v - R > thi[1] || tlo[0] > u + R || tlo[1] > v + R) continue;
    }
    double p[3] = {x, y, lo[2] - kStartBelow};
    std::int32_t hit = 0;
    switch (cutter->kind) {
      case kCutterBall:
        hit = dropBallOnBox(lo, hi, R, p);
        break;
      case kCutterFlat:
        hit = dropFlatOnBox(lo, hi, R, p);
        break;
      case kCutterTorus:
        hit = dropTorusOnBox(lo, hi, R, cutter->cornerRadius, p);
        break;
      default:
        break;
    }
    if (!hit) continue;
    // On overflow the hit is dropped and the scan stops, so lastPosition and lastBox name the box
    // that did not fit, and the hits already stored are still sorted.
    if (hits->count >= hits->capacity) {
      hits->complete = 0;
      break;
    }
    hits->entries[static_cast<std::size_t>(hits->count++)] = BoxHit{k, p[2]};
  }
  // After a full scan these are n - 1 and its box, and with n 0 both stay -1.
  hits->lastPosition = indexList ? position : -1;
  hits->lastBox = box;
  // Exactly by height, ties by box index: a strict weak order, so the result is deterministic.
  std::sort(hits->entries.get(), hits->entries.get() + hits->count, [](const BoxHit& a, const BoxHit& b) {
    if (a.height != b.height) return a.height > b.height;
    return a.box < b.box;
  });
  return hits->complete ? hits->count : -1;
}

}  // namespace kx
