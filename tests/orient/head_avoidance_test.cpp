// The head avoidance through the fake collision services: the walk over a path's sections, the retry on
// the other axis, and where a section that stays in collision ends the path.
#include "orient/head_avoidance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "collision/assembly_check.h"
#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "geom/vec3.h"
#include "orient/angle_list.h"
#include "orient/axis_angles.h"
#include "orient/corridor_fit_state.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"
#include "tests/nurbs/message_capture.h"
#include "tests/orient/fake_assembly_checks.h"

namespace kx {
namespace {

using testing::FakeAssembly;
using testing::FakeAssemblyScope;

constexpr double kPathB = 0.3, kPathC = 0.5;

// Point i at (i, 0, 0) with parameter i and the axis of (c, b); the listed points are gaps.
PathListPtr bcLine(int n, double b = kPathB, double c = kPathC, std::initializer_list<int> gaps = {}) {
  PathListPtr l(pathListCreate(n, true));
  double a[3];
  axisFromAnglesCB(a, c, b);
  for (int i = 0; i < n; ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(l.get(), i, p, PointAttr{}, a, 0);
  }
  for (int g : gaps) l->attrs[g].kind = kKindGap;
  return l;
}

double tiltOf(const double* a) { return std::acos(std::clamp(a[2], -1.0, 1.0)); }

// Point, axis, parameter and attribute of a's point i and b's point j, bit for bit.
bool samePoint(const PathPointList& a, int i, const PathPointList& b, int j) {
  return std::memcmp(a.point(i), b.point(j), 3 * sizeof(double)) == 0 &&
         std::memcmp(a.axis(i), b.axis(j), 3 * sizeof(double)) == 0 &&
         std::memcmp(&a.params[i], &b.params[j], sizeof(double)) == 0 && a.attrs[i].kind == b.attrs[j].kind &&
         a.attrs[i].code == b.attrs[j].code;
}

// Indices of the points of the path (gaps skipped) whose axis the fake finds colliding.
std::vector<int> colliding(FakeAssembly& fake, const PathPointList& path) {
  std::vector<int> out;
  for (int i = 0; i < path.count; ++i)
    if (path.attrs[i].kind != kKindGap && fake.answer(path.point(i), path.axis(i)) != 1) out.push_back(i);
  return out;
}

class HeadAvoidanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetOrientState();
    resetCorridorFitState();
    settings_.tiltMax = 1.0;
    // C windows reach one radian either way: bounds of neighbouring windows then never lie half a turn
    // apart, which the C fit cannot take.
    settings_.valueZ1 = settings_.valueZ2 = 1.0;
  }
  void TearDown() override {
    setAllocationHook(nullptr);
    resetOrientState();
    resetCorridorFitState();
  }
  FiveAxisSettings settings_;
};

// The avoidance mode 0 (what every run has) keeps the avoid flag on the plain tilt check; a mode set
// takes the path into the avoidance, which checks each point without tilting. Regression: the path kind
// stayed set when the check did not enter the avoidance and reached a later one; every check clears it.
TEST_F(HeadAvoidanceTest, ModeZeroLeavesThePathToThePlainCheck) {
  static char grid;
  settings_.heightGrid = reinterpret_cast<HeightGrid*>(&grid);
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    resetOrientState();
    test::MessageCapture messages;
    FakeAssembly fake;
    FakeAssemblyScope scope(fake);
    settings_.holderOption = static_cast<std::int16_t>(mode);
    avoidanceSetNextPathKind(3);
    PathListPtr path = bcLine(8);
    EXPECT_EQ(holderCheckPath(&settings_, path.get(), 1), 1);
    EXPECT_EQ(path->count, 8);
    EXPECT_EQ(fake.checks.load(), 8);
    EXPECT_EQ(fake.tilts.load(), mode == 0 ? 8 : 0);
    EXPECT_EQ(avoidanceNextPathKind(), 0);
    EXPECT_EQ(orientState().headAvoidSectionCounter, mode == 0 ? 0 : 1);
    EXPECT_TRUE(messages.texts().empty()) << "no collision, no message";
  }
}

// Single points between gaps become gaps; a section without a collision is left bit for bit; each point
// of a longer live section is checked once.
TEST_F(HeadAvoidanceTest, SectionsOfTheWalk) {
  struct Case {
    const char* name;
    int n;
    std::vector<int> gaps, hits;  // gaps and holder-hit marks before
    std::set<int> gapsAfter;
    int checks;
  } cases[] = {
      {"a free path is left as it is", 12, {}, {}, {}, 12},
      {"a single point between gaps becomes a gap", 12, {3, 5}, {}, {3, 4, 5}, 9},
      {"a single last point becomes a gap", 12, {10}, {}, {10, 11}, 10},
      {"a holder-hit mark also bounds a section", 12, {}, {1, 6}, {0}, 9},
  };
  settings_.holderOption = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAssembly fake;
    FakeAssemblyScope scope(fake);
    PathListPtr path = bcLine(c.n);
    for (int g : c.gaps) path->attrs[g].kind = kKindGap;
    for (int h : c.hits) path->attrs[h].kind = kKindHolderHit;
    PathListPtr before(pathListCreate(c.n, true));
    pathListCopy(before.get(), path.get());
    EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), 1);
    ASSERT_EQ(path->count, c.n);
    EXPECT_EQ(fake.checks.load(), c.checks);
    for (int i = 0; i < c.n; ++i) {
      SCOPED_TRACE(i);
      if (c.gapsAfter.count(i)) {
        EXPECT_EQ(path->attrs[i].kind, kKindGap);
        before->attrs[i].kind = kKindGap;
      }
      EXPECT_TRUE(samePoint(*path, i, *before, i));
    }
  }
}

// A link path (kind 3) keeps its start orientation; when its first point collides the start must move,
// so the section is fitted without the kept start and the result says 2. The holder check hands the kind
// it is given to the avoidance, not the stored next kind (0 here).
TEST_F(HeadAvoidanceTest, LinkPathWhoseFirstPointCollidesMovesItsStart) {
  struct Case {
    const char* name;
    double from, to;  // x range of the blocked C band
    int result;
  } cases[] = {
      {"first point free: start kept", 15.0, 25.0, 1},
      {"first point colliding: start moved", -0.5, 10.0, 2},
  };
  settings_.holderOption = 2;
  for (const bool throughHolderCheck : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (throughHolderCheck ? ", through the holder check" : ""));
      resetOrientState();
      FakeAssembly fake;
      fake.rule = [&c](const double p[3], const double a[3]) {
        const double turn = std::atan2(a[1], a[0]);
        return p[0] >= c.from && p[0] <= c.to && std::hypot(a[0], a[1]) > 1e-9 && turn >= 0.3 && turn <= 0.8 ? -2 : 1;
      };
      FakeAssemblyScope scope(fake);
      PathListPtr path = bcLine(40);
      double start[3];
      vec3Copy(start, path->axis(0));
      EXPECT_EQ(throughHolderCheck ? holderCheckPathOfKind(&settings_, path.get(), 1, 3)
                                   : toolAxisAvoidHeadCollision(path.get(), &settings_, 3),
                c.result);
      EXPECT_EQ(colliding(fake, *path), std::vector<int>{});
      const double turned = vec3Dot(path->axis(0), start);
      if (c.result == 1) {
        EXPECT_GE(turned, 0.9848) << "a kept start turns by at most about 10 degrees";
      } else {
        EXPECT_LT(turned, 1.0 - 1e-9) << "the colliding start moved";
      }
    }
}

// Mode 4 tries C first; where no C frees any position (the windows give up) the same section is done
// again on B. Mode 2 has no retry and ends the path at its first colliding point.
TEST_F(HeadAvoidanceTest, ModeFourRetriesTheSectionOnB) {
  const int n = 250;
  FakeAssembly fake;
  // Every tilted axis between 0.2 and 0.4 collides, whatever its C.
  fake.rule = [](const double*, const double a[3]) {
    const double b = tiltOf(a);
    return std::hypot(a[0], a[1]) > 1e-9 && b >= 0.2 && b <= 0.4 ? -2 : 1;
  };
  FakeAssemblyScope scope(fake);
  settings_.holderOption = 4;
  PathListPtr path = bcLine(n);
  EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), 1);
  EXPECT_EQ(settings_.holderOption, 4) << "the caller's settings stay";
  ASSERT_EQ(path->count, n);
  EXPECT_EQ(colliding(fake, *path), std::vector<int>{});
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(tiltOf(path->axis(i)), 0.4);
    EXPECT_LE(tiltOf(path->axis(i)), settings_.tiltMax + 1e-9);
    EXPECT_NEAR(std::atan2(path->axis(i)[1], path->axis(i)[0]), kPathC, 1e-9) << "B moved, C kept";
  }
  settings_.holderOption = 2;
  PathListPtr once = bcLine(n);
  EXPECT_EQ(toolAxisAvoidHeadCollision(once.get(), &settings_), -2) << "the first collision's code";
  EXPECT_EQ(once->count, 0);
}

// A section neither axis frees: the path ends at its first point that still collides, and the points
// after the section go too (they were never checked). The no-fallback mode drops the whole section.
TEST_F(HeadAvoidanceTest, FailedSectionEndsThePathAtItsFirstCollision) {
  struct Case {
    const char* name;
    int noFallback;
    int result, count;
  } cases[] = {
      {"re-checked in order: cut at the blocked point with its code", 0, kAssemblyHitHead, 12},
      {"no fallback: cut at the section's start", 1, kHeadAvoidFailed, 0},
  };
  static char grid;
  settings_.heightGrid = reinterpret_cast<HeightGrid*>(&grid);
  settings_.holderOption = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetOrientState();
    orientState().headAvoidNoFallback = c.noFallback;
    FakeAssembly fake;
    fake.codeAt = {{12, kAssemblyHitHead}};  // no axis frees it
    FakeAssemblyScope scope(fake);
    PathListPtr path = bcLine(40, kPathB, kPathC, {30});
    PathListPtr before(pathListCreate(40, true));
    pathListCopy(before.get(), path.get());
    EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), c.result);
    EXPECT_EQ(path->count, c.count);
    for (int i = 0; i < path->count; ++i) EXPECT_TRUE(samePoint(*path, i, *before, i)) << i;
    PathListPtr again = bcLine(40, kPathB, kPathC, {30});
    EXPECT_EQ(holderCheckPath(&settings_, again.get(), 1), -2);
    EXPECT_EQ(again->count, c.count);
  }
}

// The global B fit goes through windows searched at a few tilts; a fitted axis the search never tested
// may still collide. It stays flagged and the path ends there.
TEST_F(HeadAvoidanceTest, GlobalBCutsAtAFittedAxisThatStillCollides) {
  FakeAssembly fake;
  fake.rule = [](const double p[3], const double a[3]) {
    const double b = tiltOf(a);
    const bool tilted = std::hypot(a[0], a[1]) > 1e-9;
    if (p[0] > 4.5 && p[0] < 8.5 && tilted && b < 0.3) return -2;
    if (std::lround(p[0]) == 15 && tilted) {
      // Free only at the tilts a window search tests (multiples of its step) and at the path's own.
      const double steps = b / 0.05;
      const bool tested =
          std::fabs(steps - std::round(steps)) < 1e-7 || std::fabs(b - 1.0) < 1e-9 || std::fabs(b - kPathB) < 1e-9;
      return tested ? 1 : -2;
    }
    return 1;
  };
  FakeAssemblyScope scope(fake);
  settings_.holderOption = 1;
  PathListPtr path = bcLine(30, 0.2);
  EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), kHeadAvoidFailed);
  EXPECT_EQ(path->count, 15);
  EXPECT_EQ(colliding(fake, *path), std::vector<int>{});
  for (int i = 5; i <= 8; ++i) EXPECT_GE(tiltOf(path->axis(i)), 0.3) << i;
}

// A fit that leaves a flagged entry (here a mode outside 1 to 4: nothing is fitted, the flags stay) ends
// the path at that entry; the points before the section are untouched and those of the section keep their
// parameters.
TEST_F(HeadAvoidanceTest, FlaggedEntryAfterTheFitEndsThePath) {
  test::MessageCapture messages;
  FakeAssembly fake;
  fake.codeAt = {{14, -2}};
  FakeAssemblyScope scope(fake);
  settings_.holderOption = 5;
  PathListPtr path = bcLine(30, kPathB, kPathC, {9, 21});
  PathListPtr before(pathListCreate(30, true));
  pathListCopy(before.get(), path.get());
  EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), kHeadAvoidFailed);
  ASSERT_EQ(path->count, 14);
  for (int i = 0; i <= 9; ++i) EXPECT_TRUE(samePoint(*path, i, *before, i)) << i;
  for (int i = 10; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(path->params[i], before->params[i], 1e-12);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(path->point(i)[k], before->point(i)[k]);
      EXPECT_NEAR(path->axis(i)[k], before->axis(i)[k], 1e-12);
    }
  }
  EXPECT_TRUE(messages.hasPrefix("6011,")) << "the switch was entered";
}

// No memory for the angle list: the whole path is checked point by point and cut at its first collision.
TEST_F(HeadAvoidanceTest, NoMemoryForTheAngleListChecksThePathInOrder) {
  FakeAssembly fake;
  fake.codeAt = {{7, kAssemblyHitHead}};
  FakeAssemblyScope scope(fake);
  settings_.holderOption = 2;
  setAllocationHook([](std::size_t bytes) { return bytes != (2 * 12 + 2) * sizeof(AxisAngleEntry); });
  PathListPtr path = bcLine(12);
  EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), kAssemblyHitHead);
  setAllocationHook(nullptr);
  EXPECT_EQ(path->count, 7);
  EXPECT_EQ(fake.checks.load(), 8) << "points 0 to 7 in order";
}

// Checks counted per point (the point's index is its x): a rule can answer by how often a point was seen.
struct SeenCounts {
  std::array<std::atomic<int>, 64> n{};
  int next(const double p[3]) { return ++n[static_cast<std::size_t>(std::lround(p[0]))]; }
};

// The start messages go out with the first switch of the process, never again; an unsupported strategy
// says so (and asks again for the head) on every call and fails.
TEST_F(HeadAvoidanceTest, MessagesOfTheModeSwitch) {
  struct Case {
    const char* name;
    int mode, strategy;
    std::vector<std::string> first, second;
    int result;
  } cases[] = {
      {"global B", 1, 0, {"6011,0", "7150,0"}, {}, 1},
      {"selective B", 3, 2, {"6011,0", "7151,0"}, {}, 1},
      {"global C", 2, 0, {"6011,0", "7152,0"}, {}, 1},
      {"selective C", 4, 2, {"6011,0", "7153,0"}, {}, 1},
      {"strategy 1", 1, 1, {"6011,0", "7154,0"}, {"6011,0", "7154,0"}, -2},
  };
  static char grid;
  settings_.heightGrid = reinterpret_cast<HeightGrid*>(&grid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetOrientState();
    setAnglePositionTesting(0);  // every window is free: the fits need no collision model
    settings_.holderOption = static_cast<std::int16_t>(c.mode);
    settings_.avoidanceStrategy = static_cast<std::int16_t>(c.strategy);
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call);
      SeenCounts seen;
      FakeAssembly fake;
      fake.rule = [&seen](const double p[3], const double*) { return seen.next(p) == 1 && p[0] == 3.0 ? -2 : 1; };
      FakeAssemblyScope scope(fake);
      test::MessageCapture messages;
      PathListPtr path = bcLine(12);
      EXPECT_EQ(holderCheckPath(&settings_, path.get(), 1), c.result);
      EXPECT_EQ(messages.texts(), call == 0 ? c.first : c.second);
    }
  }
}

// A selective search whose flagged count grows after its fifth pass has diverged: the global strategy
// of the same axis takes over, announced on every call. Position tests are off, so the windows are free
// and every fit passes; a point collides on the checks of the section given by the rule.
TEST_F(HeadAvoidanceTest, DivergedSelectiveSearchFallsBackToTheGlobalOne) {
  struct Case {
    const char* name;
    int mode, noFallback;
    const char* message;
    int result, count, sweeps;
  } cases[] = {
      {"B", 1, 0, "7155,0", 1, 60, 8},
      {"C", 2, 0, "7155,0", 1, 60, 8},
      {"B without fallback", 1, 1, nullptr, kHeadAvoidFailed, 0, 7},
      {"C without fallback", 2, 1, nullptr, kHeadAvoidFailed, 0, 7},
  };
  settings_.avoidanceStrategy = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetOrientState();
    setAnglePositionTesting(0);
    orientState().headAvoidNoFallback = c.noFallback;
    settings_.holderOption = static_cast<std::int16_t>(c.mode);
    SeenCounts seen;
    FakeAssembly fake;
    // Checked for the k-th time, points 20 to 22 collide up to the sixth time, 20 to 23 the seventh.
    fake.rule = [&seen](const double p[3], const double*) {
      const int k = seen.next(p);
      const double x = p[0];
      return x >= 20.0 && ((k <= 6 && x <= 22.0) || (k == 7 && x <= 23.0)) ? -2 : 1;
    };
    FakeAssemblyScope scope(fake);
    test::MessageCapture messages;
    PathListPtr path = bcLine(60);
    EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), c.result);
    EXPECT_EQ(path->count, c.count);
    EXPECT_EQ(seen.n[0].load(), c.sweeps) << "the section's checks: the first, six passes, the global one";
    if (c.message) {
      EXPECT_TRUE(messages.has(c.message));
    } else {
      EXPECT_FALSE(messages.hasPrefix("7155,"));
    }
  }
}

// A head that hits when the axis turns into [0.3, 0.8] over part of the path: turning C clears it. Every
// axis is free afterwards, no B changed, and C runs on without a jump. Regression: at the default limits
// (15 radians, and 3) the windows' lower bounds were unwrapped apart from their upper ones, a window came
// out wider than a turn, and the C fit cut the path at its first collision.
TEST_F(HeadAvoidanceTest, TurningCClearsABlockedBand) {
  FakeAssembly fake;
  fake.rule = [](const double p[3], const double a[3]) {
    const double turn = std::atan2(a[1], a[0]);
    return p[0] > 9.5 && p[0] < 20.5 && std::hypot(a[0], a[1]) > 1e-9 && turn >= 0.3 && turn <= 0.8 ? -2 : 1;
  };
  FakeAssemblyScope scope(fake);
  settings_.holderOption = 2;
  const double limits[][2] = {{1.0, 1.0}, {1.5, 1.5}, {3.0, 3.0}, {15.0, 15.0}, {15.0, 3.0}, {3.0, 15.0}};
  for (const auto& lim : limits)
    for (int strategy : {0, 2}) {
      SCOPED_TRACE(std::to_string(strategy) + " at limits " + std::to_string(lim[0]) + ", " + std::to_string(lim[1]));
      settings_.valueZ1 = lim[0];
      settings_.valueZ2 = lim[1];
      settings_.avoidanceStrategy = static_cast<std::int16_t>(strategy);
      PathListPtr path = bcLine(40);
      EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), 1);
      EXPECT_GE(path->count, 40);
      EXPECT_EQ(colliding(fake, *path), std::vector<int>{});
      for (int i = 0; i < path->count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(tiltOf(path->axis(i)), kPathB, 1e-9);
        if (i > 0) {
          EXPECT_GT(vec3Dot(path->axis(i), path->axis(i - 1)), std::cos(0.1)) << "no jump between neighbours";
        }
      }
    }
}

// The initial C window of an entry reaches no further than half a turn either way, however far the
// limits reach (15 radians by default): a corridor fit takes no window wider than a turn. Here only the
// colliding entry's window is searched (and found whole); the fit must go through the others as they
// were made.
TEST_F(HeadAvoidanceTest, InitialCWindowsAreClampedToHalfATurn) {
  settings_.valueZ1 = settings_.valueZ2 = 15.0;
  settings_.holderOption = 2;
  settings_.avoidanceStrategy = 2;
  setAnglePositionTesting(0);
  orientState().headAvoidNoFallback = 1;
  SeenCounts seen;
  FakeAssembly fake;
  fake.rule = [&seen](const double p[3], const double*) { return seen.next(p) == 1 && p[0] == 3.0 ? -2 : 1; };
  FakeAssemblyScope scope(fake);
  PathListPtr path = bcLine(12);
  EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_), 1);
  EXPECT_EQ(path->count, 12);
}

// Vertical-first mode: a section whose upright axes are free takes them without a fit; a retract path
// keeps its first axis and turns upright over five tool radii of chord.
TEST_F(HeadAvoidanceTest, VerticalFirstModeStandsTheAxesUpright) {
  orientState().headAvoidVerticalFirst = 1;
  settings_.holderOption = 1;
  settings_.tool.radius = 1.0;  // upright from x = 5 on
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    test::MessageCapture messages;
    FakeAssembly fake;
    FakeAssemblyScope scope(fake);
    PathListPtr path = bcLine(12);
    EXPECT_EQ(toolAxisAvoidHeadCollision(path.get(), &settings_, kind), 1);
    ASSERT_EQ(path->count, 12);
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      const double b = tiltOf(path->axis(i));
      if (kind == 0 || i >= 5) {
        EXPECT_EQ(b, 0.0);
      } else if (i == 0) {
        EXPECT_NEAR(b, kPathB, 1e-12);
      } else {
        EXPECT_GT(b, 0.0);
        EXPECT_LT(b, tiltOf(path->axis(i - 1)));
      }
    }
    EXPECT_TRUE(messages.texts().empty()) << "no fit, no switch";
  }
}

}  // namespace
}  // namespace kx
