/*
 * Checks each point of a five-axis path for contact between the tool's parts and a faceted lift
 * model, and where the tool touches, turns the axis or moves the point until it is free.
 * tiltAvoidPath walks the points and calls tiltAvoidSegmentsTouch at each one. That test builds up
 * to eight coaxial cylinders and cones from the tool description and the modes in orientState, and
 * tests them in order. On contact, the tilt search runs first, then an optional shift of the
 * point; failing both, the point is marked a gap or the path is cut, as the modes say. Both
 * searches first find some free trial and then bisect between touching and free to within 0.001.
 * TiltAvoidWork holds a private model copy, the count of segment tests and the previous point's
 * axis z, which seeds the next search.
 */
#include "orient/tilt_avoidance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "collision/axial_lift.h"
#include "collision/cone_clearance.h"
#include "collision/facet_model.h"
#include "collision/tool_length.h"
#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "settings/tool_description.h"

namespace kx {

namespace {

constexpr double kSegmentTol = kGeomTol;  // a height, diameter or angle below this is none
constexpr double kResolution = 0.001;     // end of the bisections: radians for a tilt, length for a slide
constexpr std::int16_t kCutterKind14 = 14;
constexpr int kMessageLevel = message_level::kError;
constexpr double kVertical[3] = {0.0, 0.0, 1.0};
constexpr int kPlaces = 8;

struct Segment {
  int code = 0;
  double h0 = 0.0, h1 = 0.0;  // start and end height above the tool point
  double d0 = 0.0, d1 = 0.0;  // diameter at h0 and at h1
  bool tested = false;        // switched on, with height and diameter
};

// The eight places of the test (see the header), from the tool description and the modes.
void segmentsOf(const ToolDescription& t, const TiltAvoidModes& m, double firstDiameter, std::int16_t liftCutterKind,
                Segment out[kPlaces]) {
  const bool first = firstDiameter > kSegmentTol;
  const bool taper = t.taperAngle > kSegmentTol;
  // The radius at the top of the chamfer is the tip radius widened by the chamfer length times the
  // tangent of the taper, which is given in degrees; radius 2, chamfer 3 and taper 45 give r1 = 5.
  const double r1 = t.radius + t.chamferLength * std::tan(t.taperAngle * kPi / 180.0);
  out[0] = {1, 0.0, toolTotalHeight(t), firstDiameter, firstDiameter, first};
  out[1] = {8, t.tipLength, t.tipLength + t.chamferLength, 2.0 * t.radius, 2.0 * r1, taper};
  // With a taper the shank starts where the chamfer ends, otherwise at the tip length.
  out[2] = {2,
            taper ? t.tipLength + t.chamferLength : t.tipLength,
            t.holderStart,
            t.shaftDiameter,
            t.shaftDiameter,
            m.shankTest != 0};
  out[3] = {3, t.holderStart, t.section1Top, t.section1Diameter, t.section1Diameter, true};
  out[4] = {4, t.section1Top, t.section2Top, t.section2Diameter, t.section2Diameter, true};
  out[5] = {1, t.section2Top, t.section3Top, t.section3Diameter, t.section3Diameter, true};
  out[6] = {6, t.section3Top, t.section4Top, t.section4Diameter, t.section4Diameter, true};
  // The last place is built switched off, so it is never tested.
  out[7] = {1, 0.0, 0.0, 0.0, 0.0, false};
  // A place is tested only when it is switched on and has at least kSegmentTol of height and of
  // its larger diameter; a section whose top equals its start is skipped.
  for (int k = 0; k < kPlaces; ++k)
    out[k].tested =
        out[k].tested && out[k].h1 - out[k].h0 >= kSegmentTol && std::max(out[k].d0, out[k].d1) >= kSegmentTol;
  // Where the shank starts testing; whether it is tested is decided by its own extent above.
  if (!first && !m.segmentMode) out[2].h0 = 0.0;
  // The offset is added after the reset above, so for kind 14 the shank may start at the offset
  // instead of 0.
  if (liftCutterKind == kCutterKind14) out[2].h0 += m.kind14Offset;
}

// 1 touching, 0 free, -1 no height left for a cylinder (the whole test ends free).
int segmentTouches(TiltAvoidWork& w, const Segment& s, double top, const double* p, const double* dir) {
  ++w.segmentTests;
  const double r0 = 0.5 * s.d0, r1 = 0.5 * s.d1;
  // Equal radii make a cylinder, tested through the model copy with a flat cutter; otherwise the
  // cone between h0 and h1 is lifted against the lift model itself.
  if (std::fabs(r1 - r0) < kSegmentTol) {
    // The cylinder runs from h0 up to the top of the whole tool, not to h1; a cylinder starting
    // within kSegmentTol of the top ends the whole test as free.
    const double remaining = top - s.h0;
    if (remaining < kSegmentTol) return -1;
    CutterGeometry& c = *w.copy->cutter;
    // The cutter is rebuilt from scratch, so nothing of an earlier segment's shape carries over.
    c = CutterGeometry{};
    c.kind = kCutterFlat;
    c.radius = r0;
    c.cornerRadius = 0.0;
    double q[3], contact[3];
    // dir points down the axis, so q lies h0 up the axis from p, at the cylinder's lower end.
    vec3AddScaled(p, -s.h0, dir, q);
    return modelToolLiftOverFacets(w.copy, nullptr, 0, q, dir, remaining, contact) != 0 ? 1 : 0;
  }
  // The height bound passed is never below the cone's own top h1.
  return coneSectionModelLift(w.lift, p, dir, std::max(top, s.h1), r0, r1, s.h0, s.h1) != 0 ? 1 : 0;
}

// The axis tested for a tilt: the vertical turned toward the given axis, at most maxTilt.
void trialAxis(const double* given, double tilt, double maxTilt, double* out) {
  // The turn away from the vertical never exceeds maxTilt.
  axisRotateTowards(out, kVertical, given, std::min(tilt, maxTilt));
}

bool touches(TiltAvoidWork& w, const ToolDescription& tool, double firstDiameter, const double* p, const double* axis) {
  // Segment heights run up from the tool point, so the lift direction is the axis reversed.
  const double dir[3] = {-axis[0], -axis[1], -axis[2]};
  return tiltAvoidSegmentsTouch(w, tool, firstDiameter, p, dir) != 0;
}

// The point of the polyline through the curve's points nearest to p; false for an empty curve.
bool nearestOnCurve(const PathPointList& curve, const double* p, double* out) {
  if (curve.count < 1) return false;
  double best = pointDistSq3(p, curve.point(0));
  vec3Copy(out, curve.point(0));
  for (int i = 1; i < curve.count; ++i) {
    const double* a = curve.point(i - 1);
    const double* b = curve.point(i);
    double t = 0.0;
    pointSegmentDistSq(a, b, p, kSegmentTol, &t);
    // Clamping keeps the candidate on the segment; a one-point curve gives that point.
    t = std::clamp(t, 0.0, 1.0);
    double q[3];
    vec3LinearCombination(1.0 - t, a, t, b, q);
    const double d = pointDistSq3(p, q);
    if (d < best) {
      best = d;
      vec3Copy(out, q);
    }
  }
  return true;
}

}  // namespace

double toolTotalHeight(const ToolDescription& t) {
  return std::max({t.holderStart, t.section1Top, t.section2Top, t.section3Top, t.section4Top});
}

TiltAvoidWork::~TiltAvoidWork() { facetModelRelease(copy); }

int TiltAvoidWork::init(const FacetModel* model) {
  lift = model;
  // Releasing the earlier copy first lets init be repeated on one work object; the destructor
  // releases the last one.
  facetModelRelease(copy);
  copy = facetModelCopy(model);
  if (!copy) return 0;
  // The cylinder tests write their shape into the copy's cutter, so one is created when the model
  // has none.
  if (!copy->cutter) {
    copy->cutter = tryNew<CutterGeometry>();
    if (!copy->cutter) return 0;
  }
  return 1;
}

int tiltAvoidSegmentsTouch(TiltAvoidWork& w, const ToolDescription& tool, double firstDiameter, const double p[3],
                           const double dir[3]) {
  // Without a successful init there is nothing to test against, and the position counts as free.
  if (!w.copy || !w.lift) return 0;
  const TiltAvoidModes& m = orientState().holder.tilt;
  Segment seg[kPlaces];
  // The lift model's cutter kind decides the kind-14 shank offset; a model without a cutter counts
  // as kind 0.
  segmentsOf(tool, m, firstDiameter, w.lift->cutter ? w.lift->cutter->kind : std::int16_t{0}, seg);
  const double top = toolTotalHeight(tool);
  // With upperOnly the loop starts at place 6, so only the last holder section can be tested.
  for (int k = m.upperOnly ? kPlaces - 2 : 0; k < kPlaces; ++k) {
    const Segment& s = seg[k];
    if (!s.tested) continue;
    const int r = segmentTouches(w, s, top, p, dir);
    if (r < 0) return 0;
    // The first touching place in order wins; its code tells the caller which part touched.
    if (r > 0) return s.code;
  }
  return 0;
}

int tiltAvoidSearchTilt(TiltAvoidWork& w, const ToolDescription& tool, double firstDiameter, const double p[3],
                        double axis[3], int side, double maxTilt, double* tiltChange) {
  // t0 is the given axis's tilt from the vertical; every trial tilt is measured from the vertical
  // too.
  const double t0 = safeAcos(axis[2]);
  // A trial: a tilt (negative: the side's fallback) and the side it leaves.
  double tried[24];
  int nTried = 0;
  double freeAxis[3];
  bool found = false;
  // Side 1 falls back to the vertical, side 2 to the largest tilt allowed.
  auto fallback = [&](int s) { return s == 1 ? 0.0 : maxTilt; };
  auto attempt = [&](double tilt) {
    if (found) return;
    const double clamped = std::min(tilt, maxTilt);
    // The same tilt gives the same answer: each is tested once.
    for (int k = 0; k < nTried; ++k)
      if (tried[k] == clamped) return;
    tried[nTried++] = clamped;
    trialAxis(axis, clamped, maxTilt, freeAxis);
    found = !touches(w, tool, firstDiameter, p, freeAxis);
  };
  // The previous point's tilt is tried first, so neighbouring points tend to keep one axis; a last
  // z below kSegmentTol in size skips it.
  if (std::fabs(w.lastAxisZ) >= kSegmentTol) attempt(safeAcos(w.lastAxisZ));
  for (double d : {0.1, 0.2, 0.3, 0.4, 0.5, 0.05, 0.025}) attempt(t0 + d);
  attempt(fallback(side));
  attempt(t0 + 0.05);
  attempt(fallback(side));
  attempt(t0 + 0.2);
  attempt(fallback(side));
  // With no free tilt, the other side's fallback is tried, and last the vertical on side 2; that
  // is at most 15 attempts, within the 24 places of tried.
  if (!found) {
    side = 3 - side;
    attempt(fallback(side));
  }
  if (!found) {
    side = 2;
    attempt(0.0);
  }
  if (!found) return -2;

  // The free axis nearest to the given one, along the arc between them.
  double lo = 0.0, hi = vec3Angle(axis, freeAxis);
  double best[3];
  vec3Copy(best, freeAxis);
  // lo stays touching, because the given axis touched, and hi stays free; best keeps the last free
  // axis, so the result never touches. An arc of 0.3 takes 9 halvings to get below 0.001.
  while (hi - lo > kResolution) {
    // An abort reports failure, just as a search that found nothing.
    if (checkAbort()) return -2;
    const double mid = 0.5 * (lo + hi);
    double trial[3];
    axisRotateTowards(trial, axis, freeAxis, mid);
    if (touches(w, tool, firstDiameter, p, trial)) {
      lo = mid;
    } else {
      hi = mid;
      vec3Copy(best, trial);
    }
  }
  const double turned = vec3Angle(axis, best);
  vec3Copy(axis, best);
  // The change is signed by side: positive on side 2, negative otherwise.
  if (tiltChange) *tiltChange = side == 2 ? turned : -turned;
  return side;
}

int tiltAvoidSlidePosition(TiltAvoidWork& w, const ToolDescription& tool, double firstDiameter, const double from[3],
                           const double target[3], const double axis[3], double p[3]) {
  // The target must be free, or the bisection would have no free end.
  if (touches(w, tool, firstDiameter, target, axis)) return -2;
  const double length = vec3Distance(from, target);
  double lo = 0.0, hi = 1.0;  // touching at lo (where the point was), free at hi
  // A slide of length 5 takes 13 halvings; a zero-length one takes none and leaves p at the
  // target.
  while ((hi - lo) * length > kResolution) {
    if (checkAbort()) return -2;
    const double mid = 0.5 * (lo + hi);
    double q[3];
    vec3LinearCombination(1.0 - mid, from, mid, target, q);
    (touches(w, tool, firstDiameter, q, axis) ? lo : hi) = mid;
  }
  // The free end hi is used, so the returned point does not touch.
  vec3LinearCombination(1.0 - hi, from, hi, target, p);
  return 1;
}

int tiltAvoidShiftPosition(TiltAvoidWork& w, const ToolDescription& tool, double firstDiameter, double p[3],
                           const double axis[3]) {
  const TiltAvoidModes& m = orientState().holder.tilt;
  double target[3];
  // The target is the nearest point of the shift curve; without a curve, or with an empty one, the
  // point moves shiftDistance along the vertical turned by the previous point's tilt.
  if (!m.shiftCurve || !nearestOnCurve(*m.shiftCurve, p, target)) {
    double tilted[3];
    trialAxis(axis, safeAcos(w.lastAxisZ), kPi, tilted);
    vec3AddScaled(p, m.shiftDistance, tilted, target);
  }
  const double from[3] = {p[0], p[1], p[2]};
  // from is a copy because the slide writes its result into p, which is the path point itself; the
  // axis stays as given.
  return tiltAvoidSlidePosition(w, tool, firstDiameter, from, target, axis, p);
}

int tiltAvoidPath(PathPointList* path, const FacetModel* lift, const FiveAxisSettings* settings,
                  std::int64_t* segmentTests) {
  // 0 means nothing was checked or changed, -2 that the path was cut short, and 1 that at least
  // one axis was turned or point moved.
  if (!path || !lift || !settings || settings->collisionCheck == 0 || !path->hasAxes()) return 0;
  const HolderCheckModes& holder = orientState().holder;
  const TiltAvoidModes& m = holder.tilt;
  const ToolDescription& tool = settings->tool;
  const double firstDiameter = m.firstCylinderDiameter;
  // side starts at 2 and then follows the last successful avoidance, which steers the fallback at
  // the next point.
  int side = 2, changed = 0;
  TiltAvoidWork w;
  // The count is handed out on every exit.
  struct Report {
    const TiltAvoidWork& w;
    std::int64_t* out;
    ~Report() {
      if (out) *out = w.segmentTests;
    }
  } report{w, segmentTests};
  try {
    // A failed init ends like any allocation failure, in the handler below.
    if (!w.init(lift)) throw std::bad_alloc();
    for (int i = 0; i < path->count; ++i) {
      if (path->attrs[i].kind == kKindGap) continue;
      double* p = path->point(i);
      double* axis = path->axis(i);
      if (touches(w, tool, firstDiameter, p, axis)) {
        // With avoidance off, a touching point is marked a gap, cuts the path off before it, or is
        // left as it is.
        if (settings->avoidCollision == 0) {
          if (m.gapMode) {
            path->attrs[i].kind = kKindGap;
            continue;
          }
          if (!m.cutSwitch) continue;
          path->count = i;
          return -2;
        }
        // Paths may be checked in parallel: one thread sends the message.
        if (std::atomic_ref<decltype(orientState().tiltTryShown)>(orientState().tiltTryShown).exchange(1) == 0) {
          messageNumberValue(kMessageLevel, message_id::kTryToAvoid, "* Try to avoid", 0.0);
        }
        double trial[3];
        vec3Copy(trial, axis);
        double tiltChange = 0.0;
        // The search works on a copy, so a failed search leaves the stored axis unchanged.
        int r = tiltAvoidSearchTilt(w, tool, firstDiameter, p, trial, side, settings->tiltMax, &tiltChange);
        // A shift moves the path point itself and returns 1 on success, so a shifted point sets
        // side to 1.
        if (r < 0 && m.shiftMode) r = tiltAvoidShiftPosition(w, tool, firstDiameter, p, trial);
        if (r < 0) {
          if (m.gapMode) {
            messageNumberValue(kMessageLevel, message_id::kHolderCollision, "* Tool holder Collision", 0.0);
            path->attrs[i].kind = kKindGap;
            continue;
          }
          if (!m.cutSwitch) continue;
          if (toolLengthAnalysisWarn(0) == 0)
            messageNumberValue(kMessageLevel, message_id::kStopCalculation, "* Stop calculation", 0.0);
          path->count = i;
          return -2;
        }
        vec3Copy(axis, trial);
        changed = 1;
        side = r;
      }
      // Every point that is not a gap, touching or not, becomes the previous point for the next
      // search.
      w.lastAxisZ = axis[2];
    }
  } catch (const std::bad_alloc&) {
    messageNumberValue(kMessageLevel, message_id::kNoMemory, "* Error: no memory", 0.0);
    // A position that could not be tested is no free one: the path ends before the first.
    int i = 0;
    while (i < path->count && path->attrs[i].kind == kKindGap) ++i;
    // Leading gap points are kept; everything from the first non-gap point on is dropped.
    path->count = i;
    return -2;
  }
  return changed;
}

}  // namespace kx
