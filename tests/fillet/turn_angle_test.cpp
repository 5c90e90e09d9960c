#include "fillet/turn_angle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "collision/path_refine.h"
#include "fillet/fillet_state.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

class TurnAngle : public ::testing::Test {
 protected:
  void SetUp() override { resetFilletState(); }
  void TearDown() override { resetFilletState(); }
};

PathListPtr pathOf(const std::vector<std::array<double, 3>>& pts) {
  PathListPtr l(pathListCreate(static_cast<int>(pts.size()), false));
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListAppend(l.get(), static_cast<double>(i), pts[i].data(), PointAttr{}, nullptr, 0);
  return l;
}

// A path that runs along +x into the origin and leaves it turned by deg degrees (segments of length len).
PathListPtr cornerOf(double deg, double len = 1.0) {
  const double a = deg * kPi / 180.0;
  return pathOf({{-len, 0.0, 0.0}, {0.0, 0.0, 0.0}, {len * std::cos(a), len * std::sin(a), 0.0}});
}

// The tolerance sets the limit angle: a corner a hundredth of a degree sharper counts as a turn, one as
// much flatter does not.
TEST_F(TurnAngle, ToleranceSetsTheLimitAngle) {
  struct Case {
    double tolerance;
    double degrees;
  };
  const Case cases[] = {{0.005, 2.5}, {0.001, 0.5}, {0.0001, 0.5}, {0.02, 5.0}, {0.00999, 5.0}, {0.0099, 4.95}};
  for (const Case& c : cases) {
    SCOPED_TRACE("tolerance " + std::to_string(c.tolerance));
    pathTurnAngleSetLimit(123.0, c.tolerance);
    EXPECT_EQ(pathTurnAngleTest(cornerOf(c.degrees + 0.01).get(), nullptr, 1.0, 0, 1, 2, 5.0), 1);
    EXPECT_EQ(pathTurnAngleTest(cornerOf(c.degrees - 0.01).get(), nullptr, 1.0, 0, 1, 2, 5.0), 0);
    // The first value of the setter takes no part.
    pathTurnAngleSetLimit(-7.0, c.tolerance);
    EXPECT_EQ(pathTurnAngleTest(cornerOf(c.degrees + 0.01).get(), nullptr, 1.0, 0, 1, 2, 5.0), 1);
  }
}

// At the limit of load the test answers as the path refinement's fixed one, whatever the step length,
// the angle argument and the segment lengths.
TEST_F(TurnAngle, DefaultLimitMatchesThePathRefinementTest) {
  EXPECT_EQ(filletState().turnAngleLimit, 0.996);
  const double limitDeg = std::acos(0.996) * 180.0 / kPi;
  int turns = 0;
  for (double deg : {0.0, 1.0, 5.0, limitDeg - 1e-6, limitDeg + 1e-6, 5.2, 30.0, 90.0, 179.0}) {
    for (double len : {1e-3, 1.0, 250.0}) {
      PathListPtr p = cornerOf(deg, len);
      const int fixed = pathTurnTest(p.get(), nullptr, 1.0, 0, 1, 2, 1.0);
      EXPECT_EQ(pathTurnAngleTest(p.get(), nullptr, 0.1, 0, 1, 2, 5.0), fixed) << deg << " " << len;
      EXPECT_EQ(pathTurnAngleTest(p.get(), nullptr, 30.0, 0, 1, 2, -1.0), fixed) << deg << " " << len;
      turns += fixed;
    }
  }
  EXPECT_EQ(turns, 5 * 3);  // the angles from just past the limit on
}

// Indices outside the path and segments of 1e-5 or less never count as a turn, even at a right angle;
// the same corner walked backwards does.
TEST_F(TurnAngle, DegenerateInputIsNoTurn) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> pts;
    int i, j, k;
    int expected;
  };
  const std::vector<Case> cases = {
      {"right angle (reference)", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 1, 2, 1},
      {"repeated point before", {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 1, 2, 0},
      {"repeated point after", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 0, 1, 2, 0},
      {"segment under 1e-5", {{1 - 5e-6, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 1, 2, 0},
      {"i negative", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, -1, 1, 2, 0},
      {"k past the end", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 1, 3, 0},
      {"backwards", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 2, 1, 0, 1},
  };
  for (const Case& c : cases) {
    PathListPtr p = pathOf(c.pts);
    EXPECT_EQ(pathTurnAngleTest(p.get(), nullptr, 1.0, c.i, c.j, c.k, 5.0), c.expected) << c.name;
  }
  EXPECT_EQ(pathTurnAngleTest(nullptr, nullptr, 1.0, 0, 1, 2, 5.0), 0);
}

}  // namespace
}  // namespace kx
