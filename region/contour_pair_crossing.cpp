/*
 * Finds where one segment contour crosses or touches another and records each point with 1-based
 * segment numbers on both contours. Contour B is indexed, each segment of A gets its candidate B
 * segments in increasing order from the index, and each pair is intersected. Collinear overlaps
 * are kept per pair in a bitset, so that a crossing at a shared vertex can be moved back to the
 * earlier pair. After each A segment, the records of that segment and the one before it are sorted
 * along A.
 */
#include "region/contour_pair_crossing.h"

#include <cmath>
#include <cstdint>

#include "geom/alloc_hook.h"
#include "geom/intersect2d.h"
#include "geom/tolerances.h"

namespace kx {

namespace {
// Identical contours.
constexpr double kSameTol = kGeomTol;
// Crossings at vertices; angle ties.
constexpr double kVertexTol = 1e-4;

bool near(const double* p, double x, double y) {
  return std::fabs(p[0] - x) < kVertexTol && std::fabs(p[1] - y) < kVertexTol;
}

double direction(double dx, double dy) { return std::atan2(dy, dx); }

// Both contours must have n segments; every end must agree within kSameTol on each axis.
bool sameContours(const Segment2D* A, const Segment2D* B, int n) {
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(A[i].x1 - B[i].x1) < kSameTol && std::fabs(A[i].y1 - B[i].y1) < kSameTol &&
          std::fabs(A[i].x2 - B[i].x2) < kSameTol && std::fabs(A[i].y2 - B[i].y2) < kSameTol))
      return false;
  }
  return true;
}

// Collinear overlaps of segment pairs, one bit per pair.
struct PairMarks {
  std::unique_ptr<std::uint8_t[]> bits;
  std::size_t columns = 0;
  bool get(int i, int j) const {
    // Row-major bit index: with 5 columns, pair (2, 3) is bit 13, so bit 5 of byte 1.
    const std::size_t k = static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j);
    return (bits[k / 8] >> (k % 8)) & 1u;
  }
  void set(int i, int j) {
    const std::size_t k = static_cast<std::size_t>(i) * columns + static_cast<std::size_t>(j);
    bits[k / 8] = static_cast<std::uint8_t>(bits[k / 8] | (1u << (k % 8)));
  }
};

// The branches of A and B at X (the end of B[j]) only touch.
bool branchesTouch(const Segment2D* A, int nA, int i, const Segment2D* B, int nB, int j, const double* X) {
  const Segment2D& a = A[i];
  const Segment2D& b = B[j];
  const Segment2D& bNext = B[j + 1 < nB ? j + 1 : 0];
  double bIn = direction(b.x1 - b.x2, b.y1 - b.y2);
  const double aIn = near(X, a.x1, a.y1) ? 0.0 : direction(a.x1 - X[0], a.y1 - X[1]);
  double bOut = direction(bNext.x2 - bNext.x1, bNext.y2 - bNext.y1);
  double aOut;
  if (near(X, a.x2, a.y2)) {
    const Segment2D& aNext = A[i + 1 < nA ? i + 1 : 0];
    aOut = direction(aNext.x2 - aNext.x1, aNext.y2 - aNext.y1);
    // Makes aOut the angle turned through from aIn, so the arc aIn..aOut is the side of A between
    // its two branches.
    if (aOut < aIn) aOut += kTwoPi;
  } else {
    // Inside a, A goes straight on.
    aOut = aIn + kPi;
  }
  if (bIn < aIn - kVertexTol) bIn += kTwoPi;
  if (bOut < aIn - kVertexTol) bOut += kTwoPi;
  // True when both B branches lie beyond aOut, or both lie within aIn..aOut: B stays on one side
  // of A.
  if (bIn > aOut && bOut > aOut - kVertexTol) return true;
  return bIn < aOut && aIn - kVertexTol < bOut && bOut < aOut + kVertexTol;
}
}  // namespace

int contourCrossings(const Segment2D* A, int nA, const Segment2D* B, int nB, ContourCrossing* records, int capacity) {
  if (!A || !B || nA <= 0 || nB <= 0) return 0;
  // Identical contours give no records at all.
  if (nA == nB && sameContours(A, B, nA)) return 0;
  ChainIndexPtr index(chainIndexCreate(B, nB));
  PairMarks marks;
  marks.columns = static_cast<std::size_t>(nB);
  // Sized in size_t: the product of two counts of some ten thousand passes 32 bits.
  const std::size_t bytes = static_cast<std::size_t>(nA) * static_cast<std::size_t>(nB) / 8 + 1;
  marks.bits = tryAllocArrayZeroed<std::uint8_t>(bytes);
  if (!marks.bits) {
    // The index's memory is released before the second try; without the index, idx is null for the
    // search below.
    index.reset();
    marks.bits = tryAllocArrayZeroed<std::uint8_t>(bytes);
    if (!marks.bits) return kContourNoMemory;
  }
  const ChainIndex* idx = index.get();
  int count = 0;
  for (int i = 0; i < nA; ++i) {
    const Segment2D& ai = A[i];
    const int j0 = chainIndexSeek(idx, ai, 0);
    for (int j = j0 < 0 ? kChainNoCandidate : chainIndexCandidate(ai, idx, j0); j != kChainNoCandidate && j < nB;
         j = chainIndexCandidate(ai, idx, j + 1)) {
      double X[2];
      const int r = segmentIntersect2D(ai, B[j], X);
      if (r == -1) {
        marks.set(i, j);
        continue;
      }
      if (r != 1) continue;
      // A point already written as the last record is recorded again for the segments that meet it here.
      const bool lastElsewhere = count > 0 && !near(X, records[count - 1].x, records[count - 1].y);
      int ri = i, rj = j;
      // A crossing at the start of ai is the end of A[i-1]. It is moved there when that pair
      // overlapped collinearly, or when the last record is somewhere else.
      if (i > 0 && near(X, ai.x1, ai.y1) && (marks.get(i - 1, j) || lastElsewhere)) ri = i - 1;
      if (j > 0 && j != j0 && near(X, B[j].x1, B[j].y1) && (marks.get(i, j - 1) || lastElsewhere)) rj = j - 1;
      // At the end of B[j], a mere contact stays on the pair that found it.
      if (near(X, B[j].x2, B[j].y2) && branchesTouch(A, nA, i, B, nB, j, X)) {
        ri = i;
        rj = j;
      }
      // Records already written are kept; nothing is written past capacity.
      if (count >= capacity) return kContourCrossingsOverflow;
      records[count++] = {X[0], X[1], crossingParameter(A[ri], X[0], X[1]), ri + 1, rj + 1, 1};
      if (ri < i) {
        int p = count - 1;
        while (p > 0 && records[p - 1].segA >= i) --p;
        crossingSort(records + p, count - p);
      }
    }
    int p = count;
    while (p > 0 && records[p - 1].segA >= i) --p;
    crossingSort(records + p, count - p);
  }
  return count;
}

}  // namespace kx
