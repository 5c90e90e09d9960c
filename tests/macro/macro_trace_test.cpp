#include "macro/macro_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "macro/macro_builder.h"
#include "macro/macro_state.h"
#include "tests/macro/macro_pass_support.h"
#include "tests/macro/macro_test_support.h"

namespace kx {
namespace {

using test::circlePoints;
using test::MacroTest;
using test::P3;
using test::passOf;
using test::planDistance;
using test::planDistanceToPolyline;
using test::pointOf;

using MacroTrace = MacroTest;

const double kUp[3] = {0.0, 0.0, 1.0};

struct Built {
  MacroPathPtr onTrace;
  MacroPathPtr plain;
};

// Kind 10 or 27 at the pass's first point (a start macro: its neighbour is the second point; an end
// macro: the second-to-last), and the plain arc of kind 1 or 21 with the same inputs.
Built buildBoth(int kind, int mode, PathPointList* pass, const double* target) {
  const int n = pass->count;
  const double* p1 = pass->point(mode == 1 ? 0 : n - 1);
  const double* p2 = pass->point(mode == 1 ? 1 : n - 2);
  MacroSettings s = test::macroSettings(kind, 2.0);
  MacroSettings plain = test::macroSettings(kind == 10 ? 1 : 21, 2.0);
  Built b;
  b.onTrace.reset(macroBuild(mode, p1, p2, s, 1, pass, 0, target));
  b.plain.reset(macroBuild(mode, p1, p2, plain, 1, nullptr, 0, target));
  return b;
}

// On a closed circular pass every point of the arc is carried onto the pass's plan trace, the first
// point stays the anchor and the heights are the plain arc's (kind 10) or the rise toward the vertical
// T (kind 27); each mapped point lies no further from the anchor in plan than the arc's run.
TEST_F(MacroTrace, ArcsFollowAClosedPassInPlan) {
  struct Case {
    const char* name;
    int kind;
    int mode;
  };
  const Case cases[] = {
      {"kind 10 start", 10, 1},
      {"kind 10 end", 10, 2},
      {"kind 27 start", 27, 1},
      {"kind 27 end", 27, 2},
  };
  const std::vector<P3> circle = circlePoints(200, 10.0, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroStateResetForTest();
    PathListPtr pass = passOf(circle);
    Built b = buildBoth(c.kind, c.mode, pass.get(), c.kind == 27 ? kUp : nullptr);
    ASSERT_TRUE(b.onTrace);
    ASSERT_TRUE(b.plain);
    ASSERT_EQ(b.onTrace->count, b.plain->count);
    ASSERT_GE(b.onTrace->count, 3);
    const P3 anchor = pointOf(b.plain.get(), 0);
    EXPECT_EQ(pointOf(b.onTrace.get(), 0), anchor);
    for (int i = 1; i < b.onTrace->count; ++i) {
      const P3 q = pointOf(b.onTrace.get(), i), arc = pointOf(b.plain.get(), i);
      EXPECT_LT(planDistanceToPolyline(circle, q), 1e-9) << i;
      EXPECT_NEAR(q[2], arc[2], 1e-9) << i;
      const double run = planDistance(arc, anchor);
      EXPECT_LE(planDistance(q, anchor), run + 1e-9) << i;
      EXPECT_GT(planDistance(q, anchor), 0.9 * run) << i;  // the polygon's chords are barely shorter
    }
    // The arc leaves the anchor along the backward tangent p1 - p2: back along the pass for a start macro,
    // on past the end (round to the pass's second point) for an end macro.
    const P3 first = pointOf(b.onTrace.get(), 1);
    const P3 ahead = c.mode == 1 ? circle[circle.size() - 2] : circle[1];
    const P3 behind = c.mode == 1 ? circle[1] : circle[circle.size() - 2];
    EXPECT_LT(planDistance(first, ahead), planDistance(first, behind)) << "goes the wrong way";
  }
}

TEST_F(MacroTrace, KeepsACopyOfThePassForLaterTraces) {
  const std::vector<P3> circle = circlePoints(100, 10.0);
  PathListPtr pass = passOf(circle);
  Built first = buildBoth(27, 2, pass.get(), kUp);
  ASSERT_TRUE(macroState().keptPath);
  EXPECT_EQ(macroState().keptPath->count, pass->count);
  // A later macro without a pass follows the kept copy.
  MacroSettings s = test::macroSettings(27, 2.0);
  MacroPathPtr later(macroBuild(1, pass->point(0), pass->point(1), s, 1, nullptr, 0, kUp));
  ASSERT_TRUE(later);
  for (int i = 1; i < later->count; ++i) EXPECT_LT(planDistanceToPolyline(circle, pointOf(later.get(), i)), 1e-9);
}

// Without a closed trace (or, for kind 27, without T) the plain arc stays.
TEST_F(MacroTrace, OpenPassGivesThePlainArc) {
  struct Case {
    const char* name;
    int kind;
    const double* target;
    bool closed;
  };
  const Case cases[] = {
      {"kind 10 open pass", 10, nullptr, false},
      {"kind 27 open pass", 27, kUp, false},
      {"kind 27 without T", 27, nullptr, true},
  };
  std::vector<P3> open = circlePoints(200, 10.0);
  open.resize(150);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroStateResetForTest();
    PathListPtr pass = passOf(c.closed ? circlePoints(200, 10.0) : open);
    Built b = buildBoth(c.kind, 1, pass.get(), c.target);
    ASSERT_TRUE(b.onTrace);
    ASSERT_TRUE(b.plain);
    ASSERT_EQ(b.onTrace->count, b.plain->count);
    for (int i = 0; i < b.onTrace->count; ++i) EXPECT_EQ(pointOf(b.onTrace.get(), i), pointOf(b.plain.get(), i)) << i;
  }
}

// With the trace-start switch the arc leaves p1 normal to T: a neighbour above the anchor on a vertical
// T gives the same arc as one level with it.
TEST_F(MacroTrace, TraceStartLeavesNormalToTheTarget) {
  macroState().traceStart = 1;
  const double p1[3] = {0, 0, 0}, raised[3] = {-1, 0, 0.7}, level[3] = {-1, 0, 0};
  MacroSettings s = test::macroSettings(27, 2.0);
  MacroPathPtr a(macroBuild(2, p1, raised, s, 1, nullptr, 0, kUp));
  MacroPathPtr b(macroBuild(2, p1, level, s, 1, nullptr, 0, kUp));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  ASSERT_EQ(a->count, b->count);
  for (int i = 0; i < a->count; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(pointOf(a.get(), i)[k], pointOf(b.get(), i)[k], 1e-12) << i;
  // Without the switch the raised neighbour tilts the arc.
  macroState().traceStart = 0;
  MacroPathPtr tilted(macroBuild(2, p1, raised, s, 1, nullptr, 0, kUp));
  ASSERT_TRUE(tilted);
  EXPECT_GT(std::fabs(pointOf(tilted.get(), 1)[2] - pointOf(b.get(), 1)[2]), 1e-3);
}

}  // namespace
}  // namespace kx
