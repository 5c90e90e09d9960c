#include "collision/axial_contact.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "collision/drop_cutter.h"
#include "tests/collision/axis_contact_support.h"

namespace kx {
namespace {

using V3 = std::array<double, 3>;

enum class Shape { Ball, Flat, Torus };
const char* nameOf(Shape s) { return s == Shape::Ball ? "ball" : s == Shape::Flat ? "flat" : "torus"; }

constexpr double kR = 2.0, kCorner = 0.5;

std::int16_t lift(Shape s, FacetContact& c) {
  return s == Shape::Ball   ? liftBallOnTriangle(&c)
         : s == Shape::Flat ? liftFlatOnTriangle(&c)
                            : liftTorusOnTriangle(&c);
}

std::int32_t drop(Shape s, FacetContact& c) {
  return s == Shape::Ball   ? dropBallOnTriangle(&c)
         : s == Shape::Flat ? dropFlatOnTriangle(&c)
                            : dropTorusOnTriangle(&c);
}

FacetContact contactFor(Shape s, const V3 tri[3], const V3& b, const V3& a) {
  FacetContact c = testing::contactOnAxis(tri, b, a);
  c.bestHeight = -1e9;
  c.radius = s == Shape::Torus ? kR - kCorner : kR;
  c.ringRadius = kR - kCorner;
  c.cornerRadius = kCorner;
  return c;
}

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V3 randomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  V3 v{n(rng), n(rng), n(rng)};
  const double len = std::sqrt(dot(v, v));
  return {v[0] / len, v[1] / len, v[2] / len};
}

// |n.A| of the triangle, and whether any edge is nearly perpendicular to A: the bands where the drop
// kernels and the solvers decide apart on purpose.
bool inThresholdBand(const V3 t[3], const V3& a) {
  V3 e1{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
  V3 e2{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
  V3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(dot(n, n));
  const double c = std::fabs(dot(n, a)) / len;
  if (c < 1e-6 || c > 0.999999) return true;
  for (int k = 0; k < 3; ++k) {
    const V3& p = t[k];
    const V3& q = t[(k + 1) % 3];
    V3 e{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    if (std::fabs(dot(e, a)) / std::sqrt(dot(e, e)) < 1e-4) return true;
  }
  return false;
}

TEST(AxialContact, DownwardApproachGivesTheDropHeights) {
  const unsigned seed = 6141;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  int compared = 0;
  for (Shape shape : {Shape::Ball, Shape::Flat, Shape::Torus}) {
    for (int round = 0; round < 3000; ++round) {
      V3 tri[3];
      for (V3& v : tri) v = {u(rng), u(rng), u(rng)};
      const V3 b{u(rng), u(rng), 0.0}, a{0, 0, -1};
      if (inThresholdBand(tri, a)) continue;
      FacetContact lifted = contactFor(shape, tri, b, a), dropped = contactFor(shape, tri, b, a);
      const std::int16_t rl = lift(shape, lifted);
      const std::int32_t rd = drop(shape, dropped);
      ASSERT_EQ(rl != 0, rd != 0) << nameOf(shape) << " seed " << seed << " round " << round;
      if (rl == 0) continue;
      ++compared;
      EXPECT_NEAR(lifted.bestHeight, dropped.bestHeight, 1e-9)
          << nameOf(shape) << " seed " << seed << " round " << round;
    }
  }
  EXPECT_GT(compared, 3000);
}

// A random rotation: the rows of an orthonormal matrix.
std::array<V3, 3> randomRotation(std::mt19937& rng) {
  const V3 x = randomUnit(rng);
  V3 y = randomUnit(rng);
  const double d = dot(x, y);
  for (int k = 0; k < 3; ++k) y[static_cast<std::size_t>(k)] -= d * x[static_cast<std::size_t>(k)];
  const double len = std::sqrt(dot(y, y));
  for (double& c : y) c /= len;
  const V3 z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  return {x, y, z};
}

V3 turn(const std::array<V3, 3>& r, const V3& v) { return {dot(r[0], v), dot(r[1], v), dot(r[2], v)}; }

TEST(AxialContact, TurningEverythingTurnsTheContact) {
  const unsigned seed = 61410;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  for (Shape shape : {Shape::Ball, Shape::Flat, Shape::Torus}) {
    for (int round = 0; round < 1000; ++round) {
      V3 tri[3];
      for (V3& v : tri) v = {u(rng), u(rng), u(rng)};
      const V3 b{u(rng), u(rng), u(rng)}, a = randomUnit(rng);
      if (inThresholdBand(tri, a)) continue;
      const std::array<V3, 3> r = randomRotation(rng);
      V3 turned[3];
      for (int k = 0; k < 3; ++k) turned[k] = turn(r, tri[k]);
      FacetContact plain = contactFor(shape, tri, b, a), rotated = contactFor(shape, turned, turn(r, b), turn(r, a));
      const std::int16_t r1 = lift(shape, plain), r2 = lift(shape, rotated);
      ASSERT_EQ(r1, r2) << nameOf(shape) << " seed " << seed << " round " << round;
      if (r1 == 0) continue;
      EXPECT_NEAR(plain.bestHeight, rotated.bestHeight, 1e-9) << nameOf(shape) << " round " << round;
      const V3 q = turn(r, {plain.contactPoint[0], plain.contactPoint[1], plain.contactPoint[2]});
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(rotated.contactPoint[k], q[static_cast<std::size_t>(k)], 1e-9) << round;
    }
  }
}

// Height at which the cutter's outline touches the point q, measured from b against a; false when q
// lies outside the outline shrunk by `slack` (a negative slack lets points just beyond it count).
bool touchHeight(Shape shape, const V3& b, const V3& a, const V3& q, double* h, double slack = 1e-6) {
  const V3 bq{q[0] - b[0], q[1] - b[1], q[2] - b[2]};
  const double along = dot(a, bq);
  const double rho = std::sqrt(std::max(0.0, dot(bq, bq) - along * along));
  if (rho > kR - slack) return false;
  const double base = -along;  // A.(B - Q)
  const double ring = kR - kCorner;
  if (shape == Shape::Ball)
    *h = base + std::sqrt(std::max(0.0, kR * kR - rho * rho));
  else if (shape == Shape::Flat)
    *h = base;
  else
    *h =
        rho <= ring ? base + kCorner : base + std::sqrt(std::max(0.0, kCorner * kCorner - (rho - ring) * (rho - ring)));
  return true;
}

// Whether q lies on the triangle (in its plane and inside, to a small tolerance).
bool onTriangle(const V3 t[3], const V3& q) {
  const V3 e1{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
  const V3 e2{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
  const V3 w{q[0] - t[0][0], q[1] - t[0][1], q[2] - t[0][2]};
  const double a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2), d1 = dot(e1, w), d2 = dot(e2, w);
  const double det = a * c - b * b;
  const double s = (c * d1 - b * d2) / det, u = (a * d2 - b * d1) / det;
  V3 back;
  for (std::size_t k = 0; k < 3; ++k) back[k] = t[0][k] + s * e1[k] + u * e2[k];
  const V3 off{back[0] - q[0], back[1] - q[1], back[2] - q[2]};
  constexpr double kTol = 1e-7;
  return dot(off, off) < kTol * kTol && s > -kTol && u > -kTol && s + u < 1.0 + kTol;
}

TEST(AxialContact, HighestTouchOverTheTriangleAndAttainedOnIt) {
  const unsigned seed = 614100;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  constexpr int kSteps = 120;
  for (Shape shape : {Shape::Ball, Shape::Flat, Shape::Torus}) {
    const double tol = shape == Shape::Torus ? 2e-3 : 1e-9;  // the torus edge point is found to 0.001
    int touching = 0;
    for (int round = 0; round < 150; ++round) {
      V3 tri[3];
      for (V3& v : tri) v = {u(rng), u(rng), u(rng)};
      const V3 b{u(rng), u(rng), u(rng)}, a = randomUnit(rng);
      if (inThresholdBand(tri, a)) continue;
      FacetContact c = contactFor(shape, tri, b, a);
      const std::int16_t r = lift(shape, c);
      double sampledMax = -std::numeric_limits<double>::infinity();
      for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; i + j <= kSteps; ++j) {
          const double s = double(i) / kSteps, t = double(j) / kSteps;
          V3 q;
          for (int k = 0; k < 3; ++k)
            q[static_cast<std::size_t>(k)] =
                tri[0][static_cast<std::size_t>(k)] +
                s * (tri[1][static_cast<std::size_t>(k)] - tri[0][static_cast<std::size_t>(k)]) +
                t * (tri[2][static_cast<std::size_t>(k)] - tri[0][static_cast<std::size_t>(k)]);
          double h;
          if (touchHeight(shape, b, a, q, &h)) sampledMax = std::max(sampledMax, h);
        }
      const std::string where =
          std::string(nameOf(shape)) + " seed " + std::to_string(seed) + " round " + std::to_string(round);
      if (r == 0) {
        EXPECT_EQ(sampledMax, -INFINITY) << where;
        continue;
      }
      ++touching;
      EXPECT_GE(c.bestHeight, sampledMax - tol) << where;
      if (shape != Shape::Ball && c.contactKind != kContactPoint) continue;
      // The contact lies on the triangle and the cutter at that height touches it there.
      const V3 q{c.contactPoint[0], c.contactPoint[1], c.contactPoint[2]};
      EXPECT_TRUE(onTriangle(tri, q)) << where;
      double h = 0.0;
      EXPECT_TRUE(touchHeight(shape, b, a, q, &h, -1e-9)) << where;
      EXPECT_NEAR(h, c.bestHeight, tol) << where;
    }
    EXPECT_GT(touching, 20) << nameOf(shape);
  }
}

TEST(AxialContact, EdgeCases) {
  struct Case {
    const char* name;
    Shape shape;
    V3 tri[3];
    V3 b, a;
    std::int16_t result;
    double height;
    V3 point;
  };
  const double R = kR;
  const Case cases[] = {
      // A face along the approach: its edges and vertices decide.
      {"FaceAlongAxisBallByEdge",
       Shape::Ball,
       {{1, -1, -5}, {1, 1, -5}, {1, 0, -9}},
       {0, 0, 0},
       {0, 0, -1},
       1,
       -5.0 + std::sqrt(R * R - 1.0),
       {1, 0, -5}},
      // Three collinear points: no face at all.
      {"DegenerateByEdges",
       Shape::Ball,
       {{0, 0, -3}, {1, 1, -3}, {2, 2, -3}},
       {0, 0, 0},
       {0, 0, -1},
       1,
       -3.0 + R,
       {0, 0, -3}},
      // Edge line at R - 1e-7 from the axis still touches; just beyond it does not.
      {"BallEdgeJustTouches",
       Shape::Ball,
       {{-5, R - 1e-7, -4}, {5, R - 1e-7, -4}, {0, 9, -40}},
       {0, 0, 0},
       {0, 0, -1},
       1,
       -4.0 + std::sqrt(R * R - (R - 1e-7) * (R - 1e-7)),
       {0, R - 1e-7, -4}},
      {"BallEdgeJustMisses",
       Shape::Ball,
       {{-5, R - 0.5e-7, -4}, {5, R - 0.5e-7, -4}, {0, 9, -40}},
       {0, 0, 0},
       {0, 0, -1},
       0,
       0.0,
       {0, 0, 0}},
      // Only the higher end of an inclined edge lies under the flat bottom: it gives the contact.
      {"FlatTouchesHigherEndPoint",
       Shape::Flat,
       {{0.5, 0, -2}, {6, 0, -7}, {6, 0.001, -40}},
       {0, 0, 0},
       {0, 0, -1},
       1,
       -2.0,
       {0.5, 0, -2}},
      // The lower end lies under the bottom too, but the rim meets the rising edge first.
      {"FlatRimNotLowerEnd",
       Shape::Flat,
       {{6, 0, -2}, {0.5, 0, -7}, {6, 0.001, -2.0001}},
       {0, 0, 0},
       {0, 0, -1},
       1,
       -62.0 / 11.0,
       {2, 0, -62.0 / 11.0}},
      // An inclined edge through the axis under a torus: the closed form, tube touching from the side.
      {"TorusEdgeThroughAxis",
       Shape::Torus,
       {{-4, 0, -4}, {4, 0, 4}, {0, -3, -30}},
       {0, 0, 10},
       {0, 0, -1},
       1,
       0.0,
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    FacetContact fc = contactFor(c.shape, c.tri, c.b, c.a);
    const std::int16_t r = lift(c.shape, fc);
    EXPECT_EQ(r, c.result) << c.name;
    if (r == 0 || std::string(c.name) == "TorusEdgeThroughAxis") continue;
    EXPECT_NEAR(fc.bestHeight, c.height, 1e-9) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fc.contactPoint[k], c.point[static_cast<std::size_t>(k)], 1e-9) << c.name;
  }
}

TEST(AxialContact, TorusOnAnEdgeThroughTheAxis) {
  // Edge z = x through the axis: the tube of radius r around the ring R1 rests on the 45-degree line.
  const double r = kCorner, R1 = kR - kCorner;
  const V3 tri[3] = {{-4, 0, -4}, {4, 0, 4}, {0, -3, -30}};
  FacetContact fc = contactFor(Shape::Torus, tri, {0, 0, 10}, {0, 0, -1});
  ASSERT_EQ(liftTorusOnTriangle(&fc), 1);
  // The tube's section centre at (R1, z0) lies r from the line x - z = 0 on its upper side.
  const double z0 = R1 + r * std::sqrt(2.0);
  EXPECT_NEAR(10.0 + fc.bestHeight, z0, 1e-9);
  EXPECT_NEAR(fc.contactPoint[0] - fc.contactPoint[2], 0.0, 1e-9);
  EXPECT_NEAR(fc.contactPoint[0], R1 + r * std::sqrt(0.5), 1e-9);
}

}  // namespace
}  // namespace kx
