#include "freeform/end_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kx {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int32_t count(const Vec& v) { return static_cast<std::int32_t>(v.size()); }

TEST(FreeFormUnitVector, NormalisesInPlaceAndRefusesShortVectors) {
  double in[2] = {3.0, -4.0}, out[2] = {kNaN, kNaN};
  ASSERT_EQ(unitVector2(in, out), 0);
  EXPECT_DOUBLE_EQ(out[0], 0.6);
  EXPECT_DOUBLE_EQ(out[1], -0.8);
  EXPECT_EQ(in[0], 3.0);  // the input stays

  ASSERT_EQ(unitVector2(in, in), 0);  // out may be in
  EXPECT_DOUBLE_EQ(in[0], 0.6);
  EXPECT_DOUBLE_EQ(in[1], -0.8);

  // Squared length 1e-14 and 1e-12: only the first is too short.
  double tiny[2] = {1e-7, 0.0}, kept[2] = {7.0, 8.0};
  EXPECT_EQ(unitVector2(tiny, kept), -1);
  EXPECT_EQ(kept[0], 7.0);
  EXPECT_EQ(kept[1], 8.0);
  double small[2] = {0.0, 1e-6};
  ASSERT_EQ(unitVector2(small, kept), 0);
  EXPECT_DOUBLE_EQ(kept[1], 1.0);
}

// A corridor of constant width 4 over five samples, for the direction cases.
struct Band {
  Vec lower{0, 0, 0, 0, 0};
  Vec upper{4, 4, 4, 4, 4};
};

TEST(FreeFormEndConditions, DirectionsPointForwardAndBackwardAndNeverVertical) {
  const double r2 = std::sqrt(0.5);
  const double steep = 1.0 / std::hypot(0.005, 1.0);  // the length of (0.005, 1) made 1
  // (-1e-4, -1) normalised, then given the parameter component -0.005 and normalised again.
  const double nearly = 1.0 / std::hypot(1e-4, 1.0), again = 1.0 / std::hypot(0.005, nearly);
  const struct {
    const char* name;
    bool atEnd;
    double in[2];
    double out[2];
  } cases[] = {
      {"a backward start direction is turned forward", false, {-1, 1}, {r2, -r2}},
      {"a vertical start direction gets the smallest parameter component", false, {0, 1}, {0.005 * steep, steep}},
      {"a falling vertical start direction too", false, {0, -3}, {0.005 * steep, -steep}},
      {"a start direction with a negligible value component is level", false, {1, 1e-7}, {1, 0}},
      {"a start direction is normalised", false, {3, 4}, {0.6, 0.8}},
      {"a forward end direction is turned backward", true, {1, 1}, {-r2, -r2}},
      {"a vertical end direction gets the smallest backward component", true, {0, 2}, {-0.005 * steep, steep}},
      {"a nearly vertical backward end direction too", true, {-1e-4, -1}, {-0.005 * again, -nearly * again}},
      {"an end direction with a negligible value component is level", true, {-2, -1e-7}, {-1, 0}},
  };
  for (const auto& c : cases) {
    Band b;
    double dir[2] = {c.in[0], c.in[1]};
    FreeFormScale scale;
    ASSERT_EQ(freeFormEndConditions(b.lower.data(), b.upper.data(), 0, 4, 5, 2.0, 2.0, scale, c.atEnd ? nullptr : dir,
                                    c.atEnd ? dir : nullptr),
              1)
        << c.name;
    EXPECT_NEAR(dir[0], c.out[0], 1e-15) << c.name;
    EXPECT_NEAR(dir[1], c.out[1], 1e-15) << c.name;
    EXPECT_NEAR(std::hypot(dir[0], dir[1]), 1.0, 1e-15) << c.name;
  }
}

TEST(FreeFormEndConditions, ADirectionWithoutLengthFailsAndLeavesTheScale) {
  const struct {
    const char* name;
    bool atEnd;
    double in[2];
  } cases[] = {
      {"zero start direction", false, {0, 0}},
      {"zero end direction", true, {0, 0}},
      // The value component is dropped as noise first, which leaves nothing.
      {"start direction of noise only", false, {0, 1e-7}},
  };
  for (const auto& c : cases) {
    Band b;
    double dir[2] = {c.in[0], c.in[1]};
    FreeFormScale scale;
    EXPECT_EQ(freeFormEndConditions(b.lower.data(), b.upper.data(), 0, 4, 5, 2.0, 2.0, scale, c.atEnd ? nullptr : dir,
                                    c.atEnd ? dir : nullptr),
              0)
        << c.name;
    EXPECT_EQ(scale.scale, 0.0) << c.name;
    EXPECT_EQ(scale.step, 0.1) << c.name;
    EXPECT_EQ(scale.closeness, 1.0) << c.name;
  }
}

TEST(FreeFormEndConditions, ScaleAndStepFollowTheNarrowestPlaceOfTheRange) {
  // The end values sit in the middle of a corridor of width w everywhere but at sample 2, where it is
  // `narrow` wide; sample 0 lies outside the range 1 .. 4 and is narrower than everything.
  const struct {
    const char* name;
    double narrow;
    double scale, marginScale, step;
  } cases[] = {
      {"at least 10 wide", 12.0, 10.0, 5.0, 0.3},
      {"exactly 10 wide", 10.0, 10.0, 5.0, 0.3},
      {"4 wide", 4.0, 4.0, 4.0, 0.25},
      {"just over 1 wide", 1.5, 1.5, 1.5, 0.25},
      {"1 wide", 1.0, 1.0, 1.0, 0.1},
      {"half wide", 0.5, 0.5, 0.5, 0.1},
  };
  for (const auto& c : cases) {
    const Vec lower{0, -20, -c.narrow / 2, -20, -20};
    const Vec upper{0.1, 20, c.narrow / 2, 20, 20};
    FreeFormScale scale;
    ASSERT_EQ(freeFormEndConditions(lower.data(), upper.data(), 1, 4, 5, 0.0, 0.0, scale, nullptr, nullptr), 1)
        << c.name;
    EXPECT_DOUBLE_EQ(scale.scale, c.scale) << c.name;
    EXPECT_DOUBLE_EQ(scale.marginScale, c.marginScale) << c.name;
    EXPECT_DOUBLE_EQ(scale.step, c.step) << c.name;
  }
}

TEST(FreeFormEndConditions, ClosenessRulesApplyInOrderEachLaterOneOverriding) {
  // Width 4 everywhere except a wide first and last sample, where only one rule can fire.
  const struct {
    const char* name;
    Vec lower, upper;
    double ys, ye, entry, closeness;
  } cases[] = {
      // Near the upper limit both start rules fire: the second (distance to the upper limit) wins.
      {"start near the upper limit", {0, 0, 0, -10}, {4, 4, 4, 10}, 3.5, 0.0, 1.0, 0.5 / 4},
      // Near the lower limit the first rule gives 0.5/4, the second 3.5/4 and wins; the end value in the
      // middle fires both end rules with 2/4, which wins over both.
      {"the end rules override the start rules", {0, 0, 0, 0}, {4, 4, 4, 4}, 0.5, 2.0, 1.0, 0.5},
      {"the end rules alone", {-10, 0, 0, 0}, {10, 4, 4, 4}, 0.0, 3.0, 1.0, 0.25},
      // Only the first rule fires: the start lies within w of the upper limit of a wide sample.
      {"only the first rule", {-10, 0, 0, -10}, {10, 4, 4, 10}, 9.0, 0.0, 0.8, 1.0},
      {"no rule keeps the entry value", {-10, 0, 0, -10}, {10, 4, 4, 10}, 0.0, 0.0, 0.3, 0.3},
      {"an entry value above 1 is capped", {-10, 0, 0, -10}, {10, 4, 4, 10}, 0.0, 0.0, 3.0, 1.0},
      // Outside the limits the rule's ratio exceeds 1 and is capped.
      {"an end value beyond its limit", {0, 0, 0, 0}, {4, 4, 4, 4}, 2.0, 5.0, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    FreeFormScale scale;
    scale.closeness = c.entry;
    ASSERT_EQ(freeFormEndConditions(c.lower.data(), c.upper.data(), 0, 3, count(c.lower), c.ys, c.ye, scale, nullptr,
                                    nullptr),
              1)
        << c.name;
    EXPECT_DOUBLE_EQ(scale.closeness, c.closeness) << c.name;
  }
}

TEST(FreeFormEndConditions, ACorridorWithoutWidthGivesNoScale) {
  // Limits that touch: the fitter rejects the scale 0; the ratio stays a number.
  const Vec lower{0, 1, 0}, upper{2, 1, 2};
  FreeFormScale scale;
  ASSERT_EQ(freeFormEndConditions(lower.data(), upper.data(), 0, 2, 3, 3.0, -1.0, scale, nullptr, nullptr), 1);
  EXPECT_EQ(scale.scale, 0.0);
  EXPECT_EQ(scale.step, 0.1);
  EXPECT_EQ(scale.closeness, 1.0);
}

TEST(FreeFormEndConditions, ARangeOutsideTheSamplesIsRefused) {
  const Vec lower{0, 0, 0}, upper{1, 1, 1};
  FreeFormScale scale;
  EXPECT_EQ(freeFormEndConditions(lower.data(), upper.data(), 0, 3, 3, 0.5, 0.5, scale, nullptr, nullptr), 0);
  EXPECT_EQ(freeFormEndConditions(lower.data(), upper.data(), 2, 1, 3, 0.5, 0.5, scale, nullptr, nullptr), 0);
  EXPECT_EQ(freeFormEndConditions(lower.data(), upper.data(), -1, 1, 3, 0.5, 0.5, scale, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace kx
