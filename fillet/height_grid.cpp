/*
 * Builds a grid of cutter heights over a part model's x-y box. Creation sizes and allocates the
 * cells; the fill then drops a flat cutter of radius 0 along each column through the tool engine
 * and reads the resulting path at each row. The fill works on a copy of the part model whose step
 * and clearance equal the grid step. It swaps the engine's cutter for the flat one only while it
 * runs. Create comes before fill, and free releases the grid and its cells.
 */
#include "fillet/height_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "collision/cutter_geometry.h"
#include "collision/facet_model.h"
#include "collision/tool_drive.h"
#include "collision/tool_drive_tri.h"
#include "collision/tool_engine.h"
#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "geom/profile.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// Spare places of the column list beyond one point per row.
constexpr int kColumnListSpare = 10;

// trunc(extent / step) + 1, at least 1; 0 when the count does not fit.
std::int32_t cellCount(double extent, double step) {
  // For example, an extent of 10 with a step of 3 gives trunc(3.33) + 1 = 4 cells, at 0, 3, 6 and
  // 9.
  const double n = std::trunc(extent / step) + 1.0;
  // The negated comparison also rejects a NaN count.
  if (!(n < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return 0;
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(n));
}

// Restores the engine's own cutter however the fill ends.
struct SubstituteCutter {
  explicit SubstituteCutter(const CutterGeometry& c) { toolEngineSetCutter(1, &c); }
  ~SubstituteCutter() { toolEngineSetCutter(0, nullptr); }
  SubstituteCutter(const SubstituteCutter&) = delete;
  SubstituteCutter& operator=(const SubstituteCutter&) = delete;
};

}  // namespace

HeightGrid* heightGridCreate(double step, const double minCorner[3], const double maxCorner[3]) {
  if (!allocationAllowed(sizeof(HeightGrid))) return nullptr;
  // The unique_ptr deletes the grid on every early null return.
  std::unique_ptr<HeightGrid> grid(new (std::nothrow) HeightGrid());
  if (!grid) return nullptr;
  grid->originX = minCorner[0];
  grid->originY = minCorner[1];
  grid->step = step;
  // A near-zero step gives a grid without cells, which the fill then skips.
  if (std::fabs(step) < kGeomTol) return grid.release();
  const std::int32_t rows = cellCount(maxCorner[1] - minCorner[1], step);
  const std::int32_t cols = cellCount(maxCorner[0] - minCorner[0], step);
  if (rows == 0 || cols == 0) return nullptr;
  grid->cells = tryAllocArray<double>(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  if (!grid->cells) return nullptr;
  grid->rows = rows;
  grid->cols = cols;
  return grid.release();
}

int heightGridFill(HeightGrid* grid, const FacetModel* partModel) {
  if (std::fabs(grid->step) < kGeomTol) return 1;
  // The record's copy shares the facets; only its steps, heights and drive profile differ.
  FacetModel m = *partModel;
  m.maxStep = grid->step;
  m.clearance = grid->step;
  const double h = m.lowestHeight;
  grid->defaultHeight = h;
  // Gap cells get one unit below the lowest height, which sets them apart from cells over empty
  // space.
  const double empty = h - 1.0;
  m.boxMin[2] = m.lowestHeight = std::min(m.boxMin[2], m.lowestHeight);

  CutterGeometry flat;
  flat.kind = kCutterFlat;
  flat.radius = 0.0;
  flat.cornerRadius = 0.0;
  flat.taperAngle = 0.0;
  // Its destructor restores the engine's cutter on every return, the early -1 ones included.
  const SubstituteCutter substitute(flat);

  PathListPtr work(pathListCreate(grid->rows + kColumnListSpare, true));
  if (!work) return -1;
  for (int c = 0; c < grid->cols; ++c) {
    // The one work list is reused for every column.
    work->count = 0;
    const double x = grid->originX + c * grid->step;
    const double p0[3] = {x, grid->originY, m.boxMin[2]};
    // With 4 rows and a step of 3, the column runs from originY to originY + 9.
    const double p1[3] = {x, grid->originY + (grid->rows - 1) * grid->step, m.boxMin[2]};
    ProfilePtr profile(profileFromSegment(p0, p1));
    if (!profile) return -1;
    m.driveProfile = profile.get();
    const std::int32_t r = toolPathAlongProfileTri(&m, work.get());
    // Cleared at once, so the copy keeps no pointer to the profile that is freed at the end of the
    // iteration.
    m.driveProfile = nullptr;
    // When the engine fails on a column, the fill stops and reports success; the later cells keep
    // whatever they held.
    if (r < 0) return 1;
    for (int row = 0; row < grid->rows; ++row) {
      double point[3], axis[3];
      int hasAxis = 0;
      // Finds the path point at parameter row * step, which is that row's distance from the start
      // of the column.
      const int i = pathListFindParam(work.get(), row * grid->step, point, axis, &hasAxis);
      grid->cell(row, c) = (i >= 0 && work->attrs[i].kind != kKindGap) ? point[2] : empty;
    }
  }
  return 1;
}

void heightGridFree(HeightGrid* grid) { delete grid; }

}  // namespace kx
