#include "macro/macro_execute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "collision/tool_engine.h"
#include "geom/vec3.h"
#include "macro/move_output.h"
#include "orient/orient_state.h"
#include "tests/collision/lift_test_models.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::EmitEvent;
using test::V3;
using testing::Tri;

// The holder check's stand-in: every position collides while `all` is set.
struct HolderFake {
  bool all = false;
  static HolderFake& current() {
    static HolderFake h;
    return h;
  }
};

HeightGrid* someGrid() {
  static char grid;
  return reinterpret_cast<HeightGrid*>(&grid);
}

// A block of the given extent as twelve triangles.
std::vector<Tri> block(const V3& lo, const V3& hi) {
  const V3 c[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
                   {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
  const int f[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Tri> out;
  for (const auto& q : f) {
    out.push_back(Tri{c[q[0]], c[q[1]], c[q[2]]});
    out.push_back(Tri{c[q[0]], c[q[2]], c[q[3]]});
  }
  return out;
}

std::unique_ptr<testing::TestModel> model(const std::vector<Tri>& tris) {
  auto m = std::make_unique<testing::TestModel>(tris, testing::ballOf(1.0));
  m->m.lowestHeight = kEngineLowestHeight;
  m->m.highestHeight = kEngineHighestHeight;
  return m;
}

// A macro of the mode and kind through the points (point 0 the anchor on the pass), with axes when given.
MacroPathPtr macroOf(int mode, int kind, const std::vector<V3>& points, const std::vector<V3>& axes = {}) {
  MacroPathPtr m(macroPathCreate(mode, kind, static_cast<int>(points.size()), !axes.empty()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    m->points[i] = points[i];
    if (!axes.empty()) m->axes[i] = axes[i];
  }
  m->count = static_cast<int>(points.size());
  return m;
}

double planDistance(const V3& a, const V3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Plan distance of q from the polyline.
double planDistanceToPolyline(const std::vector<V3>& poly, const V3& q) {
  double best = 1e300;
  for (std::size_t i = 1; i < poly.size(); ++i) {
    const double dx = poly[i][0] - poly[i - 1][0], dy = poly[i][1] - poly[i - 1][1];
    const double t =
        std::clamp(((q[0] - poly[i - 1][0]) * dx + (q[1] - poly[i - 1][1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(q[0] - poly[i - 1][0] - t * dx, q[1] - poly[i - 1][1] - t * dy));
  }
  return best;
}

// A path through the points with parameters by chord.
PathListPtr passOf(const std::vector<V3>& points) {
  PathListPtr list(pathListCreate(static_cast<int>(points.size()), false));
  double s = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) s += test::dist(points[i], points[i - 1]);
    pathListAppend(list.get(), s, points[i].data(), PointAttr{}, nullptr, 0);
  }
  return list;
}

// The spherical interpolation of two unit axes, computed on its own.
V3 slerp(const V3& a, const V3& b, double u) {
  const double theta = std::acos(std::clamp(test::dot(a, b), -1.0, 1.0));
  if (theta < 1e-12) return a;
  const double wa = std::sin((1.0 - u) * theta) / std::sin(theta), wb = std::sin(u * theta) / std::sin(theta);
  return {wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2]};
}

class MacroExecuteTest : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    HolderFake::current().all = false;
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double*, const double*, int*) { return HolderFake::current().all ? -2 : 1; };
    c.avoidByTilt = [](const double*, double*, int, int, HolderHit*, std::int64_t) {
      return HolderFake::current().all ? -2 : 0;
    };
    c.toolLengthRecord = [](const double*, const double*, int, int code) { return code; };
    s_.linkMode = 2;
    s_.clearancePlane = 100.0;
    s_.safetyDistance = 5.0;
    s_.cutterRadius = 1.0;
    s_.stepMax = 2.0;
    s_.stepMin = 0.005;
    s_.nearLinkTries = 1;  // near links: the straight segment only
    part_ = model(testing::levelSquareTris(0.0));
  }
  void TearDown() override {
    orientState().checks = defaultAssemblyChecks();
    toolEngineSetOffset(0.0);
    test::EmitTest::TearDown();
  }
  // The tool standing at p with the axis as current and link axis; nothing recorded yet.
  void standAt(const V3& p, const V3& axis = {0.0, 0.0, 1.0}) {
    emitMoveWithAxis(p.data(), axis.data(), 1);
    vec3Copy(emitterState().position.linkAxis, axis.data());
    rec_.events.clear();
    rec_.pointCalls = 0;
  }
  // The approach and retract feeds end off and every pushed feed is popped.
  void expectFeedsBalanced() const {
    for (EmitEvent::Kind k : {EmitEvent::kApproachFeed, EmitEvent::kRetractFeed}) {
      const std::vector<EmitEvent> f = rec_.of(k);
      if (!f.empty()) {
        EXPECT_EQ(f.back().i, 0) << "a macro feed is left on";
      }
    }
    EXPECT_EQ(rec_.count(EmitEvent::kPushFeed), rec_.count(EmitEvent::kPopFeed));
  }
  // Index of the first event of the kind and value, or -1.
  int firstEvent(EmitEvent::Kind k, int i) const {
    for (std::size_t n = 0; n < rec_.events.size(); ++n)
      if (rec_.events[n].kind == k && rec_.events[n].i == i) return static_cast<int>(n);
    return -1;
  }
  int firstPointNear(const V3& p, double tol, int after = -1) const {
    for (std::size_t n = static_cast<std::size_t>(after + 1); n < rec_.events.size(); ++n)
      if (rec_.events[n].kind == EmitEvent::kPoint && test::dist(rec_.events[n].v, p) < tol) return static_cast<int>(n);
    return -1;
  }

  FiveAxisSettings s_;
  std::unique_ptr<testing::TestModel> part_;
};

// Macros emitted from their own points: a kind-0 approach from its last point down to the first, a
// retract from its second point on, then the exit by the lift along the direction (a lift of 0 gives a
// zero-length exit that the duplicate filter drops).
TEST_F(MacroExecuteTest, UntracedMacrosFromTheirOwnPoints) {
  const std::vector<V3> pts = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}};
  const struct {
    const char* name;
    int mode;
    double lift;
    std::vector<V3> expected;
    EmitEvent::Kind feed;
  } cases[] = {{"approach", 1, 0.0, {{2, 0, 3}, {1, 0, 2}, {0, 0, 1}}, EmitEvent::kApproachFeed},
               {"retract", 2, 0.0, {{1, 0, 2}, {2, 0, 3}}, EmitEvent::kRetractFeed},
               {"retract_lift", 2, 0.5, {{1, 0, 2}, {2, 0, 3}, {2, 0, 3.5}}, EmitEvent::kRetractFeed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitterStateResetForTest();
    standAt({0.0, 0.0, 1.0});
    MacroPathPtr m = macroOf(c.mode, 0, pts);
    m->lift = c.lift;
    ASSERT_EQ(retractWithCollisionTest(m.get(), &part_->m, -1, nullptr, s_), 0);
    EXPECT_EQ(rec_.points(), c.expected);
    for (const EmitEvent& e : rec_.of(EmitEvent::kPoint)) EXPECT_EQ(e.i, 1);
    const std::vector<EmitEvent> feed = rec_.of(c.feed);
    ASSERT_EQ(feed.size(), 2u);
    EXPECT_EQ(feed[0].i, 1);
    EXPECT_LT(firstEvent(c.feed, 1), firstPointNear(c.expected[0], 1e-12));
    expectFeedsBalanced();
  }
}

// A traced approach over the flat box, level at the ball's resting height: from the macro's far end to
// the pass. Standing within 0.01 of its entry with the same axis, the tool gets neither a link nor the
// entry move; farther away it is linked to the entry raised by the lift and moves down to it at the
// approach feed (with the macro feed pushed around that move).
TEST_F(MacroExecuteTest, TracedApproachEntry) {
  s_.macroFeed = 300.0;
  const struct {
    const char* name;
    V3 stand;
    bool linked;
  } cases[] = {{"at_entry", {5.005, 0.0, 1.0}, false}, {"away", {5.5, 0.0, 1.0}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitterStateResetForTest();
    standAt(c.stand);
    MacroPathPtr m = macroOf(1, 2, {{0, 0, 1}, {5, 0, 1}});
    m->lift = 0.5;
    ASSERT_EQ(retractWithCollisionTest(m.get(), &part_->m, 1, nullptr, s_), 0);
    const std::vector<V3> pts = rec_.points();
    ASSERT_FALSE(pts.empty());
    EXPECT_LT(test::dist(pts.back(), V3{0.0, 0.0, 1.0}), 1e-4);
    // The link's own trace may end at the entry too: the entry move is the one after the feed goes on.
    const int on = firstEvent(EmitEvent::kApproachFeed, 1);
    const int entryMove = on < 0 ? firstPointNear({5.0, 0.0, 1.0}, 1e-4) : firstPointNear({5.0, 0.0, 1.0}, 1e-4, on);
    if (!c.linked) {
      EXPECT_EQ(entryMove, -1);
      EXPECT_EQ(rec_.count(EmitEvent::kLayerMark, 114), 0);
      EXPECT_EQ(rec_.count(EmitEvent::kApproachFeed, 1), 0);
      EXPECT_EQ(rec_.count(EmitEvent::kPushFeed), 0);
      for (const V3& p : pts) {
        EXPECT_NEAR(p[2], 1.0, 1e-9);
        EXPECT_LT(p[0], 5.0);
      }
    } else {
      // Linked to the raised entry, then down to it at the approach feed with the macro feed.
      const int raised = firstPointNear({5.0, 0.0, 1.5}, 1e-4);
      const int push = firstEvent(EmitEvent::kPushFeed, 12);
      ASSERT_GE(raised, 0);
      ASSERT_GE(entryMove, 0);
      EXPECT_LT(raised, on);
      EXPECT_LT(on, push);
      EXPECT_LT(push, entryMove);
      EXPECT_EQ(rec_.of(EmitEvent::kPushFeed)[0].d, 300.0);
    }
    expectFeedsBalanced();
  }
}

// Failures inside an execution leave no approach or retract feed on and no pushed feed: a failing point
// callback at the entry move or inside the trace gives -3, a holder check that finds every traced
// position colliding -2, and a retract exit into the part (ball cutter, trace mode 2) -4 with its message.
TEST_F(MacroExecuteTest, FailuresLeaveNoFeedOn) {
  s_.macroFeed = 300.0;
  const struct {
    const char* name;
    int mode;
    V3 stand;
    int linkNear;
    int failAt;  // -2 the entry move, -1 the trace's first move after it, -9 none
    bool holderCollides;
    int result;
  } cases[] = {{"entry_move", 1, {5.5, 0.0, 1.0}, 1, -2, false, -3},
               {"approach_trace", 1, {5.5, 0.0, 1.0}, 1, -1, false, -3},
               {"retract_trace", 2, {0.0, 0.0, 1.5}, -1, 0, false, -3},
               {"holder", 1, {5.5, 0.0, 1.0}, 1, -9, true, -2},
               {"holder_retract", 2, {0.0, 0.0, 1.0}, -1, -9, true, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitterStateResetForTest();
    standAt(c.stand);
    MacroPathPtr m = macroOf(c.mode, 2, {{0, 0, 1}, {5, 0, 1}});
    m->lift = 0.5;
    HolderFake::current().all = c.holderCollides;
    s_.heightGrid = c.holderCollides ? someGrid() : nullptr;
    if (c.failAt == -2 || c.failAt == -1) {
      // A first run counts the point calls before the entry move.
      ASSERT_EQ(retractWithCollisionTest(m.get(), &part_->m, c.linkNear, nullptr, s_), 0);
      const int entry = firstPointNear({5.0, 0.0, 1.0}, 1e-4, firstEvent(EmitEvent::kApproachFeed, 1));
      ASSERT_GE(entry, 0);
      int calls = 0;
      for (int n = 0; n < entry; ++n) calls += rec_.events[static_cast<std::size_t>(n)].kind == EmitEvent::kPoint;
      emitterStateResetForTest();
      standAt(c.stand);
      rec_.failPointAt = c.failAt == -2 ? calls : calls + 1;
    } else if (c.failAt >= 0) {
      rec_.failPointAt = c.failAt;
    }
    EXPECT_EQ(retractWithCollisionTest(m.get(), &part_->m, c.linkNear, nullptr, s_), c.result);
    if (c.result == -3) {
      EXPECT_EQ(rec_.count(c.mode == 1 ? EmitEvent::kApproachFeed : EmitEvent::kRetractFeed, 1), 1);
      EXPECT_EQ(rec_.count(EmitEvent::kPushFeed), 1);
    }
    expectFeedsBalanced();
    rec_.failPointAt = -1;
  }
  HolderFake::current().all = false;
  s_.heightGrid = nullptr;

  SCOPED_TRACE("retract_exit");
  emitterStateResetForTest();
  s_.traceMode = 2;
  standAt({0.0, 0.0, 1.0});
  MacroPathPtr m = macroOf(2, 0, {{0, 0, 1}, {0, 0, 1.2}});
  m->lift = 0.5;
  vec3Copy(m->direction, V3{0.0, 0.0, -1.0}.data());  // the exit would dive into the box
  EXPECT_EQ(retractWithCollisionTest(m.get(), &part_->m, -1, nullptr, s_), -4);
  bool said = false;
  for (const std::string& msg : messages()) said = said || msg.rfind("5501", 0) == 0;
  EXPECT_TRUE(said);
  expectFeedsBalanced();
  EXPECT_EQ(rec_.count(EmitEvent::kPushFeed), 1);

  SCOPED_TRACE("exit_move");
  emitterStateResetForTest();
  s_.traceMode = 0;
  standAt({0.0, 0.0, 1.0});
  MacroPathPtr up = macroOf(2, 0, {{0, 0, 1}, {1, 0, 2}});
  up->lift = 0.5;
  rec_.failPointAt = 1;  // the macro's point, then the exit
  EXPECT_EQ(retractWithCollisionTest(up.get(), &part_->m, -1, nullptr, s_), -3);
  EXPECT_EQ(rec_.points().back(), (V3{1.0, 0.0, 2.5}));
  expectFeedsBalanced();
}

// The trace follows the macro's plan positions at the ball's resting height over the flat top (an
// approach from its far end); its axes are the link axis (approach) or the current axis (retract), and a
// macro with axes hands each traced point its axis at that place along the macro.
TEST_F(MacroExecuteTest, TraceFollowsTheMacroInPlan) {
  // Below the ball's resting height: the trace lifts it onto the top.
  const std::vector<V3> pts = {{0, 0, 0.5}, {4, 0, 0.5}, {7, 3, 0.5}};
  const V3 link{0.6, 0.0, 0.8}, current{0.0, 0.0, 1.0};
  const std::vector<V3> macroAxes = {{0, 0, 1}, {0.6, 0, 0.8}, {0, 0.6, 0.8}};
  for (int mode : {1, 2})
    for (bool withAxes : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (withAxes ? " axes" : ""));
      emitterStateResetForTest();
      standAt({0.0, 0.0, 1.0}, current);
      vec3Copy(emitterState().position.linkAxis, link.data());
      MacroPathPtr m = macroOf(mode, 2, pts, withAxes ? macroAxes : std::vector<V3>{});
      PathListPtr trace(macroTraceOverPart(m.get(), s_, &part_->m));
      ASSERT_TRUE(trace);
      ASSERT_GE(trace->count, 2);
      ASSERT_TRUE(trace->hasAxes());
      const V3 first{trace->point(0)[0], trace->point(0)[1], trace->point(0)[2]};
      const V3 last{trace->point(trace->count - 1)[0], trace->point(trace->count - 1)[1],
                    trace->point(trace->count - 1)[2]};
      EXPECT_LT(planDistance(first, mode == 1 ? pts[2] : pts[0]), 1e-4);
      EXPECT_LT(planDistance(last, mode == 1 ? pts[0] : pts[2]), 1e-4);
      for (int i = 0; i < trace->count; ++i) {
        const V3 p{trace->point(i)[0], trace->point(i)[1], trace->point(i)[2]};
        const V3 a{trace->axis(i)[0], trace->axis(i)[1], trace->axis(i)[2]};
        EXPECT_NEAR(p[2], 1.0, 1e-9) << i;
        EXPECT_LT(planDistanceToPolyline(pts, p), 1e-6) << i;
        if (!withAxes) {
          EXPECT_LT(test::dist(a, mode == 1 ? link : current), 1e-12) << i;
          continue;
        }
        // The macro's segment under the point and the place along it.
        const std::size_t k = planDistance(p, pts[0]) < 4.0 - 1e-9 ? 0 : 1;
        const double u = planDistance(p, pts[k]) / planDistance(pts[k + 1], pts[k]);
        EXPECT_LT(test::dist(a, slerp(macroAxes[k], macroAxes[k + 1], u)), 1e-3) << i;
      }
    }
}

// Regression: a kind-22 trace left the engine offset set for every later drive. Whatever the kind and
// whatever the offset before, the trace leaves the engine's offset as it found it.
TEST_F(MacroExecuteTest, TraceLeavesTheEngineOffsetAsItWas) {
  const std::vector<V3> pts = {{0, 0, 0.5}, {4, 0, 0.5}};
  for (const int kind : {2, 3, 22, 23})
    for (const double before : {0.0, 0.25}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", offset " + std::to_string(before));
      emitterStateResetForTest();
      standAt({0.0, 0.0, 1.0});
      toolEngineSetOffset(before);
      MacroPathPtr m = macroOf(1, kind, pts);
      PathListPtr trace(macroTraceOverPart(m.get(), s_, &part_->m));
      EXPECT_TRUE(trace);
      EXPECT_EQ(toolEngineSettings().offset, before);
      EXPECT_EQ(toolEngineSettings().offsetFlag, before != 0.0 ? 1 : 0);
    }
  toolEngineSetOffset(0.0);
}

// The quad trace keeps the macro's own points and reads its facets from its copy of the part: the engine's
// process-wide facets, heights and flags are as it found them.
TEST_F(MacroExecuteTest, QuadTraceLeavesTheEngineSettingsAsTheyWere) {
  testing::TestModel quad(testing::levelSquareQuad(0.0), testing::ballOf(1.0));
  quad.m.lowestHeight = -5.0;
  quad.m.highestHeight = 5.0;
  quad.m.hitListFlag = 1;
  quad.m.edgeFlag = 1;
  emitterStateResetForTest();
  standAt({0.0, 0.0, 1.0});
  const ToolEngineSettings before = toolEngineSettings();
  MacroPathPtr m = macroOf(1, 2, {{0, 0, 0.5}, {4, 0, 0.5}});
  s_.quadTrace = 1;
  PathListPtr trace(macroTraceOverPartQ(m.get(), s_, &quad.m));
  EXPECT_TRUE(trace);
  const ToolEngineSettings& after = toolEngineSettings();
  EXPECT_EQ(after.facets, before.facets);
  EXPECT_EQ(after.facetCount, before.facetCount);
  EXPECT_EQ(after.facetMin, before.facetMin);
  EXPECT_EQ(after.facetMax, before.facetMax);
  EXPECT_EQ(after.lowestHeight, before.lowestHeight);
  EXPECT_EQ(after.highestHeight, before.highestHeight);
  EXPECT_EQ(after.keepFlag, before.keepFlag);
  EXPECT_EQ(after.variants.hitList, before.variants.hitList);
}

// The helix test: a full circle of the helix radius about the start rises over a block under part of it,
// not over the flat top; kinds other than 6 are never tested.
TEST_F(MacroExecuteTest, HelixRises) {
  auto bumped = [] {
    std::vector<Tri> t = testing::levelSquareTris(0.0);
    for (const Tri& b : block({4.0, -1.0, 0.0}, {6.0, 1.0, 2.0})) t.push_back(b);
    return t;
  };
  auto withBlock = model(bumped());
  MacroSettings helix;
  helix.macroCountA = 6;
  helix.macroTangentRadius = 5.0;
  helix.macroInAngle = 0.1;
  const V3 p{0.0, 0.0, 1.0};
  EXPECT_EQ(approachHelixRises(s_, &part_->m, p.data(), helix), 0);
  EXPECT_EQ(approachHelixRises(s_, &withBlock->m, p.data(), helix), 1);
  s_.traceClearance = 2.5;  // a trace clearance above the block's rise
  EXPECT_EQ(approachHelixRises(s_, &withBlock->m, p.data(), helix), 0);
  s_.traceClearance = 0.0;
  helix.macroCountA = 20;
  EXPECT_EQ(approachHelixRises(s_, &withBlock->m, p.data(), helix), 0);
}

// The contact tests against the flat top: d = radius - 2 clearances, a ball centre closer than d to the
// top touches.
TEST_F(MacroExecuteTest, PartContact) {
  const double d = 1.0 - 2.0 * part_->m.clearance;
  EXPECT_EQ(segmentClearOfPart(&part_->m, V3{0, 0, 5}.data(), V3{3, 0, 1}.data()), 1);
  // The samples run from b toward a and include a but not b: a retract's exit is tested, not its start.
  EXPECT_EQ(segmentClearOfPart(&part_->m, V3{0, 0, 5}.data(), V3{3, 0, d - 0.01}.data()), 1);
  EXPECT_EQ(segmentClearOfPart(&part_->m, V3{0, 0, d - 0.01}.data(), V3{3, 0, 5}.data()), 0);
  EXPECT_EQ(segmentClearOfPart(&part_->m, V3{0, 0, d + 0.01}.data(), V3{3, 0, 5}.data()), 1);
  PathListPtr path = passOf({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 0, d - 0.01}, {4, 0, 3}});
  pathCutAtPartContact(&part_->m, path.get());
  EXPECT_EQ(path->count, 3);
}

// The parameters of a path mapped onto the reference's range; a path without span stays.
TEST(PathParamsRescale, MapsOntoTheReference) {
  PathListPtr path = passOf({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  PathListPtr ref = passOf({{0, 0, 0}, {9, 0, 0}});
  ref->params[0] = 2.0;
  ref->params[1] = 8.0;
  pathParamsRescale(path.get(), ref.get());
  EXPECT_DOUBLE_EQ(path->params[0], 2.0);
  EXPECT_DOUBLE_EQ(path->params[1], 4.0);
  EXPECT_DOUBLE_EQ(path->params[2], 8.0);
}

}  // namespace
}  // namespace kx
