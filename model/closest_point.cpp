/*
 * Finds the nearest point of a trimmed surface to a 3-D point, as members of kx_S_D3: a boundary
 * search, a patch search, both combined, and a search over the elements of one grid cell. Each
 * query builds one PatchBoxes, so the boundary and patch searches share boxes computed on first
 * use. closestPoint runs the boundary search first, and its distance becomes the limit that prunes
 * the patch search. The patch and cell searches visit candidates by box distance but break ties by
 * scan order, so the sorting does not change which point wins. A non-null bound is a
 * squared-distance cap: nothing farther is returned.
 */
#include "model/closest_point.h"

#include <algorithm>
#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/vec3.h"
#include "model/closest_point_internal.h"
#include "model/spatial_grid.h"
#include "model/surface_element.h"

namespace kx {

namespace {

using closest::Best;
using closest::boxDistSq;
using closest::kInf;
using closest::kPruneSlack;
using closest::nearestTrimEdge;
using closest::PatchBoxes;
using closest::projectOnSegmentSampled;

// The patch search. Patches are searched by increasing distance to their boxes (the boxes of
// their control points hold them) until the next box lies beyond the best point found or the
// limit (a candidate found elsewhere); of equally near points the first in patch order wins.
// The answer is that of searching every patch in order, i outer, j inner.
int closestOnPatches(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                     EvalRequest& request, double limit, PatchBoxes& patchBoxes) {
  // With no spans there is nothing to search; the product is taken in size_t so that a large grid
  // cannot overflow int.
  if (s.spansU < 1 || s.spansV < 1) return kClosestNone;
  const std::size_t n = static_cast<std::size_t>(s.spansU) * static_cast<std::size_t>(s.spansV);
  auto dist = tryAllocArray<double>(n);
  auto order = tryAllocArray<std::int32_t>(n);
  if (!dist || !order) return kClosestFailed;
  bool boxes = true;
  for (std::int32_t i = 0; i < s.spansU && boxes; ++i)
    for (std::int32_t j = 0; j < s.spansV; ++j) {
      const double* box = nullptr;
      if (patchBoxes.get(i, j, &box) < 0) {
        // With a bound, a missing box fails the query; without one, the search falls back to every
        // patch in scan order, unpruned.
        if (bound) return kClosestFailed;
        boxes = false;  // searched in order without pruning
        break;
      }
      // Row-major index, decoded again at the patch call: with spansV = 3, patch (1, 2) is index
      // 5, and 5 / 3, 5 % 3 gives (1, 2) back.
      dist[static_cast<std::size_t>(i * s.spansV + j)] = boxDistSq(box, point);
    }
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Boxes beyond the bound, or beyond the outside limit plus slack, are dropped before sorting;
    // without boxes all n indices are kept in order.
    if (boxes && ((bound && dist[k] > *bound) || dist[k] > limit + kPruneSlack)) continue;
    order[m++] = static_cast<std::int32_t>(k);
  }
  if (boxes)
    std::sort(order.get(), order.get() + m, [&](std::int32_t a, std::int32_t b) {
      const double da = dist[static_cast<std::size_t>(a)], db = dist[static_cast<std::size_t>(b)];
      return da < db || (da == db && a < b);
    });
  ClosestPointResult best, candidate;
  int bestCode = kClosestNone;
  std::int32_t bestIndex = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const std::int32_t index = order[k];
    // The order ascends by box distance, so once one box lies beyond the nearer of limit and best
    // (plus slack), every later box does too.
    if (boxes &&
        dist[static_cast<std::size_t>(index)] > std::min(limit, bestCode > 0 ? best.distSq() : kInf) + kPruneSlack)
      break;
    const std::int32_t patch[2] = {index / s.spansV, index % s.spansV};
    const int code = s.projectInTrimmedPatch(&request, patch, nullptr, point, &candidate);
    // Code 0 (no convergence or outside the trim region) skips the patch; a negative code fails
    // the whole search.
    if (code < 0) return kClosestFailed;
    if (code == 0) continue;
    // A strictly nearer point wins; an equal one wins only with a lower index, matching an
    // i-outer, j-inner scan.
    const bool better = bestCode <= 0 || candidate.distSq() < best.distSq() ||
                        (candidate.distSq() == best.distSq() && index < bestIndex);
    if (!better) continue;
    best = candidate;
    bestCode = code;
    bestIndex = index;
  }
  // The bound is checked on the point itself, since a box within the bound can still hold a point
  // beyond it.
  if (bestCode <= 0 || (bound && best.distSq() > *bound)) return kClosestNone;
  *result = best;
  return bestCode;
}

int closestOnBoundaryWith(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                          EvalRequest& r, PatchBoxes& boxes) {
  const RegionHandle* region = s.trimRegion();
  // A bounded, nonempty trim region is searched by its trim edges; otherwise the four sides of the
  // parameter rectangle are searched span by span.
  if (region && !region->isEmpty() && !region->isUnbounded()) return nearestTrimEdge(s, bound, point, result, r, boxes);
  const std::int32_t spansU = s.spansU, spansV = s.spansV;
  Best best;
  auto span = [&](std::int32_t i, std::int32_t j, int dir) {
    double box[6];
    const std::int32_t patch[2] = {i, j};
    const int rc = s.patchBoxClamped(patch, {box, box + 3});
    // Without a bound, a failed box only disables pruning for this span, and the span is still
    // projected.
    if (bound && rc < 0) return kClosestFailed;
    if (rc >= 0) {
      // The span lies in its adjacent patch, and so in the box of its control points.
      const double d2 = boxDistSq(box, point);
      if (bound && d2 > *bound) return kClosestNone;
      if (d2 > best.distSq() + kPruneSlack) return kClosestNone;
    }
    // For example, i = 2, j = 0, dir 0 gives the u-span (2,0)–(3,0) on the v = 0 side; dir 1 gives
    // a v-span.
    const double segment[4] = {double(i), double(j), double(i + (dir == 0)), double(j + (dir == 1))};
    ClosestPointResult candidate;
    const int code = projectOnSegmentSampled(s, r, bound, segment, point, &candidate);
    if (code < 0) return kClosestFailed;
    best.take(candidate, code);
    // Success also returns kClosestNone; callers only test for a negative result, and the
    // candidate goes into best.
    return kClosestNone;
  };
  // u-spans on the sides v = 0 and v = spansV, then v-spans on u = 0 and u = spansU.
  for (const std::int32_t side : {0, spansV})
    for (std::int32_t k = 0; k < spansU; ++k)
      if (span(k, side, 0) < 0) return kClosestFailed;
  for (const std::int32_t side : {0, spansU})
    for (std::int32_t k = 0; k < spansV; ++k)
      if (span(side, k, 1) < 0) return kClosestFailed;
  return best.deliver(bound, result);
}

}  // namespace

int kx_S_D3::closestOnBoundary(const double* bound, const double* point, ClosestPointResult* result,
                               EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  PatchBoxes boxes(*this);
  return closestOnBoundaryWith(*this, bound, point, result, request ? *request : local, boxes);
}

int kx_S_D3::closestOnAllPatches(const double* bound, const double* point, ClosestPointResult* result,
                                 EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  PatchBoxes boxes(*this);
  // An infinite limit: no candidate found elsewhere prunes this search.
  return closestOnPatches(*this, bound, point, result, request ? *request : local, kInf, boxes);
}

int kx_S_D3::closestPoint(const double* bound, const double* point, ClosestPointResult* result, EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  Best best;
  ClosestPointResult candidate;
  // The patch boxes serve both searches.
  PatchBoxes boxes(*this);
  // The boundary search runs first so that its distance, via best.distSq(), limits the patch
  // search.
  int code = closestOnBoundaryWith(*this, bound, point, &candidate, r, boxes);
  if (code < 0) return kClosestFailed;
  best.take(candidate, code);
  code = closestOnPatches(*this, bound, point, &candidate, r, best.distSq(), boxes);
  if (code < 0) return kClosestFailed;
  // Best replaces only on a strictly nearer point, so at equal distance the boundary result
  // stands.
  best.take(candidate, code);
  return best.deliver(bound, result);
}

int kx_S_D3::closestInGridCell(const kxGeoTabReg_3D& grid, const double* bound, const double* point,
                               ClosestPointResult* result, const SurfaceElement** element, EvalRequest* request) {
  if (!point || !result) return kClosestFailed;
  EvalRequest local;
  EvalRequest& r = request ? *request : local;
  // The elements within the bound, searched by increasing distance to their boxes; of equally
  // near points the first in the cell's list wins, so the answer is that of the list order.
  struct Item {
    const SurfaceElement* element;
    double distSq;
    std::int32_t position;
  };
  std::int32_t count = 0;
  // The cell's list is walked twice: once to size the array, then to fill it.
  for (const GeoTabEntry* entry = grid.itemsAt(point); entry; entry = entry->next) ++count;
  auto items = tryAllocArray<Item>(static_cast<std::size_t>(count));
  // An empty cell needs no array; m stays 0 and the search returns kClosestNone.
  if (count > 0 && !items) return kClosestFailed;
  std::int32_t m = 0, position = 0;
  for (const GeoTabEntry* entry = grid.itemsAt(point); entry; entry = entry->next, ++position) {
    const auto* e = static_cast<const SurfaceElement*>(entry->payloadB);
    if (!e) return kClosestFailed;
    const double d2 = boxDistSq(e->box, point);
    // The negated test also rejects NaN distances.
    if (!(d2 >= 0.0)) return kClosestFailed;
    if (bound && d2 > *bound) continue;
    items[m++] = Item{e, d2, position};
  }
  std::sort(items.get(), items.get() + m, [](const Item& a, const Item& b) {
    return a.distSq < b.distSq || (a.distSq == b.distSq && a.position < b.position);
  });
  ClosestPointResult best, candidate;
  int bestCode = kClosestNone;
  std::int32_t bestPosition = 0;
  const SurfaceElement* bestElement = nullptr;
  for (std::int32_t k = 0; k < m; ++k) {
    const Item& it = items[k];
    // Patch and boundary boxes hold their control points, so they can be pruned; the sampled
    // boxes of sub-patches and trim edges are estimates and cannot.
    const bool exactBox = !it.element->trimEdge && it.element->index[2] != kElementSubPatch;
    // Inexact boxes are mixed into the sorted order, so a far exact box is skipped with continue
    // rather than ending the loop.
    if (exactBox && bestCode > 0 && it.distSq > best.distSq() + kPruneSlack) continue;
    const int code = projectOnElement(it.element, point, &candidate, &r);
    if (code < 0) return kClosestFailed;
    if (code == 0) continue;
    // Ties go to the earlier list position, as in a plain scan of the cell.
    const bool better = bestCode <= 0 || candidate.distSq() < best.distSq() ||
                        (candidate.distSq() == best.distSq() && it.position < bestPosition);
    if (!better) continue;
    best = candidate;
    bestCode = code;
    bestPosition = it.position;
    bestElement = it.element;
  }
  if (bestCode <= 0 || (bound && best.distSq() > *bound)) return kClosestNone;
  *result = best;
  if (element) *element = bestElement;
  return bestCode;
}

}  // namespace kx
