// The tool-position engine's contact search over quad facets and the placement of one work item.
#include <cmath>

#include "collision/box_drop.h"
#include "collision/cone_section.h"
#include "collision/drop_cutter.h"
#include "collision/engine_scan.h"
#include "collision/tool_engine.h"
#include "collision/tool_engine_tri.h"
#include "geom/index_grid.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// Height tolerance for the window, drive-profile and torus tests below.
constexpr double kHeightTol = kGeomTol;
// Number of placement calls between abort polls.
constexpr std::int32_t kAbortPollCalls = 10000;
// Scale of the frame turned by 45 degrees, used for the turned boxes.
constexpr double kTurn45 = 0.70710678;

using engine_scan::coneSectionValues;
using engine_scan::cutterBottom;
using engine_scan::facetContactStart;
using engine_scan::gridCell;
using engine_scan::placementStart;
using engine_scan::runKernel;
using engine_scan::scanResult;

bool isTorus(const CutterGeometry* c) { return c->kind == kCutterTorus; }

// The cutter's plan box and, with turned boxes, its box in the turned frame.
struct PlanBox {
  // Plan box of the cutter round the point, in x and y.
  double lo[2], hi[2];
  // The same box in the turned frame, compared with the facets' turned boxes.
  double tlo[2], thi[2];
  // Set only when the engine carries both turned box arrays.
  bool turned;

  PlanBox(const ToolPositionEngine* e, const CutterGeometry* cutter, const double* p) {
    // A tapered engine widens the box by its radius excess.
    const double excess = e->taper ? e->radiusExcess : 0.0;
    // A tapered cutter uses half its shaft diameter instead of its radius.
    const double h = cutter->kind == kCutterTapered ? cutter->shaftDiameter / 2.0 : cutter->radius + excess;
    lo[0] = p[0] - h;
    lo[1] = p[1] - h;
    hi[0] = p[0] + h;
    hi[1] = p[1] + h;
    turned = e->turnedMin && e->turnedMax;
    // Example: p (1, 1) gives u 0 and v about 1.414, the point in the turned frame.
    const double u = (p[0] - p[1]) * kTurn45, v = (p[0] + p[1]) * kTurn45;
    tlo[0] = u - h;
    tlo[1] = v - h;
    thi[0] = u + h;
    thi[1] = v + h;
  }

  bool overlaps(const ToolPositionEngine* e, std::int32_t k) const {
    const double* fmin = e->facetMin + 3 * k;
    const double* fmax = e->facetMax + 3 * k;
    // The plan test comes first; the turned test can only remove further facets.
    if (lo[0] > fmax[0] || lo[1] > fmax[1] || fmin[0] > hi[0] || fmin[1] > hi[1]) return false;
    if (!turned) return true;
    // Turned boxes hold two doubles per facet.
    const double* tmin = e->turnedMin + 2 * k;
    const double* tmax = e->turnedMax + 2 * k;
    return !(tlo[0] > tmax[0] || tlo[1] > tmax[1] || tmin[0] > thi[0] || tmin[1] > thi[1]);
  }
};

// Facets in candidate order (sorted by descending top), until the cutter's bottom is above a facet's top.
// A facet whose box the cutter cannot rest on above the height reached so far is passed over: its kernel
// could not raise it.
std::int32_t contactScanOrdered(const ToolPositionEngine* e, double* point, double start, const CutterGeometry* cutter,
                                const std::int32_t* candidates, std::int32_t count, double* contact,
                                std::int32_t* attr) {
  // Plan box, bottom and position follow the same steps as the triangle scan, with turned boxes
  // added.
  const PlanBox box(e, cutter, point);
  double bottom = cutterBottom(cutter, point[2]);
  bool found = false, face = false;
  const double position[3] = {point[0], point[1], start};
  auto below = [&](std::int32_t k) { return bottom > e->facetMax[3 * k + 2]; };
  auto inPlan = [&](std::int32_t k) { return box.overlaps(e, k); };
  auto visit = [&](std::int32_t k) {
    // Skips a facet whose box the cutter could not rest on above the height reached so far.
    if (cutterBoxBound(e->facetMin + 3 * k, e->facetMax + 3 * k, cutter, point) < point[2]) return true;
    const std::int32_t r = quadFacetContact(e, &e->facets[k], position, cutter, &point[2], contact, attr);
    if (r == 2 && point[2] >= e->lowestHeight && point[2] <= e->highestHeight) face = true;
    if (r > 0) {
      found = true;
      // A raise lifts the bottom, so the below test stops the scan sooner.
      bottom = cutterBottom(cutter, point[2]);
    }
    return true;
  };
  // Top-first order: the below test is checked before the plan test.
  engine_scan::scanCandidates({candidates, count, e->facetCount}, engine_scan::ScanOrder::kTopFirst, below, inPlan,
                              visit);
  return scanResult(e, cutter, point, bottom, found, face, contact);
}

// The boxes the cutter can rest on, highest first, until the point is already above the next box.
std::int32_t contactScanHitList(const ToolPositionEngine* e, double* point, double start, const CutterGeometry* cutter,
                                const BoxHitList* hits, double* contact, std::int32_t* attr) {
  bool found = false, face = false;
  const double position[3] = {point[0], point[1], start};
  for (std::int32_t i = 0; i < hits->count; ++i) {
    const BoxHit& hit = hits->entries[i];
    // Hits come highest first: once point[2] is above an entry's height, nothing later can raise
    // it.
    if (point[2] > hit.height) break;
    const std::int32_t r = quadFacetContact(e, &e->facets[hit.box], position, cutter, &point[2], contact, attr);
    if (r == 2 && point[2] >= e->lowestHeight && point[2] <= e->highestHeight) face = true;
    if (r > 0) found = true;
  }
  // The final point[2] is passed as the bottom.
  return scanResult(e, cutter, point, point[2], found, face, contact);
}

// The first drop model, its facets under the point taken as a flat cutter of its own radius.
std::int32_t contactScanDropModels(const ToolPositionEngine* e, double* point, double* contact, std::int32_t* attr) {
  // Only the first drop model is searched; without facets or boxes it gives 0.
  const FacetSubModel* m = e->dropModels;
  if (!m || !m->quads || !m->facetMin || !m->facetMax) return 0;
  CutterGeometry flat = m->cutter;
  // Searched as a flat cutter with no corner radius, keeping the model cutter's radius.
  flat.kind = kCutterFlat;
  flat.cornerRadius = 0.0;
  const IndexCell* cell = m->grid ? indexGridCell(m->grid, point[0], point[1]) : nullptr;
  // Starts a radius above the model's box top, clear of every facet.
  const double position[3] = {point[0], point[1], m->boxMax[2] + flat.radius};
  std::int32_t result = 0;
  // A facet whose top lies below the current height cannot raise the point, so the scan can end
  // there.
  auto below = [&](std::int32_t k) { return m->facetMax[3 * k + 2] < point[2]; };
  auto inPlan = [&](std::int32_t k) {
    const double* fmin = m->facetMin + 3 * k;
    const double* fmax = m->facetMax + 3 * k;
    // Only facets whose plan box contains the point itself, not the cutter's box.
    return !(point[0] < fmin[0] || point[0] > fmax[0] || point[1] < fmin[1] || point[1] > fmax[1]);
  };
  // An empty cell has no candidates, not every facet.
  static constexpr std::int32_t kNone = 0;
  // A cell with no item array gets a non-null pointer to a single zero, so it is not treated as
  // "every facet"; without a cell, a null list scans all facets.
  const engine_scan::FacetCandidates candidates =
      cell ? engine_scan::FacetCandidates{cell->items ? cell->items.get() : &kNone, cell->count, m->quadCount}
           : engine_scan::FacetCandidates{nullptr, 0, m->quadCount};
  auto visit = [&](std::int32_t k) {
    const std::int32_t r = quadFacetContact(e, &m->quads[k], position, &flat, &point[2], contact, attr);
    // Keeps the best code seen: a face (2) outranks an edge (1).
    if (r > 0) result = r > result ? r : result;
    return true;
  };
  engine_scan::scanCandidates(candidates, engine_scan::ScanOrder::kTopFirst, below, inPlan, visit);
  return result;
}

// The inside test of a parameter and a contact against any record of a boundary chain.
bool chainContains(const ContactBoundary* chain, double t, const double* contact) {
  // True when any record of the chain holds the parameter in its interval and the contact in its
  // polygon.
  for (const ContactBoundary* b = chain; b; b = b->next.get())
    if (boundaryIntervalContains(b, t) && boundaryPolygonContains(b, contact)) return true;
  return false;
}

}  // namespace

std::int32_t quadFacetContact(const ToolPositionEngine* engine, const QuadFacet* facet, const double* position,
                              const CutterGeometry* cutter, double* bestHeight, double* contact, std::int32_t* attr) {
  FacetContact fc;
  // fc is shared by both halves, so the second half starts from the best height the first reached.
  facetContactStart(fc, position, *bestHeight, cutter);
  double cone[4];
  coneSectionValues(engine, cutter, cone);

  // The quad is split along the diagonal from corner 0 to corner 2 into two triangles.
  static constexpr int kHalves[2][3] = {{0, 1, 2}, {0, 2, 3}};
  bool face = false, edge = false;
  for (const auto& half : kHalves) {
    for (int v = 0; v < 3; ++v) quadFacetCorner(*facet, half[v], fc.vertices[v]);
    fc.contactKind = kContactNone;
    const std::int32_t r = runKernel(cutter, &fc, cone);
    // A half that raises nothing leaves the outputs as they are.
    if (r == 0) continue;
    *attr = cutter->kind == kCutterBall ? 1 : fc.contactKind;
    *bestHeight = fc.bestHeight;
    for (int k = 0; k < 3; ++k) contact[k] = fc.contactPoint[k];
    // A torus resting with its flat part touches under its axis.
    if (isTorus(cutter) && std::fabs(*bestHeight - contact[2] - cutter->cornerRadius) < kHeightTol) {
      contact[0] = position[0];
      contact[1] = position[1];
    }
    face = face || r == 2;
    edge = edge || r == 1;
  }
  // Face outranks edge over the two halves.
  return face ? 2 : edge ? 1 : 0;
}

std::int32_t toolContactSearchQuad(const ToolPositionEngine* engine, double* point, double startHeight,
                                   const CutterGeometry* cutter, const std::int32_t* candidates, std::int32_t count,
                                   double* contact, std::int32_t* attr) {
  *attr = 0;
  if (!engine->facets || !engine->facetMin || !engine->facetMax)
    return scanResult(engine, cutter, point, cutterBottom(cutter, point[2]), false, false, contact);
  // Without a candidate list, every facet is scanned.
  const std::int32_t n = candidates ? count : engine->facetCount;
  if (engine->hitListFlag && cutter->kind != kCutterTapered) {
    BoxSet boxes;
    // Quad models also pass turned boxes to the box drop.
    boxSetInit(&boxes, engine->facetMin, engine->facetMax, engine->turnedMin, engine->turnedMax);
    BoxHitList* hits = boxHitListCreate(kBoxHitCapacity);
    if (hits) {
      std::int32_t r = dropCutterOnBoxes(&boxes, hits, candidates, n, cutter, point);
      if (r != -1) r = contactScanHitList(engine, point, startHeight, cutter, hits, contact, attr);
      boxHitListFree(hits);
      // A -1 from either step falls through to the ordered scan below, as does a failed
      // allocation.
      if (r != -1) return r;
    }
  }
  return contactScanOrdered(engine, point, startHeight, cutter, candidates, n, contact, attr);
}

std::int32_t toolPlacePoint(ToolPositionEngine* engine, ProfileWorkItem* item, const FacetModel* model) {
  // The host's abort is polled once every 10000 calls; the counter restarts at each poll.
  if (++engine->callCount > kAbortPollCalls) {
    engine->callCount = 0;
    if (checkAbort() != 0) return kPlaceStopped;
  }
  double* pos = item->position;
  const std::int32_t* candidates = nullptr;
  std::int32_t candidateCount = 0;
  // placementStart chooses the candidates; false rejects the item before any search.
  if (!placementStart(engine, item, model, &candidates, &candidateCount)) return kPlaceRejected;

  const CutterGeometry* cutter = engine->substituteFlag ? &engine->substitute : model->cutter;
  std::int32_t attr = 0;
  const std::int32_t found = toolContactSearchQuad(engine, pos, model->boxMax[2] + model->cutter->radius, cutter,
                                                   candidates, candidateCount, item->contact, &attr);
  if (found > 0) item->attrCode = 1;
  if (found == 2) item->attrKind = kKindFaceContact;
  if (found == 0) item->flag = 0;
  // Drop models are searched only for ball cutters; a contact there sets the flag and overwrites
  // the contact and attr.
  if (engine->dropModels && cutter->kind == kCutterBall &&
      contactScanDropModels(engine, pos, item->contact, &attr) > 0) {
    item->attrCode = 1;
    item->flag = 1;
  }

  // With checkOption set, two passes: pass 0 skips role-1 sub-models and pass 1 takes only those.
  // Without it, one pass takes all of them as pass 0.
  const std::int32_t passes = engine->checkOption ? 2 : 1;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (const FacetSubModel* sub = model->chain; sub; sub = sub->next) {
      const bool checked = sub->role == 1;
      if (pass == 0 && engine->checkOption && checked) continue;
      if (pass == 1 && !checked) continue;
      // Triangle sub-models are skipped here.
      if (sub->kind == kFacetModelTriangles) continue;  // quad models chain quad sub-models
      const CutterGeometry* subCutter = engine->substituteFlag ? &engine->substitute : &sub->cutter;
      // A null cell gives a null list, so the sub-model search scans all its facets.
      const IndexCell* cell = gridCell(sub->grid, pos[0], pos[1]);
      ToolPositionEngine copy;
      toolEngineForSubModel(&copy, engine, sub);
      // The cone values depend on the cutter, so a tapered copy is set up again for the
      // sub-model's cutter.
      if (copy.taper && copy.coneResetup) toolEngineConeSetup(&copy, subCutter);
      const double before = pos[2];
      double subContact[3] = {0.0, 0.0, 0.0};
      std::int32_t subAttr = 0;
      const std::int32_t r =
          toolContactSearchQuad(&copy, pos, sub->boxMax[2] + subCutter->radius, subCutter,
                                cell ? cell->items.get() : nullptr, cell ? cell->count : 0, subContact, &subAttr);
      // Only a raise with a positive attribute takes over the contact and attributes.
      if (r <= 0 || subAttr <= 0) continue;
      for (int k = 0; k < 3; ++k) item->contact[k] = subContact[k];
      item->attrCode = 1;
      item->flag = 1;
      // Pass 0 marks the item normal. Pass 1 marks it only when the rise exceeds half the
      // clearance; example: clearance 2, a rise of 1.5 passes 1, so it becomes Mark12 with
      // holdSwitch, else a gap.
      if (pass == 0)
        item->attrKind = kKindNormal;
      else if (pos[2] - before > 0.5 * model->clearance)
        item->attrKind = engine->holdSwitch ? kKindMark12 : kKindGap;
    }
  }

  std::int32_t result = kPlaceDone;
  // Above the window, the item becomes a gap; the flag is left unchanged.
  if (pos[2] >= engine->lowestHeight && pos[2] > engine->highestHeight + kHeightTol) {
    item->attrKind = kKindGap;
  } else if (pos[2] < engine->lowestHeight && !engine->keepBelow) {
    // Below the window, the height is clamped to its bottom unless keepBelow is set.
    pos[2] = engine->lowestHeight;
    item->flag = 0;
    result = kPlaceClamped;
  }

  const Profile* profile = model->driveProfile;
  // A cutter below the drive profile's height is lifted to it and the item is rejected.
  if (profile && profile->z && pos[2] < item->height - kHeightTol) {
    pos[2] = item->height;
    item->attrKind = kKindGap;
    item->flag = 0;
    return kPlaceRejected;
  }

  // The final tests run only on flagged, non-gap items.
  if (item->attrKind != kKindGap && item->flag == 1) {
    if (engine->slopeCheck &&
        contactSlopeCheck(cutter, pos, item->contact, engine->slopeAngle1, engine->slopeAngle2) == -1) {
      item->attrKind = engine->kind4Switch ? kKindMark4 : kKindGap;
      if (item->attrKind == kKindGap) return result;
    }
    // Boundary mode 1: a contact outside the model's boundary is marked and reported as outside.
    if (model->boundaryMode == 1 &&
        !contactInsideBoundary(model->boundary, cutter, item->contact, pos, item->param, profile)) {
      item->attrKind = kKindMark4;
      return kPlaceOutside;
    }
    // With the chained switch, the contact and parameter must also lie in some record of the
    // engine's chained boundary.
    if (engine->chainedSwitch && engine->chainedBoundary &&
        !chainContains(engine->chainedBoundary, item->param, item->contact)) {
      item->attrKind = kKindMark4;
      return kPlaceOutside;
    }
  }
  return result;
}

std::int32_t toolPositionAtPoint(const FacetModel* model, double* point, double* contact, std::int32_t* attr) {
  *attr = 0;
  if (!model || !model->cutter) return 0;
  // A fresh engine built only from the model, without turned boxes.
  ToolPositionEngine engine;
  toolEngineInit(&engine);
  engine.turnedMin = nullptr;
  engine.turnedMax = nullptr;
  const bool quads = model->kind == kFacetModelQuads;
  engine.facets = quads ? model->quads : nullptr;
  engine.mesh = quads ? nullptr : model->mesh;
  // Zero facets when the model lacks its quads or its mesh.
  engine.facetCount = quads ? (model->quads ? model->quadCount : 0) : (model->mesh ? model->mesh->count : 0);
  engine.facetMax = model->facetMax;
  engine.facetMin = model->facetMin;
  engine.hitListFlag = model->hitListFlag;
  const IndexCell* cell = gridCell(model->grid, point[0], point[1]);
  // Whether a substitute is used depends on what toolEngineInit sets.
  const CutterGeometry* cutter = engine.substituteFlag ? &engine.substitute : model->cutter;
  // Starts one unit above the cutter's radius over the model's box top.
  const double start = cutter->radius + model->boxMax[2] + 1.0;
  // Triangle models take the triangle search; quad models take the quad search, both with the grid
  // cell's candidates.
  if (!quads)
    return toolContactSearchTri(&engine, point, start, cutter, cell ? cell->items.get() : nullptr,
                                cell ? cell->count : 0, contact, attr);
  return toolContactSearchQuad(&engine, point, start, cutter, cell ? cell->items.get() : nullptr,
                               cell ? cell->count : 0, contact, attr);
}

}  // namespace kx
