#include "macro/clearance_arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::V3;

constexpr double kDeg = 3.14159265358979323846 / 180.0;
const V3 kX{1.0, 0.0, 0.0};

V3 pt(const PathPointList* p, int i) { return {p->point(i)[0], p->point(i)[1], p->point(i)[2]}; }
V3 ax(const PathPointList* p, int i) { return {p->axis(i)[0], p->axis(i)[1], p->axis(i)[2]}; }
// The unit direction from the X axis to p.
V3 radialOf(const V3& p) {
  const double r = std::hypot(p[1], p[2]);
  return {0.0, p[1] / r, p[2] / r};
}
double angleOf(const V3& p) { return std::atan2(p[2], p[1]); }

TEST(ClearanceGeometry, PerpendicularOfTheCoordinateAxes) {
  struct Case {
    V3 axis, expected;
  };
  for (const Case& c : std::vector<Case>{{{1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {-1, 0, 0}}}) {
    V3 out;
    axisPerpendicular(c.axis.data(), out.data());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.expected[k]);
  }
  const V3 slanted{std::sqrt(0.5), std::sqrt(0.5), 0.0};
  V3 out;
  axisPerpendicular(slanted.data(), out.data());
  EXPECT_NEAR(test::dot(out, slanted), 0.0, 1e-15) << "perpendicular for any axis";
  EXPECT_NEAR(test::norm(out), 1.0, 1e-15);
}

TEST(ClearanceGeometry, RadialPointAndGain) {
  const V3 p{5.0, 3.0, 4.0};
  V3 q, foot;
  EXPECT_EQ(radialPoint(kX.data(), 10.0, p.data(), q.data(), foot.data()), 0);
  EXPECT_EQ(foot, (V3{5.0, 0.0, 0.0}));
  EXPECT_NEAR(q[1], 6.0, 1e-12);
  EXPECT_NEAR(q[2], 8.0, 1e-12);
  EXPECT_NEAR(radialGain(p.data(), q.data(), foot.data()), 5.0, 1e-12);
  const V3 onAxis{5.0, 0.0, 5e-6};
  EXPECT_EQ(radialPoint(kX.data(), 10.0, onAxis.data(), q.data(), foot.data()), 1);
  EXPECT_NEAR(q[1], -10.0, 1e-12) << "the fixed perpendicular, -Y";
}

class ClearanceArcTest : public test::EmitTest {};

// From a radius of 40 at 90 degrees to a radius of 60 at 0 degrees about X, and 20 along it: every
// point lies at its angle's share of the radius and axial change; steps of at most 10 degrees.
TEST_F(ClearanceArcTest, ArcPointsInterpolateRadiusAndPlace) {
  const V3 from{0.0, 0.0, 40.0}, to{20.0, 60.0, 0.0};
  const V3 up{0.0, 0.0, 1.0}, side{0.0, 1.0, 0.0};
  PathListPtr arc(pathListCreate(100, true));
  ASSERT_EQ(linkArcAroundAxis(arc.get(), kX.data(), from.data(), to.data(), up.data(), side.data(), 10.0 * kDeg), 0);
  ASSERT_GE(arc->count, 9);
  EXPECT_EQ(pt(arc.get(), arc->count - 1), to);
  const double theta = 90.0 * kDeg;
  double lastAngle = angleOf(from), lastParam = 0.0, lastOffRadial = 10.0;
  for (int i = 0; i < arc->count; ++i) {
    const V3 p = pt(arc.get(), i);
    const double turned = angleOf(from) - angleOf(p);
    const double t = turned / theta;
    EXPECT_NEAR(std::hypot(p[1], p[2]), 40.0 + 20.0 * t, 1e-9) << i;
    EXPECT_NEAR(p[0], 20.0 * t, 1e-9) << i;
    EXPECT_LE(lastAngle - angleOf(p), 10.0 * kDeg + 1e-12);
    EXPECT_GT(arc->params[i], lastParam);
    lastAngle = angleOf(p);
    lastParam = arc->params[i];
    // The first point takes the start's radial axis, which lags its own radial by the first step; from
    // there the axis turns with the arc and closes the lag evenly, within the plane across the axis.
    const V3 a = ax(arc.get(), i), r = radialOf(p);
    const double offRadial = std::acos(std::fmin(1.0, test::dot(a, r)));
    EXPECT_NEAR(a[0], 0.0, 1e-12) << i;
    if (i == 0) {
      EXPECT_NEAR(offRadial, angleOf(from) - angleOf(p), 1e-9);
    } else {
      EXPECT_LT(offRadial, lastOffRadial) << i;
    }
    lastOffRadial = offRadial;
  }
  EXPECT_NEAR(lastOffRadial, 0.0, 1e-9);
}

TEST_F(ClearanceArcTest, EqualAnglesGiveTheTargetAlone) {
  const V3 from{0.0, 0.0, 40.0}, to{10.0, 0.0, 70.0};
  const V3 a{0.0, 0.0, 1.0}, b{0.0, 0.6, 0.8};
  PathListPtr arc(pathListCreate(10, true));
  ASSERT_EQ(linkArcAroundAxis(arc.get(), kX.data(), from.data(), to.data(), a.data(), b.data(), 10.0 * kDeg), 0);
  ASSERT_EQ(arc->count, 1);
  EXPECT_EQ(pt(arc.get(), 0), to);
  EXPECT_EQ(ax(arc.get(), 0), b);
}

// Reversed axes have no plane to turn in: the turn passes through the radial direction midway.
TEST_F(ClearanceArcTest, AxisReversalPassesTheRadialDirection) {
  const V3 from{0.0, 0.0, 50.0}, to{0.0, 0.0, -50.0};
  const V3 a{1.0, 0.0, 0.0}, b{-1.0, 0.0, 0.0};
  PathListPtr arc(pathListCreate(100, true));
  ASSERT_EQ(linkArcAroundAxis(arc.get(), kX.data(), from.data(), to.data(), a.data(), b.data(), 10.0 * kDeg), 0);
  ASSERT_GT(arc->count, 2);
  const int mid = arc->count / 2;
  const V3 m = ax(arc.get(), mid), r = radialOf(pt(arc.get(), mid));
  EXPECT_NEAR(test::dot(m, r), 1.0, 1e-12);
  EXPECT_EQ(ax(arc.get(), 0), a);
  EXPECT_EQ(ax(arc.get(), arc->count - 1), b);
  double last = 0.0;
  for (int i = 0; i < arc->count; ++i) {
    const V3 v = ax(arc.get(), i);
    EXPECT_NEAR(test::norm(v), 1.0, 1e-12);
    const double turned = std::acos(std::fmax(-1.0, std::fmin(1.0, test::dot(v, a))));
    EXPECT_GE(turned, last - 1e-12) << "the axis turns away from the start without turning back";
    last = turned;
  }
}

// Regression: a step of 0 or less left the arc without points: the link went straight through the
// part. Such a step is refused once per run and the default of 10 degrees taken.
TEST_F(ClearanceArcTest, ARefusedStepTakesTheDefaultAndIsReportedOnce) {
  const V3 from{0.0, 0.0, 40.0}, to{0.0, 40.0, 0.0};
  const V3 up{0.0, 0.0, 1.0}, side{0.0, 1.0, 0.0};
  PathListPtr reference(pathListCreate(100, true));
  ASSERT_EQ(linkArcAroundAxis(reference.get(), kX.data(), from.data(), to.data(), up.data(), side.data(), 10.0 * kDeg),
            0);
  EXPECT_TRUE(messages().empty());
  for (double step : {0.0, -5.0 * kDeg, 1e-6}) {
    SCOPED_TRACE(step);
    PathListPtr arc(pathListCreate(100, true));
    ASSERT_EQ(linkArcAroundAxis(arc.get(), kX.data(), from.data(), to.data(), up.data(), side.data(), step), 0);
    ASSERT_EQ(arc->count, reference->count);
    for (int i = 0; i < arc->count; ++i) EXPECT_EQ(pt(arc.get(), i), pt(reference.get(), i));
  }
  const std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 1u) << "once per run";
  EXPECT_EQ(m[0].rfind("9999,", 0), 0u);
  emitReset();
  PathListPtr again(pathListCreate(100, true));
  linkArcAroundAxis(again.get(), kX.data(), from.data(), to.data(), up.data(), side.data(), 0.0);
  EXPECT_EQ(messages().size(), 2u) << "the next run reports it again";
}

}  // namespace
}  // namespace kx
