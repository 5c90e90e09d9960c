/*
 * Decides whether a profile parameter or a contact lies inside a contact boundary, allowing a
 * tolerance of 1e-5. A contact under the cutter's axis is judged by four points of the flat
 * bottom's footprint, each passed through the contour test.
 */
#include "collision/contact_boundary.h"

#include <cmath>

#include "geom/tolerances.h"

namespace kx {

namespace {
// How far a parameter or a contact may lie outside and still count as on the boundary.
constexpr double kBoundaryTol = kGeomTol;
}  // namespace

std::int32_t boundaryIntervalContains(const ContactBoundary* boundary, double t) {
  if (!boundary) return 1;
  const ParamIntervalList& list = boundary->intervals;
  if (list.count <= 0 || !list.intervals) return 0;
  for (std::int32_t i = 0; i < list.count; ++i) {
    const ParamInterval& iv = list.intervals[i];
    if (iv.from > t + kBoundaryTol) break;  // sorted: no later interval can hold t
    // Bounds are widened by the tolerance: for the interval [1, 2], t = 2.000005 counts as inside.
    if (t >= iv.from - kBoundaryTol && t <= iv.to + kBoundaryTol) return 1;
  }
  return 0;
}

std::int32_t boundaryPolygonContains(const ContactBoundary* boundary, const double* point) {
  if (!boundary) return 1;
  return pointInPolygonByAngles(boundary->segments.get(), boundary->segmentCount, point);
}

std::int32_t contactInsideBoundary(const ContactBoundary* boundary, const CutterGeometry* cutter, const double* contact,
                                   const double* position, double t, const Profile* profile) {
  // A contact that differs from the position by at least 1e-5 in any coordinate lies off the axis
  // and is tested alone.
  for (int k = 0; k < 3; ++k)
    if (std::fabs(contact[k] - position[k]) >= kBoundaryTol) return boundaryPolygonContains(boundary, contact) != 0;

  double rho;
  // rho is the flat bottom's radius: the full radius for a flat cutter, and the radius less the
  // corner radius for a torus.
  if (cutter->kind == kCutterFlat)
    rho = cutter->radius;
  else if (cutter->kind == kCutterTorus)
    rho = cutter->radius - cutter->cornerRadius;
  else
    return 0;
  if (rho <= kBoundaryTol || !profile) return 0;

  double ahead[2], behind[2], dir[2];
  // A failed evaluation (negative return) leaves the contact outside.
  if (profileEvaluate(profile, t + rho, ahead, nullptr) < 0) return 0;
  if (profileEvaluate(profile, t - rho, behind, nullptr) < 0) return 0;
  if (profileTangent(profile, t, dir) < 0) return 0;
  // left and right lie rho across the tangent: dir (1, 0), rho 2 and contact (0, 0) give (0, 2)
  // and (0, -2).
  const double left[2] = {contact[0] - rho * dir[1], contact[1] + rho * dir[0]};
  const double right[2] = {contact[0] + rho * dir[1], contact[1] - rho * dir[0]};
  const double* points[4] = {ahead, behind, left, right};
  for (const double* p : points)
    if (boundaryPolygonContains(boundary, p) == 0) return 0;
  return 1;
}

}  // namespace kx
