#include "collision/facet_order.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"
#include "tests/team_places.h"

namespace kx {
namespace {

TEST(FacetOrder, HighestVertexFirstKeepsTheCycle) {
  struct Case {
    const char* name;
    std::array<double, 3> z;
    int first;  // the vertex that must lead
  };
  const Case cases[] = {
      {"AlreadyFirst", {3, 1, 2}, 0},  {"Second", {1, 3, 2}, 1},        {"Third", {1, 2, 3}, 2},
      {"TieTakesFirst", {1, 3, 3}, 1}, {"AllEqualStays", {2, 2, 2}, 0},
  };
  for (const Case& c : cases) {
    Triangle9 t = {0, 0, c.z[0], 10, 0, c.z[1], 0, 10, c.z[2]};
    const Triangle9 before = t;
    triangleHighestFirst(t.data());
    // The vertices follow the original cycle from `first`.
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a)
        EXPECT_EQ(t[static_cast<std::size_t>(3 * k + a)], before[static_cast<std::size_t>(3 * ((c.first + k) % 3) + a)])
            << c.name;
  }
}

TEST(FacetOrder, ZSnapJoinsOnlyNearlyEqualHeights) {
  struct Case {
    const char* name;
    std::array<double, 3> z, expected;
  };
  const Case cases[] = {
      {"WithinTolerance", {1.0, 1.00005, 7.0}, {1.00005, 1.00005, 7.0}},
      {"BeyondTolerance", {1.0, 1.0002, 7.0}, {1.0, 1.0002, 7.0}},
      {"ChainUsesCurrentValues", {1.0, 1.00006, 1.00012}, {1.00012, 1.00012, 1.00012}},
  };
  for (const Case& c : cases) {
    double t[9] = {0, 0, c.z[0], 1, 0, c.z[1], 0, 1, c.z[2]};
    triangleSnapZ(t, 0.0001);
    EXPECT_EQ((std::array<double, 3>{t[2], t[5], t[8]}), c.expected) << c.name;
  }
}

TEST(FacetOrder, SortIsHighestFirstWithTiesInOriginalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The x of each triangle is its original index; NaN tops go last.
  const std::vector<double> tops = {1, 5, nan, 5, -2, 7, 1, 5};
  std::vector<Triangle9> tris;
  for (std::size_t i = 0; i < tops.size(); ++i) tris.push_back({double(i), 0, tops[i], 0, 0, -9, 0, 0, -9});
  ASSERT_EQ(triangleArraySortByTopZ(tris.data(), static_cast<std::int32_t>(tris.size())), 0);
  std::vector<double> order;
  for (const Triangle9& t : tris) order.push_back(t[0]);
  EXPECT_EQ(order, (std::vector<double>{5, 1, 3, 7, 0, 6, 4, 2}));

  std::vector<QuadFacet> quads(tops.size());
  for (std::size_t i = 0; i < tops.size(); ++i) {
    quads[i].attribute = static_cast<std::uint16_t>(i);
    const double low[3] = {0, 0, -9}, top[3] = {0, 0, tops[i]};
    for (int k = 0; k < 4; ++k) quadFacetSetCorner(quads[i], k, k == 2 ? top : low);
  }
  {
    test::FailingAllocations fail;
    EXPECT_EQ(quadFacetsSortByTopZ(quads.data(), static_cast<std::int32_t>(quads.size())), -1);
  }
  for (std::size_t i = 0; i < quads.size(); ++i) EXPECT_EQ(quads[i].attribute, i) << "unchanged after a failure";
  ASSERT_EQ(quadFacetsSortByTopZ(quads.data(), static_cast<std::int32_t>(quads.size())), 0);
  std::vector<double> quadOrder;
  for (const QuadFacet& q : quads) quadOrder.push_back(q.attribute);
  EXPECT_EQ(quadOrder, order);
}

// Enough triangles that the sort splits them into pieces, with many tied tops and NaN tops among them:
// the same order as a stable sort of the keys whatever the team, alone, inside a running team and inside a
// region of one thread.
TEST(FacetOrder, SplitSortEqualsAStableSortInEveryTeam) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr int kCount = 70001;
  std::vector<Triangle9> input;
  for (int i = 0; i < kCount; ++i) {
    const double base = static_cast<double>((i * 7919) % 613);
    // Zero tops of both signs tie.
    const double top = i % 101 == 0 ? nan : base == 0.0 && i % 2 == 1 ? -0.0 : base;
    input.push_back({double(i), 0, top, 0, 0, -1000, 0, 0, -1000});
  }
  std::vector<double> expected;
  {
    std::vector<Triangle9> sorted = input;
    const auto key = [](const Triangle9& t) {
      return std::isnan(t[2]) ? -std::numeric_limits<double>::infinity() : t[2];
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Triangle9& a, const Triangle9& b) { return key(a) > key(b); });
    for (const Triangle9& t : sorted) expected.push_back(t[0]);
  }
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 6})
    for (const test::TeamPlace where : test::kTeamPlaces) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where));
      omp_set_num_threads(threads);
      std::vector<Triangle9> tris = input;
      int r = -2;
      test::runAt(where, [&] { r = triangleArraySortByTopZ(tris.data(), kCount); });
      ASSERT_EQ(r, 0);
      std::vector<double> order;
      for (const Triangle9& t : tris) order.push_back(t[0]);
      EXPECT_EQ(order, expected);
    }
  omp_set_num_threads(saved);
  // Without room for a copy of the triangles they are moved in place, into the same order.
  std::vector<Triangle9> tris = input;
  setAllocationHook([](std::size_t bytes) { return bytes < std::size_t{kCount} * sizeof(Triangle9); });
  const int r = triangleArraySortByTopZ(tris.data(), kCount);
  setAllocationHook(nullptr);
  ASSERT_EQ(r, 0);
  std::vector<double> order;
  for (const Triangle9& t : tris) order.push_back(t[0]);
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace kx
