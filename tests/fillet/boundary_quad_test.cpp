#include "fillet/boundary_quad.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "tests/fillet/loop_fixtures.h"

namespace kx {
namespace {

using testing::circlePoints;
using testing::closedLoop;
using testing::Pt;

constexpr double kDeg = std::numbers::pi / 180.0;

// A boundary curve crossing the circle of radius 10 at the angle: radially from radius 9 to 11, rising
// to top over the circle; with tail, on to a high point at radius 12 (it crosses the path the same way).
PolylinePtr crossing(double degrees, double top, bool tail = false) {
  const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
  const double pts[12] = {9 * c, 9 * s, 0, 10 * c, 10 * s, top, 11 * c, 11 * s, 0, 12 * c, 12 * s, 5};
  return PolylinePtr(polylineFromPoints(pts, tail ? 4 : 3));
}

struct Curve {
  double degrees;
  double top;
  bool tail = false;
};

struct OrderCase {
  std::string name;
  std::array<Curve, 4> curves;  // in the incoming order
  int reverse;
  int reorder;
  bool tiltedAxes;           // axes tilting away from vertical towards angle 0
  std::array<int, 4> order;  // expected: the incoming index of each new curve
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// The path: a circle of radius 10 counterclockwise from angle 0 (parameter = 10 x angle); its tool axis
// either vertical or tilted by 0.3 (1 - cos angle) towards the centre.
PathListPtr referencePath(bool tilted) {
  return closedLoop(circlePoints(10.0, 720), [tilted](const Pt& p) {
    if (!tilted) return Pt{0, 0, 1};
    const double a = std::atan2(p[1], p[0]);
    const double phi = 0.3 * (1.0 - std::cos(a));
    return Pt{-std::sin(phi) * std::cos(a), -std::sin(phi) * std::sin(a), std::cos(phi)};
  });
}

constexpr Curve A{30, 0}, B{40, 2}, C{200, 0}, D{250, 1};

// Expected orders worked out by walking the circle: the new order starts with a side (from the second
// curve of a close pair to the next curve met) and runs the way the path does.
const OrderCase kCases[] = {
    // A and B lie closest: rotated to (A, B, C, D); B is met after A within half a turn, so (B, A) ...
    {"closest pair first", {C, D, A, B}, 0, 1, false, {3, 0, 1, 2}},
    {"reversed", {C, D, A, B}, 1, 1, false, {2, 1, 0, 3}},
    // B no higher than D: the pairs change places before they are turned.
    {"higher pair first",
     {
         C,
         D,
         A,
         Curve{40, 0.5},
     },
     0,
     1,
     false,
     {1, 2, 3, 0}},
    // Axis at C's crossing (200 degrees) lower than at A's (30 degrees): pairs exchanged at the end.
    {"axis swap", {C, D, A, B}, 0, 1, true, {1, 2, 3, 0}},
    // Without reordering B and C stay the first pair: C is met within half a turn after B.
    {"incoming order kept", {B, C, D, A}, 0, 0, false, {1, 2, 3, 0}},
    {"incoming order reordered", {B, C, D, A}, 0, 1, false, {0, 1, 2, 3}},
    // Two curves crossing at one place: neither follows the other closely.
    {"equal parameters", {A, Curve{30, 0, true}, C, D}, 0, 0, false, {0, 2, 3, 1}},
    // B at 10 degrees follows A at 350 degrees across the path's start.
    {"across the start", {Curve{350, 0}, Curve{10, 0}, Curve{150, 0}, Curve{200, 0}}, 0, 0, false, {1, 2, 3, 0}},
};

class BoundaryQuadOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(BoundaryQuadOrderTest, OrderAlongThePath) {
  const OrderCase& c = GetParam();
  const PathListPtr path = referencePath(c.tiltedAxes);
  const int threadsBefore = omp_get_max_threads();
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    BoundaryQuad quad;
    const Polyline3D* incoming[4];
    for (int k = 0; k < 4; ++k) {
      quad.curves[k] =
          crossing(c.curves[static_cast<std::size_t>(k)].degrees, c.curves[static_cast<std::size_t>(k)].top);
      incoming[k] = quad.curves[k].get();
    }
    quad.flag = 1;
    EXPECT_EQ(boundaryQuadOrder(&quad, path.get(), c.reverse, c.reorder), 1);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(quad.curves[k].get(), incoming[c.order[static_cast<std::size_t>(k)]])
          << "threads " << threads << " curve " << k;
    EXPECT_EQ(quad.flag, 1);
  }
  omp_set_num_threads(threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundaryQuadOrderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OrderCase>& param) {
                           std::string n = param.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(BoundaryCrossings, ParametersAndAxesAtTheCrossings) {
  const PathListPtr path = referencePath(true);
  PolylinePtr poly(polylineFromPathPoints(path.get()));
  BoundaryQuad quad;
  const double degrees[4] = {30, 95, 200, 271};
  for (int k = 0; k < 4; ++k) quad.curves[k] = crossing(degrees[k], 0.0);
  double t[4], axes[4][3];
  boundaryCrossingsParallel(&quad, poly.get(), path.get(), t, axes);
  for (int k = 0; k < 4; ++k) {
    // The path's parameter is its chord length: 10 x angle, less the chords' shortfall.
    EXPECT_NEAR(t[k], 10.0 * degrees[k] * kDeg, 1e-3 * t[k]) << k;
    EXPECT_NEAR(axes[k][2], std::cos(0.3 * (1.0 - std::cos(degrees[k] * kDeg))), 1e-6) << k;
  }
}

TEST(BoundaryQuad, FromListTakesTheFirstFourInOrder) {
  for (const int n : {5, 4, 3, 0}) {
    PolylineListPtr list;
    PolylineNode* last = nullptr;
    for (int i = 0; i < n; ++i) {
      auto* node = new PolylineNode;
      node->polyline = crossing(10.0 * i, 0.0);
      if (last)
        last->next = node;
      else
        list.reset(node);
      last = node;
    }
    BoundaryQuad quad;
    ASSERT_EQ(boundaryQuadFromList(&quad, list.get()), 1) << n;
    EXPECT_EQ(quad.flag, n >= 4 ? 1 : 0) << n;
    const PolylineNode* node = list.get();
    for (int k = 0; k < 4; ++k) {
      if (k < n) {
        ASSERT_TRUE(quad.curves[k]) << n;
        EXPECT_NE(quad.curves[k].get(), node->polyline.get());  // a copy
        EXPECT_EQ(quad.curves[k]->point(0)[0], node->polyline->point(0)[0]) << n << " " << k;
        node = node->next;
      } else {
        EXPECT_FALSE(quad.curves[k]) << n;
      }
    }
    boundaryQuadFree(&quad);
    EXPECT_EQ(quad.flag, 0);
    for (const PolylinePtr& c : quad.curves) EXPECT_FALSE(c);
  }
}

}  // namespace
}  // namespace kx
