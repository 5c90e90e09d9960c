/*
 * Builds the approach (mode 1) or retract (mode 2) macro of a path end as a fixed-capacity point
 * array that starts at the path point. A single process-wide MacroState carries the file names,
 * extra point, extensions, rise height, tangent radius and lead direction between the setters, the
 * generators and the finishing steps. macroBuild chooses the kind from the settings and returns
 * early for file, helix and ramp kinds. Otherwise it sizes the array with placeCount, seeds point
 * 0 and runs one generator. It then applies the parabolic rise, the optional offset point, the
 * lift and the lead extension, in that order.
 */
#include "macro/macro_builder.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "macro/macro_file.h"
#include "macro/macro_generators.h"
#include "macro/macro_helix.h"
#include "macro/macro_ramp.h"
#include "macro/macro_state.h"
#include "macro/macro_trace.h"

namespace kx {

// A function-local static, so every caller shares one instance, created on the first call.
MacroState& macroState() {
  static MacroState state;
  return state;
}

// The two owned members are reset before the whole record is replaced by a default-constructed
// one.
void macroStateResetForTest() {
  MacroState& st = macroState();
  st.guideCopy.reset();
  st.keptPath.reset();
  st = MacroState{};
}

const double* macroLeadDirection() { return macroState().leadDirection; }
void macroSetTangentRadius(double radius) { macroState().tangentRadius = radius; }
void macroSetStayMode(std::int32_t mode) { macroState().stayMode = mode; }

namespace {

// Arc kinds need a positive angular step to size their points; line kinds always take two places.
bool isArcKind(int k) { return k == 1 || k == 3 || k == 10 || k == 16 || k == 21 || k == 23 || k == 26 || k == 27; }
bool isLineKind(int k) {
  return k == 0 || k == 2 || k == 4 || k == 5 || k == 7 || k == 9 || k == 11 || k == 12 || k == 14 || k == 15 ||
         k == 20 || k == 22 || k == 24 || k == 25;
}

// Point places for the kind with the extra steps, or -1 when the kind builds nothing or the count leaves
// the i32 range.
std::int64_t placeCount(int kind, double step, const MacroState& st) {
  double places;
  if (isArcKind(kind)) {
    if (!(step > 0.0)) return -1;
    // Example: step pi/4 gives 2 + trunc(8) = 10 places; an extra point and a nonzero extension
    // raise this to 12.
    places = 2.0 + std::trunc(kTwoPi / step);
  } else if (isLineKind(kind)) {
    places = 2.0;
  } else {
    return -1;
  }
  if (st.extraPoint) places += 1.0;
  if (std::fabs(st.startExtension) >= kGeomTol || std::fabs(st.endExtension) >= kGeomTol) places += 1.0;
  // The negated test also rejects NaN and the infinity that a tiny step gives.
  if (!(places <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return -1;
  return static_cast<std::int64_t>(places);
}

int runGenerator(MacroPath* m, int kind, const double* p2, const MacroSettings& s, int side, const PathPointList* path,
                 const double* target) {
  // Mode 1 reads the start distance, tilt and angle, any other mode reads the end ones.
  const bool start = m->mode == 1;
  const double len = start ? s.macroStartDistance : s.macroEndDistance;
  double incl = start ? s.macroStartTiltAngle : s.macroEndTiltAngle;
  const double turn = start ? s.macroStartAngle : s.macroEndAngle;
  // Kinds 5 and 22 always use a right-angle inclination, whatever the settings hold.
  if (kind == 5 || kind == 22) incl = kPi / 2;
  const double step = s.macroInAngle, endAngle = s.macroOutAngle;
  switch (kind) {
    case 0:
      return macroVerticalLine(m, len);
    case 1:
      return macroVerticalArc(m, p2, len, step, endAngle);
    case 2:
      return macroInclinedLine(m, p2, len, incl);
    case 3:
      return macroSideArc(m, p2, len, step, endAngle, side);
    case 4:
    case 5:
      return macroSideLine(m, p2, len, incl, side);
    case 9:
      return macroInclinedLineLevel(m, p2, len, incl);
    case 10:
      return macroVerticalArcOnTrace(m, p2, path, len, step, endAngle);
    case 11:
      return macroLateralStep(m, p2, len, side);
    case 12:
      return macroTargetPoint(m, target);
    case 14:
      return macroSideLineRaised(m, p2, len, turn, incl, side);
    case 15:
      return macroGuidedLine(m, len);
    case 16:
      return macroTangentArcToTarget(m, target, p2, macroState().tangentRadius, step);
    case 20:
      return macroAlongDirection(m, target, len);
    case 21:
      return macroArcToward(m, target, p2, len, step, endAngle);
    case 22:
    case 24:
      return macroSideLineAbout(m, target, p2, len, incl, side);
    case 23:
      return macroSideArcDirected(m, target, p2, len, step, endAngle, side);
    case 25:
      return macroInclinedLineDirected(m, target, p2, len, incl);
    case 26:
      return macroArcAbout(m, target, p2, len, step, endAngle, side);
    case 27:
      return macroArcOnTrace(m, p2, path, target, len, step, endAngle);
    default:
      // An unmatched kind adds no point, so macroBuild sees a count of 1 and returns null.
      return 0;
  }
}

}  // namespace

namespace {

// The file name of a name buffer, whether or not it holds a terminating NUL.
MacroPath* readMacroFile(std::int32_t mode, const double* p1, const double* p2, const MacroSettings& s,
                         const char (&buffer)[kMacroFileNameSize]) {
  // One extra byte, so a name that fills the whole buffer still gets its terminator.
  char name[kMacroFileNameSize + 1];
  const std::size_t n = strnlen(buffer, kMacroFileNameSize);
  std::memcpy(name, buffer, n);
  name[n] = '\0';
  return macroFileRead(mode, p1, p2, s, name);
}

}  // namespace

MacroPath* macroBuild(std::int32_t mode, const double* p1, const double* p2, MacroSettings& s, std::int32_t side,
                      PathPointList* path, std::int32_t index, const double* target) {
  MacroState& st = macroState();
  int kind = 0;
  if (mode == 1) {
    kind = s.macroCountA;
    // These start kinds skip the lift handover and the start-distance check.
    if (kind != 100 && kind != 13 && kind != 8 && kind != 12 && kind != 16) {
      st.liftHandover = s.macroSpareA;
      // Kind 1 with an angle step at or below tolerance, or any other checked kind with a start
      // distance at or below tolerance, builds nothing.
      if ((kind == 1 && s.macroInAngle <= kGeomTol) || s.macroStartDistance <= kGeomTol) return nullptr;
    }
    // The start macro is built with the opposite side sign to the end macro.
    side = -side;
    switch (kind) {
      case 100:
        return readMacroFile(1, p1, p2, s, st.startFileName);
      case 6:
        return macroHelixBuild(p1, s.macroTangentRadius, s.macroInAngle, s.macroStartTiltAngle, s.macroTangentDirection,
                               s.macroTangentHeight);
      case 8:
        return macroRampAlongPath(path, index, s.macroStartTiltAngle, s.macroTangentHeight);
      case 28:
        return macroRampAlongPathAxes(path, index, s.macroStartTiltAngle, s.macroTangentHeight);
      case 13:
        return macroLoopRamp(path, s.macroStartTiltAngle, s.macroTangentHeight);
      case 7:
        // A vertical line of the helix height; the caller's record keeps the change.
        s.macroCountA = 0;
        s.macroStartDistance = s.macroTangentHeight;
        kind = 0;
        break;
      default:
        break;
    }
  } else if (mode == 2) {
    kind = s.macroCountB;
    if (kind != 100) {
      st.liftHandover = s.macroSpareB;
      if (kind == 1 && s.macroInAngle <= kGeomTol) return nullptr;
    }
    // End kind 12 without a target falls back to a vertical line and writes kind 0 back into the
    // settings.
    if (kind == 12 && !target) {
      s.macroCountB = 0;
      kind = 0;
    }
    if (kind == 100) return readMacroFile(2, p1, p2, s, st.endFileName);
    // End kind 7 builds nothing.
    if (kind == 7) return nullptr;
  } else {
    return nullptr;
  }
  if (kind == 25 && !target) return nullptr;
  const std::int64_t places = placeCount(kind, s.macroInAngle, st);
  if (places < 0) return nullptr;

  // The owning pointer frees the macro on every early return below; release hands it to the
  // caller.
  MacroPathPtr m(tryNew<MacroPath>());
  if (!m) return nullptr;
  m->mode = mode;
  m->kind = kind;
  double chord[3];
  vec3Sub(p1, p2, chord);
  const double chordLength = vec3Length(chord);
  // With coincident p1 and p2 the chord direction keeps its constructed value.
  if (chordLength >= kGeomTol) vec3Scale(1.0 / chordLength, chord, m->chordDirection);
  m->points = tryAllocArray<std::array<double, 3>>(static_cast<std::size_t>(places));
  if (!m->points) return nullptr;
  m->capacity = static_cast<std::int32_t>(places);
  // Point 0 is the path end itself, and the generators append outward from it.
  m->points[0] = {p1[0], p1[1], p1[2]};
  m->count = 1;
  // Cleared so that the lead extension reads only what this build's generator leaves.
  st.leadDirection[0] = st.leadDirection[1] = st.leadDirection[2] = 0.0;

  runGenerator(m.get(), kind, p2, s, side, path, target);
  macroRiseParabolic(m.get());
  // A count of 1 means the generator added no point.
  if (m->count == 1) return nullptr;
  // placeCount reserved this place, but the generator may already have filled the array.
  if (st.extraPoint && m->count < m->capacity)
    macroAppendOffsetPoint(m.get(), mode == 1 ? st.startOffset : st.endOffset);
  const double lift = mode == 1 ? s.macroSpareA : s.macroSpareB;
  // A negative lift leaves the macro's own lift unchanged.
  if (lift >= 0.0) m->lift = lift;
  // The end extension is negated, so it runs against the lead direction.
  const double extension = mode == 1 ? st.startExtension : -st.endExtension;
  if (std::fabs(extension) >= kGeomTol) macroExtendAlongLead(m.get(), extension);
  return m.release();
}

void macroShiftAlongDirection(const MacroPath* path, double* position) {
  const double* d = path->direction;
  // A direction with every component below tolerance leaves the position unchanged.
  if (std::fabs(d[0]) >= kGeomTol || std::fabs(d[1]) >= kGeomTol || std::fabs(d[2]) >= kGeomTol)
    vec3AddScaled(position, path->lift, d, position);
}

namespace {

void appendWithLastAxis(MacroPath* path, const double* q) {
  const int i = path->count++;
  path->points[i] = {q[0], q[1], q[2]};
  // Axes exist only on some macros; the new point repeats the previous point's axis.
  if (path->axes && i > 0) path->axes[i] = path->axes[i - 1];
}

}  // namespace

int macroAppendOffsetPoint(MacroPath* path, const double* offset) {
  // Needs a last point to offset and a free place, otherwise nothing is appended.
  if (path->count < 1 || path->count >= path->capacity) return 0;
  const std::array<double, 3>& last = path->points[path->count - 1];
  const double q[3] = {last[0] + offset[0], last[1] + offset[1], last[2] + offset[2]};
  appendWithLastAxis(path, q);
  return 1;
}

int macroExtendAlongLead(MacroPath* path, double length) {
  if (path->count < 1 || path->count >= path->capacity) return 0;
  double q[3];
  vec3AddScaled(path->points[0].data(), length, macroLeadDirection(), q);
  const double* d = path->direction;
  if (std::fabs(d[0]) >= kGeomTol || std::fabs(d[1]) >= kGeomTol || std::fabs(d[2]) >= kGeomTol) {
    double toLast[3];
    vec3Sub(path->points[path->count - 1].data(), q, toLast);
    // Moves q along d by the projection of (last - q) onto d. For a unit d = (0,0,1), q.z = 0 and
    // last.z = 5, q rises to z = 5.
    vec3AddScaled(q, vec3Dot(toLast, d), d, q);
  }
  appendWithLastAxis(path, q);
  return 1;
}

void macroRiseParabolic(MacroPath* path) {
  MacroState& st = macroState();
  const double h = st.riseHeight;
  // With no rise height the function returns before the reset, leaving the state untouched.
  if (std::fabs(h) < kGeomTol) return;
  double total = 0.0;
  for (int i = 1; i < path->count; ++i) {
    // Only the x-y (plan) length counts, so vertical segments add nothing to the total.
    total += std::hypot(path->points[i][0] - path->points[i - 1][0], path->points[i][1] - path->points[i - 1][1]);
  }
  if (total >= kGeomTol) {
    double s = 0.0;
    for (int i = 1; i < path->count; ++i) {
      s += std::hypot(path->points[i][0] - path->points[i - 1][0], path->points[i][1] - path->points[i - 1][1]);
      // Example: total 10 and h 2 give a rise of 2 x 0.25 = 0.5 at s = 5, and the full 2 at the
      // last point; point 0 never moves.
      path->points[i][2] += h * (s / total) * (s / total);
    }
  }
  // Reset even when the plan length was too short to rise, so a set height applies to one build
  // only.
  st.riseHeight = 0.0;
}

}  // namespace kx
