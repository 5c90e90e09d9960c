/*
 * Builds Region nodes of the three kinds over a contour graph, frees them by kind, and reads and
 * transforms their loops. Freeing a node destroys its owner graph, and a face set frees each of
 * its faces before itself. regionFromPolygon builds a graph from points, orients its loop
 * counter-clockwise by its signed area and wraps it in a face.
 */
#include "region/region_node.h"

#include <cmath>

#include "geom/alloc_hook.h"

namespace kx {

namespace {

Region* makeRegion(ContourGraph* owner, ContourEdge* first, std::uint32_t flags) {
  Region* r = tryNew<Region>();
  if (!r) return nullptr;
  r->owner = owner;
  r->first = first;
  r->flags = flags;
  return r;
}

}  // namespace

Region* regionCreateFace(ContourGraph* owner, ContourEdge* outerEdge, std::uint32_t flags) {
  // The other kind bits are cleared before this node's own bit is set: flags 0x26 become 0x21,
  // empty plus face.
  return makeRegion(owner, outerEdge, (flags & ~(kRegionFaceWithHoles | kRegionFaceSet)) | kRegionFace);
}

Region* regionCreateFaceWithHoles(ContourGraph* owner, ContourEdge* outerEdge, RefNode* holes, std::uint32_t flags) {
  Region* r = makeRegion(owner, outerEdge, (flags & ~(kRegionFace | kRegionFaceSet)) | kRegionFaceWithHoles);
  if (r) r->holes = holes;
  return r;
}

Region* regionCreateFaceSet(ContourGraph* owner, Region* faces, std::uint32_t flags) {
  Region* r = makeRegion(owner, nullptr, (flags & ~(kRegionFace | kRegionFaceWithHoles)) | kRegionFaceSet);
  if (r) r->faces = faces;
  return r;
}

int regionFreeFace(Region* region) {
  if (!region) return kGraphOk;
  contourGraphDestroy(region->owner);
  delete region;
  return kGraphOk;
}

int regionFreeFaceWithHoles(Region* region) {
  if (!region) return kGraphOk;
  // Only the hole nodes are freed; their payloads are edges of the owner graph, which
  // regionFreeFace destroys.
  refListFree(region->holes);
  region->holes = nullptr;
  return regionFreeFace(region);
}

int regionFreeFaceSet(Region* region) {
  if (!region) return kGraphOk;
  const int r = regionListFree(region->faces);
  region->faces = nullptr;
  return r | regionFreeFace(region);
}

int regionFree(Region* region) {
  if (!region) return kGraphOk;
  switch (region->flags & kRegionKindBits) {
    case kRegionFace:
      return regionFreeFace(region);
    case kRegionFaceWithHoles:
      return regionFreeFaceWithHoles(region);
    case kRegionFaceSet:
      return regionFreeFaceSet(region);
    default:
      return kRegionUnknownKind;
  }
}

int regionListFree(Region* list) {
  int result = 0;
  while (list) {
    Region* next = list->next;
    result |= regionFree(list);
    list = next;
  }
  return result;
}

namespace {

int loopPointsOf(const Region* face, int j, std::unique_ptr<double*[]>* out) {
  const std::uint32_t kind = face->flags & kRegionKindBits;
  const ContourEdge* first = nullptr;
  if (kind == kRegionFace) {
    if (j != 0) return kRegionNoLoop;
    first = face->first;
  } else if (kind == kRegionFaceWithHoles) {
    if (j == 0) {
      first = face->first;
    } else {
      const RefNode* h = face->holes;
      // Hole j is reached by j-1 steps from the list head, so j = 1 is the first hole.
      for (int k = 1; h && k < j; ++k) h = h->next;
      if (!h) return kRegionNoLoop;
      first = static_cast<const ContourEdge*>(h->payload);
    }
  } else {
    return kRegionLoopFailed;
  }
  if (!first) return kRegionNoLoop;
  // There is one point per edge plus the start point: a triangle's three edges give n = 4, with
  // the first point repeated at the end. Fewer than two edges fail.
  const int n = loopEdgeCount(first) + 1;
  if (n < 3) return kRegionLoopFailed;
  auto array = tryAllocArray<double*>(static_cast<std::size_t>(n));
  if (!array) return kRegionLoopFailed;
  array[0] = first->from->coords;
  const ContourEdge* e = first;
  for (int k = 1; k < n; ++k) {
    // A loop-start edge after the first means the chain ended before the counted points. A missing
    // edge or end vertex also fails, and out stays reset in every failing case.
    if (!e || (k > 1 && (e->flags & kEdgeLoopStart)) || !e->to) return kRegionLoopFailed;
    array[k] = e->to->coords;
    e = e->next;
  }
  *out = std::move(array);
  return n;
}

}  // namespace

int regionLoopPoints(const Region* region, int i, int j, std::unique_ptr<double*[]>* out) {
  if (out) out->reset();
  if (!region || !out || i < 0 || j < 0) return kRegionLoopFailed;
  const std::uint32_t kind = region->flags & kRegionKindBits;
  if (kind == kRegionFace || kind == kRegionFaceWithHoles) {
    if (i != 0) return kRegionNoLoop;
    return loopPointsOf(region, j, out);
  }
  if (kind != kRegionFaceSet) return kRegionLoopFailed;
  const Region* face = region->faces;
  // Face i is reached by i steps along the set's list.
  for (int k = 0; face && k < i; ++k) face = face->next;
  if (!face) return kRegionNoLoop;
  const std::uint32_t faceKind = face->flags & kRegionKindBits;
  if (faceKind != kRegionFace && faceKind != kRegionFaceWithHoles) return kRegionLoopFailed;
  return loopPointsOf(face, j, out);
}

Region* regionMapPoints(Region* region, RegionPointMap fn, void* context, int* status) {
  if (status) *status = kGraphOk;
  if (!region) return nullptr;
  ContourGraph* g = region->owner;
  // A Region without a graph, such as the empty face of zero points, has nothing to map and is
  // returned unchanged.
  if (!g) return region;
  // A missing fn counts as failure. The sorted flag is cleared because the coordinates change.
  bool failed = contourGraphReset(g, 0) != kGraphOk || !fn;
  g->flags &= ~kGraphSorted;
  if (!failed && g->boxMin && fn(context, g->boxMin.get(), 0, g->boxMin.get(), 0) < 0) failed = true;
  if (!failed && g->boxMax && fn(context, g->boxMax.get(), 0, g->boxMax.get(), 0) < 0) failed = true;
  for (ContourVertex* v = g->vertices; v && !failed; v = v->next) {
    if (fn(context, v->coords, 0, v->coords, 0) < 0) failed = true;
  }
  // Any failure frees the whole region, its graph included, even when some points were already
  // mapped.
  if (failed) {
    if (status) *status = kRegionMapFailed;
    regionFree(region);
    return nullptr;
  }
  return region;
}

double loopSignedArea(const ContourEdge* firstEdge, int* status) {
  if (status) *status = kGraphOk;
  if (!firstEdge || !firstEdge->from) return 0.0;
  const double* o = firstEdge->from->coords;
  double sum = 0.0;
  const double* prev = nullptr;
  // Fans out from the first vertex o: each pair of consecutive later start points adds twice the
  // area of triangle (o, prev, p). For the unit square (0,0),(1,0),(1,1),(0,1) the pairs give 1 +
  // 1, so the area is 0.5·2 = 1. The walk stops at the next loop-start or closed edge.
  for (const ContourEdge* e = firstEdge->next; e && !(e->flags & (kEdgeLoopStart | kEdgeLoopClosed)); e = e->next) {
    const double* p = e->from->coords;
    if (prev) {
      sum += (prev[0] - o[0]) * (p[1] - o[1]) - (prev[1] - o[1]) * (p[0] - o[0]);
    }
    prev = p;
  }
  return 0.5 * sum;
}

int loopMakeCounterClockwise(ContourGraph* graph) {
  if (!graph || !graph->edges) return kRegionReverseFailed;
  const double area = loopSignedArea(graph->edges, nullptr);
  // Zero area is kept as it is; a NaN fails the comparison and is reversed.
  if (area >= 0.0) return kGraphOk;
  if (contourGraphReverseLoop(graph, graph->edges) != kGraphOk) return kRegionReverseFailed;
  listAndFlags(graph->edges, ~kEdgeReversed);
  return kGraphOk;
}

Region* regionFromPolygon(const double* points, int count) {
  if (count == 0) return regionCreateFace(nullptr, nullptr, kRegionEmpty);
  // Counts of 1, 2 or below zero give null, as do missing points.
  if (count < 3 || !points) return nullptr;
  ContourGraph* g = contourGraphFromClosedPoints(points, count);
  if (!g) return nullptr;
  // If orientation fails, or later node allocation fails, the graph is destroyed, since no Region
  // owns it yet.
  if (loopMakeCounterClockwise(g) != 0) {
    contourGraphDestroy(g);
    return nullptr;
  }
  Region* r = regionCreateFace(g, g->edges, 0);
  if (!r) contourGraphDestroy(g);
  return r;
}

}  // namespace kx
