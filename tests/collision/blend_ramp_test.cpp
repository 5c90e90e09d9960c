#include "collision/blend_ramp.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace kx {
namespace {

struct RampDeleter {
  void operator()(BlendRamp* r) const { blendRampFree(r); }
};
using RampPtr = std::unique_ptr<BlendRamp, RampDeleter>;

struct RampCase {
  std::string name;
  double a, b, x0, x1, x2, x3;
};
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class BlendRampTest : public ::testing::TestWithParam<RampCase> {};

// The 7th-order smoothstep 35s^4 - 84s^5 + 70s^6 - 20s^7, worked out by hand at s = 1/4 and 1/2.
constexpr double kStepAtQuarter = 0.070556640625;
constexpr double kStepAtHalf = 0.5;

TEST_P(BlendRampTest, PlateauOutsideAndFlanks) {
  const RampCase& c = GetParam();
  RampPtr ramp(blendRampCreate(c.a, c.b, c.x0, c.x1, c.x2, c.x3));
  ASSERT_TRUE(ramp);
  auto f = [&](double x) { return blendRampEvaluate(ramp.get(), x); };
  const double outward = c.x0 < c.x3 ? 1.0 : -1.0;
  // Outside on both sides, and on the plateau.
  EXPECT_EQ(f(c.x0 - outward * 5.0), c.a);
  EXPECT_EQ(f(c.x3 + outward * 5.0), c.a);
  EXPECT_EQ(f(0.5 * (c.x1 + c.x2)), c.b);
  // Rising flank at a quarter and at half its length; falling flank mirrored.
  const double rise = c.x1 - c.x0, fall = c.x3 - c.x2;
  EXPECT_NEAR(f(c.x0 + 0.25 * rise), c.a + (c.b - c.a) * kStepAtQuarter, 1e-12);
  EXPECT_NEAR(f(c.x0 + 0.5 * rise), c.a + (c.b - c.a) * kStepAtHalf, 1e-12);
  EXPECT_NEAR(f(c.x2 + 0.5 * fall), c.a + (c.b - c.a) * kStepAtHalf, 1e-12);
  EXPECT_NEAR(f(c.x3 - 0.25 * fall), c.a + (c.b - c.a) * kStepAtQuarter, 1e-12);
  // Monotone from a to b along the rising flank, from b to a along the falling one.
  const double sense = c.b > c.a ? 1.0 : -1.0;
  for (int i = 1; i <= 100; ++i) {
    EXPECT_GE(sense * (f(c.x0 + rise * i / 100.0) - f(c.x0 + rise * (i - 1) / 100.0)), 0.0) << i;
    EXPECT_LE(sense * (f(c.x2 + fall * i / 100.0) - f(c.x2 + fall * (i - 1) / 100.0)), 0.0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Ramps, BlendRampTest,
                         ::testing::Values(RampCase{"Rising", 1.0, 3.0, 0.0, 2.0, 5.0, 8.0},
                                           RampCase{"Descending", 1.0, 3.0, 8.0, 6.0, 3.0, 0.0},
                                           RampCase{"Falling", 2.0, -4.0, -10.0, -7.0, 1.0, 5.0},
                                           RampCase{"DescendingUnequalFlanks", 0.0, 1.0, 0.0, -1.0, -4.0, -10.0}),
                         [](const auto& i) { return i.param.name; });

TEST(BlendRamp, MissingFlankHoldsThePlateauToThatSide) {
  RampPtr noRise(blendRampCreate(1.0, 3.0, 2.0, 2.0, 5.0, 8.0));
  RampPtr noFall(blendRampCreate(1.0, 3.0, 0.0, 2.0, 5.0, 5.0));
  RampPtr noRiseDown(blendRampCreate(1.0, 3.0, 8.0, 8.0, 3.0, 0.0));
  for (double x : {-100.0, 0.0, 1.9, 2.0, 3.0}) {
    EXPECT_EQ(blendRampEvaluate(noRise.get(), x), 3.0) << x;
    EXPECT_EQ(blendRampEvaluate(noFall.get(), 100.0 - x), 3.0) << x;
    EXPECT_EQ(blendRampEvaluate(noRiseDown.get(), 10.0 - x), 3.0) << x;
  }
  // The other flank is still there.
  EXPECT_EQ(blendRampEvaluate(noRise.get(), 9.0), 1.0);
  EXPECT_NEAR(blendRampEvaluate(noRise.get(), 6.5), 2.0, 1e-12);
  EXPECT_EQ(blendRampEvaluate(noFall.get(), -1.0), 1.0);
  blendRampFree(nullptr);
}

}  // namespace
}  // namespace kx
