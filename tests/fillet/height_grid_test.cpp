/*
 * Tests creating a height grid over a part model's box and filling it with the heights at which
 * the cutter stops. A step of 0, or one within 5e-6 of it, gives a grid with no cells that still
 * has an origin and can be filled. Positive steps give rows and columns counted as the points k *
 * step that fit in each extent. The fill gives a level plate's height over the plate and about the
 * model's lowest height elsewhere. It leaves the model and engine settings as they were, and a
 * failed allocation during create returns null.
 */
#include "fillet/height_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "collision/facet_model.h"
#include "collision/tool_engine.h"
#include "tests/alloc_failure.h"
#include "tests/collision/lift_test_models.h"

namespace kx {
namespace {

using testing::levelSquareTris;
using testing::TestModel;

// Routes every grid through heightGridFree, also when an ASSERT leaves the test early.
struct GridDeleter {
  void operator()(HeightGrid* g) const { heightGridFree(g); }
};
using GridPtr = std::unique_ptr<HeightGrid, GridDeleter>;

// The grid points of one axis counted one by one: k * step <= extent.
int pointsAlong(double extent, double step) {
  // Example: extent 9 and step 1.7 count k = 0..5 (8.5 <= 9 but 10.2 > 9), giving 6.
  int n = 0;
  while (n * step <= extent) ++n;
  return n;
}

CutterGeometry ball() {
  CutterGeometry c;
  c.kind = kCutterBall;
  c.radius = c.cornerRadius = 3.0;
  return c;
}

class HeightGridTest : public ::testing::Test {
 protected:
  void SetUp() override { toolEngineSettingsReset(); }
  void TearDown() override { toolEngineSettingsReset(); }
};

// The computation's use: no cells, nothing to fill, yet a grid to point at.
TEST_F(HeightGridTest, StepZeroGivesAGridWithoutCells) {
  TestModel plate(levelSquareTris(5.0, 10.0), ball());
  for (const double step : {0.0, 5e-6, -5e-6}) {
    GridPtr g(heightGridCreate(step, plate.m.boxMin, plate.m.boxMax));
    ASSERT_NE(g, nullptr) << step;
    EXPECT_EQ(g->rows, 0);
    EXPECT_EQ(g->cols, 0);
    EXPECT_EQ(g->cells, nullptr);
    EXPECT_EQ(g->originX, plate.m.boxMin[0]);
    EXPECT_EQ(g->originY, plate.m.boxMin[1]);
    EXPECT_EQ(heightGridFill(g.get(), &plate.m), 1);
    EXPECT_EQ(g->defaultHeight, kHeightGridDefaultHeight);
  }
}

// A flat cutter of radius 0 dropped on the plate z = 5 stops at 5 wherever the plate lies below; the
// part model and the engine's cutter are as they were after the fill.
TEST_F(HeightGridTest, PlateGivesItsHeightInEveryCell) {
  TestModel plate(levelSquareTris(5.0, 10.0), ball());
  // After the fill, defaultHeight is expected to equal this lowestHeight.
  plate.m.lowestHeight = -10000.0;
  plate.m.highestHeight = 10000.0;
  const struct {
    const char* name;
    double lo[3], hi[3], step;
  } cases[] = {{"unit step", {-4.0, -3.0, 0.0}, {4.0, 3.5, 5.0}, 1.0},
               {"uneven step", {-6.0, -2.0, 0.0}, {5.0, 7.0, 5.0}, 1.7},
               {"narrower than a step", {2.0, -5.0, 0.0}, {2.4, 5.0, 5.0}, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr g(heightGridCreate(c.step, c.lo, c.hi));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->rows, pointsAlong(c.hi[1] - c.lo[1], c.step));
    EXPECT_EQ(g->cols, pointsAlong(c.hi[0] - c.lo[0], c.step));
    ASSERT_EQ(heightGridFill(g.get(), &plate.m), 1);
    EXPECT_EQ(g->defaultHeight, -10000.0);
    for (int r = 0; r < g->rows; ++r)
      for (int col = 0; col < g->cols; ++col) EXPECT_NEAR(g->cell(r, col), 5.0, 1e-9) << r << " " << col;
    EXPECT_EQ(plate.m.maxStep, 1.0);
    EXPECT_EQ(plate.m.lowestHeight, -10000.0);
    EXPECT_EQ(plate.m.boxMin[2], 5.0);
    EXPECT_EQ(plate.m.driveProfile, nullptr);
    EXPECT_EQ(plate.m.cutter->kind, kCutterBall);
    EXPECT_EQ(toolEngineSettings().substituteFlag, 0);
  }
}

TEST_F(HeightGridTest, NarrowBoxHasOneColumn) {
  // A width of 0.3 below the step fits only k = 0, so one column; a height of 2 fits 0, 1 and 2,
  // so three rows.
  const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.3, 2.0, 0.0};
  GridPtr g(heightGridCreate(1.0, lo, hi));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cols, 1);
  EXPECT_EQ(g->rows, 3);
  ASSERT_NE(g->cells, nullptr);
}

// Where the plate does not reach, nothing holds the cutter above the model's lowest height.
TEST_F(HeightGridTest, CellsOffThePartStayAtTheLowestHeight) {
  TestModel plate(levelSquareTris(5.0, 2.0), ball());
  plate.m.lowestHeight = -100.0;
  plate.m.highestHeight = 100.0;
  // A zero y extent gives one row; x from -6 to 6 at step 1 gives columns at x = -6..6.
  const double lo[3] = {-6.0, 0.0, 0.0}, hi[3] = {6.0, 0.0, 0.0};
  GridPtr g(heightGridCreate(1.0, lo, hi));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->rows, 1);
  ASSERT_EQ(heightGridFill(g.get(), &plate.m), 1);
  for (int col = 0; col < g->cols; ++col) {
    const double x = lo[0] + col;
    // Cells exactly at the plate's edge |x| = 2 are not checked, since either outcome is allowed
    // there.
    if (std::fabs(x) < 2.0 - 1e-9) {
      EXPECT_NEAR(g->cell(0, col), 5.0, 1e-9) << x;
    } else if (std::fabs(x) > 2.0 + 1e-9) {
      // An off-part cell may lie up to 1 below lowestHeight.
      EXPECT_LE(g->cell(0, col), -100.0) << x;
      EXPECT_GE(g->cell(0, col), -101.0) << x;
    }
  }
}

TEST_F(HeightGridTest, FailedAllocationLeavesNothing) {
  const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {10.0, 10.0, 0.0};
  // Budgets of 0 and 1 make an allocation inside create fail; create must then return null.
  for (int k = 0; k < 2; ++k) {
    test::AllocationBudget budget(k);
    EXPECT_EQ(heightGridCreate(1.0, lo, hi), nullptr) << k;
  }
}

}  // namespace
}  // namespace kx
