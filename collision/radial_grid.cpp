#include "collision/radial_grid.h"

#include <algorithm>
#include <cmath>

#include "collision/facet_nearest.h"
#include "geom/alloc_hook.h"
#include "geom/segment2d.h"

namespace kx {

namespace {

// Starting bounds of the vertex heights: a mesh entirely above (below) them still gets its rows,
// only shifted (z0 = 9999 for a mesh above 10000).
constexpr double kStartZMin = 10000.0;
constexpr double kStartZMax = -10000.0;
// Added around the vertex bounds so no vertex lies on the grid's outer faces.
constexpr double kBoundPad = 1.0;

// Plan distance from p to the triangle: 0 when p lies under it. An edge can pass nearer to p than
// any vertex (over the axis or by its bulge), so the vertices alone would overstate it.
double planDistanceToTriangle(const double* p, const double* triangle) {
  double flat[9];
  for (int k = 0; k < 3; ++k) {
    flat[3 * k] = triangle[3 * k];
    flat[3 * k + 1] = triangle[3 * k + 1];
    flat[3 * k + 2] = 0.0;
  }
  const double q0[3] = {p[0], p[1], 0.0};
  double q[3];
  return triangleNearestPoint(flat, q0, q);
}

}  // namespace

RadialBucketGrid* radialBucketGridCreate(std::int32_t columns, std::int32_t rows, std::int32_t capacity) {
  if (columns < 1 || rows < 1 || capacity < 1) return nullptr;
  std::unique_ptr<RadialBucketGrid> grid(tryNew<RadialBucketGrid>());
  if (!grid) return nullptr;
  const std::size_t cellCount = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  grid->cells = indexCellsCreate(cellCount, capacity);
  if (!grid->cells) return nullptr;
  grid->rows = rows;
  grid->columns = columns;
  return grid.release();
}

std::int32_t radialBucketGridFill(RadialBucketGrid* grid, const double* axisPoint, const TriangleMesh* mesh,
                                  double margin) {
  if (!grid || !axisPoint || !mesh) return kRadialGridFailed;
  std::copy(axisPoint, axisPoint + 3, grid->axisPoint);
  double zMin = kStartZMin, zMax = kStartZMax, rMax = 0.0;
  for (std::int32_t i = 0; i < mesh->count; ++i) {
    const double* t = mesh->items[static_cast<std::size_t>(i)].data();
    for (int k = 0; k < 3; ++k) {
      const double* v = t + 3 * k;
      zMin = std::min(zMin, v[2]);
      zMax = std::max(zMax, v[2]);
      rMax = std::max(rMax, distance2D(axisPoint, v));
    }
  }
  zMin -= kBoundPad;
  zMax += kBoundPad;
  grid->rowHeight = (zMax - zMin) / grid->rows;
  grid->z0 = zMin;
  grid->columnWidth = (rMax + kBoundPad) / grid->columns;
  for (std::int32_t i = 0; i < mesh->count; ++i) {
    const double* t = mesh->items[static_cast<std::size_t>(i)].data();
    const double lowest = std::min({t[2], t[5], t[8]});
    const double highest = std::max({t[2], t[5], t[8]});
    const double nearest = planDistanceToTriangle(axisPoint, t);
    const double farthest =
        std::max({distance2D(axisPoint, t), distance2D(axisPoint, t + 3), distance2D(axisPoint, t + 6)});
    const int row0 = gridClampedIndex(lowest - margin, grid->z0, grid->rowHeight, grid->rows);
    const int row1 = gridClampedIndex(highest + margin, grid->z0, grid->rowHeight, grid->rows);
    const int col0 = gridClampedIndex(nearest - margin, 0.0, grid->columnWidth, grid->columns);
    const int col1 = gridClampedIndex(farthest + margin, 0.0, grid->columnWidth, grid->columns);
    for (int r = row0; r <= row1; ++r)
      for (int c = col0; c <= col1; ++c)
        if (!indexCellAppend(grid->at(r, c), i)) return kRadialGridFailed;
  }
  return kRadialGridFilled;
}

IndexCell* radialBucketGridCell(RadialBucketGrid* grid, const double* point) {
  if (!grid || !point) return nullptr;
  const int row = gridClampedIndex(point[2], grid->z0, grid->rowHeight, grid->rows);
  const int column = gridClampedIndex(distance2D(grid->axisPoint, point), 0.0, grid->columnWidth, grid->columns);
  return &grid->at(row, column);
}

const IndexCell* radialBucketGridCell(const RadialBucketGrid* grid, const double* point) {
  return radialBucketGridCell(const_cast<RadialBucketGrid*>(grid), point);
}

void radialBucketGridFree(RadialBucketGrid* grid) { delete grid; }

}  // namespace kx
