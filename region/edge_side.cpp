/*
 * Decides on which side of a contour edge a vertex lies, and builds orderings of edges on those
 * answers. A side comes first from the edge's bounding box, then from the vertex lists in the
 * edge's side cache. Only edgeClassifyVertex runs the exact tolerance test against the cache's
 * input edge, and it records the result. edgeCachedSide and edgeVertexSide never compute a side,
 * so a vertex strictly inside an edge's box must be classified first or they fail.
 * edgeAngleCompare and sweepCompare order edges around a vertex and along a sweep; the box and
 * clipping helpers serve the edge-pair analysis.
 */
#include "region/edge_side.h"

#include <cmath>
#include <utility>

#include "geom/box.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// edgeSideCacheOf hands out a const pointer; the cast lets this file prepend to the lists and move
// the cursors.
EdgeSideCache* sideCacheOf(ContourEdge* e) { return const_cast<EdgeSideCache*>(edgeSideCacheOf(e)); }

std::uint32_t shapeOf(const ContourEdge* e) { return e->flags & kEdgeShapeBits; }

const double* leftCoords(const ContourEdge* e) { return edgeLeft(e)->coords; }
const double* rightCoords(const ContourEdge* e) { return edgeRight(e)->coords; }

}  // namespace

// Both tolerances scale with the largest absolute coordinate of the two corners, and near is side
// times two more factors. Always succeeds.
int regionToleranceInit(const double* corners, RegionTolerance* out) {
  const double m = boxMaxAbs(corners, corners + 2, 2);
  out->side = m * kRegionSideToleranceFactor;
  out->near = out->side * kRegionNearToleranceFactor * kRegionNearToleranceScale;
  return kGraphOk;
}

// Decides from the edge's box alone. A point whose x is not strictly between the end x values is
// outside. Otherwise a point at or beyond the box's top is above and at or beyond its bottom is
// below; which end gives top and bottom depends on whether the edge falls. Only points strictly
// inside the box stay undecided.
int edgeBoxSide(const ContourEdge* edge, const double* p) {
  const double* l = leftCoords(edge);
  const double* r = rightCoords(edge);
  if (l[0] >= p[0] || r[0] <= p[0]) return kSideOutsideX;
  if (r[1] < l[1]) {
    if (p[1] >= l[1]) return kSideAbove;
    if (p[1] <= r[1]) return kSideBelow;
    return kSideUndecided;
  }
  if (p[1] <= l[1]) return kSideBelow;
  if (p[1] >= r[1]) return kSideAbove;
  return kSideUndecided;
}

int edgeBoxSideStrict(const ContourEdge* edge, const double* p) {
  return edgeBoxSide(edge, p) == kSideUndecided ? kBoxStrictInside : kBoxStrictDecided;
}

// Quadrant bits around p, borders included: 1 lower-left, 2 lower-right, 4 upper-right, 8
// upper-left. Returns 1 at the first list vertex in a selected quadrant.
int edgeDominanceSide(const double* p, const RefNode* list, int mask) {
  for (; list; list = list->next) {
    const double* v = static_cast<const ContourVertex*>(list->payload)->coords;
    if (((mask & 1) && v[0] <= p[0] && v[1] <= p[1]) || ((mask & 2) && v[0] >= p[0] && v[1] <= p[1]) ||
        ((mask & 4) && v[0] >= p[0] && v[1] >= p[1]) || ((mask & 8) && v[0] <= p[0] && v[1] >= p[1])) {
      return 1;
    }
  }
  return 0;
}

int edgeExactSide(const ContourEdge* edge, const double* p, double tol) {
  const int box = edgeBoxSide(edge, p);
  if (box == kSideOutsideX) return kSideExactOutsideX;
  if (box != kSideUndecided) return box == kSideAbove ? kSideBoxAbove : kSideBoxBelow;
  const EdgeSideCache* cache = edgeSideCacheOf(edge);
  if (!cache || !cache->inputEdge) return kSideExactFailed;
  // Above a rising edge's recorded vertex and to its left lies above the edge too, and so on.
  const bool rising = shapeOf(edge) == kEdgeRising;
  // For a rising edge, a recorded above-vertex to the lower right of p puts p up-left of it, so p
  // is above too; a below-vertex to the upper left puts p below. A falling edge uses the
  // lower-left and upper-right quadrants instead.
  if (edgeDominanceSide(p, cache->above, rising ? 2 : 1)) return kSideAbove;
  if (edgeDominanceSide(p, cache->below, rising ? 8 : 4)) return kSideBelow;
  const ContourEdge* in = cache->inputEdge;
  // The tolerance test on the input edge runs only when no recorded vertex decides.
  const int s = segmentSideAtPoint(leftCoords(in), rightCoords(in), in->flags, tol, p);
  return s == kSideFailed ? kSideExactFailed : s;
}

// Box-decided sides are returned without recording. Any other result, dominance ones included, is
// prepended to the matching list, which lets edgeCachedSide answer for this vertex later. A null
// cache cannot reach the list step, because edgeExactSide reports failure for it first.
int edgeClassifyVertex(ContourEdge* edge, ContourVertex* vertex, double tol) {
  const int r = edgeExactSide(edge, vertex->coords, tol);
  if (r == kSideExactOutsideX || r == kSideExactFailed) return kSideFailed;
  if (r == kSideBoxAbove) return kSideAbove;
  if (r == kSideBoxBelow) return kSideBelow;
  EdgeSideCache* cache = sideCacheOf(edge);
  RefNode* node = refNodeCreate(0, vertex);
  if (!node) return kSideFailed;
  RefNode*& list = r == kSideOn ? cache->on : (r == kSideAbove ? cache->above : cache->below);
  list = listConcat(node, list);
  return r;
}

// Searches outward from the cursor, one step forward and one step back per round, so a query near
// the previous hit ends quickly. A hit moves the cursor there; a miss leaves it unchanged.
RefNode* sideListFind(RefNode* list, RefNode** cursor, const void* vertex) {
  RefNode* start = (cursor && *cursor) ? *cursor : list;
  RefNode* fwd = start;
  RefNode* back = start ? start->prev : nullptr;
  while (fwd || back) {
    if (fwd) {
      if (fwd->payload == vertex) {
        if (cursor) *cursor = fwd;
        return fwd;
      }
      fwd = fwd->next;
    }
    if (back) {
      if (back->payload == vertex) {
        if (cursor) *cursor = back;
        return back;
      }
      back = back->prev;
    }
  }
  return nullptr;
}

// Never classifies: above, below and on lists are searched in that order, and an unrecorded vertex
// gives kSideUnknown.
int edgeCachedSide(ContourEdge* edge, const ContourVertex* vertex) {
  const double* p = vertex->coords;
  const int box = edgeBoxSide(edge, p);
  if (box == kSideOutsideX) return kSideUnknown;
  if (box != kSideUndecided) return box;
  EdgeSideCache* cache = sideCacheOf(edge);
  if (!cache) return kSideNoCache;
  if (sideListFind(cache->above, &cache->aboveCursor, vertex)) return kSideAbove;
  if (sideListFind(cache->below, &cache->belowCursor, vertex)) return kSideBelow;
  // box == 0: p lies strictly inside the edge's box
  if (sideListFind(cache->on, &cache->onCursor, vertex)) return kSideOn;
  return kSideUnknown;
}

// Strictly within the x range, a horizontal edge is compared by y and any other edge needs a
// recorded side. At the x of an end, a vertical edge tests the y span between its ends, and other
// edges compare with that end's y.
int edgeVertexSide(ContourEdge* edge, const ContourVertex* vertex) {
  if (vertex == edge->from || vertex == edge->to) return kSideOn;
  const double* p = vertex->coords;
  const double* l = leftCoords(edge);
  const double* r = rightCoords(edge);
  if (l[0] < p[0] && p[0] < r[0]) {
    if (shapeOf(edge) == kEdgeHorizontal) return p[1] < l[1] ? kSideBelow : (p[1] == l[1] ? kSideOn : kSideAbove);
    const int s = edgeCachedSide(edge, vertex);
    return (s == kSideUnknown || s == kSideNoCache) ? kSideFailed : s;
  }
  if (p[0] < l[0] || p[0] > r[0]) return kSideOutsideX;
  if (shapeOf(edge) == kEdgeVertical) {
    if (l[1] > p[1]) return kSideBelow;
    if (r[1] >= p[1]) return kSideOn;
    return kSideAbove;
  }
  // p's x equals l's or r's here; the bitwise test picks which.
  const double endY = doubleBitsEqual(p[0], l[0]) ? l[1] : r[1];
  if (endY > p[1]) return kSideBelow;
  if (endY == p[1]) return kSideOn;
  return kSideAbove;
}

// Lexicographic order, x first and then y.
int vertexCompareXY(const ContourVertex* a, const ContourVertex* b) {
  const double* p = a->coords;
  const double* q = b->coords;
  if (p[0] < q[0]) return kOrderBefore;
  if (p[0] > q[0]) return kOrderAfter;
  if (p[1] < q[1]) return kOrderBefore;
  if (p[1] > q[1]) return kOrderAfter;
  return kOrderSame;
}

namespace {

// Rank of a shape among edges leaving a vertex to the right (it is their left end) and to the left.
int rightLeavingRank(std::uint32_t shape) {
  switch (shape) {
    case kEdgeHorizontal:
      return 0;
    case kEdgeRising:
      return 1;
    case kEdgeVertical:
      return 2;
    default:
      return 3;  // falling
  }
}

int leftLeavingRank(std::uint32_t shape) {
  switch (shape) {
    case kEdgeFalling:
      return 0;
    case kEdgeHorizontal:
      return 1;
    case kEdgeRising:
      return 2;
    default:
      return 3;  // vertical
  }
}

}  // namespace

// Finds the vertex a and b share, preferring a's from. A single-point edge sorts first, and edges
// with the same far vertex tie.
int edgeAngleCompare(ContourEdge* a, ContourEdge* b) {
  if (!a || !b || !a->from || !a->to || !b->from || !b->to) return kOrderFailed;
  ContourVertex* v = nullptr;
  if (a->from == b->from || a->from == b->to) {
    v = a->from;
  } else if (a->to == b->from || a->to == b->to) {
    v = a->to;
  } else {
    return kOrderNoSharedVertex;
  }
  const std::uint32_t sa = shapeOf(a), sb = shapeOf(b);
  const bool pointA = sa == kEdgePoint, pointB = sb == kEdgePoint;
  if (pointA || pointB) return pointA && pointB ? kOrderSame : (pointA ? kOrderBefore : kOrderAfter);
  const ContourVertex* otherA = a->from == v ? a->to : a->from;
  const ContourVertex* otherB = b->from == v ? b->to : b->from;
  if (otherA == otherB) return kOrderSame;
  const bool rightA = edgeLeft(a) == v, rightB = edgeLeft(b) == v;
  if (rightA && rightB) {
    const int ra = rightLeavingRank(sa), rb = rightLeavingRank(sb);
    if (ra != rb) return ra < rb ? kOrderBefore : kOrderAfter;
    if (sa != kEdgeRising && sa != kEdgeFalling) return kOrderSame;  // collinear axis-parallel edges
    // The edge whose far end lies above the other edge comes later.
    const ContourVertex* fa = edgeRight(a);
    const ContourVertex* fb = edgeRight(b);
    // Same rank and slope: the far end nearer v in x is tested against the other edge. For
    // right-leaving edges above means later, so a's end above b gives 1, and b's end above a is
    // negated to -1.
    if (fa->coords[0] <= fb->coords[0]) {
      const int s = edgeVertexSide(b, fa);
      return (s < -1 || s > 1) ? kOrderFailed : s;  // above (1) is after (1), below before
    }
    const int s = edgeVertexSide(a, fb);
    return (s < -1 || s > 1) ? kOrderFailed : -s;
  }
  if (!rightA && !rightB) {
    const int ra = leftLeavingRank(sa), rb = leftLeavingRank(sb);
    if (ra != rb) return ra < rb ? kOrderBefore : kOrderAfter;
    if (sa != kEdgeRising && sa != kEdgeFalling) return kOrderSame;
    // The edge whose far end lies above the other edge comes first.
    const ContourVertex* fa = edgeLeft(a);
    const ContourVertex* fb = edgeLeft(b);
    if (fa->coords[0] >= fb->coords[0]) {
      const int s = edgeVertexSide(b, fa);
      return (s < -1 || s > 1) ? kOrderFailed : -s;
    }
    const int s = edgeVertexSide(a, fb);
    return (s < -1 || s > 1) ? kOrderFailed : s;
  }
  // Right-leaving edges come before left-leaving ones, except falling ones (below +x).
  if (rightA) return sa == kEdgeFalling ? kOrderAfter : kOrderBefore;
  return sb == kEdgeFalling ? kOrderBefore : kOrderAfter;
}

// Exchange sort over all pairs, making n(n-1)/2 comparisons. An unshared or failed comparison
// returns kGraphFailed with the array partly sorted. Ties are broken by attribute, then serial,
// both ascending.
int vertexArraySortEdges(ContourEdge** array, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const int c = edgeAngleCompare(array[i], array[j]);
      if (c == kOrderNoSharedVertex || c == kOrderFailed) return kGraphFailed;
      bool swap = c == kOrderAfter;
      if (c == kOrderSame) {
        const ContourEdge* a = array[i];
        const ContourEdge* b = array[j];
        swap = a->attribute > b->attribute || (a->attribute == b->attribute && a->serial > b->serial);
      }
      if (swap) std::swap(array[i], array[j]);
    }
  }
  return kGraphOk;
}

namespace {

int slopeSign(std::uint32_t shape) { return shape == kEdgeRising ? 1 : (shape == kEdgeFalling ? -1 : 0); }

// Tie rule of sweepCompare: a and b meet at the vertex p.
int sweepTie(ContourEdge* a, ContourEdge* b, const ContourVertex* p) {
  const std::uint32_t sa = shapeOf(a), sb = shapeOf(b);
  if ((sa & kEdgeVertical) || (sb & kEdgeVertical)) return kSweepUndecided;  // vertical or a point
  if (sa == kEdgeHorizontal && sb == kEdgeHorizontal) return kSweepUndecided;
  const ContourVertex* ra = edgeRight(a);
  const ContourVertex* rb = edgeRight(b);
  // q is the nearer right end. A q at p's x leaves no room to the right to separate the edges.
  const ContourVertex* q = ra->coords[0] <= rb->coords[0] ? ra : rb;
  if (doubleBitsEqual(q->coords[0], p->coords[0])) return kSweepUndecided;
  const int ga = slopeSign(sa), gb = slopeSign(sb);
  // Different slope signs decide at once, with the sign itself as the result: a rising a against a
  // horizontal b gives 1, and a horizontal a against a falling b gives 1 too.
  if (ga != 0 && ga != gb) return ga;
  if (gb != 0 && gb != ga) return -gb;
  // Otherwise the first following vertex before q's x, not at p's x, with different recorded sides
  // orders the edges: w above a but not above b puts a below b. A vertex on both edges stays
  // undecided.
  for (const ContourVertex* w = p->next; w && w->coords[0] < q->coords[0]; w = w->next) {
    if (w->coords[0] == p->coords[0]) continue;
    const int s1 = edgeCachedSide(a, w);
    const int s2 = edgeCachedSide(b, w);
    if (s1 < -1 || s1 > 1 || s2 < -1 || s2 > 1) continue;
    if (s1 == s2) {
      if (s1 == kSideOn) return kSweepUndecided;
      continue;
    }
    if (s1 == kSideAbove) return kSweepBelow;
    if (s1 == kSideBelow) return kSweepAbove;
    return s2 == kSideAbove ? kSweepAbove : kSweepBelow;
  }
  // With no deciding vertex, q is tested against the edge it doesn't end; b's right end tested
  // against a is negated to read as a's side.
  if (q != ra) {
    const int s = edgeVertexSide(a, q);
    return (s < -1 || s > 1) ? kSweepCompareFailed : -s;
  }
  const int s = edgeVertexSide(b, q);
  return (s < -1 || s > 1) ? kSweepCompareFailed : s;
}

}  // namespace

// Tests whichever left end lies further right (a's on ties) against the other edge and reads the
// result as a's side of b. A left end on the other edge goes to sweepTie, and any other side
// fails.
int sweepCompare(ContourEdge* a, ContourEdge* b) {
  const ContourVertex* la = edgeLeft(a);
  const ContourVertex* lb = edgeLeft(b);
  if (la->coords[0] >= lb->coords[0]) {
    const int s = edgeVertexSide(b, la);
    if (s == kSideAbove || s == kSideBelow) return s;  // a side of a's end is a's side of b
    if (s == kSideOn) return sweepTie(a, b, la);
    return kSweepCompareFailed;
  }
  const int s = edgeVertexSide(a, lb);
  if (s == kSideAbove || s == kSideBelow) return -s;
  if (s == kSideOn) return sweepTie(a, b, lb);
  return kSweepCompareFailed;
}

// Returns pointers into the end vertices' coordinates. The y bounds come from the ends, exchanged
// for a falling edge.
CoordRefBox edgeBox(const ContourEdge* edge) {
  const double* l = leftCoords(edge);
  const double* r = rightCoords(edge);
  CoordRefBox box;
  box.v[0] = &l[0];
  box.v[2] = &r[0];
  const bool falling = shapeOf(edge) == kEdgeFalling;
  box.v[1] = falling ? &r[1] : &l[1];
  box.v[3] = falling ? &l[1] : &r[1];
  return box;
}

// The overlap keeps pointers too and takes a's bound when both are equal; out is written only when
// the boxes overlap.
int edgeBoxOverlap(const ContourEdge* a, const ContourEdge* b, CoordRefBox* out) {
  const CoordRefBox ba = edgeBox(a);
  const CoordRefBox bb = edgeBox(b);
  if (!box2Overlap(ba.v, bb.v)) return 0;
  for (int k = 0; k < 2; ++k) {
    out->v[k] = *bb.v[k] > *ba.v[k] ? bb.v[k] : ba.v[k];
    out->v[k + 2] = *bb.v[k + 2] < *ba.v[k + 2] ? bb.v[k + 2] : ba.v[k + 2];
  }
  return 1;
}

// Walks the vertex list from the left end toward the right end for an x strictly inside a gap. A
// midpoint strictly between two neighbours is returned in both slots, e.g. x 0 and 2 give 1.
// Otherwise, unless walkAll, the two neighbouring x values are returned, since no double lies
// between them. With walkAll such gaps are passed over, and an exhausted walk gives kSampleNone.
int edgeSampleX(const ContourEdge* edge, int walkAll, double* out) {
  if (!edge || !edge->from || !edge->to) return kSampleFailed;
  const ContourVertex* left = edgeLeft(edge);
  const ContourVertex* right = edgeRight(edge);
  if (left->coords[0] == right->coords[0]) return kSampleNone;
  for (const ContourVertex* a = left; a != right; a = a->next) {
    const ContourVertex* n = a->next;
    if (!n) break;
    const double ax = a->coords[0], nx = n->coords[0];
    const double mid = (ax + nx) * 0.5;
    if (ax < mid && mid < nx) {
      out[0] = out[1] = mid;
      return kSampleFound;
    }
    if (ax != nx && !walkAll) {  // no double between the two
      out[0] = ax;
      out[1] = nx;
      return kSampleFound;
    }
  }
  return walkAll ? kSampleNone : kSampleFailed;
}

// Samples the edges of one loop, from a loop-start edge up to the next loop start, and returns the
// first result other than kSampleNone.
int loopSampleX(const ContourEdge* loopStart, double* out) {
  if (!loopStart || !(loopStart->flags & kEdgeLoopStart)) return kSampleFailed;
  for (const ContourEdge* e = loopStart; e; e = e->next) {
    if (e != loopStart && (e->flags & kEdgeLoopStart)) break;
    const int r = edgeSampleX(e, 1, out);
    if (r != kSampleNone) return r;
  }
  return kSampleNone;
}

// Rising lines enter at ymin and falling ones at ymax, so out0 is always the left point. An entry
// x at or past xmax, or an exit x at or before xmin, makes both outputs that corner. Otherwise
// entry and exit move onto the left and right sides when they fall outside. Example: y = x against
// [0,2]x[1,3] gives (1,1) and (2,2). Horizontal lines fail.
int lineClipToBox(const double* p0, const double* p1, const CoordRefBox& box, double* out0, double* out1) {
  if (p0[1] == p1[1]) return kClipFailed;
  const bool falling = (p1[0] - p0[0]) * (p1[1] - p0[1]) < 0.0;
  // The rising line enters through y = ymin and leaves through y = ymax; the falling one the reverse.
  const double* yIn = falling ? box.v[3] : box.v[1];
  const double* yOut = falling ? box.v[1] : box.v[3];
  double xIn, xOut;
  if (segmentXAtY(p0, p1, yIn, &xIn) || segmentXAtY(p0, p1, yOut, &xOut)) return kClipFailed;
  if (xIn >= box.xmax()) {  // passes at or beyond the corner on the entry side
    out0[0] = out1[0] = box.xmax();
    out0[1] = out1[1] = *yIn;
    return kClipCorner;
  }
  if (xOut <= box.xmin()) {
    out0[0] = out1[0] = box.xmin();
    out0[1] = out1[1] = *yOut;
    return kClipCorner;
  }
  const double lo[2] = {box.xmin(), box.ymin()};
  const double hi[2] = {box.xmax(), box.ymax()};
  auto clamp = [&](double* p) {
    for (int k = 0; k < 2; ++k) {
      if (p[k] < lo[k]) p[k] = lo[k];
      if (p[k] > hi[k]) p[k] = hi[k];
    }
  };
  if (xIn < box.xmin()) {
    out0[0] = box.xmin();
    if (segmentYAtX(p0, p1, box.v[0], &out0[1])) return kClipFailed;
  } else {
    out0[0] = xIn;
    out0[1] = *yIn;
  }
  if (xOut > box.xmax()) {
    out1[0] = box.xmax();
    if (segmentYAtX(p0, p1, box.v[2], &out1[1])) return kClipFailed;
  } else {
    out1[0] = xOut;
    out1[1] = *yOut;
  }
  // Clamping keeps the points computed at xmin and xmax inside the box.
  clamp(out0);
  clamp(out1);
  return kClipChord;
}

}  // namespace kx
