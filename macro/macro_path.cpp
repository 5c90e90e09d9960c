#include "macro/macro_path.h"

#include "geom/segment2d.h"

namespace kx {

PathPointList* pathListFromPointRecord(const MacroPath* record) {
  if (!record || record->count < 0 || (record->count > 0 && !record->points)) return nullptr;
  PathListPtr list(pathListCreate(record->count, true));
  if (!list) return nullptr;
  for (int i = 0; i < record->count; ++i) {
    const double* axis = record->axes ? record->axes[i].data() : nullptr;
    if (pathListAppend(list.get(), 0.0, record->points[i].data(), PointAttr{}, axis, 1) < 0) return nullptr;
  }
  if (record->mode == 1) pathListReverse(list.get());
  if (list->count > 0) {
    list->params[0] = 0.0;
    for (int i = 1; i < list->count; ++i)
      list->params[i] = list->params[i - 1] + distance2D(list->point(i - 1), list->point(i));
  }
  return list.release();
}

}  // namespace kx
