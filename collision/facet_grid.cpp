#include "collision/facet_grid.h"

#include <algorithm>
#include <cmath>

#include "collision/cone_section.h"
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

// kGridFillFailed when the fill failed; *grid stays null when none could be made.
std::int32_t buildOne(std::int32_t n, const double* boxMin, const double* boxMax, const double* facetMin,
                      const double* facetMax, double margin, IndexGrid** grid) {
  const double aspect = (boxMax[0] + 1.0 - boxMin[0]) / (boxMax[1] + 1.0 - boxMin[1]);
  const double rows = std::clamp(std::floor(std::sqrt(kGridCells / aspect)) + 1.0, 1.0, kMaxGridSide);
  const double columns = std::clamp(std::floor(rows * aspect) + 1.0, 1.0, kMaxGridSide);
  if (!std::isfinite(rows) || !std::isfinite(columns)) return 1;
  IndexGrid* g = indexGridCreate(static_cast<int>(rows), static_cast<int>(columns), kCellCapacity);
  if (!g) return 1;
  if (indexGridFill(g, nullptr, n, boxMin, boxMax, facetMin, facetMax, margin) != kGridFilled) {
    indexGridFree(g);
    return kGridFillFailed;
  }
  *grid = g;
  return 1;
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
  if (indexGridFill(grid, nullptr, n, model->boxMin, model->boxMax, model->facetMin, model->facetMax, w) != 1) {
    indexGridFree(grid);
    return nullptr;
  }
  return grid;
}

}  // namespace kx
