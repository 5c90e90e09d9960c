// Pieces the facet searches share: the candidate scan (a grid cell's or a caller's list, or every facet,
// ended at the first facet below the tool's reach), and for the quad and the triangle contact searches of
// the tool-position engine the kernel by cutter kind, the cutter's bottom, the keep rule's result and the
// candidate list of a grid cell.
#pragma once

#include <cstdint>

#include "collision/cone_section.h"
#include "collision/drop_cutter.h"
#include "collision/tool_engine.h"
#include "geom/index_grid.h"

namespace kx::engine_scan {

// The candidates of a facet search: an index list, or every facet without one.
struct FacetCandidates {
  const std::int32_t* list = nullptr;  // null: facets 0 .. total - 1
  std::int32_t count = 0;              // entries of the list
  std::int32_t total = 0;              // facets of the model; listed indices outside [0, total) are passed over
};

// A grid cell's list; every facet without a cell or when the cell holds no list.
inline FacetCandidates cellCandidates(const IndexCell* cell, std::int32_t total) {
  if (cell && cell->items) return {cell->items.get(), cell->count, total};
  return {nullptr, 0, total};
}

// Which test a scan makes first on a facet: its top, so that any facet below the tool's reach ends the scan,
// or its plan window, so that only a facet within the window ends it.
enum class ScanOrder { kTopFirst, kPlanFirst };

// Visits the candidates in list order. The loaders sort facets by falling top and the grid cells keep that
// order, so the first facet for which below(i) holds (its top lies below the tool's lowest reach) ends the
// scan: no later one reaches up to the tool. Facets for which inPlan(i) fails are passed over. visit(i)
// returns false to end the scan; the result is false then, else true.
template <class Below, class InPlan, class Visit>
bool scanCandidates(const FacetCandidates& c, ScanOrder order, Below below, InPlan inPlan, Visit visit) {
  const std::int32_t n = c.list ? c.count : c.total;
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t i = c.list ? c.list[k] : k;
    if (i < 0 || i >= c.total) continue;
    if (order == ScanOrder::kPlanFirst && !inPlan(i)) continue;
    if (below(i)) break;
    if (order == ScanOrder::kTopFirst && !inPlan(i)) continue;
    if (!visit(i)) return false;
  }
  return true;
}

// An inPlan test for scans without a plan window.
inline bool everywhere(std::int32_t) { return true; }

// The record a kernel starts from: the position, the best height so far, the cutter's radii (for a torus the
// ring radius), no contact yet, dropping straight down.
inline void facetContactStart(FacetContact& fc, const double* position, double bestHeight,
                              const CutterGeometry* cutter) {
  for (int k = 0; k < 3; ++k) fc.position[k] = position[k];
  fc.bestHeight = bestHeight;
  fc.radius = fc.ringRadius = cutter->kind == kCutterTorus ? cutter->radius - cutter->cornerRadius : cutter->radius;
  fc.cornerRadius = cutter->cornerRadius;
}

// Cone section of a tapered cutter: lower radius and height, upper radius and height above the tip.
inline void coneSectionValues(const ToolPositionEngine* engine, const CutterGeometry* cutter, double* cone) {
  cone[0] = cutter->radius;
  cone[1] = cutter->shaftDiameter / 2.0;
  cone[2] = cutter->tipLength;
  cone[3] = cutter->tipLength + cutter->chamferLength;
  if (engine->taper) {
    cone[0] = engine->upperRadius;
    cone[2] = engine->taperHeight;
    cone[3] = cutter->chamferLength + engine->taperHeight;
  }
}

inline std::int32_t runKernel(const CutterGeometry* cutter, FacetContact* fc, const double* cone) {
  switch (cutter->kind) {
    case kCutterBall:
      return dropBallOnTriangle(fc);
    case kCutterFlat:
      return dropFlatOnTriangle(fc);
    case kCutterTorus:
      return dropTorusOnTriangle(fc);
    case kCutterTapered:
      return dropConeSectionOnTriangle(fc, cone[0], cone[1], cone[2], cone[3]);
    default:
      return 0;
  }
}

// Height of the cutter's lowest point when its reference point is at h.
inline double cutterBottom(const CutterGeometry* cutter, double h) {
  switch (cutter->kind) {
    case kCutterBall:
      return h - cutter->radius;
    case kCutterTorus:
      return h - cutter->cornerRadius;
    case kCutterTapered:
      return h + cutter->tipLength;
    default:
      return h;
  }
}

// The result of a scan, and the keep rule's contact under the cutter when nothing was found.
inline std::int32_t scanResult(const ToolPositionEngine* e, const CutterGeometry* cutter, const double* point,
                               double keepZ, bool found, bool face, double* contact) {
  if (found) return face ? 2 : 1;
  if (!e->keepFlag) return 0;
  contact[0] = point[0];
  contact[1] = point[1];
  contact[2] = cutter->kind == kCutterBall ? keepZ - cutter->radius : keepZ;
  return 1;
}

// A candidate list from a grid cell, or none.
inline const IndexCell* gridCell(const IndexGrid* grid, double x, double y) {
  return grid ? indexGridCell(grid, x, y) : nullptr;
}

// The start of a placement: the position at the lowest height, the candidates (the model's grid cell, else
// the item's list), a valid normal point. False when the edge flag's interval test rejects the parameter:
// the point is then an invalid gap.
inline bool placementStart(const ToolPositionEngine* e, ProfileWorkItem* item, const FacetModel* model,
                           const std::int32_t** candidates, std::int32_t* count) {
  double* pos = item->position;
  pos[0] = item->plan[0];
  pos[1] = item->plan[1];
  pos[2] = e->lowestHeight;
  *candidates = item->candidates;
  *count = item->candidateCount;
  if (const IndexCell* cell = gridCell(model->grid, pos[0], pos[1])) {
    *candidates = cell->items.get();
    *count = cell->count;
  }
  item->flag = 1;
  item->attrCode = 0;
  item->attrKind = kKindNormal;
  if (model->edgeFlag && boundaryIntervalContains(model->boundary, item->param) == 0) {
    item->attrKind = kKindGap;
    item->flag = 0;
    return false;
  }
  return true;
}

}  // namespace kx::engine_scan
