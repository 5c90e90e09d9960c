/*
 * Tests the axis angle list: building it from a section of path points, inserting interpolated
 * entries, growing the storage, and reading one column with the C angles unwrapped. Lists come
 * from small sections built here, with bounds overwritten so interpolation and unwrapping show in
 * the numbers. Failing allocation is forced through a scoped helper, and each such case checks
 * that the call reports failure and, where tested, leaves the list unchanged.
 */
#include "orient/angle_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom/path_list.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

// Local π and one turn, used to build expected C values.
constexpr double kPiHere = 3.141592653589793;
constexpr double kTurn = 2.0 * kPiHere;

// Point i sits at (i, 0, 0) with parameter 10 + i and the given axis. The path list has room for
// four points more than it holds.
PathListPtr sectionOf(const std::vector<std::array<double, 3>>& axes) {
  PathListPtr s(pathListAlloc(static_cast<int>(axes.size()) + 4, true));
  for (std::size_t i = 0; i < axes.size(); ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    pathListAppend(s.get(), 10.0 + static_cast<double>(i), p, PointAttr{}, axes[i].data(), 7);
  }
  return s;
}

TEST(AxisAngleList, CreateFromSection) {
  const double s = std::sin(0.4);
  PathListPtr section = sectionOf(
      {{0.0, 0.0, 1.0}, {s * std::cos(1.0), s * std::sin(1.0), std::cos(0.4)}, {5e-6, -5e-6, 1.0}, {0.0, 2e-5, 1.0}});
  AngleListPtr list(axisAngleListCreate(section.get(), 0.25, 1.2));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count, 4);
  // Four entries give capacity 10 here, and three give 8 in the growth test below.
  EXPECT_EQ(list->capacity, 10);
  EXPECT_EQ(list->tiltAngle, 0.25);
  EXPECT_EQ(list->maxTilt, 1.2);
  EXPECT_EQ(list->bandFlag, 0);
  const double c[4] = {0.0, 1.0, 0.0, kPiHere / 2.0};
  const int flag[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const AxisAngleEntry& e = list->entries[i];
    EXPECT_EQ(e.param, 10.0 + i);
    EXPECT_EQ(e.collision, 0);
    EXPECT_EQ(e.windowState, 0);
    // Every entry starts with B at the given tilt, a fixed lower B bound of 0.0001, the given
    // maximum as upper bound, and an empty C window at 0.
    EXPECT_EQ(e.bLower, 0.0001);
    EXPECT_EQ(e.b, 0.25);
    EXPECT_EQ(e.bUpper, 1.2);
    EXPECT_EQ(e.cLower, 0.0);
    EXPECT_EQ(e.cUpper, 0.0);
    EXPECT_NEAR(e.c, c[i], 1e-12);
    // Creating the list also writes the section's flags: 1 for the axes read as tilted, 0 for the
    // near-vertical ones.
    EXPECT_EQ(section->flags[i], flag[i]);
  }
  EXPECT_EQ(axisAngleListCreate(nullptr, 0.0, 1.0), nullptr);
  // Allocations fail while this object lives, so creation must return null.
  test::FailingAllocations failing;
  EXPECT_EQ(axisAngleListCreate(section.get(), 0.0, 1.0), nullptr);
}

// A list of entries at the given parameters; entry i holds the value i + 1 (times a per-field factor)
// in every bound, so that interpolation is visible.
AngleListPtr listAt(const std::vector<double>& params) {
  // The section has exactly the given points, all with vertical axes, so every created entry
  // starts from C 0.
  PathListPtr section(pathListAlloc(static_cast<int>(params.size()), true));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const double p[3] = {static_cast<double>(i), 0.0, 0.0};
    const double up[3] = {0.0, 0.0, 1.0};
    pathListAppend(section.get(), params[i], p, PointAttr{}, up, 0);
  }
  AngleListPtr list(axisAngleListCreate(section.get(), 0.0, 1.0));
  for (int i = 0; i < list->count; ++i) {
    AxisAngleEntry& e = list->entries[i];
    const double v = i + 1.0;
    e.bLower = 0.1 * v;
    e.b = 0.2 * v;
    e.bUpper = 0.3 * v;
    e.cLower = -0.1 * v;
    e.c = 0.01 * v;
    e.cUpper = 0.1 * v;
    e.bandLow = 0.15 * v;
    e.bandHigh = 0.25 * v;
    // State and collision are set to 1 so that an insert visibly clears them on the new entry.
    e.windowState = 1;
    e.collision = 1;
  }
  return list;
}

TEST(AxisAngleList, InsertInterpolatesBetweenItsNeighbours) {
  struct Case {
    const char* name;
    std::vector<double> params;
    double t;
    int index;
    double w;  // share of the entry after, whose value is one more than the entry before
  } cases[] = {
      {"forward", {0.0, 1.0, 2.0}, 1.25, 2, 0.25},
      {"backward", {2.0, 1.0, 0.0}, 1.75, 1, 0.25},
      {"at an existing parameter: before it", {0.0, 1.0, 2.0}, 1.0, 1, 1.0},
      {"just past one: after it", {0.0, 1.0, 2.0}, 1.0 + 2e-5, 2, 2e-5},
  };
  // Worked cases: "forward" puts 1.25 between values 2 and 3 at index 2, giving 2.25. "backward"
  // puts 1.75 between parameters 2 and 1, one quarter of the way, giving 1.25. A parameter equal
  // to an existing one goes before it and copies its value.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AngleListPtr list = listAt(k.params);
    ASSERT_EQ(axisAngleListInsert(list.get(), k.t, nullptr), k.index);
    ASSERT_EQ(list->count, 4);
    const AxisAngleEntry& e = list->entries[k.index];
    const double v = k.index + k.w;  // the value of entry index - 1 is index
    EXPECT_EQ(e.param, k.t);
    EXPECT_EQ(e.windowState, 0);
    EXPECT_EQ(e.collision, 0);
    EXPECT_NEAR(e.bLower, 0.1 * v, 1e-12);
    EXPECT_NEAR(e.b, 0.2 * v, 1e-12);
    EXPECT_NEAR(e.bUpper, 0.3 * v, 1e-12);
    EXPECT_NEAR(e.cLower, -0.1 * v, 1e-12);
    EXPECT_NEAR(e.c, 0.01 * v, 1e-12);
    EXPECT_NEAR(e.cUpper, 0.1 * v, 1e-12);
    EXPECT_NEAR(e.bandLow, 0.15 * v, 1e-12);
    // Insertion shifts every later entry up by one slot.
    EXPECT_EQ(list->entries[k.index + 1].param, k.params[k.index]) << "the entries after move up";
  }
  // With an axis: its angles; a vertical one keeps the interpolated C.
  AngleListPtr list = listAt({0.0, 1.0, 2.0});
  // This axis tilts by 0.3 toward -y, so the new entry gets B 0.3 and C -π/2 from the axis rather
  // than by interpolation.
  const double a[3] = {0.0, -std::sin(0.3), std::cos(0.3)};
  ASSERT_EQ(axisAngleListInsert(list.get(), 0.5, a), 1);
  EXPECT_NEAR(list->entries[1].b, 0.3, 1e-12);
  EXPECT_NEAR(list->entries[1].c, -kPiHere / 2.0, 1e-12);
  const double up[3] = {0.0, 0.0, 1.0};
  // A vertical axis has no direction: B is 0, and C is interpolated between 0.02 (parameter 1) and
  // 0.03 (parameter 2), giving 0.025.
  ASSERT_EQ(axisAngleListInsert(list.get(), 1.5, up), 3);
  EXPECT_EQ(list->entries[3].b, 0.0);
  EXPECT_NEAR(list->entries[3].c, 0.025, 1e-12);
  // Outside the range, or a list of fewer than two entries.
  for (double t : {-0.5, 2.5, -1e-6}) EXPECT_EQ(axisAngleListInsert(list.get(), t, nullptr), -1) << t;
  EXPECT_EQ(list->count, 5);
  EXPECT_EQ(axisAngleListInsert(listAt({0.0}).get(), 0.0, nullptr), -1);
}

TEST(AxisAngleList, InsertTakesTheNeighbourAfterWithinHalfATurn) {
  AngleListPtr list = listAt({0.0, 1.0});
  AxisAngleEntry* e = list->entries.get();
  // The C difference is -6, more than half a turn, so the entry after is taken a turn up: -3 + 2π
  // ≈ 3.283, and the midpoint is about 3.142. The bounds move by the same turn.
  e[0].c = 3.0;
  e[1].c = -3.0;  // 3.283: a little past the half turn
  e[0].cLower = 2.8;
  e[1].cLower = -3.2;
  e[0].cUpper = 3.1;
  e[1].cUpper = -2.9;
  ASSERT_EQ(axisAngleListInsert(list.get(), 0.5, nullptr), 1);
  EXPECT_NEAR(list->entries[1].c, (3.0 + kTurn - 3.0) / 2.0, 1e-12);
  EXPECT_NEAR(list->entries[1].cLower, (2.8 + kTurn - 3.2) / 2.0, 1e-12);
  EXPECT_NEAR(list->entries[1].cUpper, (3.1 + kTurn - 2.9) / 2.0, 1e-12);
}

TEST(AxisAngleList, FullListGrowsByHalfOrFailsUnchanged) {
  AngleListPtr list = listAt({0.0, 1.0, 2.0});
  // Five inserts at 0.1 to 0.5 fill the eight slots exactly.
  ASSERT_EQ(list->capacity, 8);
  for (int k = 0; k < 5; ++k) ASSERT_GE(axisAngleListInsert(list.get(), 0.1 * (k + 1), nullptr), 0);
  ASSERT_EQ(list->count, 8);
  {
    test::FailingAllocations failing;
    // Growth fails under failing allocation: the insert returns -1, and count, capacity and the
    // last entry stay as they were.
    EXPECT_EQ(axisAngleListInsert(list.get(), 1.5, nullptr), -1);
  }
  EXPECT_EQ(list->count, 8);
  EXPECT_EQ(list->capacity, 8);
  EXPECT_EQ(list->entries[7].param, 2.0);
  // Parameter 1.5 falls before 2.0, the last of the eight, and the capacity grows by half, from 8
  // to 12.
  ASSERT_EQ(axisAngleListInsert(list.get(), 1.5, nullptr), 7);
  EXPECT_EQ(list->capacity, 12);
  for (int i = 1; i < list->count; ++i) EXPECT_LT(list->entries[i - 1].param, list->entries[i].param);
}

TEST(AngleListColumn, UnwrapTable) {
  struct Case {
    const char* name;
    std::vector<double> c;
    std::vector<int> state;
    std::vector<double> expected;
  } cases[] = {
      {"a turn back", {0.05, kTurn + 0.1}, {0, 0}, {0.05, 0.1}},
      {"across the half turn", {3.0, -3.0, -2.9}, {1, 1, 1}, {3.0, kTurn - 3.0, kTurn - 2.9}},
      {"state -1 copied, no reference", {0.05, 5.0, kTurn + 0.1}, {1, -1, 1}, {0.05, 5.0, 0.1}},
      {"leading -1", {9.0, 0.5, 0.6 - 2.0 * kTurn}, {-1, 0, 0}, {9.0, 0.5, 0.6}},
      {"half a turn and a hair past: turned once", {0.0, 3.14159}, {0, 0}, {0.0, 3.14159 - kTurn}},
      {"many turns", {0.0, 0.2 + 40.0 * kTurn, 0.4 - 3.0 * kTurn}, {0, 0, 0}, {0.0, 0.2, 0.4}},
  };
  // Each case sets C, a window of ±0.5 around it, and a state. Entries in state -1 are copied as
  // they are and never serve as the reference for the next one. A difference of 3.14159, just
  // short of π, is already moved down a turn.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> params;
    for (std::size_t i = 0; i < k.c.size(); ++i) params.push_back(static_cast<double>(i));
    AngleListPtr list = listAt(params);
    for (std::size_t i = 0; i < k.c.size(); ++i) {
      list->entries[i].c = k.c[i];
      list->entries[i].cLower = k.c[i] - 0.5;
      list->entries[i].cUpper = k.c[i] + 0.5;
      list->entries[i].windowState = k.state[i];
    }
    // Each column is fetched on its own, yet the expected bounds move by the same turns as the
    // value.
    const auto value = angleListColumn(list.get(), AngleColumn::c);
    const auto lower = angleListColumn(list.get(), AngleColumn::cLower);
    const auto upper = angleListColumn(list.get(), AngleColumn::cUpper);
    ASSERT_TRUE(value && lower && upper);
    for (std::size_t i = 0; i < k.c.size(); ++i) {
      EXPECT_NEAR(value[i], k.expected[i], 1e-9) << i;
      EXPECT_NEAR(lower[i], k.expected[i] - 0.5, 1e-9) << i;
      EXPECT_NEAR(upper[i], k.expected[i] + 0.5, 1e-9) << i;
    }
    // The column is a separate array; the entries keep their raw C.
    EXPECT_EQ(list->entries[1].c, k.c[1]) << "the list itself is not changed";
  }
  AngleListPtr list = listAt({0.0, 1.0});
  test::FailingAllocations failing;
  // Under failing allocation the column comes back empty.
  EXPECT_FALSE(angleListColumn(list.get(), AngleColumn::c));
}

// Regression: each bound column was unwrapped on its own, so a window whose lower bound lay more than half
// a turn past the last one ([0.80, 3.64] after [-2.50, 3.64]) came out as [-5.48, 3.64], wider than a
// turn. Windows of any width up to a turn keep their width and move by whole turns only, toward the last
// window.
TEST(AngleListColumn, WindowsMoveWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> windows, expected;
  } cases[] = {
      {"a lower bound past half a turn", {{-2.5, 3.64}, {0.80, 3.64}}, {{-2.5, 3.64}, {0.80, 3.64}}},
      {"an upper bound past half a turn", {{-3.0, 0.1}, {-3.0, 3.1}}, {{-3.0, 0.1}, {-3.0, 3.1}}},
      {"whole turns wide windows",
       {{-3.1, 3.1}, {-3.0, 3.2}, {0.2 - kTurn, 0.2}},
       {{-3.1, 3.1}, {-3.0, 3.2}, {0.2 - kTurn, 0.2}}},
      {"a turn above comes back whole", {{0.0, 3.0}, {kTurn + 0.5, kTurn + 3.5}}, {{0.0, 3.0}, {0.5, 3.5}}},
      {"many turns below", {{-1.0, 1.0}, {-40.0 * kTurn - 0.8, -40.0 * kTurn + 1.4}}, {{-1.0, 1.0}, {-0.8, 1.4}}},
  };
  // Each window must come back the same width, shifted only by whole turns; the third case keeps a
  // window exactly one turn wide.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> params;
    for (std::size_t i = 0; i < k.windows.size(); ++i) params.push_back(static_cast<double>(i));
    AngleListPtr list = listAt(params);
    for (std::size_t i = 0; i < k.windows.size(); ++i) {
      list->entries[i].cLower = k.windows[i].first;
      list->entries[i].cUpper = k.windows[i].second;
      // C is set to the middle of each window, so it lies inside it.
      list->entries[i].c = 0.5 * (k.windows[i].first + k.windows[i].second);
      list->entries[i].windowState = 1;
    }
    const auto lower = angleListColumn(list.get(), AngleColumn::cLower);
    const auto upper = angleListColumn(list.get(), AngleColumn::cUpper);
    ASSERT_TRUE(lower && upper);
    for (std::size_t i = 0; i < k.windows.size(); ++i) {
      EXPECT_NEAR(lower[i], k.expected[i].first, 1e-9) << i;
      EXPECT_NEAR(upper[i], k.expected[i].second, 1e-9) << i;
      // No unwrapped window may be wider than one turn.
      EXPECT_LE(upper[i] - lower[i], kTurn + 1e-9) << i;
    }
  }
}

}  // namespace
}  // namespace kx
