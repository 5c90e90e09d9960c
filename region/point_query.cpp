#include "region/point_query.h"

#include "geom/vec3.h"
#include "region/edge_side.h"
#include "region/graph_prepare.h"

namespace kx {

int crossingParity(const ContourEdge* edges, const double* point, double sideTolerance) {
  // Vertex zeros are +0.0; a query's -0.0 is compared as the same point.
  const double p[2] = {point[0] == 0.0 ? 0.0 : point[0], point[1] == 0.0 ? 0.0 : point[1]};
  int count = 0;
  for (const ContourEdge* e = edges; e; e = e->next) {
    const double* a = edgeLeft(e)->coords;
    const double* b = edgeRight(e)->coords;
    if (p[0] < a[0] || p[0] > b[0]) continue;
    if (e->flags & kEdgeVertical) {  // vertical, or a single point
      if (a[1] <= p[1] && p[1] <= b[1]) return 0;
      continue;
    }
    if (doubleBitsEqual(p[0], a[0])) {  // an edge counts at its left end, never at its right end
      if (a[1] < p[1]) continue;
      if (doubleBitsEqual(p[1], a[1])) return 0;
      ++count;
      continue;
    }
    if (doubleBitsEqual(p[0], b[0])) {
      if (doubleBitsEqual(p[1], b[1])) return 0;
      continue;
    }
    if (!(e->flags & kEdgeHasLinks)) return -2;
    const int s = edgeExactSide(e, p, sideTolerance);
    if (s > 2 || s < -2) return -2;
    if (s == 0) return 0;
    if (s < 0) ++count;
  }
  return (count & 1) ? 1 : -1;
}

int regionClassifyPoint(const Region* region, const double* point) {
  if (!region) return -1;
  if (region->flags & kRegionWholePlane) return 1;
  int r = -1;
  ContourGraph* g = region->owner;
  if (g && g->edges) {
    if (contourGraphEnsurePrepared(g, 1)) return 2;
    r = crossingParity(g->edges, point, g->tolerance.side);
  }
  return (region->flags & kRegionComplement) ? -r : r;
}

namespace {

// Sample abscissa of e: 0 with x, or the count's result for a vertical e (-1) or a failure (-2).
int sampleOf(const ContourEdge* e, double* x) {
  const int r = edgeSampleX(e, 0, x);
  if (r == 1) return -1;
  return r < 0 ? -2 : 0;
}

bool spans(const ContourEdge* f, const double* x) {
  return edgeLeft(f)->coords[0] < x[1] && x[0] < edgeRight(f)->coords[0];
}

// Adds f when it spans x and lies above e; false on a failed comparison.
bool countAbove(ContourEdge* f, ContourEdge* e, const double* x, int* count) {
  if (f == e || !spans(f, x)) return true;
  const int c = sweepCompare(f, e);
  if (c > 1 || c < -1) return false;
  if (c > 0) ++*count;
  return true;
}

}  // namespace

int edgesAboveCount(const ContourEdge* list, ContourEdge* e) {
  if (!e) return -2;
  double x[2];
  const int s = sampleOf(e, x);
  if (s) return s;
  int count = 0;
  for (const ContourEdge* f = list; f; f = f->next) {
    if (!countAbove(const_cast<ContourEdge*>(f), e, x, &count)) return -2;
  }
  return count;
}

int loopEdgeInside(const ContourEdge* loopStart, ContourEdge* e) {
  if (!e || !loopStart) return -2;
  double x[2];
  const int s = sampleOf(e, x);
  if (s) return s;
  int count = 0;
  for (const ContourEdge* f = loopStart; f; f = f->next) {
    if (f != loopStart && (f->flags & kEdgeLoopStart)) break;
    if (!countAbove(const_cast<ContourEdge*>(f), e, x, &count)) return -2;
  }
  return count & 1;
}

int slabEdgeInside(const SlabIndex* index, ContourEdge* e) {
  if (!e || !index) return -2;
  double x[2];
  const int s = sampleOf(e, x);
  if (s) return s;
  int status = 0;
  const RefNode* list = slabIndexLookup(index, &x[0], &status);
  if (status) return 0;
  int count = 0;
  for (; list; list = list->next) {
    if (!countAbove(static_cast<ContourEdge*>(list->payload), e, x, &count)) return -2;
  }
  return count & 1;
}

namespace {

template <class Inside>
int loopInside(const ContourEdge* loopB, Inside inside) {
  if (!loopB || !(loopB->flags & kEdgeLoopClosed)) return -2;
  for (const ContourEdge* e = loopB; e; e = e->next) {
    if (e != loopB && (e->flags & kEdgeLoopStart)) break;
    const int r = inside(const_cast<ContourEdge*>(e));
    if (r != -1) return r;
  }
  return -1;
}

}  // namespace

int loopInsideLoop(const ContourEdge* loopA, const ContourEdge* loopB) {
  return loopInside(loopB, [&](ContourEdge* e) { return loopEdgeInside(loopA, e); });
}

int loopInsideSlab(const SlabIndex* indexA, const ContourEdge* loopB) {
  return loopInside(loopB, [&](ContourEdge* e) { return slabEdgeInside(indexA, e); });
}

}  // namespace kx
