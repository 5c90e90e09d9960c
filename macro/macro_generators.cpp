/*
 * Builds the points of line and arc macros at a path end. Each generator reads the anchor (point
 * 0) and the back tangent v from p2 to it, then derives one point or a run of equal chords. It
 * appends them through a helper that drops points once the record is full instead of growing it.
 * Process state from macroState() supplies the stay rule, ramp lifts, guide polyline and
 * keep-first-chord flag, and receives the lead direction several generators write. Several
 * generators store their target as the path direction before any ramp lift bends the finished
 * points along it.
 */
#include "macro/macro_generators.h"

#include <algorithm>
#include <cmath>

#include "geom/polyline3d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "macro/macro_state.h"

namespace kx {
namespace {

// Appends q while places remain: true when stored.
bool append(MacroPath* m, const double* q) {
  // The record never grows here: at capacity the point is dropped, and generators that ignore the
  // result still return 1.
  if (m->count >= m->capacity) return false;
  std::array<double, 3>& dst = m->points[m->count++];
  dst = {q[0], q[1], q[2]};
  return true;
}

const double* lastPoint(const MacroPath* m) { return m->points[m->count - 1].data(); }
const double* anchor(const MacroPath* m) { return m->points[0].data(); }
bool hasComponent(const double* d) {
  return std::fabs(d[0]) >= kGeomTol || std::fabs(d[1]) >= kGeomTol || std::fabs(d[2]) >= kGeomTol;
}

void backTangent(const MacroPath* m, const double* p2, double* v) { vec3Sub(anchor(m), p2, v); }

// The back tangent v and u, v scaled to the length; |v|, or 0 when v is too short to scale.
double scaledBackTangent(const MacroPath* m, const double* p2, double length, double* v, double* u) {
  backTangent(m, p2, v);
  const double l0 = vec3Length(v);
  if (l0 < kGeomTol) return 0.0;
  vec3Scale(length / l0, v, u);
  return l0;
}

// Whether the mode's stay rule keeps the tool at the anchor.
bool stays(const MacroPath* m) {
  const int stay = macroState().stayMode;
  // Worked: stay mode 1 keeps end macros (mode 2) at the anchor but lets start macros move; stay
  // mode 2 keeps both.
  return (stay != 0 && m->mode == 2) || (stay == 2 && m->mode == 1);
}

void rampLiftWhenSet(MacroPath* m) {
  const MacroState& st = macroState();
  const double g = m->mode == 1 ? st.startRampLift : st.endRampLift;
  if (std::fabs(g) >= kGeomTol) macroRampLift(m);
}

}  // namespace

double macroChordLength(double length, double angle) {
  const double q = 2.0 * (1.0 - std::cos(angle));
  // Equal to 2 L sin(a/2): a = 60 degrees gives q = 1 and a chord of L; below about 0.0032 rad the
  // chord is 0.
  return q <= kGeomTol ? 0.0 : length * std::sqrt(q);
}

int macroVerticalLine(MacroPath* m, double length) {
  const double* p1 = anchor(m);
  const double q[3] = {p1[0], p1[1], p1[2] + length};
  append(m, q);
  return 1;
}

int macroAlongDirection(MacroPath* m, const double* target, double length) {
  if (!target) return macroVerticalLine(m, length);
  vec3Copy(m->direction, target);
  double q[3];
  vec3AddScaled(anchor(m), length, target, q);
  append(m, q);
  return 1;
}

int macroInclinedLine(MacroPath* m, const double* p2, double length, double inclination) {
  double v[3], u[3];
  if (scaledBackTangent(m, p2, length, v, u) == 0.0) return 0;
  const double* p1 = anchor(m);
  double q[3];
  if (std::fabs(inclination) < kGeomTol) {
    vec3AddScaled(p1, 1.0, u, q);
  } else {
    const double lh = std::hypot(u[0], u[1]);
    if (lh < kGeomTol) return 0;
    const double c = std::cos(inclination), s = std::sin(inclination);
    // (lh, u[2]) are the horizontal and vertical parts of u turned up by B in v's vertical plane,
    // and plan rescales the horizontal components. Worked: u = (3, 0, 0) with B = 90 degrees gives
    // q = p1 + (0, 0, 3).
    const double plan = (lh * c - u[2] * s) / lh;
    q[0] = p1[0] + plan * u[0];
    q[1] = p1[1] + plan * u[1];
    q[2] = p1[2] + u[2] * c + lh * s;
  }
  append(m, q);
  return 1;
}

int macroInclinedLineLevel(MacroPath* m, const double* p2, double length, double inclination) {
  const double level[3] = {p2[0], p2[1], anchor(m)[2]};
  return macroInclinedLine(m, level, length, inclination);
}

int macroInclinedLineDirected(MacroPath* m, const double* target, const double* p2, double length, double inclination) {
  if (target) vec3Copy(m->direction, target);
  return macroInclinedLine(m, p2, length, inclination);
}

int macroSideLine(MacroPath* m, const double* p2, double length, double turn, int side) {
  double v[3], u[3];
  const double l0 = scaledBackTangent(m, p2, length, v, u);
  if (l0 == 0.0) return 0;
  // v turned by a right angle counter-clockwise about +z.
  double* lead = macroState().leadDirection;
  // Only the horizontal part is turned and z is kept: v = (1, 0, 0) gives the lead (0, 1, 0).
  lead[0] = -v[1] / l0;
  lead[1] = v[0] / l0;
  lead[2] = v[2] / l0;
  const double* p1 = anchor(m);
  double q[3];
  if (std::fabs(turn) < kGeomTol) {
    vec3AddScaled(p1, 1.0, u, q);
  } else {
    const double lh = std::hypot(u[0], u[1]);
    if (lh < kGeomTol) return 0;
    const double a[2] = {u[0] / lh, u[1] / lh};
    const double n[2] = {-a[1], a[0]};
    const double t = side * turn;
    const double c = std::cos(t), s = std::sin(t);
    // Only the plan length lh is used, and the point stays at p1's height; side 1 with a turn of
    // 90 degrees puts it lh to the left of v, side -1 to the right.
    q[0] = p1[0] + lh * (c * a[0] + s * n[0]);
    q[1] = p1[1] + lh * (c * a[1] + s * n[1]);
    q[2] = p1[2];
  }
  append(m, q);
  return 1;
}

int macroSideLineRaised(MacroPath* m, const double* p2, double length, double turn, double inclination, int side) {
  const int before = m->count;
  const int r = macroSideLine(m, p2, length, turn, side);
  if (m->count > before) m->points[m->count - 1][2] += length * std::sin(inclination);
  return r;
}

int macroSideLineAbout(MacroPath* m, const double* target, const double* p2, double length, double turn, int side) {
  if (!target) return macroSideLine(m, p2, length, turn, side);
  vec3Copy(m->direction, target);
  double v[3];
  backTangent(m, p2, v);
  const double l0 = vec3Length(v);
  if (l0 < kGeomTol) return 0;
  double* lead = macroState().leadDirection;
  vec3Scale(1.0 / l0, v, lead);
  pointRotateAboutAxis(lead, nullptr, target, kPi / 2);
  double u[3];
  vec3Scale(length / l0, v, u);
  const double* p1 = anchor(m);
  double q[3];
  if (std::fabs(turn) < kGeomTol) {
    vec3AddScaled(p1, 1.0, u, q);
  } else {
    double w[3];
    if (vec3UnitCross(target, u, w) != 0) return 0;
    const double t = side * turn;
    // w is unit and normal to u, which has length L, so q stays at distance L from p1 for any
    // turn.
    for (int i = 0; i < 3; ++i) q[i] = p1[i] + std::cos(t) * u[i] + std::sin(t) * length * w[i];
  }
  append(m, q);
  rampLiftWhenSet(m);
  return 1;
}

int macroLateralStep(MacroPath* m, const double* p2, double length, int side) {
  double v[3];
  backTangent(m, p2, v);
  const double l0 = vec3Length(v);
  if (l0 < kGeomTol) return 0;
  double s = v[0] / l0;
  if (side <= 0) s = -s;
  // When v barely has an x part the step goes to +y whatever the side; v = (-1, 0, 0) with side 1
  // gives s = -1 and p1.y - L.
  if (std::fabs(s) < kGeomTol) s = 1.0;
  const double* p1 = anchor(m);
  const double q[3] = {p1[0], s > 0.0 ? p1[1] + length : p1[1] - length, p1[2]};
  append(m, q);
  return 1;
}

int macroTargetPoint(MacroPath* m, const double* target) {
  const double* p1 = anchor(m);
  double q[3];
  if (stays(m)) {
    vec3Copy(q, p1);
  } else {
    vec3Copy(q, target ? target : p1);
    if (macroState().keepHeight) q[2] = p1[2];
  }
  append(m, q);
  return 1;
}

int macroGuidedLine(MacroPath* m, double length) {
  MacroState& st = macroState();
  const Polyline3D* guide = nullptr;
  // Start macros use the live guide and copy it once; end macros use only that copy, and without
  // it fall back to the vertical line.
  if (m->mode == 1 && st.guide) {
    guide = st.guide;
    // The first guided start macro keeps the guide for the end macros of the run.
    if (!st.guideCopy) st.guideCopy.reset(polylineCopy(st.guide));
  } else if (m->mode == 2 && st.guideCopy) {
    guide = st.guideCopy.get();
  }
  if (!guide) return macroVerticalLine(m, length);
  double t = 0.0, q[3];
  if (polylineClosestPoint(guide, anchor(m), &t, q) < 0.0) return 0;
  append(m, q);
  return 1;
}

int macroVerticalArc(MacroPath* m, const double* p2, double length, double step, double endAngle) {
  double v[3];
  backTangent(m, p2, v);
  const double l0 = vec3Length(v);
  if (l0 < kGeomTol) return 0;
  const double ch = macroChordLength(length, step);
  double u[3];
  vec3Scale(ch / l0, v, u);
  const double h = std::fabs(std::sin(endAngle) * ch);
  const double lh = std::hypot(u[0], u[1]);
  if (lh < kGeomTol) {
    // v vertical: no plane to turn in; one point on the line of v.
    double q[3];
    vec3AddScaled(anchor(m), length, u, q);
    append(m, q);
    return 1;
  }
  const double a[2] = {u[0] / lh, u[1] / lh};
  double r = lh, z = u[2];
  const double c = std::cos(step), s = std::sin(step);
  for (;;) {
    // (r, z) are the horizontal and vertical parts of the current chord, turned upward by the step
    // after each append; the test runs first, so the chord reaching the end is not added. For a
    // horizontal v, end angle 45 degrees (h = 0.707 ch) and step 30 degrees, chords with r = ch
    // and 0.866 ch are added, and r = 0.5 ch stops.
    if (z >= kGeomTol && r <= h) break;
    const double* prev = lastPoint(m);
    const double q[3] = {prev[0] + r * a[0], prev[1] + r * a[1], prev[2] + z};
    if (!append(m, q) || m->count >= m->capacity) break;
    const double rn = r * c - z * s;
    z = z * c + r * s;
    r = rn;
  }
  return 1;
}

int macroArcCentre(MacroArcData* arc) {
  if (arc->type != 1) return 0;
  const double d[2] = {arc->second[0] - arc->first[0], arc->second[1] - arc->first[1]};
  double perp[2] = {-d[1], d[0]};
  if (arc->sense <= 0) perp[0] = d[1], perp[1] = -d[0];
  const double len = std::hypot(perp[0], perp[1]);
  if (len < kGeomTol) return 0;
  perp[0] /= len;
  perp[1] /= len;
  const double half = 0.5 * len;
  const double disc = arc->radius * arc->radius - half * half;
  if (disc < 0.0) return 0;
  // Worked: first (0, 0), second (2, 0), radius sqrt 2, sense 1: perp is (0, 1), half is 1 and k
  // is 1, so the centre is (1, 1); sense 0 or less gives (1, -1). Only x and y are set.
  const double k = std::sqrt(disc);
  arc->centre[0] = 0.5 * (arc->first[0] + arc->second[0]) + k * perp[0];
  arc->centre[1] = 0.5 * (arc->first[1] + arc->second[1]) + k * perp[1];
  return 1;
}

int macroSideArc(MacroPath* m, const double* p2, double length, double step, double endAngle, int side) {
  double v[3];
  backTangent(m, p2, v);
  const double lh0 = std::hypot(v[0], v[1]);
  if (lh0 < kGeomTol) return 0;
  const double* p1 = anchor(m);
  // n is v's horizontal unit normal, pointing left (-vy, vx) for side 1 and right otherwise; it
  // becomes the lead and the first guess of the centre.
  const double n[2] = {side == 1 ? -v[1] / lh0 : v[1] / lh0, side == 1 ? v[0] / lh0 : -v[0] / lh0};
  double* lead = macroState().leadDirection;
  lead[0] = n[0];
  lead[1] = n[1];
  lead[2] = 0.0;
  const double ch = macroChordLength(length, step);
  const double u[2] = {v[0] * ch / lh0, v[1] * ch / lh0};
  const double lc = std::hypot(u[0], u[1]);
  const double h = std::fabs(std::sin(endAngle) * ch);
  if (lc < kGeomTol) return 1;
  const double a[2] = {u[0] / lc, u[1] / lc};
  const double mm[2] = {-a[1], a[0]};
  const double t = side * step;
  const double c = std::cos(t), s = std::sin(t);
  double p = lc, q = 0.0;
  for (;;) {
    if (std::fabs(q) >= kGeomTol && p <= h) break;
    // (p, q) are the forward and leftward parts of the chord; they turn by side x step before each
    // append, so the first chord already leans one step off v, and all points keep p1's height.
    const double qn = q * c + p * s;
    p = p * c - q * s;
    q = qn;
    const double* prev = lastPoint(m);
    const double pt[3] = {prev[0] + q * mm[0] + p * a[0], prev[1] + q * mm[1] + p * a[1], p1[2]};
    if (!append(m, pt) || m->count >= m->capacity) break;
  }
  MacroArcData& arc = m->arc;
  arc.type = 1;
  arc.sense = side;
  arc.radius = length;
  vec3Copy(arc.first, p1);
  vec3Copy(arc.second, lastPoint(m));
  arc.centre[0] = p1[0] + length * n[0];
  arc.centre[1] = p1[1] + length * n[1];
  arc.centre[2] = p1[2];
  macroArcCentre(&arc);
  return 1;
}

int macroSideArcDirected(MacroPath* m, const double* target, const double* p2, double length, double step,
                         double endAngle, int side) {
  if (!macroSideArc(m, p2, length, step, endAngle, side)) return 0;
  if (target && hasComponent(target)) vec3Copy(m->direction, target);
  rampLiftWhenSet(m);
  return 1;
}

namespace {

// The turning loop of kinds 21 and 26: chords a u + b w with (a, b) turned by t per step; the first
// turned chord is appended only when `keepFirst`.
void turnChords(MacroPath* m, const double* u, const double* w, double t, double h, bool keepFirst) {
  const double c = std::cos(t), s = std::sin(t);
  double a = 1.0, b = 0.0;
  bool first = true;
  for (;;) {
    // h is compared with the unit coefficient a, so callers pass |sin endAngle| unscaled, unlike
    // macroVerticalArc where it is multiplied by the chord; chords keep length ch because u and w
    // are perpendicular and both of size ch.
    if (std::fabs(b) >= kGeomTol && a <= h) break;
    const double bn = b * c + a * s;
    a = a * c - b * s;
    b = bn;
    if (first && !keepFirst) {
      first = false;
      continue;
    }
    first = false;
    const double* prev = lastPoint(m);
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = prev[i] + a * u[i] + b * w[i];
    if (!append(m, q) || m->count >= m->capacity) break;
  }
}

}  // namespace

int macroArcToward(MacroPath* m, const double* target, const double* p2, double length, double step, double endAngle) {
  if (!target) return macroVerticalArc(m, p2, length, step, endAngle);
  vec3Copy(m->direction, target);
  double v[3];
  backTangent(m, p2, v);
  const double l0 = vec3Length(v);
  if (l0 < kGeomTol) return 0;
  const double ch = macroChordLength(length, step);
  double u[3], w1[3], w[3];
  vec3Scale(ch / l0, v, u);
  // w1 is normal to the plane of v and T, and w lies in that plane, normal to u and pointing
  // toward T; a T parallel to v gives no cross product and no arc.
  if (vec3UnitCross(u, target, w1) != 0 || vec3UnitCross(w1, u, w) != 0) return 0;
  vec3Scale(ch, w, w);
  turnChords(m, u, w, step, std::fabs(std::sin(endAngle)), macroState().keepFirstChord != 0);
  return 1;
}

int macroArcAbout(MacroPath* m, const double* target, const double* p2, double length, double step, double endAngle,
                  int side) {
  if (!target) return macroSideArc(m, p2, length, step, endAngle, side);
  vec3Copy(m->direction, target);
  double v[3];
  backTangent(m, p2, v);
  if (vec3Length(v) < kGeomTol) return 0;
  double a1[3], e[3], w[3];
  // e is v's part normal to T, made unit, and w = e x T completes the pair, so the chords lie in
  // the plane normal to T.
  if (vec3UnitCross(v, target, a1) != 0 || vec3UnitCross(target, a1, e) != 0) return 0;
  double* lead = macroState().leadDirection;
  vec3Copy(lead, e);
  pointRotateAboutAxis(lead, nullptr, target, -kPi / 2);
  const double ch = macroChordLength(length, step);
  if (vec3UnitCross(e, target, w) != 0) return 0;
  double u[3];
  vec3Scale(ch, e, u);
  vec3Scale(ch, w, w);
  turnChords(m, u, w, -side * step, std::fabs(std::sin(endAngle)), false);
  rampLiftWhenSet(m);
  return 1;
}

int macroTangentArcToTarget(MacroPath* m, const double* target, const double* p2, double radius, double step) {
  if (!target) return macroTargetPoint(m, nullptr);
  const double* p1 = anchor(m);
  // An end macro whose anchor already sits on the target becomes kind 0, a vertical line of the
  // radius length.
  if (vec3Distance(p1, target) < kGeomTol && m->mode == 2) {
    m->kind = 0;
    return macroVerticalLine(m, radius);
  }
  double t[3];
  vec3Copy(t, target);
  t[2] = std::max(t[2], p1[2]);
  if (stays(m)) return macroVerticalLine(m, radius);
  if (std::fabs(radius) < kGeomTol) return macroTargetPoint(m, t);
  const bool halfDistanceCap = radius < 0.0;
  double r = std::fabs(radius);
  double u[3], w[3];
  backTangent(m, p2, u);
  const double l0 = vec3Length(u);
  if (l0 < kGeomTol) return 0;
  vec3Scale(1.0 / l0, u, u);
  vec3Sub(t, p1, w);
  const double e = vec3Length(w);
  if (e < kGeomTol) return 0;
  vec3Scale(1.0 / e, w, w);
  // With the target on the line of v both crosses are zero: no arc, straight to the target.
  double n[3], mm[3];
  vec3UnitCross(u, w, n);
  vec3UnitCross(n, u, mm);
  const double o = vec3Dot(w, mm) * e;
  // Worked: p1 at the origin, v = (1, 0, 0) and target (4, 3, 0) give e = 5, mm = (0, 1, 0) and o
  // = 3; radius 2 gives r = min(2, 0.9) = 0.9, and radius -2 gives min(2, 2.5) = 2.
  r = std::min(r, halfDistanceCap ? 0.5 * e : 0.3 * o);
  double centre[3];
  vec3AddScaled(p1, r, mm, centre);
  const double g = vec3Distance(centre, t);
  // From p1 to where the circle's tangent passes through the target.
  const double theta = (kPi - safeAcos((o - r) / g)) - safeAcos(r / g);
  // For that example with r = 0.9: centre (0, 0.9, 0), g about 4.52, and theta = pi - acos(0.465)
  // - acos(0.199), about 0.68 rad.
  if (theta > 0.0) {
    const double k = std::trunc(theta / step) + 1.0;
    const double delta = theta / k;
    // p1 is turned about the line through the centre along n in k equal steps, and a point is kept
    // only when the rotation reports 1; the target follows last, dropped like any point when the
    // record is full.
    for (double j = 1.0; j <= k && m->count < m->capacity; j += 1.0) {
      double q[3];
      vec3Copy(q, p1);
      if (pointRotateAboutLine(q, centre, n, std::min(j * delta, theta)) == 1) append(m, q);
    }
  }
  append(m, t);
  return 1;
}

void macroRampLift(MacroPath* m) {
  const MacroState& st = macroState();
  const double g = m->mode == 1 ? st.startRampLift : st.endRampLift;
  double total = 0.0;
  for (int i = 1; i < m->count; ++i) total += vec3Distance(m->points[i - 1].data(), m->points[i].data());
  if (std::fabs(total) < kGeomTol) return;
  double s = 0.0;
  std::array<double, 3> prev = m->points[0];
  for (int i = 1; i < m->count; ++i) {
    s += vec3Distance(prev.data(), m->points[i].data());
    prev = m->points[i];
    // s is measured on the unmoved points through prev, which is copied before point i moves;
    // point 0 never moves, and the offset is g/4 halfway and g at the end, times the direction as
    // stored.
    const double f = g * (s / total) * (s / total);
    for (int c = 0; c < 3; ++c) m->points[i][c] += f * m->direction[c];
  }
}

}  // namespace kx
