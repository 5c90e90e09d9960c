/*
 * Trims a raw offset by walking from one accepted crossing to the next and copying the offset
 * segments between them into a work area, so that the loops between crossings are left out.
 * contourTrimAtCrossings puts an accepted record at index 0. crossingWalk then calls
 * crossingWalkPiece repeatedly, and each piece asks crossingWalkNext for the nearest following
 * crossing. Each reached record is marked state 2 so it is not chosen again, and the walk ends
 * when a piece leads back to record 0. Segment indices in records are 1-based.
 * contourCutAtStartCircle is separate: it shifts the offset in place so it starts at its last
 * crossing with a circle.
 */
#include "region/contour_trim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "geom/tolerances.h"

namespace kx {

namespace {
// Positions against the offset's start and continuity of copied segments.
constexpr double kTol = kGeomTol;
// Crossings at the same point.
constexpr double kVertexTol = 1e-4;
// A crossing this close to the last copied segment becomes its end.
constexpr double kSnapDistance = 0.01;
// Room of the circle-crossing list.
constexpr int kCircleListCapacity = 1000;

// Box test with a strict bound on each axis, not a distance.
bool same(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) < tol && std::fabs(ay - by) < tol;
}

// Entry segment of a record: the walk reaches an accepted crossing on its later branch.
int entrySegment(const ContourCrossing& r) { return r.state == 1 ? r.segB : r.segA; }

// R lies at or after `from` on the segment both are on.
bool atOrAfter(const ContourCrossing& r, double paramR, const ContourCrossing& from, double paramFrom) {
  return same(r.x, r.y, from.x, from.y, kVertexTol) || paramR > paramFrom;
}
}  // namespace

// Scans every record and picks the lowest entry segment at or after cur. On cur itself, a record
// counts only when it lies at or after from's point.
int crossingWalkNext(const Segment2D* offset, int cnt, int dir, const ContourCrossing* records, int k, int from) {
  const ContourCrossing& f = records[from];
  const int cur = dir == kWalkAlongFirst ? f.segA : f.segB;
  int best = std::numeric_limits<int>::max();
  int chosen = kWalkNoNext;
  double bestParam = 0.0;
  for (int r = 0; r < k; ++r) {
    const ContourCrossing& rec = records[r];
    if (rec.state == 2 || rec.state == dir || r == from) continue;
    const int e = entrySegment(rec);
    if (e <= 0 || e > cnt || cur > e || e > best) continue;
    const Segment2D& seg = offset[e - 1];
    const double param = crossingParameter(seg, rec.x, rec.y);
    const bool after = e != cur || atOrAfter(rec, param, f, crossingParameter(seg, f.x, f.y));
    // A lower entry segment always wins; an equal one wins only with a parameter no greater, so on
    // segment 5 a crossing at 0.2 beats one at 0.7.
    const bool take = e < best ? after : (param <= bestParam && after);
    if (take) {
      best = e;
      chosen = r;
      bestParam = param;
    }
  }
  return chosen;
}

int crossingWalkPiece(const Segment2D* offset, int cnt, int dir, const ContourCrossing* records, int k, int from,
                      Segment2D* dst, int capacity, int* count) {
  *count = 0;
  const int next = crossingWalkNext(offset, cnt, dir, records, k, from);
  // With no further crossing the piece runs to record 0, which closes the walk.
  const int n = next < 0 ? 0 : next;
  const ContourCrossing& f = records[from];
  const ContourCrossing& to = records[n];
  const int s0 = dir == kWalkAlongFirst ? f.segA : f.segB;
  const int s1 = (next >= 0 && to.state == 0) ? to.segA : to.segB;
  // The piece is rejected when it runs backwards (s1 < s0) or an index lies outside 1..cnt.
  if (s0 < 1 || s1 > cnt || s1 < s0) return kWalkPieceBroken;
  const int m = s1 - s0 + 1;
  if (m > capacity) return kWalkPieceNoRoom;
  // Copies 1-based segments s0..s1 into dst[0..m-1]; the first segment then starts at the
  // crossing.
  std::copy(offset + (s0 - 1), offset + s1, dst);
  dst[0].x1 = f.x;
  dst[0].y1 = f.y;
  const bool closed = segmentContourIsClosed(offset, cnt) != 0;
  // On an open offset, an end crossing at the offset's start is not snapped.
  if (closed || !same(to.x, to.y, offset[0].x1, offset[0].y1, kTol)) {
    const double p[2] = {to.x, to.y};
    if (pointSegmentNearestDistance2D(p, dst[m - 1]) < kSnapDistance) {
      dst[m - 1].x2 = to.x;
      dst[m - 1].y2 = to.y;
    }
  }
  *count = m;
  // Checks that consecutive copied segments join within kTol.
  for (int i = 1; i < m; ++i) {
    if (same(dst[i].x1, dst[i].y1, dst[i - 1].x2, dst[i - 1].y2, kTol)) continue;
    // Back at the start the gap is left to the pass's gap repair.
    if (n != 0) return kWalkPieceBroken;
    break;
  }
  return n;
}

int crossingWalk(ContourCrossing* records, int k, const Segment2D* offset, int cnt, const TrimWorkArea& work) {
  int m = 0;
  int n = crossingWalkPiece(offset, cnt, kWalkAlongFirst, records, k, 0, work.segments, work.capacity, &m);
  if (n < 0) {
    // Every exit marks record 0 consumed.
    records[0].state = 2;
    *work.passFailed = true;
    return kTrimNothing;
  }
  int total = m;
  while (n != 0) {
    // The reached record's state picks the branch: accepted leaves along its first segment,
    // rejected along its second.
    const int dir = records[n].state == 1 ? kWalkAlongFirst : kWalkAlongSecond;
    const int reached =
        crossingWalkPiece(offset, cnt, dir, records, k, n, work.segments + total, work.capacity - total, &m);
    if (reached == kWalkPieceNoRoom) {
      // More than the work area holds: a failed attempt.
      records[0].state = 2;
      *work.passFailed = true;
      return kTrimNothing;
    }
    if (reached < 0) {
      records[0].state = 2;
      *work.passFailed = true;
      // A failure after earlier pieces keeps them when they exceed two thirds of the offset: for
      // cnt 30, total must be above 20.
      return total > (2 * cnt) / 3 ? total : kTrimNothing;
    }
    n = reached;
    // Consumed records are skipped by crossingWalkNext.
    records[n].state = 2;
    total += m;
  }
  records[0].state = 2;
  return total;
}

int contourTrimAtCrossings(ContourCrossing* records, int k, const Segment2D* offset, int cnt,
                           const TrimWorkArea& work) {
  int first = -1;
  for (int i = 0; i < k; ++i) {
    if (records[i].state == 1) {
      first = i;
      break;
    }
  }
  if (first < 0) return kTrimNothing;
  // crossingWalk always starts from index 0.
  std::swap(records[0], records[first]);
  return crossingWalk(records, k, offset, cnt, work);
}

int contourCircleCrossings(const Segment2D* offset, int cnt, const Circle2D& circle, CrossingList* list) {
  list->count = 0;
  for (int i = 1; i <= cnt; ++i) {
    const Segment2D& s = offset[i - 1];
    double pts[2][2];
    const int r = segmentCircleClassify2D(s, circle, pts);
    const int found = r == 2 ? 2 : (r == 1 ? 1 : 0);
    for (int p = 0; p < found; ++p) {
      // A single point found on a segment's end is skipped.
      if (r == 1 &&
          (same(pts[p][0], pts[p][1], s.x1, s.y1, kVertexTol) || same(pts[p][0], pts[p][1], s.x2, s.y2, kVertexTol)))
        continue;
      const ContourCrossing rec{pts[p][0], pts[p][1], crossingParameter(s, pts[p][0], pts[p][1]), i, 0, 1};
      crossingListAppend(list, rec);  // a record that cannot be stored is dropped
    }
  }
  return list->count;
}

int contourCutAtStartCircle(const double* p0, Segment2D* offset, int cnt, double d) {
  CrossingList* list = crossingListCreate(kCircleListCapacity);
  // Short of memory, the offset is left as it was.
  if (!list) return cnt;
  Circle2D circle{};
  circle.cx = p0[0];
  circle.cy = p0[1];
  circle.r = d;
  const int found = contourCircleCrossings(offset, cnt, circle, list);
  if (found > 0) {
    // Records are appended in segment order, so the last one lies on the highest segment: last on
    // segment 7 of 10 gives k 6, segments 6..9 move to 0..3 and cnt becomes 4.
    const ContourCrossing last = list->items[found - 1];
    const int k = last.segA - 1;
    std::copy(offset + k, offset + cnt, offset);
    cnt -= k;
    offset[0].x1 = last.x;
    offset[0].y1 = last.y;
  }
  plainListFree(list);
  return cnt;
}

}  // namespace kx
