// The serial lift and refinement of short paths (approach, retract and link moves) with one routine per
// model kind driven by process-wide settings, and the test of single tool positions against a model.
#pragma once

#include <cstdint>

#include "collision/facet_model.h"
#include "collision/path_refine.h"
#include "geom/index_grid.h"
#include "geom/path_list.h"

namespace kx {

// The settings the serial routines read. Process-wide and not thread-safe: only the override wrappers
// change them, for one call, on the computation's thread; nothing may read them meanwhile.
struct SerialLiftSettings {
  AxisPathSettings quad;  // every field but lowerToNeighbours, which is shared
  std::int32_t triLimitOn = 0;
  double triMaxLift = 10.0;
  std::int32_t triIgnoreAxes = 0;
  std::int32_t triLiftOnly = 0;
  std::int32_t triRefineAroundMarks = 1;
  std::int32_t lowerToNeighbours = 0;  // both sides
};
const SerialLiftSettings& serialLiftSettings();

// Switches of the position tests and the corner test. The strict flags are written on the
// computation's thread before parallel checks start (quad: the retract and link resolution; triangle:
// axisPathSetOption) and only read by the position tests; the rest is never set but by tests.
struct PositionTestState {
  std::int32_t strictQuad = 0;  // every lift of the clearance or more collides
  std::int32_t strictTri = 0;
  double clearanceAllowanceQuad = 0.0;  // added to the clearance a lift must reach
  double clearanceAllowanceTri = 0.0;
  std::int32_t steepRuleOff = 0;  // pathCornerTest without its steep-rise rule
};
PositionTestState& positionTestState();

void axisPathSetOption(std::int32_t value);       // the triangle side's strict flag
void partCheckWithHolderSet(std::int32_t value);  // the quad side's strict flag

// Installs every field that is not negative (limitOn decides for limitOn and maxLift together) as the
// side's setting, runs the routine and restores every setting on every way out; the routine's result.
std::int32_t linkPathTestWithOverridesQ(const FacetModel* model, PathPointList* path, double startDistance,
                                        const std::int32_t* indices, std::int32_t count,
                                        const AxisPathSettings* settings);
std::int32_t linkPathTestWithOverridesT(const FacetModel* model, PathPointList* path, double startDistance,
                                        const std::int32_t* indices, std::int32_t count,
                                        const AxisPathSettings* settings);
// By the model's kind: 3 the triangle wrapper, any other the quad wrapper.
std::int32_t modelToolAxesAlongPath(const FacetModel* model, PathPointList* path, double startDistance,
                                    const std::int32_t* indices, std::int32_t count, const AxisPathSettings* settings);

// Failures of the link path tests.
inline constexpr std::int32_t kLinkTestFailed = -1;   // memory, insertion or lift failure
inline constexpr std::int32_t kLinkTestStopped = -2;  // stop asked by the host
// Quad models: 1 (also for an empty path), kLinkTestFailed, kLinkTestStopped.
std::int32_t linkPathTestQ(const FacetModel* model, PathPointList* path, double startDistance,
                           const std::int32_t* indices, std::int32_t count);
// Triangle models: 1 when the first pass lifted a point, 0 when it lifted none, kLinkTestFailed,
// kLinkTestStopped.
std::int32_t linkPathTestT(const FacetModel* model, PathPointList* path, double startDistance,
                           const std::int32_t* indices, std::int32_t count);

// One tool position: reference point p, tool axis (unit, tip to holder), start distance L, the check
// grid (null: every facet) and the axis tilt in radians. kPositionFree, kPositionCollides, or
// kPositionLiftFailed.
inline constexpr std::int32_t kPositionFree = 1;
inline constexpr std::int32_t kPositionCollides = -2;
inline constexpr std::int32_t kPositionLiftFailed = -1;
std::int32_t toolPosCollisionTestQ(const FacetModel* model, const double* p, const double* axis, double startDistance,
                                   const IndexGrid* grid, double angle);
std::int32_t toolPosCollisionTestT(const FacetModel* model, const double* p, const double* axis, double startDistance,
                                   const IndexGrid* grid, double angle);
std::int32_t modelCheckToolPosition(const FacetModel* model, const double* p, const double* axis, double startDistance,
                                    const IndexGrid* grid, double angle);
// The same test over the caller's facet list (null: every facet) instead of a grid cell.
std::int32_t modelCheckToolPositionListed(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                          const double* p, const double* axis, double startDistance);
// The grid cell that modelCheckToolPosition takes for a triangle model holds every facet the lift's window
// can meet: the window (p to p + startDistance axis in plan, widened by the cutter's radius) lies within the
// grid's reach (facetModelCheckGridReach) of the point the cell is taken at. Then the lift over any list
// holding those facets answers as over the cell.
bool checkGridCellCoversLift(const FacetModel* model, const double* p, const double* axis, double startDistance,
                             double angle, double gridReach);

// 1 when point ib is a corner: a turn of cosine 0.996 or less (0.985 after a first segment shorter than
// the step), or of 0.99999 or less into a second segment that rises more steeply than factor times its
// plan length. 0 otherwise and for ia or ic outside the path. The cutter takes no part.
std::int32_t pathCornerTest(const PathPointList* path, const CutterGeometry* cutter, double step, int ia, int ib,
                            int ic, double factor);

// Lowers point i along its own axis to the lower of its neighbours when the shared lowerToNeighbours
// setting is set; never raises it.
void pathPointLiftAlongAxis(PathPointList* path, int i);

}  // namespace kx
