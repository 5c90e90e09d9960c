#include "macro/macro_trace.h"

#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "macro/macro_generators.h"
#include "macro/macro_state.h"
#include "macro/ramp_walk.h"

namespace kx {
namespace {

// Ends of a trace closer than this make a loop: kind 10 asks for a closed trace, kind 27 accepts the
// gap a pass leaves between its last point and its start.
constexpr double kTraceClosedArc = kGeomTol;
constexpr double kTraceClosedToward = 0.1;

const PathPointList* closedTrace(const PathPointList* pass, double closure, bool strict) {
  const PathPointList* trace = pass ? pass : macroState().keptPath.get();
  if (!trace || trace->count < 1) return nullptr;
  const double gap = vec3Distance(trace->point(0), trace->point(trace->count - 1));
  return (strict ? gap < closure : gap <= closure) ? trace : nullptr;
}

int traceLookup(const MacroPath* m, const PathPointList* trace, double s, double* out) {
  return m->mode == 1 ? pathPointAtLengthFromEnd(trace, s, out) : pathPointAtLengthFromStart(trace, s, out);
}

int failed(MacroPath* m) {
  m->count = 1;
  return 0;
}

}  // namespace

int macroKeepPathCopy(const PathPointList* pass) {
  MacroState& st = macroState();
  st.keptPath.reset();
  PathListPtr copy(tryNew<PathPointList>());
  if (!copy || pathListCopyLive(pass, copy.get()) < 0) return -1;
  st.keptPath = std::move(copy);
  return 1;
}

int macroVerticalArcOnTrace(MacroPath* m, const double* p2, const PathPointList* pass, double length, double step,
                            double endAngle) {
  if (!macroVerticalArc(m, p2, length, step, endAngle)) return 0;
  const PathPointList* trace = closedTrace(pass, kTraceClosedArc, true);
  if (!trace) return 1;
  const double* p0 = m->points[0].data();
  for (int i = 1; i < m->count; ++i) {
    double q[3];
    if (!traceLookup(m, trace, distance2D(p0, m->points[i].data()), q)) return failed(m);
    m->points[i][0] = q[0];
    m->points[i][1] = q[1];
  }
  return 1;
}

int macroArcOnTrace(MacroPath* m, const double* p2, const PathPointList* pass, const double* target, double length,
                    double step, double endAngle) {
  const double* p1 = m->points[0].data();
  double from[3];
  vec3Copy(from, p2);
  if (target && macroState().traceStart) {
    double d[3], n[3], u[3];
    vec3Sub(p2, p1, d);
    if (vec3Length(d) < kGeomTol) return 0;
    // The unit part of p2 - p1 normal to T (a vanishing product leaves its small result).
    vec3UnitCross(target, d, n);
    vec3UnitCross(n, target, u);
    vec3AddScaled(p1, 1.0, u, from);
  }
  if (!macroArcToward(m, target, from, length, step, endAngle) || m->count < 1) return 0;
  if (pass && macroKeepPathCopy(pass) < 0) return failed(m);
  if (!target) return 1;
  const PathPointList* trace = closedTrace(pass, kTraceClosedToward, false);
  if (!trace || m->count < 2) return 1;

  double c[3], w[3], n[3], normal[3];
  vec3Sub(p1, from, c);
  const double cl = vec3Length(c);
  vec3Scale(cl < kGeomTol ? 0.0 : 1.0 / cl, c, c);
  vec3Sub(m->points[m->count - 1].data(), p1, w);
  // The unit normal of c in the arc's plane, toward the arc's turn; zero when a product vanishes.
  if (vec3UnitCross(c, w, n) != 0 || vec3UnitCross(n, c, normal) != 0) normal[0] = normal[1] = normal[2] = 0.0;
  const double p0[3] = {p1[0], p1[1], p1[2]};
  for (int i = 1; i < m->count; ++i) {
    double o[3], q[3];
    vec3Sub(m->points[i].data(), p0, o);
    if (!traceLookup(m, trace, vec3Dot(o, c), q)) return failed(m);
    vec3AddScaled(q, vec3Dot(o, normal), target, q);
    m->points[i] = {q[0], q[1], q[2]};
  }
  return 1;
}

}  // namespace kx
