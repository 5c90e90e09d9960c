// Two facet sets merged into one model: quads appended and sorted again; triangles merged in one pass
// when both come sorted by top z (in pieces side by side), else appended and sorted.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "collision/facet_list.h"
#include "collision/facet_loader.h"
#include "collision/facet_loader_internal.h"
#include "collision/facet_order.h"
#include "geom/alloc_hook.h"
#include "geom/task_split.h"

namespace kx {

using facet_load::boxArray;
using facet_load::Doubles;
using facet_load::facetCount;
using facet_load::finishQuads;
using facet_load::finishTriangles;
using facet_load::installQuads;
using facet_load::installTriangles;
using facet_load::LoadedFacets;
using facet_load::mergeFacets;
using facet_load::setBox;
using facet_load::widenBox;

namespace {

// Below this many triangles one thread merges them: a team would cost more than it saves.
constexpr std::int64_t kParallelMergeMin = 4096;

// Whether the triangles come in the order of the sort by top z: falling keys, a NaN key last. Checked
// in pieces side by side.
bool sortedByTopZ(const FacetModel& m) {
  const std::int32_t n = facetCount(m);
  std::atomic<bool> sorted{true};
  forEachTaskRange(n, kParallelMergeMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t i = std::max<std::int64_t>(first, 1); i < end; ++i)
      if (sortKeyTopZ(m.mesh->items[static_cast<std::size_t>(i - 1)].data()) <
          sortKeyTopZ(m.mesh->items[static_cast<std::size_t>(i)].data())) {
        sorted = false;
        return;
      }
  });
  return sorted;
}

// The triangles of a, then b, appended to f's mesh and sorted by top z, with their boxes.
std::int32_t appendAndSortTriangles(const FacetModel& a, const FacetModel& b, LoadedFacets& f) {
  for (const FacetModel* m : {&a, &b})
    for (std::int32_t i = 0; i < facetCount(*m); ++i)
      if (triangleMeshAppend(f.mesh.get(), m->mesh->items[static_cast<std::size_t>(i)].data()) < 0)
        return kFacetLoadNoMemory;
  return finishTriangles(f);
}

// Whether a's triangle goes before b's in the merge: the higher key first, a's on a tie.
bool takeFirst(const double* ta, const double* tb) { return !(sortKeyTopZ(tb) > sortKeyTopZ(ta)); }

// How many of a's triangles come among the first k of the merge: the merge path's split, by bisection.
std::int32_t mergeSplit(const TriangleMesh& a, std::int32_t na, const TriangleMesh& b, std::int32_t nb,
                        std::int64_t k) {
  auto lo = static_cast<std::int32_t>(std::max<std::int64_t>(0, k - nb));
  auto hi = static_cast<std::int32_t>(std::min<std::int64_t>(k, na));
  while (lo < hi) {
    const std::int32_t i = lo + (hi - lo) / 2;
    const auto j = static_cast<std::int32_t>(k - i);
    // a[i] still goes before b[j - 1]: more of a belong to the first k.
    if (takeFirst(a.items[static_cast<std::size_t>(i)].data(), b.items[static_cast<std::size_t>(j - 1)].data()))
      lo = i + 1;
    else
      hi = i;
  }
  return lo;
}

// The same for two lists that are each sorted already: merged in one pass, a's triangle first among
// equal keys, which is the order the stable sort of a then b gives. Pieces of the output are merged
// side by side from their splits, each with its facets' boxes and its part of the box.
std::int32_t mergeSortedTriangles(const FacetModel& a, const FacetModel& b, LoadedFacets& f) {
  const std::int32_t na = facetCount(a), nb = facetCount(b);
  const std::int64_t n = std::int64_t{na} + nb;
  const int pieces = taskPieces(n, kParallelMergeMin);
  Doubles pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  if (!pieceBoxes) return kFacetLoadNoMemory;
  TriangleMesh& out = *f.mesh;
  const TriangleMesh* am = na > 0 ? a.mesh : nullptr;
  const TriangleMesh* bm = nb > 0 ? b.mesh : nullptr;
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = n * p / pieces, end = n * (p + 1) / pieces;
    std::int32_t i = am && bm ? mergeSplit(*am, na, *bm, nb, first) : (am ? static_cast<std::int32_t>(first) : 0);
    auto j = static_cast<std::int32_t>(first - i);
    double* lo = pieceBoxes.get() + 6 * p;
    double* hi = lo + 3;
    setBox(lo, hi, out.boxMin, out.boxMax);  // the empty mesh's box
    for (std::int64_t k = first; k < end; ++k) {
      const double* ta = i < na ? am->items[static_cast<std::size_t>(i)].data() : nullptr;
      const double* tb = j < nb ? bm->items[static_cast<std::size_t>(j)].data() : nullptr;
      const bool fromA = ta && (!tb || takeFirst(ta, tb));
      const double* t = fromA ? ta : tb;
      std::copy(t, t + 9, out.items[static_cast<std::size_t>(k)].data());
      for (int v = 0; v < 3; ++v) widenBox(t + 3 * v, t + 3 * v, lo, hi);
      (fromA ? i : j)++;
    }
    triangleBoxes(out.items.get() + first, static_cast<std::int32_t>(end - first), f.facetMin.get() + 3 * first,
                  f.facetMax.get() + 3 * first);
  });
  out.count = static_cast<std::int32_t>(n);
  for (int p = 0; p < pieces; ++p)
    widenBox(pieceBoxes.get() + 6 * p, pieceBoxes.get() + 6 * p + 3, out.boxMin, out.boxMax);
  setBox(f.boxMin, f.boxMax, out.boxMin, out.boxMax);
  return kFacetLoadOk;
}

}  // namespace

std::int32_t facetModelMerge(FacetModel* target, const FacetModel* source) {
  return mergeFacets(target, source, nullptr);
}

namespace facet_load {

std::int32_t mergeFacets(FacetModel* target, const FacetModel* source, LoadedFacets* replaced) {
  if (!target || !source) return kFacetLoadNoMemory;
  const std::int64_t n = std::int64_t{facetCount(*target)} + facetCount(*source);
  if (n > std::numeric_limits<std::int32_t>::max()) return kFacetLoadNoMemory;
  LoadedFacets f;
  f.facetMin = boxArray(n);
  f.facetMax = boxArray(n);
  if (!f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  if (target->kind != kFacetModelTriangles) {
    f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
    if (!f.quads) return kFacetLoadNoMemory;
    const std::int32_t nt = facetCount(*target);
    if (nt > 0) std::copy(target->quads, target->quads + nt, f.quads.get());
    if (facetCount(*source) > 0) std::copy(source->quads, source->quads + source->quadCount, f.quads.get() + nt);
    f.quadCount = static_cast<std::int32_t>(n);
    setBox(f.boxMin, f.boxMax, target->boxMin, target->boxMax);
    boxWidenByPoint(source->boxMin, f.boxMin, f.boxMax);
    boxWidenByPoint(source->boxMax, f.boxMin, f.boxMax);
    const std::int32_t r = finishQuads(f);
    if (r != kFacetLoadOk) return r;
    delete[] target->quads;
    delete[] target->facetMin;
    delete[] target->facetMax;
    IndexGrid* grid = target->grid;
    installQuads(target, f);
    target->grid = grid;
    return kFacetLoadOk;
  }
  f.mesh.reset(triangleMeshCreate(static_cast<std::int32_t>(n)));
  if (!f.mesh) return kFacetLoadNoMemory;
  const std::int32_t r = sortedByTopZ(*target) && sortedByTopZ(*source) ? mergeSortedTriangles(*target, *source, f)
                                                                        : appendAndSortTriangles(*target, *source, f);
  if (r != kFacetLoadOk) return r;
  if (replaced) {
    replaced->mesh.reset(target->mesh);
    replaced->facetMin.reset(target->facetMin);
    replaced->facetMax.reset(target->facetMax);
    setBox(replaced->boxMin, replaced->boxMax, target->boxMin, target->boxMax);
  } else {
    boxedListFree(target->mesh);
    delete[] target->facetMin;
    delete[] target->facetMax;
  }
  IndexGrid* grid = target->grid;
  installTriangles(target, f);
  target->grid = grid;
  return kFacetLoadOk;
}

}  // namespace facet_load

}  // namespace kx
