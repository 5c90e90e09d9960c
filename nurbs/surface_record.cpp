#include "nurbs/surface_record.h"

#include <cfloat>
#include <new>
#include <utility>

namespace kx {

SurfaceRecord::SurfaceRecord() : trimBox{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX} {}

void surfaceRecordInit(SurfaceRecord* record) {
  if (record) *record = SurfaceRecord{};
}

int surfaceRecordFree(SurfaceRecord* record) {
  if (record) {
    std::vector<TrimLoop>().swap(record->loops);
    record->net = SurfaceRecordNet{};
  }
  return 0;
}

void surfaceRecordClear(SurfaceRecord* record) { surfaceRecordInit(record); }

void surfaceRecordTrimBoxAdd(SurfaceRecord* record, double u, double v) {
  double* box = record->trimBox;
  if (u < box[0]) box[0] = u;
  if (v < box[1]) box[1] = v;
  if (u > box[2]) box[2] = u;
  if (v > box[3]) box[3] = v;
}

SurfaceRecordList* surfaceRecordListCreate(int capacity) {
  try {
    auto* list = new SurfaceRecordList;
    try {
      list->records.reserve(static_cast<std::size_t>(capacity < 3 ? 3 : capacity));
    } catch (const std::bad_alloc&) {
      delete list;
      return nullptr;
    }
    return list;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int surfaceRecordListFree(SurfaceRecordList* list) {
  delete list;
  return 1;
}

bool pointInTrimLoop(const TrimLoop& loop, double u, double v) {
  const std::int32_t n = loop.pointCount();
  const double* p = loop.points.data();
  bool inside = false;
  for (std::int32_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    if ((yi <= v) != (yj <= v)) {
      const double x = xi + (xj - xi) * (v - yi) / (yj - yi);
      if (x > u) inside = !inside;
    }
  }
  return inside;
}

bool pointInTrimRegion(const SurfaceRecord& record, double u, double v) {
  if (record.loops.empty()) return true;
  // Loops of one face stand together, its outer boundary first.
  for (std::size_t first = 0; first < record.loops.size();) {
    std::size_t end = first + 1;
    while (end < record.loops.size() && record.loops[end].face == record.loops[first].face) ++end;
    if (pointInTrimLoop(record.loops[first], u, v)) {
      bool inHole = false;
      for (std::size_t h = first + 1; h < end && !inHole; ++h) inHole = pointInTrimLoop(record.loops[h], u, v);
      if (!inHole) return true;
    }
    first = end;
  }
  return false;
}

}  // namespace kx
