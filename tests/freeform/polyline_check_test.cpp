#include "freeform/polyline_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "freeform/freeform_debug.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Flags = std::vector<std::int32_t>;

CorridorPtr corridor(const Vec& t, const Vec& lower, const Vec& upper) {
  const auto n = static_cast<std::int32_t>(t.size());
  CorridorPtr c(freeLineCorridorCreate(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    c->param[i] = t[k];
    c->lower[i] = lower[k];
    c->upper[i] = upper[k];
  }
  return c;
}

Vec polyline(const std::vector<std::pair<double, double>>& xy) {
  Vec p;
  for (const auto& [x, y] : xy) p.insert(p.end(), {x, y, 0.0});
  return p;
}

std::int32_t count(const Vec& p) { return static_cast<std::int32_t>(p.size() / 3); }

// Both switch settings: the iteration dumps hand the polyline to the (empty) dump hook and change nothing.
class WithAndWithoutDumps : public ::testing::Test {
 protected:
  void TearDown() override { freeFormDebugSwitches() = FreeFormDebugSwitches{}; }
  template <class F>
  void both(F check) {
    for (int dumps = 0; dumps < 2; ++dumps) {
      freeFormDebugSwitches().iterationDumps = dumps;
      SCOPED_TRACE(dumps ? "iteration dumps on" : "iteration dumps off");
      check();
    }
  }
};

using CorridorCheckPolyline = WithAndWithoutDumps;

TEST_F(CorridorCheckPolyline, StrictLimitsEndSnappingAndInterpolatedLimits) {
  // Samples 0 .. 4, lower 0, upper 2 except a raised upper of 4 at sample 3.
  CorridorPtr c = corridor({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, {2, 2, 2, 4, 2});
  // `listed`: the result with a violation list, where only crossings and the value at t[i0] are recorded,
  // so a polyline that touches a limit inside the range records nothing.
  const struct {
    const char* name;
    Vec line;
    std::int32_t i0, i1;
    int inside, listed;
  } cases[] = {
      {"inside", polyline({{0, 1}, {4, 1}}), 0, 4, 1, 1},
      {"starts 5e-5 after t[i0]: snapped", polyline({{5e-5, 1}, {4, 1}}), 0, 4, 1, 1},
      {"starts 2e-4 after t[i0]", polyline({{2e-4, 1}, {4, 1}}), 0, 4, 0, 0},
      {"ends 5e-5 before t[i1]: snapped", polyline({{0, 1}, {4 - 5e-5, 1}}), 0, 4, 1, 1},
      {"ends 2e-4 before t[i1]", polyline({{0, 1}, {4 - 2e-4, 1}}), 0, 4, 0, 0},
      {"reaches beyond both ends", polyline({{-3, 1}, {9, 1}}), 0, 4, 1, 1},
      {"touches the upper limit at sample 2", polyline({{0, 1}, {2, 2}, {4, 1}}), 0, 4, 0, 1},
      {"comes close to it", polyline({{0, 1}, {2, 1.999}, {4, 1}}), 0, 4, 1, 1},
      {"touches the lower limit at sample 0", polyline({{0, 0}, {1, 1}, {4, 1}}), 0, 4, 0, 0},
      {"the same outside the checked samples", polyline({{0, 0}, {1, 1}, {4, 1}}), 1, 4, 1, 1},
      // Between samples 2 and 3 the upper limit rises from 2 to 4: 2.9 at 2.5 is under the line (3.0).
      {"under an interpolated limit", polyline({{0, 1}, {2, 1.5}, {2.5, 2.9}, {3, 1.5}, {4, 1}}), 0, 4, 1, 1},
      {"over an interpolated limit between samples", polyline({{0, 1}, {2, 1.5}, {2.5, 3.1}, {3, 1.5}, {4, 1}}), 0, 4,
       0, 0},
      {"outside only beyond the checked samples", polyline({{0, 1}, {2, 1.5}, {2.5, 3.1}, {3, 1.5}, {4, 1}}), 0, 2, 1,
       1},
  };
  both([&] {
    for (const auto& k : cases) {
      EXPECT_EQ(corridorCheckPolyline(*c, k.line.data(), count(k.line), k.i0, k.i1), k.inside) << k.name;
      CorridorViolations v;
      EXPECT_EQ(corridorCheckPolyline(*c, k.line.data(), count(k.line), k.i0, k.i1, &v), k.listed) << k.name;
      if (k.listed == 1) {
        EXPECT_EQ(v.count(), 0) << k.name;
      }
    }
  });
  // The caller's polyline is not changed by the snapping.
  const Vec line = polyline({{5e-5, 1}, {4 - 5e-5, 1}});
  const Vec copy = line;
  EXPECT_EQ(corridorCheckPolyline(*c, line.data(), 2, 0, 4), 1);
  EXPECT_EQ(line, copy);
}

TEST_F(CorridorCheckPolyline, RefusesBadRanges) {
  CorridorPtr c = corridor({0, 1, 2}, {0, 0, 0}, {2, 2, 2});
  const Vec line = polyline({{0, 1}, {2, 1}});
  CorridorViolations v;
  v.kinds = {1};
  v.points = {0, 0};
  EXPECT_EQ(corridorCheckPolyline(*c, line.data(), 2, 0, 3, &v), 0);  // i1 past the last sample
  EXPECT_EQ(v.count(), 0);
  EXPECT_EQ(corridorCheckPolyline(*c, line.data(), 2, -1, 2), 0);
  EXPECT_EQ(corridorCheckPolyline(*c, line.data(), 2, 2, 1), 0);
  EXPECT_EQ(corridorCheckPolyline(*c, line.data(), 1, 0, 2), 0);
  EXPECT_EQ(corridorCheckPolyline(*c, nullptr, 2, 0, 2), 0);
  EXPECT_EQ(corridorCheckPolyline(*c, line.data(), 2, 1, 1), 1);  // one sample, no interval
}

TEST_F(CorridorCheckPolyline, RecordsEachCrossingAtTheMiddleOfItsOverlap) {
  CorridorPtr c = corridor({0, 2, 4}, {0, 0, 0}, {2, 2, 2});
  both([&] {
    // Up through the upper limit between x 1 and 1.5, back down between 2.5 and 3.
    const Vec line = polyline({{0, 1}, {1, 1}, {1.5, 3}, {2.5, 3}, {3, 1}, {4, 1}});
    CorridorViolations v;
    EXPECT_EQ(corridorCheckPolyline(*c, line.data(), count(line), 0, 2, &v), 0);
    EXPECT_EQ(v.points, (Vec{1.25, 2.0, 2.75, 2.0}));
    EXPECT_EQ(v.kinds, (Flags{2, 2}));

    // Down through the lower limit and back: kind 1.
    const Vec dip = polyline({{0, 1}, {1, 1}, {1.5, -1}, {2.5, -1}, {3, 1}, {4, 1}});
    EXPECT_EQ(corridorCheckPolyline(*c, dip.data(), count(dip), 0, 2, &v), 0);
    EXPECT_EQ(v.points, (Vec{1.25, 0.0, 2.75, 0.0}));
    EXPECT_EQ(v.kinds, (Flags{1, 1}));

    // A polyline inside gives 1 and an empty list.
    const Vec inside = polyline({{0, 1}, {4, 1.5}});
    EXPECT_EQ(corridorCheckPolyline(*c, inside.data(), count(inside), 0, 2, &v), 1);
    EXPECT_EQ(v.count(), 0);
  });
}

TEST_F(CorridorCheckPolyline, AnOddCountIsClosedAtTheLastSampleWithThePreviousKind) {
  CorridorPtr c = corridor({0, 1, 2}, {0, 0, 0}, {2, 2, 2});
  both([&] {
    // Leaves through the upper limit and stays out: one crossing, closed at t = 2 with y 3.
    const Vec up = polyline({{0, 1}, {1, 1}, {1.5, 3}, {2, 3}});
    CorridorViolations v;
    EXPECT_EQ(corridorCheckPolyline(*c, up.data(), count(up), 0, 2, &v), 0);
    EXPECT_EQ(v.points, (Vec{1.25, 2.0, 2.0, 3.0}));
    EXPECT_EQ(v.kinds, (Flags{2, 2}));

    // Starts below the lower limit (recorded at t[i0]) and comes back in: an even count, no closing.
    const Vec below = polyline({{0, -1}, {0.5, 1}, {2, 1}});
    EXPECT_EQ(corridorCheckPolyline(*c, below.data(), count(below), 0, 2, &v), 0);
    EXPECT_EQ(v.points, (Vec{0.0, -1.0, 0.25, 0.0}));
    EXPECT_EQ(v.kinds, (Flags{1, 1}));

    // Starts above the upper limit and stays out: recorded at t[i0], closed with kind 2.
    const Vec above = polyline({{0, 3}, {2.5, 3}});
    EXPECT_EQ(corridorCheckPolyline(*c, above.data(), count(above), 0, 2, &v), 0);
    EXPECT_EQ(v.points, (Vec{0.0, 3.0, 2.0, 3.0}));
    EXPECT_EQ(v.kinds, (Flags{2, 2}));
  });
}

// Regression: the list had room for 5 points per corridor interval; a dense polyline crossing a limit
// many times in one interval wrote past its end.
TEST_F(CorridorCheckPolyline, ADenseWavyPolylineRecordsEveryCrossing) {
  CorridorPtr c = corridor({0, 10}, {0, 0}, {2, 2});
  for (int kind : {1, 2}) {
    // 200 segments, each from inside to beyond the limit of `kind` or back.
    std::vector<std::pair<double, double>> xy;
    for (int k = 0; k <= 200; ++k) {
      const bool out = k % 2 == 1;
      xy.push_back({10.0 * k / 200.0, kind == 2 ? (out ? 2.5 : 1.0) : (out ? -0.5 : 1.0)});
    }
    const Vec line = polyline(xy);
    CorridorViolations v;
    EXPECT_EQ(corridorCheckPolyline(*c, line.data(), count(line), 0, 1, &v), 0);
    ASSERT_EQ(v.count(), 200) << kind;
    for (std::int32_t k = 0; k < 200; ++k) {
      EXPECT_EQ(v.kinds[static_cast<std::size_t>(k)], kind) << k;
      // The middle of segment k.
      EXPECT_NEAR(v.points[2 * static_cast<std::size_t>(k)], 10.0 * (k + 0.5) / 200.0, 1e-12) << k;
    }
  }
}

TEST_F(CorridorCheckPolyline, AVerticalStepOnASampleIsOneCrossing) {
  CorridorPtr c = corridor({0, 1, 2}, {0, 0, 0}, {2, 2, 2});
  // Jumps from 1 to 3 exactly at sample 1, then stays out: one crossing (not one per interval), closed.
  const Vec step = polyline({{0, 1}, {1, 1}, {1, 3}, {2, 3}});
  EXPECT_EQ(corridorCheckPolyline(*c, step.data(), count(step), 0, 2), 0);
  CorridorViolations v;
  EXPECT_EQ(corridorCheckPolyline(*c, step.data(), count(step), 0, 2, &v), 0);
  EXPECT_EQ(v.points, (Vec{1.0, 2.0, 2.0, 3.0}));
  EXPECT_EQ(v.kinds, (Flags{2, 2}));
}

}  // namespace
}  // namespace kx
