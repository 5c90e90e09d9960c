// Conical clearance: how far facets reach into the cone section of a tapered cutter (radius r0 at
// height h0 above the tool point to r1 at h1, along the axis), for one triangle and for whole models.
#pragma once

#include <cstdint>

#include "collision/facet_contact.h"
#include "collision/facet_model.h"
#include "geom/index_grid.h"

namespace kx {

// Caps of the section that take part in the triangle tests.
inline constexpr int kConeUpperCap = 1;  // the disc of radius r1 at h1
inline constexpr int kConeLowerCap = 2;  // the disc of radius r0 at h0
inline constexpr int kConeBothCaps = kConeUpperCap | kConeLowerCap;

// The lift of the section, its tool point on B - h A (B the record's position, A its direction),
// against the record's triangle: vertices and edges on the cone's flank (only when r0 < r1 - 1e-5),
// then the selected caps. 1 when it raised the record's best height (best height and contact point
// updated), else 0. Nothing unless r0 <= r1 + 1e-5 and h0 <= h1 + 1e-5.
int coneSectionTriangleLift(FacetContact* c, double r0, double r1, double h0, double h1, int caps = kConeBothCaps);
// The same with both caps.
int coneSectionFacetLift(FacetContact* c, double r0, double r1, double h0, double h1);

// 1 when a facet of the model reaches at least the model's clearance (along the axis) into the
// section placed with its tool point at p, axis direction dir (unit) from B = p - L dir; else 0.
int coneSectionModelLift(const FacetModel* m, const double p[3], const double dir[3], double L, double r0, double r1,
                         double h0, double h1);
// The same through the check grid's cell at p - dir 0.5 L sin(tilt) (all facets without a grid),
// then every facet of each sub-model; `caps` selects the caps of this check alone.
int coneSectionCheckModel(const FacetModel* m, const double p[3], const double dir[3], double L, double tilt,
                          const IndexGrid* grid, int caps, double r0, double r1, double h0, double h1);

}  // namespace kx
