// The work list of the head avoidance: one angle entry per point of a path section, in the section's
// order, with the section's parameters. The list owns its entries; one caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "orient/axis_angles.h"

namespace kx {

struct PathPointList;

struct AxisAngleList {
  std::int32_t capacity = 0;  // entries allocated
  std::int32_t count = 0;     // entries in use
  double tiltAngle = 0.0;     // the start B of every entry
  double maxTilt = 0.0;       // the upper end of every B window
  std::int32_t bandFlag = 0;  // set once the B tolerance band was applied
  std::unique_ptr<AxisAngleEntry[]> entries;
};

// One entry per point of section (capacity 2n + 2): the point's parameter, B lower bound 0.0001, B value
// tiltAngle, B upper bound maxTilt, C value the direction of the axis's XY part (0 for a vertical axis or a
// section without axes), every other field 0. The section's flag of each point becomes 1 when its axis has
// an XY part (either component at least 1e-5 in size), else 0. Null for a null section or no memory.
AxisAngleList* axisAngleListCreate(PathPointList* section, double tiltAngle, double maxTilt);
// Null is ignored.
void axisAngleListFree(AxisAngleList* list);

struct AxisAngleListDeleter {
  void operator()(AxisAngleList* list) const { axisAngleListFree(list); }
};
using AngleListPtr = std::unique_ptr<AxisAngleList, AxisAngleListDeleter>;

// Inserts an entry at parameter t, which must lie strictly inside the list's parameter range (the list
// may run either way). It goes after the last entry whose parameter lies more than 1e-5 before t; its
// bounds (and band) are interpolated by parameter between its neighbours, the neighbour after taken to
// within half a turn of the one before for the C quantities. With an axis: B its arc cosine of z, C its
// direction (interpolated for a vertical axis); without: both interpolated. Window state and collision
// flag 0. A full list grows by half. The new index; -1 for a null list, t outside the range, or no
// memory (the list unchanged).
int axisAngleListInsert(AxisAngleList* list, double t, const double* axis);

// The columns of the C window and value.
enum class AngleColumn : int {
  cLower = 1,
  cUpper = 2,
  c = 3,
};

// A copy of one C column (room for the list's capacity) made continuous along the list: walking it, the
// copy of every entry whose window state is not -1 is moved by whole turns to within the wrap limit just
// below pi of the last copy so moved; entries of state -1 are copied unchanged and move no reference. The
// bounds move with their window: its middle is what is brought near the last moved window's middle, so
// both bound columns take the same turns and a window keeps its width. Null when out of memory.
std::unique_ptr<double[]> angleListColumn(const AxisAngleList* list, AngleColumn which);

// x moved by whole turns to within the wrap limit just below pi of ref.
double angleTurnNear(double x, double ref);
// The window [*lo, *hi] moved by the whole turns that bring its middle near the middle of [refLo, refHi].
void angleWindowTurnNear(double* lo, double* hi, double refLo, double refHi);

}  // namespace kx
