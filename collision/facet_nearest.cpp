/*
 * Finds the point of a faceted model nearest to a query point. scanFacets walks a facet view's
 * candidates through engine_scan. It skips facets whose XY boxes miss the square of half side d
 * and stops where facet tops drop below p.z - d, measuring each facet's triangles with
 * triangleNearestPoint. nearestWithin keeps only points nearer than d and stops at the first one
 * when the process-wide mode is 0. It scans the model first and searches the chain elements only
 * until something is found. triModelNearestPoint keeps the nearest of every measured mesh
 * candidate, whatever its distance.
 */
#include "collision/facet_nearest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "collision/engine_scan.h"
#include "collision/facet_view.h"
#include "geom/barycentric.h"
#include "geom/segment3d.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Written on the computation's thread before the searches; only read while they run.
struct NearestSearchState {
  // 0 stops nearestWithin at the first point within reach; the mode is read once per call.
  std::int32_t mode = 0;
};

NearestSearchState& searchState() {
  static NearestSearchState s;
  return s;
}

struct Query {
  const double* p;
  double d;
};

// Calls measure(distance, point) for each candidate triangle in candidate order while it returns true.
// False when measure stopped the scan.
template <class Measure>
bool scanFacets(const FacetView& set, const Query& query, bool needsGrid, Measure measure) {
  // A set without facets or boxes contributes nothing and reports no stop.
  if (set.count < 1 || !set.facetMin || !set.facetMax) return true;
  const double* p = query.p;
  const double d = query.d;
  const double zLow = p[2] - d;
  const IndexCell* cell = set.grid ? indexGridCell(set.grid, p[0], p[1]) : nullptr;
  // Chain elements are searched only through their grid: without a cell at (p.x, p.y) they
  // contribute nothing.
  if (needsGrid && !cell) return true;
  auto inPlan = [&](std::int32_t i) {
    const double* lo = set.facetMin + 3 * i;
    const double* hi = set.facetMax + 3 * i;
    // The tests are strict: with p = (0, 0) and d = 1, a box ending at x = -1 still counts and one
    // ending at -1.5 does not.
    return !(hi[0] < p[0] - d || hi[1] < p[1] - d || lo[0] > p[0] + d || lo[1] > p[1] + d);
  };
  // None reaches down to the bound after the first within the window that does not.
  auto below = [&](std::int32_t i) { return set.facetMax[3 * i + 2] < zLow; };
  auto visit = [&](std::int32_t i) {
    double tris[2][9];
    double q[3];
    const int parts = set.triangles(i, tris);
    for (int h = 0; h < parts; ++h) {
      const double dist = triangleNearestPoint(tris[h], p, q);
      // A false from measure ends this facet and the whole scan.
      if (!measure(dist, q)) return false;
    }
    return true;
  };
  return engine_scan::scanCandidates(engine_scan::cellCandidates(cell, set.count), engine_scan::ScanOrder::kPlanFirst,
                                     below, inPlan, visit);
}

// Best point so far.
struct Nearest {
  bool found = false;
  double distance = std::numeric_limits<double>::infinity();
  double point[3] = {0.0, 0.0, 0.0};
  void offer(double dist, const double* q) {
    // The first offer is taken whatever its distance; later ones only when strictly nearer, so a
    // tie keeps the earlier candidate.
    if (found && !(dist < distance)) return;
    found = true;
    distance = dist;
    std::copy(q, q + 3, point);
  }
};

std::int32_t nearestWithin(const FacetModel* model, const double* p, double d, double* out) {
  if (!model || !p) return 1;
  const bool first = searchState().mode == 0;
  const Query query{p, d};
  Nearest best;
  auto measure = [&](double dist, const double* q) {
    // Points not nearer than d are passed over. In mode 0 the first point kept stops the scan;
    // otherwise the scan goes on and offer keeps the nearest.
    if (!(dist < d)) return true;
    best.offer(dist, q);
    return !first;
  };
  scanFacets(facetViewOf(*model), query, false, measure);
  // Elements are searched only while nothing within d has been found.
  for (const FacetSubModel* e = model->chain; e && !best.found; e = e->next)
    scanFacets(facetViewOf(*e), query, true, measure);
  if (!best.found) return 1;
  if (out) std::copy(best.point, best.point + 3, out);
  return 0;
}

}  // namespace

void meshDistanceSetMode(std::int32_t mode) { searchState().mode = mode; }
std::int32_t meshDistanceMode() { return searchState().mode; }

double triangleNearestPoint(const double* t, const double* p, double* q) {
  const double* a = t;
  double e1[3], e2[3], n[3];
  vec3Sub(t + 3, a, e1);
  vec3Sub(t + 6, a, e2);
  // With a unit normal, p drops onto the plane. For corners (0,0,0), (1,0,0), (0,1,0) and p =
  // (0.2, 0.2, 3): n = (0,0,1), s = 3, and q0 = (0.2, 0.2, 0) lies inside, so 3 is returned.
  if (vec3UnitCross(e1, e2, n) == 0) {
    double ap[3];
    vec3Sub(p, a, ap);
    const double s = vec3Dot(n, ap);
    double q0[3];
    vec3AddScaled(p, -s, n, q0);
    if (isInsideTriangle(triangleWeights(a, e1, e2, q0))) {
      std::copy(q0, q0 + 3, q);
      return std::fabs(s);
    }
  }
  // Outside the triangle, or no plane: the nearest edge point; a later edge only when strictly nearer.
  double best = segmentNearestPoint(t, t + 3, p, q);
  static constexpr int kEdges[2][2] = {{1, 2}, {2, 0}};
  for (const auto& e : kEdges) {
    double r[3];
    const double dist = segmentNearestPoint(t + 3 * e[0], t + 3 * e[1], p, r);
    if (dist < best) {
      best = dist;
      std::copy(r, r + 3, q);
    }
  }
  return best;
}

std::int32_t facetModelNearestPoint(const FacetModel* model, const double* p, double d, double* q) {
  if (!model) return 1;
  // Both kinds reach the same search; a null model finds nothing.
  return model->kind == kFacetModelTriangles ? triModelNearestWithin(model, p, d, q)
                                             : quadModelNearestWithin(model, p, d, q);
}

std::int32_t triModelNearestWithin(const FacetModel* model, const double* p, double d, double* q) {
  return nearestWithin(model, p, d, q);
}

std::int32_t quadModelNearestWithin(const FacetModel* model, const double* p, double d, double* q) {
  return nearestWithin(model, p, d, q);
}

std::int32_t triModelNearestPoint(const FacetModel* model, const double* p, double d, double* q) {
  // Unlike nearestWithin, 1 here means found. d still bounds the candidates through the window and
  // the z bound, but not the distance kept.
  if (!model || !p) return 0;
  const Query query{p, d};
  Nearest best;
  auto measure = [&](double dist, const double* r) {
    best.offer(dist, r);
    return true;
  };
  // Triangles only: the mesh of the model and of each element.
  auto meshOf = [](FacetView v) {
    // A view of quads is emptied, so its scan returns at once.
    if (v.quads) v.count = 0;
    return v;
  };
  scanFacets(meshOf(facetViewOf(*model)), query, false, measure);
  for (const FacetSubModel* e = model->chain; e; e = e->next) scanFacets(meshOf(facetViewOf(*e)), query, true, measure);
  if (!best.found) return 0;
  if (q) std::copy(best.point, best.point + 3, q);
  return 1;
}

}  // namespace kx
