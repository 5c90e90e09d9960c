/*
 * Works out how many points each piece of a SectionSet needs for a chord tolerance, and refills
 * the pieces with that many points at even parameter steps. pieceSampleCount turns the length and
 * radius of a piece's tightest bend into a count. sectionSetSampleCounts keeps the largest count
 * of each kind. sectionSetResample then rebuilds every piece of every kind in parallel through
 * pieceResample, which samples into a new list along a parameter cursor and copies that list over
 * the piece.
 */
#include "fillet/section_resample.h"

#include <algorithm>
#include <new>

#include "fillet/autotrim.h"
#include "fillet/path_sections.h"
#include "fillet/section_set.h"
#include "geom/path_list.h"
#include "geom/vec3.h"

namespace kx {

int pieceSampleCount(const PathPointList* piece, double c) {
  if (!piece || piece->count < 1) return 0;
  double length = 0.0, radius = 0.0;
  const int found = pathSectionSmallestRadius(piece, 0, piece->count - 1, &length, &radius);
  // A zero or negative result of the radius search is passed back unchanged as the count.
  if (found <= 0) return found;
  return chordSampleCount(length, radius, c);
}

int pieceResample(PathPointList* piece, int n) {
  if (!piece || !piece->hasAxes() || piece->count < 1) return -1;
  // Fewer than two points cannot hold both ends.
  if (n < 2) return 0;
  try {
    const double first = piece->params[0], last = piece->params[piece->count - 1];
    // Example: parameters 0 to 12 with n = 4 give step 4, so the samples fall at 0, 4, 8 and 12.
    const double step = (last - first) / (n - 1);
    PathListPtr refilled(pathListAlloc(n, true));
    if (!refilled) return -1;
    // One cursor serves every sample, and the samples come in rising parameter order.
    PathParamCursor cursor(piece);
    for (int i = 0; i < n; ++i) {
      // The last sample is the end itself, whatever the rounding of the steps and the axis turn.
      const double t = i == n - 1 ? last : first + i * step;
      double point[3], axis[3];
      if (pathCursorPointAndAxis(piece, cursor, t, point, axis) < 0) return -1;
      // The old end point and axis are copied in exactly, so the last point is the piece's own end
      // and not an interpolated value.
      if (i == n - 1) {
        vec3Copy(point, piece->point(piece->count - 1));
        vec3Copy(axis, piece->axis(piece->count - 1));
      }
      if (pathListAppend(refilled.get(), t, point, PointAttr{}, axis, 1) < 0) return -1;
    }
    // The piece is overwritten only here, after all n samples have succeeded, so any earlier
    // return leaves it untouched.
    return pathListCopy(piece, refilled.get()) == kPathListOk ? 1 : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int sectionSetSampleCounts(const SectionSet* set, int counts[4], double chordTol) {
  std::fill(counts, counts + kSectionKinds, 0);
  for (int k = 0; k < kSectionKinds; ++k) {
    for (int j = 0; j < sectionSetPieceCount(set, k); ++j) {
      const int c = pieceSampleCount(sectionSetPiece(set, k, j), chordTol);
      if (c < 0) return -1;
      counts[k] = std::max(counts[k], c);
    }
  }
  counts[1] *= 2;
  counts[3] *= 2;
  return 1;
}

int sectionSetResample(SectionSet* set, const int counts[4]) {
  // Every piece on its own, side by side: one index runs over the pieces of all kinds.
  int first[kSectionKinds + 1] = {0};
  // first[k] is where kind k starts in the flat index: piece counts 3, 2, 3, 2 give 0, 3, 5, 8,
  // 10.
  for (int k = 0; k < kSectionKinds; ++k) first[k + 1] = first[k] + sectionSetPieceCount(set, k);
  int failed = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(| : failed)
  for (int x = 0; x < first[kSectionKinds]; ++x) {
    int k = 0;
    while (x >= first[k + 1]) ++k;
    if (pieceResample(sectionSetPiece(set, k, x - first[k]), counts[k]) < 0) failed = 1;
  }
  return failed ? -1 : 1;
}

int sectionSetResampleSides(SectionSet* set, int n) {
  // A turn gets just its two ends.
  const int counts[kSectionKinds] = {n, 2, n, 2};
  return sectionSetResample(set, counts);
}

}  // namespace kx
