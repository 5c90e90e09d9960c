// The point of a faceted model nearest to a given point, searched in the grid cell under the point
// among the facets whose boxes come within the search distance.
#pragma once

#include <cstdint>

#include "collision/facet_model.h"

namespace kx {

// Search modes: 0 returns the first facet point within reach in candidate order (highest facet
// first), any other value the nearest one. Process-wide, 0 at start; set before the searches run.
void meshDistanceSetMode(std::int32_t mode);
std::int32_t meshDistanceMode();

// The search mode set for one step and put back as it was on every way out.
class MeshDistanceModeScope {
 public:
  explicit MeshDistanceModeScope(std::int32_t mode) : saved_(meshDistanceMode()) { meshDistanceSetMode(mode); }
  ~MeshDistanceModeScope() { meshDistanceSetMode(saved_); }
  MeshDistanceModeScope(const MeshDistanceModeScope&) = delete;
  MeshDistanceModeScope& operator=(const MeshDistanceModeScope&) = delete;

 private:
  std::int32_t saved_;
};

// The nearest point q of the triangle (nine doubles) to p, and its distance. A degenerate triangle
// is measured by its edges.
double triangleNearestPoint(const double* triangle, const double* p, double* q);

// Candidates: the facets listed in the grid cell containing (p.x, p.y) (all facets without a grid),
// whose XY boxes meet the square of half side d around p, scanned down to the first facet whose top
// lies below p.z - d. The chain elements follow with their own grids.
// 0 and q when a facet point nearer than d was found, 1 when none.
std::int32_t facetModelNearestPoint(const FacetModel* model, const double* p, double d, double* q);
std::int32_t triModelNearestWithin(const FacetModel* model, const double* p, double d, double* q);
std::int32_t quadModelNearestWithin(const FacetModel* model, const double* p, double d, double* q);
// The nearest of every candidate of a triangle model and its elements, whatever its distance:
// 1 and q when any candidate was measured, 0 when none.
std::int32_t triModelNearestPoint(const FacetModel* model, const double* p, double d, double* q);

}  // namespace kx
