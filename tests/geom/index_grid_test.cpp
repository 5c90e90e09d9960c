/*
 * Tests a two-dimensional grid index. indexGridCreate takes rows, columns and each cell's starting
 * capacity. indexGridFill lists every item, whose x and y bounds are widened by a margin, in each
 * cell its box overlaps. indexGridLocate and indexGridCell map a position to a cell, clamping it
 * into the grid. The Grid4 fixture builds a 4 x 4 grid of unit cells and reports which cells list
 * an item. The tests cover clamping, margins, cell growth, allocation failures through the hook, a
 * degenerate rectangle and a random comparison with direct overlap tests.
 */
#include "geom/index_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "geom/alloc_hook.h"

namespace kx {
namespace {

using CellSet = std::set<std::pair<int, int>>;

// 4 x 4 grid over (0, 0)-(4, 4) holding the given item boxes.
class Grid4 : public ::testing::Test {
 protected:
  // Each fill starts from a new grid with a cell capacity of 100. The item count is mins.size() /
  // 3 because each box has three coordinates.
  int fill(const std::vector<double>& mins, const std::vector<double>& maxs, double margin) {
    grid_.reset(indexGridCreate(4, 4, 100));
    const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 1};
    return indexGridFill(grid_.get(), nullptr, int(mins.size() / 3), lo, hi, mins.data(), maxs.data(), margin);
  }
  // Every cell is scanned to collect the (row, column) pairs that list the item.
  CellSet cellsListing(int item) const {
    CellSet s;
    for (int r = 0; r < grid_->rows; ++r)
      for (int c = 0; c < grid_->columns; ++c) {
        const IndexCell& cell = grid_->at(r, c);
        for (int k = 0; k < cell.count; ++k)
          if (cell.items[k] == item) s.insert({r, c});
      }
    return s;
  }
  IndexGridPtr grid_;
};

TEST_F(Grid4, PositionsAreClampedIntoTheGrid) {
  ASSERT_EQ(fill({}, {}, 0), 1);
  EXPECT_EQ(grid_->rowHeight, 1.0);
  EXPECT_EQ(grid_->columnWidth, 1.0);
  // The row comes from y and the column from x. For example (3.5, 0.2) gives column 3, row 0,
  // while (-1, 9) clamps to column 0, row 3. The upper edge (4, 4) clamps into the last cell, and
  // NaN lands in cell (0, 0).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    int row, column;
  } cases[] = {
      {3.5, 0.2, 0, 3},  {-1, 9, 3, 0},         {4, 4, 3, 3},     {0, 0, 0, 0},
      {-0.5, 1.5, 1, 0}, {1e300, -1e300, 0, 3}, {nan, nan, 0, 0},
  };
  for (const Case& c : cases) {
    int row = -1, column = -1;
    indexGridLocate(*grid_, c.x, c.y, &row, &column);
    EXPECT_EQ(row, c.row) << c.x << ", " << c.y;
    EXPECT_EQ(column, c.column) << c.x << ", " << c.y;
    EXPECT_EQ(indexGridCell(grid_.get(), c.x, c.y), &grid_->at(c.row, c.column));
  }
  // A null grid gives a null cell.
  EXPECT_EQ(indexGridCell(static_cast<IndexGrid*>(nullptr), 0, 0), nullptr);
}

TEST_F(Grid4, MarginWidensTheCellRange) {
  struct Case {
    double margin;
    int last;  // cells of rows and columns 0..last
  } cases[] = {{0.0, 1}, {0.2, 1}, {1.0, 2}};
  for (const Case& c : cases) {
    ASSERT_EQ(fill({0.9, 0.9, 0}, {1.1, 1.1, 0}, c.margin), 1);
    CellSet expect;
    for (int r = 0; r <= c.last; ++r)
      for (int col = 0; col <= c.last; ++col) expect.insert({r, col});
    EXPECT_EQ(cellsListing(0), expect) << "margin " << c.margin;
    grid_.reset();
  }
}

TEST_F(Grid4, ItemCoveringTheRectangleIsInEveryCell) {
  // A box past the rectangle on every side clamps to all 16 cells.
  ASSERT_EQ(fill({-1, -1, 0}, {5, 5, 0}, 0), 1);
  EXPECT_EQ(cellsListing(0).size(), 16u);
}

TEST_F(Grid4, FullCellDoublesAndKeepsOrder) {
  std::vector<double> mins, maxs;
  for (int i = 0; i < 150; ++i) {
    mins.insert(mins.end(), {2.2, 3.1, 0});
    maxs.insert(maxs.end(), {2.8, 3.9, 0});
  }
  // All 150 boxes fall only in row 3, column 2. Item 100 overflows the starting 100 slots, and the
  // capacity doubles once to 200.
  ASSERT_EQ(fill(mins, maxs, 0), 1);
  const IndexCell& cell = grid_->at(3, 2);
  ASSERT_EQ(cell.count, 150);
  EXPECT_EQ(cell.capacity, 200);
  for (int k = 0; k < 150; ++k) EXPECT_EQ(cell.items[k], k);
  EXPECT_EQ(grid_->at(0, 0).count, 0);
}

TEST_F(Grid4, FailedCellGrowthIsReported) {
  std::vector<double> mins, maxs;
  for (int i = 0; i < 101; ++i) {
    mins.insert(mins.end(), {0.5, 0.5, 0});
    maxs.insert(maxs.end(), {0.5, 0.5, 0});
  }
  grid_.reset(indexGridCreate(4, 4, 100));
  // The hook refuses every allocation. All 101 items sit in cell (0, 0); the first 100 fit the
  // preallocated room, and the 101st needs growth, which fails.
  setAllocationHook([](std::size_t) { return false; });
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 0};
  const int result = indexGridFill(grid_.get(), nullptr, 101, lo, hi, mins.data(), maxs.data(), 0);
  setAllocationHook(nullptr);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(grid_->at(0, 0).count, 100);  // what was listed before stays
}

// Regression: a rectangle of zero width made the cell of a position a division by zero
// converted to an integer; positions now clamp to a border cell.
TEST_F(Grid4, DegenerateRectangleStillLocates) {
  grid_.reset(indexGridCreate(3, 3, 4));
  const double corner[3] = {1, 1, 0};
  const double itemLo[3] = {1, 1, 0}, itemHi[3] = {1, 1, 0};
  // The rectangle has zero width and height. (1, 1) maps to cell (0, 0), and (2, 0) clamps to row
  // 0, column 2.
  ASSERT_EQ(indexGridFill(grid_.get(), nullptr, 1, corner, corner, itemLo, itemHi, 0), 1);
  EXPECT_EQ(indexGridCell(grid_.get(), 1, 1), &grid_->at(0, 0));
  EXPECT_EQ(indexGridCell(grid_.get(), 2, 0), &grid_->at(0, 2));
  EXPECT_EQ(grid_->at(0, 0).count, 1);
}

TEST(IndexGrid, CreationLimits) {
  // Zero rows or negative columns are refused.
  EXPECT_EQ(indexGridCreate(0, 4, 100), nullptr);
  EXPECT_EQ(indexGridCreate(4, -1, 100), nullptr);
  // Allowing 0, 1 or 2 allocations must fail every time, so creating a 2 x 2 grid takes at least
  // three.
  for (int allowed = 0; allowed < 3; ++allowed) {
    int budget = allowed;
    // A static is reachable from a lambda without captures, so the hook can read and decrement the
    // budget.
    static int* remaining;
    remaining = &budget;
    setAllocationHook([](std::size_t) { return (*remaining)-- > 0; });
    IndexGridPtr g(indexGridCreate(2, 2, 100));
    setAllocationHook(nullptr);
    EXPECT_EQ(g, nullptr) << allowed;  // partial grids are released (ASan checks)
  }
  // Freeing a null grid is accepted.
  indexGridFree(nullptr);
}

// Grid lookup against a direct overlap test of the item box with each cell's interval.
TEST(IndexGrid, FillAgreesWithDirectCellOverlap) {
  const unsigned seed = 1234;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 5.0);
  const int rows = 6, cols = 8;
  // Both cell sizes are exact: 4 / 8 = 0.5 and 3 / 6 = 0.5.
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 3, 0};  // cells of 0.5 exactly
  const int n = 200;
  std::vector<double> mins(3 * n), maxs(3 * n);
  for (int i = 0; i < n; ++i) {
    // Only x and y are set; z stays 0.
    for (int a = 0; a < 2; ++a) {
      const double p = u(rng), q = u(rng);
      mins[3 * i + a] = std::fmin(p, q);
      maxs[3 * i + a] = std::fmax(p, q);
    }
  }
  const double margin = 0.125;
  IndexGridPtr g(indexGridCreate(rows, cols, 100));
  ASSERT_EQ(indexGridFill(g.get(), nullptr, n, lo, hi, mins.data(), maxs.data(), margin), 1);
  // Cell k covers [k w, (k + 1) w); the border cells extend to infinity.
  auto touches = [](double a, double b, int k, int count, double w) {
    const double from = k == 0 ? -HUGE_VAL : k * w;
    const double to = k == count - 1 ? HUGE_VAL : (k + 1) * w;
    return a < to && b >= from;
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      std::vector<int> expect;
      for (int i = 0; i < n; ++i) {
        // Columns are tested with x, at offset 0, and rows with y, at offset 1.
        if (touches(mins[3 * i] - margin, maxs[3 * i] + margin, c, cols, 0.5) &&
            touches(mins[3 * i + 1] - margin, maxs[3 * i + 1] + margin, r, rows, 0.5))
          expect.push_back(i);
      }
      const IndexCell& cell = g->at(r, c);
      const std::vector<int> got(cell.items.get(), cell.items.get() + cell.count);
      // Each cell must list its items in ascending index, the order in which expect is built.
      ASSERT_EQ(got, expect) << "seed " << seed << " cell " << r << ", " << c;
    }
  }
}

}  // namespace
}  // namespace kx
