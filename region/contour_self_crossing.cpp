#include "region/contour_self_crossing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {

namespace {
// Closure of a contour and positions against the offset's start.
constexpr double kTol = kGeomTol;
// Crossing points at vertices, gaps between segments, angle ties.
constexpr double kVertexTol = 1e-4;
// Validation margin: the disc around a crossing is this much smaller than d (d >= 0.1) ...
constexpr double kValidationMargin = 0.001;
constexpr double kSmallDistance = 0.1;
// ... and this fraction of d below, so that the disc of a small offset still has a radius.
constexpr double kSmallMarginFactor = 0.01;
// Parameter slack of a crossing past a segment end, and the sine below which lines count as parallel.
constexpr double kEndParam = 1e-9;
constexpr double kParallelSine = 1e-9;
// Where the probe point lies between a crossing at the offset's start and the next point.
constexpr double kProbeWeight = 0.9;

bool near(const double* p, double x, double y, double tol) {
  return std::fabs(p[0] - x) < tol && std::fabs(p[1] - y) < tol;
}

double direction(double dx, double dy) { return std::atan2(dy, dx); }

// Any gap flag set in from..to (inclusive); counts[i] is the number of flags below i.
bool gapIn(const std::int32_t* counts, int from, int to) {
  if (!counts || to < from) return false;
  return counts[to + 1] - counts[from] > 0;
}

// True when the branches at X (the end of S[j]) only touch: both sides of B lie on one side of A.
bool branchesTouch(const Segment2D* S, int i, int j, const double* X, bool gapsBetween) {
  const Segment2D& a = S[i];
  const Segment2D& b = S[j];
  const Segment2D& bNext = S[j + 1];
  double bIn = direction(b.x1 - b.x2, b.y1 - b.y2);
  const double aIn = direction(a.x1 - X[0], a.y1 - X[1]);
  double bOut = direction(bNext.x2 - bNext.x1, bNext.y2 - bNext.y1);
  double aOut;
  if (near(X, a.x2, a.y2, kVertexTol)) {
    const Segment2D& aNext = S[i + 1];
    aOut = direction(aNext.x2 - aNext.x1, aNext.y2 - aNext.y1);
    if (aOut < aIn) aOut += kTwoPi;
  } else {
    aOut = aIn + kPi;
  }
  if (bIn < aIn - kVertexTol) bIn += kTwoPi;
  if (bOut < aIn - kVertexTol) bOut += kTwoPi;
  if (bIn > aOut && bOut > aOut + kVertexTol) return true;
  if (bIn < aOut && aIn + kVertexTol < bOut && bOut < aOut - kVertexTol) return true;
  // B leaving along A itself is a contact too, unless a gap lies between the two branches.
  if (!gapsBetween && (std::fabs(bOut - aIn) < kVertexTol || std::fabs(bOut - aOut) < kVertexTol)) return true;
  return false;
}

// Sorts the records that the search of segment i may have added (those with segA >= i).
void sortTail(CrossingList* list, int i) {
  int p = list->count;
  while (p > 0 && list->items[p - 1].segA >= i) --p;
  crossingSort(list->items.get() + p, list->count - p);
}
}  // namespace

int contourSelfCrossings(const Segment2D* offset, int count, CrossingList* list, int status) {
  return contourSelfCrossingsWith(offset, count, list, status, CrossingSearch::kGrid);
}

int contourSelfCrossingsWith(const Segment2D* S, int cnt, CrossingList* list, int status, CrossingSearch search) {
  if (!list) return kContourNoList;
  list->count = 0;
  if (!S || cnt <= 0) return 0;
  const bool closed = std::fabs(S[0].x1 - S[cnt - 1].x2) < kTol && std::fabs(S[0].y1 - S[cnt - 1].y2) < kTol;
  SegmentGrid grid;
  bool useGrid = search == CrossingSearch::kGrid && segmentGridBuild(grid, S, cnt, 0.0);
  std::unique_ptr<std::int32_t[]> candidates;
  if (useGrid) {
    candidates = tryAllocArray<std::int32_t>(static_cast<std::size_t>(cnt));
    useGrid = candidates != nullptr;
  }
  ChainIndexPtr index(!useGrid && search != CrossingSearch::kPlain ? chainIndexCreate(S, cnt) : nullptr);
  std::unique_ptr<std::uint8_t[]> gap;
  std::unique_ptr<std::int32_t[]> gapCounts;
  if (status == kRawOffsetGap) {
    const auto n = static_cast<std::size_t>(cnt);
    gap = tryAllocArrayZeroed<std::uint8_t>(n);
    gapCounts = tryAllocArrayZeroed<std::int32_t>(n + 1);
    if (!gap || !gapCounts) {
      index.reset();
      gap = tryAllocArrayZeroed<std::uint8_t>(n);
      gapCounts = tryAllocArrayZeroed<std::int32_t>(n + 1);
      if (!gap || !gapCounts) return kContourNoMemory;
    }
    for (int i = 0; i < cnt; ++i) {
      const Segment2D& next = S[i + 1 < cnt ? i + 1 : 0];
      gap[i] = (std::fabs(S[i].x2 - next.x1) >= kVertexTol || std::fabs(S[i].y2 - next.y1) >= kVertexTol) ? 1 : 0;
      gapCounts[i + 1] = gapCounts[i] + gap[i];
    }
  }
  const ChainIndex* idx = index.get();
  // Crossing of S[p] and S[q] (p < q): that of segmentIntersect2D, whose end tolerance accepts points
  // well past the end of a short segment, except where the point lies past an end that the next (or
  // previous) segment continues from: then it lies on that segment, if anywhere, and is left to it.
  const auto joined = [&](int a, int b) {
    return std::fabs(S[b].x1 - S[a].x2) < kTol && std::fabs(S[b].y1 - S[a].y2) < kTol;
  };
  const auto crossing = [&](int p, int q, double* X) {
    const int r = segmentIntersect2D(S[p], S[q], X);
    if (r != 1) return r;
    const double ax = S[p].x2 - S[p].x1, ay = S[p].y2 - S[p].y1;
    const double bx = S[q].x2 - S[q].x1, by = S[q].y2 - S[q].y1;
    const double den = ax * by - ay * bx;
    if (!(std::fabs(den) > kParallelSine * std::hypot(ax, ay) * std::hypot(bx, by))) return r;
    const double wx = S[q].x1 - S[p].x1, wy = S[q].y1 - S[p].y1;
    const double t = (wx * by - wy * bx) / den, u = (wx * ay - wy * ax) / den;
    const bool wrapPair = closed && p == 0;
    if (t > 1.0 + kEndParam && p + 2 < q && joined(p, p + 1)) return 0;
    if (t < -kEndParam && p > 0 && joined(p - 1, p) && !(closed && p == 1 && q == cnt - 1)) return 0;
    if (u > 1.0 + kEndParam && q + 1 < cnt && joined(q, q + 1) && !(wrapPair && q + 1 == cnt - 1)) return 0;
    if (u < -kEndParam && q - 1 > p + 1 && joined(q - 1, q)) return 0;
    return r;
  };
  int prevMark = -1;
  int mark = -1;
  int i = 0;
  // Tests the pair (i, j), j > i + 1; false when memory ran out.
  const auto visit = [&](int j) {
    if (closed && i == 0 && j == cnt - 1) return true;
    const Segment2D& si = S[i];
    double X[2];
    const int r = crossing(i, j, X);
    if (r == -1) {
      mark = j;
      return true;
    }
    if (r != 1) return true;
    int ri = i, rj = j;
    // A crossing at a vertex is found from both segments there: it is kept from the one ending there.
    // Within the vertex tolerance but found from one segment only, it lies on that one and is kept on
    // it, so that its position, parameter and the turn test all refer to the segment it lies on.
    double Y[2];
    if (near(X, S[j].x1, S[j].y1, kVertexTol)) {
      if (mark == j - 1)
        rj = j - 1;
      else if (j - 1 <= i + 1 || crossing(i, j - 1, Y) == 1)
        return true;
    }
    if (near(X, si.x1, si.y1, kVertexTol)) {
      if (prevMark == rj)
        ri = i - 1;
      else if (i > 0 && (rj <= i || crossing(i - 1, rj, Y) == 1))
        return true;
    }
    if (near(X, S[rj].x2, S[rj].y2, kVertexTol)) {
      if (rj == cnt - 1) return true;
      const bool gapsBetween = gapIn(gapCounts.get(), ri, rj - 1);
      if (gap && gapsBetween && gap[rj]) return true;
      if (branchesTouch(S, ri, rj, X, gapsBetween)) return true;
    }
    const ContourCrossing rec{X[0], X[1], crossingParameter(S[ri], X[0], X[1]), ri + 1, rj + 1, 1};
    return crossingListAppend(list, rec) == kCrossingStored;
  };
  for (; i < cnt; ++i) {
    mark = -1;
    const Segment2D& si = S[i];
    if (useGrid) {
      // Only segments whose boxes come near segment i's box can meet it; tested in increasing order.
      int found = 0;
      segmentGridForEachInBox(
          grid, std::min(si.x1, si.x2) - kSegmentReachMargin, std::min(si.y1, si.y2) - kSegmentReachMargin,
          std::max(si.x1, si.x2) + kSegmentReachMargin, std::max(si.y1, si.y2) + kSegmentReachMargin, [&](int j) {
            if (j > i + 1) candidates[found++] = j;
          });
      std::sort(candidates.get(), candidates.get() + found);
      for (int c = 0; c < found; ++c)
        if (!visit(candidates[c])) return kContourNoMemory;
    } else if (!(i < cnt - 2 && chainIndexCandidate(si, idx, i + 2) == kChainNoCandidate)) {
      for (int j = chainIndexCandidate(si, idx, i); j != -1 && j < cnt; j = chainIndexCandidate(si, idx, j + 1)) {
        if (j <= i + 1) continue;
        if (!visit(j)) return kContourNoMemory;
      }
    }
    sortTail(list, i);
    prevMark = mark;
  }
  return list->count;
}

namespace {
bool segmentEntersCircle(const Circle2D& circle, const Segment2D& s) {
  double pts[2][2];
  const int r = segmentCircleClassify2D(s, circle, pts);
  if (r == 2) return true;
  return r == 1 && !near(pts[0], s.x1, s.y1, kVertexTol) && !near(pts[0], s.x2, s.y2, kVertexTol);
}
}  // namespace

int circleEntersContour(const Circle2D& circle, const Segment2D* segments, int n) {
  for (int i = 0; i < n; ++i)
    if (segmentEntersCircle(circle, segments[i])) return 1;
  return 0;
}

int circleEntersContourNear(const Circle2D& circle, const Segment2D* segments, int n, const SegmentRunTree* tree) {
  if (!tree) return circleEntersContour(circle, segments, n);
  const double reach = std::fabs(circle.r) + kSegmentReachMargin;
  return segmentRunTreeAnyNear(*tree, circle.cx, circle.cy, reach,
                               [&](int i) { return segmentEntersCircle(circle, segments[i]); })
             ? 1
             : 0;
}

namespace {
// Travel direction of the offset at P on the 1-based segment seg.
double travelAngle(const double* P, const Segment2D* offset, int count, int seg) {
  int k = seg - 1;
  if (near(P, offset[k].x2, offset[k].y2, kTol) && k + 1 < count) ++k;
  // A crossing kept on the segment ending at a vertex (within the vertex tolerance) may lie just past
  // that end, on the next segment: travel goes on along that one.
  const Segment2D& e = offset[k];
  if ((e.x2 - P[0]) * (e.x2 - e.x1) + (e.y2 - P[1]) * (e.y2 - e.y1) <= 0.0 && k + 1 < count) ++k;
  const Segment2D& s = offset[k];
  if (near(P, s.x2, s.y2, kTol)) return direction(P[0] - s.x1, P[1] - s.y1);
  return direction(s.x2 - P[0], s.y2 - P[1]);
}
}  // namespace

int crossingTurnTest(const ContourCrossing& record, const Segment2D* offset, int offsetCount, int side) {
  const double P[2] = {record.x, record.y};
  const double diff =
      travelAngle(P, offset, offsetCount, record.segA) - travelAngle(P, offset, offsetCount, record.segB);
  const bool leftward = (diff >= 0.0 && diff <= kPi) || diff < -kPi;
  if (leftward) return side == 1 ? kTurnKeeps : kTurnDrops;
  return side == 1 ? kTurnDrops : kTurnKeeps;
}

void crossingsValidate(ContourCrossing* records, int k, const Segment2D* offset, int offsetCount,
                       const Segment2D* input, int n, double d, int side, const SegmentRunTree* inputTree) {
  const double margin = d >= kSmallDistance ? kValidationMargin : kSmallMarginFactor * d;
  Circle2D circle{};
  circle.r = d - margin;
  for (int idx = k - 1; idx >= 0; --idx) {
    ContourCrossing& rec = records[idx];
    const double P[2] = {rec.x, rec.y};
    rec.state = 1;
    circle.cx = P[0];
    circle.cy = P[1];
    if (circleEntersContourNear(circle, input, n, inputTree)) {
      rec.state = 0;
    } else if (!near(P, offset[0].x1, offset[0].y1, kTol)) {
      rec.state = crossingTurnTest(rec, offset, offsetCount, side) == kTurnKeeps ? 1 : 0;
    } else {
      // At the offset's own start: probe a little way along the offset instead.
      int taken = rec.segA - 1;
      int probeSeg = rec.segA;
      if (near(P, offset[taken].x2, offset[taken].y2, kVertexTol) && taken + 1 < offsetCount) {
        ++taken;
        ++probeSeg;
      }
      double Q[2] = {offset[taken].x2, offset[taken].y2};
      if (idx + 1 < k && records[idx + 1].segA == probeSeg) {
        Q[0] = records[idx + 1].x;
        Q[1] = records[idx + 1].y;
      }
      circle.cx = kProbeWeight * P[0] + (1.0 - kProbeWeight) * Q[0];
      circle.cy = kProbeWeight * P[1] + (1.0 - kProbeWeight) * Q[1];
      if (circleEntersContourNear(circle, input, n, inputTree)) rec.state = 0;
    }
  }
}

}  // namespace kx
