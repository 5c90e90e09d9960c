#include "macro/retract_resolve.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "collision/path_lift_serial.h"
#include "collision/tool_assembly.h"
#include "macro/clearance_arc.h"
#include "macro/emitter_state.h"
#include "orient/orient_state.h"
#include "tests/collision/lift_test_models.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::EmitEvent;
using test::V3;

// A part standing in for the assembly check: a cylinder about X (a tool point closer to the axis than its
// radius collides) with an optional fin on the +Y side (y > 0, |z| < 5, closer than finRadius). It notes
// the resolution's collision switches as the checks see them.
struct CylinderPart {
  double radius = 20.0;
  double finRadius = 0.0;
  double wallZ = 0.0, wallReach = 0.0;  // a plate across z = wallZ: tool points within wallReach of it collide
  // A slab: tool points within half its size of its centre in every coordinate collide (none at size 0).
  V3 slabCentre{0.0, 0.0, 0.0};
  double slabSize = 0.0;
  int code = -2;
  // Reached from the parallel blocks of a move check.
  std::atomic<int> checks{0};
  std::atomic<bool> switchesSeenOff{false};

  bool collides(const double* p) const {
    const double r = std::hypot(p[1], p[2]);
    return r < radius || (p[1] > 0.0 && std::fabs(p[2]) < 5.0 && r < finRadius) ||
           std::fabs(p[2] - wallZ) < wallReach || inSlab(p);
  }
  bool inSlab(const double* p) const {
    for (int k = 0; k < 3; ++k)
      if (std::fabs(p[k] - slabCentre[static_cast<std::size_t>(k)]) >= 0.5 * slabSize) return false;
    return true;
  }
  int check(const double* p) {
    ++checks;
    const PositionTestState& t = positionTestState();
    const ToolAssemblyCollision& c = toolAssemblyCollision();
    if (!t.strictTri || !t.strictQuad || !c.distanceCheck || !c.partCheckEnabled) switchesSeenOff = true;
    return collides(p) ? code : 1;
  }
  static CylinderPart*& current() {
    static CylinderPart* p = nullptr;
    return p;
  }
};

class RetractResolveTest : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    CylinderPart::current() = &part_;
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double p[3], const double*, int*) { return CylinderPart::current()->check(p); };
    c.checkWithContact = [](const double p[3], const double*, double*, HolderHit*, std::int64_t) {
      return CylinderPart::current()->check(p);
    };
    c.toolLengthRecord = [](const double*, const double*, int, int code) { return code; };
    settings_.clearancePlane = 100.0;
    settings_.safetyDistance = 5.0;
    settings_.cutterRadius = 3.0;
    settings_.linkMode = 2;
    settings_.macro.macroInAngle = 10.0 * 3.14159265358979323846 / 180.0;
  }
  void TearDown() override {
    orientState().checks = defaultAssemblyChecks();
    CylinderPart::current() = nullptr;
    test::EmitTest::TearDown();
  }
  // Every emitted point and the straight moves between them, sampled at 0.1, free of the part; with a
  // start, the move from it to the first point too (the start itself, where the tool may touch, left out).
  void expectStreamFree(const V3* start = nullptr) const {
    std::vector<V3> pts = rec_.points();
    if (start) pts.insert(pts.begin(), *start);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (!start || i > 0) {
        EXPECT_FALSE(part_.collides(pts[i].data())) << "point " << i;
      }
      if (i == 0) continue;
      const int n = static_cast<int>(test::dist(pts[i - 1], pts[i]) / 0.1) + 1;
      for (int k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        const V3 s{pts[i - 1][0] + t * (pts[i][0] - pts[i - 1][0]), pts[i - 1][1] + t * (pts[i][1] - pts[i - 1][1]),
                   pts[i - 1][2] + t * (pts[i][2] - pts[i - 1][2])};
        ASSERT_FALSE(part_.collides(s.data())) << "move into point " << i << " at " << t;
      }
    }
  }

  CylinderPart part_;
  testing::TestModel model_{std::vector<testing::Tri>{}, testing::ballOf(3.0)};
  FiveAxisSettings settings_;
};

struct DistanceCase {
  const char* what;
  double clearance;
  V3 p, axis;
  int result;
  double distance;
};

TEST_F(RetractResolveTest, RetractDistance) {
  const V3 x{1.0, 0.0, 0.0};
  // Radial axis at radius 21: the radial move out is tested 5 (the approach distance) lower, so it is
  // free from the first multiple of 0.3 (a tenth of the cutter radius) with 21 + s - 5 >= 20.
  const double firstFree = 0.3 * std::ceil((20.0 - 16.0) / 0.3);
  const std::vector<DistanceCase> cases = {
      {"outside the clearance", 100.0, {0.0, 0.0, 120.0}, {0.0, 0.0, 1.0}, 1, 0.0},
      {"radial axis close to the part", 100.0, {0.0, 0.0, 21.0}, {0.0, 0.0, 1.0}, 1, firstFree},
      {"an axis along the part's axis never leaves it", 100.0, {0.0, 0.0, 10.0}, {1.0, 0.0, 0.0}, -2, 0.0},
      {"clearance 0 off the axis: outside", 0.0, {0.0, 0.0, 10.0}, {0.0, 0.0, 1.0}, 1, 0.0},
      {"clearance 0 on the axis", 0.0, {5.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, -2, 0.0},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.clearancePlane = c.clearance;
    part_.checks = 0;
    double d = -1.0;
    EXPECT_EQ(resolveRetractDistance(settings_, &model_.m, c.p.data(), c.axis.data(), x.data(), &d), c.result);
    if (c.result == 1) {
      EXPECT_NEAR(d, c.distance, 1e-12);
    }
    if (c.distance == 0.0 && c.result == 1) {
      EXPECT_EQ(part_.checks, 0) << "no search";
    }
  }
}

// The tries of the retract distance past the first are pre-tested in parallel: the distance and the hit
// left behind (the first blocked sample of the last blocked try, at its start in these cases) are those of
// the tries one by one, at any team and inside a team of one thread. The radial move of the try at s runs
// along z from 16 + s up, tried in steps of a tenth of the cutter radius.
struct TryCase {
  const char* what;
  double cutterRadius, partRadius, wallZ, wallReach;
  int result;
  double freeFrom;  // the lowest start of a free move
};

TEST_F(RetractResolveTest, RetractDistanceTriesInOrderAtAnyTeam) {
  const V3 p{0.0, 0.0, 21.0}, up{0.0, 0.0, 1.0}, x{1.0, 0.0, 0.0};
  const TryCase cases[] = {
      {"nothing in the way", 3.0, 0.0, 0.0, 0.0, 1, 16.0},
      {"part around the axis", 3.0, 20.0, 0.0, 0.0, 1, 20.0},
      // The moves from below cross it far from their start, past the pre-test's samples.
      {"thick plate across the moves", 3.0, 0.0, 36.0, 2.0, 1, 38.0},
      {"plate up to the clearance", 3.0, 0.0, 60.0, 45.0, -2, 0.0},
      // Moves of more than 500 samples (dense step 0.05) take 21 coarse ones first, 4 mm apart: the plate
      // lies between the first two, and the moves starting just below it meet it within their first fine
      // samples, which the pre-test never took.
      {"thin plate between coarse samples", 0.1, 0.0, 16.5, 0.035, 1, 16.535},
  };
  const int saved = omp_get_max_threads();
  for (const TryCase& c : cases) {
    const testing::TestModel model{std::vector<testing::Tri>{}, testing::ballOf(c.cutterRadius)};
    const double step = 0.1 * c.cutterRadius;
    part_.radius = c.partRadius;
    part_.wallZ = c.wallZ;
    part_.wallReach = c.wallReach;
    double expectedDistance = 0.0, expectedHitZ = 0.0;
    if (c.result == 1) {
      // The tries blocked at their start while it lies within the part or the plate.
      const double k = std::ceil((c.freeFrom - 16.0) / step - 1e-9);
      expectedDistance = k * step;
      expectedHitZ = 16.0 + (k - 1.0) * step;
    }
    for (const int shape : {1, 6, -1}) {
      SCOPED_TRACE(std::string(c.what) +
                   (shape < 0 ? ", in a team of one" : ", " + std::to_string(shape) + " threads"));
      omp_set_num_threads(shape < 0 ? 6 : shape);
      std::fill(emitterState().resolveHitPoint, emitterState().resolveHitPoint + 3, -1.0);
      double d = -1.0;
      int r = 0;
      if (shape < 0) {
#pragma omp parallel num_threads(1)
        r = resolveRetractDistance(settings_, &model.m, p.data(), up.data(), x.data(), &d);
      } else {
        r = resolveRetractDistance(settings_, &model.m, p.data(), up.data(), x.data(), &d);
      }
      EXPECT_EQ(r, c.result);
      const double* hit = emitterState().resolveHitPoint;
      if (c.result != 1) {
        // Every try is blocked at its start up to the one beyond the clearance.
        EXPECT_GT(hit[2], 94.0);
        EXPECT_LT(hit[2], 102.0);
        continue;
      }
      EXPECT_NEAR(d, expectedDistance, 1e-9);
      if (expectedDistance == 0.0) {
        EXPECT_EQ(hit[2], -1.0) << "no hit noted";
        continue;
      }
      EXPECT_NEAR(hit[2], expectedHitZ, 1e-9);
      EXPECT_EQ(hit[0], 0.0);
    }
  }
  omp_set_num_threads(saved);
}

struct ExitCase {
  const char* what;
  bool start, target;
  double finRadius;
  V3 targetPoint, targetAxis;
  int failPointAt;
  bool liftedFeed;
  int result;
};

// Every way out leaves the "link" layers and the feed stack balanced and the collision switches as
// they were before the call (they are on while it checks).
TEST_F(RetractResolveTest, EveryExitRestoresLayersFeedsAndSwitches) {
  const V3 s{-10.0, 0.0, 25.0}, as{0.0, 0.0, 1.0};
  const V3 t{10.0, 25.0, 0.0}, at{0.0, 1.0, 0.0};
  const std::vector<ExitCase> cases = {
      {"free link", true, true, 0.0, t, at, -1, false, 1},
      {"the arc runs into the fin", true, true, 150.0, t, at, -1, false, -2},
      {"no retract distance at the target", true, true, 0.0, {0.0, 0.0, 10.0}, {1.0, 0.0, 0.0}, -1, false, -2},
      {"a move fails", true, true, 0.0, t, at, 2, false, -3},
      {"a move fails in an arc at the clearance feed", true, true, 0.0, t, at, 4, true, -3},
      {"free arc at the clearance feed", true, true, 0.0, t, at, -1, true, 1},
      {"retract", true, false, 0.0, t, at, -1, false, 1},
      {"approach", false, true, 0.0, t, at, -1, false, 1},
      {"approach without retract distance", false, true, 0.0, {0.0, 0.0, 10.0}, {1.0, 0.0, 0.0}, -1, false, -2},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.events.clear();
    rec_.pointCalls = 0;
    rec_.failPointAt = c.failPointAt;
    part_.finRadius = c.finRadius;
    part_.switchesSeenOff = false;
    settings_.linkOptionA = c.liftedFeed ? 1 : 0;
    settings_.linkMode = c.liftedFeed ? 0 : 2;
    settings_.cutterRadius = c.liftedFeed ? 60.0 : 3.0;
    axisPathSetOption(0);
    partCheckWithHolderSet(0);
    collisionSetDistanceCheck(0);
    collisionSetPartCheckEnabled(0);
    const int r =
        retractResolveCollision(&model_.m, settings_, c.start ? s.data() : nullptr,
                                c.target ? c.targetPoint.data() : nullptr, as.data(), c.targetAxis.data(), 0.0);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 64), rec_.count(EmitEvent::kLayerEnd, 64));
    EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 64), c.target ? 1 : 0);
    EXPECT_EQ(rec_.count(EmitEvent::kPushFeed), rec_.count(EmitEvent::kPopFeed));
    const std::vector<EmitEvent> modes = rec_.of(EmitEvent::kStackMode);
    if (!modes.empty()) {
      EXPECT_EQ(modes.back().i, 0);
    }
    if (c.liftedFeed && c.result == 1) {
      EXPECT_EQ(rec_.count(EmitEvent::kPushFeed, 7), 1);
    }
    EXPECT_FALSE(part_.switchesSeenOff);
    EXPECT_EQ(positionTestState().strictTri, 0);
    EXPECT_EQ(positionTestState().strictQuad, 0);
    EXPECT_EQ(toolAssemblyCollision().distanceCheck, 0);
    EXPECT_EQ(toolAssemblyCollision().partCheckEnabled, 0);
    if (c.result == 1) expectStreamFree();
  }
  collisionSetPartCheckEnabled(1);
  EXPECT_EQ(retractResolveCollision(&model_.m, settings_, nullptr, nullptr, as.data(), at.data(), 0.0), 0);
  EXPECT_TRUE(rec_.events.empty() || rec_.count(EmitEvent::kPoint) == 0);
}

// A link from the top to the side at another place along X: the tool leaves along its axis, reaches the
// clearance, turns about the axis and comes down to the target along the target's axis; the moves up to
// the arc carry the start axis and those after it the target axis.
TEST_F(RetractResolveTest, LinkLeavesAlongTheAxisAndArrivesAlongTheTargetAxis) {
  const V3 s{-10.0, 0.0, 21.0}, as{0.0, 0.0, 1.0};
  const V3 t{10.0, -21.0, 0.0}, at{0.0, -1.0, 0.0};
  ASSERT_EQ(retractResolveCollision(&model_.m, settings_, s.data(), t.data(), as.data(), at.data(), 0.0), 1);
  const std::vector<V3> pts = rec_.points(), axes = rec_.pointAxes();
  ASSERT_GE(pts.size(), 4u);
  EXPECT_EQ(pts.back(), t);
  EXPECT_EQ(pts[0][0], s[0]);
  EXPECT_EQ(pts[0][1], s[1]);
  EXPECT_GT(pts[0][2], s[2]) << "first along the start axis";
  EXPECT_NEAR(std::hypot(pts[1][1], pts[1][2]), 100.0, 1e-9) << "then out to the clearance";
  EXPECT_EQ(axes.front(), as);
  EXPECT_EQ(axes.back(), at);
  const V3& beforeLast = pts[pts.size() - 2];
  EXPECT_EQ(beforeLast[0], t[0]);
  EXPECT_EQ(beforeLast[2], t[2]);
  EXPECT_LT(beforeLast[1], t[1]) << "the last move comes in along the target axis";
  for (const V3& p : pts) EXPECT_LE(std::hypot(p[1], p[2]), 100.0 + 1e-9);
  expectStreamFree();
  EXPECT_EQ(rec_.of(EmitEvent::kLayerBegin).front().i, 64);
}

// A plate 1 thick across the radial way out at z = 35, which the ball of radius 3 reaches with its tool point
// 3.5 from the plate's middle; the tool axis along X, so that no distance along it leaves the plate's way. The
// move out from z = 10 to the clearance at 100 is 90 long: sampled at the clearance radius it is tested at
// 10, 55 and 100 only and found free. Sampled at half the cutter radius the plate is found at every distance
// along the axis: the retract and the approach are unsolvable and send nothing. From above the plate the retract
// is free and every move it sends keeps off it.
TEST_F(RetractResolveTest, ThinWallAcrossTheRadialRetract) {
  part_.radius = 0.0;
  part_.wallZ = 35.0;
  part_.wallReach = 3.5;
  const V3 p{0.0, 0.0, 10.0}, x{1.0, 0.0, 0.0};
  const V3 out{0.0, 0.0, 100.0};
  EXPECT_EQ(resolveMoveCheck(p.data(), x.data(), x.data(), settings_.clearancePlane, out.data()), 1)
      << "three samples miss the plate";
  EXPECT_EQ(resolveMoveCheckHalfRadius(&model_.m, p.data(), x.data(), out.data()), -2);
  double d = -1.0;
  EXPECT_EQ(resolveRetractDistance(settings_, &model_.m, p.data(), x.data(), x.data(), &d), -2);
  EXPECT_EQ(retractResolveCollision(&model_.m, settings_, p.data(), nullptr, x.data(), x.data(), 0.0), -2);
  EXPECT_EQ(retractResolveCollision(&model_.m, settings_, nullptr, p.data(), x.data(), x.data(), 0.0), -2);
  EXPECT_EQ(rec_.count(EmitEvent::kPoint), 0);
  const V3 above{0.0, 0.0, 45.0};
  EXPECT_EQ(retractResolveCollision(&model_.m, settings_, above.data(), nullptr, x.data(), x.data(), 0.0), 1);
  EXPECT_GT(rec_.count(EmitEvent::kPoint), 0);
  expectStreamFree();
}

// The tool leaves the start along its axis, tilted 45 degrees toward +X, before it goes out radially (+Z): the
// radial way out is tested 5 (the approach distance) back along the axis, inside the part (radius 20) until
// the tool has travelled 5 - 1 / sin 45 = 3.59 along the axis. A slab (a cube of side 0.8) centred on the axis
// line 1 from the start therefore lies across that move: the retract and the link are refused with the
// message, the hit noted in the slab, and nothing goes out; so is an approach down the same axis onto the start,
// without the message, which its caller sends. A slab off that line or past the move leaves it
// free, and it goes out first; so does it from a start the part touches (the check sees the start 0.01 inside
// the part).
enum class Resolution { kRetract, kLink, kApproach };

struct AxialSlabCase {
  const char* what;
  Resolution kind;
  double slabAlong;  // the slab's centre this far along the axis from the start
  double slabAside;  // and this far off it along +Y
  double partRadius;
  bool refused;
};

TEST_F(RetractResolveTest, MoveAlongTheToolAxisOutOfTheCutIsTested) {
  const double h = std::sqrt(0.5);
  const V3 s{0.0, 0.0, 21.0}, as{h, 0.0, h};
  const V3 t{10.0, -22.0, 0.0}, at{0.0, -1.0, 0.0};  // clear of the part at every radius below
  const AxialSlabCase cases[] = {
      {"retract, slab across the move", Resolution::kRetract, 1.0, 0.0, 20.0, true},
      {"link, slab across the move", Resolution::kLink, 1.0, 0.0, 20.0, true},
      {"approach, slab across the move", Resolution::kApproach, 1.0, 0.0, 20.0, true},
      {"retract, slab beside the move", Resolution::kRetract, 1.0, 2.0, 20.0, false},
      {"link, slab beside the move", Resolution::kLink, 1.0, 2.0, 20.0, false},
      {"approach, slab beside the move", Resolution::kApproach, 1.0, 2.0, 20.0, false},
      // The move ends before 3.59 + 0.3 (a step of the retract distance) along the axis.
      {"retract, slab past the move", Resolution::kRetract, 10.0, 0.0, 20.0, false},
      {"retract from a start the part touches", Resolution::kRetract, 1.0, 2.0, 21.01, false},
      {"link from a start the part touches", Resolution::kLink, 1.0, 2.0, 21.01, false},
  };
  for (const AxialSlabCase& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.events.clear();
    capture_.log.records.clear();
    part_.radius = c.partRadius;
    part_.slabSize = 0.8;
    part_.slabCentre = {s[0] + c.slabAlong * as[0], s[1] + c.slabAlong * as[1] + c.slabAside,
                        s[2] + c.slabAlong * as[2]};
    ASSERT_EQ(part_.collides(s.data()), c.partRadius > 21.0);
    // An approach comes down the same axis onto s as its last move: the mirror of the retract.
    const bool approach = c.kind == Resolution::kApproach;
    const int r =
        approach ? retractResolveCollision(&model_.m, settings_, nullptr, s.data(), at.data(), as.data(), 0.0)
                 : retractResolveCollision(&model_.m, settings_, s.data(),
                                           c.kind == Resolution::kLink ? t.data() : nullptr, as.data(), at.data(), 0.0);
    const std::vector<std::string> said = messages();
    const auto unsolvable =
        std::count_if(said.begin(), said.end(), [](const std::string& m) { return m.rfind("5501,", 0) == 0; });
    EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 64), rec_.count(EmitEvent::kLayerEnd, 64));
    if (c.refused) {
      EXPECT_EQ(r, -2);
      // An approach is refused before it moves, as its other tests are: its caller reports it.
      EXPECT_EQ(unsolvable, approach ? 0 : 1);
      EXPECT_EQ(rec_.count(EmitEvent::kPoint), 0);
      EXPECT_TRUE(part_.inSlab(emitterState().resolveHitPoint)) << "the hit lies in the slab";
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(unsolvable, 0);
    const std::vector<V3> pts = rec_.points();
    ASSERT_FALSE(pts.empty());
    if (approach) {
      ASSERT_GE(pts.size(), 2u);
      const V3 last = pts.back(), before = pts[pts.size() - 2];
      EXPECT_NEAR(test::dist(last, s), 0.0, 1e-9) << "ends on the target";
      const V3 down = test::minus(before, s);
      EXPECT_GE(test::dot(down, as), 5.0 - 1.0 / h) << "comes down the axis";
      EXPECT_NEAR(test::dot(down, as), test::norm(down), 1e-9);
      expectStreamFree();
      continue;
    }
    const V3 first = test::minus(pts[0], s);
    EXPECT_GE(test::dot(first, as), 5.0 - 1.0 / h) << "first along the axis";
    EXPECT_NEAR(test::dot(first, as), test::norm(first), 1e-9);
    expectStreamFree(&s);
  }
}

// A move up the z axis across the plate at wallZ, its samples at k / n of the way (n from the length and
// the step): a blocked move names the first blocked sample in order, whatever the team that tests them;
// a move of more than 500 samples first tries 21 coarse ones. The samples are found here one by one.
struct PlateMoveCase {
  const char* what;
  double length, step, wallZ;
  bool fromStart;
};

TEST_F(RetractResolveTest, MoveCheckNamesTheFirstBlockedSampleInOrder) {
  part_.radius = 0.0;
  part_.wallReach = 0.45;
  // A check without a counter: the samples may be tested on several threads.
  orientState().checks.checkWithContact = [](const double p[3], const double*, double*, HolderHit*, std::int64_t) {
    return CylinderPart::current()->collides(p) ? -2 : 1;
  };
  const V3 x{1.0, 0.0, 0.0};
  const PlateMoveCase cases[] = {
      {"five samples", 4.0, 1.0, 2.5, true},
      {"plate at the start, left out", 40.0, 0.3, 0.2, false},
      {"plate at the start", 40.0, 0.3, 0.2, true},
      {"plate late in a long block", 90.0, 0.2, 80.0, true},
      {"plate past the first blocks", 90.0, 0.1, 60.0, true},
      {"coarse pass finds it", 90.0, 0.05, 45.1, true},
      {"coarse pass misses it", 90.0, 0.05, 47.0, true},
      {"no plate on the way", 40.0, 0.1, 80.0, true},
  };
  const int saved = omp_get_max_threads();
  for (const PlateMoveCase& c : cases) {
    part_.wallZ = c.wallZ;
    const V3 from{0.0, 0.0, 0.0}, to{0.0, 0.0, c.length};
    const long long n = std::max(2LL, static_cast<long long>(std::trunc(c.length / c.step)) + 1);
    auto blockedAt = [&](double t) { return std::fabs(t * c.length - c.wallZ) < part_.wallReach; };
    double expected = -1.0;
    if (n > 500)
      for (int k = c.fromStart ? 0 : 1; k <= 20 && expected < 0.0; ++k)
        if (blockedAt(k / 20.0)) expected = k / 20.0 * c.length;
    for (long long k = c.fromStart ? 0 : 1; k <= n && expected < 0.0; ++k)
      if (blockedAt(static_cast<double>(k) / static_cast<double>(n)))
        expected = static_cast<double>(k) / static_cast<double>(n) * c.length;
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      omp_set_num_threads(threads);
      V3 hit{-1.0, -1.0, -1.0};
      std::copy(hit.begin(), hit.end(), emitterState().resolveHitPoint);
      const int r = c.fromStart ? resolveMoveCheck(from.data(), x.data(), x.data(), c.step, to.data())
                                : resolveMoveCheckLeaving(from.data(), x.data(), x.data(), c.step, to.data());
      std::copy(emitterState().resolveHitPoint, emitterState().resolveHitPoint + 3, hit.begin());
      if (expected < 0.0) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(hit[2], -1.0) << "no hit noted";
        continue;
      }
      EXPECT_EQ(r, -2);
      EXPECT_NEAR(hit[2], expected, 1e-9);
      EXPECT_EQ(hit[0], 0.0);
    }
  }
  omp_set_num_threads(saved);
}

// A sample whose check throws in a parallel block (no memory, say) is tested again in order: once the check
// answers, the move's outcome and hit are those of a check that never threw, whether the throwing sample is
// free, the first blocked one, or a blocked one past it.
TEST_F(RetractResolveTest, MoveCheckTestsAThrowingSampleAgainInOrder) {
  part_.radius = 0.0;
  part_.wallZ = 30.0;
  part_.wallReach = 0.45;
  static std::atomic<double> throwAtZ{0.0};
  static std::atomic<bool> thrown{false};
  orientState().checks.checkWithContact = [](const double p[3], const double*, double*, HolderHit*, std::int64_t) {
    if (std::fabs(p[2] - throwAtZ.load()) < 1e-6 && !thrown.exchange(true)) throw std::bad_alloc();
    return CylinderPart::current()->collides(p) ? -2 : 1;
  };
  // The samples of the move up to z = 40 lie at k / n of the way, n = 401 parts.
  const double length = 40.0;
  const int n = 401;
  const auto zAt = [&](int k) { return static_cast<double>(k) / n * length; };
  int firstBlocked = 0;
  while (!part_.collides(V3{0.0, 0.0, zAt(firstBlocked)}.data())) ++firstBlocked;
  const V3 x{1.0, 0.0, 0.0}, from{0.0, 0.0, 0.0}, to{0.0, 0.0, length};
  const int saved = omp_get_max_threads();
  for (const int throwing : {200, firstBlocked, firstBlocked + 3})
    for (const int threads : {3, 8}) {
      SCOPED_TRACE(::testing::Message() << "throws at sample " << throwing << ", " << threads << " threads");
      omp_set_num_threads(threads);
      throwAtZ = zAt(throwing);
      thrown = false;
      std::fill(emitterState().resolveHitPoint, emitterState().resolveHitPoint + 3, -1.0);
      EXPECT_EQ(resolveMoveCheck(from.data(), x.data(), x.data(), 0.1, to.data()), -2);
      EXPECT_NEAR(emitterState().resolveHitPoint[2], zAt(firstBlocked), 1e-9);
      if (throwing <= firstBlocked) {
        EXPECT_TRUE(thrown.load()) << "the throwing sample was tested";
      }
    }
  omp_set_num_threads(saved);
}

TEST_F(RetractResolveTest, DirectModeEmitsOnlyTheTarget) {
  resolveVariants().directMode = 1;
  const V3 s{-10.0, 0.0, 21.0}, as{0.0, 0.0, 1.0};
  const V3 t{10.0, -21.0, 0.0}, at{0.0, -1.0, 0.0};
  EXPECT_EQ(retractResolveCollision(&model_.m, settings_, s.data(), t.data(), as.data(), at.data(), 0.0), 1);
  ASSERT_EQ(rec_.points().size(), 1u);
  EXPECT_EQ(rec_.points()[0], t);
  EXPECT_EQ(rec_.of(EmitEvent::kPoint)[0].i, 0);
  EXPECT_EQ(part_.checks, 0);
}

}  // namespace
}  // namespace kx
