#include "geom/float_round.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace kx {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
constexpr float kMax = std::numeric_limits<float>::max();

// A double and its floats, bit for bit: the nearest, the largest not above, the smallest not below.
struct RoundCase {
  const char* name;
  double v;
  float nearest, down, up;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

const RoundCase kCases[] = {
    {"Tenth", 0.1, 0x1.99999ap-4f, 0x1.999998p-4f, 0x1.99999ap-4f},
    {"MinusTenth", -0.1, -0x1.99999ap-4f, -0x1.99999ap-4f, -0x1.999998p-4f},
    // A coordinate whose rounding GCC 12.2's vectorizer dropped in a test's sample facets.
    {"SampleCoordinate", 54.765076505074063, 54.76507568359375f, 54.76507568359375f, 0x1.b61ee2p+5f},
    {"AlreadyAFloat", 1.5, 1.5f, 1.5f, 1.5f},
    {"TieToEvenBelow", 1.0 + 0x1p-24, 1.0f, 1.0f, 0x1.000002p+0f},
    {"TieToEvenAbove", 1.0 + 0x3p-24, 0x1.000004p+0f, 0x1.000002p+0f, 0x1.000004p+0f},
    {"BelowTheSmallest", 1e-50, 0.0f, 0.0f, kTiny},
    {"MinusBelowTheSmallest", -1e-50, -0.0f, -kTiny, -0.0f},
    {"PastTheRange", 1e39, kInf, kMax, kInf},
    {"Largest", static_cast<double>(kMax), kMax, kMax, kMax},
    {"JustPastTheLargest", static_cast<double>(kMax) + 0x1p102, kMax, kMax, kInf},
};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// x as a float through memory the optimizer must keep: the test's own reference rounding.
float storedFloat(double x) {
  const volatile float f = static_cast<float>(x);
  return f;
}

class FloatRound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(FloatRound, NearestAndOutwardFloatsBitForBit) {
  const RoundCase& c = GetParam();
  EXPECT_EQ(bits(nearestFloat(c.v)), bits(c.nearest));
  EXPECT_EQ(bits(floatDown(c.v)), bits(c.down));
  EXPECT_EQ(bits(floatUp(c.v)), bits(c.up));
}

INSTANTIATE_TEST_SUITE_P(Values, FloatRound, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoundCase>& i) { return std::string(i.param.name); });

// Three lanes rounded and widened back side by side, the shape in which GCC 12.2's vectorizer drops a
// plain cast's rounding: out of line, so the lanes come in as unknown values.
[[gnu::noinline]] void nearestLanes(double a, double b, double c, double out[3]) {
  out[0] = static_cast<double>(nearestFloat(a));
  out[1] = static_cast<double>(nearestFloat(b));
  out[2] = static_cast<double>(nearestFloat(c));
}

[[gnu::noinline]] void outwardLanes(double a, double b, double c, double lo[3], double hi[3]) {
  lo[0] = static_cast<double>(floatDown(a));
  lo[1] = static_cast<double>(floatDown(b));
  lo[2] = static_cast<double>(floatDown(c));
  hi[0] = static_cast<double>(floatUp(a));
  hi[1] = static_cast<double>(floatUp(b));
  hi[2] = static_cast<double>(floatUp(c));
}

TEST(FloatRoundLanes, KeepTheirRoundingSideBySide) {
  constexpr std::size_t n = std::size(kCases);
  for (std::size_t i = 0; i < n; ++i) {
    const RoundCase* c[3] = {&kCases[i], &kCases[(i + 1) % n], &kCases[(i + 5) % n]};
    SCOPED_TRACE(std::string(c[0]->name) + ", " + c[1]->name + ", " + c[2]->name);
    double nearest[3], lo[3], hi[3];
    nearestLanes(c[0]->v, c[1]->v, c[2]->v, nearest);
    outwardLanes(c[0]->v, c[1]->v, c[2]->v, lo, hi);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(bits(nearest[k]), bits(static_cast<double>(c[k]->nearest))) << k;
      EXPECT_EQ(bits(lo[k]), bits(static_cast<double>(c[k]->down))) << k;
      EXPECT_EQ(bits(hi[k]), bits(static_cast<double>(c[k]->up))) << k;
    }
  }
}

// Seeded doubles over the float range: the bounds hold the value and their neighbours towards it do
// not; the nearest float is no farther than either neighbour.
TEST(FloatRoundLanes, BoundsAreTheNeighbouringFloatsOfRandomDoubles) {
  const unsigned seed = 137;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-140, 127);
  for (int trial = 0; trial < 20000; trial += 3) {
    double v[3];
    for (double& x : v) x = std::ldexp(mantissa(rng), exponent(rng));
    double nearest[3], lo[3], hi[3];
    nearestLanes(v[0], v[1], v[2], nearest);
    outwardLanes(v[0], v[1], v[2], lo, hi);
    for (int k = 0; k < 3; ++k) {
      const float down = storedFloat(lo[k]), up = storedFloat(hi[k]), near = storedFloat(nearest[k]);
      ASSERT_EQ(static_cast<double>(down), lo[k]) << "seed " << seed << " trial " << trial;
      ASSERT_EQ(static_cast<double>(up), hi[k]) << "seed " << seed << " trial " << trial;
      ASSERT_EQ(static_cast<double>(near), nearest[k]) << "seed " << seed << " trial " << trial;
      ASSERT_LE(lo[k], v[k]) << "seed " << seed << " trial " << trial;
      ASSERT_GT(static_cast<double>(std::nextafter(down, kInf)), v[k]) << "seed " << seed << " trial " << trial;
      ASSERT_GE(hi[k], v[k]) << "seed " << seed << " trial " << trial;
      ASSERT_LT(static_cast<double>(std::nextafter(up, -kInf)), v[k]) << "seed " << seed << " trial " << trial;
      ASSERT_TRUE(near == down || near == up) << "seed " << seed << " trial " << trial;
      const double off = std::fabs(nearest[k] - v[k]);
      ASSERT_LE(off, std::fabs(lo[k] - v[k])) << "seed " << seed << " trial " << trial;
      ASSERT_LE(off, std::fabs(hi[k] - v[k])) << "seed " << seed << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace kx
