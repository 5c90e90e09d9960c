#include "macro/macro_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collision/tool_engine.h"
#include "geom/tolerances.h"
#include "macro/emitter_state.h"
#include "macro/macro_execute.h"
#include "macro/path_emitter.h"
#include "tests/collision/lift_test_models.h"
#include "tests/macro/macro_test_support.h"

namespace kx {
namespace {

using test::P3;
using testing::Tri;

// A block of the given extent as twelve triangles.
std::vector<Tri> block(const P3& lo, const P3& hi) {
  const P3 c[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
                   {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
  const int f[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Tri> out;
  for (const auto& q : f) {
    out.push_back(Tri{c[q[0]], c[q[1]], c[q[2]]});
    out.push_back(Tri{c[q[0]], c[q[2]], c[q[3]]});
  }
  return out;
}

// The floor z = floorZ, and with a wall a tall block across the +X side of the origin.
std::unique_ptr<testing::TestModel> part(bool wall, double floorZ = 0.0) {
  std::vector<Tri> t = testing::levelSquareTris(floorZ);
  if (wall)
    for (const Tri& b : block({2.5, -2.0, floorZ}, {3.5, 2.0, 10.0})) t.push_back(b);
  auto m = std::make_unique<testing::TestModel>(t, testing::ballOf(1.0));
  m->m.lowestHeight = kEngineLowestHeight;
  m->m.highestHeight = kEngineHighestHeight;
  return m;
}

P3 axisOf(double b, double c) { return {std::cos(c) * std::sin(b), std::sin(c) * std::sin(b), std::cos(b)}; }

MacroPlacement placementOf(const P3& p1, const P3& a1, const P3& p2, const P3& a2) {
  MacroPlacement pl;
  for (int k = 0; k < 3; ++k) {
    pl.p1[k] = p1[static_cast<std::size_t>(k)];
    pl.a1[k] = a1[static_cast<std::size_t>(k)];
    pl.p2[k] = p2[static_cast<std::size_t>(k)];
    pl.a2[k] = a2[static_cast<std::size_t>(k)];
  }
  return pl;
}

P3 axisAt(const MacroPath* m, int i) { return m->axes[i]; }

class MacroPlaceTest : public test::MacroTest {
 protected:
  void SetUp() override {
    test::MacroTest::SetUp();
    emitterStateResetForTest();
    macroPlacementState() = MacroPlacementState{};
    macroSetFiveAxis(0);
    s_.stepMax = 1.0;  // the trace keeps a point at least every 1.0
  }
  void TearDown() override {
    macroPlacementState() = MacroPlacementState{};
    macroSetFiveAxis(0);
    emitterStateResetForTest();
    toolEngineSetOffset(0.0);
    test::MacroTest::TearDown();
  }
  FiveAxisSettings s_;
};

// The main road: kind 20 is the line of the start or end length along the tool axis, stamped with it;
// with five-axis macros every point carries a1 (kind 20 keeps the anchor's axis).
TEST_F(MacroPlaceTest, StraightAlongTheToolAxis) {
  auto floor = part(false);
  const P3 p1{1, 2, 3}, p2{0, 2, 3};
  for (bool fiveAxis : {false, true})
    for (const P3& a1 : {P3{0, 0, 1}, axisOf(0.6, 0.4)})
      for (int mode : {1, 2}) {
        SCOPED_TRACE(std::to_string(fiveAxis) + " " + std::to_string(a1[0]) + " " + std::to_string(mode));
        macroSetFiveAxis(fiveAxis ? 1 : 0);
        const MacroSettings settings = test::macroSettings(20, 2.0);
        const MacroSettings before = settings;
        MacroPathPtr m(macroPlaceCollisionFree(&floor->m, s_, mode, placementOf(p1, a1, p2, axisOf(0.5, 0.3)), settings,
                                               1, nullptr, 0));
        ASSERT_TRUE(m);
        ASSERT_EQ(m->count, 2);
        EXPECT_EQ(test::pointOf(m.get(), 0), p1);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(m->points[1][static_cast<std::size_t>(k)],
                      p1[static_cast<std::size_t>(k)] + 2.0 * a1[static_cast<std::size_t>(k)], 1e-12);
          EXPECT_NEAR(m->direction[k], a1[static_cast<std::size_t>(k)], 1e-15);
        }
        EXPECT_EQ(m->axes != nullptr, fiveAxis);
        if (fiveAxis) {
          for (int i = 0; i < m->count; ++i) EXPECT_EQ(axisAt(m.get(), i), a1) << i;
        }
        EXPECT_EQ(settings.macroCountA, before.macroCountA);
      }
}

// The rates of the last path segment: B and C of a1 less those of a2 over |p1 - p2|, C over the shorter
// way round (C -3.0 and 3.0 lie 2 pi - 6 apart, not 6); a vertical axis has no C and turns nothing in C.
TEST_F(MacroPlaceTest, AxisAngleRates) {
  const double l = 2.0;
  const P3 p1{0, 0, 0}, p2{-l, 0, 0};
  const struct {
    const char* name;
    P3 a1, a2;
    double b0, c0, dB, dC;
  } cases[] = {
      {"plain", axisOf(0.3, 0.2), axisOf(0.2, 0.1), 0.3, 0.2, 0.05, 0.05},
      {"wrap_c0", axisOf(0.5, -3.0), axisOf(0.5, 3.0), 0.5, -3.0 + 2.0 * kPi, 0.0, (2.0 * kPi - 6.0) / l},
      {"wrap_c1", axisOf(0.5, 3.0), axisOf(0.5, -3.0), 0.5, 3.0, 0.0, -(2.0 * kPi - 6.0) / l},
      {"vertical_a2", axisOf(0.4, 1.0), {0, 0, 1}, 0.4, 1.0, 0.2, 0.0},
      {"vertical_a1", {0, 0, 1}, axisOf(0.4, 1.0), 0.0, 1.0, -0.2, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double b0, c0, dB, dC;
    ASSERT_EQ(macroAxisAngleRates(placementOf(p1, c.a1, p2, c.a2), &b0, &c0, &dB, &dC), 1);
    EXPECT_NEAR(b0, c.b0, 1e-12);
    EXPECT_NEAR(c0, c.c0, 1e-12);
    EXPECT_NEAR(dB, c.dB, 1e-12);
    EXPECT_NEAR(dC, c.dC, 1e-12);
  }
  // A vertical a1 after a tilted a2: the turn goes on through the vertical to the other side of a2's plane.
  P3 axis;
  macroAxisAtDistance(1.0, placementOf(p1, {0, 0, 1}, p2, axisOf(0.4, 1.0)), axis.data());
  EXPECT_NEAR(std::acos(axis[2]), 0.2, 1e-12);
  EXPECT_NEAR(std::atan2(-axis[1], -axis[0]), 1.0, 1e-12);
  // Without a segment there are no rates, and the axis stays a1.
  double b0, c0, dB, dC;
  EXPECT_EQ(macroAxisAngleRates(placementOf(p1, axisOf(0.3, 0.2), p1, axisOf(0.2, 0.1)), &b0, &c0, &dB, &dC), 0);
  macroAxisAtDistance(3.0, placementOf(p1, axisOf(0.3, 0.2), p1, axisOf(0.2, 0.1)), axis.data());
  EXPECT_EQ(axis, axisOf(0.3, 0.2));
}

// Five-axis macros along a path: the axis keeps turning at the segment's rates with the 3-D length from
// the anchor, up to the first corner sharper than 45 degrees, and keeps the axis reached there.
TEST_F(MacroPlaceTest, AxesTurnUpToTheFirstSharpCorner) {
  const MacroPlacement pl = placementOf({0, 0, 0}, axisOf(0.3, 0.2), {-2, 0, 0}, axisOf(0.2, 0.1));
  auto expected = [](double s) { return axisOf(0.3 + 0.05 * s, 0.2 + 0.05 * s); };
  // An arc of kind 1 through the placement: no corner, every point turns.
  auto floor = part(false);
  macroSetFiveAxis(1);
  MacroSettings arcSettings = test::macroSettings(1, 5.0);
  MacroPathPtr arc(macroPlaceCollisionFree(&floor->m, s_, 2, pl, arcSettings, 1, nullptr, 0));
  ASSERT_TRUE(arc);
  ASSERT_GE(arc->count, 5);
  // A hand-made macro with a right angle at point 2.
  MacroPathPtr corner(macroPathCreate(2, 2, 5, false));
  const P3 pts[5] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
  for (int i = 0; i < 5; ++i) corner->points[i] = pts[i];
  corner->count = 5;
  ASSERT_EQ(macroAxesExtrapolate(corner.get(), pl), 1);
  for (const MacroPath* m : {arc.get(), corner.get()}) {
    // The corner found on its own.
    int k = m->count - 1;
    for (int j = 1; j + 1 < m->count; ++j) {
      const P3 d1 = test::sub(test::pointOf(m, j), test::pointOf(m, j - 1));
      const P3 d2 = test::sub(test::pointOf(m, j + 1), test::pointOf(m, j));
      if (test::dot(d1, d2) / (test::norm(d1) * test::norm(d2)) < std::cos(kPi / 4.0)) {
        k = j;
        break;
      }
    }
    if (m == corner.get()) {
      EXPECT_EQ(k, 2);
    }
    double s = 0.0;
    for (int i = 0; i < m->count; ++i) {
      if (i > 0 && i <= k) s += test::norm(test::sub(test::pointOf(m, i), test::pointOf(m, i - 1)));
      const P3 want = expected(s);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(m->axes[i][static_cast<std::size_t>(c)], want[static_cast<std::size_t>(c)], 1e-12) << i;
    }
  }
  // Existing axes stay as they are.
  MacroPathPtr carried(macroPathCreate(2, 2, 2, true));
  carried->points[0] = {0, 0, 0};
  carried->points[1] = {1, 0, 0};
  carried->axes[0] = carried->axes[1] = {0, 1, 0};
  carried->count = 2;
  ASSERT_EQ(macroAxesExtrapolate(carried.get(), pl), 1);
  EXPECT_EQ(axisAt(carried.get(), 1), (P3{0, 1, 0}));
}

// The clearance test: a macro through the wall is not clear, one beside it is; a macro read from a file is
// clear without a trace.
TEST_F(MacroPlaceTest, ClearOfPart) {
  auto walled = part(true);
  auto through = test::macroSettings(12, 5.0);
  const P3 p1{0, 0, 1.5};
  const struct {
    const char* name;
    P3 target;
    bool fileLines;
    int clear;
  } cases[] = {{"through", {5, 0, 1.5}, false, 0},
               {"beside", {0, -5, 1.5}, false, 1},
               {"through_file", {5, 0, 1.5}, true, 1},
               {"away", {-5, 0, 1.5}, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacroPathPtr m(macroBuild(2, p1.data(), p1.data(), through, 0, nullptr, 0, c.target.data()));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 2);
    if (c.fileLines) m->sourceLines = std::make_unique<MacroSourceLine>();
    EXPECT_EQ(macroClearOfPart(m.get(), s_, &walled->m), c.clear);
  }
  EXPECT_EQ(macroClearOfPart(nullptr, s_, &walled->m), 1);
  // A quad model: the macro's own points with their axes, free above the floor.
  testing::TestModel quads(testing::levelSquareQuad(0.0), testing::ballOf(1.0));
  MacroPathPtr m(macroBuild(2, p1.data(), p1.data(), through, 0, nullptr, 0, P3{5, 0, 1.5}.data()));
  EXPECT_EQ(macroClearOfPart(m.get(), s_, &quads.m), 1);
}

// A straight macro across a wall 0.5 thick and 5 high: the trace, clamped onto the macro, is a straight line
// that thinning cuts down to its two ends once the maximum step exceeds the macro's length. The moves between
// the kept points are what is tested, so the wall is found whatever the step; beside the wall the macro is clear.
TEST_F(MacroPlaceTest, ThinWallIsFoundAtEveryMaximumStep) {
  std::vector<Tri> t = testing::levelSquareTris(0.0);
  for (const Tri& b : block({2.75, -2.0, 0.0}, {3.25, 2.0, 5.0})) t.push_back(b);
  testing::TestModel walled(t, testing::ballOf(1.0));
  walled.m.lowestHeight = kEngineLowestHeight;
  walled.m.highestHeight = kEngineHighestHeight;
  auto straight = test::macroSettings(12, 8.0);
  const P3 p1{0, 0, 1.5};
  for (const double stepMax : {1.0, 10.0}) {
    SCOPED_TRACE(stepMax);
    s_.stepMax = stepMax;
    for (const auto& [target, clear] : {std::pair{P3{8, 0, 1.5}, 0}, std::pair{P3{0, -8, 1.5}, 1}}) {
      MacroPathPtr m(macroBuild(2, p1.data(), p1.data(), straight, 0, nullptr, 0, target.data()));
      ASSERT_TRUE(m);
      EXPECT_EQ(macroClearOfPart(m.get(), s_, &walled.m), clear) << target[0] << " " << target[1];
    }
  }
}

// The five-axis search for an end macro: without the wall the first candidate p1 + L u is taken; with the
// wall in its way a turned candidate whose straight macro is clear; with the part above p1 everywhere no
// candidate passes and the end macro falls back to the vertical line.
TEST_F(MacroPlaceTest, FiveAxisSearch) {
  FiveAxisMacroSettings f;
  f.end.on = 1;
  macroPlacementState().fiveAxis = &f;
  const P3 p1{0, 0, 1.5}, p2{-1, 0, 1.5}, up{0, 0, 1};
  const MacroPlacement pl = placementOf(p1, up, p2, up);
  const MacroSettings settings = test::macroSettings(20, 5.0);
  {
    SCOPED_TRACE("free");
    auto floor = part(false);
    MacroPathPtr m(macroPlaceCollisionFree(&floor->m, s_, 2, pl, settings, 0, nullptr, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 12);
    ASSERT_EQ(m->count, 2);
    const P3 t0{5, 0, 1.5};
    EXPECT_LT(test::norm(test::sub(test::pointOf(m.get(), 1), t0)), 1e-9);
  }
  {
    SCOPED_TRACE("wall");
    auto walled = part(true);
    MacroPathPtr m(macroPlaceCollisionFree(&walled->m, s_, 2, pl, settings, 0, nullptr, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 12);
    ASSERT_EQ(m->count, 2);
    const P3 t = test::pointOf(m.get(), 1);
    EXPECT_GT(test::norm(test::sub(t, P3{5, 0, 1.5})), 1.0);
    EXPECT_NEAR(std::hypot(t[0], t[1]), 5.0, 1e-9) << "turned about the tool axis";
    EXPECT_NEAR(t[2], 1.5, 1e-9);
    EXPECT_EQ(macroClearOfPart(m.get(), s_, &walled->m), 1);
  }
  {
    SCOPED_TRACE("buried");
    auto high = part(false, 1.0);
    MacroPathPtr m(macroPlaceCollisionFree(&high->m, s_, 2, pl, settings, 0, nullptr, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 0);
    ASSERT_EQ(m->count, 2);
    EXPECT_LT(test::norm(test::sub(test::pointOf(m.get(), 1), P3{0, 0, 6.5})), 1e-12);
  }
}

}  // namespace
}  // namespace kx
