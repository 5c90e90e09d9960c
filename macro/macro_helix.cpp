/*
 * Builds two point records for the helix macro: a helical plunge that rises in equal chords about
 * a vertical axis, and a flat circle that macro execution tests. Both records are created with
 * mode 1, kind 6 and 10000 places. Each builder fills its points first and then the arc data that
 * describes the curve. The helix also takes the lift handover from the shared macro state and
 * clears it there, so the handover reaches only the next helix built.
 */
#include "macro/macro_helix.h"

#include <cmath>

#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "macro/macro_state.h"

namespace kx {

MacroPath* macroHelixBuild(const double* p, double radius, double step, double inclination, std::int32_t helixDirection,
                           double height) {
  // A zero inclination would give chords that never rise, so the loop below could not reach the
  // top.
  if (std::fabs(inclination) < kGeomTol || std::fabs(height) < kGeomTol) return nullptr;
  MacroPathPtr m(macroPathCreate(1, 6, kMacroHelixPlaces, false));
  if (!m) return nullptr;
  const double sense = helixDirection == 1 ? 1.0 : -1.0;
  m->points[0] = {p[0], p[1], p[2]};
  m->points[1] = {p[0] + radius, p[1], p[2]};
  m->count = 2;
  const double top = p[2] + height + macroState().helixHeightOffset;
  const double turn = sense * step, c = std::cos(turn), s = std::sin(turn);
  // The rise per chord is tan(inclination) times the chord length 2R sin(step/2). For R = 2, step
  // = pi/2 and inclination 45 degrees, that is 2.83 per chord. With a height of 10 the chords
  // reach 2.83, 5.66, 8.49 and then 10 (clamped), which gives 7 points with the axis point.
  const double dz = std::tan(inclination) * 2.0 * radius * std::sin(step / 2.0);
  double x = radius, y = 0.0, z = p[2];
  while (z < top - kGeomTol) {
    if (m->count >= kMacroHelixPlaces) {
      // The module's message, not the host's terminal: a library does not write to standard output.
      messageFormatInt(message_level::kError, "* Error: helix needs more than %d points", kMacroHelixPlaces);
      return nullptr;
    }
    // Turns the offset (x, y) by the signed step each pass, so the points stay on the radius
    // without needing an angle counter.
    const double nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
    z += dz;
    if (z > top) z = top;
    m->points[m->count++] = {p[0] + x, p[1] + y, z};
  }
  // The loop can fill the last place exactly, which leaves no room for the closing axis point; the
  // result is then null, with no message.
  if (m->count >= kMacroHelixPlaces) return nullptr;
  const double lastZ = m->points[m->count - 1][2];
  m->points[m->count++] = {p[0], p[1], lastZ};

  MacroState& st = macroState();
  m->lift = st.liftHandover;
  st.liftHandover = 0.0;
  MacroArcData& arc = m->arc;
  arc.type = 2;
  // The arc's sense is the opposite sign of the turning sense used for the points.
  arc.sense = helixDirection == 1 ? -1 : 1;
  arc.inclination = inclination;
  arc.radius = radius;
  for (int k = 0; k < 3; ++k) {
    // The first arc point is the last chord point, since the axis point was just appended after
    // it; the second arc point is the start on the circle.
    arc.first[k] = m->points[m->count - 2][k];
    arc.second[k] = m->points[1][k];
    arc.centre[k] = p[k];
  }
  return m.release();
}

MacroPath* macroCircleBuild(const double* centre, const MacroSettings& settings) {
  const double radius = settings.macroTangentRadius, step = settings.macroInAngle;
  if (std::fabs(radius) < kGeomTol || std::fabs(step) < kGeomTol) return nullptr;
  // For step 0.5, 2 pi / 0.5 = 12.57 truncates to 12, so the record gets 13 points, the last at 6
  // rad, and the circle is left open.
  const double steps = std::trunc(kTwoPi / step);
  if (!(steps < kMacroHelixPlaces)) return nullptr;  // also catches a NaN step
  MacroPathPtr m(macroPathCreate(1, 6, kMacroHelixPlaces, false));
  if (!m) return nullptr;
  m->points[0] = {centre[0] + radius, centre[1], centre[2]};
  m->count = 1;
  for (int k = 1; k <= static_cast<int>(steps); ++k) {
    const double a = k * step;
    m->points[m->count++] = {centre[0] + radius * std::cos(a), centre[1] + radius * std::sin(a), centre[2]};
  }
  MacroArcData& arc = m->arc;
  arc.type = 1;
  arc.sense = 1;
  arc.radius = radius;
  for (int k = 0; k < 3; ++k) arc.first[k] = arc.second[k] = m->points[0][k];
  return m.release();
}

}  // namespace kx
