#include "macro/link_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collision/tool_engine.h"
#include "geom/vec3.h"
#include "macro/link_trace.h"
#include "macro/move_output.h"
#include "orient/orient_state.h"
#include "tests/collision/lift_test_models.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::EmitEvent;
using test::V3;
using testing::Tri;

// The assembly check's stand-in: a tool point closer to the X axis than `radius` collides.
struct AxisCylinder {
  double radius = 0.0;
  double shell = 0.0, shellReach = 0.0;  // a tool point within shellReach of the radius shell collides too
  static AxisCylinder& current() {
    static AxisCylinder c;
    return c;
  }
  static bool collides(const double* p) {
    const double r = std::hypot(p[1], p[2]);
    return r < current().radius || std::fabs(r - current().shell) < current().shellReach;
  }
};

std::vector<Tri> flatBox() { return testing::levelSquareTris(0.0); }

// The flat box with a ridge of height 3 across x = 5.
std::vector<Tri> ridgeBox() {
  std::vector<Tri> t = testing::levelSquareTris(0.0);
  const V3 a{4, -50, 0}, b{4, 50, 0}, c{5, -50, 3}, d{5, 50, 3}, e{6, -50, 0}, f{6, 50, 0};
  t.push_back(Tri{a, c, d});
  t.push_back(Tri{a, d, b});
  t.push_back(Tri{c, e, f});
  t.push_back(Tri{c, f, d});
  return t;
}

class LinkPassesTest : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    AxisCylinder::current() = AxisCylinder{};
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double p[3], const double*, int*) { return AxisCylinder::collides(p) ? -2 : 1; };
    c.checkWithContact = [](const double p[3], const double*, double*, HolderHit*, std::int64_t) {
      return AxisCylinder::collides(p) ? -2 : 1;
    };
    c.toolLengthRecord = [](const double*, const double*, int, int code) { return code; };
    linkCurveSetStepLength(0.0);
    s_.linkMode = 2;
    s_.clearancePlane = 100.0;
    s_.safetyDistance = 5.0;
    s_.cutterRadius = 1.0;
    s_.stepMax = 2.0;
    s_.stepMin = 0.005;
    s_.nearLinkTries = 1;  // near links: the straight segment only
    s_.macro.macroInAngle = 10.0 * 3.14159265358979323846 / 180.0;
  }
  void TearDown() override {
    orientState().checks = defaultAssemblyChecks();
    toolEngineSetMacroFlag(1);
    toolEngineSetOffset(0.0);
    test::EmitTest::TearDown();
  }
  // The tool standing at p with the axis, which the link keeps; nothing recorded yet.
  void standAt(const V3& p, const V3& axis = {0.0, 0.0, 1.0}) {
    emitMoveWithAxis(p.data(), axis.data(), 1);
    vec3Copy(emitterState().position.linkAxis, axis.data());
    rec_.events.clear();
    rec_.pointCalls = 0;
  }
  static std::unique_ptr<testing::TestModel> model(const std::vector<Tri>& tris) {
    auto m = std::make_unique<testing::TestModel>(tris, testing::ballOf(1.0));
    m->m.lowestHeight = kEngineLowestHeight;
    m->m.highestHeight = kEngineHighestHeight;
    return m;
  }
  void expectBalanced() const {
    EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin), rec_.count(EmitEvent::kLayerEnd));
    const std::vector<EmitEvent> infeed = rec_.of(EmitEvent::kInfeedFeed);
    if (!infeed.empty()) {
      EXPECT_EQ(infeed.back().i, 0) << "the infeed feed is left on";
    }
  }

  FiveAxisSettings s_;
};

// Near links over the flat box and the ridge: which way the tool goes and how, in trace mode 0 (the drive
// lifts the trace) and 2 (the trace clamped onto the segment, as a fillet run sets it: the ridge must still
// send the link through the clearance, never across it at the segment's height).
TEST_F(LinkPassesTest, NearLinkTable) {
  const struct {
    const char* name;
    bool ridge;
    V3 target;
    int mark114;  // a traced straight link
    bool viaClearance;
    bool finalMove;         // a feed move after the trace to the target's height
    bool sinksWhenClamped;  // the segment itself runs into the part: clamped onto it the trace is refused
  } cases[] = {{"at_target", false, {0.0005, 0.0, 1.0}, 0, false, false, false},
               {"flat", false, {10.0, 0.0, 1.0}, 1, false, false, false},
               {"ridge", true, {10.0, 0.0, 1.0}, 0, true, false, false},
               {"lower_target", false, {10.0, 0.0, 0.5}, 1, false, true, true}};
  for (const std::int16_t traceMode : {std::int16_t{0}, std::int16_t{2}})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " trace mode " + std::to_string(traceMode));
      s_.traceMode = traceMode;
      rec_.events.clear();
      emitterStateResetForTest();
      auto part = model(c.ridge ? ridgeBox() : flatBox());
      standAt({0.0, 0.0, 1.0});
      const V3 next{c.target[0] + 1.0, c.target[1], c.target[2]};
      ASSERT_EQ(linkFindCollisionFreeMacro(c.target.data(), next.data(), 1, s_, &part->m), 0);
      expectBalanced();
      // Regression: a traced link switched the engine's vertex pass off for every later drive.
      EXPECT_EQ(toolEngineSettings().vertexPass, 1);
      const std::vector<V3> pts = rec_.points();
      const bool refused = c.sinksWhenClamped && traceMode == 2;
      EXPECT_EQ(rec_.count(EmitEvent::kLayerMark, 114), refused ? 0 : c.mark114);
      const bool viaClearance = c.viaClearance || refused;
      EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 64) > 0, viaClearance);
      if (std::string(c.name) == "at_target") {
        EXPECT_TRUE(pts.empty());
        continue;
      }
      ASSERT_FALSE(pts.empty());
      // The drive ends within its parameter tolerance of the profile's end.
      EXPECT_LT(test::dist(pts.back(), c.target), 1e-4);
      if (viaClearance) {
        double outmost = 0.0;
        for (const V3& p : pts) outmost = std::max(outmost, std::hypot(p[1], p[2]));
        EXPECT_NEAR(outmost, 100.0, 1e-9) << "out to the clearance about X";
        continue;
      }
      // The trace: feed moves at the infeed feed, no longer than the maximum step, resting on the box
      // (a ball of radius 1 on the level z = 0 stands at z = 1).
      bool infeed = false;
      V3 last{0.0, 0.0, 1.0};
      int traced = 0;
      for (const EmitEvent& e : rec_.events) {
        if (e.kind == EmitEvent::kInfeedFeed) infeed = e.i == 1;
        if (e.kind != EmitEvent::kPoint) continue;
        EXPECT_EQ(e.i, 1);
        if (infeed) {
          ++traced;
          EXPECT_NEAR(e.v[2], 1.0, 1e-9);
          EXPECT_LE(test::dist(last, e.v), s_.stepMax + 1e-9);
        }
        last = e.v;
      }
      EXPECT_GE(traced, 5);
      if (c.finalMove) {
        ASSERT_GE(pts.size(), 2u);
        EXPECT_LT(test::dist(pts[pts.size() - 2], V3{10.0, 0.0, 1.0}), 1e-4);
        EXPECT_EQ(pts.back(), c.target);
        EXPECT_EQ(rec_.events.back().kind, EmitEvent::kPoint) << "after the infeed feed is off";
      }
    }
}

// The smooth link curve between passes 10 apart: the trace follows the half-circle cubic over the box.
TEST_F(LinkPassesTest, NearLinkAlongTheSmoothCurve) {
  auto part = model(flatBox());
  s_.nearLinkTries = 2;
  emitMove(V3{-1.0, 0.0, 1.0}.data(), 1);
  standAt({0.0, 0.0, 1.0});
  const V3 target{0.0, 10.0, 1.0}, next{-1.0, 10.0, 1.0};
  // The curve marks the engine for its own trace only: the flag comes back as it was.
  toolEngineSetMacroFlag(0);
  ASSERT_EQ(linkFindCollisionFreeMacro(target.data(), next.data(), 1, s_, &part->m), 0);
  EXPECT_EQ(toolEngineSettings().vertexPass, 0);
  EXPECT_EQ(rec_.count(EmitEvent::kLayerMark, 113), 1);
  EXPECT_EQ(rec_.count(EmitEvent::kLayerMark, 114), 0);
  double farthest = 0.0;
  for (const V3& p : rec_.points()) {
    farthest = std::max(farthest, p[0]);
    EXPECT_NEAR(p[2], 1.0, 1e-9);
  }
  EXPECT_NEAR(farthest, 5.0, 0.02);
  EXPECT_LT(test::dist(rec_.points().back(), target), 1e-4);
  expectBalanced();
}

// A failing move inside a link leaves no infeed feed on, no layer open and the reduced feed as it was.
TEST_F(LinkPassesTest, FailuresLeaveTheOutputStateAsItWas) {
  auto part = model(flatBox());
  const V3 target{10.0, 0.0, 1.0}, next{11.0, 0.0, 1.0};
  {
    SCOPED_TRACE("traced");
    standAt({0.0, 0.0, 1.0});
    rec_.failPointAt = 2;
    EXPECT_EQ(linkFindCollisionFreeMacro(target.data(), next.data(), 1, s_, &part->m), -3);
    EXPECT_EQ(rec_.count(EmitEvent::kInfeedFeed, 1), 1);
    expectBalanced();
  }
  {
    SCOPED_TRACE("plain");
    linkSetCollisionResolution(0);
    for (int failAt : {0, 1, 3}) {
      standAt({0.0, 0.0, 30.0});
      rec_.failPointAt = failAt;
      EXPECT_EQ(linkViaClearance(s_, &part->m, target.data(), 100.0, 0.0), -3) << failAt;
      EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 64), 1);
      expectBalanced();
    }
    linkSetCollisionResolution(1);
  }
  {
    SCOPED_TRACE("plane");
    s_.linkMode = 0;
    standAt({0.0, 0.0, 30.0});
    rec_.failPointAt = -1;
    rec_.reducedForced = 1;
    AxisCylinder::current().radius = 200.0;  // the start is in collision: the plane resolution fails
    EXPECT_EQ(linkViaClearance(s_, &part->m, target.data(), 100.0, 0.0), -4);
    AxisCylinder::current().radius = 0.0;
    const std::vector<EmitEvent> reduced = rec_.of(EmitEvent::kReducedFeed);
    ASSERT_EQ(reduced.size(), 2u);
    EXPECT_EQ(reduced.front().d, 0.0);
    EXPECT_EQ(reduced.back().d, 1.0);
    EXPECT_EQ(rec_.count(EmitEvent::kLayerBegin, 64), 1);
    expectBalanced();
  }
}

// With a clearance-arc step of 0 (refused, the default step taken) a link to the other side of the
// X axis goes round the part, resolved and plain: no straight move passes through it.
TEST_F(LinkPassesTest, LinkAcrossTheAxisGoesRound) {
  auto part = model({});
  AxisCylinder::current().radius = 20.0;
  s_.macro.macroInAngle = 0.0;
  const V3 start{-10.0, 0.0, 26.0}, target{10.0, 0.0, -26.0};
  for (int resolved : {1, 0}) {
    SCOPED_TRACE(resolved ? "resolved" : "plain");
    linkSetCollisionResolution(resolved);
    standAt(start);
    vec3Copy(emitterState().position.linkAxis, V3{0.0, 0.0, -1.0}.data());
    ASSERT_EQ(linkFindCollisionFreeMacro(target.data(), target.data(), 0, s_, &part->m), 0);
    std::vector<V3> pts = rec_.points();
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.back(), target);
    pts.insert(pts.begin(), start);
    double side = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
      side = std::max(side, std::fabs(pts[i][1]));
      for (int k = 0; k <= 100; ++k) {
        const double t = k / 100.0;
        const V3 p{pts[i - 1][0] + t * (pts[i][0] - pts[i - 1][0]), pts[i - 1][1] + t * (pts[i][1] - pts[i - 1][1]),
                   pts[i - 1][2] + t * (pts[i][2] - pts[i - 1][2])};
        ASSERT_FALSE(AxisCylinder::collides(p.data())) << "move " << i << " at " << t;
      }
    }
    EXPECT_GT(side, 90.0) << "round the axis";
    expectBalanced();
  }
  linkSetCollisionResolution(1);
}

// With the collision resolution off the plain retract and link still take only a free way: a thin shell about
// X at radius 50 (the ball of radius 1 reaches it from 1 off) lies across the radial move from radius 10 to the
// clearance at 100. Both are refused before anything goes out (the retract with the unsolvable-retract
// message); without the shell they reach the clearance and, the link, the target.
TEST_F(LinkPassesTest, PlainClearanceMovesTestTheirWay) {
  auto part = model({});
  linkSetCollisionResolution(0);
  const V3 target{10.0, 0.0, 10.0};
  for (const bool link : {false, true})
    for (const bool shell : {true, false}) {
      SCOPED_TRACE(std::string(link ? "link" : "retract") + (shell ? " shell" : " free"));
      AxisCylinder::current().shell = shell ? 50.0 : 0.0;
      AxisCylinder::current().shellReach = shell ? 1.0 : 0.0;
      capture_.log.records.clear();
      standAt({0.0, 0.0, 10.0});
      const int r = link ? linkViaClearance(s_, &part->m, target.data(), 100.0, 0.0) : retractToClearancePlain(s_);
      expectBalanced();
      if (shell) {
        EXPECT_EQ(r, -2);
        EXPECT_EQ(rec_.count(EmitEvent::kPoint), 0);
        if (!link) {
          ASSERT_EQ(messages().size(), 1u);
          EXPECT_EQ(messages()[0].rfind("5501", 0), 0u) << messages()[0];
        }
        continue;
      }
      EXPECT_GE(r, 0);
      const std::vector<V3> pts = rec_.points();
      ASSERT_FALSE(pts.empty());
      double outmost = 0.0;
      for (const V3& p : pts) outmost = std::max(outmost, std::hypot(p[1], p[2]));
      EXPECT_NEAR(outmost, 100.0, 1e-9);
      if (link) {
        EXPECT_EQ(pts.back(), target);
      }
      EXPECT_TRUE(messages().empty());
    }
  linkSetCollisionResolution(1);
}

// The lift over a segment at the clearance less the approach distance (here z = 0): the ball of radius 1
// rests 1 above the flat box and 4 above the ridge's top line (as sampled), less the reference offset.
TEST_F(LinkPassesTest, LiftOverSegment) {
  s_.clearancePlane = 5.0;
  s_.safetyDistance = 5.0;
  const struct {
    const char* name;
    bool ridge;
    double referenceOffset, lift;
    int result;
  } cases[] = {{"flat", false, 0.0, 1.0, 1},
               {"ridge", true, 0.0, 4.0, 1},
               {"ridge_offset", true, 0.5, 3.5, 1},
               {"flat_offset_above", false, 2.0, 0.0, 0}};
  const V3 from{0.0, 0.0, 40.0}, to{10.0, 0.0, -7.0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto part = model(c.ridge ? ridgeBox() : flatBox());
    part->cutter.bottomOffset = c.referenceOffset;
    double lift = -1.0;
    EXPECT_EQ(linkLiftOverSegment(from.data(), s_, to.data(), &part->m, &lift), c.result);
    // The trace samples the ridge's top within the model's clearance, never above it.
    EXPECT_NEAR(lift, c.lift, part->m.clearance);
    EXPECT_LE(lift, c.lift + 1e-9);
  }
  testing::TestModel bare(flatBox(), testing::ballOf(1.0));
  bare.m.cutter = nullptr;
  double lift = -1.0;
  EXPECT_EQ(linkLiftOverSegment(from.data(), s_, to.data(), &bare.m, &lift), -4);
}

// With the axis-change switch a near link whose axis must turn on the spot loops once round a circle
// from the tool's place, its axis turning to the link axis; without a direction of travel there is no
// circle and the link fails with its message.
TEST_F(LinkPassesTest, AxisChangeOnTheSpot) {
  auto part = model(flatBox());
  s_.nearAxisLink = 1;
  s_.circularLinkRadius = 2.0;  // circle radius
  s_.circularLinkAngle = 0.0;   // no lift of the middle
  const V3 turned{0.0, 0.6, 0.8};
  emitMove(V3{-1.0, 0.0, 1.0}.data(), 1);
  standAt({0.0, 0.0, 1.0});
  vec3Copy(emitterState().position.linkAxis, turned.data());
  ASSERT_EQ(linkFindCollisionFreeMacro(V3{0.0, 0.0, 1.0}.data(), V3{1.0, 0.0, 1.0}.data(), 1, s_, &part->m), 0);
  const std::vector<V3> pts = rec_.points();
  ASSERT_GE(pts.size(), 30u);
  // On (and between) the points of a circle of radius 2 through the start: nothing farther than its
  // diameter, and a point near the far side.
  double farthest = 0.0;
  for (const V3& p : pts) farthest = std::max(farthest, test::dist(p, V3{0.0, 0.0, 1.0}));
  EXPECT_LE(farthest, 4.0 + 1e-9);
  EXPECT_GT(farthest, 3.99);
  EXPECT_EQ(rec_.pointAxes().back(), turned);

  rec_.events.clear();
  emitterStateResetForTest();
  standAt({0.0, 0.0, 1.0});
  vec3Copy(emitterState().position.linkAxis, turned.data());
  EXPECT_EQ(linkFindCollisionFreeMacro(V3{0.0, 0.0, 1.0}.data(), V3{1.0, 0.0, 1.0}.data(), 1, s_, &part->m), -1);
  EXPECT_TRUE(rec_.points().empty());
  bool said = false;
  for (const std::string& m : messages()) said = said || m.rfind("6103", 0) == 0;
  EXPECT_TRUE(said);
}

PathListPtr line(const std::vector<V3>& pts, bool axes) {
  PathListPtr p(pathListCreate(static_cast<int>(pts.size()) + 1, axes));
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListAppend(p.get(), static_cast<double>(i), pts[i].data(), PointAttr{}, nullptr, 0);
  return p;
}

std::vector<int> livePoints(const PathPointList& p) {
  std::vector<int> out;
  for (int i = 0; i < p.count; ++i)
    if (p.attrs[i].kind != kKindRemoved) out.push_back(i);
  return out;
}

// A straight line with noise below the tolerance keeps only its ends when it is shorter than the length
// limit; a longer one keeps neighbours no farther apart than the limit.
TEST(PathReduceCollinear, StraightLines) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-0.004, 0.004);
  const struct { double length, maxLength; } cases[] = {{5.0, 10.0}, {50.0, 4.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<V3> pts;
    for (double x = 0.0; x <= c.length + 1e-9; x += 0.1) pts.push_back({x, noise(rng), noise(rng)});
    PathListPtr p = line(pts, false);
    pathReduceCollinear(p.get(), c.maxLength, 0.01);
    const std::vector<int> live = livePoints(*p);
    ASSERT_GE(live.size(), 2u);
    EXPECT_EQ(live.front(), 0);
    EXPECT_EQ(live.back(), p->count - 1);
    if (c.length < c.maxLength) {
      EXPECT_EQ(live.size(), 2u);
    }
    for (std::size_t i = 1; i < live.size(); ++i)
      EXPECT_LE(test::dist(pts[static_cast<std::size_t>(live[i - 1])], pts[static_cast<std::size_t>(live[i])]),
                c.maxLength);
    EXPECT_LT(live.size(), pts.size() / 4);
  }
  // A corner is kept.
  PathListPtr corner = line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}, false);
  pathReduceCollinear(corner.get(), 10.0, 0.01);
  EXPECT_EQ(livePoints(*corner), (std::vector<int>{0, 2, 4}));
}

// linkPathReduce keeps a point of the line whose tool axis turns by more than the limit.
TEST(PathReduceCollinear, LinkReduceKeepsAxisTurns) {
  std::vector<V3> pts;
  for (int i = 0; i <= 20; ++i) pts.push_back({0.1 * i, 0.0, 0.0});
  const double cosLimit = std::cos(5.0 * 3.14159265358979323846 / 180.0);
  for (double turnDeg : {0.0, 4.0, 20.0}) {
    SCOPED_TRACE(turnDeg);
    PathListPtr p = line(pts, true);
    for (int i = 0; i < p->count; ++i) vec3Copy(p->axis(i), V3{0.0, 0.0, 1.0}.data());
    const double a = turnDeg * 3.14159265358979323846 / 180.0;
    vec3Copy(p->axis(10), V3{std::sin(a), 0.0, std::cos(a)}.data());
    linkPathReduce(p.get(), 10.0, 0.01, cosLimit);
    const std::vector<int> live = livePoints(*p);
    const bool kept = std::find(live.begin(), live.end(), 10) != live.end();
    EXPECT_EQ(kept, turnDeg > 5.0);
    if (turnDeg < 5.0) {
      EXPECT_EQ(live, (std::vector<int>{0, 20}));
    }
  }
}

}  // namespace
}  // namespace kx
