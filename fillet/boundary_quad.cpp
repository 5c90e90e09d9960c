/*
 * Holds four boundary curves copied from a curve list and puts them in an order fixed against a
 * closed path. boundaryQuadFromList copies the curves and sets flag only when there are four.
 * boundaryQuadOrder then optionally rotates the curves and puts the higher pair first, finds where
 * the path meets each curve, reorders the curves along the path, and swaps the pairs by the z of
 * the path's axes at those crossings.
 */
#include "fillet/boundary_quad.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "geom/path_edit.h"
#include "geom/path_list.h"
#include "geom/vec3.h"

namespace kx {

namespace {

bool hasFourCurves(const BoundaryQuad* quad) {
  for (const PolylinePtr& c : quad->curves)
    if (!c) return false;
  return true;
}

const double* flatPoints(const Polyline3D* p) { return p->points[0].data(); }

// An empty polyline gives minus infinity.
double maxZ(const Polyline3D* p) {
  double z = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < p->count; ++i) z = std::max(z, p->point(i)[2]);
  return z;
}

// Exchanges the pair (0, 1) with (2, 3), keeping the order inside each pair.
void swapPairs(BoundaryQuad* quad) {
  std::swap(quad->curves[0], quad->curves[2]);
  std::swap(quad->curves[1], quad->curves[3]);
}

// Rotated so that the curve nearest to its successor comes first (the first of equal distances).
void rotateClosestPairFirst(BoundaryQuad* quad) {
  int k0 = 0;
  double best = std::numeric_limits<double>::infinity();
  // Each curve is measured against its successor, so curve 3 is measured against curve 0.
  for (int k = 0; k < 4; ++k) {
    const Polyline3D* next = quad->curves[(k + 1) % 4].get();
    const double d = polylineClosestToPolyline(quad->curves[k].get(), flatPoints(next), next->count, nullptr, nullptr,
                                               nullptr, nullptr);
    if (d < best) {
      best = d;
      k0 = k;
    }
  }
  // For example, k0 = 2 gives the order 2, 3, 0, 1.
  std::rotate(quad->curves, quad->curves + k0, quad->curves + 4);
}

// Going forward along the closed path of length length from the crossing at from, the one at to is
// reached within half a turn. Equal parameters do not count.
bool followsClosely(double from, double to, double length) {
  // Example with length 10: from 8 to 1 gives d = -7 and d + 10 = 3 < 5, so it follows; from 1 to
  // 8 gives d = 7, so it does not.
  const double d = to - from;
  return (d > 0.0 && d < length / 2.0) || (d < 0.0 && d + length < length / 2.0);
}

}  // namespace

int boundaryQuadFromList(BoundaryQuad* quad, const PolylineNode* list) {
  boundaryQuadFree(quad);
  int k = 0;
  // Nodes without a polyline are skipped, and curves after the fourth are ignored.
  for (const PolylineNode* node = list; node && k < 4; node = node->next) {
    if (!node->polyline) continue;
    quad->curves[k].reset(polylineCopy(node->polyline.get()));
    if (!quad->curves[k]) {
      boundaryQuadFree(quad);
      return -1;
    }
    ++k;
  }
  // Fewer than four curves still return 1 with flag 0, so callers must check the flag; -1 only
  // follows a failed copy, and leaves the quad empty.
  quad->flag = k == 4 ? 1 : 0;
  return 1;
}

void boundaryQuadFree(BoundaryQuad* quad) {
  if (!quad) return;
  for (PolylinePtr& c : quad->curves) c.reset();
  quad->flag = 0;
}

void boundaryCrossingsParallel(const BoundaryQuad* quad, const Polyline3D* pathPolyline, const PathPointList* path,
                               double params[4], double axes[4][3]) {
#pragma omp parallel for schedule(dynamic, 1)
  for (int k = 0; k < 4; ++k) {
    const Polyline3D* curve = quad->curves[k].get();
    double t = pathPolyline->count > 0 ? pathPolyline->params[0] : 0.0;
    polylineClosestToPolyline(pathPolyline, flatPoints(curve), curve->count, &t, nullptr, nullptr, nullptr);
    params[k] = t;
    double point[3], axis[3] = {0.0, 0.0, 0.0};
    // A zero axis stands for a crossing where no axis could be found.
    if (pathListAxisAtParam(path, t, point, axis) < 0) vecZeroN(axis, 3);
    vec3Copy(axes[k], axis);
  }
}

void boundaryQuadHighFirst(BoundaryQuad* quad) {
  // The negated test also swaps on equal heights.
  if (!(maxZ(quad->curves[1].get()) > maxZ(quad->curves[3].get()))) swapPairs(quad);
}

void boundaryQuadAxisSwap(BoundaryQuad* quad, double axes[4][3]) {
  if (!(axes[1][2] < axes[3][2])) return;
  swapPairs(quad);
  for (int i = 0; i < 3; ++i) {
    std::swap(axes[0][i], axes[2][i]);
    std::swap(axes[1][i], axes[3][i]);
  }
}

int boundaryQuadOrder(BoundaryQuad* quad, const PathPointList* path, int reverse, int reorder) {
  // Does nothing but still returns 1 for null input or fewer than four curves.
  if (!quad || !path || !hasFourCurves(quad)) return 1;
  PolylinePtr poly(polylineFromPathPoints(path));
  if (!poly) return 1;
  if (reorder) {
    rotateClosestPairFirst(quad);
    boundaryQuadHighFirst(quad);
  }
  const double length = poly->params[poly->count - 1] - poly->params[0];
  double t[4], axes[4][3];
  boundaryCrossingsParallel(quad, poly.get(), path, t, axes);

  // Each pair turned so that the path meets its curves in order: (a, b) and (c, d).
  const bool c1Follows = followsClosely(t[0], t[1], length);
  const int a = c1Follows ? 1 : 0, b = c1Follows ? 0 : 1;
  const bool c3Follows = followsClosely(t[2], t[3], length);
  const int c = c3Follows ? 2 : 3, d = c3Follows ? 3 : 2;
  // Example: t = 1, 3, 6, 8 with length 10 gives a = 1, b = 0, c = 2, d = 3, so the order is 1, 2,
  // 3, 0.
  const int order[4] = {a, c, d, b};
  int from[4];
  for (int i = 0; i < 4; ++i) from[i] = reverse ? order[3 - i] : order[i];

  PolylinePtr curves[4];
  double newAxes[4][3];
  for (int i = 0; i < 4; ++i) {
    curves[i] = std::move(quad->curves[from[i]]);
    vec3Copy(newAxes[i], axes[from[i]]);
  }
  // The curves are moved back only after all have been taken, so no source slot is emptied before
  // it is read.
  for (int i = 0; i < 4; ++i) quad->curves[i] = std::move(curves[i]);
  boundaryQuadAxisSwap(quad, newAxes);
  return 1;
}

}  // namespace kx
