/*
 * Lowers a cutter along the vertical onto triangle meshes. toolContactSearchTri either drops the
 * cutter on a list of facet boxes and walks the hits highest first, or scans the candidates
 * ordered by descending top; both raise point[2] in place through triangleFacetContact, which
 * hands one triangle to the cutter's kernel. toolPlacePointTri places one work item: first the
 * main model, then each sub-model through an engine copy from toolEngineForSubModelTri, then the
 * height-window, drive-profile and boundary tests. Each later search starts from the height the
 * earlier ones reached, so the order of the searches matters. offsetPlacement repeats the search
 * on a copy of the model shrunk by the engine's offset.
 */
#include "collision/tool_engine_tri.h"

#include <algorithm>
#include <cmath>

#include "collision/box_drop.h"
#include "collision/engine_scan.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

using engine_scan::coneSectionValues;
using engine_scan::cutterBottom;
using engine_scan::facetContactStart;
using engine_scan::gridCell;
using engine_scan::placementStart;
using engine_scan::runKernel;
using engine_scan::scanResult;

constexpr double kHeightTol = kGeomTol;
// Largest spread of a triangle's three vertex heights for it to count as level when the engine's
// levelOnly flag is set.
constexpr double kLevelTol = 0.001;
// Cosine threshold for profileVertexTurns: a turn whose direction cosine is above this counts as
// straight.
constexpr double kTurnCos = 0.985;

// The nine doubles (three x, y, z vertices) of triangle k; k must be below mesh->count.
const double* triangleAt(const ToolPositionEngine* e, std::int32_t k) { return e->mesh->items[k].data(); }

// Triangles in candidate order (sorted by descending top). The plan test comes first, so the scan ends at
// the first triangle under the cutter whose top lies below the cutter's bottom. A triangle whose box the
// cutter cannot rest on above the height reached so far is passed over: its kernel could not raise it.
std::int32_t contactScanOrderedTri(const ToolPositionEngine* e, double* point, double start,
                                   const CutterGeometry* cutter, const std::int32_t* candidates, std::int32_t count,
                                   double* contact, std::int32_t* attr) {
  // A tapered cutter reaches out to its upper radius: a box of the tip radius would miss the facets its
  // cone meets.
  const double h =
      cutter->kind == kCutterTapered ? std::max(cutter->radius, cutter->shaftDiameter / 2.0) : cutter->radius;
  // Plan box of half-width h round the point. A triangle whose x-y box misses it cannot touch the
  // cutter.
  const double lo[2] = {point[0] - h, point[1] - h}, hi[2] = {point[0] + h, point[1] + h};
  // Lowest point of the cutter at the current height. It is recomputed after every raise, so the
  // below test ends the scan sooner as the cutter climbs.
  double bottom = cutterBottom(cutter, point[2]);
  bool found = false, face = false;
  // Every kernel call starts from the same start height; the best height so far travels separately
  // through point[2].
  const double position[3] = {point[0], point[1], start};
  auto inPlan = [&](std::int32_t k) {
    // facetMin and facetMax hold three doubles (x, y, z) per triangle.
    const double* fmin = e->facetMin + 3 * k;
    const double* fmax = e->facetMax + 3 * k;
    return !(lo[0] > fmax[0] || lo[1] > fmax[1] || fmin[0] > hi[0] || fmin[1] > hi[1]);
  };
  // True when the cutter's bottom is above the triangle's top. With candidates in descending-top
  // order, every later triangle is lower too.
  auto below = [&](std::int32_t k) { return bottom > e->facetMax[3 * k + 2]; };
  auto visit = [&](std::int32_t k) {
    // cutterBoxBound is the height at which the cutter would rest on the triangle's box. Below
    // point[2], the kernel could not raise the cutter, so the triangle is skipped and the scan
    // goes on.
    if (cutterBoxBound(e->facetMin + 3 * k, e->facetMax + 3 * k, cutter, point) < point[2]) return true;
    const std::int32_t r = triangleFacetContact(e, triangleAt(e, k), position, cutter, &point[2], contact, attr);
    // A face contact counts only when the raised height lies inside the engine's [lowestHeight,
    // highestHeight] window.
    if (r == 2 && point[2] >= e->lowestHeight && point[2] <= e->highestHeight) face = true;
    if (r > 0) {
      found = true;
      bottom = cutterBottom(cutter, point[2]);
    }
    return true;
  };
  // Clamped to both counts so that neither the box arrays nor the mesh is read past its end.
  const std::int32_t total = std::min(e->facetCount, e->mesh->count);
  engine_scan::scanCandidates({candidates, count, total}, engine_scan::ScanOrder::kPlanFirst, below, inPlan, visit);
  // scanResult turns the found and face flags and the final bottom into the 0, 1 or 2 code.
  return scanResult(e, cutter, point, bottom, found, face, contact);
}

// The boxes the cutter can rest on, highest first, until the point is already above the next box.
std::int32_t contactScanHitListTri(const ToolPositionEngine* e, double* point, double start,
                                   const CutterGeometry* cutter, const BoxHitList* hits, double* contact,
                                   std::int32_t* attr) {
  bool found = false, face = false;
  const double position[3] = {point[0], point[1], start};
  for (std::int32_t i = 0; i < hits->count; ++i) {
    const BoxHit& hit = hits->entries[i];
    // Entries come highest first: once point[2] is above an entry's height, no later entry can
    // raise it.
    if (point[2] > hit.height) break;
    const std::int32_t r = triangleFacetContact(e, triangleAt(e, hit.box), position, cutter, &point[2], contact, attr);
    if (r == 2 && point[2] >= e->lowestHeight && point[2] <= e->highestHeight) face = true;
    if (r > 0) found = true;
  }
  // Unlike the ordered scan, point[2] itself is passed where the cutter's bottom goes.
  return scanResult(e, cutter, point, point[2], found, face, contact);
}

// A sub-model without a mesh, or with an empty one, is skipped by both callers.
bool hasTriangles(const FacetSubModel* sub) { return sub->mesh && sub->mesh->count > 0; }

// One sub-model searched with subCutter from the current position: the result, with its contact and attribute.
std::int32_t searchSubModel(const ToolPositionEngine* engine, const FacetSubModel* sub, const CutterGeometry* subCutter,
                            double* pos, double* subContact, std::int32_t* subAttr) {
  // A null cell gives a null candidate list, and toolContactSearchTri then searches every triangle
  // of the sub-model.
  const IndexCell* cell = gridCell(sub->grid, pos[0], pos[1]);
  // A local copy, so the caller's engine keeps its own mesh, boxes and cone set-up.
  ToolPositionEngine copy;
  toolEngineForSubModelTri(&copy, engine, sub);
  // The cone values depend on the cutter, so a tapered engine is set up again for the sub-model's
  // cutter.
  if (copy.taper && copy.coneResetup) toolEngineConeSetup(&copy, subCutter);
  // Starts a cutter radius above the sub-model's box top, clear of every one of its triangles;
  // pos[2] is raised in place.
  return toolContactSearchTri(&copy, pos, sub->boxMax[2] + subCutter->radius, subCutter,
                              cell ? cell->items.get() : nullptr, cell ? cell->count : 0, subContact, subAttr);
}

}  // namespace

void toolEngineForSubModelTri(ToolPositionEngine* copy, const ToolPositionEngine* engine, const FacetSubModel* sub) {
  // The shared copy is made first; only the facet source is switched afterwards.
  toolEngineForSubModel(copy, engine, sub);
  // Clears the quad facets so that the copy's searches read only the sub-model's triangle mesh.
  copy->facets = nullptr;
  copy->mesh = sub->mesh;
  // Zero triangles when the sub-model has no mesh.
  copy->facetCount = sub->mesh ? sub->mesh->count : 0;
}

std::int32_t triangleFacetContact(const ToolPositionEngine* engine, const double* triangle, const double* position,
                                  const CutterGeometry* cutter, double* bestHeight, double* contact,
                                  std::int32_t* attr) {
  // Level-only filter. Example: vertex heights 1.0, 1.0005 and 1.002 spread 0.002, which is more
  // than 0.001, so the triangle gives 0 and nothing is written.
  if (engine->levelOnly) {
    const double z0 = triangle[2], z1 = triangle[5], z2 = triangle[8];
    if (std::max({z0, z1, z2}) - std::min({z0, z1, z2}) > kLevelTol) return 0;
  }
  FacetContact fc;
  // The kernel state starts from the caller's best height, so a contact below it cannot win.
  facetContactStart(fc, position, *bestHeight, cutter);
  double cone[4];
  // Cone section values for the cutter, passed to the kernel with the triangle.
  coneSectionValues(engine, cutter, cone);
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < 3; ++k) fc.vertices[v][k] = triangle[3 * v + k];
  // Reset so that the contact kind read below comes from this kernel run only.
  fc.contactKind = kContactNone;
  const std::int32_t r = runKernel(cutter, &fc, cone);
  // No raise: bestHeight, contact and attr are left as the caller had them.
  if (r == 0) return 0;
  *attr = cutter->kind == kCutterBall ? 1 : fc.contactKind;
  *bestHeight = fc.bestHeight;
  for (int k = 0; k < 3; ++k) contact[k] = fc.contactPoint[k];
  return r;
}

std::int32_t toolContactSearchTri(const ToolPositionEngine* engine, double* point, double startHeight,
                                  const CutterGeometry* cutter, const std::int32_t* candidates, std::int32_t count,
                                  double* contact, std::int32_t* attr) {
  *attr = 0;
  // Without a mesh or boxes, no search runs; scanResult still yields the no-contact result for the
  // current height.
  if (!engine->mesh || !engine->facetMin || !engine->facetMax)
    return scanResult(engine, cutter, point, cutterBottom(cutter, point[2]), false, false, contact);
  // Without a candidate list, every triangle is scanned, limited to the smaller of the two counts.
  const std::int32_t n = candidates ? count : std::min(engine->facetCount, engine->mesh->count);
  // The hit-list path is not used for tapered cutters; they always take the ordered scan.
  if (engine->hitListFlag && cutter->kind != kCutterTapered) {
    BoxSet boxes;
    // Triangle models have no turned boxes, so both turned arrays are null.
    boxSetInit(&boxes, engine->facetMin, engine->facetMax, nullptr, nullptr);
    BoxHitList* hits = boxHitListCreate(kBoxHitCapacity);
    if (hits) {
      // Fills hits with the boxes the cutter can rest on. A -1 from this step or from the hit-list
      // scan falls through to the ordered scan below, as does a failed allocation.
      std::int32_t r = dropCutterOnBoxes(&boxes, hits, candidates, n, cutter, point);
      if (r != -1) r = contactScanHitListTri(engine, point, startHeight, cutter, hits, contact, attr);
      boxHitListFree(hits);
      if (r != -1) return r;
    }
  }
  return contactScanOrderedTri(engine, point, startHeight, cutter, candidates, n, contact, attr);
}

std::int32_t offsetPlacement(const ToolPositionEngine* engine, double* position, const FacetModel* model,
                             double profileHeight, double startLow, double startHeight, const std::int32_t* candidates,
                             std::int32_t count) {
  if (!engine->offsetFlag) return 0;
  // A private copy, shrunk, so the caller's model stays unchanged; it is released before the
  // result is used.
  FacetModel* shrunk = facetModelCopy(model);
  if (!shrunk) return 0;
  // A negative allowance of the engine's offset shrinks the copy's geometry.
  facetModelApplyAllowance(shrunk, -engine->offset);
  // The search starts from startLow, not from the caller's height.
  double pos[3] = {position[0], position[1], startLow};
  double contact[3] = {0.0, 0.0, 0.0};
  std::int32_t attr = 0;
  bool hit = false;
  if (shrunk->cutter) {
    const std::int32_t r =
        toolContactSearchTri(engine, pos, startHeight, shrunk->cutter, candidates, count, contact, &attr);
    // A contact counts only with a positive attribute as well as a positive result.
    hit = r > 0 && attr > 0;
  }
  for (const FacetSubModel* sub = shrunk->chain; sub; sub = sub->next) {
    if (!hasTriangles(sub)) continue;
    double subContact[3];
    std::int32_t subAttr = 0;
    // Each sub-model is searched with its own cutter and raises pos further in place.
    if (searchSubModel(engine, sub, &sub->cutter, pos, subContact, &subAttr) > 0 && subAttr > 0) hit = true;
  }
  facetModelRelease(shrunk);
  // Nothing met: the position drops to startLow, reported as 1.
  if (!hit) {
    position[2] = startLow;
    return 1;
  }
  // Example with offset 0.5, position[2] 10 and profileHeight 12: a height of 9.2 exceeds 10 − 1 =
  // 9, so 0 is returned and the position stays 10; a height of 8.5 passes both tests and becomes
  // position[2].
  if (pos[2] > profileHeight - kHeightTol || pos[2] > position[2] - 2.0 * engine->offset) return 0;
  position[2] = pos[2];
  return 1;
}

std::int32_t toolPlacePointTri(ToolPositionEngine* engine, ProfileWorkItem* item, const FacetModel* model) {
  double* pos = item->position;
  const std::int32_t* candidates = nullptr;
  std::int32_t candidateCount = 0;
  // placementStart chooses the candidate list for the item; false rejects it before any search.
  if (!placementStart(engine, item, model, &candidates, &candidateCount)) return kPlaceRejected;

  // A substitute cutter, when the engine has one, replaces the model's cutter for the main search.
  const CutterGeometry* cutter = engine->substituteFlag ? &engine->substitute : model->cutter;
  std::int32_t attr = 0;
  // The start height is taken from the model's own cutter radius even when a substitute is
  // searched.
  const std::int32_t found = toolContactSearchTri(engine, pos, model->boxMax[2] + model->cutter->radius, cutter,
                                                  candidates, candidateCount, item->contact, &attr);
  if (found > 0) item->attrCode = 1;
  if (found == 2) item->attrKind = kKindFaceContact;
  // No contact on the main model clears the flag; a sub-model contact below sets it again.
  if (found == 0) item->flag = 0;

  for (const FacetSubModel* sub = model->chain; sub; sub = sub->next) {
    if (!hasTriangles(sub)) continue;
    const double before = pos[2];
    double subContact[3] = {0.0, 0.0, 0.0};
    std::int32_t subAttr = 0;
    const CutterGeometry* subCutter = engine->substituteFlag ? &engine->substitute : &sub->cutter;
    // Only a sub-model that raised the cutter and gave a positive attribute takes over the contact
    // and attributes.
    if (searchSubModel(engine, sub, subCutter, pos, subContact, &subAttr) <= 0 || subAttr <= 0) continue;
    for (int k = 0; k < 3; ++k) item->contact[k] = subContact[k];
    item->attrCode = 1;
    item->flag = 1;
    item->attrKind = kKindNormal;
    // Example: clearance 2, height 5 before and 7.5 after a role-1 sub-model, a rise of 2.5, so
    // the item is marked as a gap.
    if (sub->role == 1 && pos[2] - before > model->clearance) item->attrKind = kKindGap;
  }

  std::int32_t result = kPlaceDone;
  // Above the window's top (beyond the tolerance) the item becomes a gap with its flag cleared.
  if (pos[2] >= engine->lowestHeight && pos[2] > engine->highestHeight + kHeightTol) {
    item->attrKind = kKindGap;
    item->flag = 0;
  } else if (pos[2] < engine->lowestHeight && !engine->keepBelow) {
    pos[2] = engine->lowestHeight;
    item->flag = 0;
    result = kPlaceClamped;
  }

  const Profile* profile = model->driveProfile;
  // Only for drive profiles with heights when the cutter sits above the item's height. The
  // returned code is not used; offsetPlacement may lower pos[2] in place.
  if (profile && profile->z && engine->offsetFlag && pos[2] > item->height + kHeightTol)
    offsetPlacement(engine, pos, model, item->height, std::min(model->boxMin[2], item->height - 1.0),
                    model->boxMax[2] + model->cutter->radius, candidates, candidateCount);

  // A cutter below the profile's height is lifted to it and the item is rejected as a gap.
  if (profile && profile->z && pos[2] < item->height - kHeightTol) {
    pos[2] = item->height;
    item->attrKind = kKindGap;
    item->flag = 0;
    return kPlaceRejected;
  }

  // The boundary test runs only on flagged, non-gap items with boundary mode 1.
  if (model->boundaryMode == 1 && item->attrKind != kKindGap && item->flag == 1 &&
      !contactInsideBoundary(model->boundary, cutter, item->contact, pos, item->param, profile)) {
    item->attrKind = kKindMark4;
    return kPlaceOutside;
  }
  return result;
}

std::int32_t profileVertexTurns(const Profile* profile, int i) {
  if (!profile || i < 0 || i >= profile->count) return 0;
  // The two end vertices always count as turns.
  if (i == 0 || i == profile->count - 1) return 1;
  const Point2& a = profile->points[i - 1];
  const Point2& b = profile->points[i];
  const Point2& c = profile->points[i + 1];
  const double d1[2] = {b[0] - a[0], b[1] - a[1]}, d2[2] = {c[0] - b[0], c[1] - b[1]};
  const double l1 = std::hypot(d1[0], d1[1]), l2 = std::hypot(d2[0], d2[1]);
  // A segment shorter than the tolerance has no direction, so the vertex counts as no turn.
  if (l1 < kHeightTol || l2 < kHeightTol) return 0;
  // Example: a (0,0), b (1,0), c (2,1) give directions (1,0) and (1,1) with cosine 0.707, at most
  // 0.985, so 1; with c (2,0) the cosine is 1 and the result is 0.
  return (d1[0] * d2[0] + d1[1] * d2[1]) / (l1 * l2) <= kTurnCos ? 1 : 0;
}

}  // namespace kx
