/*
 * Checks the regular 3D grid kxGeoTabReg_3D: how many cells it lays over a box, which cell a point
 * falls in, how one entry inserted under a box lands in every cell the box overlaps, sorting of
 * one cell's entries, and release of data the grid owns. Each test builds a grid with 10 as its
 * first argument over a box given as min x, y, z followed by max x, y, z. A cell's entries are
 * read back as a singly linked list from its head, with the newest entry first.
 */
#include "model/spatial_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

struct GridCase {
  std::string name;
  // Min x, y, z followed by max x, y, z, as the corner loop below reads it.
  double box[6];
  std::int32_t cells[3];
};

TEST(SpatialGrid, CellsPerAxisFromTheBox) {
  // In this table each count is the box's extent on that axis rounded up, at least 1 and at most
  // 10; for example 25.3 gives 10, 0.4 gives 1, 2.5 gives 3 and a zero extent gives 1.
  const GridCase cases[] = {
      {"25.3 x 7 x 0.4", {0, 0, 0, 25.3, 7.0, 0.4}, {10, 7, 1}},
      {"flat in z", {-1, -2, 5, 3, 2, 5}, {4, 4, 1}},
      {"a point", {1, 1, 1, 1, 1, 1}, {1, 1, 1}},
      {"offset box", {-10.5, 0, 100, -8, 2.5, 102}, {3, 3, 2}},
  };
  for (const GridCase& c : cases) {
    kxGeoTabReg_3D grid(10, c.box);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(grid.cellsPerAxis()[k], c.cells[k]) << c.name << " axis " << k;
    EXPECT_EQ(grid.cellCount(), c.cells[0] * c.cells[1] * c.cells[2]) << c.name;
    // Every corner and the centre lie in a cell; the entry put under the whole box is found there.
    int payload = 0;
    ASSERT_EQ(grid.insertBox(c.box, &payload, &payload), 0) << c.name;
    // Corners 0 to 7 take the min or max of axis k from bit k of the corner number, so corner 5
    // (binary 101) is max x, min y, max z; corner 8 is the centre.
    for (int corner = 0; corner < 9; ++corner) {
      double p[3];
      for (int k = 0; k < 3; ++k)
        p[k] = corner == 8 ? 0.5 * (c.box[k] + c.box[3 + k]) : ((corner >> k) & 1 ? c.box[3 + k] : c.box[k]);
      const GeoTabEntry* e = grid.itemsAt(p);
      ASSERT_NE(e, nullptr) << c.name << " corner " << corner;
      EXPECT_EQ(e->payloadA, &payload);
      // Only one entry was inserted, so each list ends after it.
      EXPECT_EQ(e->next, nullptr);
    }
  }
}

TEST(SpatialGrid, PointsOnAndBeyondTheBox) {
  const double box[6] = {0, 0, 0, 4, 3, 2};
  kxGeoTabReg_3D grid(10, box);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct PointCase {
    std::string name;
    double p[3];
    std::int32_t cell[3];  // -1: outside
  };
  // The 4 x 3 x 2 box gets unit cells 4, 3 and 2 per axis. The maximum corner is clamped into the
  // last cell, while a boundary inside the box, such as x = 1, belongs to the cell above it.
  // Anything past the box, NaN or far out of range gives no cell.
  const PointCase cases[] = {
      {"minimum corner", {0, 0, 0}, {0, 0, 0}},
      {"maximum corner in the last cell", {4, 3, 2}, {3, 2, 1}},
      {"inner boundary to the upper cell", {1, 2, 1}, {1, 2, 1}},
      {"beyond x", {std::nextafter(4.0, 5.0), 1, 1}, {-1, 0, 0}},
      {"below z", {1, 1, -1e-12}, {-1, 0, 0}},
      {"NaN", {1, nan, 1}, {-1, 0, 0}},
      {"huge", {1e300, 1, 1}, {-1, 0, 0}},
  };
  for (const PointCase& c : cases) {
    const GeoTabCell* cell = grid.cellAtPoint(c.p);
    if (c.cell[0] < 0) {
      EXPECT_EQ(cell, nullptr) << c.name;
      continue;
    }
    // Compared before the ASSERT so that a mismatch still names the case.
    EXPECT_EQ(cell, grid.cellAt(c.cell)) << c.name;
    ASSERT_NE(cell, nullptr) << c.name;
  }
  // Index 4 on x is one past the last of the four cells, so lookup by index also refuses it.
  const std::int32_t outside[3] = {4, 0, 0};
  EXPECT_EQ(grid.cellAt(outside), nullptr);
}

TEST(SpatialGrid, EntriesSpanCellsNewestFirst) {
  const double box[6] = {0, 0, 0, 10, 10, 10};
  kxGeoTabReg_3D grid(10, box);
  int a = 1, b = 2;
  const double span[6] = {2.5, 4.2, 0.1, 3.5, 6.9, 0.9};  // cells x 2..3, y 4..6, z 0
  ASSERT_EQ(grid.insertBox(span, &a, nullptr), 0);
  int holding = 0;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int k = 0; k < 10; ++k) {
        const std::int32_t at[3] = {i, j, k};
        const GeoTabCell* cell = grid.cellAt(at);
        ASSERT_NE(cell, nullptr);
        // The span covers x 2.5 to 3.5, y 4.2 to 6.9 and z 0.1 to 0.9, so it touches cells 2 to 3,
        // 4 to 6 and 0 in x, y and z.
        const bool inside = i >= 2 && i <= 3 && j >= 4 && j <= 6 && k == 0;
        EXPECT_EQ(cell->count, inside ? 1 : 0);
        if (inside) {
          ++holding;
          ASSERT_NE(cell->head, nullptr);
          EXPECT_EQ(cell->head->payloadA, &a);
        }
      }
  // 2 x 3 x 1 = 6 cells hold the entry.
  EXPECT_EQ(holding, 6);
  // This box lies inside cell (3, 5, 0), which already holds a, so the list there must show b in
  // front of a.
  const double small[6] = {3.1, 5.1, 0.2, 3.2, 5.2, 0.3};
  ASSERT_EQ(grid.insertBox(small, &b, nullptr), 0);
  const double p[3] = {3.15, 5.15, 0.25};
  const GeoTabEntry* e = grid.itemsAt(p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->payloadA, &b);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->payloadA, &a);
  const double poking[6] = {1, 1, 1, 10.5, 2, 2};
  // A max x of 10.5 lies past the box edge at 10, and insertBox returns -1.
  EXPECT_EQ(grid.insertBox(poking, &a, nullptr), -1);
}

// Each argument points at a stored pointer to an int, so both are dereferenced twice. (a > b) - (a
// < b) gives -1, 0 or 1 without the overflow that a - b could hit.
int compareInts(const void* x, const void* y) {
  const int a = **static_cast<const int* const*>(x);
  const int b = **static_cast<const int* const*>(y);
  return (a > b) - (a < b);
}

TEST(SpatialGrid, SortCellOrdersPayloads) {
  // The sizes cover an empty cell, one entry, and counts just below, at and above 100.
  for (int n : {0, 1, 2, 99, 100, 101, 150}) {
    const double box[6] = {0, 0, 0, 1, 1, 1};
    kxGeoTabReg_3D grid(10, box);
    std::vector<int> values(static_cast<std::size_t>(n));
    std::mt19937 rng(static_cast<unsigned>(n));
    for (int& v : values) v = static_cast<int>(rng() % 1000);
    // The 1 x 1 x 1 box gives a single cell, and each value is inserted under the whole box, so
    // that cell holds all n entries.
    for (int& v : values) ASSERT_EQ(grid.insertBox(box, nullptr, &v), 0);
    const double p[3] = {0.5, 0.5, 0.5};
    GeoTabCell* cell = grid.cellAtPoint(p);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(grid.sortCell(cell, compareInts), 0) << n;
    int count = 0, previous = -1;
    for (const GeoTabEntry* e = cell->head; e; e = e->next, ++count) {
      const int v = *static_cast<const int*>(e->payloadB);
      EXPECT_LE(previous, v) << n;
      previous = v;
    }
    EXPECT_EQ(count, n);
    if (n >= 2) {
      // With a null payloadB in the head, sortCell refuses with -1.
      cell->head->payloadB = nullptr;
      EXPECT_EQ(grid.sortCell(cell, compareInts), -1);
    }
  }
  kxGeoTab base;
  EXPECT_EQ(base.sortCell(nullptr, compareInts), -1);
}

TEST(SpatialGrid, OwnedDataReleasedWithTheGrid) {
  // Static, so that the captureless lambdas below, which are passed as release functions, can
  // reach it.
  static int released = 0;
  released = 0;
  {
    const double box[6] = {0, 0, 0, 2, 2, 2};
    kxGeoTabReg_3D grid(10, box);
    grid.setOwnedData(new int(1), [](void* p) {
      delete static_cast<int*>(p);
      ++released;
    });
    // Setting new owned data releases the earlier data at once, which adds 1.
    grid.setOwnedData(new int(2), [](void* p) {
      delete static_cast<int*>(p);
      released += 10;
    });
    EXPECT_EQ(released, 1);
  }
  // Destroying the grid releases the data it still owns, which adds 10.
  EXPECT_EQ(released, 11);
}

}  // namespace
}  // namespace kx
