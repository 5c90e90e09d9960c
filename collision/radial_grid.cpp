#include "collision/radial_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "collision/facet_nearest.h"
#include "geom/alloc_hook.h"
#include "geom/segment2d.h"
#include "geom/task_split.h"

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

// Below this many triangles one pass costs less than a team.
constexpr std::int32_t kParallelFillMin = 1024;
// Pieces of a fill: more than a team's share would only cost.
constexpr int kMaxFillPieces = 64;

// How far a triangle reaches in height and in plan distance from the axis point.
struct TriangleReach {
  double lowest, highest, nearest, farthest;
};

TriangleReach triangleReach(const double* axisPoint, const double* t) {
  return {std::min({t[2], t[5], t[8]}), std::max({t[2], t[5], t[8]}), planDistanceToTriangle(axisPoint, t),
          std::max({distance2D(axisPoint, t), distance2D(axisPoint, t + 3), distance2D(axisPoint, t + 6)})};
}

// The vertex heights and plan distances; a NaN vertex is passed over as std::min and std::max pass it.
struct Bounds {
  double zMin = kStartZMin, zMax = kStartZMax, rMax = 0.0;
  void add(const double* axisPoint, const double* t) {
    for (int k = 0; k < 3; ++k) {
      const double* v = t + 3 * k;
      zMin = std::min(zMin, v[2]);
      zMax = std::max(zMax, v[2]);
      rMax = std::max(rMax, distance2D(axisPoint, v));
    }
  }
  void merge(const Bounds& o) {
    zMin = std::min(zMin, o.zMin);
    zMax = std::max(zMax, o.zMax);
    rMax = std::max(rMax, o.rMax);
  }
};

void setShape(RadialBucketGrid* grid, const Bounds& b) {
  const double zMin = b.zMin - kBoundPad;
  const double zMax = b.zMax + kBoundPad;
  grid->rowHeight = (zMax - zMin) / grid->rows;
  grid->z0 = zMin;
  grid->columnWidth = (b.rMax + kBoundPad) / grid->columns;
}

// First and last row, first and last column the triangle's reach touches.
void cellSpan(const RadialBucketGrid& grid, const TriangleReach& r, double margin, std::int32_t* span) {
  span[0] = gridClampedIndex(r.lowest - margin, grid.z0, grid.rowHeight, grid.rows);
  span[1] = gridClampedIndex(r.highest + margin, grid.z0, grid.rowHeight, grid.rows);
  span[2] = gridClampedIndex(r.nearest - margin, 0.0, grid.columnWidth, grid.columns);
  span[3] = gridClampedIndex(r.farthest + margin, 0.0, grid.columnWidth, grid.columns);
}

std::int32_t fillSerial(RadialBucketGrid* grid, const double* axisPoint, const TriangleMesh* mesh, double margin) {
  Bounds b;
  for (std::int32_t i = 0; i < mesh->count; ++i) b.add(axisPoint, mesh->items[static_cast<std::size_t>(i)].data());
  setShape(grid, b);
  for (std::int32_t i = 0; i < mesh->count; ++i) {
    std::int32_t s[4];
    cellSpan(*grid, triangleReach(axisPoint, mesh->items[static_cast<std::size_t>(i)].data()), margin, s);
    for (int r = s[0]; r <= s[1]; ++r)
      for (int c = s[2]; c <= s[3]; ++c)
        if (!indexCellAppend(grid->at(r, c), i)) return kRadialGridFailed;
  }
  return kRadialGridFilled;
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
  const std::int32_t n = mesh->count;
  // Small meshes, and a mesh whose scratch cannot be had, are filled in one pass here.
  std::unique_ptr<TriangleReach[]> reach =
      n >= kParallelFillMin ? tryAllocArray<TriangleReach>(static_cast<std::size_t>(n)) : nullptr;
  std::unique_ptr<std::int32_t[]> span = reach ? tryAllocArray<std::int32_t>(4 * static_cast<std::size_t>(n)) : nullptr;
  if (!span) return fillSerial(grid, axisPoint, mesh, margin);
  const int pieces = std::min(taskPieces(n, kParallelFillMin), kMaxFillPieces);
  std::array<Bounds, kMaxFillPieces> partial;
  forEachTask(pieces, [&](int k) {
    const std::int32_t first = static_cast<std::int32_t>(std::int64_t{n} * k / pieces);
    const std::int32_t end = static_cast<std::int32_t>(std::int64_t{n} * (k + 1) / pieces);
    Bounds b;
    for (std::int32_t i = first; i < end; ++i) {
      const double* t = mesh->items[static_cast<std::size_t>(i)].data();
      b.add(axisPoint, t);
      reach[static_cast<std::size_t>(i)] = triangleReach(axisPoint, t);
    }
    partial[static_cast<std::size_t>(k)] = b;
  });
  // Minima and maxima do not depend on the order they are taken in.
  Bounds all;
  for (int k = 0; k < pieces; ++k) all.merge(partial[static_cast<std::size_t>(k)]);
  setShape(grid, all);
  forEachTaskRange(n, kParallelFillMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t i = first; i < end; ++i)
      cellSpan(*grid, reach[static_cast<std::size_t>(i)], margin, &span[4 * static_cast<std::size_t>(i)]);
  });
  // Each piece owns a band of rows and appends in mesh order, so every cell lists its triangles as one pass
  // would, at any thread count.
  const int bands = std::min(pieces, static_cast<int>(grid->rows));
  std::array<bool, kMaxFillPieces> failed{};
  forEachTask(bands, [&](int k) {
    const int rowFirst = static_cast<int>(std::int64_t{grid->rows} * k / bands);
    const int rowEnd = static_cast<int>(std::int64_t{grid->rows} * (k + 1) / bands);
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t* s = &span[4 * static_cast<std::size_t>(i)];
      const int row0 = std::max(s[0], rowFirst), row1 = std::min(s[1], rowEnd - 1);
      for (int r = row0; r <= row1; ++r)
        for (int c = s[2]; c <= s[3]; ++c)
          if (!indexCellAppend(grid->at(r, c), i)) {
            failed[static_cast<std::size_t>(k)] = true;
            return;
          }
    }
  });
  for (int k = 0; k < bands; ++k)
    if (failed[static_cast<std::size_t>(k)]) return kRadialGridFailed;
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
