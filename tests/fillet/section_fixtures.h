// Hand-made section sets for the boundary-surface and turn tests: pieces from point and axis tables, with
// chord-length parameters from 0 and exactly the room they need (a read past a piece's end is caught).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "fillet/section_set.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/segment3d.h"
#include "geom/vec3.h"

namespace kx::testing {

using P3 = std::array<double, 3>;

inline PathListPtr makePiece(const std::vector<P3>& pts, const std::vector<P3>& axes) {
  const int n = static_cast<int>(pts.size());
  PathListPtr piece(pathListAlloc(n, true));
  double t = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i > 0) t += vec3Distance(pts[k - 1].data(), pts[k].data());
    piece->points[k] = pts[k];
    piece->axes[k] = axes.empty() ? P3{0.0, 0.0, 1.0} : axes[k];
    piece->flags[k] = 1;
    piece->params[k] = t;
    piece->attrs[k] = PointAttr{};
  }
  piece->count = n;
  return piece;
}

inline PathListPtr makePiece(const std::vector<P3>& pts, const P3& axis) {
  return makePiece(pts, std::vector<P3>(pts.size(), axis));
}

// Takes the piece into the list as it is (no copy, so its room stays exact).
inline void addPiece(SectionSet& set, int k, PathListPtr piece) {
  if (!set.pieces[k]) set.pieces[k].reset(curveListCreate(16));
  CurveList* list = set.pieces[k].get();
  ASSERT_LT(list->count, list->capacity);
  list->curves[list->count] = std::move(piece);
  list->values[list->count] = 0.0;
  list->keys[list->count] = 0;
  ++list->count;
}

// Distance of p from the polyline through the list's points.
inline double distanceToPoints(const PathPointList* list, const double* p) {
  double best = vec3Distance(p, list->point(0));
  for (int i = 1; i < list->count; ++i) {
    double foot[3];
    segmentNearestPoint(list->point(i - 1), list->point(i), p, foot);
    best = std::fmin(best, vec3Distance(p, foot));
  }
  return best;
}

inline double angleBetween(const double* a, const double* b) {
  return std::acos(std::fmax(-1.0, std::fmin(1.0, vec3Dot(a, b) / (vec3Length(a) * vec3Length(b)))));
}

}  // namespace kx::testing
