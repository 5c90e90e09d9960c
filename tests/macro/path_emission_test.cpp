#include "macro/path_emission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "collision/tool_engine.h"
#include "macro/emitter_state.h"
#include "orient/orient_state.h"
#include "tests/collision/lift_test_models.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::EmitEvent;
using test::V3;

// The assembly checks' stand-in: the holder check finds every position colliding while `holder` is set,
// the resolution's moves while `resolution` is set; everything else is free.
struct FakeChecks {
  bool holder = false;
  bool resolution = false;
  static FakeChecks& current() {
    static FakeChecks f;
    return f;
  }
};

HeightGrid* someGrid() {
  static char grid;
  return reinterpret_cast<HeightGrid*>(&grid);
}

// Distance from the X axis, about which the clearance cylinder of the resolution lies.
double radiusAboutX(const V3& p) { return std::hypot(p[1], p[2]); }

// A segment of points along +x at height 1 (the ball of radius 1 resting on the flat part), from x0.
std::vector<V3> row(double x0, double y, int n) {
  std::vector<V3> p;
  for (int i = 0; i < n; ++i) p.push_back({x0 + 2.0 * i, y, 1.0});
  return p;
}

// Points and kinds concatenated into one path with the vertical axis.
struct PathShape {
  std::vector<V3> points;
  std::vector<std::uint8_t> kinds;
  void add(const std::vector<V3>& pts, std::uint8_t kind = kKindNormal) {
    for (const V3& q : pts) {
      points.push_back(q);
      kinds.push_back(kind);
    }
  }
  void gap(const V3& q) { add({q}, kKindGap); }
  // Parameters by chord.
  PathListPtr build() const {
    static const V3 up{0.0, 0.0, 1.0};
    PathListPtr list(pathListCreate(static_cast<int>(points.size()), true));
    double s = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i > 0) s += test::dist(points[i], points[i - 1]);
      PointAttr attr;
      attr.kind = kinds[i];
      pathListAppend(list.get(), s, points[i].data(), attr, up.data(), 0);
    }
    return list;
  }
};

class PathEmissionTest : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    FakeChecks::current() = FakeChecks{};
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double*, const double*, int*) { return FakeChecks::current().holder ? -2 : 1; };
    c.avoidByTilt = [](const double*, double*, int, int, HolderHit*, std::int64_t) {
      return FakeChecks::current().holder ? -2 : 0;
    };
    c.checkWithContact = [](const double*, const double*, double*, HolderHit*, std::int64_t) {
      return FakeChecks::current().resolution ? -2 : 1;
    };
    c.toolLengthRecord = [](const double*, const double*, int, int code) { return code; };
    s_.linkMode = 2;
    s_.clearancePlane = 100.0;
    s_.safetyDistance = 5.0;
    s_.safetyMaxDistance = 10.0;
    s_.cutterRadius = 1.0;
    s_.stepMax = 3.0;
    s_.nearLinkTries = 1;  // near links: the straight segment only
    s_.macro.macroCountA = s_.macro.macroCountB = 20;
    s_.macro.macroReturn = 0;
    s_.macro.macroStartDistance = s_.macro.macroEndDistance = 2.0;
    part_ = std::make_unique<testing::TestModel>(testing::levelSquareTris(0.0), testing::ballOf(1.0));
    part_->m.lowestHeight = kEngineLowestHeight;
    part_->m.highestHeight = kEngineHighestHeight;
    emitterHooks() = EmitterHooks{};
  }
  void TearDown() override {
    emitterHooks() = EmitterHooks{};
    orientState().checks = defaultAssemblyChecks();
    FakeChecks::current() = FakeChecks{};
    toolEngineSetOffset(0.0);
    test::EmitTest::TearDown();
  }

  int emit(const PathShape& shape) {
    PathListPtr path = shape.build();
    return emitPath(path.get(), s_, &part_->m);
  }
  // Index of the first point event near p (within tol) from event index `after` on, or -1.
  int pointNear(const V3& p, double tol, int after = 0) const {
    for (std::size_t n = static_cast<std::size_t>(after); n < rec_.events.size(); ++n)
      if (rec_.events[n].kind == EmitEvent::kPoint && test::dist(rec_.events[n].v, p) < tol) return static_cast<int>(n);
    return -1;
  }
  bool anyPointAtXY(const V3& p, double tol) const {
    for (const V3& q : rec_.points())
      if (std::hypot(q[0] - p[0], q[1] - p[1]) < tol) return true;
    return false;
  }

  FiveAxisSettings s_;
  std::unique_ptr<testing::TestModel> part_;
};

// What the segment split makes of a path: nothing to emit, a lone point between gaps, and a kind-10 run
// that goes out as macro points and leaves the next segment not near (it comes through the clearance
// although it starts within the near distance, as it would not after a plain gap).
TEST_F(PathEmissionTest, SegmentSplit) {
  {
    SCOPED_TRACE("nothing to emit");
    emitReset();
    emitterState().retractPending = 1;
    PathShape shape;
    shape.add(row(0.0, 0.0, 1));
    shape.gap({2.0, 0.0, 1.0});
    shape.add(row(4.0, 0.0, 1));
    EXPECT_EQ(emit(shape), 0);
    EXPECT_EQ(emitterState().retractPending, 1);
    EXPECT_TRUE(rec_.points().empty());
  }
  {
    SCOPED_TRACE("lone point between gaps");
    emitReset();
    rec_.events.clear();
    const V3 lone{20.0, 20.0, 1.0};
    PathShape shape;
    shape.add(row(0.0, 0.0, 3));
    shape.gap({5.0, 0.0, 1.0});
    shape.add({lone});
    shape.gap({22.0, 20.0, 1.0});
    shape.add(row(-10.0, 10.0, 3));
    EXPECT_EQ(emit(shape), 1);
    EXPECT_FALSE(anyPointAtXY(lone, 0.5));
    EXPECT_TRUE(anyPointAtXY({-6.0, 10.0, 1.0}, 1e-9));
  }
  // The second segment starts 2 from the first's end: near after a gap, not near after a kind-10 run.
  for (const bool run : {false, true}) {
    SCOPED_TRACE(run ? "after a kind-10 run" : "after a gap");
    emitReset();
    rec_.events.clear();
    PathShape shape;
    shape.add(row(0.0, 0.0, 3));
    if (run)
      shape.add({{4.0, 1.0, 1.0}, {4.0, 2.0, 1.0}}, kKindHolderHit);
    else
      shape.gap({4.0, 1.0, 1.0});
    shape.add(row(6.0, 0.0, 3));
    EXPECT_EQ(emit(shape), 1);
    EXPECT_EQ(rec_.count(EmitEvent::kMacroPoint) > 0, run);
    const int secondStart = pointNear({6.0, 0.0, 1.0}, 1e-3);
    ASSERT_GE(secondStart, 0);
    bool viaClearance = false;
    for (int n = pointNear({4.0, 0.0, 1.0}, 1e-6); n < secondStart; ++n)
      if (rec_.events[static_cast<std::size_t>(n)].kind == EmitEvent::kPoint &&
          radiusAboutX(rec_.events[static_cast<std::size_t>(n)].v) > 99.0)
        viaClearance = true;
    EXPECT_EQ(viaClearance, run);
  }
  {
    SCOPED_TRACE("the first path of the first run");
    emitterStateResetForTest();
    emitReset();
    rec_.events.clear();
    s_.safetyMaxDistance = 1e6;  // whatever the near distance
    PathShape shape;
    shape.add(row(0.0, 0.0, 3));
    EXPECT_EQ(emit(shape), 1);
    const std::vector<V3> pts = rec_.points();
    ASSERT_FALSE(pts.empty());
    EXPECT_GT(radiusAboutX(pts.front()), 99.0) << "an approach through the clearance";
    EXPECT_EQ(rec_.count(EmitEvent::kLayerMark, 114), 0) << "no near link";
  }
}

// Invariants of the whole stream of a run (emitReset, the paths, emitFinish) over near and far segment
// starts, the return flag and the macro lengths: every feed move of a path's own points goes out at feed
// inside an open feed run, the link and final-retract layers are balanced and never nested, every
// retract with an end macro leaves the segment's end straight up along the axis before anything else,
// and no position goes out twice in a row with the same axis.
TEST_F(PathEmissionTest, StreamInvariants) {
  struct Case {
    const char* name;
    double gapY;  // offset of the second segment (near: within 10 of the first's end)
    std::int16_t returnFlag;
    double startLength, endLength;
    bool twoPaths;
  };
  const Case cases[] = {
      {"far", 40.0, 0, 2.0, 2.0, false},          {"near", 3.0, 0, 2.0, 2.0, false},
      {"near_return", 3.0, 1, 2.0, 2.0, false},   {"no_macros", 40.0, 0, 0.0, 0.0, false},
      {"start_only", 3.0, 1, 3.0, 0.0, false},    {"two_paths_far", 40.0, 0, 2.0, 1.0, true},
      {"two_paths_near", 3.0, 1, 1.0, 2.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emitterStateResetForTest();
    emitReset();
    rec_.events.clear();
    s_.macro.macroReturn = c.returnFlag;
    s_.macro.macroStartDistance = c.startLength;
    s_.macro.macroEndDistance = c.endLength;
    std::vector<PathShape> paths(c.twoPaths ? 2 : 1);
    paths[0].add(row(0.0, 0.0, 4));
    if (c.twoPaths) {
      paths[1].add(row(6.0, c.gapY, 3));
    } else {
      paths[0].gap({7.0, 0.0, 1.0});
      paths[0].add(row(6.0, c.gapY, 3));
    }
    std::vector<std::vector<V3>> segments = {row(0.0, 0.0, 4), row(6.0, c.gapY, 3)};
    for (const PathShape& p : paths) ASSERT_EQ(emit(p), 1);
    ASSERT_EQ(emitFinish(s_, &part_->m), 0);
    EXPECT_EQ(emitterState().retractPending, 0);

    // Feed runs and layers.
    int feedDepth = 0, linkDepth = 0, finalDepth = 0;
    std::vector<int> feedOpenAt(rec_.events.size(), 0);
    for (std::size_t n = 0; n < rec_.events.size(); ++n) {
      const EmitEvent& e = rec_.events[n];
      if (e.kind == EmitEvent::kTypeBegin && e.i == 1) ++feedDepth;
      if (e.kind == EmitEvent::kTypeEnd && e.i == 1) --feedDepth;
      if (e.kind == EmitEvent::kLayerBegin && e.i == 64) ++linkDepth;
      if (e.kind == EmitEvent::kLayerEnd && e.i == 64) --linkDepth;
      if (e.kind == EmitEvent::kLayerBegin && e.i == 128) ++finalDepth;
      if (e.kind == EmitEvent::kLayerEnd && e.i == 128) --finalDepth;
      EXPECT_TRUE(feedDepth == 0 || feedDepth == 1) << "event " << n;
      EXPECT_TRUE(linkDepth == 0 || linkDepth == 1) << "event " << n;
      EXPECT_TRUE(finalDepth == 0 || finalDepth == 1) << "event " << n;
      feedOpenAt[n] = feedDepth;
    }
    EXPECT_EQ(feedDepth, 0);
    EXPECT_EQ(linkDepth, 0);
    EXPECT_EQ(finalDepth, 0);

    for (const std::vector<V3>& seg : segments) {
      for (std::size_t k = 1; k < seg.size(); ++k) {
        const int n = pointNear(seg[k], 1e-9);
        ASSERT_GE(n, 0) << "point " << k;
        EXPECT_EQ(rec_.events[static_cast<std::size_t>(n)].i, 1) << "point " << k;
        EXPECT_EQ(feedOpenAt[static_cast<std::size_t>(n)], 1) << "point " << k;
      }
      // The retract: first the end macro straight up along the tool axis.
      const bool nearNext = &seg == &segments[0] && c.gapY < s_.safetyMaxDistance;
      if (c.endLength > 1e-5 && (c.returnFlag || !nearNext)) {
        const int end = pointNear(seg.back(), 1e-9);
        int next = end + 1;
        while (next < static_cast<int>(rec_.events.size()) &&
               rec_.events[static_cast<std::size_t>(next)].kind != EmitEvent::kPoint)
          ++next;
        ASSERT_LT(next, static_cast<int>(rec_.events.size()));
        const V3 up = rec_.events[static_cast<std::size_t>(next)].v;
        EXPECT_NEAR(up[0], seg.back()[0], 1e-9);
        EXPECT_NEAR(up[1], seg.back()[1], 1e-9);
        EXPECT_NEAR(up[2], seg.back()[2] + c.endLength, 1e-9);
      }
    }

    const std::vector<V3> pts = rec_.points(), axes = rec_.pointAxes();
    for (std::size_t k = 1; k < pts.size(); ++k)
      EXPECT_FALSE(test::dist(pts[k], pts[k - 1]) < 1e-5 && test::dist(axes[k], axes[k - 1]) < 1e-5) << k;
  }
}

// A failed link in the second path (the arc over the clearance collides after the tool went out to it):
// the path's result is negative, its feed run is ended and the pending retract dropped, so the third
// path does not take the tool back down to the first path's retract.
TEST_F(PathEmissionTest, FailedLinkDropsThePendingRetract) {
  emitReset();
  PathShape first, second, third;
  first.add(row(0.0, 0.0, 3));
  second.add(row(0.0, 30.0, 3));
  third.add(row(-20.0, -30.0, 3));
  ASSERT_EQ(emit(first), 1);
  ASSERT_EQ(emitterState().retractPending, 1);
  FakeChecks::current().holder = true;  // the arc of the link through the clearance collides
  EXPECT_EQ(emit(second), -4);
  const V3 retracted{4.0, 0.0, 3.0};
  ASSERT_GE(pointNear(retracted, 1e-9), 0) << "the first path's retract";
  ASSERT_LT(pointNear(retracted, 1e-9), pointNear({4.0, 0.0, 100.0}, 1e-9)) << "the link went out";
  EXPECT_EQ(emitterState().retractPending, 0);
  EXPECT_EQ(rec_.count(EmitEvent::kTypeBegin, 1), rec_.count(EmitEvent::kTypeEnd, 1));
  FakeChecks::current().holder = false;
  rec_.events.clear();
  ASSERT_EQ(emit(third), 1);
  EXPECT_EQ(pointNear(retracted, 1e-9), -1) << "a second retract from the first path's end";
  EXPECT_GT(radiusAboutX(rec_.points().front()), 99.0) << "an approach through the clearance";
}

// A second run in the same process: its first path starts within the near distance of where the first
// run left the tool (at the clearance), and still gets an approach through the clearance, not a near link.
TEST_F(PathEmissionTest, SecondRunStartsWithAnApproach) {
  s_.safetyMaxDistance = 150.0;
  s_.macro.macroStartDistance = 0.0;  // no start macro: near, the tool would take a near link
  PathShape path;
  path.add(row(0.0, 0.0, 3));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    emitReset();
    rec_.events.clear();
    ASSERT_EQ(emit(path), 1);
    ASSERT_EQ(emitFinish(s_, &part_->m), 0);
    EXPECT_EQ(rec_.count(EmitEvent::kLayerMark, 114), 0) << "a near link";
    EXPECT_GE(rec_.count(EmitEvent::kLayerBegin, 64), 1) << "no link through the clearance";
    EXPECT_GT(radiusAboutX(rec_.points().front()), 99.0);
  }
}

// emitFinish: nothing without paths; the end macro and the final retract for a pending retract; the
// straight kind-20 replacement when the end macro's execution fails; a failing replacement and an
// unsolvable final retract are failures.
TEST_F(PathEmissionTest, Finish) {
  {
    SCOPED_TRACE("without paths");
    emitReset();
    EXPECT_EQ(emitFinish(s_, &part_->m), 0);
    EXPECT_TRUE(rec_.events.empty());
  }
  const struct {
    const char* name;
    std::int16_t endKind;
    bool holderFails;       // the traced end macro is cut to nothing by the holder check
    bool replacementFails;  // its replacement's first point cannot be sent
    bool retractFails;      // the final retract finds no way out
    bool overhang;          // a plate over the path's end lies across the replacement: it is left out
    int result;
  } cases[] = {
      {"pending", 20, false, false, false, false, 0},
      {"end_macro_fails", 2, true, false, false, false, 0},
      {"replacement_fails", 2, true, true, false, false, -3},
      {"final_retract_unsolvable", 20, false, false, true, false, -4},
      {"replacement_through_overhang", 2, true, false, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overhang) {
      std::vector<testing::Tri> t = testing::levelSquareTris(0.0);
      t.push_back(testing::Tri{V3{3.0, -1.0, 2.5}, V3{5.0, -1.0, 2.5}, V3{5.0, 1.0, 2.5}});
      t.push_back(testing::Tri{V3{3.0, -1.0, 2.5}, V3{5.0, 1.0, 2.5}, V3{3.0, 1.0, 2.5}});
      part_ = std::make_unique<testing::TestModel>(t, testing::ballOf(1.0));
      part_->m.lowestHeight = kEngineLowestHeight;
      part_->m.highestHeight = kEngineHighestHeight;
    }
    emitReset();
    FakeChecks::current() = FakeChecks{};
    s_.heightGrid = nullptr;
    s_.macro.macroCountB = c.endKind;
    PathShape path;
    path.add(row(0.0, 0.0, 3));
    ASSERT_EQ(emit(path), 1);
    rec_.events.clear();
    rec_.failPointAt = c.replacementFails ? rec_.pointCalls : -1;
    FakeChecks::current().holder = c.holderFails;
    FakeChecks::current().resolution = c.retractFails;
    s_.heightGrid = c.holderFails ? someGrid() : nullptr;
    EXPECT_EQ(emitFinish(s_, &part_->m), c.result);
    EXPECT_EQ(emitterState().retractPending, 0);
    EXPECT_EQ(rec_.count(EmitEvent::kTypeEnd, 1), 1);
    const std::vector<V3> pts = rec_.points();
    ASSERT_FALSE(pts.empty());
    // The straight macro (or its replacement) leaves the end along the vertical tool axis by its length.
    if (c.endKind == 20 || (c.holderFails && !c.replacementFails && !c.overhang)) {
      EXPECT_EQ(pts.front(), (V3{4.0, 0.0, 3.0}));
    }
    if (c.overhang) {
      EXPECT_EQ(pointNear({4.0, 0.0, 3.0}, 1e-9), -1) << "the replacement through the plate";
    }
    EXPECT_EQ(rec_.count(EmitEvent::kFlush), c.result == 0 ? 1 : 0);
    if (c.result == 0) {
      EXPECT_GT(radiusAboutX(pts.back()), 99.0) << "the final retract reaches the clearance";
    }
    rec_.failPointAt = -1;
  }
  s_.heightGrid = nullptr;
}

// The hooks and pending output changes that a run never sets: the approach hook turns the start macro
// into the ramp approach, the retract hook may move the retract's anchor, and the pending changes go out
// once, in their order, at the next segment only.
TEST_F(PathEmissionTest, HooksAndPendingOutput) {
  emitReset();
  static int approachAsked = 0;
  approachAsked = 0;
  EmitterHooks& h = emitterHooks();
  h.approach = [](const double*, const double*, const FiveAxisSettings&, const FacetModel*, MacroSettings&,
                  const PathPointList*) {
    ++approachAsked;
    return 0;
  };
  h.retract = [](double* end, double*, const FiveAxisSettings&, const FacetModel*, MacroSettings&,
                 const PathPointList*) { end[2] += 10.0; };
  h.feedPush = true;
  h.feedValue = 123.0;
  h.feedAlias = 3;
  h.feedPop = true;
  h.rmatLayer = true;
  h.rmatText = "rmat";
  PathShape path;
  path.add(row(0.0, 0.0, 3));
  path.gap({5.0, 0.0, 1.0});
  path.add(row(0.0, 40.0, 3));
  ASSERT_EQ(emit(path), 1);
  EXPECT_EQ(approachAsked, 2);
  EXPECT_FALSE(h.feedPush || h.feedPop || h.rmatLayer) << "cleared once applied";
  const std::vector<EmitEvent> pushes = rec_.of(EmitEvent::kPushFeed);
  ASSERT_GE(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].d, 123.0);
  EXPECT_EQ(pushes[0].i, 3);
  int pushed = 0;
  for (const EmitEvent& e : pushes) pushed += e.d == 123.0;
  EXPECT_EQ(pushed, 1) << "applied once";
  // The retract of the first segment leaves from its end raised by the hook.
  EXPECT_GE(pointNear({4.0, 0.0, 13.0}, 1e-9), 0);
}

// With the reduced feed on code set, every feed move of a path's own points first switches the reduced
// feed on for a point coded 'd' and off for the others; without it nothing is switched.
TEST_F(PathEmissionTest, ReducedFeedOnCode) {
  for (const std::int16_t on : {std::int16_t{1}, std::int16_t{0}}) {
    SCOPED_TRACE(on);
    emitReset();
    rec_.events.clear();
    s_.reducedFeedOnCode = on;
    PathShape shape;
    shape.add(row(0.0, 0.0, 4));
    PathListPtr path = shape.build();
    path->attrs[2].code = 'd';
    ASSERT_EQ(emitPath(path.get(), s_, &part_->m), 1);
    std::vector<double> switched;
    for (std::size_t n = 0; n < rec_.events.size(); ++n)
      if (rec_.events[n].kind == EmitEvent::kReducedFeed) {
        switched.push_back(rec_.events[n].d);
        // The next point is the feed move it was switched for.
        std::size_t k = n + 1;
        while (k < rec_.events.size() && rec_.events[k].kind != EmitEvent::kPoint) ++k;
        ASSERT_LT(k, rec_.events.size());
        EXPECT_EQ(rec_.events[k].v, (V3{2.0 * static_cast<double>(switched.size()), 0.0, 1.0}));
      }
    EXPECT_EQ(switched, on ? (std::vector<double>{0.0, 1.0, 0.0}) : std::vector<double>{});
  }
}

}  // namespace
}  // namespace kx
