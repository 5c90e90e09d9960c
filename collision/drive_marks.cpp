/*
 * Edits the kind of each point of a path point list in place, in three passes that drive output
 * goes through. A run is a stretch of consecutive points that are neither gaps nor filter marks,
 * and runPlanLengthTo measures runs in plan. boundaryContactHeight lifts a new position to its
 * neighbours' height when it is far below them and next to a long enough run. steepMoveMarking
 * turns runs next to steep descents into gaps and then calls shortRunGapMarking. holdKindCleanup
 * turns kind-12 points into gaps or normal points.
 */
#include "collision/drive_marks.h"

#include <algorithm>
#include <cmath>

#include "geom/tolerances.h"

namespace kx {

namespace {

constexpr double kSteepMove = -0.99863;  // a descent steeper than about 87 degrees
constexpr double kSteepRunEdge = -0.996;
// Shares of the cutter radius, or of the length given shortRunGapMarking. With radius 5, a run
// beside a steep move needs 2 in plan, a lift needs 0.5, and a short run from steepMoveMarking
// spans under 0.4.
constexpr double kSteepRunShare = 0.4;
constexpr double kShortRunShare = 0.2;
constexpr double kLiftRunShare = 0.1;
// A hold point 1 apart in plan from a neighbour that is more than 10 higher becomes normal.
constexpr double kHoldRise = 10.0;

std::uint8_t kindAt(const PathPointList* list, int i) { return list->attrs[i].kind; }

// Filter marks end runs as gaps do, so a run marked earlier in steepMoveMarking's loop stops the
// runs measured after it.
bool broken(const PathPointList* list, int i) {
  const std::uint8_t k = kindAt(list, i);
  return k == kKindGap || k == kKindFilterMark;
}

double planDistance(const PathPointList* list, int i, int j) {
  const double* a = list->point(i);
  const double* b = list->point(j);
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

// The slope dz / length of the move from i to j; false when it is shorter than 1e-5.
bool moveSlope(const PathPointList* list, int i, int j, double* slope) {
  const double* a = list->point(i);
  const double* b = list->point(j);
  const double dz = b[2] - a[2];
  // The length is in 3D, so the slope is the sine of the move's angle to the horizontal: -1 is
  // straight down.
  const double length = std::sqrt(planDistance(list, i, j) * planDistance(list, i, j) + dz * dz);
  if (length < kGeomTol) return false;
  *slope = dz / length;
  return true;
}

void markRange(PathPointList* list, int from, int to, std::uint8_t kind) {
  for (int k = std::min(from, to); k <= std::max(from, to); ++k) list->attrs[k].kind = kind;
}

}  // namespace

double runPlanLengthTo(const PathPointList* list, int from, int direction, int* last) {
  *last = from - direction;
  double length = 0.0;
  for (int k = from; k >= 0 && k < list->count && !broken(list, k); k += direction) {
    if (k != from) length += planDistance(list, k - direction, k);
    *last = k;
  }
  return length;
}

int nextUsableRun(const PathPointList* list, int from, int* first, int* last) {
  int k = std::max(from, 0);
  while (k < list->count && kindAt(list, k) == kKindGap) ++k;
  if (k >= list->count) return 0;
  *first = k;
  while (k + 1 < list->count && kindAt(list, k + 1) != kKindGap) ++k;
  *last = k;
  return 1;
}

int boundaryContactHeight(const PathPointList* list, int i, double* position, double radius) {
  if (!list || i < 1 || i >= list->count) return 0;
  const bool gap0 = kindAt(list, i - 1) == kKindGap, gap1 = kindAt(list, i) == kKindGap;
  if (gap0 && gap1) return 0;
  const double* a = list->point(i - 1);
  const double* b = list->point(i);
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double plan2 = dx * dx + dy * dy;
  if (plan2 < kGeomTol * kGeomTol) return 0;
  // Example: a at z 0 and b at z 2 with the position midway in plan gives s 0.5 and a height of 1.
  double height = gap0 ? b[2] : a[2];
  if (!gap0 && !gap1) {
    const double s = std::clamp(((position[0] - a[0]) * dx + (position[1] - a[1]) * dy) / plan2, 0.0, 1.0);
    height = a[2] + s * (b[2] - a[2]);
  }
  // With radius 5 and height 1, only a position below about -4 is lifted.
  if (position[2] >= height - radius - kGeomTol) return 0;
  int end = 0;
  const double need = kLiftRunShare * radius;
  if (runPlanLengthTo(list, i - 1, -1, &end) < need && runPlanLengthTo(list, i, 1, &end) < need) return 0;
  position[2] = height;
  return 1;
}

void steepMoveMarking(PathPointList* list, double radius) {
  const int n = list->count;
  const double need = kSteepRunShare * radius;
  for (int i = 1; i + 1 < n; ++i) {
    double slope = 0.0;
    if (broken(list, i - 1) || broken(list, i) || !moveSlope(list, i - 1, i, &slope) || slope > kSteepMove) continue;
    int end = 0;
    // The run before the move is preferred; it must not reach index 0, just as the run after must
    // not reach n - 1.
    if (runPlanLengthTo(list, i - 1, -1, &end) >= need && end != 0) {
      markRange(list, end, i - 1, kKindFilterMark);
    } else if (runPlanLengthTo(list, i, 1, &end) >= need && end != n - 1) {
      markRange(list, i, end, kKindFilterMark);
    }
  }
  // Marks become gaps only after the loop so that, during it, they still break runs without
  // counting as gaps for nextUsableRun.
  for (int i = 0; i < n; ++i)
    if (kindAt(list, i) == kKindFilterMark) list->attrs[i].kind = kKindGap;
  shortRunGapMarking(list, need);
}

void shortRunGapMarking(PathPointList* list, double length) {
  const int n = list->count;
  int first = 0, last = 0;
  for (int from = 0; nextUsableRun(list, from, &first, &last); from = last + 1) {
    // The span is measured in the list's parameters, not in plan length.
    if (std::fabs(list->params[last] - list->params[first]) >= kShortRunShare * length) continue;
    double slope = 0.0;
    // A run at the list's start has no move into it. A move too short to have a slope counts as
    // gentle. Only a run whose existing in and out moves both descend steeply is kept.
    const bool gentleIn = first > 0 && !(moveSlope(list, first - 1, first, &slope) && slope <= kSteepRunEdge);
    const bool gentleOut = last + 1 < n && !(moveSlope(list, last, last + 1, &slope) && slope <= kSteepRunEdge);
    if (gentleIn || gentleOut) markRange(list, first, last, kKindGap);
  }
}

void holdKindCleanup(PathPointList* list) {
  const int n = list->count;
  auto held = [list](int k) { return kindAt(list, k) == kKindMark12; };
  auto gapOrHeld = [list, n, &held](int k) { return k < 0 || k >= n || held(k) || kindAt(list, k) == kKindGap; };
  // A point already turned into a gap here still counts as a gap for the next point checked.
  for (int i = 0; i < n; ++i)
    if (held(i) && gapOrHeld(i - 1) && gapOrHeld(i + 1)) list->attrs[i].kind = kKindGap;
  for (int i = 0; i < n; ++i) {
    if (!held(i)) continue;
    for (const int j : {i - 1, i + 1}) {
      if (j < 0 || j >= n) continue;
      const std::uint8_t k = kindAt(list, j);
      if (k != kKindNormal && k != kKindFaceContact) continue;
      if (list->point(j)[2] - list->point(i)[2] > kHoldRise * planDistance(list, i, j)) {
        list->attrs[i].kind = kKindNormal;
        break;
      }
    }
  }
  // Only points made normal by the loop above escape this pass.
  for (int i = 0; i < n; ++i)
    if (held(i)) list->attrs[i].kind = kKindGap;
}

}  // namespace kx
