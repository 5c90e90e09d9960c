#include "macro/macro_helix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "macro/macro_builder.h"
#include "macro/macro_state.h"
#include "tests/macro/macro_test_support.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

using test::MacroTest;
using test::P3;
using test::pointOf;

const double kP[3] = {1.0, -2.0, 4.0};
const double kNeighbour[3] = {0.0, -2.0, 4.0};

using MacroHelix = MacroTest;

// The helix through the builder (start kind 6) with the given radius, inclination, height and sense.
MacroPathPtr helix(double radius, double inclination, double height, int direction, double step = 0.1) {
  MacroSettings s = test::macroSettings(6, 2.0);
  s.macroTangentRadius = radius;
  s.macroStartTiltAngle = inclination;
  s.macroTangentHeight = height;
  s.macroTangentDirection = direction;
  s.macroInAngle = step;
  return MacroPathPtr(macroBuild(1, kP, kNeighbour, s, 1, nullptr, 0, nullptr));
}

double planDistanceTo(const P3& q, const double* axisPoint) {
  return std::hypot(q[0] - axisPoint[0], q[1] - axisPoint[1]);
}

// Regression: the helix printed its complaint on the host's standard output.
TEST_F(MacroHelix, RadiusZeroNeverRisesAndReportsTooManyPoints) {
  test::MessageCapture messages(false);
  ::testing::internal::CaptureStdout();
  MacroPathPtr m = helix(0.0, 0.1, 3.0, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m, nullptr);
  EXPECT_TRUE(messages.has("9999,* Error: helix needs more than 10000 points"));
}

TEST_F(MacroHelix, TopBelowTheStartTakesNoStep) {
  MacroPathPtr m = helix(5.0, 0.1, -3.0, 1);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 3);
  EXPECT_EQ(pointOf(m.get(), 0), (P3{kP[0], kP[1], kP[2]}));
  EXPECT_EQ(pointOf(m.get(), 1), (P3{kP[0] + 5.0, kP[1], kP[2]}));
  EXPECT_EQ(pointOf(m.get(), 2), (P3{kP[0], kP[1], kP[2]}));
}

// Every helix point lies on the cylinder, each chord rises by tan(a) times its plan length until the
// top, the turn has the helix direction's sense, and the macro ends on the axis at the top.
TEST_F(MacroHelix, RisesAlongTheCylinderAtTheInclination) {
  struct Case {
    const char* name;
    int direction;
    double offset;  // helix height offset
    int count;
  };
  const Case cases[] = {
      {"counter-clockwise", 1, 0.0, 63},
      {"clockwise", 2, 0.0, 63},
      {"with a height offset", 1, 1.0, 83},
  };
  const double radius = 5.0, a = 0.1, height = 3.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macroStateResetForTest();
    macroState().helixHeightOffset = c.offset;
    MacroPathPtr m = helix(radius, a, height, c.direction);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 6);
    EXPECT_EQ(m->mode, 1);
    ASSERT_EQ(m->count, c.count);
    const double top = kP[2] + height + c.offset;
    for (int i = 1; i < m->count - 1; ++i) {
      const P3 q = pointOf(m.get(), i);
      EXPECT_NEAR(planDistanceTo(q, kP), radius, 1e-9) << i;
      if (i == 1) continue;
      const P3 prev = pointOf(m.get(), i - 1);
      const double chord = std::hypot(q[0] - prev[0], q[1] - prev[1]);
      EXPECT_NEAR(q[2] - prev[2], std::fmin(std::tan(a) * chord, top - prev[2]), 1e-9) << i;
      const double turn = (prev[0] - kP[0]) * (q[1] - kP[1]) - (prev[1] - kP[1]) * (q[0] - kP[0]);
      EXPECT_GT(c.direction == 1 ? turn : -turn, 0.0) << i;
    }
    const P3 end = pointOf(m.get(), m->count - 1);
    EXPECT_NEAR(end[0], kP[0], 1e-12);
    EXPECT_NEAR(end[1], kP[1], 1e-12);
    EXPECT_NEAR(end[2], top, 1e-12);
    EXPECT_EQ(m->arc.type, 2);
    EXPECT_EQ(m->arc.sense, c.direction == 1 ? -1 : 1);
  }
}

TEST_F(MacroHelix, TakesTheLiftHandover) {
  MacroSettings s = test::macroSettings(6, 2.0);
  s.macroStartTiltAngle = 0.1;
  s.macroSpareA = 0.7;  // start lift, handed over by the builder
  MacroPathPtr m(macroBuild(1, kP, kNeighbour, s, 1, nullptr, 0, nullptr));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lift, 0.7);
  EXPECT_EQ(macroState().liftHandover, 0.0);
}

TEST_F(MacroHelix, NullForAFlatOrZeroHeightHelix) {
  EXPECT_EQ(MacroPathPtr(macroHelixBuild(kP, 5.0, 0.1, 0.0, 1, 3.0)), nullptr);
  EXPECT_EQ(MacroPathPtr(macroHelixBuild(kP, 5.0, 0.1, 0.1, 1, 0.0)), nullptr);
}

// The circle: one point per step counter-clockwise on the radius, not closed.
TEST_F(MacroHelix, CircleAboutTheCentre) {
  MacroSettings s;
  s.macroTangentRadius = 5.0;
  s.macroInAngle = 0.1;
  MacroPathPtr m(macroCircleBuild(kP, s));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 63);
  double previousAngle = -1.0;
  for (int i = 0; i < m->count; ++i) {
    const P3 q = pointOf(m.get(), i);
    EXPECT_NEAR(planDistanceTo(q, kP), 5.0, 1e-12) << i;
    EXPECT_EQ(q[2], kP[2]);
    double angle = std::atan2(q[1] - kP[1], q[0] - kP[0]);
    if (angle < -1e-12) angle += 2.0 * M_PI;
    EXPECT_GT(angle, previousAngle) << i;
    previousAngle = angle;
  }
  EXPECT_LT(previousAngle, 2.0 * M_PI - 0.05);  // the first point is not repeated
  EXPECT_EQ(m->arc.type, 1);
  EXPECT_EQ(m->arc.sense, 1);

  s.macroInAngle = 0.0;
  EXPECT_EQ(MacroPathPtr(macroCircleBuild(kP, s)), nullptr);
  s.macroInAngle = 1e-4;  // would need more than 10000 points
  EXPECT_EQ(MacroPathPtr(macroCircleBuild(kP, s)), nullptr);
}

}  // namespace
}  // namespace kx
