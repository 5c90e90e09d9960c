#include "macro/plane_link_resolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "geom/vec3.h"
#include "macro/move_output.h"
#include "macro/path_emission.h"
#include "orient/orient_state.h"
#include "tests/collision/lift_test_models.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::EmitEvent;
using test::V3;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// The assembly checks' stand-in, in tool points: below the floor, under the top of a wall across x, or
// above a roof collides.
struct Obstacles {
  double floor = 0.0;
  double wallX0 = 0.0, wallX1 = 0.0, wallTop = -1e9;  // no wall
  double roof = 1e9;
  bool collides(const double* p) const {
    return p[2] < floor || (p[0] > wallX0 && p[0] < wallX1 && p[2] < wallTop) || p[2] > roof;
  }
};

// The obstacles and a count of the checks, which a move's blocks run in parallel.
struct World : Obstacles {
  std::atomic<int> checks{0};
  World() = default;
  World& operator=(const World& o) {
    Obstacles::operator=(o);
    checks = o.checks.load();
    return *this;
  }
  int check(const double* p) {
    ++checks;
    return collides(p) ? -2 : 1;
  }
  static World& current() {
    static World w;
    return w;
  }
};

class PlaneLinkResolveTest : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    World::current() = World{};
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double* p, const double*, int*) { return World::current().check(p); };
    c.checkWithContact = [](const double* p, const double*, double*, HolderHit*, std::int64_t) {
      return World::current().check(p);
    };
    c.toolLengthRecord = [](const double*, const double*, int, int code) { return code; };
    s_.linkMode = 0;
    s_.clearancePlane = 100.0;
    s_.safetyDistance = 5.0;
    s_.cutterRadius = 3.0;
    planeResolveVariants() = PlaneResolveVariants{};
  }
  void TearDown() override {
    planeResolveVariants() = PlaneResolveVariants{};
    orientState().checks = defaultAssemblyChecks();
    test::EmitTest::TearDown();
  }
  // Every emitted point and the straight moves between them (from `from` on), sampled at 0.1, free.
  void expectStreamFree(const V3& from) const {
    V3 a = from;
    std::size_t i = 0;
    for (const V3& b : rec_.points()) {
      ++i;
      const int n = static_cast<int>(test::dist(a, b) / 0.1) + 1;
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const V3 q{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
        ASSERT_FALSE(World::current().collides(q.data())) << "move into point " << i << " at " << t;
      }
      a = b;
    }
  }
  double routeLength(const V3& from) const {
    double l = 0.0;
    V3 at = from;
    for (const V3& p : rec_.points()) {
      l += test::dist(at, p);
      at = p;
    }
    return l;
  }
  double maxZ() const {
    double z = -1e300;
    for (const V3& p : rec_.points()) z = std::max(z, p[2]);
    return z;
  }
  std::vector<std::string> messageIds() const {
    std::vector<std::string> out;
    for (const std::string& m : messages()) out.push_back(m.substr(0, m.find(',')));
    return out;
  }

  testing::TestModel model_{std::vector<testing::Tri>{}, testing::ballOf(3.0)};
  FiveAxisSettings s_;
  const V3 up_{0.0, 0.0, 1.0};
};

// A start above the clearance height needs no lift: nothing is tested and the retract emits only the
// start, inside the final-retract layer; below it, the retract rises straight to the clearance height.
TEST_F(PlaneLinkResolveTest, RetractToTheClearanceHeight) {
  double s = -1.0;
  const V3 high{0.0, 0.0, 150.0};
  EXPECT_EQ(resolveLiftDistance(&model_.m, s_, high.data(), up_.data(), s_.clearancePlane, 0.75, &s), 1);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(World::current().checks, 0);

  const struct {
    const char* name;
    V3 start;
    std::vector<V3> expected;
  } cases[] = {{"above", high, {high}}, {"below", {3.0, 4.0, 10.0}, {{3.0, 4.0, 10.0}, {3.0, 4.0, 100.0}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitterStateResetForTest();
    rec_.events.clear();
    EXPECT_EQ(linkResolveCollision(&model_.m, s_, c.start.data(), nullptr, up_.data(), up_.data()), 1);
    EXPECT_EQ(rec_.points(), c.expected);
    EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 128), 1);
    EXPECT_EQ(rec_.count(EmitEvent::kLayerEnd, 128), 1);
    // The clearance position goes out inside the layer.
    int begin = -1, end = -1, last = -1;
    for (std::size_t n = 0; n < rec_.events.size(); ++n) {
      const EmitEvent& e = rec_.events[n];
      if (e.kind == EmitEvent::kLayerBegin) begin = static_cast<int>(n);
      if (e.kind == EmitEvent::kLayerEnd) end = static_cast<int>(n);
      if (e.kind == EmitEvent::kPoint) last = static_cast<int>(n);
    }
    if (c.expected.size() > 1) {
      EXPECT_LT(begin, last);
      EXPECT_LT(last, end);
    }
  }
}

// The short link (rapid infeed 1, no final feed move): free at the start's height it emits no height
// change; over a wall of top 30 it travels at the lowest free height, 30 + the approach distance (the
// travel is tested set back along the axis), within the tolerance; with the lifted variants both ends
// rise together, and the refined route over a raised middle is shorter than the plain one.
TEST_F(PlaneLinkResolveTest, ShortLink) {
  s_.rapidInfeed = 1;
  s_.clearMovement = 0;
  const V3 start{0.0, 0.0, 10.0}, target{20.0, 0.0, 10.0};
  struct Case {
    const char* name;
    bool wall;
    std::int16_t rapidLogic;
    double zMin, zMax;
  };
  const Case cases[] = {{"free", false, 0, 10.0, 10.0},
                        {"wall", true, 0, 35.0, 35.0 + 1.5},
                        {"wall_lifted", true, 1, 35.0, 35.0 + 1.0},
                        {"wall_refined", true, 2, 35.0, 1e9}};
  double liftedLength = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emitterStateResetForTest();
    rec_.events.clear();
    World::current() = World{};
    if (c.wall) {
      World::current().wallX0 = 8.0;
      World::current().wallX1 = 12.0;
      World::current().wallTop = 30.0;
    }
    s_.rapidLogic = c.rapidLogic;
    ASSERT_EQ(linkResolveCollision(&model_.m, s_, start.data(), target.data(), up_.data(), up_.data()), 1);
    ASSERT_FALSE(rec_.points().empty());
    EXPECT_EQ(rec_.points().back(), target);
    EXPECT_GE(maxZ(), c.zMin - 1e-9);
    EXPECT_LE(maxZ(), c.zMax + 1e-9);
    expectStreamFree(start);
    if (c.rapidLogic == 1) liftedLength = routeLength(start);
    if (c.rapidLogic == 2) {
      EXPECT_LT(routeLength(start), liftedLength - 1.0);
    }
  }
}

// The full link over the clearance height: up at the start, across at the height, down at the target; a
// start axis tilted beyond the plane angle travels turned toward the vertical, at that angle.
TEST_F(PlaneLinkResolveTest, FullLinkOverTheClearanceHeight) {
  const V3 start{-20.0, 0.0, 10.0}, target{20.0, 5.0, 10.0};
  const V3 tilted{std::sin(60.0 * kDeg), 0.0, std::cos(60.0 * kDeg)};
  ASSERT_EQ(linkResolveCollision(&model_.m, s_, start.data(), target.data(), tilted.data(), up_.data()), 1);
  const std::vector<V3> pts = rec_.points(), axes = rec_.pointAxes();
  EXPECT_NEAR(maxZ(), 100.0, 1e-9);
  // With clear movement 2 the tool comes down to the target set back along its axis, then feeds in.
  EXPECT_EQ(pts.back(), target);
  EXPECT_EQ(rec_.of(EmitEvent::kPoint).back().i, 1);
  EXPECT_EQ(pts[pts.size() - 2], (V3{20.0, 5.0, 15.0}));
  bool turned = false;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (std::fabs(pts[i][2] - 100.0) < 1e-9 && std::fabs(pts[i][0] - pts[0][0]) < 1e-9)
      turned = turned || std::fabs(std::acos(std::clamp(test::dot(axes[i], up_), -1.0, 1.0)) - 45.0 * kDeg) < 1e-9;
  EXPECT_TRUE(turned);
  expectStreamFree(start);
}

// Failures: a search that reaches its limit is -2 (and -4 from the end of a run); an approach target in
// collision with the collision check on is message 5502 and -2, with the check off the approach goes on.
// Nothing is left open either way.
TEST_F(PlaneLinkResolveTest, Failures) {
  planeResolveVariants().searchLimit = 50.0;
  World::current().roof = 20.0;  // no way up
  const V3 start{0.0, 0.0, 10.0};
  EXPECT_EQ(linkResolveCollision(&model_.m, s_, start.data(), nullptr, up_.data(), up_.data()), -2);
  EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 128), rec_.count(EmitEvent::kLayerEnd, 128));

  emitReset();
  emitMoveWithAxis(start.data(), up_.data(), 1);
  rec_.events.clear();
  EXPECT_EQ(emitEndMacro(s_, &model_.m), -4);
  EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 128), rec_.count(EmitEvent::kLayerEnd, 128));

  World::current() = World{};
  const V3 buried{0.0, 0.0, -1.0};
  for (const int check : {1, 0}) {
    SCOPED_TRACE(check);
    rec_.events.clear();
    capture_.log.records.clear();
    s_.collisionCheck = static_cast<std::int16_t>(check);
    const int r = linkResolveCollision(&model_.m, s_, nullptr, buried.data(), up_.data(), up_.data());
    if (check) {
      EXPECT_EQ(r, -2);
      EXPECT_TRUE(rec_.points().empty());
      EXPECT_EQ(messageIds(), std::vector<std::string>{"5502"});
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_TRUE(messageIds().empty());
    }
  }
}

// The clearance hook sees the clearance position of an approach before it goes out; with the switch that
// ends an approach there, nothing follows it.
TEST_F(PlaneLinkResolveTest, ApproachClearanceHook) {
  static std::vector<V3> seen;
  seen.clear();
  planeResolveVariants().clearanceHook = [](const double* p, const double*, double height, double,
                                            const FiveAxisSettings&) {
    seen.push_back({p[0], p[1], height});
  };
  const V3 target{3.0, 4.0, 10.0};
  for (const int stop : {0, 1}) {
    SCOPED_TRACE(stop);
    seen.clear();
    rec_.events.clear();
    emitterStateResetForTest();
    planeResolveVariants().approachStopsAtClearance = stop;
    ASSERT_EQ(linkResolveCollision(&model_.m, s_, nullptr, target.data(), up_.data(), up_.data()), 1);
    ASSERT_EQ(seen, (std::vector<V3>{{3.0, 4.0, 100.0}}));
    const std::vector<V3> pts = rec_.points();
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.front(), (V3{3.0, 4.0, 100.0}));
    if (stop) {
      EXPECT_EQ(pts.size(), 1u);
    } else {
      EXPECT_EQ(pts.back(), target);
    }
  }
}

// A move that fails inside a travel at the clearance feed (the axes differ) pops the feed and puts the
// stack mode back; so does a final feed move at the macro feed.
TEST_F(PlaneLinkResolveTest, FeedsPoppedOnEveryExit) {
  s_.rapidInfeed = 1;
  s_.macroFeed = 300.0;
  const V3 start{0.0, 0.0, 10.0}, target{20.0, 0.0, 10.0};
  const V3 tilted{std::sin(10.0 * kDeg), 0.0, std::cos(10.0 * kDeg)};
  for (const int failAt : {1, 2, -1}) {
    SCOPED_TRACE(failAt);
    emitterStateResetForTest();
    rec_.events.clear();
    rec_.pointCalls = 0;
    rec_.failPointAt = failAt;
    const int r = linkResolveCollision(&model_.m, s_, start.data(), target.data(), up_.data(), tilted.data());
    EXPECT_EQ(r, failAt < 0 ? 1 : -3);
    EXPECT_GE(rec_.count(EmitEvent::kPushFeed, 7), 1);
    EXPECT_EQ(rec_.count(EmitEvent::kPushFeed), rec_.count(EmitEvent::kPopFeed));
    const std::vector<EmitEvent> modes = rec_.of(EmitEvent::kStackMode);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back().i, 0);
    if (failAt < 0) {
      EXPECT_EQ(rec_.count(EmitEvent::kPushFeed, 12), 1);
    }
  }
  rec_.failPointAt = -1;
}

}  // namespace
}  // namespace kx
