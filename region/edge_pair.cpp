/*
 * Classifies how two contour edges touch. The result holds contact bits for ends that lie on the
 * other edge, plus bit 16 with a point in out when the edges meet elsewhere. edgePairClassify
 * forms the common box of the two edge boxes and dispatches on the pair of shapes, turning the
 * arguments so each helper sees a fixed order and swapping the bits back afterwards. Sides are
 * read through edgeVertexSide from end vertices and from vertices recorded in the side caches, so
 * both caches must exist. Meeting points come from the cache's input edges clipped to a box, with
 * a walk along the box boundary when the clipped chords don't cross inside.
 */
#include "region/edge_pair.h"

#include <cmath>
#include <utility>

#include "geom/vec3.h"
#include "region/edge_side.h"

namespace kx {

// Moves bits 1 and 2 to 4 and 8 and back, keeping 16 and above; zero and negative codes pass
// unchanged. Example: 6 (e1's to, e2's from) becomes 9 (e1's from, e2's to).
int contactBitsSwapEdges(int code) {
  if (code <= 0) return code;
  return ((code >> 2) & 3) | ((code & 3) << 2) | (code & ~15);
}

// A set mask bit exchanges the two bits of that edge, since a reversed edge's left end is its to
// vertex. Example: code 1 with mask 1 gives 2; bit 16 is never touched.
int contactBitsLeftRightToFromTo(int code, int mask) {
  if (code <= 0) return code;
  if ((mask & 1) && (code & 3)) code = (code & ~3) | ((code & 1) << 1) | ((code & 2) >> 1);
  if ((mask & 2) && (code & 12)) code = (code & ~12) | ((code & 4) << 1) | ((code & 8) >> 1);
  return code;
}

// Sides rank bottom 1, right 2, top 3, left 4, and they are tested in that order, so a corner
// belongs to the earlier side: (xmax, ymin) counts as bottom. A point on no bound line falls into
// rank 4. On the top and left the coordinate is negated, so a smaller value always comes first
// counter-clockwise.
int boxPerimeterCompare(const double* p, const double* q, const CoordRefBox& box) {
  auto side = [&](const double* r) {
    if (r[1] == box.ymin()) return 1;
    if (r[0] == box.xmax()) return 2;
    if (r[1] == box.ymax()) return 3;
    return 4;
  };
  const int sp = side(p), sq = side(q);
  if (sp != sq) return sp < sq ? kOrderBefore : kOrderAfter;
  double a, b;  // increasing counter-clockwise
  switch (sp) {
    case 1:
      a = p[0], b = q[0];
      break;
    case 2:
      a = p[1], b = q[1];
      break;
    case 3:
      a = -p[0], b = -q[0];
      break;
    default:
      a = -p[1], b = -q[1];
      break;
  }
  return a < b ? kOrderBefore : (a > b ? kOrderAfter : kOrderSame);
}

// Sorts the four ends along the perimeter by pairwise exchange, carrying the chord labels with
// them. Any two coinciding positions give 0. Afterwards the labels alternate only as 0101 or 1010,
// e.g. a0 bottom, b0 right, a1 top, b1 left.
int chordsAlternate(const double* a0, const double* a1, const double* b0, const double* b1, const CoordRefBox& box) {
  const double* pts[4] = {a0, a1, b0, b1};
  int chord[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      const int c = boxPerimeterCompare(pts[i], pts[j], box);
      if (c == kOrderSame) return 0;
      if (c == kOrderAfter) {
        std::swap(pts[i], pts[j]);
        std::swap(chord[i], chord[j]);
      }
    }
  }
  return chord[0] != chord[1] && chord[1] != chord[2] ? 1 : 0;
}

// Each coordinate is clamped on its own. kSnapMoved wins even if the other coordinate lies on a
// bound, and kSnapOnBound needs a coordinate exactly equal to a bound.
int pointSnapToBox(double* p, const CoordRefBox& box) {
  bool moved = false, onBound = false;
  for (int k = 0; k < 2; ++k) {
    if (p[k] < *box.v[k]) {
      p[k] = *box.v[k];
      moved = true;
    } else if (p[k] > *box.v[k + 2]) {
      p[k] = *box.v[k + 2];
      moved = true;
    } else if (p[k] == *box.v[k] || p[k] == *box.v[k + 2]) {
      onBound = true;
    }
  }
  if (moved) return kSnapMoved;
  return onBound ? kSnapOnBound : kSnapInside;
}

namespace {

// A segment lying on a constant-x line runs along y, so its span is checked in y, and a constant-y
// line is checked in x.
constexpr std::uint32_t kXLines = kPosOnXMin | kPosOnXMax;
constexpr std::uint32_t kYLines = kPosOnYMin | kPosOnYMax;

// Points of the other sub-chord lying on a bound line that both ends of `seg` share, within its span.
int marksAlongSharedLine(const double* s0, const double* s1, std::uint32_t shared, const double* const* others,
                         const std::uint32_t* otherCodes, int firstMark) {
  // Bit j above firstMark marks the j-th other point: firstMark 4 yields 4 and 8 for B's ends, and
  // 1 yields 1 and 2 for A's.
  int marks = 0;
  for (int j = 0; j < 2; ++j) {
    const std::uint32_t on = otherCodes[j] & shared;
    const double* q = others[j];
    bool within = false;
    if (on & kXLines) within |= std::fmin(s0[1], s1[1]) <= q[1] && q[1] <= std::fmax(s0[1], s1[1]);
    if (on & kYLines) within |= std::fmin(s0[0], s1[0]) <= q[0] && q[0] <= std::fmax(s0[0], s1[0]);
    if (within) marks |= firstMark << j;
  }
  return marks;
}

}  // namespace

// Pairs each end of one sub-chord with each end of the other. A pair touches when both points sit
// on the same corner, or when they share one bound line, neither lies on a crossing line, and
// their coordinates along it are equal. The codes are expected to hold only bound-line bits.
int boxChordContact(const double* a0, const double* a1, const std::uint32_t* codesA, const double* b0, const double* b1,
                    const std::uint32_t* codesB) {
  const double* a[2] = {a0, a1};
  const double* b[2] = {b0, b1};
  int marks = 0;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const std::uint32_t shared = codesA[i] & codesB[j];
      if (!shared) continue;
      bool hit = false;
      if ((shared & kXLines) && (shared & kYLines)) {
        hit = true;  // the same corner
      } else if (!(shared & kXLines) && !(codesA[i] & kXLines) && !(codesB[j] & kXLines)) {
        hit = a[i][0] == b[j][0];
      } else if (!(shared & kYLines) && !(codesA[i] & kYLines) && !(codesB[j] & kYLines)) {
        hit = a[i][1] == b[j][1];
      }
      // Both points of a touching pair are marked: 1 << i for a, 4 << j for b.
      if (hit) marks |= (1 << i) | (4 << j);
    }
  }
  // A sub-chord whose two ends share a bound line runs along it, so the other sub-chord's ends
  // within its span on that line are marked as well.
  if (const std::uint32_t sharedA = codesA[0] & codesA[1]) marks |= marksAlongSharedLine(a0, a1, sharedA, b, codesB, 4);
  if (const std::uint32_t sharedB = codesB[0] & codesB[1]) marks |= marksAlongSharedLine(b0, b1, sharedB, a, codesA, 1);
  return marks;
}

namespace {

std::uint32_t shapeOf(const ContourEdge* e) { return e->flags & kEdgeShapeBits; }
bool isSloped(std::uint32_t shape) { return shape == kEdgeRising || shape == kEdgeFalling; }
// Uses the mask layout of contactBitsLeftRightToFromTo: bit 1 for the first edge, bit 2 for the
// second.
int reversedMask(const ContourEdge* a, const ContourEdge* b) {
  return ((a->flags & kEdgeReversed) ? 1 : 0) | ((b->flags & kEdgeReversed) ? 2 : 0);
}

// Vertices that show e1 below e2 (below) and above it (above).
struct Evidence {
  const ContourVertex* below = nullptr;
  const ContourVertex* above = nullptr;
};

// A zero side is evidence for both sides at once.
void takeSide(int s, const ContourVertex* v, Evidence* ev) {
  if (s < 0) ev->below = v;
  if (s > 0) ev->above = v;
  if (s == 0) ev->below = ev->above = v;
}

// End vertices of each edge against the other: from/to bits of the ends on the other edge,
// plus 16 when the ends show e1 both below and above e2; kContactFailed.
int edgeEndSides(ContourEdge* e1, ContourEdge* e2, Evidence* ev) {
  int bits = 0;
  const ContourVertex* ends[4] = {e1->from, e1->to, e2->from, e2->to};
  for (int i = 0; i < 4; ++i) {
    // e1's ends are tested against e2, and e2's ends against e1; an end outside the other edge's x
    // range gives no information.
    const int r = edgeVertexSide(i < 2 ? e2 : e1, ends[i]);
    if (r == kSideFailed) return kContactFailed;
    if (r == kSideOutsideX) continue;
    // Negating turns e2's end being above e1 into e1 being below e2 there.
    const int s = i < 2 ? r : -r;
    // An end on the other edge sets its contact bit but is no evidence of a side.
    if (s == 0) {
      bits |= 1 << i;
    } else if (s < 0) {
      ev->below = ends[i];
    } else {
      ev->above = ends[i];
    }
  }
  if (ev->below && ev->above) bits |= kContactMeet;
  return bits;
}

bool strictlyInside(const double* p, const CoordRefBox& box) {
  return box.xmin() < p[0] && p[0] < box.xmax() && box.ymin() < p[1] && p[1] < box.ymax();
}

// Recorded vertices of both side caches inside the box: 16 as soon as they show both sides.
int edgeRecordedSides(ContourEdge* e1, ContourEdge* e2, const CoordRefBox& box, Evidence* ev) {
  for (int k = 0; k < 2; ++k) {
    ContourEdge* own = k == 0 ? e1 : e2;
    ContourEdge* other = k == 0 ? e2 : e1;
    const EdgeSideCache* cache = edgeSideCacheOf(own);
    if (!cache) return kContactFailed;
    // The list a vertex sits in gives its side of its own edge (0 on, 1 above, -1 below).
    // sideCodeCombine merges that with its side of the other edge, with the argument order chosen
    // so the result reads as e1's side of e2.
    const RefNode* lists[3] = {cache->on, cache->above, cache->below};
    const int codes[3] = {0, 1, -1};
    for (int l = 0; l < 3; ++l) {
      for (const RefNode* n = lists[l]; n; n = n->next) {
        const auto* v = static_cast<const ContourVertex*>(n->payload);
        if (!strictlyInside(v->coords, box)) continue;
        const int s = edgeVertexSide(other, v);
        if (s == kSideFailed) return kContactFailed;
        // Codes above 1, such as a vertex outside the other edge's x range, carry no side.
        if (s > 1) continue;
        const int c = k == 0 ? sideCodeCombine(codes[l], s) : sideCodeCombine(s, codes[l]);
        if (c == kSideCombineNone) continue;
        takeSide(c, v, ev);
        if (ev->below && ev->above) return kContactMeet;
      }
    }
  }
  return kContactNone;
}

// Takes evidence from the ends first and consults cached vertices only when the ends alone don't
// show both sides. If the cached vertices show both sides on their own, their pair replaces the
// end evidence, so both evidence vertices come from one source. Otherwise the cached vertices only
// fill a missing side.
int sameDirectionSides(ContourEdge* e1, ContourEdge* e2, const CoordRefBox& box, Evidence* ev) {
  const int r = edgeEndSides(e1, e2, ev);
  if (r < 0 || (r & kContactMeet)) return r;
  Evidence recorded;
  const int rec = edgeRecordedSides(e1, e2, box, &recorded);
  if (rec < 0) return kContactFailed;
  if (rec == kContactMeet) {
    *ev = recorded;
    // r has no 16 at this point, so adding 16 equals setting the bit.
    return r + kContactMeet;
  }
  if (!ev->below) ev->below = recorded.below;
  if (!ev->above) ev->above = recorded.above;
  return (ev->below && ev->above) ? (r | kContactMeet) : r;
}

// Chooses which box corners slopedMeeting adds to its boundary chains.
enum class Meeting {
  crossing,     // a rising piece against a falling one
  risingPair,   // two rising pieces
  fallingPair,  // two falling pieces
};

// One point of a piece's chain on the box boundary analysis.
struct ChainPoint {
  double p[2];
  std::uint32_t code;
  int tag;  // 0 left end, 1 first chord point, 2 second chord point, 3 right end, 4.. corners
};

constexpr int kCornerTag = 4;  // + index of (xmin,ymin), (xmax,ymax), (xmin,ymax), (xmax,ymin)

// A chain holds at most six points: two ends, two chord points and at most one corner before and
// one after them. Only the bound-line bits of the box code are kept, which is what boxChordContact
// expects.
void pushPoint(ChainPoint* chain, int* n, const double* p, int tag, const CoordRefBox& box) {
  ChainPoint& c = chain[(*n)++];
  point2dCopy(c.p, p);
  c.code = pointBoxCode(box, 1, c.p) & kPosOnBounds;
  c.tag = tag;
}

// Results of slopedMeeting besides the left/right bits.
constexpr int kMeetingFailed = -2;
constexpr int kMeetingInterior = -1;  // the crossing lies strictly inside the box
constexpr int kMeetingPoint = 0;      // a meeting point that is no end vertex

// Meeting point of two sloped pieces from their input edges clipped to the box: kMeetingFailed,
// kMeetingInterior, kMeetingPoint (both in out), positive: left/right bits of the pieces' end
// vertices at the meeting point.
int slopedMeeting(const ContourEdge* a, const ContourEdge* b, const CoordRefBox& box, Meeting variant, double* out) {
  const EdgeSideCache* ca = edgeSideCacheOf(a);
  const EdgeSideCache* cb = edgeSideCacheOf(b);
  // The meeting point is computed from the input edges rather than the pieces' own ends, so both
  // input edges are required.
  if (!ca || !cb || !ca->inputEdge || !cb->inputEdge) return kMeetingFailed;
  double chA[2][2], chB[2][2];
  // lineClipToBox writes the chord's left point first, for rising and falling lines alike.
  const int rA = lineClipToBox(edgeLeft(ca->inputEdge)->coords, edgeRight(ca->inputEdge)->coords, box, chA[0], chA[1]);
  const int rB = lineClipToBox(edgeLeft(cb->inputEdge)->coords, edgeRight(cb->inputEdge)->coords, box, chB[0], chB[1]);
  if (rA == kClipFailed || rB == kClipFailed) return kMeetingFailed;
  const double* ends[4] = {edgeLeft(a)->coords, edgeRight(a)->coords, edgeLeft(b)->coords, edgeRight(b)->coords};
  // Chords whose ends alternate along the boundary cross inside the box; their crossing is
  // searched in the overlap of the two chords' boxes.
  if (rA == kClipChord && rB == kClipChord && chordsAlternate(chA[0], chA[1], chB[0], chB[1], box)) {
    CoordRefBox boxA, boxB, common;
    if (!segmentBoxesOverlap(chA[0], chA[1], chB[0], chB[1], &boxA, &boxB, &common)) return kMeetingFailed;
    double p[2];
    if (segmentPairCrossing(chA[0], chA[1], chB[0], chB[1], common, p) != kCrossingPoint) return kMeetingFailed;
    // A crossing strictly inside the box is reported with its point already in out. A crossing on
    // the boundary is compared bitwise with the four piece ends to give left/right bits: 1 and 2
    // for a, 4 and 8 for b.
    const int snap = pointSnapToBox(p, box);
    point2dCopy(out, p);
    if (snap == kSnapInside) return kMeetingInterior;
    int bits = 0;
    for (int i = 0; i < 4; ++i) {
      if (point2BitsEqual(ends[i], p)) bits |= 1 << i;
    }
    return bits;
  }
  // The contacts lie on the box boundary: walk both chains of points.
  const double corners[4][2] = {
      {box.xmin(), box.ymin()}, {box.xmax(), box.ymax()}, {box.xmin(), box.ymax()}, {box.xmax(), box.ymin()}};
  ChainPoint chains[2][6];
  int counts[2] = {0, 0};
  // Each chain runs: left end, optional corner, chord entry, chord exit, optional corner, right
  // end.
  for (int k = 0; k < 2; ++k) {
    ChainPoint* chain = chains[k];
    int& n = counts[k];
    const double(*ch)[2] = k == 0 ? chA : chB;
    pushPoint(chain, &n, ends[2 * k], 0, box);
    // In a pair of one direction the corner the direction's diagonal runs through joins a chain
    // whose chord ends on a side next to it.
    int before = -1, after = -1;
    // For a rising pair the corners are (xmin, ymin) and (xmax, ymax). a's chain takes them when
    // its chord ends on the left or right side, b's when it ends on the bottom or top.
    if (variant == Meeting::risingPair) {
      const bool first = k == 0 ? ch[0][0] == box.xmin() : ch[0][1] == box.ymin();
      const bool second = k == 0 ? ch[1][0] == box.xmax() : ch[1][1] == box.ymax();
      before = first ? 0 : -1;
      after = second ? 1 : -1;
    } else if (variant == Meeting::fallingPair) {
      const bool first = k == 0 ? ch[0][1] == box.ymax() : ch[0][0] == box.xmin();
      const bool second = k == 0 ? ch[1][1] == box.ymin() : ch[1][0] == box.xmax();
      before = first ? 2 : -1;
      after = second ? 3 : -1;
    }
    if (before >= 0) pushPoint(chain, &n, corners[before], kCornerTag + before, box);
    pushPoint(chain, &n, ch[0], 1, box);
    pushPoint(chain, &n, ch[1], 2, box);
    if (after >= 0) pushPoint(chain, &n, corners[after], kCornerTag + after, box);
    pushPoint(chain, &n, ends[2 * k + 1], 3, box);
  }
  bool marked[2][6] = {};
  // Every link of A's chain is tested against every link of B's, so a point is marked if it
  // touches any link of the other chain.
  for (int i = 0; i + 1 < counts[0]; ++i) {
    for (int j = 0; j + 1 < counts[1]; ++j) {
      const ChainPoint* pa = &chains[0][i];
      const ChainPoint* pb = &chains[1][j];
      const std::uint32_t codesA[2] = {pa[0].code, pa[1].code};
      const std::uint32_t codesB[2] = {pb[0].code, pb[1].code};
      const int m = boxChordContact(pa[0].p, pa[1].p, codesA, pb[0].p, pb[1].p, codesB);
      marked[0][i] |= (m & 1) != 0;
      marked[0][i + 1] |= (m & 2) != 0;
      marked[1][j] |= (m & 4) != 0;
      marked[1][j + 1] |= (m & 8) != 0;
    }
  }
  int bits = 0;
  const double* chosen = nullptr;
  // Ranks decide which point is written: A's entry 0, A's exit 1, B's entry 2, B's exit 3, corners
  // 4 to 7. Piece ends get 99 and are never chosen.
  int chosenRank = 99;
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < counts[k]; ++i) {
      if (!marked[k][i]) continue;
      const int tag = chains[k][i].tag;
      if (tag == 0) bits |= 1 << (2 * k);
      if (tag == 3) bits |= 2 << (2 * k);
      // Order of the points written out: A's chord points, B's chord points, the corners.
      const int rank = tag == 1 || tag == 2 ? 2 * k + (tag - 1) : (tag >= kCornerTag ? 4 + tag - kCornerTag : 99);
      if (rank < chosenRank) {
        chosenRank = rank;
        chosen = chains[k][i].p;
      }
    }
  }
  // Marked piece ends take precedence over any written point, and in that case out is left
  // unwritten.
  if (bits) return bits;
  if (!chosen) return kMeetingFailed;
  point2dCopy(out, chosen);
  return kMeetingPoint;
}

// Applies a meeting result to a code carrying 16: positive bits replace the 16.
int withMeeting(int code, int meeting, int mask, bool swapped) {
  // Zero and negative meetings (interior, or a written point) keep the code and its 16. Positive
  // left/right bits become from/to bits through the reversed mask, and are swapped back into e1/e2
  // order when the pieces were exchanged. Example: meeting 1 (a's left end) with a reversed gives
  // 2, so 16 becomes 2.
  if (meeting == kMeetingFailed) return kContactFailed;
  if (meeting <= 0) return code;
  int bits = contactBitsLeftRightToFromTo(meeting, mask);
  if (swapped) bits = contactBitsSwapEdges(bits);
  return (code & ~kContactMeet) | bits;
}

// A rising r and a falling f can cross only if r is below f at the left and above it at the right;
// each pass checks one end of that condition.
int risingFallingClassify(ContourEdge* r, ContourEdge* f, const CoordRefBox& box, double* out) {
  int bits = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const ContourVertex* u = pass == 0 ? edgeLeft(r) : edgeRight(r);
    const ContourVertex* w = pass == 0 ? edgeLeft(f) : edgeRight(f);
    const int sign = pass == 0 ? 1 : -1;
    // The end lying further inside is tested against the other edge.
    const bool testW = (u->coords[0] > w->coords[0] ? 1 : 0) == pass || u == w;
    const int raw = testW ? edgeVertexSide(r, w) : edgeVertexSide(f, u);
    if (raw > 1 || raw < -1) return kContactFailed;
    // raw is w's side of r, so it is negated to read as r's side of f.
    const int s = testW ? -raw : raw;
    if (sign * s == 1) return bits;  // r above f at the left or below it at the right: no crossing
    if (s == 0) {
      if (testW) {
        bits |= w == f->from ? kContactFrom2 : kContactTo2;
      } else {
        bits |= u == r->from ? kContactFrom1 : kContactTo1;
      }
      // When the two ends coincide bitwise, the untested end lies on the other edge too, so both
      // contact bits are set.
      if (point2BitsEqual(u->coords, w->coords)) {
        bits |= testW ? (u == r->from ? kContactFrom1 : kContactTo1) : (w == f->from ? kContactFrom2 : kContactTo2);
      }
    }
  }
  // Any end contact settles the answer; the crossing point is computed only without one.
  if (bits) return bits;
  return withMeeting(kContactMeet, slopedMeeting(r, f, box, Meeting::crossing, out), reversedMask(r, f), false);
}

int sameDirectionClassify(ContourEdge* e1, ContourEdge* e2, const CoordRefBox& box, bool falling, double* out) {
  Evidence ev;
  const int r = sameDirectionSides(e1, e2, box, &ev);
  if (r < 0) return kContactFailed;
  if (!(r & kContactMeet)) return r;
  if (ev.below == ev.above) {  // one recorded vertex on both edges
    point2dCopy(out, ev.below->coords);
    return r;
  }
  const ContourVertex* b = ev.below;
  const ContourVertex* a = ev.above;
  ContourEdge* pa = e1;
  ContourEdge* pb = e2;
  // Orders the pieces so that pa is below pb at the left evidence vertex and above it at the right
  // one. swapped lets withMeeting restore e1/e2 order.
  const bool swapped = b->coords[0] > a->coords[0];
  if (swapped) {
    std::swap(a, b);
    std::swap(pa, pb);
  }
  // The box of the two evidence vertices, tightened by the common box.
  CoordRefBox narrow;
  // narrow stores pointers into the evidence vertices and the common box, not copies.
  narrow.v[0] = &b->coords[0];
  narrow.v[2] = &a->coords[0];
  narrow.v[1] = b->coords[1] <= a->coords[1] ? &b->coords[1] : &a->coords[1];
  narrow.v[3] = b->coords[1] <= a->coords[1] ? &a->coords[1] : &b->coords[1];
  for (int k = 0; k < 2; ++k) {
    if (*box.v[k] > *narrow.v[k]) narrow.v[k] = box.v[k];
    if (*box.v[k + 2] < *narrow.v[k + 2]) narrow.v[k + 2] = box.v[k + 2];
  }
  const int m = slopedMeeting(pa, pb, narrow, falling ? Meeting::fallingPair : Meeting::risingPair, out);
  return withMeeting(r, m, reversedMask(pa, pb), swapped);
}

// Sloped edge s against the horizontal or vertical edge h.
int slopedAxisClassify(ContourEdge* s, ContourEdge* h, const CoordRefBox& box, double* out) {
  Evidence ev;
  const int r = edgeEndSides(s, h, &ev);
  if (r < 0) return kContactFailed;
  // End contacts decide alone and drop 16. An r of 0 shows no two sides, so there is nothing more
  // to find.
  if (r & kContactEnds) return r & ~kContactMeet;
  if (r != kContactMeet) return r;
  const EdgeSideCache* cache = edgeSideCacheOf(s);
  if (!cache || !cache->inputEdge) return kContactFailed;
  const double* il = edgeLeft(cache->inputEdge)->coords;
  const double* ir = edgeRight(cache->inputEdge)->coords;
  const double* hl = edgeLeft(h)->coords;
  const double* hr = edgeRight(h)->coords;
  const double* sl = edgeLeft(s)->coords;
  const double* sr = edgeRight(s)->coords;
  // a: the axis along h (0 for a horizontal h), o: the other one.
  const int a = shapeOf(h) == kEdgeHorizontal ? 0 : 1;
  const int o = 1 - a;
  double p[2];
  // The crossing is searched along the input edge's whole extent on axis a.
  const double* const range[2] = {&il[a], &ir[a]};
  const int c =
      a == 0 ? slopedHorizontalCrossing(il, ir, hl, hr, range, p) : slopedVerticalCrossing(il, ir, hl, hr, range, p);
  if (c != kCrossingPoint) return kContactFailed;
  // A crossing strictly inside the box on axis a is the meeting point as computed.
  if (*box.v[a] < p[a] && p[a] < *box.v[a + 2]) {
    point2dCopy(out, p);
    return r;
  }
  // Otherwise p is clamped to the nearer bound, and lr records the piece ends there: 1 or 2 when
  // s's left or right end matches on the other axis, 4 when h's left end sits at the min bound, 8
  // when its right end sits at the max. Example: horizontal h, crossing beyond xmax, p.y equal to
  // s's right y and xmax equal to h's right x gives lr 10.
  const bool atMax = p[a] >= *box.v[a + 2];
  p[a] = atMax ? *box.v[a + 2] : *box.v[a];
  point2dCopy(out, p);
  int lr = 0;
  if (doubleBitsEqual(p[o], sl[o])) {
    lr |= 1;
  } else if (doubleBitsEqual(p[o], sr[o])) {
    lr |= 2;
  }
  if (atMax && doubleBitsEqual(p[a], hr[a])) lr |= 8;
  if (!atMax && doubleBitsEqual(p[a], hl[a])) lr |= 4;
  return withMeeting(r, lr, reversedMask(s, h), false);
}

// Two axis-parallel edges: the end vertices inside the common box, or 16 at the single point
// where a horizontal and a vertical edge cross.
int axisPairClassify(const ContourEdge* e1, const ContourEdge* e2, const CoordRefBox& box, double* out) {
  // A common box with extent in both directions is reported as failed.
  const bool dx = doubleBitsEqual(box.xmin(), box.xmax());
  const bool dy = doubleBitsEqual(box.ymin(), box.ymax());
  if (!dx && !dy) return kContactFailed;
  const int m = pointsInBoxMask(e1->from->coords, e1->to->coords, e2->from->coords, e2->to->coords, box);
  if (m) return m;
  // With no end inside, a box flat in both directions is the single crossing point of a horizontal
  // and a vertical edge.
  if (dx && dy) {
    out[0] = box.xmin();
    out[1] = box.ymin();
    return kContactMeet;
  }
  return kContactFailed;
}

// A single-point edge p against the edge e (p second).
int pointEdgeClassify(ContourEdge* e, ContourEdge* p, const CoordRefBox& box) {
  // Against a sloped edge the point counts only when both its from and to bits are set, meaning it
  // lies on e. A zero result means no contact, and anything else fails.
  if (isSloped(shapeOf(e))) {
    Evidence ev;
    const int r = edgeEndSides(e, p, &ev);
    if (r == 0) return kContactNone;
    return (r > 0 && (r & (kContactFrom2 | kContactTo2)) == (kContactFrom2 | kContactTo2)) ? r : kContactFailed;
  }
  // An axis-parallel e can meet the point only when the common box is that point.
  if (!doubleBitsEqual(box.xmin(), box.xmax()) || !doubleBitsEqual(box.ymin(), box.ymax())) return kContactFailed;
  const int m = pointsInBoxMask(e->from->coords, e->to->coords, p->from->coords, p->to->coords, box);
  return m ? m : kContactFailed;
}

}  // namespace

int edgePairClassify(ContourEdge* e1, ContourEdge* e2, double* out) {
  if (!e1 || !e2 || !e1->from || !e1->to || !e2->from || !e2->to || !out) return kContactFailed;
  CoordRefBox box;
  // Disjoint boxes return before the cache check, so such pairs never fail because a cache is
  // missing.
  if (!edgeBoxOverlap(e1, e2, &box)) return kContactNone;
  if (!edgeSideCacheOf(e1) || !edgeSideCacheOf(e2)) return kContactFailed;
  const std::uint32_t c1 = shapeOf(e1), c2 = shapeOf(e2);
  const bool point1 = c1 == kEdgePoint, point2 = c2 == kEdgePoint;
  const bool axis1 = c1 == kEdgeHorizontal || c1 == kEdgeVertical;
  const bool axis2 = c2 == kEdgeHorizontal || c2 == kEdgeVertical;
  // Single-point cases are turned so the point comes second; sloped-axis and rising-falling cases
  // so the sloped or rising edge comes first. contactBitsSwapEdges restores e1/e2 order.
  if (point1 && point2) return kContactEnds;
  if (point2) return pointEdgeClassify(e1, e2, box);
  if (point1) return contactBitsSwapEdges(pointEdgeClassify(e2, e1, box));
  if (axis1 && axis2) {
    const int r = axisPairClassify(e1, e2, box, out);
    return (c1 == c2 && r == kContactMeet) ? -1 : r;  // parallel edges never cross at one point
  }
  if (axis2) return slopedAxisClassify(e1, e2, box, out);
  if (axis1) return contactBitsSwapEdges(slopedAxisClassify(e2, e1, box, out));
  if (c1 == c2) return sameDirectionClassify(e1, e2, box, c1 == kEdgeFalling, out);
  if (c1 == kEdgeRising) return risingFallingClassify(e1, e2, box, out);
  return contactBitsSwapEdges(risingFallingClassify(e2, e1, box, out));
}

}  // namespace kx
