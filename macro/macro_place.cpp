/*
 * Places the approach and retract macros of path emission. macroPlaceCollisionFree builds each
 * macro from a private copy of the settings through macroBuild. It either sends the call to the
 * five-axis search or first lifts the macro direction out of the part, and after building it adds
 * axes and stamps the direction. The search grows a copy of the part, lifts candidate targets out
 * of it and traces each candidate macro against the part through macroClearOfPart. Axes are
 * extrapolated from B/C angle rates taken over the last path segment. The switches come from the
 * process-wide MacroPlacementState, and each placement that reaches the lift test clears the
 * end-macro switches.
 */
#include "macro/macro_place.h"

#include <algorithm>
#include <cmath>

#include "collision/assembly_check.h"
#include "collision/axial_lift.h"
#include "collision/tool_assembly.h"
#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "macro/link_trace.h"
#include "macro/macro_builder.h"
#include "macro/macro_execute.h"
#include "macro/macro_state.h"
#include "macro/path_emitter.h"
#include "macro/retract_resolve.h"
#include "orient/axis_angles.h"

namespace kx {

namespace {

constexpr int kStart = 1;
constexpr int kEnd = 2;
// Corners sharper than 45 degrees stop the turning of the axes.
constexpr double kSharpCornerCos = 0.707106;
// A traced position may need this many model clearances of lift and still count as clear.
constexpr double kClearLiftClearances = 1.5;
// Start distance of the axial lifts of the placement.
constexpr double kLiftStart = 0.5;
// The lift-direction model grows by this fraction of the cutter radius, at most by kLiftGrowMax.
constexpr double kLiftGrowFraction = 0.1;
constexpr double kLiftGrowMax = 0.5;
// The search's macro is at least this many allowances long.
constexpr double kAllowanceLength = 1.1;
// Angular step of the search's sweeps (radians, about 5 degrees).
constexpr double kSweepStep = 0.087;
// Ramp angle of the start ramp without a target: 5 degrees.
constexpr double kFallbackRampAngle = 0.0872664626;
// Kinds of the search.
constexpr std::int16_t kKindVertical = 0;
constexpr std::int16_t kKindTarget = 12;
constexpr std::int16_t kKindTangentArc = 16;
constexpr std::int16_t kKindRampAxes = 28;

bool unitBetween(const double* from, const double* to, double* u) {
  double d[3];
  vec3Sub(to, from, d);
  // Only a normalization that reports 1 counts, so a zero-length difference gives false.
  return vec3NormalizeChecked(d, u) == 1;
}

// The five-axis half of the mode.
const FiveAxisMacroHalf& halfOf(const FiveAxisMacroSettings& f, std::int32_t mode) {
  // Any mode other than 1 takes the end half.
  return mode == kStart ? f.start : f.end;
}

double lengthOf(const MacroSettings& m, std::int32_t mode) {
  return mode == kStart ? m.macroStartDistance : m.macroEndDistance;
}

// Axes for the macro when five-axis macros are on; a failed allocation leaves it without.
void axesIfFiveAxis(MacroPath* macro, const MacroPlacement& placement) {
  if (macro && macroGetFiveAxis()) macroAxesExtrapolate(macro, placement);
}

// Whether the lift-direction mode is on for this placement; the end switches are cleared.
bool liftDirectionOn(std::int32_t mode) {
  MacroPlacementState& st = macroPlacementState();
  bool on = false;
  if (mode == kStart) {
    on = st.liftDirection[0] != 0;
  } else {
    on = st.liftDirection[1] != 0 && st.liftDirection[2] == 0;
  }
  // Both end switches are cleared whatever the mode, so an end setting lasts for one placement
  // only.
  st.liftDirection[1] = st.liftDirection[2] = 0;
  return on;
}

// The tool at p1 lifted along a1 out of the part grown a little: the unit direction from p1 to the lifted
// point, or false when no lift was needed or it failed.
bool macroLiftDirection(const FacetModel* partModel, const MacroPlacement& placement, double* direction) {
  if (!partModel || !partModel->cutter) return false;
  FacetModelCopyPtr copy(facetModelCopy(partModel));
  if (!copy) return false;
  // The growth is 0.1 times the cutter radius, capped at 0.5: a radius of 3 gives 0.3, and a
  // radius of 8 gives 0.5.
  facetModelApplyAllowance(copy.get(), std::min(kLiftGrowMax, kLiftGrowFraction * partModel->cutter->radius));
  double down[3], lift = 0.0, contact[3];
  vec3Scale(-1.0, placement.a1, down);
  if (modelToolLift(copy.get(), nullptr, 0, placement.p1, down, kLiftStart, &lift, contact) != 1) return false;
  double lifted[3], u[3];
  vec3AddScaled(placement.p1, lift, placement.a1, lifted);
  // A zero lift leaves the lifted point on p1, so the unit direction fails; this is how a
  // placement that needs no lift returns false.
  if (!unitBetween(placement.p1, lifted, u)) return false;
  vec3Copy(direction, u);
  return true;
}

// The candidate (and its axis) lifted out of the search model, at most by limit; then the straight
// macro to it must be clear of the part.
bool macroTryTarget(const FacetModel* searchModel, const FacetModel* partModel, const FiveAxisSettings& settings,
                    std::int32_t mode, const MacroPlacement& placement, const MacroSettings& copy, double* candidate,
                    const double* axis, double limit) {
  double down[3], lift = 0.0, contact[3];
  vec3Scale(-1.0, axis, down);
  if (modelToolLift(searchModel, nullptr, 0, candidate, down, kLiftStart, &lift, contact) < 0) return false;
  // With limit 0 in the first sweep, only candidates that need no lift (within 1e-5) pass.
  if (lift > limit + kGeomTol) return false;
  // The candidate is moved in place, so the caller must reset it before each try.
  vec3AddScaled(candidate, lift, axis, candidate);
  MacroSettings straight = copy;
  // Both counts are set to the straight kind, because the same copy serves the start and end
  // modes.
  straight.macroCountA = straight.macroCountB = kKindTarget;
  MacroPathPtr macro(macroBuild(mode, placement.p1, placement.p1, straight, 0, nullptr, 0, candidate));
  if (!macro) return false;
  axesIfFiveAxis(macro.get(), placement);
  return macroClearOfPart(macro.get(), settings, partModel) == 1;
}

// The search for a target: the first candidate that passes, moved back along the chord when the half
// asks and the tool there needs lifting. false without one.
bool macroSearchTarget(const FacetModel* partModel, const FiveAxisSettings& settings, std::int32_t mode,
                       const MacroPlacement& placement, const MacroSettings& copy, std::int32_t side,
                       const FiveAxisMacroHalf& half, double* target) {
  const double length = lengthOf(copy, mode);
  // The side is negated for start macros, so that a side turns the same way for both halves.
  if (mode == kStart) side = -side;
  double u[3];
  // u runs from p2 to p1, so t0 lies past the path end, on the outward side.
  if (!unitBetween(placement.p2, placement.p1, u)) return false;
  FacetModelCopyPtr search(facetModelCopy(partModel));
  if (!search) return false;
  facetModelAdjustRadius(search.get(), half.allowance);
  double t0[3], axis0[3];
  vec3AddScaled(placement.p1, length, u, t0);
  if (macroGetFiveAxis())
    macroAxisAtDistance(length, placement, axis0);
  else
    vec3Copy(axis0, placement.a1);
  bool found = false;
  double t[3];
  vec3Copy(t, t0);
  // The unturned candidate is tried first, under the strict limit of 0.
  if (macroTryTarget(search.get(), partModel, settings, mode, placement, copy, t, axis0, 0.0)) found = true;
  const double sense = side != 0 ? static_cast<double>(side > 0 ? 1 : -1) : 1.0;
  // A nonzero side sweeps from 0 to pi in that side's sense; side 0 sweeps from -pi/2 to pi/2.
  // With a step of 0.087, either range gives 37 angles (k = 0 to 36).
  const double start = side != 0 ? 0.0 : -kPi / 2.0, end = side != 0 ? kPi : kPi / 2.0;
  for (int sweep = 0; sweep < 2 && !found; ++sweep) {
    // The second sweep repeats the same angles but lets a candidate lift by up to the half's lift
    // limit.
    const double limit = sweep == 0 ? 0.0 : half.liftLimit;
    for (int k = 0;; ++k) {
      const double angle = start + k * kSweepStep * sense;
      if (!(sense * angle < end)) break;
      double axisTip[3], axis[3];
      // t is reset to t0, and the axis tip p1 + axis0 is turned with it, so that the candidate's
      // axis turns about a1 together with the candidate.
      vec3Copy(t, t0);
      vec3AddScaled(placement.p1, 1.0, axis0, axisTip);
      // A failed rotation ends the current sweep, not the whole search.
      if (pointRotateAboutLine(t, placement.p1, placement.a1, angle) != 1 ||
          pointRotateAboutLine(axisTip, placement.p1, placement.a1, angle) != 1)
        break;
      vec3Sub(axisTip, placement.p1, axis);
      if (macroTryTarget(search.get(), partModel, settings, mode, placement, copy, t, axis, limit)) {
        found = true;
        break;
      }
    }
  }
  if (!found) return false;
  // Tests the point backOff nearer along -u. When the tool there, lifted along u, needs more than
  // the model clearance, the target moves backOff further out along u.
  if (std::fabs(half.backOff) >= kGeomTol) {
    double back[3], down[3], lift = 0.0, contact[3];
    vec3AddScaled(t, -half.backOff, u, back);
    vec3Scale(-1.0, u, down);
    if (modelToolLift(search.get(), nullptr, 0, back, down, kLiftStart, &lift, contact) == 1 &&
        lift > partModel->clearance)
      vec3AddScaled(t, half.backOff, u, t);
  }
  vec3Copy(target, t);
  return true;
}

}  // namespace

MacroPlacementState& macroPlacementState() {
  // A single instance per process, created on first use.
  static MacroPlacementState s;
  return s;
}

int macroSharpCorner(const double* previous, const double* point, const double* next) {
  double d1[3], d2[3];
  if (!unitBetween(previous, point, d1) || !unitBetween(point, next, d2)) return 0;
  // A right angle has a cosine of 0 and counts as sharp; a 30-degree turn has 0.866 and does not.
  return vec3Dot(d1, d2) < kSharpCornerCos ? 1 : 0;
}

int macroAxisAngleRates(const MacroPlacement& placement, double* b0, double* c0, double* dB, double* dC) {
  double b1 = 0.0, c1 = 0.0;
  *b0 = *c0 = *dB = *dC = 0.0;
  axisToAngleB(placement.a1, b0);
  axisToAngleB(placement.a2, &b1);
  const bool hasC0 = axisToAngleC(placement.a1, c0) == 1;
  const bool hasC1 = axisToAngleC(placement.a2, &c1) == 1;
  const double l = vec3Distance(placement.p1, placement.p2);
  // On a short segment the result is 0, but b0 and c0 already hold a1's angles.
  if (l < kGeomTol) return 0;
  if (hasC0 && hasC1) {
    // C is unwrapped so that the turn takes the shorter way. For c0 = 0.1 and c1 = 6.2, c0 becomes
    // 6.38 and dC = 0.18 / L, so evaluating at s = -L gives back C1.
    if (c1 - *c0 > kPi)
      *c0 += kTwoPi;
    else if (*c0 - c1 >= kPi)
      c1 += kTwoPi;
    *dC = (*c0 - c1) / l;
  } else if (hasC1) {
    *c0 = c1;
  }
  *dB = (*b0 - b1) / l;
  return 1;
}

void macroAxisAtDistance(double s, const MacroPlacement& placement, double* axis) {
  double b0, c0, dB, dC;
  if (macroAxisAngleRates(placement, &b0, &c0, &dB, &dC) != 1) {
    vec3Copy(axis, placement.a1);
    return;
  }
  // Angles are extrapolated linearly in s; axisFromAnglesCB takes C before B.
  axisFromAnglesCB(axis, c0 + s * dC, b0 + s * dB);
}

int macroFirstMoveContinues(const MacroPath* macro, const MacroPlacement& placement) {
  if (!macro || macro->count < 2) return 0;
  double chord[3], first[3];
  if (!unitBetween(placement.p2, placement.p1, chord) ||
      !unitBetween(macro->points[0].data(), macro->points[1].data(), first))
    return 0;
  // Only a parallel first move passes; an antiparallel one has a dot product of -1.
  return std::fabs(vec3Dot(chord, first) - 1.0) < kGeomTol ? 1 : 0;
}

int macroAxesExtrapolate(MacroPath* macro, const MacroPlacement& placement) {
  // An empty macro, or one that already has axes, is left unchanged and reported as a success.
  if (!macro || macro->count < 1) return 1;
  if (macro->axes) return 1;
  macro->axes = tryAllocArray<std::array<double, 3>>(static_cast<std::size_t>(macro->capacity));
  if (!macro->axes) return -1;
  const int n = macro->count;
  auto axis = [&](int i) { return macro->axes[i].data(); };
  auto point = [&](int i) { return macro->points[i].data(); };
  vec3Copy(axis(0), placement.a1);
  int k;
  // k is the last point whose axis keeps turning; the axes of the points after it stay fixed.
  switch (macro->kind) {
    case 0:
    case 5:
    case 14:
    case 20:
    case 22:
    case 100:
      k = 0;
      break;
    case 12:
      k = macroFirstMoveContinues(macro, placement) ? n - 1 : 0;
      break;
    default:
      k = n - 1;
      // Only interior points can be corners, so the search starts at point 1 and ends at point n -
      // 2.
      for (int j = 1; j <= n - 2; ++j)
        if (macroSharpCorner(point(j - 1), point(j), point(j + 1))) {
          k = j;
          break;
        }
      break;
  }
  double b0, c0, dB, dC;
  // Rates are formed only when some point turns; without them the turning points keep a1.
  const bool rates = k > 0 && macroAxisAngleRates(placement, &b0, &c0, &dB, &dC) == 1;
  double s = 0.0;
  for (int i = 1; i <= k; ++i) {
    // s is the length along the macro's own polyline: with points 1 apart, points 1, 2 and 3 get
    // the axes at 1, 2 and 3 beyond p1.
    s += vec3Distance(point(i - 1), point(i));
    if (rates)
      axisFromAnglesCB(axis(i), c0 + s * dC, b0 + s * dB);
    else
      vec3Copy(axis(i), placement.a1);
  }
  for (int i = k + 1; i < n; ++i) vec3Copy(axis(i), axis(k));
  return 1;
}

int macroClearOfPart(const MacroPath* macro, const FiveAxisSettings& settings, const FacetModel* partModel) {
  // A macro read from a file counts as clear without a trace.
  if (!macro || macro->sourceLines) return 1;
  if (!partModel) return 0;
  // A private copy keeps the caller's trace settings unchanged.
  FiveAxisSettings s = settings;
  s.traceMode = kTraceContact;  // clamped to the macro, cut at the part's contact
  s.quadTrace = 1;
  PathListPtr trace(partModel->kind == kFacetModelTriangles ? macroTraceOverPart(macro, s, partModel)
                                                            : macroTraceOverPartQ(macro, s, partModel));
  if (!trace) return 0;
  // The moves between the kept points, not only the points: thinning keeps few on a straight macro.
  const bool full = macroPlacementState().fullCheck != 0;
  // The allowed lift is 1.5 clearances: a clearance of 0.02 allows 0.03.
  return pathClearOfPart(partModel, trace.get(), resolveDenseStep(partModel),
                         kClearLiftClearances * partModel->clearance, full);
}

MacroPath* macroPlaceFiveAxis(const FacetModel* partModel, const FiveAxisSettings& settings, std::int32_t mode,
                              const MacroPlacement& placement, const MacroSettings& macroSettings, std::int32_t side,
                              PathPointList* path, std::int32_t index) {
  const FiveAxisMacroSettings* f = macroPlacementState().fiveAxis;
  // Without installed five-axis settings there is no macro.
  if (!f) return nullptr;
  const FiveAxisMacroHalf& half = halfOf(*f, mode);
  MacroSettings copy = macroSettings;
  copy.macroCountA = copy.macroCountB = kKindTarget;
  // Both distances are raised, whatever the mode: an allowance of 10 with a distance of 5 gives
  // 11.
  copy.macroStartDistance = std::max(copy.macroStartDistance, kAllowanceLength * f->start.allowance);
  copy.macroEndDistance = std::max(copy.macroEndDistance, kAllowanceLength * f->end.allowance);
  double target[3];
  const bool found = macroSearchTarget(partModel, settings, mode, placement, copy, side, half, target);
  if (found && half.tangentArc) {
    macroSetTangentRadius(-lengthOf(copy, mode));  // negative: at most half the distance to the target
    copy.macroCountA = copy.macroCountB = kKindTangentArc;
    macroSetStayMode(0);
    // The arc is built toward p2 with the side and path, unlike the straight candidate test.
    MacroPathPtr arc(macroBuild(mode, placement.p1, placement.p2, copy, side, path, index, target));
    axesIfFiveAxis(arc.get(), placement);
    if (arc && macroClearOfPart(arc.get(), settings, partModel) == 1) return arc.release();
    // A failed or blocked arc falls back to the straight macro to the same target.
    copy.macroCountA = copy.macroCountB = kKindTarget;
  }
  if (!found) {
    if (mode == kEnd) {
      // Only the end count becomes vertical; a start macro instead gets the 5-degree ramp along
      // the pass.
      copy.macroCountB = kKindVertical;
    } else {
      copy.macroCountA = kKindRampAxes;
      copy.macroStartTiltAngle = kFallbackRampAngle;
    }
  }
  macroSetStayMode(0);
  // A tangent height below 1e-5 defaults to the start distance after the copy was raised.
  if (copy.macroTangentHeight < kGeomTol) copy.macroTangentHeight = copy.macroStartDistance;
  MacroPath* macro = macroBuild(mode, placement.p1, placement.p2, copy, side, path, index, found ? target : nullptr);
  axesIfFiveAxis(macro, placement);
  return macro;
}

MacroPath* macroPlaceCollisionFree(const FacetModel* partModel, const FiveAxisSettings& settings, std::int32_t mode,
                                   const MacroPlacement& placement, const MacroSettings& macroSettings,
                                   std::int32_t side, PathPointList* path, std::int32_t index) {
  MacroSettings copy = macroSettings;
  double direction[3];
  vec3Copy(direction, placement.a1);
  const FiveAxisMacroSettings* f = macroPlacementState().fiveAxis;
  // This route passes the caller's settings, and it neither reads nor clears the lift-direction
  // switches.
  if (f && (mode == kStart || mode == kEnd) && halfOf(*f, mode).on)
    return macroPlaceFiveAxis(partModel, settings, mode, placement, macroSettings, side, path, index);
  if (liftDirectionOn(mode)) {
    const std::int16_t kind = mode == kStart ? copy.macroCountA : copy.macroCountB;
    // Only kinds 20 and 21 use the lifted direction. When the lift fails, direction stays a1,
    // since macroLiftDirection writes it only on success.
    if ((kind == 20 || kind == 21) && !macroLiftDirection(partModel, placement, direction)) copy = macroSettings;
  }
  MacroPath* macro = macroBuild(mode, placement.p1, placement.p2, copy, side, path, index, direction);
  if (!macro) return nullptr;
  axesIfFiveAxis(macro, placement);
  // The direction is stamped after the build, so it is the a1 or lifted direction that was passed
  // to macroBuild.
  vec3Copy(macro->direction, direction);
  return macro;
}

}  // namespace kx
