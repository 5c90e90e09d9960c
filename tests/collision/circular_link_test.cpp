#include "collision/circular_link.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "geom/tolerances.h"

namespace kx {
namespace {

using V3 = std::array<double, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b, double s = 1.0) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3& a) { return add({0, 0, 0}, a, 1.0 / norm(a)); }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 at(const PathPointList& l, int i) { return {l.point(i)[0], l.point(i)[1], l.point(i)[2]}; }
V3 axisAt(const PathPointList& l, int i) { return {l.axis(i)[0], l.axis(i)[1], l.axis(i)[2]}; }

// A link after a pass along x, tool axes tilted to either side of z: the travel is x (or bent
// towards y by P2), the circle stands on the travel and the part of the mean axis across it.
struct Link {
  std::string name;
  V3 P0, P1;
  bool withP2;
  V3 P2, axis0, axis1;
  double r;
};
void PrintTo(const Link& c, std::ostream* os) { *os << c.name; }

const V3 kTiltA = unit({0.3, 0.0, 1.0});
const V3 kTiltB = unit({-0.2, 0.4, 1.0});

class CircularLinkTest : public ::testing::TestWithParam<Link> {
 protected:
  // Travel direction and the circle's centre, from the construction's description.
  void frame(V3& w, V3& a, V3& m, V3& C) const {
    const Link& c = GetParam();
    w = unit(sub(c.P1, c.P0));
    if (c.withP2 && norm(sub(c.P2, c.P1)) > 0.0) w = unit(add(w, unit(sub(c.P2, c.P1))));
    a = unit(add(c.axis0, c.axis1));
    m = unit(add(a, w, -dot(a, w)));
    C = add(c.P1, m, c.r);
  }
  PathListPtr make(double h, double step) const {
    const Link& c = GetParam();
    return PathListPtr(circularLinkPath(c.P0.data(), c.P1.data(), c.withP2 ? c.P2.data() : nullptr, c.axis0.data(),
                                        c.axis1.data(), c.r, h, step));
  }
};

TEST_P(CircularLinkTest, FlatLoopLiesOnOneCircleThroughTheStart) {
  V3 w, a, m, C;
  frame(w, a, m, C);
  const Link& c = GetParam();
  for (const auto& [step, n] : {std::pair{kPi / 2, 5}, std::pair{kPi / 4, 9}, std::pair{1.0, 7}}) {
    SCOPED_TRACE(n);
    PathListPtr l = make(0.0, step);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->count, n);
    ASSERT_TRUE(l->hasAxes());
    EXPECT_LT(norm(sub(at(*l, 0), c.P1)), 1e-12);
    double t = norm(sub(c.P1, c.P0));
    for (int i = 0; i < n; ++i) {
      const V3 q = sub(at(*l, i), C);
      EXPECT_NEAR(norm(q), c.r, 1e-9) << i;
      EXPECT_NEAR(dot(q, cross(m, w)), 0.0, 1e-9) << i;  // in the plane of m and w
      // Equal angles: neighbours one chord 2 r sin(pi / n) apart, parameters the running chord.
      if (i > 0) {
        const double chord = norm(sub(at(*l, i), at(*l, i - 1)));
        EXPECT_NEAR(chord, 2 * c.r * std::sin(kPi / n), 1e-9) << i;
        t += chord;
      }
      EXPECT_NEAR(l->params[i], t, 1e-9) << i;
      EXPECT_EQ(l->attrs[i].code, 1);
      EXPECT_EQ(l->attrs[i].kind, kKindNormal);
    }
    // The loop closes one step short of the start.
    EXPECT_NEAR(norm(sub(at(*l, n - 1), c.P1)), 2 * c.r * std::sin(kPi / n), 1e-9);
    // The first quarter keeps axis0, the last quarter has axis1, all axes are unit vectors.
    const int q = n / 4;
    for (int i = 0; i < q; ++i) EXPECT_LT(norm(sub(axisAt(*l, i), c.axis0)), 1e-12) << i;
    for (int i = 3 * q; i < n; ++i) EXPECT_LT(norm(sub(axisAt(*l, i), c.axis1)), 1e-12) << i;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(norm(axisAt(*l, i)), 1.0, 1e-9) << i;
  }
}

TEST_P(CircularLinkTest, LiftMovesTheMiddleHalfAlongTheMeanAxis) {
  V3 w, a, m, C;
  frame(w, a, m, C);
  const Link& c = GetParam();
  const double h = 2.5;
  constexpr int n = 9;  // step pi/4: points 40 degrees apart
  PathListPtr l = make(h, kPi / 4);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->count, n + 2);  // the two copies that enter and leave the lift
  const V3 Clifted = add(C, a, h);
  int firstLifted = -1, lastLifted = -1;
  for (int i = 0; i < l->count; ++i) {
    const V3 p = at(*l, i);
    const bool onCircle = std::fabs(norm(sub(p, C)) - c.r) < 1e-9;
    const bool onLifted = std::fabs(norm(sub(p, Clifted)) - c.r) < 1e-9;
    const V3 q = sub(p, onLifted ? Clifted : C);
    EXPECT_NEAR(dot(q, cross(m, w)), 0.0, 1e-9) << i;
    // Angle around its centre, 0 at P1, growing towards the travel direction.
    double angle = std::atan2(dot(q, w), -dot(q, m));
    if (angle < -1e-9) angle += 2 * kPi;
    ASSERT_TRUE(onCircle != onLifted) << i;
    if (onLifted) {
      if (firstLifted < 0) firstLifted = i;
      lastLifted = i;
    }
    if (angle > kPi / 2 + 1e-9 && angle < 3 * kPi / 2 - 1e-9) {
      EXPECT_TRUE(onLifted) << i << " at " << angle;
    }
    if (angle < 1e-9 || angle > 3 * kPi / 2 + 2 * kPi / n - 1e-9) {
      EXPECT_TRUE(onCircle) << i << " at " << angle;
    }
  }
  // One lifted run, entered by a straight lift of the point before it.
  ASSERT_GT(firstLifted, 0);
  for (int i = firstLifted; i <= lastLifted; ++i) EXPECT_NEAR(norm(sub(at(*l, i), Clifted)), c.r, 1e-9) << i;
  EXPECT_LT(norm(sub(sub(at(*l, firstLifted), at(*l, firstLifted - 1)), add({0, 0, 0}, a, h))), 1e-9);
  EXPECT_LT(norm(sub(axisAt(*l, 0), c.axis0)), 1e-12);
  EXPECT_LT(norm(sub(axisAt(*l, l->count - 1), c.axis1)), 1e-12);
  for (int i = 1; i < l->count; ++i) EXPECT_GE(l->params[i], l->params[i - 1]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Links, CircularLinkTest,
    ::testing::Values(Link{"Straight", {0, 0, 0}, {10, 0, 0}, false, {}, kTiltA, kTiltB, 3.0},
                      Link{"BentTowardsP2", {0, 0, 0}, {10, 0, 0}, true, {10, 10, 0}, kTiltA, kTiltB, 1.5},
                      Link{"P2OnP1CountsAsAbsent", {1, 2, 3}, {1, 7, 3}, true, {1, 7, 3}, kTiltA, kTiltA, 0.5}),
    [](const auto& i) { return i.param.name; });

TEST(CircularLink, DegenerateInputGivesNull) {
  const V3 P0 = {0, 0, 0}, P1 = {10, 0, 0}, z = {0, 0, 1}, minusZ = {0, 0, -1}, x = {1, 0, 0};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    V3 p0, a0, a1;
    double step;
  } cases[] = {
      {"coincident points", P1, z, z, 0.5},      {"opposite axes", P0, z, minusZ, 0.5},
      {"axis along the travel", P0, x, x, 0.5},  {"zero step", P0, z, z, 0.0},
      {"negative step", P0, z, z, -0.5},         {"step not a number", P0, z, z, std::nan("")},
      {"infinite step", P0, z, z, inf},          {"step too small to count", P0, z, z, 1e-300},
      {"fewer than four points", P0, z, z, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(circularLinkPath(c.p0.data(), P1.data(), nullptr, c.a0.data(), c.a1.data(), 2.0, 0.0, c.step), nullptr);
    EXPECT_EQ(circularLinkPath(c.p0.data(), P1.data(), nullptr, c.a0.data(), c.a1.data(), 2.0, 1.0, c.step), nullptr);
  }
  // P2 turning straight back cancels the travel direction.
  const V3 back = {0, 0, 0};
  EXPECT_EQ(circularLinkPath(P0.data(), P1.data(), back.data(), z.data(), z.data(), 2.0, 0.0, 0.5), nullptr);
}

}  // namespace
}  // namespace kx
