/*
 * Builds and edits the angle work list that runs alongside a path section. Creation takes each
 * point's parameter and derives C from the direction of the axis's XY part. Insertion adds an
 * entry between two neighbours, with every bound interpolated by parameter. The column copies give
 * the C quantities made continuous along the list. Every C comparison goes through angleTurnNear,
 * which moves a value by whole turns to within just under pi of a reference. Growth replaces the
 * entry array, so pointers into entries are stale after an insertion.
 */
#include "orient/angle_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Consecutive C values closer than this stay apart by less than a half turn; a little below pi, so that a
// half turn measured with rounding keeps its side.
constexpr double kUnwrapLimit = 3.141582653589793;
// The first B lower bound of an entry, before a section's windows are reset.
constexpr double kFirstBLower = 0.0001;

// True when either XY component reaches kAngleTol in size. Only then is atan2 of the XY part taken
// as C; a vertical axis gets 0 or an interpolated C instead.
bool hasPlanPart(const double* a) { return std::fabs(a[0]) >= kAngleTol || std::fabs(a[1]) >= kAngleTol; }

double lerp(double a, double b, double w) { return a + (b - a) * w; }

bool grow(AxisAngleList* list) {
  // Capacity grows by half, and by at least one: 0 becomes 1, 1 becomes 2, 10 becomes 15. The
  // product is taken in 64 bits, so a capacity near the int32 limit fails instead of wrapping.
  const std::int64_t want = std::max<std::int64_t>(static_cast<std::int64_t>(list->capacity) * 3 / 2,
                                                   static_cast<std::int64_t>(list->capacity) + 1);
  if (want > std::numeric_limits<std::int32_t>::max()) return false;
  auto entries = tryAllocArray<AxisAngleEntry>(static_cast<std::size_t>(want));
  if (!entries) return false;
  // Only the count entries in use are copied; the old array is released when entries is replaced.
  for (std::int32_t i = 0; i < list->count; ++i) entries[i] = list->entries[i];
  list->entries = std::move(entries);
  list->capacity = static_cast<std::int32_t>(want);
  return true;
}

}  // namespace

double angleTurnNear(double x, double ref) {
  if (!std::isfinite(x) || !std::isfinite(ref)) return x;
  // One direction only: a value just past the limit on one side lands just past it on the other, and
  // turning it back would never end.
  const double d = x - ref;
  // Example: x = 7 and ref = 0 give d = 7. (7 - 3.14158) / 2pi is about 0.61, which rounds up to
  // one turn, so x becomes about 0.717. The loop after the jump only catches rounding of the turn
  // count.
  if (d > kUnwrapLimit) {
    x -= std::ceil((d - kUnwrapLimit) / kTwoPi) * kTwoPi;
    while (x - ref > kUnwrapLimit) x -= kTwoPi;
  } else if (d < -kUnwrapLimit) {
    x += std::ceil((-kUnwrapLimit - d) / kTwoPi) * kTwoPi;
    while (x - ref < -kUnwrapLimit) x += kTwoPi;
  }
  return x;
}

AxisAngleList* axisAngleListCreate(PathPointList* section, double tiltAngle, double maxTilt) {
  if (!section || section->count < 0) return nullptr;
  const std::int32_t n = section->count;
  // Keeps 2n + 2 within int32. A section of n points yields a list with room for n + 2 more
  // entries before it must grow.
  if (n > (std::numeric_limits<std::int32_t>::max() - 2) / 2) return nullptr;
  std::unique_ptr<AxisAngleList> list(tryNew<AxisAngleList>());
  if (!list) return nullptr;
  const std::int32_t capacity = 2 * n + 2;
  list->entries = tryAllocArray<AxisAngleEntry>(static_cast<std::size_t>(capacity));
  // The unique_ptr deletes the half-built list when the entries cannot be allocated.
  if (!list->entries) return nullptr;
  list->capacity = capacity;
  list->count = n;
  list->tiltAngle = tiltAngle;
  list->maxTilt = maxTilt;
  // Without axes, every entry keeps C 0 and the section's flags are not touched.
  const bool axes = section->hasAxes();
  for (std::int32_t i = 0; i < n; ++i) {
    AxisAngleEntry& e = list->entries[i];
    e = AxisAngleEntry{};
    e.param = section->params[i];
    e.bLower = kFirstBLower;
    e.b = tiltAngle;
    e.bUpper = maxTilt;
    if (!axes) continue;
    const double* a = section->axis(i);
    const bool plan = hasPlanPart(a);
    e.c = plan ? std::atan2(a[1], a[0]) : 0.0;
    section->flags[i] = plan ? 1 : 0;
  }
  return list.release();
}

void axisAngleListFree(AxisAngleList* list) { delete list; }

int axisAngleListInsert(AxisAngleList* list, double t, const double* axis) {
  if (!list || list->count < 2 || !std::isfinite(t)) return -1;
  const std::int32_t n = list->count;
  AxisAngleEntry* e = list->entries.get();
  // The list's direction comes from its ends; equal first and last parameters count as forward.
  const bool forward = !(e[n - 1].param < e[0].param);
  std::int32_t p = n;
  while (p > 0 && !(forward ? e[p - 1].param < t - kParamTol : e[p - 1].param > t + kParamTol)) --p;
  // p of 0 means nothing lies before t, and p of n means every entry does, so t was not strictly
  // inside the range. The list has not changed yet.
  if (p == 0 || p == n) return -1;
  // Interpolated before the growth moves the entries.
  const AxisAngleEntry before = e[p - 1];
  const AxisAngleEntry after = e[p];
  const double span = after.param - before.param;
  // Weight of t between the neighbours, 0 when they share a parameter. Neighbours at 2 and 6 with
  // t at 3 give 0.25.
  const double w = std::fabs(span) > 0.0 ? (t - before.param) / span : 0.0;
  if (n >= list->capacity && !grow(list)) return -1;
  e = list->entries.get();
  for (std::int32_t i = n; i > p; --i) e[i] = e[i - 1];
  AxisAngleEntry& x = e[p];
  x = AxisAngleEntry{};
  x.param = t;
  x.bandLow = lerp(before.bandLow, after.bandLow, w);
  x.bandHigh = lerp(before.bandHigh, after.bandHigh, w);
  x.bLower = lerp(before.bLower, after.bLower, w);
  x.bUpper = lerp(before.bUpper, after.bUpper, w);
  double afterLo = after.cLower, afterHi = after.cUpper;
  // The after-window is brought near the before-window so the interpolation takes the short way
  // round. C values 3.0 and -3.0 become 3.0 and about 3.283, so their midpoint is about 3.14,
  // across pi, not 0.
  angleWindowTurnNear(&afterLo, &afterHi, before.cLower, before.cUpper);
  x.cLower = lerp(before.cLower, afterLo, w);
  x.cUpper = lerp(before.cUpper, afterHi, w);
  const double cInterp = lerp(before.c, angleTurnNear(after.c, before.c), w);
  if (axis) {
    // B comes from the axis's z. The C taken from a non-vertical axis is not turned near its
    // neighbours.
    x.b = safeAcos(axis[2]);
    x.c = hasPlanPart(axis) ? std::atan2(axis[1], axis[0]) : cInterp;
  } else {
    x.b = lerp(before.b, after.b, w);
    x.c = cInterp;
  }
  list->count = n + 1;
  return p;
}

void angleWindowTurnNear(double* lo, double* hi, double refLo, double refHi) {
  const double mid = (*lo + *hi) / 2.0;
  // The shift is a whole number of turns, so both bounds move alike and the window keeps its
  // width.
  const double shift = angleTurnNear(mid, (refLo + refHi) / 2.0) - mid;
  *lo += shift;
  *hi += shift;
}

std::unique_ptr<double[]> angleListColumn(const AxisAngleList* list, AngleColumn which) {
  // Room is made for capacity entries, not count; only the first count are written.
  if (!list || list->capacity < 1) return nullptr;
  auto out = tryAllocArray<double>(static_cast<std::size_t>(list->capacity));
  if (!out) return nullptr;
  bool haveRef = false;
  double ref = 0.0, refLo = 0.0, refHi = 0.0;
  for (std::int32_t i = 0; i < list->count; ++i) {
    const AxisAngleEntry& e = list->entries[i];
    if (which == AngleColumn::c) {
      double v = e.c;
      // Entries of state -1 neither move nor become the reference, so their C cannot drag the
      // following entries a turn away.
      if (e.windowState != -1) {
        if (haveRef) v = angleTurnNear(v, ref);
        ref = v;
        haveRef = true;
      }
      out[i] = v;
      continue;
    }
    // A window moves as one interval: bounds turned apart would make it wider than a turn.
    double lo = e.cLower, hi = e.cUpper;
    if (e.windowState != -1) {
      if (haveRef) angleWindowTurnNear(&lo, &hi, refLo, refHi);
      refLo = lo;
      refHi = hi;
      haveRef = true;
    }
    out[i] = which == AngleColumn::cLower ? lo : hi;
  }
  return out;
}

}  // namespace kx
