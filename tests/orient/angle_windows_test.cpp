/*
 * Tests the B and C angle-window searches against a stub collision rule. Each test fills an
 * AngleRule whose code function maps (point, C, B) to a result code, installs it with
 * AngleRuleScope, and runs one window or search routine. It then checks the returned status, the
 * bounds against hand-chosen free or blocked ranges within kAngleBisectTol, and the calls recorded
 * in rule.calls. Where bounds are reported, they are tested again against the same rule to show
 * they lie on the free side.
 */
#include "orient/angle_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "collision/blend_ramp.h"
#include "tests/orient/angle_rule_checks.h"

namespace kx {
namespace {

using testing::AngleRule;
using testing::AngleRuleScope;
using testing::freeBIn;

// Pi written out here, because the expected C limits are c0 ± kPiHere and the clamp test compares
// against it with EXPECT_EQ.
constexpr double kPiHere = 3.141592653589793;
// The same point goes to every call, and every stub rule here ignores it.
const double kPoint[3] = {1.0, 2.0, 3.0};

using Ranges = std::vector<std::pair<double, double>>;

// Blocked (answering code) when C lies in one of the closed ranges.
std::function<int(const double*, double, double)> blockedCIn(Ranges ranges, int code = -2) {
  // Ranges are captured by value so the returned function outlives the argument. B is ignored, and
  // both edges are inclusive, so a C exactly on an edge counts as blocked.
  return [ranges, code](const double*, double c, double) {
    for (const auto& r : ranges)
      if (c >= r.first && c <= r.second) return code;
    return 1;
  };
}

// The inverse of blockedCIn: it returns 1 only inside a listed closed range and -2 elsewhere, so
// an empty list blocks every C.
std::function<int(const double*, double, double)> freeCIn(Ranges ranges) {
  return [ranges](const double*, double c, double) {
    for (const auto& r : ranges)
      if (c >= r.first && c <= r.second) return 1;
    return -2;
  };
}

// C is fixed at 0 so that only the B value, its window and the flagged state vary between cases.
AxisAngleEntry entryB(double b, double lo, double hi, int flagged) {
  AxisAngleEntry e;
  e.c = 0.0;
  e.b = b;
  e.bLower = lo;
  e.bUpper = hi;
  e.collision = flagged;
  return e;
}

// The edges of the free ranges are the independent truth: a bound lies within the bisection tolerance of
// its edge, on the free side.
struct BCase {
  const char* name;
  Ranges free;
  double b;
  int flagged;
  int result;
  double lo, hi;  // expected bounds (result 1)
};

// Every case starts from the window [0, 0.8]. For example, in "island above the value" B 0.2 lies
// in the free range [0, 0.39], so the window shrinks to it and the free range [0.51, 0.8] past the
// blocked gap is not taken. The two "island" rows differ only in the flag: flagged expects 0,
// unflagged expects [0.2, 0.6].
TEST(AngleWindowSampleB, WindowTable) {
  const BCase cases[] = {
      {"all free keeps the window", {{-1.0, 2.0}}, 0.4, 0, 1, 0.0, 0.8},
      {"both ends blocked, middle free", {{0.3, 0.6}}, 0.45, 0, 1, 0.3, 0.6},
      {"lower end free", {{0.0, 0.5}}, 0.2, 0, 1, 0.0, 0.5},
      {"upper end free", {{0.3, 0.8}}, 0.5, 0, 1, 0.3, 0.8},
      {"island above the value", {{0.0, 0.39}, {0.51, 0.8}}, 0.2, 0, 1, 0.0, 0.39},
      {"island below the value", {{0.0, 0.39}, {0.51, 0.8}}, 0.7, 0, 1, 0.51, 0.8},
      {"flagged, free band found by search", {{0.55, 0.7}}, 0.3, 1, 1, 0.55, 0.7},
      {"flagged, nothing free", {}, 0.4, 1, 0, 0.0, 0.0},
      {"flagged, the narrowed window holds an island", {{0.2, 0.42}, {0.48, 0.6}}, 0.3, 1, 0, 0.0, 0.0},
      {"not flagged, the same island is not looked for", {{0.2, 0.42}, {0.48, 0.6}}, 0.3, 0, 1, 0.2, 0.6},
      {"a long bisection over a blocked island", {{0.0, 0.1}, {0.35, 0.6}}, 0.05, 0, 0, 0.0, 0.0},
  };
  for (const BCase& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    rule.code = freeBIn(k.free);
    AngleRuleScope scope(rule);
    AxisAngleEntry e = entryB(k.b, 0.0, 0.8, k.flagged);
    ASSERT_EQ(angleWindowSampleB(e, kPoint), k.result);
    // Bounds are checked only on success, since the cases give 0 for them otherwise.
    if (k.result != 1) continue;
    EXPECT_NEAR(e.bLower, k.lo, kAngleBisectTol);
    EXPECT_NEAR(e.bUpper, k.hi, kAngleBisectTol);
    // Testing the bounds with the rule itself shows they are free, which the tolerance check alone
    // does not.
    EXPECT_EQ(rule.code(kPoint, 0.0, e.bLower), 1);
    EXPECT_EQ(rule.code(kPoint, 0.0, e.bUpper), 1);
  }
}

// With position testing off, the flagged entry keeps its window and returns 1 without a single
// rule call, although the rule blocks every B.
TEST(AngleWindowSampleB, PositionTestingOffFreesEverything) {
  AngleRule rule;
  rule.code = freeBIn({});
  AngleRuleScope scope(rule);
  setAnglePositionTesting(0);
  AxisAngleEntry e = entryB(0.4, 0.0, 0.8, 1);
  EXPECT_EQ(angleWindowSampleB(e, kPoint), 1);
  EXPECT_EQ(e.bLower, 0.0);
  EXPECT_EQ(e.bUpper, 0.8);
  EXPECT_TRUE(rule.calls.empty());
}

struct CCase {
  const char* name;
  Ranges blocked;
  double b, limitUp, limitDown;
  int result;
  double lo, hi;
};

// C starts at c0 = 0.3, and the limits are distances below and above it. In "band above the value"
// the upper limit 0.3 + 1.5 = 1.8 lies past the band [1.0, 1.4], so cUpper stops at 1.0, while the
// lower limit -1.2 is free and kept.
TEST(AngleWindowSampleC, WindowTable) {
  const double c0 = 0.3;
  const CCase cases[] = {
      {"all free, limits of 15 clamped to half a turn", {}, 0.5, 15.0, 15.0, 1, c0 - kPiHere, c0 + kPiHere},
      {"band above the value", {{1.0, 1.4}}, 0.5, 1.5, 1.5, 1, c0 - 1.5, 1.0},
      {"band below the value", {{-0.8, -0.5}}, 0.5, 1.5, 1.5, 1, -0.5, c0 + 1.5},
      {"lower end blocked", {{-1.5, -1.0}}, 0.5, 1.5, 1.5, 1, -1.0, c0 + 1.5},
      {"upper end blocked", {{1.6, 2.0}}, 0.5, 1.5, 1.5, 1, c0 - 1.5, 1.6},
      {"neither end free", {{-1.5, -1.0}, {1.5, 2.0}}, 0.5, 1.5, 1.5, 1, -1.0, 1.5},
      {"band about the half turn, limits of 15", {{2.9, 4.0}, {-4.0, -3.0}}, 0.5, 15.0, 15.0, 1, c0 - kPiHere, 2.9},
      {"nothing free", {{-4.0, 4.0}}, 0.5, 1.5, 1.5, 0, 0.0, 0.0},
      {"vertical axis", {}, 0.0, 1.5, 1.5, 0, 0.0, 0.0},
  };
  for (const CCase& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    rule.code = blockedCIn(k.blocked);
    AngleRuleScope scope(rule);
    AxisAngleEntry e;
    e.c = c0;
    e.b = k.b;
    // windowState starts at 1, so the checks below see success set it to 0 and failure set it to
    // -1.
    e.windowState = 1;
    ASSERT_EQ(angleWindowSampleC(e, kPoint, k.limitUp, k.limitDown), k.result);
    if (k.result != 1) {
      EXPECT_EQ(e.windowState, -1);
      // B of 0 must fail before the rule is ever called.
      if (k.b == 0.0) {
        EXPECT_TRUE(rule.calls.empty()) << "a vertical axis carries no C";
      }
      continue;
    }
    EXPECT_EQ(e.windowState, 0);
    EXPECT_NEAR(e.cLower, k.lo, kAngleBisectTol);
    EXPECT_NEAR(e.cUpper, k.hi, kAngleBisectTol);
    EXPECT_GE(e.cLower, c0 - kPiHere);
    EXPECT_LE(e.cUpper, c0 + kPiHere);
    for (double bound : {e.cLower, e.cUpper}) {
      // Bounds may lie outside [-pi, pi]. remainder folds them back before testing, so c0 + pi ≈
      // 3.44 is tested as about -2.84.
      double axisC = std::remainder(bound, 2.0 * kPiHere);
      EXPECT_EQ(rule.code(kPoint, axisC, k.b), 1) << bound;
    }
  }
}

// A window of ±15 is cut to exactly c ± pi, and one already inside (-0.5, +0.25) is left alone.
// Centres 12.0 and -3.0 show the cut is taken about c, not about zero.
TEST(AngleWindowClampC, KeepsWithinHalfATurn) {
  for (double c : {0.0, 2.5, -3.0, 12.0}) {
    double lo = c - 15.0, hi = c + 15.0;
    angleWindowClampC(c, &lo, &hi);
    EXPECT_EQ(lo, c - kPiHere);
    EXPECT_EQ(hi, c + kPiHere);
    double lo2 = c - 0.5, hi2 = c + 0.25;
    angleWindowClampC(c, &lo2, &hi2);
    EXPECT_EQ(lo2, c - 0.5);
    EXPECT_EQ(hi2, c + 0.25);
  }
}

TEST(AngleSearches, CallCounts) {
  AngleRule rule;
  AngleRuleScope scope(rule);
  double out = -7.0;
  // An interval only 0.004 wide, or a vertical B for the C search, returns -1 without a rule call
  // and leaves out untouched.
  EXPECT_EQ(angleFindFreeB(kPoint, 0.3, 0.304, 0.0, &out), -1);
  EXPECT_EQ(angleFindFreeC(kPoint, 0.3, 0.304, 0.5, &out), -1);
  EXPECT_EQ(angleFindFreeC(kPoint, -1.0, 1.0, 0.0, &out), -1) << "a vertical B carries no C";
  EXPECT_TRUE(rule.calls.empty());
  EXPECT_EQ(out, -7.0);

  // The same eight bisection steps over [0, 0.8]; a bound moved by about 0.42 gets its middle tested too.
  for (double edge : {0.42, 0.3}) {
    SCOPED_TRACE(edge);
    rule.calls.clear();
    rule.code = freeBIn({{0.0, edge}});
    double bound = -1.0;
    EXPECT_EQ(angleBisectB(kPoint, &bound, 0.0, 0.8, 0.0), 1);
    EXPECT_NEAR(bound, edge, kAngleBisectTol);
    // A found edge above kAngleJumpCheck costs one more call, made at half the bound.
    const bool jumped = edge > kAngleJumpCheck;
    ASSERT_EQ(rule.calls.size(), jumped ? 9u : 8u);
    if (jumped) {
      EXPECT_NEAR(rule.calls.back().b, bound / 2.0, 1e-12);
    }
  }
  // The middle blocked: 0.
  rule.code = freeBIn({{0.0, 0.1}, {0.35, 0.6}});
  double bound = -1.0;
  EXPECT_EQ(angleBisectB(kPoint, &bound, 0.0, 0.8, 0.0), 0);
}

// The distinct B values tested, in order, after the first test of the entry's own position.
std::vector<double> liftProbes(const AngleRule& rule) {
  std::vector<double> out;
  for (const testing::AngleCall& k : rule.calls)
    if (k.kind == 0 && (out.empty() || std::fabs(out.back() - k.b) > 1e-12)) out.push_back(k.b);
  return out;
}

TEST(AngleFindBLiftAmplitude, StepsToItsLimits) {
  BlendRamp* ramp = blendRampCreate(0.0, 1.0, 0.0, 1.0, 3.0, 4.0);
  ASSERT_NE(ramp, nullptr);
  AngleRule rule;
  // Every test answers -10, so no step is ever free and only the sequence of probes is checked.
  rule.code = [](const double*, double, double) { return -10; };
  AngleRuleScope scope(rule);
  AxisAngleEntry e;
  e.param = 2.0;  // on the plateau
  e.b = 0.3;
  e.cLower = -0.2;
  e.cUpper = 0.2;

  // From a set amplitude: its own side only, each step tested before the limit is reached.
  double amplitude = 0.1;
  // Starting from amplitude 0.1 the probes run at amplitudes 0.15 to 0.40 in steps of 0.05, which
  // puts B at 0.45 to 0.70. The next step, 0.45, passes the limit of 0.42, and on failure the
  // amplitude stays 0.1.
  EXPECT_EQ(angleFindBLiftAmplitude(kPoint, e, ramp, 0.3, 0.42, &amplitude), -1);
  EXPECT_EQ(amplitude, 0.1);
  std::vector<double> probes = liftProbes(rule);
  ASSERT_EQ(probes.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(probes[k], 0.3 + 0.15 + 0.05 * k, 1e-12);

  // From 0 with a check that writes no contact (code -10): the side is +1, then the other side.
  rule.calls.clear();
  amplitude = 0.0;
  // With limits of 0.12, the plus side tries amplitudes 0.05 and 0.1 (B 0.35 and 0.4), and the
  // minus side then tries B 0.25 and 0.2.
  EXPECT_EQ(angleFindBLiftAmplitude(kPoint, e, ramp, 0.12, 0.12, &amplitude), -1);
  ASSERT_FALSE(rule.calls.empty());
  EXPECT_EQ(rule.calls.front().kind, 1) << "the side comes from the contact check";
  probes = liftProbes(rule);
  ASSERT_EQ(probes.size(), 4u);
  const double expected[4] = {0.35, 0.4, 0.25, 0.2};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(probes[k], expected[k], 1e-12);
  blendRampFree(ramp);
}

TEST(AngleFindBLiftAmplitude, FindsTheFirstFreeStepOnTheRamp) {
  // On the rising flank the ramp scales the amplitude.
  BlendRamp* ramp = blendRampCreate(0.0, 1.0, 0.0, 1.0, 3.0, 4.0);
  ASSERT_NE(ramp, nullptr);
  // r is the ramp's scale at param, and the lifted B is 0.3 + r·amplitude. With r = 1 the loop
  // gives k = 3 (0.35, 0.4, then 0.45 ≥ 0.44), so the amplitude is 0.15.
  for (double param : {2.0, 0.6}) {
    SCOPED_TRACE(param);
    const double r = blendRampEvaluate(ramp, param);
    ASSERT_GT(r, 0.1);
    AngleRule rule;
    // Free only for B ≥ 0.44 and C in [0.05, 0.15], so a free C must also be found inside the
    // window [-0.2, 0.2].
    rule.code = [](const double*, double c, double b) { return b >= 0.44 && c >= 0.05 && c <= 0.15 ? 1 : -2; };
    AngleRuleScope scope(rule);
    AxisAngleEntry e;
    e.param = param;
    e.b = 0.3;
    e.cLower = -0.2;
    e.cUpper = 0.2;
    double amplitude = 0.0;
    ASSERT_EQ(angleFindBLiftAmplitude(kPoint, e, ramp, 1.0, 1.0, &amplitude), 1);
    int k = 1;
    while (0.3 + r * 0.05 * k < 0.44) ++k;
    EXPECT_NEAR(amplitude, 0.05 * k, 1e-12);
    EXPECT_EQ(rule.code(kPoint, e.c, 0.3 + r * amplitude), 1) << "the C stored is free at the lifted B";
  }
  blendRampFree(ramp);
}

TEST(AngleFindFreeCAtContact, TurnsTowardTheContactSide) {
  AxisAngleEntry e;
  e.c = 0.0;
  e.b = 0.5;
  e.bLower = 0.4;
  e.bUpper = 0.6;
  struct Case {
    const char* name;
    Ranges blocked;
    double limitUp;
    double c;
  } cases[] = {
      // -10 writes no contact: the side is +1; 6 steps of 0.087 clear the band, and 0.0436 further is free.
      {"plus side", {{-0.5, 0.5}}, 1.0, 6 * 0.087 + 0.0436},
      // The plus side ends at its limit; the minus side is free at once.
      {"other side past the limit", {{-0.05, 0.5}}, 0.3, -0.087 - 0.0436},
      // The extra turn would land in a band: the step's own C.
      {"no extra turn into a band", {{-0.5, 0.5}, {0.55, 0.7}}, 1.0, 6 * 0.087},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    rule.code = blockedCIn(k.blocked, -10);
    AngleRuleScope scope(rule);
    // The sentinel 9.0 values show the outputs are written only on success.
    double c = 9.0, b = 9.0;
    ASSERT_EQ(angleFindFreeCAtContact(e, kPoint, k.limitUp, 1.0, &c, &b), 1);
    EXPECT_NEAR(c, k.c, 1e-12);
    // Every success reports the entry's lower B.
    EXPECT_EQ(b, e.bLower);
  }
  AngleRule rule;
  rule.code = blockedCIn({{-4.0, 4.0}});
  AngleRuleScope scope(rule);
  double c = 9.0, b = 9.0;
  EXPECT_EQ(angleFindFreeCAtContact(e, kPoint, 15.0, 15.0, &c, &b), -1);
  EXPECT_EQ(c, 9.0);
  // Each step tests the lower B first: half a turn holds 36 steps of 0.087 on each side (15.0 would hold
  // 172).
  int steps = 0;
  // Counts the position tests made at the lower B, one per step.
  for (const testing::AngleCall& k : rule.calls) steps += k.kind == 0 && std::fabs(k.b - e.bLower) < 1e-9 ? 1 : 0;
  EXPECT_EQ(steps, 2 * 36);
}

// The axis is tilted 0.5 rad toward +X. Only a contact lying toward that tilt gives -1, and a
// contact beside it, at the point, or with a vertical axis gives 1.
TEST(ContactSideTest, Table) {
  const double s = std::sin(0.5), co = std::cos(0.5);
  const double towardX[3] = {s, 0.0, co};
  const double up[3] = {0.0, 0.0, 1.0};
  const double p[3] = {0.0, 0.0, 0.0};
  struct Case {
    const char* name;
    double contact[3];
    const double* axis;
    int side;
  } cases[] = {
      {"contact toward the tilt", {1.0, 0.0, 0.0}, towardX, -1},
      {"contact away from the tilt", {-1.0, 0.0, 0.0}, towardX, 1},
      {"contact beside the tilt", {0.0, 1.0, 0.0}, towardX, 1},
      {"contact at the point", {0.0, 0.0, 0.0}, towardX, 1},
      {"vertical axis", {1.0, 0.0, 0.0}, up, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(contactSideTest(k.contact, p, k.axis), k.side);
  }
}

// The flagged window [0, 0.9] has its middle at 0.45. From the free B found, the bounds widen out
// to the edges 0.2 and 0.6 of the free range.
TEST(AngleWindowAroundFreeB, WidensToTheFirstCollision) {
  AngleRule rule;
  rule.code = freeBIn({{0.2, 0.6}});
  AngleRuleScope scope(rule);
  AxisAngleEntry e = entryB(0.3, 0.0, 0.9, 1);
  ASSERT_EQ(angleWindowAroundFreeB(kPoint, e, 0.9), 1);
  EXPECT_NEAR(e.bLower, 0.2, kAngleBisectTol);
  EXPECT_NEAR(e.bUpper, 0.6, kAngleBisectTol);
  // Nothing collides: both bounds stay at the free B found (the window's middle).
  rule.code = freeBIn({{-1.0, 2.0}});
  e = entryB(0.3, 0.0, 0.9, 1);
  ASSERT_EQ(angleWindowAroundFreeB(kPoint, e, 0.9), 1);
  EXPECT_EQ(e.bLower, 0.45);
  EXPECT_EQ(e.bUpper, 0.45);
  rule.code = freeBIn({});
  EXPECT_EQ(angleWindowAroundFreeB(kPoint, e, 0.9), 0);
}

// C is 0 and B is 0.5 in every case. In "band above C" the upper limit 2.0 reaches the band [0.5,
// 0.9], so cUpper stops at 0.5, while the lower limit 0.3 is free and kept.
TEST(AngleWindowAroundC, MiddleInABandNarrowsOnItsSide) {
  struct Case {
    const char* name;
    Ranges blocked;
    double limitUp, limitDown;
    double lo, hi;
  } cases[] = {
      {"free ends", {}, 0.5, 0.4, -0.4, 0.5},
      {"blocked ends bisected toward C", {{0.3, 1.0}, {-1.0, -0.2}}, 0.5, 0.4, -0.2, 0.3},
      {"band above C", {{0.5, 0.9}}, 2.0, 0.3, -0.3, 0.5},
      {"band below C", {{-0.9, -0.5}}, 0.3, 2.0, -0.5, 0.3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleRule rule;
    rule.code = blockedCIn(k.blocked);
    AngleRuleScope scope(rule);
    AxisAngleEntry e;
    e.c = 0.0;
    e.b = 0.5;
    ASSERT_EQ(angleWindowAroundC(e, kPoint, k.limitUp, k.limitDown), 1);
    EXPECT_NEAR(e.cLower, k.lo, kAngleBisectTol);
    EXPECT_NEAR(e.cUpper, k.hi, kAngleBisectTol);
    EXPECT_LE(e.cLower, e.c);
    EXPECT_GE(e.cUpper, e.c);
  }
  // A vertical B, and a middle that collides twice: after the first, the upper bound comes down to the
  // free spot about C, and the new middle lies in the band below it.
  AngleRule rule;
  // Free only in three narrow ranges, so C = 0 itself is free but most of the window is blocked.
  rule.code = freeCIn({{-0.25, -0.2}, {-0.01, 0.01}, {0.95, 1.1}});
  AngleRuleScope scope(rule);
  AxisAngleEntry e;
  e.b = 0.0;
  // A vertical B fails before any rule call.
  EXPECT_EQ(angleWindowAroundC(e, kPoint, 1.0, 0.2), 0);
  EXPECT_TRUE(rule.calls.empty());
  e.b = 0.5;
  EXPECT_EQ(angleWindowAroundC(e, kPoint, 1.0, 0.2), 0);
  EXPECT_NEAR(e.cUpper, 0.01, kAngleBisectTol);
}

}  // namespace
}  // namespace kx
