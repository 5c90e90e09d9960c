// Loaded facets finished (sorted, boxed) and installed in their model, copied from another model,
// shifted in height, and a changed model prepared again; the loader variants no setting selects.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/facet_loader_internal.h"
#include "geom/alloc_hook.h"

namespace kx {

namespace facet_load {

// One LoaderVariants shared by every caller for the whole process, made on the first call. It
// holds the loader settings and the kept turned boxes.
LoaderVariants& variants() {
  static LoaderVariants v;
  return v;
}

// Room for the boxes of `facets` facets, three doubles per facet. Null for a negative count or one
// above the 32-bit maximum, and null when the allocation fails, which callers check.
Doubles boxArray(std::int64_t facets) {
  if (facets < 0 || facets > std::numeric_limits<std::int32_t>::max()) return nullptr;
  return tryAllocArray<double>(3 * static_cast<std::size_t>(facets));
}

namespace {

// Turns the quads counter-clockwise and keeps their 45-degree boxes; -1 when memory runs out.
std::int32_t keepTurnedBoxes(QuadFacet* quads, std::int32_t n) {
  // Both arrays, two doubles per quad, are allocated before any quad is turned. When memory runs
  // out the quads stay as they were and the boxes kept earlier stay in place. The kept boxes are
  // replaced only after every quad is done.
  LoaderVariants& v = variants();
  Doubles min = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
  Doubles max = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
  if (!min || !max) return kFacetLoadNoMemory;
  for (std::int32_t i = 0; i < n; ++i) {
    // Each quad is turned in place before its box is taken, so the kept boxes describe the stored,
    // turned quads.
    quadOrientCounterClockwise(quads[i]);
    quadTurnedBox(quads[i], min.get() + 2 * i, max.get() + 2 * i);
  }
  v.turnedMin = std::move(min);
  v.turnedMax = std::move(max);
  return kFacetLoadOk;
}

}  // namespace

// The sort comes first because the per-facet boxes are indexed by position, so boxes taken
// afterwards line up with the sorted order. The quads are turned, and turned boxes kept, only when
// the setting is on.
std::int32_t finishQuads(LoadedFacets& f) {
  if (quadFacetsSortByTopZ(f.quads.get(), f.quadCount) != kSortOk) return kFacetLoadNoMemory;
  quadFacetBoxes(f.quads.get(), f.quadCount, f.facetMin.get(), f.facetMax.get());
  return variants().turnedBoxes ? keepTurnedBoxes(f.quads.get(), f.quadCount) : kFacetLoadOk;
}

// Same order as for quads: sort, then per-facet boxes. The mesh's own box is then copied into the
// loaded box (setBox writes its first two arguments).
std::int32_t finishTriangles(LoadedFacets& f) {
  if (triangleMeshSortByTopZ(f.mesh.get()) != kSortOk) return kFacetLoadNoMemory;
  triangleBoxes(f.mesh->items.get(), f.mesh->count, f.facetMin.get(), f.facetMax.get());
  setBox(f.boxMin, f.boxMax, f.mesh->boxMin, f.mesh->boxMax);
  return kFacetLoadOk;
}

// Ownership of the mesh and box arrays moves from `f` to the model, leaving `f` empty. The grid
// pointer is only cleared, so any old grid and old arrays must already have been released by the
// caller.
void installTriangles(FacetModel* model, LoadedFacets& f) {
  model->mesh = f.mesh.release();
  model->facetMin = f.facetMin.release();
  model->facetMax = f.facetMax.release();
  setBox(model->boxMin, model->boxMax, f.boxMin, f.boxMax);
  model->grid = nullptr;
}

// As installTriangles, for the quad array and its count.
void installQuads(FacetModel* model, LoadedFacets& f) {
  model->quads = f.quads.release();
  model->quadCount = f.quadCount;
  model->facetMin = f.facetMin.release();
  model->facetMax = f.facetMax.release();
  setBox(model->boxMin, model->boxMax, f.boxMin, f.boxMax);
  model->grid = nullptr;
}

// A kind other than triangles counts as quads. A missing array counts as no facets.
std::int32_t facetCount(const FacetModel& m) {
  if (m.kind == kFacetModelTriangles) return m.mesh ? m.mesh->count : 0;
  return m.quads ? m.quadCount : 0;
}

}  // namespace facet_load

using facet_load::boxArray;
using facet_load::Doubles;
using facet_load::facetCount;
using facet_load::installQuads;
using facet_load::installTriangles;
using facet_load::LoadedFacets;
using facet_load::LoaderVariants;
using facet_load::setBox;
using facet_load::startOrWiden;
using facet_load::variants;

// The model's facet pointers and grid are detached, not deleted here, and its chain is freed
// before anything is allocated. When memory then runs out, the model is left with no facets. Room
// for at least one facet is made, so an empty source still gives arrays.
std::int32_t facetModelCopyFacets(FacetModel* model, const FacetModel* loaded) {
  if (!model || !loaded || model->kind != loaded->kind) return kFacetLoadNoFile;
  model->facetMax = nullptr;
  model->facetMin = nullptr;
  model->grid = nullptr;
  if (model->kind == kFacetModelTriangles) {
    model->mesh = nullptr;
  } else {
    model->quads = nullptr;
    model->quadCount = 0;
  }
  facetModelFreeChain(model);
  const std::int32_t n = facetCount(*loaded);
  LoadedFacets f;
  f.facetMin = boxArray(std::max(n, 1));
  f.facetMax = boxArray(std::max(n, 1));
  if (!f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  if (n > 0) {
    std::copy(loaded->facetMin, loaded->facetMin + 3 * static_cast<std::size_t>(n), f.facetMin.get());
    std::copy(loaded->facetMax, loaded->facetMax + 3 * static_cast<std::size_t>(n), f.facetMax.get());
  }
  setBox(f.boxMin, f.boxMax, loaded->boxMin, loaded->boxMax);
  if (loaded->kind == kFacetModelTriangles) {
    f.mesh.reset(triangleMeshCreate(std::max(n, 1)));
    if (!f.mesh) return kFacetLoadNoMemory;
    // n > 0 only when loaded->mesh exists (facetCount returns 0 otherwise), so this dereference
    // follows from that.
    if (n > 0) std::copy(loaded->mesh->items.get(), loaded->mesh->items.get() + n, f.mesh->items.get());
    f.mesh->count = n;
    if (loaded->mesh) setBox(f.mesh->boxMin, f.mesh->boxMax, loaded->mesh->boxMin, loaded->mesh->boxMax);
    installTriangles(model, f);
    return kFacetLoadOk;
  }
  f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(std::max(n, 1)));
  if (!f.quads) return kFacetLoadNoMemory;
  if (n > 0) std::copy(loaded->quads, loaded->quads + n, f.quads.get());
  f.quadCount = n;
  installQuads(model, f);
  return kFacetLoadOk;
}

// Returns 0 for no model or no facets, kFacetPrepareNoMemory when allocation or sorting fails, and
// otherwise 1. The model box is recomputed from every corner, the first corner starting it.
std::int32_t facetModelPrepare(FacetModel* model) {
  if (!model) return 0;
  // Here every kind but 4 is a triangle model.
  const bool quads = model->kind == kFacetModelQuads;
  const std::int32_t n = quads ? (model->quads ? model->quadCount : 0) : (model->mesh ? model->mesh->count : 0);
  if (n < 1) return 0;
  // When either box array is missing, both are replaced, and the one still present is deleted.
  if (!model->facetMin || !model->facetMax) {
    Doubles min = boxArray(n), max = boxArray(n);
    if (!min || !max) return kFacetPrepareNoMemory;
    delete[] model->facetMin;
    delete[] model->facetMax;
    model->facetMin = min.release();
    model->facetMax = max.release();
  }
  if (quads) {
    for (std::int32_t i = 0; i < n; ++i)
      for (int k = 0; k < kQuadFacetCorners; ++k) {
        double p[3];
        quadFacetCorner(model->quads[i], k, p);
        startOrWiden(i == 0 && k == 0, p, model->boxMin, model->boxMax);
      }
    if (quadFacetsSortByTopZ(model->quads, n) != kSortOk) return kFacetPrepareNoMemory;
    quadFacetBoxes(model->quads, n, model->facetMin, model->facetMax);
  } else {
    TriangleMesh& mesh = *model->mesh;
    for (std::int32_t i = 0; i < n; ++i)
      for (int v = 0; v < 3; ++v)
        startOrWiden(i == 0 && v == 0, mesh.items[static_cast<std::size_t>(i)].data() + 3 * v, model->boxMin,
                     model->boxMax);
    // The mesh's box follows the model box just recomputed.
    setBox(mesh.boxMin, mesh.boxMax, model->boxMin, model->boxMax);
    if (triangleMeshSortByTopZ(&mesh) != kSortOk) return kFacetPrepareNoMemory;
    triangleBoxes(mesh.items.get(), n, model->facetMin, model->facetMax);
  }
  // Sorting reorders the facet indices, so an existing grid is rebuilt. A model without a grid
  // gets none here, and the build's result is not passed on.
  if (model->grid) {
    indexGridFree(model->grid);
    model->grid = nullptr;
    facetModelBuildGrid(model);
  }
  return 1;
}

// Only the facet points move, z being the third coordinate of each vertex. Per-facet boxes, the
// model box and the grid are left as they were; facetModelPrepare recomputes the boxes.
void facetModelShiftZ(FacetModel* model, double dz) {
  if (!model) return;
  const std::int32_t n = facetCount(*model);
  for (std::int32_t i = 0; i < n; ++i) {
    if (model->kind == kFacetModelTriangles) {
      for (int v = 0; v < 3; ++v)
        model->mesh->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(3 * v + 2)] += dz;
      continue;
    }
    for (int k = 0; k < kQuadFacetCorners; ++k) {
      double p[3];
      quadFacetCorner(model->quads[i], k, p);
      p[2] += dz;
      quadFacetSetCorner(model->quads[i], k, p);
    }
  }
}

void facetLoaderSetPairZShift(double dz) { variants().pairZShift = dz; }

// Turning the setting off drops the kept boxes. Turning it on keeps none until the next
// finishQuads.
void facetLoaderSetTurnedBoxes(bool on) {
  LoaderVariants& v = variants();
  v.turnedBoxes = on;
  if (!on) {
    v.turnedMin.reset();
    v.turnedMax.reset();
  }
}

// Null until turned boxes have been kept, and again after the setting is turned off.
const double* facetTurnedBoxMin() { return variants().turnedMin.get(); }
const double* facetTurnedBoxMax() { return variants().turnedMax.get(); }

}  // namespace kx
