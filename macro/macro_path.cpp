/*
 * Creates and releases macro point records and turns their points into a path list or a profile.
 * Both conversions read points in path order: a start macro (mode 1) is stored outward from the
 * anchor, so its points are reversed.
 */
#include "macro/macro_path.h"

#include "geom/alloc_hook.h"
#include "geom/profile.h"
#include "geom/segment2d.h"

namespace kx {

MacroPath* macroPathCreate(std::int32_t mode, std::int32_t kind, std::int32_t capacity, bool withAxes) {
  if (capacity < 1) return nullptr;
  MacroPathPtr m(tryNew<MacroPath>());
  if (!m) return nullptr;
  m->points = tryAllocArray<std::array<double, 3>>(static_cast<std::size_t>(capacity));
  // Returning here lets MacroPathPtr release the half-built record together with anything already
  // allocated.
  if (!m->points) return nullptr;
  if (withAxes) {
    m->axes = tryAllocArray<std::array<double, 3>>(static_cast<std::size_t>(capacity));
    if (!m->axes) return nullptr;
  }
  m->mode = mode;
  m->kind = kind;
  m->capacity = capacity;
  return m.release();
}

void macroPathFree(MacroPath* path) { delete path; }

PathPointList* pathListFromPointRecord(const MacroPath* record) {
  // The record is checked before anything is allocated, because count indexes points directly
  // below.
  if (!record || record->count < 0 || record->count > record->capacity || (record->count > 0 && !record->points))
    return nullptr;
  PathListPtr list(pathListCreate(record->count, true));
  if (!list) return nullptr;
  for (int i = 0; i < record->count; ++i) {
    const double* axis = record->axes ? record->axes[i].data() : nullptr;
    // Parameters are appended as 0 and filled in after the reversal, so that they run in the final
    // order.
    if (pathListAppend(list.get(), 0.0, record->points[i].data(), PointAttr{}, axis, 1) < 0) return nullptr;
  }
  if (record->mode == 1) pathListReverse(list.get());
  // Each parameter adds the XY distance to the previous point. For (0,0,0), (3,4,0), (3,4,5) the
  // parameters are 0, 5, 5, because the z change adds nothing.
  if (list->count > 0) {
    list->params[0] = 0.0;
    for (int i = 1; i < list->count; ++i)
      list->params[i] = list->params[i - 1] + distance2D(list->point(i - 1), list->point(i));
  }
  return list.release();
}

Profile* profileFromPointRecord(const MacroPath* record) {
  if (!record || record->count < 1 || record->count > record->capacity || !record->points) return nullptr;
  const int n = record->count;
  auto points = tryAllocArray<Point2>(static_cast<std::size_t>(n));
  auto z = tryAllocArray<double>(static_cast<std::size_t>(n));
  if (!points || !z) return nullptr;
  for (int i = 0; i < n; ++i) {
    // With mode 1, entry i reads record point n - 1 - i, which puts the anchor last.
    const std::array<double, 3>& q = record->points[record->mode == 1 ? n - 1 - i : i];
    points[i] = {q[0], q[1]};
    z[i] = q[2];
  }
  // The profile is built from the points before it adopts the array. If it fails, both arrays are
  // freed by their owners on return.
  Profile* p = profileCreate(points.get(), n, 'p');
  if (!p) return nullptr;
  profileAdoptPoints(p, std::move(points));
  p->z = std::move(z);
  return p;
}

}  // namespace kx
