/*
 * Creates, copies, frees and tunes faceted models with their chains of sub-models. A copy shares
 * its source's facet data but gets its own cutter and chain, so facetModelRelease on a copy frees
 * only those. facetModelFreeData frees the facets held by the record that loaded them. Cutter
 * changes go to the model's cutter when it has one, then to each chain element's cutter. Corner
 * and radius changes reclassify the cutter as ball, flat or torus; an allowance does not.
 */
#include "collision/facet_model.h"

#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// Radii at or below this are no cutter; kind decisions compare within it as well.
constexpr double kRadiusEps = kGeomTol;

// The radius takes the allowance only when the result stays above kRadiusEps (radius 0.5 with a =
// -0.6 is refused), and changed is set only then. A negative allowance shrinks the shaft diameter
// by 2a either way.
void allowance(CutterGeometry& c, double a, std::int32_t& changed) {
  if (c.radius + a > kRadiusEps) {
    c.radius += a;
    changed = 1;
  }
  if (a < 0.0) c.shaftDiameter += 2.0 * a;
}

// Unlike classifyByRadius, a ball here needs a radius of at least kRadiusEps: radius 0 with corner
// 0 is flat here but a ball there.
void classifyByCorner(CutterGeometry& c) {
  if (std::fabs(c.radius) >= kRadiusEps && std::fabs(c.cornerRadius - c.radius) < kRadiusEps)
    c.kind = kCutterBall;
  else if (std::fabs(c.cornerRadius) < kRadiusEps)
    c.kind = kCutterFlat;
  else
    c.kind = kCutterTorus;
}

void classifyByRadius(CutterGeometry& c) {
  if (std::fabs(c.cornerRadius - c.radius) < kRadiusEps)
    c.kind = kCutterBall;
  else if (std::fabs(c.cornerRadius) < kRadiusEps)
    c.kind = kCutterFlat;
  else
    c.kind = kCutterTorus;
}

void adjustCorner(CutterGeometry& c, double d) {
  c.cornerRadius += d;
  // A corner of 0.1 moved by -0.3 is clamped to 0, so the cutter turns flat.
  if (c.cornerRadius < 0.0) c.cornerRadius = 0.0;
  classifyByCorner(c);
}

void adjustRadius(CutterGeometry& c, double d) {
  // A change that would leave no radius is dropped, but the kind is still recomputed.
  if (c.radius + d > kRadiusEps) c.radius += d;
  classifyByRadius(c);
}

// A triangle model counts through its mesh's count, a quad model through its array and quadCount.
bool holdsFacet(std::int32_t kind, const TriangleMesh* mesh, const QuadFacet* quads, std::int32_t quadCount) {
  if (kind == kFacetModelTriangles) return mesh && mesh->count > 0;
  return quads && quadCount >= 1;
}

}  // namespace

void facetModelInit(FacetModel* model, std::int32_t kind) {
  *model = FacetModel{};
  model->kind = kind;
}

FacetModel* facetModelCopy(const FacetModel* model) {
  if (!model) return nullptr;
  FacetModel* copy = tryNew<FacetModel>();
  if (!copy) return nullptr;
  *copy = *model;
  // Cleared before any allocation can fail, so facetModelRelease on a partial copy never frees the
  // source's cutter or chain elements.
  copy->cutter = nullptr;
  copy->chain = nullptr;
  if (model->cutter) {
    copy->cutter = tryNew<CutterGeometry>();
    if (!copy->cutter) {
      facetModelRelease(copy);
      return nullptr;
    }
    *copy->cutter = *model->cutter;
  }
  FacetSubModel** tail = &copy->chain;
  for (const FacetSubModel* e = model->chain; e; e = e->next) {
    FacetSubModel* element = tryNew<FacetSubModel>();
    if (!element) {
      facetModelRelease(copy);
      return nullptr;
    }
    *element = *e;
    // The element still shares its facets and grid with the source. Cutting next means a later
    // failure leaves a chain ending at the last copied element.
    element->next = nullptr;
    *tail = element;
    tail = &element->next;
  }
  return copy;
}

void facetModelDetachFacets(FacetModel* copy) {
  if (!copy) return;
  copy->quads = nullptr;
  copy->quadCount = 0;
  copy->mesh = nullptr;
  copy->facetMax = nullptr;
  copy->facetMin = nullptr;
  copy->grid = nullptr;
  copy->boxTree = nullptr;
}

void facetModelFreeChain(FacetModel* model) {
  if (!model) return;
  FacetSubModel* e = model->chain;
  while (e) {
    FacetSubModel* next = e->next;
    delete e;
    e = next;
  }
  model->chain = nullptr;
}

void facetModelRelease(FacetModel* model) {
  if (!model) return;
  facetModelFreeChain(model);
  delete model->cutter;
  delete model;
}

void facetModelFreeData(FacetModel* model) {
  if (!model) return;
  delete[] model->quads;
  model->quads = nullptr;
  model->quadCount = 0;
  boxedListFree(model->mesh);
  model->mesh = nullptr;
  delete[] model->facetMax;
  delete[] model->facetMin;
  model->facetMax = nullptr;
  model->facetMin = nullptr;
  indexGridFree(model->grid);
  model->grid = nullptr;
}

std::int32_t facetModelApplyAllowance(FacetModel* model, double a) {
  std::int32_t changed = 0;
  if (!model) return 0;
  if (model->cutter) allowance(*model->cutter, a, changed);
  for (FacetSubModel* e = model->chain; e; e = e->next) {
    // Element cutters change too, but only the model's own radius change is reported.
    std::int32_t ignored = 0;
    allowance(e->cutter, a, ignored);
  }
  return changed;
}

void facetModelAdjustCornerRadius(FacetModel* model, double d) {
  if (!model) return;
  if (model->cutter) adjustCorner(*model->cutter, d);
  for (FacetSubModel* e = model->chain; e; e = e->next) adjustCorner(e->cutter, d);
}

void facetModelAdjustRadius(FacetModel* model, double d) {
  if (!model) return;
  if (model->cutter) adjustRadius(*model->cutter, d);
  for (FacetSubModel* e = model->chain; e; e = e->next) adjustRadius(e->cutter, d);
}

std::int32_t facetModelIsEmpty(const FacetModel* model) {
  if (!model) return 1;
  if (holdsFacet(model->kind, model->mesh, model->quads, model->quadCount)) return 0;
  for (const FacetSubModel* e = model->chain; e; e = e->next)
    if (holdsFacet(e->kind, e->mesh, e->quads, e->quadCount)) return 0;
  return 1;
}

}  // namespace kx
