/*
 * Tests for macroBuild, which turns an anchor p1, a reference point p2, a mode (1 start, 2 end)
 * and MacroSettings into an owned macro point record, or null. The cases check which kinds, modes
 * and dimensions build nothing, how some kinds rewrite the settings they were given, and the
 * record's fields. They also check how capacity follows from the angular step and the shared
 * extras. Shared macroState carries values between builds: the lift handover, extra point,
 * offsets, extensions and a rise height that a build consumes, so tests that depend on it set or
 * reset it first.
 */
#include "macro/macro_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "geom/path_list.h"
#include "macro/macro_state.h"
#include "tests/alloc_failure.h"
#include "tests/macro/macro_test_support.h"

namespace kx {
namespace {

using test::macroSettings;
using test::MacroTest;
using test::norm;
using test::P3;
using test::pointOf;
using test::sub;

// Every build is anchored at kP1; with the default kP2 the chord p1 - p2 is the unit +x, which is
// the frame the expected points below are read in.
const double kP1[3] = {1.0, 2.0, 3.0};
const double kP2[3] = {0.0, 2.0, 3.0};  // v = p1 - p2 along +x

// Passes side, then nullptr and 0 for the two arguments before the optional target; the record is
// owned by MacroPathPtr, so a null result is simply an empty pointer.
MacroPathPtr build(int mode, MacroSettings& s, const double* p2 = kP2, const double* target = nullptr, int side = 1) {
  return MacroPathPtr(macroBuild(mode, kP1, p2, s, side, nullptr, 0, target));
}

using MacroBuild = MacroTest;

// Kinds and dimensions that build nothing: the kind has no generator for the mode, a dimension is too
// small, the geometry is degenerate, or the rule left open was decided as null.
TEST_F(MacroBuild, NullCases) {
  // coincident passes kP1 as p2 too, giving a zero chord; withTarget passes the unit +z as the
  // target.
  struct Case {
    const char* name;
    int mode;
    int kind;
    double length;
    double step;
    bool coincident;
    bool withTarget;
  };
  const Case cases[] = {
      {"start kind 1 coincident p1 p2", 1, 1, 2, 0.1, true, false},
      {"end kind 1 coincident p1 p2", 2, 1, 2, 0.1, true, false},
      {"end kind 2 coincident p1 p2", 2, 2, 2, 0.1, true, false},
      {"end kind 3 coincident p1 p2", 2, 3, 2, 0.1, true, false},
      {"end kind 4 coincident p1 p2", 2, 4, 2, 0.1, true, false},
      {"start kind 5 coincident p1 p2", 1, 5, 2, 0.1, true, false},
      {"end kind 7", 2, 7, 2, 0.1, false, false},
      {"start kind 20 length 0", 1, 20, 0, 0.1, false, false},
      {"start kind 1 step 0", 1, 1, 2, 0.0, false, false},
      {"end kind 1 step 1e-6", 2, 1, 2, 1e-6, false, false},
      {"end kind 3 step 0", 2, 3, 2, 0.0, false, false},
      {"end kind 21 negative step", 2, 21, 2, -0.1, false, true},
      {"end kind 26 step beyond the i32 places", 2, 26, 2, 1e-12, false, true},
      {"end kind 6", 2, 6, 2, 0.1, false, false},
      {"end kind 8", 2, 8, 2, 0.1, false, false},
      {"end kind 13", 2, 13, 2, 0.1, false, false},
      {"end kind 28", 2, 28, 2, 0.1, false, false},
      {"start kind 17", 1, 17, 2, 0.1, false, false},
      {"end kind 18", 2, 18, 2, 0.1, false, false},
      {"start kind 19", 1, 19, 2, 0.1, false, false},
      {"end kind 25 without target", 2, 25, 2, 0.1, false, false},
      {"start kind 6 with inclination 0", 1, 6, 2, 0.1, false, false},
      {"start kind 10 coincident p1 p2", 1, 10, 2, 0.1, true, false},
      {"end kind 27 coincident p1 p2", 2, 27, 2, 0.1, true, true},
      {"start kind 8 without a pass", 1, 8, 2, 0.1, false, false},
      {"start kind 13 without a pass", 1, 13, 2, 0.1, false, false},
      {"start kind 28 without a pass", 1, 28, 2, 0.1, false, false},
      {"start kind 100 without a file name", 1, 100, 2, 0.1, false, false},
      {"mode 0", 0, 20, 2, 0.1, false, false},
      {"mode 3", 3, 20, 2, 0.1, false, false},
  };
  const double up[3] = {0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacroSettings s = macroSettings(c.kind, c.length);
    // The step goes into macroInAngle, so the zero, tiny and negative step cases exercise that
    // setting.
    s.macroInAngle = c.step;
    EXPECT_EQ(build(c.mode, s, c.coincident ? kP1 : kP2, c.withTarget ? up : nullptr), nullptr);
  }
}

// The height 5 is measured from the anchor's z of 3, so the second point is (1, 2, 8).
TEST_F(MacroBuild, StartKind7IsAVerticalLineOfTheHeightAndRewritesTheSettings) {
  MacroSettings s = macroSettings(7, 3.0);
  s.macroTangentHeight = 5.0;
  MacroPathPtr m = build(1, s);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{1.0, 2.0, 8.0}));
  EXPECT_EQ(m->kind, 0);
  // The start block is rewritten to kind 0 with the height as its start distance.
  EXPECT_EQ(s.macroCountA, 0);
  EXPECT_EQ(s.macroStartDistance, 5.0);
  EXPECT_EQ(s.macroCountB, 7);  // the end block untouched
}

// Without a target the end kind is rewritten to 0 and the line rises by the length: 3 + 4 = 7.
TEST_F(MacroBuild, EndKind12WithoutTargetFallsBackToAVerticalLine) {
  MacroSettings s = macroSettings(12, 4.0);
  MacroPathPtr m = build(2, s);
  ASSERT_TRUE(m);
  EXPECT_EQ(s.macroCountB, 0);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{1.0, 2.0, 7.0}));
  // With a target the kind stays and the target is the point.
  MacroSettings t = macroSettings(12, 4.0);
  const double target[3] = {9.0, 8.0, 7.0};
  m = build(2, t, kP2, target);
  ASSERT_TRUE(m);
  EXPECT_EQ(t.macroCountB, 12);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{9.0, 8.0, 7.0}));
}

// A zero length at the end still builds a two-point record whose second point equals the anchor.
TEST_F(MacroBuild, EndLengthZeroIsNotTested) {
  MacroSettings s = macroSettings(20, 0.0);
  MacroPathPtr m = build(2, s);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  EXPECT_EQ(pointOf(m.get(), 1), (P3{1.0, 2.0, 3.0}));
}

TEST_F(MacroBuild, RecordFields) {
  MacroSettings s = macroSettings(20, 2.0);
  s.macroSpareA = 0.25;
  s.macroSpareB = -1.0;
  // The chord (0, 3, 4) has length 5, so its unit direction is (0, 0.6, 0.8).
  const double p2[3] = {1.0, -1.0, -1.0};  // p1 - p2 = (0, 3, 4)
  MacroPathPtr start = build(1, s, p2);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->mode, 1);
  EXPECT_EQ(start->kind, 20);
  EXPECT_EQ(start->capacity, 2);
  EXPECT_EQ(pointOf(start.get(), 0), (P3{1.0, 2.0, 3.0}));
  EXPECT_NEAR(start->chordDirection[1], 0.6, 1e-15);
  EXPECT_NEAR(start->chordDirection[2], 0.8, 1e-15);
  // macroSpareA becomes the start lift and is also handed over through macroState.
  EXPECT_EQ(start->lift, 0.25);
  EXPECT_EQ(macroState().liftHandover, 0.25);
  EXPECT_EQ(start->direction[2], 1.0);
  EXPECT_EQ(start->arc.type, 0);
  EXPECT_FALSE(start->axes);
  EXPECT_FALSE(start->sourceLines);
  // A negative lift is not taken; coincident points give a zero chord direction.
  MacroPathPtr end = build(2, s, kP1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->lift, 0.0);
  // The end's lift is clamped to 0, but the handover still receives the raw -1.
  EXPECT_EQ(macroState().liftHandover, -1.0);
  EXPECT_EQ(norm({end->chordDirection[0], end->chordDirection[1], end->chordDirection[2]}), 0.0);
}

// The handover is preset to 9 so that any write by the start build with a target would show.
TEST_F(MacroBuild, LiftHandoverLeftAloneByTheTargetKindsAtTheStart) {
  macroState().liftHandover = 9.0;
  MacroSettings s = macroSettings(12, 2.0);
  s.macroSpareA = 0.5;
  const double target[3] = {5, 5, 5};
  ASSERT_TRUE(build(1, s, kP2, target));
  EXPECT_EQ(macroState().liftHandover, 9.0);
}

// With direction (0, 0.6, 0.8) and macroSpareB 0.5, q moves by (0, 0.3, 0.4), giving (1, 1.3,
// 1.4).
TEST_F(MacroBuild, ShiftAlongDirection) {
  MacroSettings s = macroSettings(20, 2.0);
  s.macroSpareB = 0.5;
  const double t[3] = {0.0, 0.6, 0.8};
  MacroPathPtr m = build(2, s, kP2, t);
  ASSERT_TRUE(m);
  double q[3] = {1, 1, 1};
  macroShiftAlongDirection(m.get(), q);
  EXPECT_NEAR(q[1], 1.3, 1e-15);
  EXPECT_NEAR(q[2], 1.4, 1e-15);
  // A zero direction leaves q where the first shift put it.
  m->direction[0] = m->direction[1] = m->direction[2] = 0.0;
  macroShiftAlongDirection(m.get(), q);
  EXPECT_NEAR(q[2], 1.4, 1e-15);
}

// Step 1.0 gives 2 pi / 1.0 = 6.28, so 6 chords plus two spare places make 8. Kinds 20 and 2 take
// 2 places, and the extra point and an extension each add one: 64 + 2 = 66.
TEST_F(MacroBuild, Capacity) {
  struct Case {
    int kind;
    double step;
    int extra;
    double extension;
    int capacity;
  };
  const double up[3] = {0, 0, 1};
  // 2 pi / 0.1 = 62.83: 62 chords and two spare places.
  const Case cases[] = {{1, 0.1, 0, 0, 64},  {3, 0.1, 0, 0, 64}, {21, 0.1, 0, 0, 64}, {23, 0.1, 0, 0, 64},
                        {26, 0.1, 0, 0, 64}, {3, 1.0, 0, 0, 8},  {20, 0.1, 0, 0, 2},  {2, 0.1, 0, 0, 2},
                        {20, 0.1, 1, 0, 3},  {20, 0.1, 0, 1, 3}, {3, 0.1, 1, 1, 66}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " step " + std::to_string(c.step));
    // extraPoint and the extensions persist in macroState, so each case starts from a reset.
    macroStateResetForTest();
    macroState().extraPoint = c.extra;
    macroState().startExtension = c.extension;  // either extension counts for both modes
    MacroSettings s = macroSettings(c.kind, 2.0);
    s.macroInAngle = c.step;
    MacroPathPtr m = build(2, s, kP2, up);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->capacity, c.capacity);
    EXPECT_LE(m->count, m->capacity);
  }
}

// The extra point is point 1 shifted by the mode's offset. The end's point 1 is (1, 2, 5), which
// becomes (1, 3, 7); the start takes (1, 0, 0) and gives (2, 2, 5).
TEST_F(MacroBuild, ExtraPointAddsTheModesOffset) {
  macroState().extraPoint = 1;
  const double startOffset[3] = {1, 0, 0}, endOffset[3] = {0, 1, 2};
  std::memcpy(macroState().startOffset, startOffset, sizeof startOffset);
  std::memcpy(macroState().endOffset, endOffset, sizeof endOffset);
  MacroSettings s = macroSettings(0, 2.0);
  MacroPathPtr m = build(2, s);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 3);
  EXPECT_EQ(pointOf(m.get(), 2), (P3{1.0, 3.0, 7.0}));
  m = build(1, s);
  ASSERT_TRUE(m);
  EXPECT_EQ(pointOf(m.get(), 2), (P3{2.0, 2.0, 5.0}));
}

// The extension runs from the anchor along the lead direction and ends at the last point's height
// along the macro direction (here +z).
TEST_F(MacroBuild, ExtensionAlongTheLeadDirection) {
  macroState().endExtension = 1.5;
  MacroSettings s = macroSettings(14, 2.0);
  s.macroEndAngle = 0.0;
  s.macroEndTiltAngle = 0.5;  // the line rises by 2 sin 0.5
  MacroPathPtr m = build(2, s);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 3);
  // Lead direction of a side line: v = +x turned left, +y; the end extension is taken negated.
  const P3 q = pointOf(m.get(), 2);
  EXPECT_NEAR(q[0], 1.0, 1e-12);
  EXPECT_NEAR(q[1], 2.0 - 1.5, 1e-12);
  EXPECT_NEAR(q[2], pointOf(m.get(), 1)[2], 1e-12);
  // The extension point shares point 1's height, 3 + 2 sin 0.5, about 3.959.
  EXPECT_NEAR(q[2], 3.0 + 2.0 * std::sin(0.5), 1e-12);
}

TEST_F(MacroBuild, ParabolicRise) {
  const double h = 1.5;
  // riseHeight is read by one build and then cleared to 0 by it.
  macroState().riseHeight = h;
  MacroSettings s = macroSettings(3, 2.0);
  s.macroInAngle = 0.2;
  MacroPathPtr m = build(2, s);
  ASSERT_TRUE(m);
  EXPECT_EQ(macroState().riseHeight, 0.0);
  // planLength[i] is the cumulative horizontal length up to point i, so f runs from 0 at the
  // anchor to 1 at the last point.
  std::vector<double> planLength(1, 0.0);
  for (int i = 1; i < m->count; ++i) {
    const P3 d = sub(pointOf(m.get(), i), pointOf(m.get(), i - 1));
    planLength.push_back(planLength.back() + std::hypot(d[0], d[1]));
  }
  const double total = planLength.back();
  ASSERT_GT(total, 1.0);
  for (int i = 0; i < m->count; ++i) {
    const double f = planLength[i] / total;
    // The rise is parabolic in the plan fraction: at f = 0.5 the height is 3 + 1.5 * 0.25 = 3.375.
    EXPECT_NEAR(pointOf(m.get(), i)[2], 3.0 + h * f * f, 1e-12) << "point " << i;
  }
  // Cleared: the next build is flat.
  m = build(2, s);
  ASSERT_TRUE(m);
  EXPECT_EQ(pointOf(m.get(), m->count - 1)[2], 3.0);
}

TEST_F(MacroBuild, AllocationFailureLeavesNothing) {
  MacroSettings s = macroSettings(3, 2.0);
  // refused picks which allocation fails; the loop ends once a build finishes without reaching it,
  // and every earlier run must return null and free what it had built.
  for (int refused = 0;; ++refused) {
    SCOPED_TRACE(refused);
    test::RefusedAllocation refuse(refused);
    MacroPathPtr m = build(2, s);
    if (!test::RefusedAllocation::reached()) {
      EXPECT_TRUE(m);
      break;
    }
    EXPECT_FALSE(m);  // LSan reports a half-built record left behind
  }
}

TEST_F(MacroBuild, StartMacroReadsBackReversed) {
  MacroSettings s = macroSettings(2, 2.0);
  s.macroStartTiltAngle = 0.3;
  MacroPathPtr m = build(1, s);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 2);
  // A start record read back as a path list comes out reversed: macro point 1 first, the anchor
  // last.
  PathListPtr list(pathListFromPointRecord(m.get()));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 2);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(list->point(0)[c], m->points[1][c]);
    EXPECT_EQ(list->point(1)[c], kP1[c]);  // the path end comes last: the tool travels toward it
  }
}

}  // namespace
}  // namespace kx
