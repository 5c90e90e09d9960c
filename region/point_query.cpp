/*
 * Decides point-in-region and loop nesting by counting the edges that lie above a position, as on
 * an upward ray, and taking the count's parity. crossingParity handles a point with coordinate
 * comparisons at edge ends and edgeExactSide elsewhere. The edge-above counts instead take a
 * sample abscissa interval of a test edge and ask sweepCompare about each edge spanning it.
 * loopInsideLoop and loopInsideSlab try a loop's edges in turn until one is not vertical.
 * regionClassifyPoint prepares the owner graph before counting.
 */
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
    // Only edges whose x range holds the point can lie above it.
    if (p[0] < a[0] || p[0] > b[0]) continue;
    if (e->flags & kEdgeVertical) {  // vertical, or a single point
      if (a[1] <= p[1] && p[1] <= b[1]) return kParityOnEdge;
      continue;
    }
    if (doubleBitsEqual(p[0], a[0])) {  // an edge counts at its left end, never at its right end
      // Take a point (1, 0) and an edge from (1, 2) to (3, 2): the left end is above the point, so
      // the edge counts; with its left end at (1, -1) it would be skipped.
      if (a[1] < p[1]) continue;
      if (doubleBitsEqual(p[1], a[1])) return kParityOnEdge;
      ++count;
      continue;
    }
    if (doubleBitsEqual(p[0], b[0])) {
      if (doubleBitsEqual(p[1], b[1])) return kParityOnEdge;
      continue;
    }
    // The exact side test below needs the links record.
    if (!(e->flags & kEdgeHasLinks)) return kParityFailed;
    const int s = edgeExactSide(e, p, sideTolerance);
    if (s == kSideExactOutsideX || s == kSideExactFailed) return kParityFailed;
    if (s == kSideOn) return kParityOnEdge;
    // Both below results mean e lies above the point on the ray.
    if (s == kSideBelow || s == kSideBoxBelow) ++count;
  }
  return (count & 1) ? kParityOdd : kParityEven;
}

int regionClassifyPoint(const Region* region, const double* point) {
  if (!region) return kPointOutside;
  if (region->flags & kRegionWholePlane) return kPointInside;
  // The parity codes are the point codes: odd inside, even outside, on an edge on the boundary.
  int r = kPointOutside;
  ContourGraph* g = region->owner;
  if (g && g->edges) {
    if (contourGraphEnsurePrepared(g, 1) != kGraphOk) return kPointFailed;
    r = crossingParity(g->edges, point, g->tolerance.side);
  }
  // The on-boundary code 0 is unchanged by the negation.
  return (region->flags & kRegionComplement) ? -r : r;
}

namespace {

// Sample abscissa of e: kSampleFound with x, or the count's result for a vertical e or a failure.
int sampleOf(const ContourEdge* e, double* x) {
  // x receives two abscissas, which spans reads as an open interval.
  const int r = edgeSampleX(e, 0, x);
  if (r == kSampleNone) return kEdgeSampleVertical;
  return r == kSampleFailed ? kCountFailed : kSampleFound;
}

bool spans(const ContourEdge* f, const double* x) {
  // Strict overlap: an edge that only touches the interval at an end is not compared.
  return edgeLeft(f)->coords[0] < x[1] && x[0] < edgeRight(f)->coords[0];
}

// Adds f when it spans x and lies above e; false on a failed comparison.
bool countAbove(ContourEdge* f, ContourEdge* e, const double* x, int* count) {
  if (f == e || !spans(f, x)) return true;
  const int c = sweepCompare(f, e);
  // sweepCompare results outside -1..1 are treated as failures.
  if (c > 1 || c < -1) return false;
  if (c == kSweepAbove) ++*count;
  return true;
}

}  // namespace

int edgesAboveCount(const ContourEdge* list, ContourEdge* e) {
  if (!e) return kCountFailed;
  double x[2];
  const int s = sampleOf(e, x);
  if (s != kSampleFound) return s;
  int count = 0;
  for (const ContourEdge* f = list; f; f = f->next) {
    if (!countAbove(const_cast<ContourEdge*>(f), e, x, &count)) return kCountFailed;
  }
  return count;
}

int loopEdgeInside(const ContourEdge* loopStart, ContourEdge* e) {
  if (!e || !loopStart) return kCountFailed;
  double x[2];
  const int s = sampleOf(e, x);
  if (s != kSampleFound) return s;
  int count = 0;
  for (const ContourEdge* f = loopStart; f; f = f->next) {
    // The loop ends at the next edge flagged as a loop start, or at the end of the list.
    if (f != loopStart && (f->flags & kEdgeLoopStart)) break;
    if (!countAbove(const_cast<ContourEdge*>(f), e, x, &count)) return kCountFailed;
  }
  return (count & 1) ? kLoopInside : kLoopOutside;
}

int slabEdgeInside(const SlabIndex* index, ContourEdge* e) {
  if (!e || !index) return kCountFailed;
  double x[2];
  const int s = sampleOf(e, x);
  if (s != kSampleFound) return s;
  int status = kGraphOk;
  const RefNode* list = slabIndexLookup(index, &x[0], &status);
  // A failed lookup is taken as outside rather than as a failure.
  if (status != kGraphOk) return kLoopOutside;
  int count = 0;
  for (; list; list = list->next) {
    if (!countAbove(static_cast<ContourEdge*>(list->payload), e, x, &count)) return kCountFailed;
  }
  return (count & 1) ? kLoopInside : kLoopOutside;
}

namespace {

template <class Inside>
int loopInside(const ContourEdge* loopB, Inside inside) {
  if (!loopB || !(loopB->flags & kEdgeLoopClosed)) return kCountFailed;
  for (const ContourEdge* e = loopB; e; e = e->next) {
    if (e != loopB && (e->flags & kEdgeLoopStart)) break;
    const int r = inside(const_cast<ContourEdge*>(e));
    // The first edge that is not vertical decides, a failure included; vertical edges pass the
    // question on to the next edge.
    if (r != kEdgeSampleVertical) return r;
  }
  return kLoopUndecidable;
}

}  // namespace

int loopInsideLoop(const ContourEdge* loopA, const ContourEdge* loopB) {
  return loopInside(loopB, [&](ContourEdge* e) { return loopEdgeInside(loopA, e); });
}

int loopInsideSlab(const SlabIndex* indexA, const ContourEdge* loopB) {
  return loopInside(loopB, [&](ContourEdge* e) { return slabEdgeInside(indexA, e); });
}

}  // namespace kx
