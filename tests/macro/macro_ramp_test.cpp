#include "macro/macro_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "macro/macro_builder.h"
#include "macro/macro_state.h"
#include "tests/macro/macro_pass_support.h"
#include "tests/macro/macro_test_support.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

using test::circlePoints;
using test::MacroTest;
using test::P3;
using test::passOf;
using test::planDistance;
using test::pointOf;
using test::straightPoints;

using MacroRamp = MacroTest;

// Plan length walked along the macro from its last point (the ramp's start) to each point.
std::vector<double> lengthsFromRampStart(const MacroPath* m) {
  std::vector<double> s(static_cast<std::size_t>(m->count), 0.0);
  for (int j = m->count - 2; j >= 0; --j) s[j] = s[j + 1] + planDistance(pointOf(m, j), pointOf(m, j + 1));
  return s;
}

// How often the walk along x turns round.
int turns(const MacroPath* m) {
  int n = 0, last = 0;
  for (int j = 1; j < m->count; ++j) {
    const double dx = pointOf(m, j)[0] - pointOf(m, j - 1)[0];
    const int sign = dx > 1e-12 ? 1 : dx < -1e-12 ? -1 : 0;
    if (sign != 0 && last != 0 && sign != last) ++n;
    if (sign != 0) last = sign;
  }
  return n;
}

// Kind 8 over a straight pass: every point lies on the pass in plan, at height z0 + H - s tan(a) for
// the plan length s it has run from the ramp's start (never below the base z0, the lowest pass point
// met going out), and the ramp covers twice half the ramp length, back at the anchor at z0.
TEST_F(MacroRamp, AlongAStraightPassDescendsAtTheRampAngle) {
  struct Case {
    const char* name;
    std::vector<P3> pass;
    int index;
    double a;
    double height;
    int minTurns;  // a pass shorter than half the ramp makes the tool run back and forth
  };
  std::vector<P3> dipping = straightPoints(12, 0.0);
  const double dips[] = {1.0, 0.5, 0.8, 0.3, 1.1, 0.9, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < dipping.size(); ++i) dipping[i][2] = dips[i];
  const Case cases[] = {
      {"long pass", straightPoints(20, 1.5), 0, 0.3, 2.0, 1},
      {"anchor inside the pass", straightPoints(20, 1.5), 5, 0.3, 2.0, 1},
      {"pass shorter than half the ramp", straightPoints(2, 0.0), 0, 0.2, 3.0, 3},
      {"dipping pass", dipping, 0, 0.4, 2.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroStateResetForTest();
    PathListPtr pass = passOf(c.pass);
    MacroPathPtr m(macroRampAlongPath(pass.get(), c.index, c.a, c.height));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 8);
    EXPECT_EQ(m->mode, 1);
    const double t = std::tan(c.a), half = c.height / t / 2.0;
    const P3 anchor = c.pass[static_cast<std::size_t>(c.index)];
    double z0 = anchor[2];
    for (const P3& q : c.pass)
      if (q[0] > anchor[0] && q[0] - anchor[0] < half + 1.0) z0 = std::min(z0, q[2]);
    const std::vector<double> s = lengthsFromRampStart(m.get());
    EXPECT_NEAR(s[0], 2.0 * half, 1e-9);
    for (int j = 0; j < m->count; ++j) {
      const P3 q = pointOf(m.get(), j);
      EXPECT_NEAR(q[1], 0.0, 1e-12) << j;
      EXPECT_GE(q[0], anchor[0] - 1e-12) << j;
      EXPECT_LE(q[0], c.pass.back()[0] + 1e-12) << j;
      EXPECT_LE(q[0] - anchor[0], half + 1e-9) << j;
      EXPECT_NEAR(q[2], std::max(z0 + c.height - s[j] * t, z0), 1e-9) << j;
    }
    EXPECT_NEAR(pointOf(m.get(), 0)[0], anchor[0], 1e-12);
    EXPECT_NEAR(pointOf(m.get(), m->count - 1)[0], anchor[0], 1e-12);
    EXPECT_GE(turns(m.get()), c.minTurns);
  }
}

// On a rising pass the plain ramp cuts below the pass; both follow-height modes keep every point at or
// above the pass point it stands on.
TEST_F(MacroRamp, FollowHeightModesStayAboveARisingPass) {
  std::vector<P3> rising = straightPoints(20);
  for (P3& q : rising) q[2] = 0.5 * q[0];
  PathListPtr pass = passOf(rising);
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    macroStateResetForTest();
    macroState().followHeightMode = mode;
    MacroPathPtr m(macroRampAlongPath(pass.get(), 0, 0.3, 2.0));
    ASSERT_TRUE(m);
    double lowest = 1e300;
    for (int j = 0; j < m->count; ++j) lowest = std::min(lowest, pointOf(m.get(), j)[2] - 0.5 * pointOf(m.get(), j)[0]);
    if (mode == 0)
      EXPECT_LT(lowest, -0.1);
    else
      EXPECT_GE(lowest, -1e-12);
  }
}

TEST_F(MacroRamp, PlungeRaisesTheAnchor) {
  PathListPtr pass = passOf(straightPoints(5, 1.0));
  MacroPathPtr m(macroRampAlongPath(pass.get(), 2, M_PI / 2, 3.0));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(pointOf(m.get(), 0), (P3{2.0, 0.0, 1.0}));
  EXPECT_EQ(pointOf(m.get(), 1), (P3{2.0, 0.0, 4.0}));
}

TEST_F(MacroRamp, LinkPointEndsTheWalk) {
  std::vector<std::uint8_t> kinds(11, 0);
  kinds[3] = kKindHolderHit;
  PathListPtr pass = passOf(straightPoints(10), nullptr, kinds);
  MacroPathPtr m(macroRampAlongPath(pass.get(), 0, 0.2, 3.0));
  ASSERT_TRUE(m);
  for (int j = 0; j < m->count; ++j) EXPECT_LE(pointOf(m.get(), j)[0], 2.0 + 1e-12) << j;
  EXPECT_GE(turns(m.get()), 3);
}

TEST_F(MacroRamp, NullCases) {
  std::vector<std::uint8_t> gapAfterAnchor(11, 0), linkAfterAnchor(11, 0), removedTail(11, 0);
  gapAfterAnchor[1] = kKindGap;
  linkAfterAnchor[1] = kKindHolderHit;
  std::fill(removedTail.begin() + 1, removedTail.end(), kKindRemoved);
  const PathListPtr plain = passOf(straightPoints(10));
  const PathListPtr gap = passOf(straightPoints(10), nullptr, gapAfterAnchor);
  const PathListPtr link = passOf(straightPoints(10), nullptr, linkAfterAnchor);
  const PathListPtr removed = passOf(straightPoints(10), nullptr, removedTail);
  const PathListPtr still = passOf({{0, 0, 0}, {0, 0, 0}, {0, 0, 1}});
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(nullptr, 0, 0.2, 3.0)), nullptr);
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(plain.get(), 0, 0.0, 3.0)), nullptr);
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(plain.get(), 0, 0.2, 0.0)), nullptr);
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(plain.get(), 10, 0.2, 3.0)), nullptr) << "anchor is the last point";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(plain.get(), 11, 0.2, 3.0)), nullptr) << "index outside";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(plain.get(), -1, 0.2, 3.0)), nullptr) << "index outside";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(gap.get(), 0, 0.2, 3.0)), nullptr) << "gap after the anchor";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(link.get(), 0, 0.2, 3.0)), nullptr) << "link after the anchor";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(removed.get(), 0, 0.2, 3.0)), nullptr) << "nothing to walk";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(still.get(), 0, 0.2, 3.0)), nullptr) << "no plan length";
  EXPECT_EQ(MacroPathPtr(macroRampAlongPathAxes(plain.get(), 0, 0.2, 3.0)), nullptr) << "no axes";
  // A ramp of a kilometre over a pass of a micrometre and a half would double its list without end; it
  // is refused, and the module says why.
  const PathListPtr tiny = passOf({{0, 0, 0}, {1.5e-5, 0, 0}});
  test::MessageCapture messages(false);
  EXPECT_EQ(MacroPathPtr(macroRampAlongPath(tiny.get(), 0, 1e-3, 1.0)), nullptr);
  EXPECT_TRUE(messages.has("9999,* Error: ramp needs more than 1000000 points"));
}

// Kind 28: each point is its pass point moved along its tool axis by at most H, the anchor not at all;
// the record keeps the axes.
TEST_F(MacroRamp, WithAxesMovesAlongTheToolAxis) {
  const P3 axis = {0.0, 0.6, 0.8};
  std::vector<std::uint8_t> kinds(21, 0);
  kinds[2] = kKindHolderHit;  // link points do not stop this walk
  PathListPtr pass = passOf(straightPoints(20), &axis, kinds);
  const double height = 2.0;
  MacroPathPtr m(macroRampAlongPathAxes(pass.get(), 0, 0.3, height));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 28);
  ASSERT_TRUE(m->axes);
  EXPECT_EQ((P3{m->direction[0], m->direction[1], m->direction[2]}), axis);
  EXPECT_EQ(pointOf(m.get(), 0), (P3{0, 0, 0}));
  double farthest = 0.0;
  for (int j = 0; j < m->count; ++j) {
    const P3 q = pointOf(m.get(), j);
    EXPECT_EQ(m->axes[j], axis);
    const double k = q[1] / axis[1];  // the shift along the axis
    EXPECT_NEAR(q[2], k * axis[2], 1e-12) << j;
    EXPECT_GE(k, -1e-12) << j;
    EXPECT_LE(k, height + 1e-12) << j;
    farthest = std::max(farthest, q[0]);
  }
  EXPECT_NEAR(pointOf(m.get(), m->count - 1)[1] / axis[1], height, 1e-12);
  EXPECT_GT(farthest, 2.0);
}

// With the segment limit the ramp runs one way from the anchor: it rises by tan(a) per plan length over
// at most the stretch where the walk passed the limit, back and forth, up to H.
TEST_F(MacroRamp, SegmentLimitRampsOneWay) {
  macroState().segmentLimit = 2.5;
  PathListPtr pass = passOf(straightPoints(20, 1.0));
  const double a = 0.3, height = 2.0;
  MacroPathPtr m(macroRampAlongPath(pass.get(), 0, a, height));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 8);
  double s = 0.0;
  EXPECT_EQ(pointOf(m.get(), 0), (P3{0.0, 0.0, 1.0}));
  for (int j = 1; j < m->count; ++j) {
    const P3 q = pointOf(m.get(), j);
    s += planDistance(q, pointOf(m.get(), j - 1));
    EXPECT_NEAR(q[2], 1.0 + s * std::tan(a), 1e-9) << j;
    EXPECT_LE(q[0], 3.0 + 1e-12) << j;
  }
  EXPECT_NEAR(s, height / std::tan(a), 1e-9);
  EXPECT_NEAR(pointOf(m.get(), m->count - 1)[2], 1.0 + height, 1e-9);
  EXPECT_GE(turns(m.get()), 1);
}

// Kind 13 through the builder on a pass that is not closed is kind 8 from its first point.
TEST_F(MacroRamp, LoopRampOnAnOpenPassIsTheRampFromTheStart) {
  PathListPtr pass = passOf({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0.2, 0}});
  MacroSettings s = test::macroSettings(13, 2.0);
  s.macroStartTiltAngle = 0.3;
  const double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0};
  MacroPathPtr loop(macroBuild(1, p1, p2, s, 1, pass.get(), 0, nullptr));
  MacroPathPtr ramp(macroRampAlongPath(pass.get(), 0, 0.3, s.macroTangentHeight));
  ASSERT_TRUE(loop);
  ASSERT_TRUE(ramp);
  ASSERT_EQ(loop->count, ramp->count);
  for (int j = 0; j < loop->count; ++j) EXPECT_EQ(pointOf(loop.get(), j), pointOf(ramp.get(), j)) << j;
}

// On a closed loop the ramp winds round the pass for the ramp length, H above the pass at its start and
// on the pass at its end (point 0), descending all the way.
TEST_F(MacroRamp, LoopRampWindsDownAroundAClosedPass) {
  const std::vector<P3> square = {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {0, 0, 1}};
  PathListPtr pass = passOf(square);
  const double height = 1.0, a = std::atan(1.0 / 20.0);  // ramp length 20: two and a half laps
  macroState().liftHandover = 0.25;
  MacroPathPtr m(macroLoopRamp(pass.get(), a, height));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 8);
  EXPECT_EQ(m->lift, 0.25);
  EXPECT_EQ(macroState().liftHandover, 0.0);
  EXPECT_EQ(pointOf(m.get(), 0), square.back());
  EXPECT_NEAR(pointOf(m.get(), m->count - 1)[2], 1.0 + height, 1e-9);
  double length = 0.0;
  for (int j = 0; j < m->count; ++j) {
    const P3 q = pointOf(m.get(), j);
    EXPECT_LT(test::planDistanceToPolyline(square, q), 1e-12) << j;
    if (j == 0) continue;
    length += planDistance(q, pointOf(m.get(), j - 1));
    EXPECT_GE(q[2], pointOf(m.get(), j - 1)[2]) << j;
  }
  EXPECT_NEAR(length, 20.0, 1e-9);
}

TEST_F(MacroRamp, LoopRampNullCases) {
  PathListPtr square = passOf({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  PathListPtr point = passOf({{1, 1, 0}, {1, 1, 0}});
  PathListPtr single = passOf({{1, 1, 0}});
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(nullptr, 0.1, 1.0)), nullptr);
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(single.get(), 0.1, 1.0)), nullptr) << "one point";
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(point.get(), 0.1, 1.0)), nullptr) << "a loop of no length";
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(square.get(), 0.0, 1.0)), nullptr) << "flat";
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(square.get(), 0.1, -1.0)), nullptr) << "negative ramp length";
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(square.get(), 0.1, -1e300)), nullptr) << "laps beyond any count";
  EXPECT_EQ(MacroPathPtr(macroLoopRamp(square.get(), 1e-4, 1e6)), nullptr) << "too many laps";
}

// The shifted loop ramp walks from the pass start; the pass then starts where the ramp reaches it.
TEST_F(MacroRamp, ShiftedLoopRampMovesThePassStart) {
  macroState().loopRampShifted = 1;
  const std::vector<P3> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}};
  PathListPtr pass = passOf(square);
  const double height = 1.0, a = std::atan(1.0 / 3.0);  // ramp length 3
  MacroPathPtr m(macroLoopRamp(pass.get(), a, height));
  ASSERT_TRUE(m);
  const P3 cut = {2.0, 1.0, 0.0};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pointOf(m.get(), 0)[k], cut[k], 1e-12);
  EXPECT_EQ(pointOf(m.get(), m->count - 1), (P3{0.0, 0.0, height}));
  ASSERT_EQ(pass->count, 6);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pass->point(0)[k], cut[k], 1e-12);
    EXPECT_NEAR(pass->point(pass->count - 1)[k], cut[k], 1e-12);
  }
}

}  // namespace
}  // namespace kx
