#include "collision/facet_grid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "tests/collision/lift_test_models.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using testing::Tri;
using testing::V3;

// Every cell's facets, row after row.
std::vector<std::vector<std::int32_t>> cellLists(const IndexGrid& g) {
  std::vector<std::vector<std::int32_t>> out;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) {
      const IndexCell& cell = g.at(r, c);
      out.emplace_back(cell.items.get(), cell.items.get() + cell.count);
    }
  return out;
}

struct Reach {
  const char* name;
  double length, angle;
};

// The field: a wavy blade-like surface past the size filled by tasks, with a facet over all of it and
// one far beyond its box (clamped into the border cells).
std::vector<Tri> checkField() {
  std::vector<Tri> tris = testing::wavyField(100, 40.0, 2.0, 21);
  tris.push_back(Tri{V3{-1.0, -1.0, 0.0}, V3{41.0, -1.0, 0.0}, V3{41.0, 41.0, 1.0}});
  tris.push_back(Tri{V3{90.0, -70.0, 3.0}, V3{91.0, -70.0, 3.0}, V3{90.0, -69.0, 3.0}});
  return tris;
}

// A large check grid is filled by tasks: alone, in a running team and in a region of one, at
// 1 and 6 threads, every cell lists what a plain fill of the same rectangle lists, in the same order. Reaches that put
// a facet in one cell, in a few and in all of them.
TEST(CheckGrid, FilledInPiecesListsWhatOnePassLists) {
  testing::TestModel model(checkField(), testing::ballOf(0.3));
  const Reach reaches[] = {
      {"tiny reach, 30 x 30 cells", 0.0, 0.0}, {"a few cells per facet", 5.0, 0.3}, {"wide reach", 20.0, kPi / 2}};
  const int threadsBefore = omp_get_max_threads();
  for (const Reach& reach : reaches) {
    IndexGridPtr built(facetModelBuildCheckGrid(&model.m, reach.length, reach.angle));
    ASSERT_TRUE(built) << reach.name;
    IndexGridPtr plain(indexGridCreate(built->rows, built->columns, 100));
    ASSERT_TRUE(plain);
    ASSERT_EQ(indexGridFill(plain.get(), nullptr, model.count(), model.m.boxMin, model.m.boxMax, model.m.facetMin,
                            model.m.facetMax, facetModelCheckGridReach(&model.m, reach.length, reach.angle)),
              kGridFilled);
    const auto expect = cellLists(*plain);
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        const std::string name =
            std::string(reach.name) + ", " + std::to_string(threads) + " threads, " + test::teamPlaceName(where);
        omp_set_num_threads(threads);
        IndexGridPtr grid;
        test::runAt(where, [&] { grid.reset(facetModelBuildCheckGrid(&model.m, reach.length, reach.angle)); });
        omp_set_num_threads(threadsBefore);
        ASSERT_TRUE(grid) << name;
        EXPECT_EQ(grid->x0, plain->x0) << name;
        EXPECT_EQ(grid->y0, plain->y0) << name;
        EXPECT_EQ(grid->x1, plain->x1) << name;
        EXPECT_EQ(grid->y1, plain->y1) << name;
        EXPECT_TRUE(cellLists(*grid) == expect) << name;
      }
  }
  omp_set_num_threads(threadsBefore);
}

// A cell that cannot grow fails the whole grid: no grid, never a partial one.
TEST(CheckGrid, ACellThatCannotGrowLeavesNoGrid) {
  testing::TestModel model(checkField(), testing::ballOf(0.3));
  const int threadsBefore = omp_get_max_threads();
  for (const int threads : {1, 6}) {
    omp_set_num_threads(threads);
    // The grid and its empty cells of 100 places can be made; no cell can grow.
    setAllocationHook([](std::size_t bytes) { return bytes <= 100 * sizeof(std::int32_t); });
    IndexGridPtr grid(facetModelBuildCheckGrid(&model.m, 20.0, kPi / 2));
    setAllocationHook(nullptr);
    EXPECT_FALSE(grid) << threads << " threads";
  }
  omp_set_num_threads(threadsBefore);
}

}  // namespace
}  // namespace kx
