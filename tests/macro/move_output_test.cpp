/*
 * Tests the output of single moves, interpolated moves and macro runs, reading what went out from
 * the recorder rec_ that EmitTest provides. Covered are the duplicate filter, the even splitting
 * of long steps and large axis turns, collision checks of intermediate moves through a fake
 * assembly, refusing output callbacks, the near-last-sent test, the distinct point search along a
 * path, and macroEmit over kind-10 runs. Cases in one test share the emitter state, so each case
 * first resets it or stands the tool at a known place. Only then do the recorded events belong to
 * the call under test.
 */
#include "macro/move_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/link_settings.h"
#include "macro/emitter_state.h"
#include "tests/macro/emit_test_support.h"
#include "tests/orient/fake_assembly_checks.h"

namespace kx {
namespace {

using test::EmitEvent;
using test::V3;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

class MoveOutputTest : public test::EmitTest {
 protected:
  // The tool stands at p with the axis a (one move, then the record forgotten).
  void standAt(const V3& p, const V3& a) {
    // Sends one move so the emitter's last position and axis become p and a. The record is then
    // cleared, so later counts see only the moves of the call under test.
    emitMoveWithAxis(p.data(), a.data(), 1);
    rec_.events.clear();
  }
  // Default settings handed to emitInterpolatedMove and macroEmit. The collision test turns
  // collisionCheck on.
  FiveAxisSettings settings_;
};

struct FilterCase {
  const char* what;
  V3 secondAxis;
  int secondType;
  int sent;
};

// A repeat with the same point, axis and type is dropped, and so is a rapid (type 0) repeating the
// point and axis. An axis 2e-5 off already counts as a new move, and a negative type always goes
// out, giving two points.
TEST_F(MoveOutputTest, DuplicateFilter) {
  const V3 p{1.0, 2.0, 3.0}, up{0.0, 0.0, 1.0};
  const std::vector<FilterCase> cases = {
      {"same point, same axis", up, 1, 1},
      {"same point, axis 2e-5 off", {2e-5, 0.0, 1.0}, 1, 2},
      {"same point and axis as a rapid", up, 0, 1},
      {"a negative move type is never filtered", up, -1, 2},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting per case keeps the second move from being compared against the last point of the
    // case before.
    emitterStateResetForTest();
    rec_.events.clear();
    EXPECT_EQ(emitMoveWithAxis(p.data(), up.data(), 1), 0);
    EXPECT_EQ(emitMoveWithAxis(p.data(), c.secondAxis.data(), c.secondType), 0);
    EXPECT_EQ(rec_.count(EmitEvent::kPoint), c.sent);
  }
}

// The filter's initial point and axis are no excuse to drop the first point of the process.
TEST_F(MoveOutputTest, TheFirstPointIsAlwaysSent) {
  // The same point and axis are sent twice: the first send goes out at once and only the repeat is
  // filtered.
  const double initial[3] = {1234567.0, 1234567.0, -1234567.0};
  const double initialAxis[3] = {-100.0, -100.0, -100.0};
  EXPECT_EQ(emitSendAxis(initialAxis), 0);
  EXPECT_EQ(emitSendPoint(initial, 1), 0);
  EXPECT_EQ(rec_.count(EmitEvent::kPoint), 1);
  EXPECT_EQ(emitSendPoint(initial, 1), 0);
  EXPECT_EQ(rec_.count(EmitEvent::kPoint), 1) << "the second one is a duplicate";
}

struct StepCase {
  const char* what;
  double length;  // of the step along x
  int intermediates;
};

TEST_F(MoveOutputTest, LongStepsAreSplitEvenly) {
  const double maxStep = 2.0;
  const V3 up{0.0, 0.0, 1.0};
  const std::vector<StepCase> cases = {
      {"exactly the maximum step", maxStep, 0},
      {"the maximum step and 2e-5", maxStep + 2e-5, 1},
      {"three and a half steps", 3.5 * maxStep, 3},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the origin again; without this it would start at the previous case's
    // target.
    standAt({0.0, 0.0, 0.0}, up);
    const V3 target{c.length, 0.0, 0.0};
    EXPECT_EQ(emitInterpolatedMove(target.data(), up.data(), maxStep, settings_), c.intermediates > 0 ? 1 : 0);
    const std::vector<V3> pts = rec_.points();
    ASSERT_EQ(static_cast<int>(pts.size()), c.intermediates);
    for (int k = 0; k < c.intermediates; ++k) {
      EXPECT_NEAR(pts[static_cast<std::size_t>(k)][0], c.length * (k + 1) / (c.intermediates + 1), 1e-12);
      EXPECT_LE(c.length / (c.intermediates + 1), maxStep + 1e-9);
    }
  }
}

// The step of 0.5 is far below the maximum of 10, so any split comes from the 95-degree turn
// alone. Ten steps of 9.5 degrees give nine intermediate axes, each a unit vector in the x-z
// plane.
TEST_F(MoveOutputTest, LargeTurnsAreSplitAtTheInterpolationAngle) {
  linkSetIpolCheckT(10.0, 0);
  const V3 up{0.0, 0.0, 1.0};
  const V3 target{0.5, 0.0, 0.0};
  const V3 turned{std::sin(95.0 * kDeg), 0.0, std::cos(95.0 * kDeg)};
  standAt({0.0, 0.0, 0.0}, up);
  EXPECT_EQ(emitInterpolatedMove(target.data(), turned.data(), 10.0, settings_), 1);
  const std::vector<V3> axes = rec_.pointAxes();
  ASSERT_EQ(axes.size(), 9u) << "95 degrees in steps of at most 10";
  double last = 0.0;
  for (const V3& a : axes) {
    EXPECT_NEAR(test::norm(a), 1.0, 1e-12);
    const double fromStart = std::acos(std::fmin(1.0, test::dot(a, up)));
    EXPECT_GT(fromStart, last) << "the axis turns on, monotonically";
    EXPECT_LE(fromStart - last, 10.0 * kDeg + 1e-9);
    EXPECT_NEAR(std::fabs(test::dot(a, {0.0, 1.0, 0.0})), 0.0, 1e-12) << "in the plane of the two axes";
    last = fromStart;
  }
  EXPECT_LT(95.0 * kDeg - last, 10.0 * kDeg);
}

// Regression: axes exactly reversed give a dot product just below -1, whose arc cosine is NaN; the
// step count then came from trunc(NaN).
TEST_F(MoveOutputTest, ReversedAxesGiveFiniteMoves) {
  linkSetIpolCheckT(10.0, 0);
  V3 a{}, b{};
  bool found = false;
  // Scales a fixed direction until its normalised form and its negation have a floating-point dot
  // product below -1; the test stops if none exists.
  for (int i = 1; i < 200 && !found; ++i) {
    const V3 raw{0.1 * i, 0.37, 0.91};
    const double n = test::norm(raw);
    a = {raw[0] / n, raw[1] / n, raw[2] / n};
    b = {-a[0], -a[1], -a[2]};
    found = test::dot(a, b) < -1.0;
  }
  ASSERT_TRUE(found) << "an axis whose reversal has a dot product below -1";
  standAt({0.0, 0.0, 0.0}, a);
  const V3 target{1.0, 0.0, 0.0};
  EXPECT_EQ(emitInterpolatedMove(target.data(), b.data(), 10.0, settings_), 1);
  const std::vector<V3> pts = rec_.points();
  EXPECT_EQ(pts.size(), 18u) << "180 degrees in steps of at most 10";
  for (const V3& p : pts)
    for (double c : p) EXPECT_TRUE(std::isfinite(c));
  for (const V3& ax : rec_.pointAxes())
    for (double c : ax) EXPECT_TRUE(std::isfinite(c));
}

struct CollisionCase {
  const char* what;
  int code;
};

// The fake collides at x = 3: the third of eleven intermediate moves from x = 0 to x = 11 (at x = 2.75,
// rounded to 3 by the fake).
TEST_F(MoveOutputTest, ACollidingIntermediateEndsTheMoveAndDropsThePendingRetract) {
  // A fresh fake per case reports the given code at x = 3. The three codes all end the move with
  // -4 and clear the pending retract.
  linkSetIpolCheckT(0.0, 1);
  settings_.collisionCheck = 1;
  const V3 up{0.0, 0.0, 1.0};
  for (const CollisionCase& c : std::vector<CollisionCase>{{"assembly", -2}, {"holder", -3}, {"part facets", -10}}) {
    SCOPED_TRACE(c.what);
    testing::FakeAssembly fake;
    fake.codeAt[3] = c.code;
    testing::FakeAssemblyScope scope(fake);
    standAt({0.0, 0.0, 0.0}, up);
    emitterState().retractPending = 1;
    const V3 target{11.0, 0.0, 0.0};
    EXPECT_EQ(emitInterpolatedMove(target.data(), up.data(), 1.0, settings_), -4);
    EXPECT_EQ(emitterState().retractPending, 0);
    EXPECT_EQ(rec_.points().size(), 2u) << "the moves before the collision stay";
    EXPECT_GE(fake.checks.load(), 3);
  }
}

// A refused point still updates the last position and returns -3. A refused axis returns -3 before
// any point is sent. In an interpolated move, refusing a later point returns -1 and stops the move
// there.
TEST_F(MoveOutputTest, FailingCallbacks) {
  const V3 up{0.0, 0.0, 1.0};
  const V3 p{1.0, 0.0, 0.0};
  rec_.failPointAt = 0;
  EXPECT_EQ(emitMoveWithAxis(p.data(), up.data(), 1), -3) << "point output";
  EXPECT_EQ(emitterState().position.lastPosition[0], 1.0) << "the position is kept all the same";

  emitterStateResetForTest();
  rec_.events.clear();
  rec_.failPointAt = -1;
  rec_.failAxis = true;
  EXPECT_EQ(emitMoveWithAxis(p.data(), up.data(), 1), -3) << "position output";
  EXPECT_EQ(rec_.count(EmitEvent::kPoint), 0) << "no point goes out without its axis";

  rec_.failAxis = false;
  standAt({0.0, 0.0, 0.0}, up);
  // Lets the next point call succeed and refuses the one after it.
  rec_.failPointAt = rec_.pointCalls + 1;
  const V3 far{10.0, 0.0, 0.0};
  EXPECT_EQ(emitInterpolatedMove(far.data(), up.data(), 1.0, settings_), -1);
  EXPECT_EQ(rec_.points().size(), 2u) << "it stops at the failed move";
}

// q lies exactly 5 from the origin, since 3² + 4² = 25. The test is strictly "closer than", so 5 +
// 1e-9 passes and 5 does not. A last argument of 0 always gives 0.
TEST_F(MoveOutputTest, NearTheLastSentPoint) {
  const V3 p{0.0, 0.0, 0.0}, up{0.0, 0.0, 1.0};
  const V3 q{3.0, 4.0, 0.0};
  EXPECT_EQ(emitNearLastSent(q.data(), 100.0, 1), 0) << "nothing sent yet";
  emitMoveWithAxis(p.data(), up.data(), 1);
  EXPECT_EQ(emitNearLastSent(q.data(), 5.0 + 1e-9, 1), 1);
  EXPECT_EQ(emitNearLastSent(q.data(), 5.0, 1), 0) << "closer than, not as close as";
  EXPECT_EQ(emitNearLastSent(q.data(), 100.0, 0), 0) << "disabled";
}

// The points lie at x 0, 0.005, 0.008, 2 and 3, with z rising by 7 per point, so z tells which
// point was returned. A search needs more than 0.01 in x-y, so points 0 to 2 count as one place.
TEST_F(MoveOutputTest, DistinctPointSearch) {
  PathListPtr path(pathListCreate(8, true));
  const double xs[] = {0.0, 0.005, 0.008, 2.0, 3.0};
  for (int i = 0; i < 5; ++i) {
    const double p[3] = {xs[i], 0.0, 7.0 * i};
    const double a[3] = {0.0, 0.0, 1.0};
    pathListAppend(path.get(), i, p, PointAttr{}, a, 0);
  }
  double out[3], axis[3];
  EXPECT_EQ(pathFindDistinctPoint(path.get(), path->point(0), 1, 1, out, axis), 1);
  EXPECT_EQ(out[0], 2.0) << "the first point more than 0.01 away in x-y, forwards";
  // From point 2 backwards only points 1 and 0 remain, both within 0.01, so the result is 0 and
  // out keeps the start point's z of 14.
  EXPECT_EQ(pathFindDistinctPoint(path.get(), path->point(2), 2, -1, out, axis), 0);
  EXPECT_EQ(out[2], 14.0) << "none backwards: the start point is left";
  EXPECT_EQ(pathFindDistinctPoint(path.get(), path->point(3), 3, -1, out, axis), 1);
  EXPECT_EQ(out[0], 0.008);
}

// A run of kind-10 points goes out as macro points lowered by the reference offset, with the point
// before it (when it is no gap) and the point after it.
TEST_F(MoveOutputTest, MacroRunsAsMacroPoints) {
  // The fields are: kinds per point, the start index, the x of each macro point sent (points sit
  // at x = i), the continuation flag of each, and the index macroEmit returns. Lowering z 10 by
  // 2.5 gives 7.5.
  struct Run {
    const char* what;
    std::vector<int> kinds;
    int index;
    std::vector<int> sentIndices;
    std::vector<int> continuations;
    int next;
  };
  const std::vector<Run> runs = {
      {"inside a path", {0, 10, 10, 0, 0}, 1, {0, 1, 2, 3}, {1, 1, 1, 1}, 3},
      {"at the path start", {10, 10, 0}, 0, {0, 1, 2}, {0, 1, 1}, 2},
      {"after a gap, up to a gap", {0, 2, 10, 10, 2}, 2, {2, 3}, {0, 1}, 3},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    rec_.events.clear();
    PathListPtr path(pathListCreate(8, false));
    for (std::size_t i = 0; i < r.kinds.size(); ++i) {
      const double p[3] = {static_cast<double>(i), 0.0, 10.0};
      PointAttr attr;
      attr.kind = static_cast<std::uint8_t>(r.kinds[i]);
      pathListAppend(path.get(), static_cast<double>(i), p, attr, nullptr, 0);
    }
    EXPECT_EQ(macroEmit(path.get(), settings_, r.index, 2.5), r.next);
    const std::vector<EmitEvent> sent = rec_.of(EmitEvent::kMacroPoint);
    ASSERT_EQ(sent.size(), r.sentIndices.size());
    for (std::size_t k = 0; k < sent.size(); ++k) {
      EXPECT_EQ(sent[k].v[0], r.sentIndices[k]);
      EXPECT_EQ(sent[k].v[2], 7.5);
      EXPECT_EQ(sent[k].i, r.continuations[k]);
    }
    // Regression: a point the output refused went unnoticed. Now the run stops at it.
    for (int failAt = 0; failAt < static_cast<int>(r.sentIndices.size()); ++failAt) {
      rec_.events.clear();
      // Resetting the counter makes failAt count from the first macro point of this call; the
      // refused point is itself among the failAt + 1 recorded events.
      rec_.macroPointCalls = 0;
      rec_.failMacroPointAt = failAt;
      EXPECT_EQ(macroEmit(path.get(), settings_, r.index, 2.5), kMacroPointFailed) << failAt;
      EXPECT_EQ(rec_.of(EmitEvent::kMacroPoint).size(), static_cast<std::size_t>(failAt + 1));
    }
    // Restores normal output so the next run's first pass is not refused.
    rec_.failMacroPointAt = -1;
  }
}

}  // namespace
}  // namespace kx
