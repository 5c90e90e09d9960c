/*
 * Builds the start-macro ramps that follow the pass. Each builder walks the pass from an anchor
 * into a temporary collection, storing every point with its walked length as its parameter. Where
 * the pass is too short, it runs back and forth over that collection until the full length is
 * covered, then turns each length into a height at the ramp angle. The kind 8, 28 and 13 records
 * are written in reverse, so point 0 is the point on the pass. Each builder reads the segment
 * limit, follow-height mode and shifted switch from macroState and takes the lift handover on
 * success. macroLoopRampShifted also rewrites the pass itself.
 */
#include "macro/macro_ramp.h"

#include <algorithm>
#include <cmath>

#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "macro/macro_state.h"
#include "macro/ramp_walk.h"

namespace kx {
namespace {

// Tool axis given to points taken from a pass without axes: straight up along z.
constexpr double kUp[3] = {0.0, 0.0, 1.0};
// A pass whose ends lie further apart than this is not a loop.
constexpr double kLoopClosure = 0.1;

// Temporary walk collection; it keeps axes only when asked to, which callers do when the pass has
// them.
PathListPtr newCollection(bool withAxes) { return PathListPtr(pathListCreate(64, withAxes)); }

std::uint8_t kindOf(const PathPointList* pass, int i) { return pass->attrs[i].kind; }

// A ramp of more points than a macro may hold: the module's message, and the ramp is refused.
bool tooManyRampPoints() {
  messageFormatInt(message_level::kError, "* Error: ramp needs more than %d points", kMacroRampMaxPoints);
  // Always true, so callers can write `count > limit && tooManyRampPoints()` and the message
  // appears only once the limit is passed.
  return true;
}

// Runs back and forth over the collection until s reaches `until`. False when a leg adds no length
// (it would never get there), the collection grows too long, or memory runs out.
bool backAndForth(PathPointList* list, double& s, double until) {
  while (s < until) {
    const double before = s;
    // A collection already past half of kMacroRampMaxPoints is refused before the next leg;
    // pathAppendReverse moves s on by the leg's length.
    if ((list->count > kMacroRampMaxPoints / 2 && tooManyRampPoints()) || pathAppendReverse(list, &s) < 0) return false;
    // The test is negated so that a NaN length also ends the loop instead of spinning.
    if (!(s - before >= kGeomTol)) return false;
  }
  return true;
}

// Moves the builder's pending lift into the record and zeroes it, so the next ramp starts without
// it.
void takeLiftHandover(MacroPath* m) {
  MacroState& st = macroState();
  m->lift = st.liftHandover;
  st.liftHandover = 0.0;
}

// A record for the collection, capacity its count + 10.
MacroPathPtr recordFor(const PathPointList* list, int kind, bool withAxes) {
  return MacroPathPtr(macroPathCreate(1, kind, list->count + 10, withAxes));
}

// A loop ramp's record: the collection from its end back to its start (the tool comes down onto the
// pass), the point at collection index c at the height zAt(c, point) gives, the pass's first axis as the
// direction.
template <typename Height>
MacroPathPtr reversedRampRecord(const PathPointList* pass, const PathPointList* list, Height zAt) {
  MacroPathPtr m = recordFor(list, 8, false);
  if (!m) return nullptr;
  if (pass->hasAxes()) vec3Copy(m->direction, pass->axis(0));
  const int count = list->count;
  for (int j = 0; j < count; ++j) {
    // j = 0 reads the collection's last point, the end of the walk.
    const int c = count - 1 - j;
    const double* p = list->point(c);
    m->points[j] = {p[0], p[1], zAt(c, p)};
  }
  m->count = count;
  return m;
}

// Two points: the pass point, then the point height above it; a negative height leaves both at the
// pass point's z.
MacroPath* plunge(const PathPointList* pass, int i0, double height) {
  MacroPathPtr m(macroPathCreate(1, 8, 12, false));
  if (!m) return nullptr;
  const double* p = pass->point(i0);
  m->points[0] = {p[0], p[1], p[2]};
  m->points[1] = {p[0], p[1], std::max(p[2] + height, p[2])};
  m->count = 2;
  // The plunge takes no axis from the pass: with axes its direction stays unset.
  if (pass->hasAxes()) m->direction[0] = m->direction[1] = m->direction[2] = 0.0;
  takeLiftHandover(m.get());
  return m.release();
}

// Shared body of kinds 8 and 28: go out along the pass for half the ramp length, come back to the
// anchor, then assign heights from the walked length.
MacroPath* rampAlongPath(const PathPointList* pass, int i0, double a, double height, bool withAxes) {
  if (!pass || std::fabs(a) < kGeomTol || std::fabs(height) < kGeomTol) return nullptr;
  if (withAxes && !pass->hasAxes()) return nullptr;
  const int n = pass->count;
  if (i0 < 0 || i0 >= n) return nullptr;
  // Without axes the walk stops before the first holder-hit point after i0; with axes it may run
  // to the pass end.
  int end = n;
  if (!withAxes) {
    for (int i = i0 + 1; i < n; ++i) {
      if (kindOf(pass, i) == kKindHolderHit) {
        end = i;
        break;
      }
    }
  }
  // The anchor is the last walkable point, so there is nothing to walk along.
  if (i0 == end - 1) return nullptr;
  const MacroState& st = macroState();
  // With a segment limit, the one-way ramp takes over and walks up to end - 1.
  if (st.segmentLimit > kGeomTol) return macroRampLimited(pass, i0, end - 1, a, height, st.segmentLimit, withAxes);
  if (!withAxes && std::fabs(a - kPi / 2) < kGeomTol) return plunge(pass, i0, height);
  const double t = std::tan(a);
  // An angle near pi also gives a tangent near zero, and height / t would blow up.
  if (std::fabs(t) < kGeomTol) return nullptr;
  // Example: height 2 at 45 degrees gives t = 1 and half = 1; out and back walks 2, the full ramp
  // length.
  const double half = height / t * 0.5;
  if (kindOf(pass, i0 + 1) == kKindGap) return nullptr;

  PathListPtr list = newCollection(pass->hasAxes());
  if (!list || pathAppendPoint(list.get(), pass, i0, 0.0) < 0) return nullptr;
  double s = 0.0, z0 = pass->point(i0)[2];
  int last = i0;
  // Ends at end, at a gap, or once half the length is walked; removed points are skipped and last
  // does not move.
  for (int i = i0 + 1; i < end && s < half - kGeomTol; ++i) {
    const std::uint8_t k = kindOf(pass, i);
    if (k == kKindRemoved) continue;
    if (k == kKindGap) break;
    s += withAxes ? vec3Distance(pass->point(last), pass->point(i)) : distance2D(pass->point(last), pass->point(i));
    if (pathAppendPoint(list.get(), pass, i, s) < 0) return nullptr;
    last = i;
    // z0, the lowest z met going out, is the base of the heights without axes.
    z0 = std::min(z0, pass->point(i)[2]);
    // Reaching the last walkable point with no length means all points coincide, so back and forth
    // could never add length.
    if (i == end - 1 && s < kGeomTol) return nullptr;
  }
  if (!backAndForth(list.get(), s, half - kGeomTol)) return nullptr;
  // The out leg is cut to exactly half; with axes it keeps the point that passed half.
  if (!withAxes) pathTruncateAtLength(list.get(), half);
  // Resetting s to half makes the return leg's lengths count on from there, so the anchor ends at
  // 2 * half = height / t.
  s = half;
  if ((list->count > kMacroRampMaxPoints / 2 && tooManyRampPoints()) || pathAppendReverse(list.get(), &s) < 0)
    return nullptr;

  MacroPathPtr m = recordFor(list.get(), withAxes ? 28 : 8, withAxes);
  if (!m) return nullptr;
  if (pass->hasAxes()) vec3Copy(m->direction, pass->axis(i0));
  const int count = list->count, follow = st.followHeightMode;
  for (int j = 0; j < count; ++j) {
    const int c = count - 1 - j;  // stored in reverse: point 0 is the return to the anchor
    const double* q = list->point(c);
    const double sc = list->params[c];
    std::array<double, 3>& out = m->points[j];
    if (withAxes) {
      const double* axis = list->axis(c);
      // The anchor (j = 0) stays on the pass; every other point moves along its own axis by the
      // height the ramp still has to lose, never a negative amount.
      const double shift = j == 0 ? 0.0 : std::max(0.0, height - sc * t);
      out = {q[0] + shift * axis[0], q[1] + shift * axis[1], q[2] + shift * axis[2]};
      m->axes[j] = list->axes[c];
      continue;
    }
    // Example: z0 = 0, height 2, t = 1; sc = 0.5 gives z = 1.5, and the anchor at sc = 2 gives 0.
    double z = z0 + height - sc * t;
    if (follow == 2 && z < q[2]) z = q[2];
    // Mode 2 keeps z from going below the pass point; mode 1 floors at the point's own z, and
    // other modes floor at z0.
    const double base = follow == 1 ? q[2] : z0;
    if (z < base) z = base;
    // The anchor is pinned to the base, except in mode 2, where it keeps its clamped height.
    if (j == 0 && follow != 2) z = base;
    out = {q[0], q[1], z};
  }
  m->count = count;
  takeLiftHandover(m.get());
  return m.release();
}

}  // namespace

MacroPath* macroRampAlongPath(const PathPointList* pass, int index, double rampAngle, double height) {
  return rampAlongPath(pass, index, rampAngle, height, false);
}

MacroPath* macroRampAlongPathAxes(const PathPointList* pass, int index, double rampAngle, double height) {
  return rampAlongPath(pass, index, rampAngle, height, true);
}

MacroPath* macroRampLimited(const PathPointList* pass, int from, int to, double a, double height, double limit,
                            bool withAxes) {
  if (!pass || std::fabs(a) < kGeomTol) return nullptr;
  // Refused only when height and limit both vanish; a zero height with a limit set still walks.
  if (std::fabs(height) < kGeomTol && std::fabs(limit) < kGeomTol) return nullptr;
  if (from == to || from < 0 || to < 0 || from >= pass->count || to >= pass->count) return nullptr;
  // Axes are asked for but the pass has none, so it falls back to plan heights and kind 8.
  if (!pass->hasAxes()) withAxes = false;
  const double t = std::tan(a);
  if (std::fabs(t) < kGeomTol) return nullptr;
  const double full = height / t;
  // A gap straight after the anchor leaves nothing to walk.
  if (from + 1 < pass->count && kindOf(pass, from + 1) == kKindGap) return nullptr;

  PathListPtr list = newCollection(pass->hasAxes());
  if (!list || pathAppendPoint(list.get(), pass, from, 0.0) < 0) return nullptr;
  double s = 0.0, stretch = 0.0;
  bool moved = false;
  int last = from;
  // stretch counts plan length since the start; once it passes limit it resets to 0, which ends a
  // walk that has moved and keeps the point that passed. Example: limit 3, points 2 apart: stretch
  // 2, then 4 > 3, so the walk ends at the second point with s = 4.
  for (int i = from + 1; i <= to; ++i) {
    if (s >= full - kGeomTol) break;
    const std::uint8_t k = kindOf(pass, i);
    if (k == kKindGap) break;
    if (k == kKindRemoved) continue;
    const double d = distance2D(pass->point(last), pass->point(i));
    s += d;
    stretch += d;
    if (stretch > limit) stretch = 0.0;
    if (pathAppendPoint(list.get(), pass, i, s) < 0) return nullptr;
    last = i;
    if (d >= kGeomTol) moved = true;
    if (moved && stretch == 0.0) break;
  }
  // Back and forth up to full, then cut to exactly full, so the last point reaches height.
  if (!backAndForth(list.get(), s, full - kGeomTol)) return nullptr;
  pathTruncateAtLength(list.get(), full);

  MacroPathPtr m = recordFor(list.get(), withAxes ? 28 : 8, withAxes);
  if (!m) return nullptr;
  if (pass->hasAxes()) vec3Copy(m->direction, pass->axis(from));
  // Heights start from the anchor's z, or from each point's own z when follow mode is set.
  const double base = pass->point(from)[2];
  const bool follow = macroState().followHeightMode != 0;
  for (int j = 0; j < list->count; ++j) {
    const double* q = list->point(j);
    // rise grows from 0 at the anchor to about height at length full.
    const double rise = list->params[j] * t;
    if (withAxes) {
      const double* axis = list->axis(j);
      m->points[j] = {q[0] + rise * axis[0], q[1] + rise * axis[1], q[2] + rise * axis[2]};
      m->axes[j] = list->axes[j];
    } else {
      m->points[j] = {q[0], q[1], (follow ? q[2] : base) + rise};
    }
  }
  m->count = list->count;
  takeLiftHandover(m.get());
  return m.release();
}

MacroPath* macroLoopRamp(PathPointList* pass, double a, double height) {
  if (!pass || pass->count < 2 || std::fabs(a) < kGeomTol || std::fabs(height) < kGeomTol) return nullptr;
  if (macroState().loopRampShifted) return macroLoopRampShifted(pass, a, height);
  const int n = pass->count;
  if (vec3Distance(pass->point(0), pass->point(n - 1)) > kLoopClosure) return macroRampAlongPath(pass, 0, a, height);
  const double t = std::tan(a);
  if (std::fabs(t) < kGeomTol) return nullptr;
  const double rampLength = height / t;
  const double loop = pathPlanLengthNoGaps(pass);
  if (loop < kGeomTol) return nullptr;
  // Example: a ramp of 25 over a loop of 10 gives 2 whole laps and a remainder of 5.
  const double laps = std::trunc(rampLength / loop);
  // A ramp of no length is refused below; this keeps the lap count a small non-negative int.
  if (!(laps >= 0.0)) return nullptr;
  // Whole laps would copy laps * n points.
  if (!(laps * n <= kMacroRampMaxPoints) && tooManyRampPoints()) return nullptr;
  const double remainder = rampLength - laps * loop;

  PathListPtr list = newCollection(pass->hasAxes());
  if (!list) return nullptr;
  double q[3];
  // The walk starts at the point pathPointBackAtLength gives for the remainder; it takes the
  // attributes, axis and flag of that point's segment seg.
  const int seg = pathPointBackAtLength(pass, remainder, q);
  if (seg < 0) return nullptr;
  const double* axis = pass->hasAxes() ? pass->axis(seg) : kUp;
  const std::uint8_t flag = pass->hasAxes() ? pass->flags[seg] : 0;
  if (pathListAppend(list.get(), 0.0, q, pass->attrs[seg], axis, flag) < 0) return nullptr;
  // Then the rest of the pass after seg, then each whole lap.
  if (pathAppendRange(list.get(), pass, seg + 1, n - 1) < 0) return nullptr;
  for (int lap = 0; lap < static_cast<int>(laps); ++lap)
    if (pathAppendRange(list.get(), pass, 0, n - 1) < 0) return nullptr;

  const int count = list->count;
  const double total = list->params[count - 1];
  if (total < kGeomTol) return nullptr;
  const bool follow = macroState().followHeightMode != 0;
  // The pass end becomes point 0, on the pass. Without follow mode the height falls linearly with
  // walked length, so sc = total / 2 gives p[2] + height / 2. With follow mode, the ramp angle is
  // used and clamped at the pass.
  MacroPathPtr m = reversedRampRecord(pass, list.get(), [&](int c, const double* p) {
    const double sc = list->params[c];
    if (c == count - 1) return p[2];
    if (!follow) return p[2] + height * (total - sc) / total;
    const double raised = p[2] + height - sc * t;
    return raised >= p[2] ? raised : p[2];
  });
  if (!m) return nullptr;
  takeLiftHandover(m.get());
  return m.release();
}

namespace {

// Puts q (parameter param) into the pass before index at, in place; false when memory runs out.
bool insertBefore(PathPointList* pass, int at, const double* q, double param) {
  // at must be at least 1, since the new point copies the attributes, axis and flag of point at -
  // 1. After the swap, out holds the old points and frees them on return.
  PathListPtr out(pathListCreate(pass->count + 1, pass->hasAxes()));
  if (!out) return false;
  for (int i = 0; i < pass->count; ++i) {
    if (i == at) {
      const double* axis = pass->hasAxes() ? pass->axis(at - 1) : kUp;
      const std::uint8_t flag = pass->hasAxes() ? pass->flags[at - 1] : 0;
      if (pathListAppend(out.get(), param, q, pass->attrs[at - 1], axis, flag) < 0) return false;
    }
    if (pathAppendPoint(out.get(), pass, i, pass->params[i]) < 0) return false;
  }
  out->direction = pass->direction;
  std::swap(*pass, *out);
  return true;
}

}  // namespace

MacroPath* macroLoopRampShifted(PathPointList* pass, double a, double height) {
  if (!pass || pass->count < 2 || std::fabs(a) < kGeomTol || std::fabs(height) < kGeomTol) return nullptr;
  const int n = pass->count;
  // Under 3 points, a lap restarting from index 1 would have no segment beyond the closing one.
  if (n < 3 || vec3Distance(pass->point(0), pass->point(n - 1)) > kLoopClosure)
    return macroRampAlongPath(pass, 0, a, height);
  const double t = std::tan(a);
  if (std::fabs(t) < kGeomTol) return nullptr;
  const double rampLength = height / t;

  PathListPtr list = newCollection(pass->hasAxes());
  if (!list || pathAppendPoint(list.get(), pass, 0, 0.0) < 0) return nullptr;
  double s = 0.0, lapStart = 0.0, z0 = pass->point(0)[2];
  int last = 0;
  // A lap whose last point adds no length returns null, so the loop cannot run forever.
  for (int i = 1; s < rampLength - kGeomTol; ++i) {
    if (i == n) {
      // A further lap starts from the second point: the first one repeats the last.
      i = 1;
      lapStart = s;
    }
    if (list->count > kMacroRampMaxPoints && tooManyRampPoints()) return nullptr;
    s += distance2D(pass->point(last), pass->point(i));
    if (pathAppendPoint(list.get(), pass, i, s) < 0) return nullptr;
    last = i;
    z0 = std::min(z0, pass->point(i)[2]);
    if (i == n - 1 && s - lapStart < kGeomTol) return nullptr;
  }
  // The end is cut to exactly the ramp length; that cut point becomes both the ramp's point 0 and
  // the new pass start.
  pathTruncateAtLength(list.get(), rampLength);
  const int count = list->count;

  const bool follow = macroState().followHeightMode != 0;
  MacroPathPtr m = reversedRampRecord(pass, list.get(), [&](int c, const double* p) {
    // The cut end, c == count - 1, sits at the base; the other points fall at the ramp angle but
    // never below the base.
    const double base = follow ? p[2] : z0;
    return c == count - 1 ? base : std::max(base + height - list->params[c] * t, base);
  });
  if (!m) return nullptr;

  // The ramp ends on the pass segment (last - 1, last) of its last lap: the pass starts there.
  if (last >= 1) {
    const double* cut = list->point(count - 1);
    const double* a0 = pass->point(last - 1);
    const double* a1 = pass->point(last);
    // Within 1e-5 of a segment end, the pass starts at that end. Otherwise the cut is inserted
    // with a parameter interpolated by plan distance: d0 = 1 and d1 = 3 give f = 0.25, so params 4
    // and 8 give 5.
    const double d0 = distance2D(a0, cut), d1 = distance2D(a1, cut);
    if (d0 < kGeomTol) {
      pathListStartAt(pass, last - 1);
    } else if (d1 < kGeomTol) {
      pathListStartAt(pass, last);
    } else {
      const double f = d0 / (d0 + d1);
      const double param = pass->params[last - 1] + f * (pass->params[last] - pass->params[last - 1]);
      const double q[3] = {cut[0], cut[1], cut[2]};
      if (!insertBefore(pass, last, q, param)) return nullptr;
      // insertBefore put the cut at index last.
      pathListStartAt(pass, last);
    }
  }
  takeLiftHandover(m.get());
  return m.release();
}

}  // namespace kx
