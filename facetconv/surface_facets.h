// Facets of one exchange-format surface record: a tensor grid in knot parameters refined until its
// triangles lie within the tolerance of the surface, cut at the trim loops.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "nurbs/surface_record.h"

namespace kx {

// Results of the converter, shared by its steps.
inline constexpr int kFacetConvOk = 0;
inline constexpr int kFacetConvBadInput = -1;    // input unreadable, not an exchange file, or unusable trims
inline constexpr int kFacetConvNoFacets = -2;    // no surface, or no facet inside the trims
inline constexpr int kFacetConvBadSurface = -3;  // a surface the evaluator refuses, or a bad tolerance
inline constexpr int kFacetConvTooMany = -4;     // more facets than the ceiling, or no memory
inline constexpr int kFacetConvNoOutput = -5;    // the output file could not be written

// Triangles kept for one conversion at most (98 bytes each in the file): a tolerance far too fine
// for the part's size stops here instead of exhausting memory.
inline constexpr std::size_t kFacetConvMaxFacets = 4000000;

// Corners in the order that makes (p1 - p0) x (p2 - p0) follow Su x Sv.
struct FacetTriangle {
  double p[3][3];
};

// Internal to a conversion, never its result: surfaces faceted side by side came past the ceiling
// together, so this one stopped; it is faceted again after those before it.
inline constexpr int kFacetConvGaveUp = -6;

struct FacetSettings {
  double tolerance = 0.01;                      // distance of the surface from its facets
  double facetLength = 0.0;                     // longest facet edge; 0 or less: no bound
  std::size_t maxFacets = kFacetConvMaxFacets;  // ceiling over everything in `out` and madeBefore
  std::size_t madeBefore = 0;                   // facets of earlier surfaces kept in lists of their own
  // Surfaces faceted side by side add their reach (below) here, now and then; past maxFacets together,
  // each stops with kFacetConvGaveUp, so memory stays near the ceiling. Null: alone.
  std::atomic<std::size_t>* reachAlongside = nullptr;
};

// Appends the record's facets to out. kFacetConvOk (also when the trims keep nothing);
// kFacetConvBadSurface for a record that is not valid (surfaceRecordIsValid, checked here where the
// converter takes the record) or a point that cannot be evaluated; kFacetConvBadInput when the trim
// loops give no region; kFacetConvTooMany when out would pass the ceiling. May throw std::bad_alloc.
// reach (when given): the most facets the ceiling had to allow beyond madeBefore on the way to the result.
// Faceted again with madeBefore m instead, the result and facets are the same when m + reach <= maxFacets,
// else the result is kFacetConvTooMany.
int surfaceRecordFacets(const SurfaceRecord& record, const FacetSettings& settings, std::vector<FacetTriangle>& out,
                        double* reach = nullptr);

// Distance of p from the triangle a, b, c (a degenerate triangle counts as its edges).
double pointTriangleDistance(const double* p, const double* a, const double* b, const double* c);

}  // namespace kx
