#include "macro/macro_generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geom/polyline3d.h"
#include "geom/tolerances.h"
#include "macro/macro_builder.h"
#include "macro/macro_state.h"
#include "tests/macro/macro_test_support.h"

namespace kx {
namespace {

using test::angleBetween;
using test::Circle;
using test::circleThrough;
using test::cross;
using test::dot;
using test::expectOnOneCircle;
using test::macroSettings;
using test::MacroTest;
using test::norm;
using test::P3;
using test::pointOf;
using test::sub;

const double kP1[3] = {1.0, 2.0, 3.0};
const P3 kAnchor = {1.0, 2.0, 3.0};

MacroPathPtr build(int mode, MacroSettings& s, const double* p2, const double* target = nullptr, int side = 1) {
  return MacroPathPtr(macroBuild(mode, kP1, p2, s, side, nullptr, 0, target));
}

// p2 such that v = p1 - p2 = d.
std::array<double, 3> behind(const P3& d) { return {kP1[0] - d[0], kP1[1] - d[1], kP1[2] - d[2]}; }

using MacroLines = MacroTest;

// One-point kinds with a horizontal v along +x (unless stated), end macros of side 1: the new point's
// distance from p1, its angle to v, its rise and the side it turns to, measured here.
TEST_F(MacroLines, PointAgainstItsDefinition) {
  struct Case {
    const char* name;
    int kind;
    P3 v;
    bool withTarget;
    P3 target;
    double distance;
    double angleToV;  // to v, or for kind 9 to v's plan part
    double rise;      // z of the point minus z of p1
    int turn;         // +1 left of v seen from +z, -1 right, 0 in v's vertical plane
  };
  const double L = 2.0, B = 0.3, D = 0.8, C = 0.3;
  const Case cases[] = {
      {"0 vertical", 0, {1, 0, 0}, false, {}, L, kPi / 2, L, 0},
      {"2 inclined", 2, {1, 0, 0}, false, {}, L, B, L * std::sin(B), 0},
      {"2 inclined from a sloping v", 2, {3, 0, 4}, false, {}, L, B, L * std::sin(std::atan2(4, 3) + B), 0},
      {"9 inclined from the level v", 9, {3, 0, 4}, false, {}, L, B, L * std::sin(B), 0},
      {"4 side turn B", 4, {1, 0, 0}, false, {}, L, B, 0, 1},
      {"5 perpendicular", 5, {1, 0, 0}, false, {}, L, kPi / 2, 0, 1},
      {"4 along a diagonal v", 4, {-1, 1, 0}, false, {}, L, B, 0, 1},
      {"14 turn D raised by L sin C",
       14,
       {1, 0, 0},
       false,
       {},
       L * std::hypot(1.0, std::sin(C)),
       std::acos(std::cos(D) / std::hypot(1.0, std::sin(C))),
       L * std::sin(C),
       1},
      {"20 unnormalised T", 20, {1, 0, 0}, true, {0, 3, 4}, 5 * L, kPi / 2, 4 * L, 1},
      {"20 without T", 20, {1, 0, 0}, false, {}, L, kPi / 2, L, 0},
      {"22 about vertical T", 22, {1, 0, 0}, true, {0, 0, 1}, L, kPi / 2, 0, 1},
      {"24 about vertical T", 24, {1, 0, 0}, true, {0, 0, 1}, L, B, 0, 1},
      {"24 without T as 4", 24, {1, 0, 0}, false, {}, L, B, 0, 1},
      {"22 without T as 5", 22, {1, 0, 0}, false, {}, L, kPi / 2, 0, 1},
      {"25 directed", 25, {1, 0, 0}, true, {0, 0, 1}, L, B, L * std::sin(B), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroStateResetForTest();
    MacroSettings s = macroSettings(c.kind, L);
    s.macroEndTiltAngle = c.kind == 14 ? C : B;
    s.macroEndAngle = D;
    const auto p2 = behind(c.v);
    MacroPathPtr m = build(2, s, p2.data(), c.withTarget ? c.target.data() : nullptr);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 2);
    EXPECT_EQ(pointOf(m.get(), 0), kAnchor);
    const P3 d = sub(pointOf(m.get(), 1), kAnchor);
    EXPECT_NEAR(norm(d), c.distance, 1e-12);
    const P3 ref = c.kind == 9 ? P3{c.v[0], c.v[1], 0} : c.v;
    EXPECT_NEAR(angleBetween(d, ref), c.angleToV, 1e-12);
    EXPECT_NEAR(d[2], c.rise, 1e-12);
    const double side = cross(c.v, d)[2];
    if (c.turn == 0) {
      EXPECT_NEAR(side, 0.0, 1e-12);
    } else {
      EXPECT_GT(side * c.turn, 1e-3);
    }
    if (c.withTarget) {
      EXPECT_EQ((P3{m->direction[0], m->direction[1], m->direction[2]}), c.target);
    }
  }
}

// The side-turning lines leave a unit lead direction normal to v on the left.
TEST_F(MacroLines, LeadDirectionOfTheSideLines) {
  for (int kind : {4, 5, 14, 22}) {
    SCOPED_TRACE(kind);
    MacroSettings s = macroSettings(kind, 2.0);
    const double up[3] = {0, 0, 1};
    const auto p2 = behind({3, 4, 0});
    ASSERT_TRUE(build(2, s, p2.data(), kind == 22 ? up : nullptr));
    const double* lead = macroLeadDirection();
    EXPECT_NEAR(lead[0], -0.8, 1e-12);
    EXPECT_NEAR(lead[1], 0.6, 1e-12);
    EXPECT_NEAR(lead[2], 0.0, 1e-12);
  }
  // Cleared by every build: a vertical line leaves none.
  MacroSettings s = macroSettings(0, 2.0);
  const auto p2 = behind({1, 0, 0});
  ASSERT_TRUE(build(2, s, p2.data()));
  EXPECT_EQ(norm({macroLeadDirection()[0], macroLeadDirection()[1], macroLeadDirection()[2]}), 0.0);
}

TEST_F(MacroLines, SideLineOfAStartMacroTurnsTheOtherWay) {
  MacroSettings s = macroSettings(5, 2.0);
  const auto p2 = behind({1, 0, 0});
  MacroPathPtr m = build(1, s, p2.data(), nullptr, 1);
  ASSERT_TRUE(m);
  EXPECT_NEAR(pointOf(m.get(), 1)[1], kP1[1] - 2.0, 1e-12);
}

TEST_F(MacroLines, LateralStep) {
  struct Case {
    const char* name;
    P3 v;
    int side;
    double dy;
  };
  const double L = 2.5;
  const Case cases[] = {{"v along -x side 1", {-1, 0, 0}, 1, -L},
                        {"v along -x side -1", {-1, 0, 0}, -1, L},
                        {"v along +x side 1", {1, 0, 0}, 1, L},
                        {"v along y", {0, 1, 0}, 1, L},
                        {"v along -y side -1", {0, -1, 0}, -1, L}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacroSettings s = macroSettings(11, L);
    const auto p2 = behind(c.v);
    MacroPathPtr m = build(2, s, p2.data(), nullptr, c.side);
    ASSERT_TRUE(m);
    EXPECT_EQ(pointOf(m.get(), 1), (P3{kP1[0], kP1[1] + c.dy, kP1[2]}));
  }
}

TEST_F(MacroLines, TargetPointStayAndKeepHeight) {
  const double target[3] = {7, 8, 9};
  const auto p2 = behind({1, 0, 0});
  struct Case {
    const char* name;
    int stay, keepHeight, mode;
    P3 expected;
  };
  const Case cases[] = {{"target", 0, 0, 2, {7, 8, 9}},
                        {"target at the anchor's height", 0, 1, 1, {7, 8, 3}},
                        {"stay 1 keeps end macros", 1, 0, 2, kAnchor},
                        {"stay 1 lets start macros go", 1, 0, 1, {7, 8, 9}},
                        {"stay 2 keeps start macros", 2, 0, 1, kAnchor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroStateResetForTest();
    macroState().stayMode = c.stay;
    macroState().keepHeight = c.keepHeight;
    MacroSettings s = macroSettings(12, 2.0);
    MacroPathPtr m = build(c.mode, s, p2.data(), target);
    ASSERT_TRUE(m);
    EXPECT_EQ(pointOf(m.get(), 1), c.expected);
  }
}

// The first guided start macro keeps the guide; later end macros use that copy.
TEST_F(MacroLines, GuidedLine) {
  PolylinePtr guide(polylineCreate(2));
  ASSERT_TRUE(guide);
  const double a[3] = {0, 5, 0}, b[3] = {10, 5, 0};
  polylineAppendPoint(guide.get(), a);
  polylineAppendPoint(guide.get(), b);
  MacroSettings s = macroSettings(15, 2.0);
  const auto p2 = behind({1, 0, 0});
  MacroPathPtr end = build(2, s, p2.data());  // no copy yet: a vertical line
  ASSERT_TRUE(end);
  EXPECT_EQ(pointOf(end.get(), 1), (P3{1, 2, 5}));
  macroState().guide = guide.get();
  MacroPathPtr start = build(1, s, p2.data());
  ASSERT_TRUE(start);
  EXPECT_EQ(pointOf(start.get(), 1), (P3{1, 5, 0}));
  macroState().guide = nullptr;
  guide.reset();
  end = build(2, s, p2.data());
  ASSERT_TRUE(end);
  EXPECT_EQ(pointOf(end.get(), 1), (P3{1, 5, 0}));
}

using MacroArcs = MacroTest;

// Kind 1 with a horizontal v, end angle 0, step 0.1: chords at 0, 0.1, .., 1.5 rad above the
// horizontal, all on one vertical circle of radius L through p1.
TEST_F(MacroArcs, VerticalArc) {
  const double L = 2.0, step = 0.1;
  MacroSettings s = macroSettings(1, L);
  s.macroInAngle = step;
  const P3 v = {3, 4, 0};
  const auto p2 = behind(v);
  MacroPathPtr m = build(2, s, p2.data());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 17);
  const Circle c = expectOnOneCircle(m.get(), L);
  EXPECT_NEAR(dot(c.normal, {0.8, -0.6, 0}) * dot(c.normal, {0.8, -0.6, 0}), 1.0, 1e-12);  // plane of v
  EXPECT_NEAR(angleBetween(sub(pointOf(m.get(), 1), kAnchor), v), 0.0, 1e-12);             // along v
  for (int i = 1; i < m->count; ++i) {
    const P3 chord = sub(pointOf(m.get(), i), pointOf(m.get(), i - 1));
    EXPECT_NEAR(std::atan2(chord[2], std::hypot(chord[0], chord[1])), (i - 1) * step, 1e-12) << i;
  }
  // An end angle of 0.5 stops before the first chord within 0.5 of the vertical.
  s.macroOutAngle = 0.5;
  m = build(2, s, p2.data());
  ASSERT_TRUE(m);
  const P3 lastChord = sub(pointOf(m.get(), m->count - 1), pointOf(m.get(), m->count - 2));
  EXPECT_GT(angleBetween(lastChord, {0, 0, 1}), 0.5);
  EXPECT_LE(angleBetween(lastChord, {0, 0, 1}), 0.5 + step + 1e-12);
}

TEST_F(MacroArcs, VerticalArcFromAVerticalV) {
  MacroSettings s = macroSettings(1, 2.0);
  const auto p2 = behind({0, 0, 1});
  MacroPathPtr m = build(2, s, p2.data());
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  // The point stays on the line of v, L times the first chord from p1.
  const double chord = 2.0 * 2.0 * std::sin(0.05);
  EXPECT_NEAR(pointOf(m.get(), 1)[2], kP1[2] + 2.0 * chord, 1e-12);
}

// Horizontal arc: on one circle of radius L at p1's height, left of v for side 1 (end macros), right
// for a start macro of side 1; the arc description's centre is the circle's.
TEST_F(MacroArcs, SideArc) {
  const double L = 3.0;
  const P3 v = {1, 1, 0};
  const auto p2 = behind(v);
  for (int mode : {1, 2}) {
    for (int side : {1, -1}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " side " + std::to_string(side));
      MacroSettings s = macroSettings(3, L);
      MacroPathPtr m = build(mode, s, p2.data(), nullptr, side);
      ASSERT_TRUE(m);
      const Circle c = expectOnOneCircle(m.get(), L);
      EXPECT_NEAR(std::fabs(c.normal[2]), 1.0, 1e-12);
      const int turn = mode == 1 ? -side : side;
      EXPECT_GT(cross(v, sub(c.centre, kAnchor))[2] * turn, 0.0);
      EXPECT_EQ(m->arc.type, 1);
      EXPECT_EQ(m->arc.radius, L);
      EXPECT_EQ(m->arc.sense, turn);
      EXPECT_EQ((P3{m->arc.second[0], m->arc.second[1], m->arc.second[2]}), pointOf(m.get(), m->count - 1));
      EXPECT_NEAR(m->arc.centre[0], c.centre[0], 1e-9);
      EXPECT_NEAR(m->arc.centre[1], c.centre[1], 1e-9);
      // End angle 0: the arc stops once the chords point away from v.
      const P3 lastChord = sub(pointOf(m.get(), m->count - 1), pointOf(m.get(), m->count - 2));
      EXPECT_LE(dot(lastChord, v), 1e-12);
    }
  }
}

TEST_F(MacroArcs, ArcTowardTarget) {
  const double L = 2.0, step = 0.1;
  const P3 v = {1, 0, 0};
  const auto p2 = behind(v);
  const double up[3] = {0, 0, 1};
  MacroSettings s = macroSettings(21, L);
  MacroPathPtr m = build(2, s, p2.data(), up);
  ASSERT_TRUE(m);
  expectOnOneCircle(m.get(), L);
  // The first turned chord is skipped: the first point is on the chord two steps up from v.
  const P3 first = sub(pointOf(m.get(), 1), kAnchor);
  EXPECT_NEAR(std::atan2(first[2], first[0]), 2 * step, 1e-12);
  EXPECT_NEAR(first[1], 0.0, 1e-12);
  macroState().keepFirstChord = 1;
  m = build(2, s, p2.data(), up);
  ASSERT_TRUE(m);
  const P3 kept = sub(pointOf(m.get(), 1), kAnchor);
  EXPECT_NEAR(std::atan2(kept[2], kept[0]), step, 1e-12);
  // Without T it is kind 1.
  MacroSettings one = macroSettings(1, L);
  MacroPathPtr a = build(2, s, p2.data());
  MacroPathPtr b = build(2, one, p2.data());
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->count, b->count);
  for (int i = 0; i < a->count; ++i) EXPECT_EQ(pointOf(a.get(), i), pointOf(b.get(), i));
}

TEST_F(MacroArcs, ArcAboutTarget) {
  const double L = 2.0;
  const P3 v = {1, 0, 0};
  const auto p2 = behind(v);
  const double t[3] = {0, 0.6, 0.8};
  for (int side : {1, -1}) {
    SCOPED_TRACE(side);
    MacroSettings s = macroSettings(26, L);
    MacroPathPtr m = build(2, s, p2.data(), t, side);
    ASSERT_TRUE(m);
    const Circle c = expectOnOneCircle(m.get(), L);
    EXPECT_NEAR(std::fabs(dot(c.normal, {t[0], t[1], t[2]})), 1.0, 1e-9);  // the plane normal to T
    // Counter-clockwise about T for side 1.
    const P3 chord = sub(pointOf(m.get(), 2), pointOf(m.get(), 1));
    EXPECT_GT(dot(cross(sub(pointOf(m.get(), 1), c.centre), chord), {t[0], t[1], t[2]}) * side, 0.0);
  }
}

TEST_F(MacroArcs, SideArcDirectedWithRampLift) {
  const double L = 2.0, g = 0.75;
  macroState().endRampLift = g;
  const auto p2 = behind({1, 0, 0});
  const double up[3] = {0, 0, 1};
  MacroSettings s = macroSettings(23, L);
  MacroPathPtr m = build(2, s, p2.data(), up);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->direction[2], 1.0);
  // The plan stays a circle of radius L; the last point is lifted by g along T.
  double planCentre[2] = {m->arc.centre[0], m->arc.centre[1]};
  for (int i = 0; i < m->count; ++i)
    EXPECT_NEAR(std::hypot(m->points[i][0] - planCentre[0], m->points[i][1] - planCentre[1]), L, 1e-9) << i;
  EXPECT_NEAR(pointOf(m.get(), m->count - 1)[2], kP1[2] + g, 1e-12);
  for (int i = 1; i < m->count; ++i) EXPECT_GT(m->points[i][2], m->points[i - 1][2]) << i;
}

using MacroTangentArc = MacroTest;

// p1 at the origin of the plane, v along +x, the target on the left.
TEST_F(MacroTangentArc, ArcThenTangentToTarget) {
  struct Case {
    const char* name;
    double radius;
    P3 target;
    double expectedRadius;
  };
  const Case cases[] = {
      {"radius below the cap", 1.0, {kP1[0] + 5, kP1[1] + 4, kP1[2]}, 1.0},
      {"capped at 0.3 of the offset", 2.0, {kP1[0] + 5, kP1[1] + 4, kP1[2]}, 1.2},
      {"negative: capped at half the distance", -4.0, {kP1[0] + 3.6, kP1[1] + 4.8, kP1[2]}, 3.0},
      {"target below is raised", 1.0, {kP1[0] + 5, kP1[1] + 4, kP1[2] - 2}, 1.0},
  };
  const auto p2 = behind({1, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroSetTangentRadius(c.radius);
    MacroSettings s = macroSettings(16, 2.0);
    s.macroInAngle = 0.1;
    MacroPathPtr m = build(2, s, p2.data(), c.target.data());
    ASSERT_TRUE(m);
    ASSERT_GE(m->count, 5);
    const P3 t = {c.target[0], c.target[1], kP1[2]};
    EXPECT_EQ(pointOf(m.get(), m->count - 1), t);
    const int last = m->count - 2;  // the last arc point
    const Circle circle = circleThrough(pointOf(m.get(), 0), pointOf(m.get(), last / 2), pointOf(m.get(), last));
    EXPECT_NEAR(circle.radius, c.expectedRadius, 1e-9);
    for (int i = 0; i <= last; ++i) EXPECT_NEAR(norm(sub(pointOf(m.get(), i), circle.centre)), circle.radius, 1e-9);
    // It leaves along v and ends where the line to the target touches the circle.
    EXPECT_NEAR(dot(sub(circle.centre, kAnchor), {1, 0, 0}), 0.0, 1e-9);
    EXPECT_NEAR(dot(sub(t, pointOf(m.get(), last)), sub(pointOf(m.get(), last), circle.centre)), 0.0, 1e-9);
    EXPECT_GT(pointOf(m.get(), 1)[0], kP1[0]);
  }
}

TEST_F(MacroTangentArc, TargetOnTheLineOfV) {
  const auto p2 = behind({1, 0, 0});
  for (double ahead : {6.0, -6.0}) {
    SCOPED_TRACE(ahead);
    macroSetTangentRadius(2.0);
    MacroSettings s = macroSettings(16, 2.0);
    const double target[3] = {kP1[0] + ahead, kP1[1], kP1[2] - 1.0};
    MacroPathPtr m = build(2, s, p2.data(), target);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 2);
    EXPECT_EQ(pointOf(m.get(), 1), (P3{kP1[0] + ahead, kP1[1], kP1[2]}));
  }
}

TEST_F(MacroTangentArc, SpecialCases) {
  const auto p2 = behind({1, 0, 0});
  const double target[3] = {kP1[0] + 5, kP1[1] + 4, kP1[2]};
  macroSetTangentRadius(1.5);
  MacroSettings s = macroSettings(16, 2.0);
  // At the target, an end macro becomes a vertical line of the radius.
  MacroPathPtr m = build(2, s, p2.data(), kP1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 0);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{kP1[0], kP1[1], kP1[2] + 1.5}));
  // Staying end macro: a vertical line too.
  macroSetStayMode(1);
  m = build(2, s, p2.data(), target);
  ASSERT_TRUE(m);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{kP1[0], kP1[1], kP1[2] + 1.5}));
  macroSetStayMode(0);
  // No radius: straight to the target.
  macroSetTangentRadius(0.0);
  m = build(2, s, p2.data(), target);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{target[0], target[1], target[2]}));
}

}  // namespace
}  // namespace kx
