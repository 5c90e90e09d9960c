/*
 * Size and value checks for surface records, their reset and trim-box upkeep, record lists, and
 * point-in-trim tests. surfaceRecordNetFits is the cheap size check. surfaceRecordNetIsValid adds
 * value checks on top of it: finite, non-decreasing knots, a non-empty domain, finite points and
 * positive weights. surfaceRecordIsValid extends that to the offset and the trim points. Trim
 * tests run an even-odd crossing count per loop, with a face's loops taken as one run of
 * neighbours.
 */
#include "nurbs/surface_record.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

namespace kx {

// The box starts inverted, so the first point added through surfaceRecordTrimBoxAdd sets all four
// bounds.
SurfaceRecord::SurfaceRecord() : trimBox{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX} {}

namespace {

bool nonDecreasingFinite(const std::vector<double>& xs, std::size_t n) {
  if (xs.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i])) return false;
    if (i > 0 && xs[i] < xs[i - 1]) return false;
  }
  return true;
}

}  // namespace

bool surfaceRecordNetFits(const SurfaceRecordNet& net, int maxOrder) {
  if (net.orderU < 1 || net.orderV < 1 || net.orderU > maxOrder || net.orderV > maxOrder) return false;
  if (net.countU < net.orderU || net.countV < net.orderV) return false;
  const std::size_t nu = static_cast<std::size_t>(net.countU), nv = static_cast<std::size_t>(net.countV);
  if (net.knotsU.size() < nu + static_cast<std::size_t>(net.orderU)) return false;
  if (net.knotsV.size() < nv + static_cast<std::size_t>(net.orderV)) return false;
  // Dividing the size avoids scaling nu * nv by 3; a trailing partial point is not counted.
  if (net.points.size() / 3 < nu * nv) return false;
  return !net.isRational() || net.weights.size() >= nu * nv;
}

bool surfaceRecordNetIsValid(const SurfaceRecordNet& net) {
  if (net.orderU < 2 || net.orderV < 2 || !surfaceRecordNetFits(net, kNurbsMaxOrder)) return false;
  const std::size_t cu = static_cast<std::size_t>(net.countU), cv = static_cast<std::size_t>(net.countV);
  if (!nonDecreasingFinite(net.knotsU, cu + static_cast<std::size_t>(net.orderU)) ||
      !nonDecreasingFinite(net.knotsV, cv + static_cast<std::size_t>(net.orderV)))
    return false;
  // The domain U[order - 1]..U[count] must be non-empty: with orderU 4 and countU 4, knotsU[4]
  // must exceed knotsU[3].
  if (!(net.knotsU[cu] > net.knotsU[static_cast<std::size_t>(net.orderU - 1)]) ||
      !(net.knotsV[cv] > net.knotsV[static_cast<std::size_t>(net.orderV - 1)]))
    return false;
  for (std::size_t k = 0; k < 3 * cu * cv; ++k)
    if (!std::isfinite(net.points[k])) return false;
  if (net.isRational())
    for (std::size_t k = 0; k < cu * cv; ++k)
      if (!std::isfinite(net.weights[k]) || !(net.weights[k] > 0.0)) return false;
  return true;
}

bool surfaceRecordIsValid(const SurfaceRecord& record) {
  if (!surfaceRecordNetIsValid(record.net) || !std::isfinite(record.offset)) return false;
  for (const TrimLoop& loop : record.loops)
    for (double x : loop.points)
      if (!std::isfinite(x)) return false;
  return true;
}

void surfaceRecordInit(SurfaceRecord* record) {
  if (record) *record = SurfaceRecord{};
}

int surfaceRecordFree(SurfaceRecord* record) {
  if (record) {
    // Swapping with an empty vector releases the loops' capacity, which clear() alone would keep.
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
      // A capacity below 3, negative included, is raised to 3.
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
  // j trails i and starts at the last point, so the edge from the last point back to the first
  // closes the loop.
  for (std::int32_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    // An edge counts only when its ends lie on opposite sides of v. A horizontal edge (yi == yj)
    // is therefore skipped before the division, and a vertex exactly at v is counted once.
    if ((yi <= v) != (yj <= v)) {
      const double x = xi + (xj - xi) * (v - yi) / (yj - yi);
      // Only crossings strictly right of u toggle, as with a ray cast toward +u.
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
    // A point inside a face's outer loop but within one of its holes goes on to the later faces.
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
