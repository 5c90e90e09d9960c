// Planes of the fillet computation (a plane fitted through a point set, projections onto it) and the
// axis table, which turns a tool axis from a start to an end axis along a 3D polyline.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

// A plane through point with the unit normal. value: for a fitted plane the x where it meets the x axis;
// for a station of an axis table the station's parameter (the normal is then the tool axis).
struct Plane {
  double value;
  double point[3];
  double normal[3];
};
static_assert(sizeof(Plane) == 7 * sizeof(double), "a station of an axis table is handed on as a plane");

// The least-squares plane of the polyline through the points (n points of three doubles, each segment weighed by
// its length, so that neither where a curve was sampled nor how densely tilts it): the normal points to +x and the
// plane crosses the x axis at point = (value, 0, 0). Points of one plane give that plane. 1; -1 for fewer than 3
// points, points that span no plane (one point or a line) or a plane parallel to the x axis (out then unchanged).
int planeFromPoints(Plane* out, const double* points, int n);
// p replaced by its projection onto the plane. Always 1.
int planeProjectPoint(const Plane* plane, double p[3]);
// v replaced by the unit direction of its projection onto the plane: 1; -1 when v is (within 1e-5)
// along the normal, v then unchanged.
int planeProjectDirection(const Plane* plane, double v[3]);
// The angle of the unit direction v to the plane, negative on the side away from the normal (radians).
double planeAngle(const Plane* plane, const double v[3]);

// The tool axis along a polyline: current is the station last evaluated, first and last the ends
// (parameter 0 and the polyline's length, with the start and the end axis).
struct AxisTable {
  Plane current;
  Plane first;
  Plane last;
  std::int32_t count = 0;
  std::unique_ptr<double[]> points;  // three per point
  std::unique_ptr<double[]> params;  // cumulative 3D chord length from 0
};

// A table over the n points (xy: two doubles per point, z: one), current at the first station. Null for
// n < 1, a missing array or no memory. Release with axisTableFree.
AxisTable* axisTableCreate(const double startAxis[3], const double endAxis[3], const double* xy, const double* z,
                           int n);
void axisTableFree(AxisTable* table);  // null allowed

struct AxisTableDeleter {
  void operator()(AxisTable* t) const { axisTableFree(t); }
};
using AxisTablePtr = std::unique_ptr<AxisTable, AxisTableDeleter>;

// Sets current to the station at parameter t: 1 with the point on the polyline and the start axis
// turned towards the end axis in proportion to t; 0 with the end station for t at or beyond an end;
// -1 when the table is shorter than 1e-5 (parameter and point set, the axis not).
int axisTableEvaluate(AxisTable* table, double t);

}  // namespace kx
