// A grid of cutter heights over the part model's box in x and y. The computation keeps one in the run
// settings whenever it builds a holder model: the holder check runs only while that pointer is set.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

struct FacetModel;

// Below any height the engine places.
inline constexpr double kHeightGridDefaultHeight = -10000.0;

// Cell (r, c) lies at (originX + c * step, originY + r * step); rows run along y, columns along x.
struct HeightGrid {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  double originX = 0.0;
  double originY = 0.0;
  double step = 0.0;
  double defaultHeight = kHeightGridDefaultHeight;  // set by the fill
  std::unique_ptr<double[]> cells;                  // rows * cols, row after row; null without cells
  std::int32_t spare = 0;

  double& cell(int r, int c) { return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c]; }
  double cell(int r, int c) const { return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + c]; }
};

// A grid from (minCorner.x, minCorner.y) over the box with cells of `step`, uninitialised: rows and
// columns trunc(extent / step) + 1, each at least 1. A step below 1e-5 in magnitude gives a grid without
// cells. Null when memory runs out (nothing left allocated).
HeightGrid* heightGridCreate(double step, const double minCorner[3], const double maxCorner[3]);
// Drops a flat cutter of radius 0 along every column over the part model's triangles: a cell takes the
// height placed at its point (the model's lowest height where nothing lies below), or that height - 1
// where the engine left a gap. 1, also when
// the engine gives up on a column (the cells from there on are left as they are) or the grid has no
// cells; -1 when the work list or a column profile cannot be made. The part model is not changed.
int heightGridFill(HeightGrid* grid, const FacetModel* partModel);
void heightGridFree(HeightGrid* grid);

}  // namespace kx
