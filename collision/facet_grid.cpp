#include "collision/facet_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "collision/cone_section.h"
#include "geom/alloc_hook.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

constexpr double kGridCells = 400.0;
constexpr int kCellCapacity = 100;
// Cells per axis at the most: a sliver of a model would otherwise ask for a grid of one long row.
constexpr double kMaxGridSide = 20000.0;
constexpr int kMaxCheckGridSide = 30;
constexpr double kMinCheckAngle = kAngleTol;
constexpr double kSmallCheckAngle = 0.001;

bool holdsFacets(std::int32_t kind, const TriangleMesh* mesh, const QuadFacet* quads, std::int32_t quadCount) {
  if (kind == kFacetModelQuads) return quads && quadCount > 0;
  return mesh && mesh->count > 0;
}

std::int32_t countOf(std::int32_t kind, const TriangleMesh* mesh, std::int32_t quadCount) {
  return kind == kFacetModelQuads ? quadCount : mesh->count;
}

double reachOf(const CutterGeometry& cutter) {
  double m = cutter.radius;
  if (cutter.tapered) {
    taperedConeSetup(&cutter);
    m = cutter.radius + taperedConeParams().radiusExcess;
  }
  return std::max(m, cutter.shaftDiameter / 2.0);
}

// The rows and columns of a model's grid over its box; false when they are not finite (no grid).
bool gridShape(const double* boxMin, const double* boxMax, int* rows, int* columns) {
  const double aspect = (boxMax[0] + 1.0 - boxMin[0]) / (boxMax[1] + 1.0 - boxMin[1]);
  const double r = std::clamp(std::floor(std::sqrt(kGridCells / aspect)) + 1.0, 1.0, kMaxGridSide);
  const double c = std::clamp(std::floor(r * aspect) + 1.0, 1.0, kMaxGridSide);
  if (!std::isfinite(r) || !std::isfinite(c)) return false;
  *rows = static_cast<int>(r);
  *columns = static_cast<int>(c);
  return true;
}

// Sets of at least this many facets are ordered by tasks.
constexpr std::int64_t kParallelOrderFacets = 4096;

// kGridFillFailed when the fill failed; *grid stays null when none could be made.
std::int32_t buildOne(std::int32_t n, const double* boxMin, const double* boxMax, const double* facetMin,
                      const double* facetMax, double margin, IndexGrid** grid) {
  int rows = 0, columns = 0;
  if (!gridShape(boxMin, boxMax, &rows, &columns)) return 1;
  IndexGrid* g = indexGridCreate(rows, columns, kCellCapacity);
  if (!g) return 1;
  if (indexGridFill(g, nullptr, n, boxMin, boxMax, facetMin, facetMax, margin) != kGridFilled) {
    indexGridFree(g);
    return kGridFillFailed;
  }
  *grid = g;
  return 1;
}

// Check grids over at least this many facets are filled by tasks (by a team of more than one thread: one
// thread fills faster in one pass).
constexpr std::int64_t kParallelFillFacets = 16384;

// Counts per piece of facets and per cell, each piece's on cache lines of its own (the pieces count side
// by side), then turned into places.
class PieceCellCounts {
 public:
  PieceCellCounts(int pieces, std::size_t cells)
      : pieces_(pieces),
        stride_((cells + kLineWords - 1) / kLineWords * kLineWords + kLineWords),
        counts_(stride_ * static_cast<std::size_t>(pieces), 0) {}
  std::int64_t& at(int k, std::size_t cell) { return counts_[static_cast<std::size_t>(k) * stride_ + cell]; }
  // The cell's counts become places from `start`, piece after piece; the place past them.
  std::int64_t toPlaces(std::size_t cell, std::int64_t start) {
    for (int k = 0; k < pieces_; ++k) {
      const std::int64_t count = at(k, cell);
      at(k, cell) = start;
      start += count;
    }
    return start;
  }

 private:
  static constexpr std::size_t kLineWords = 64 / sizeof(std::int64_t);
  int pieces_;
  std::size_t stride_;
  std::vector<std::int64_t> counts_;
};

// As indexGridFill, by tasks: pieces of facets find their cells and count them per cell; each cell is
// then made as large as its count at once, and each piece places its facets at its own place in every
// cell, so that every cell lists its facets ascending. kGridFillFailed when a cell cannot hold its facets
// (or the counts cannot be held).
int checkGridFill(IndexGrid* grid, std::int32_t n, const double* boxMin, const double* boxMax, const double* facetMin,
                  const double* facetMax, double margin) {
  indexGridSetRectangle(grid, boxMin, boxMax);
  static_assert(kMaxCheckGridSide <= 0x7fff, "cell spans are held in 16 bits");
  const std::size_t columns = static_cast<std::size_t>(grid->columns);
  const std::size_t cells = static_cast<std::size_t>(grid->rows) * columns;
  const int pieces = taskPieces(n, kParallelFillFacets);
  auto pieceFirst = [&](int k) { return static_cast<std::int32_t>(std::int64_t{n} * k / pieces); };
  std::vector<std::array<std::int16_t, 4>> spans;  // first row, first column, last row, last column
  std::unique_ptr<PieceCellCounts> place;
  try {
    spans.resize(static_cast<std::size_t>(n));
    place = std::make_unique<PieceCellCounts>(pieces, cells);
  } catch (const std::bad_alloc&) {
    return kGridFillFailed;
  }
  auto forCells = [&](const std::array<std::int16_t, 4>& span, auto visit) {
    for (std::size_t r = static_cast<std::size_t>(span[0]); r <= static_cast<std::size_t>(span[2]); ++r)
      for (std::size_t c = static_cast<std::size_t>(span[1]); c <= static_cast<std::size_t>(span[3]); ++c)
        visit(r * columns + c);
  };
  forEachTask(pieces, [&](int k) {
    for (std::int32_t i = pieceFirst(k); i < pieceFirst(k + 1); ++i) {
      const double* lo = facetMin + 3 * static_cast<std::size_t>(i);
      const double* hi = facetMax + 3 * static_cast<std::size_t>(i);
      int row0, col0, row1, col1;
      indexGridLocate(*grid, lo[0] - margin, lo[1] - margin, &row0, &col0);
      indexGridLocate(*grid, hi[0] + margin, hi[1] + margin, &row1, &col1);
      std::array<std::int16_t, 4>& span = spans[static_cast<std::size_t>(i)];
      span = {static_cast<std::int16_t>(row0), static_cast<std::int16_t>(col0), static_cast<std::int16_t>(row1),
              static_cast<std::int16_t>(col1)};
      if (row0 <= row1 && col0 <= col1) forCells(span, [&](std::size_t cell) { ++place->at(k, cell); });
    }
  });
  for (std::size_t c = 0; c < cells; ++c) {
    const std::int64_t total = place->toPlaces(c, 0);
    if (total > std::numeric_limits<std::int32_t>::max()) return kGridFillFailed;
    IndexCell& cell = grid->cells[c];
    if (total > cell.capacity) {
      std::unique_ptr<std::int32_t[]> items = tryAllocArray<std::int32_t>(static_cast<std::size_t>(total));
      if (!items) return kGridFillFailed;
      cell.items = std::move(items);
      cell.capacity = static_cast<std::int32_t>(total);
    }
    cell.count = static_cast<std::int32_t>(total);
  }
  forEachTask(pieces, [&](int k) {
    for (std::int32_t i = pieceFirst(k); i < pieceFirst(k + 1); ++i) {
      const std::array<std::int16_t, 4>& span = spans[static_cast<std::size_t>(i)];
      if (span[0] <= span[2] && span[1] <= span[3])
        forCells(span, [&](std::size_t cell) {
          grid->cells[cell].items[static_cast<std::size_t>(place->at(k, cell)++)] = i;
        });
    }
  });
  return kGridFilled;
}

}  // namespace

std::int32_t facetModelBuildGrid(FacetModel* model) {
  if (!model) return 1;
  std::int32_t result = 1;
  const double margin = model->cutter ? reachOf(*model->cutter) : 0.0;
  if (holdsFacets(model->kind, model->mesh, model->quads, model->quadCount) &&
      buildOne(countOf(model->kind, model->mesh, model->quadCount), model->boxMin, model->boxMax, model->facetMin,
               model->facetMax, margin, &model->grid) < 0)
    result = -1;
  for (FacetSubModel* e = model->chain; e; e = e->next) {
    // The model's kind decides for every element.
    if (!holdsFacets(model->kind, e->mesh, e->quads, e->quadCount)) continue;
    if (buildOne(countOf(model->kind, e->mesh, e->quadCount), e->boxMin, e->boxMax, e->facetMin, e->facetMax,
                 reachOf(e->cutter), &e->grid) < 0)
      result = -1;
  }
  // The elements' cutters changed the taper: it describes the model's cutter again.
  if (model->chain && model->cutter && model->cutter->tapered) taperedConeSetup(model->cutter);
  return result;
}

bool facetModelGridOrder(const FacetModel* model, std::vector<std::int32_t>& order) {
  if (!model || !holdsFacets(model->kind, model->mesh, model->quads, model->quadCount)) return false;
  IndexGrid shape;
  if (!gridShape(model->boxMin, model->boxMax, &shape.rows, &shape.columns)) return false;
  indexGridSetRectangle(&shape, model->boxMin, model->boxMax);
  const std::int32_t n = countOf(model->kind, model->mesh, model->quadCount);
  const double margin = model->cutter ? reachOf(*model->cutter) : 0.0;
  constexpr std::int32_t kNoCell = -1;
  // The first cell of each facet, as indexGridFill places it, then a stable counting sort by it: per piece
  // of facets a count per cell, the pieces' places in cell order, each piece placing its own facets.
  const int pieces = taskPieces(n, kParallelOrderFacets);
  const std::size_t cells = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  std::vector<std::int32_t> first(static_cast<std::size_t>(n));
  PieceCellCounts place(pieces, cells);
  auto pieceFirst = [&](int k) { return static_cast<std::int32_t>(std::int64_t{n} * k / pieces); };
  forEachTask(pieces, [&](int k) {
    for (std::int32_t i = pieceFirst(k); i < pieceFirst(k + 1); ++i) {
      const double* lo = model->facetMin + 3 * static_cast<std::size_t>(i);
      const double* hi = model->facetMax + 3 * static_cast<std::size_t>(i);
      int row0, col0, row1, col1;
      indexGridLocate(shape, lo[0] - margin, lo[1] - margin, &row0, &col0);
      indexGridLocate(shape, hi[0] + margin, hi[1] + margin, &row1, &col1);
      const bool listed = row0 <= row1 && col0 <= col1;
      const std::size_t cell =
          static_cast<std::size_t>(row0) * static_cast<std::size_t>(shape.columns) + static_cast<std::size_t>(col0);
      first[static_cast<std::size_t>(i)] = listed ? static_cast<std::int32_t>(cell) : kNoCell;
      if (listed) ++place.at(k, cell);
    }
  });
  std::int64_t total = 0;
  for (std::size_t cell = 0; cell < cells; ++cell) total = place.toPlaces(cell, total);
  order.resize(static_cast<std::size_t>(total));
  forEachTask(pieces, [&](int k) {
    for (std::int32_t i = pieceFirst(k); i < pieceFirst(k + 1); ++i) {
      const std::int32_t cell = first[static_cast<std::size_t>(i)];
      if (cell != kNoCell) order[static_cast<std::size_t>(place.at(k, static_cast<std::size_t>(cell))++)] = i;
    }
  });
  return true;
}

double facetModelCheckGridReach(const FacetModel* model, double length, double angle) {
  if (!model || !model->cutter) return 0.0;
  const CutterGeometry& cutter = *model->cutter;
  double a = std::fabs(angle) < kMinCheckAngle ? kSmallCheckAngle : angle;
  if (cutter.tapered) a += cutter.taperAngle * kDegToRad;
  a = std::min(a, kPi / 2.0);
  return std::sin(a) * length + cutter.radius;
}

IndexGrid* facetModelBuildCheckGrid(const FacetModel* model, double length, double angle) {
  if (!model || !model->cutter) return nullptr;
  const bool triangles = model->kind == kFacetModelTriangles;
  if (triangles ? !model->mesh : model->quadCount < 1) return nullptr;
  const double w = facetModelCheckGridReach(model, length, angle);
  const double* lo = triangles ? model->mesh->boxMin : model->boxMin;
  const double* hi = triangles ? model->mesh->boxMax : model->boxMax;
  // Cells of size 2w, at most 30 a side (also for a reach of no size).
  auto cells = [w](double extent) {
    const double k = std::floor(std::fabs(extent) / (2.0 * w)) + 1.0;
    return k >= 1.0 && k < kMaxCheckGridSide ? static_cast<int>(k) : kMaxCheckGridSide;
  };
  IndexGrid* grid = indexGridCreate(cells(hi[1] - lo[1]), cells(hi[0] - lo[0]), kCellCapacity);
  if (!grid) return nullptr;
  const std::int32_t n = triangles ? model->mesh->count : model->quadCount;
  const int filled =
      taskPieces(n, kParallelFillFacets) <= kTaskPiecesPerThread || !model->facetMin || !model->facetMax
          ? indexGridFill(grid, nullptr, n, model->boxMin, model->boxMax, model->facetMin, model->facetMax, w)
          : checkGridFill(grid, n, model->boxMin, model->boxMax, model->facetMin, model->facetMax, w);
  if (filled != kGridFilled) {
    indexGridFree(grid);
    return nullptr;
  }
  return grid;
}

}  // namespace kx
