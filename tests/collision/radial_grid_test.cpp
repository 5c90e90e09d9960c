#include "collision/radial_grid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "tests/team_places.h"

namespace kx {
namespace {

TriangleMeshPtr meshOf(const std::vector<std::array<double, 9>>& triangles) {
  TriangleMeshPtr mesh(triangleMeshCreate(static_cast<int>(triangles.size())));
  for (const auto& t : triangles) triangleMeshAppend(mesh.get(), t.data());
  return mesh;
}

bool lists(const IndexCell& cell, int item) {
  return std::find(cell.items.get(), cell.items.get() + cell.count, item) != cell.items.get() + cell.count;
}

// The columns of a row that list the item.
std::vector<int> columnsListing(const RadialBucketGrid& grid, int row, int item) {
  std::vector<int> out;
  for (int c = 0; c < grid.columns; ++c)
    if (lists(grid.at(row, c), item)) out.push_back(c);
  return out;
}

TEST(RadialBucketGrid, CreationRefusesEmptyShapes) {
  struct Case {
    int columns, rows, capacity;
  };
  // Rows 0 divided the fill by zero; capacity 0 cannot grow by doubling.
  for (const Case& c : {Case{0, 5, 10}, Case{-1, 5, 10}, Case{5, 0, 10}, Case{5, -1, 10}, Case{5, 5, 0}}) {
    RadialBucketGridPtr g(radialBucketGridCreate(c.columns, c.rows, c.capacity));
    EXPECT_EQ(g, nullptr) << c.columns << " " << c.rows << " " << c.capacity;
  }
  RadialBucketGridPtr g(radialBucketGridCreate(3, 2, 1));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->at(1, 2).capacity, 1);
  EXPECT_EQ(g->at(1, 2).count, 0);
  radialBucketGridFree(nullptr);
}

TEST(RadialBucketGrid, CreationReleasesPartialGrids) {
  for (int allowed = 0; allowed < 4; ++allowed) {
    static int* remaining;
    int budget = allowed;
    remaining = &budget;
    setAllocationHook([](std::size_t) { return (*remaining)-- > 0; });
    RadialBucketGridPtr g(radialBucketGridCreate(2, 2, 5));
    setAllocationHook(nullptr);
    EXPECT_EQ(g, nullptr) << allowed;  // ASan reports what a partial grid leaks
  }
}

// Vertices at radii 4 and 6 (the nearest point a vertex), margin 1, column width 1: columns 3 to 7.
TEST(RadialBucketGrid, TriangleSpansItsRadiiWidenedByTheMargin) {
  const double a = 10.0 * kPi / 180.0;
  const double far = 9.0;  // a second triangle sets the outer radius: width (9 + 1) / 10
  auto mesh =
      meshOf({{4, 0, 5, 6, 0, 5, 6 * std::cos(a), 6 * std::sin(a), 5}, {far, 0, 20, far - 0.1, 0, 20, far, 0, 20.1}});
  RadialBucketGridPtr g(radialBucketGridCreate(10, 4, 4));
  const double axis[3] = {0, 0, 0};
  ASSERT_EQ(radialBucketGridFill(g.get(), axis, mesh.get(), 1.0), 1);
  ASSERT_DOUBLE_EQ(g->columnWidth, 1.0);
  EXPECT_DOUBLE_EQ(g->z0, 4.0);
  EXPECT_DOUBLE_EQ(g->rowHeight, (21.1 - 4.0) / 4);
  EXPECT_EQ(columnsListing(*g, 0, 0), (std::vector<int>{3, 4, 5, 6, 7}));
  for (int row = 1; row < 4; ++row) EXPECT_TRUE(columnsListing(*g, row, 0).empty()) << row;
  EXPECT_EQ(columnsListing(*g, 3, 1), (std::vector<int>{7, 8, 9}));  // clamped to the last column
}

// Regression: the grid took a triangle's inner radius from its nearest vertex. An edge passing nearer
// (a long chord, or a triangle over the axis) was missing from the rings it crosses.
TEST(RadialBucketGrid, EdgeNearerThanItsVerticesCounts) {
  auto mesh = meshOf({{5, -5, 0, 5, 5, 0, 8, 0, 1},      // chord x = 5, vertices at 7.07
                      {-3, -3, 0, 3, -3, 0, 0, 4, 1}});  // over the axis
  RadialBucketGridPtr g(radialBucketGridCreate(9, 1, 4));
  const double axis[3] = {0, 0, 0};
  ASSERT_EQ(radialBucketGridFill(g.get(), axis, mesh.get(), 0.5), 1);
  ASSERT_DOUBLE_EQ(g->columnWidth, 1.0);
  EXPECT_EQ(columnsListing(*g, 0, 0), (std::vector<int>{4, 5, 6, 7, 8}));
  EXPECT_EQ(columnsListing(*g, 0, 1), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RadialBucketGrid, MeshAboveTheStartBoundsKeepsItsRows) {
  auto mesh = meshOf({{1, 0, 10010, 2, 0, 10010, 1, 1, 10020}});
  RadialBucketGridPtr g(radialBucketGridCreate(2, 2, 4));
  const double axis[3] = {0, 0, 0};
  ASSERT_EQ(radialBucketGridFill(g.get(), axis, mesh.get(), 0.0), 1);
  EXPECT_DOUBLE_EQ(g->z0, 9999.0);
  EXPECT_DOUBLE_EQ(g->rowHeight, (10021.0 - 9999.0) / 2);
  const double at[3] = {1.0, 0.5, 10019};
  EXPECT_EQ(radialBucketGridCell(g.get(), at), &g->at(1, 0));
  EXPECT_TRUE(lists(g->at(1, 0), 0));
}

TEST(RadialBucketGrid, QueriesClampIntoTheGrid) {
  auto mesh = meshOf({{1, 0, 0, 3, 0, 0, 3, 1, 8}});
  RadialBucketGridPtr g(radialBucketGridCreate(4, 5, 4));
  const double axis[3] = {10, 20, 99};  // its z is not used
  ASSERT_EQ(radialBucketGridFill(g.get(), axis, mesh.get(), 0.0), 1);
  struct Case {
    double x, y, z;
    int row, column;
  };
  for (const Case& c : {Case{10, 20, -50, 0, 0}, Case{500, 20, -50, 0, 3}, Case{10, -300, 1e9, 4, 3},
                        Case{10, 20, std::nan(""), 0, 0}}) {
    const double p[3] = {c.x, c.y, c.z};
    EXPECT_EQ(radialBucketGridCell(g.get(), p), &g->at(c.row, c.column)) << c.x << " " << c.y << " " << c.z;
  }
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(radialBucketGridCell(static_cast<RadialBucketGrid*>(nullptr), p), nullptr);
}

TEST(RadialBucketGrid, FullCellsDoubleAndKeepMeshOrder) {
  std::vector<std::array<double, 9>> triangles(250, {2, 0, 1, 2.1, 0, 1, 2, 0.1, 1.2});
  auto mesh = meshOf(triangles);
  RadialBucketGridPtr g(radialBucketGridCreate(1, 1, 100));
  const double axis[3] = {0, 0, 0};
  ASSERT_EQ(radialBucketGridFill(g.get(), axis, mesh.get(), 0.0), 1);
  const IndexCell& cell = g->at(0, 0);
  EXPECT_EQ(cell.capacity, 400);  // 100, 200, 400
  ASSERT_EQ(cell.count, 250);
  for (int k = 0; k < 250; ++k) ASSERT_EQ(cell.items[k], k);
}

TEST(RadialBucketGrid, FailedGrowthKeepsTheEntriesSoFar) {
  auto mesh = meshOf({{2, 0, 1, 2.1, 0, 1, 2, 0.1, 1.2}, {2, 0, 1, 2.1, 0, 1, 2, 0.1, 1.2}});
  RadialBucketGridPtr g(radialBucketGridCreate(1, 1, 1));
  const double axis[3] = {0, 0, 0};
  setAllocationHook([](std::size_t) { return false; });
  const int result = radialBucketGridFill(g.get(), axis, mesh.get(), 0.0);
  setAllocationHook(nullptr);
  EXPECT_EQ(result, -1);
  ASSERT_EQ(g->at(0, 0).count, 1);
  EXPECT_EQ(g->at(0, 0).items[0], 0);
  EXPECT_EQ(radialBucketGridFill(nullptr, axis, mesh.get(), 0.0), -1);
  EXPECT_EQ(radialBucketGridFill(g.get(), axis, nullptr, 0.0), -1);
}

// Every triangle with a point within the margin of a query's ring (same height band and radius band)
// is in the query's cell. Triangle points are sampled densely, edges included, so a triangle whose
// edge passes nearer than its corners is caught.
TEST(RadialBucketGrid, CellHoldsEveryTriangleNearItsRing) {
  const unsigned seed = 6107;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> centre(-12.0, 12.0), spread(-6.0, 6.0), height(0.0, 20.0);
  std::vector<std::array<double, 9>> triangles;
  for (int i = 0; i < 150; ++i) {
    const double cx = centre(rng), cy = centre(rng), cz = height(rng);
    std::array<double, 9> t{};
    for (int k = 0; k < 3; ++k) {
      t[3 * k] = cx + spread(rng);
      t[3 * k + 1] = cy + spread(rng);
      t[3 * k + 2] = cz + 0.3 * spread(rng);
    }
    triangles.push_back(t);
  }
  auto mesh = meshOf(triangles);
  const double axis[3] = {0.7, -0.4, 0};
  const double margin = 0.8;
  RadialBucketGridPtr g(radialBucketGridCreate(12, 10, 8));
  ASSERT_EQ(radialBucketGridFill(g.get(), axis, mesh.get(), margin), 1);
  std::uniform_real_distribution<double> angle(0.0, kTwoPi), radius(0.0, 22.0);
  constexpr int kSteps = 24;
  for (int query = 0; query < 150; ++query) {
    const double r = radius(rng), a = angle(rng), z = height(rng);
    const double p[3] = {axis[0] + r * std::cos(a), axis[1] + r * std::sin(a), z};
    const IndexCell* cell = radialBucketGridCell(g.get(), p);
    ASSERT_NE(cell, nullptr);
    for (int i = 0; i < mesh->count; ++i) {
      const auto& t = triangles[static_cast<std::size_t>(i)];
      bool near = false;
      for (int s = 0; s <= kSteps && !near; ++s)
        for (int u = 0; u <= kSteps - s && !near; ++u) {
          const double bu = double(u) / kSteps, bv = double(s) / kSteps, bw = 1.0 - bu - bv;
          const double x = bw * t[0] + bu * t[3] + bv * t[6], y = bw * t[1] + bu * t[4] + bv * t[7],
                       zz = bw * t[2] + bu * t[5] + bv * t[8];
          const double rq = std::hypot(x - axis[0], y - axis[1]);
          near = std::fabs(rq - r) <= margin && std::fabs(zz - z) <= margin;
        }
      if (near) {
        EXPECT_TRUE(lists(*cell, i)) << "seed " << seed << " query " << query << " triangle " << i;
      }
    }
  }
}

// Enough triangles that the fill runs in pieces, a few with a NaN vertex: every team, alone, inside a running
// team and inside a region of one thread, gives the same cells, each in mesh order, and every vertex's cell
// lists its triangle.
TEST(RadialBucketGrid, PiecewiseFillIsTheSameInEveryTeam) {
  const unsigned seed = 9203;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> centre(-40.0, 40.0), spread(-1.5, 1.5), height(-5.0, 30.0);
  std::vector<std::array<double, 9>> triangles;
  for (int i = 0; i < 9000; ++i) {
    const double cx = centre(rng), cy = centre(rng), cz = height(rng);
    std::array<double, 9> t{};
    for (int k = 0; k < 9; ++k) t[static_cast<std::size_t>(k)] = (k % 3 == 0 ? cx : k % 3 == 1 ? cy : cz) + spread(rng);
    if (i % 997 == 5) t[4] = std::nan("");
    triangles.push_back(t);
  }
  auto mesh = meshOf(triangles);
  const double axis[3] = {1.5, -2.0, 0};
  const auto cells = [](const RadialBucketGrid& g) {
    std::vector<std::vector<int>> out;
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.columns; ++c)
        out.emplace_back(g.at(r, c).items.get(), g.at(r, c).items.get() + g.at(r, c).count);
    return out;
  };
  std::vector<std::vector<int>> first;
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 6})
    for (const test::TeamPlace where : test::kTeamPlaces) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where));
      omp_set_num_threads(threads);
      RadialBucketGridPtr g(radialBucketGridCreate(20, 30, 4));
      int r = 0;
      test::runAt(where, [&] { r = radialBucketGridFill(g.get(), axis, mesh.get(), 0.7); });
      ASSERT_EQ(r, 1);
      const std::vector<std::vector<int>> got = cells(*g);
      for (const std::vector<int>& cell : got) ASSERT_TRUE(std::is_sorted(cell.begin(), cell.end()));
      for (int i = 0; i < mesh->count; ++i)
        for (int v = 0; v < 3; ++v) {
          const double* p = triangles[static_cast<std::size_t>(i)].data() + 3 * v;
          if (std::isnan(p[1])) continue;
          ASSERT_TRUE(lists(*radialBucketGridCell(g.get(), p), i)) << "seed " << seed << " triangle " << i;
        }
      if (first.empty())
        first = got;
      else
        EXPECT_EQ(got, first);
    }
  omp_set_num_threads(saved);
}

// Cells that cannot grow while the pieces fill them: the fill fails and each cell keeps a run of its
// triangles from the first, in mesh order.
TEST(RadialBucketGrid, PiecewiseFailedGrowthKeepsLeadingEntries) {
  std::vector<std::array<double, 9>> triangles;
  for (int i = 0; i < 6000; ++i) {
    const double x = 3.0 + (i % 50) * 0.2, z = (i / 50) * 0.1;
    triangles.push_back({x, 0, z, x + 0.1, 0, z, x, 0.1, z + 0.05});
  }
  auto mesh = meshOf(triangles);
  const double axis[3] = {0, 0, 0};
  RadialBucketGridPtr whole(radialBucketGridCreate(5, 8, 2));
  ASSERT_EQ(radialBucketGridFill(whole.get(), axis, mesh.get(), 0.0), 1);
  RadialBucketGridPtr g(radialBucketGridCreate(5, 8, 2));
  // The fill's own scratch is large; a cell's growth is small.
  setAllocationHook([](std::size_t bytes) { return bytes > 4096; });
  const int result = radialBucketGridFill(g.get(), axis, mesh.get(), 0.0);
  setAllocationHook(nullptr);
  EXPECT_EQ(result, -1);
  int listed = 0;
  for (int r = 0; r < g->rows; ++r)
    for (int c = 0; c < g->columns; ++c) {
      const IndexCell& cell = g->at(r, c);
      const IndexCell& full = whole->at(r, c);
      ASSERT_LE(cell.count, full.count);
      ASSERT_TRUE(std::equal(cell.items.get(), cell.items.get() + cell.count, full.items.get())) << r << " " << c;
      listed += cell.count;
    }
  EXPECT_GT(listed, 0);
}

}  // namespace
}  // namespace kx
