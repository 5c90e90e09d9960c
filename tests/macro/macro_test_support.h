// Shared pieces of the macro tests: state reset, settings and independent geometry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "macro/macro_builder.h"
#include "macro/macro_state.h"
#include "settings/run_settings.h"

namespace kx::test {

// Every macro test starts and ends with the module's state at its defaults.
class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override { macroStateResetForTest(); }
  void TearDown() override { macroStateResetForTest(); }
};

// Settings with both kinds and lengths given, the other fields at their defaults.
inline MacroSettings macroSettings(int kind, double length) {
  MacroSettings s;
  s.macroCountA = s.macroCountB = static_cast<std::int16_t>(kind);
  s.macroStartDistance = s.macroEndDistance = length;
  return s;
}

using P3 = std::array<double, 3>;

inline P3 pointOf(const MacroPath* m, int i) { return m->points[i]; }
inline P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const P3& a) { return std::sqrt(dot(a, a)); }
inline double angleBetween(const P3& a, const P3& b) {
  return std::acos(std::clamp(dot(a, b) / (norm(a) * norm(b)), -1.0, 1.0));
}

// The circle through three points: centre, radius and the unit normal of its plane.
struct Circle {
  P3 centre;
  double radius;
  P3 normal;
};
inline Circle circleThrough(const P3& p, const P3& q, const P3& r) {
  const P3 a = sub(p, r), b = sub(q, r);
  const P3 axb = cross(a, b);
  const double d = 2.0 * dot(axb, axb);
  const P3 k = {dot(a, a) * b[0] - dot(b, b) * a[0], dot(a, a) * b[1] - dot(b, b) * a[1],
                dot(a, a) * b[2] - dot(b, b) * a[2]};
  const P3 t = cross(k, axb);
  const P3 c = {r[0] + t[0] / d, r[1] + t[1] / d, r[2] + t[2] / d};
  const double n = norm(axb);
  return {c, norm(sub(p, c)), {axb[0] / n, axb[1] / n, axb[2] / n}};
}

// Every point of the macro lies on the circle through its first, middle and last point.
inline Circle expectOnOneCircle(const MacroPath* m, double radius) {
  EXPECT_GE(m->count, 3);
  const Circle c = circleThrough(pointOf(m, 0), pointOf(m, m->count / 2), pointOf(m, m->count - 1));
  EXPECT_NEAR(c.radius, radius, 1e-9 * radius);
  for (int i = 0; i < m->count; ++i) {
    const P3 d = sub(pointOf(m, i), c.centre);
    EXPECT_NEAR(norm(d), radius, 1e-9 * radius) << "point " << i;
    EXPECT_NEAR(dot(d, c.normal), 0.0, 1e-9 * radius) << "point " << i;
  }
  return c;
}

}  // namespace kx::test
