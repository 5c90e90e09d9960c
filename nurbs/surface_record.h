// A NURBS surface as read from an exchange file (knot parameters), its trim loops, a list of
// such records, and the point-in-trim test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx {

// One closed trim loop in the file's trim parameters.
struct TrimLoop {
  std::vector<double> points;  // pairs u, v
  std::int32_t face = 0;       // the trim object (face) it came from; a face's first loop is its outer boundary
  std::int32_t pointCount() const { return static_cast<std::int32_t>(points.size() / 2); }
};

struct SurfaceRecordNet {
  std::int32_t orderU = 0;  // degree + 1
  std::int32_t orderV = 0;
  std::int32_t countU = 0;  // rows of control points
  std::int32_t countV = 0;  // control points per row
  std::int32_t rationalU = 0;
  std::int32_t rationalV = 0;
  std::int32_t periodicU = 0;
  std::int32_t periodicV = 0;
  std::vector<double> knotsU;   // countU + orderU values
  std::vector<double> knotsV;   // countV + orderV values
  std::vector<double> points;   // row-major: point (i, j) at 3 * (i * countV + j), x y z as written
  std::vector<double> weights;  // point (i, j) at i * countV + j; empty unless rational

  bool isRational() const { return rationalU != 0 || rationalV != 0; }
  const double* point(int i, int j) const { return &points[3 * (static_cast<std::size_t>(i) * countV + j)]; }
  double* point(int i, int j) { return &points[3 * (static_cast<std::size_t>(i) * countV + j)]; }
  double weight(int i, int j) const { return weights[static_cast<std::size_t>(i) * countV + j]; }
};

// Largest order (degree + 1) the basis arrays of the evaluators hold.
inline constexpr int kNurbsMaxOrder = 30;

// The arrays match the counts: orders 1..maxOrder, at least as many control points as the order,
// knot, point and (rational) weight arrays at least as long as the counts ask. The evaluators check
// only this (O(1)) before reading an array; everything else they take from the validation below.
bool surfaceRecordNetFits(const SurfaceRecordNet& net, int maxOrder);
// A net the evaluators can trust: orders 2..kNurbsMaxOrder and the arrays fitting them, knots finite
// and non-decreasing over a non-empty domain, finite points, positive finite weights.
bool surfaceRecordNetIsValid(const SurfaceRecordNet& net);

struct SurfaceRecord {
  std::int32_t hasOffset = 0;  // 1 when |offset| is above kSurfaceOffsetMin
  double offset = 0.0;
  std::vector<TrimLoop> loops;
  SurfaceRecordNet net;
  double trimBox[4];  // smallest u, smallest v, largest u, largest v over all trim points

  SurfaceRecord();
  std::int32_t loopCount() const { return static_cast<std::int32_t>(loops.size()); }
};

// An offset of at most this magnitude counts as none.
inline constexpr double kSurfaceOffsetMin = 1e-4;

// A valid net (surfaceRecordNetIsValid), a finite offset and finite trim points. Checked once where a
// record is read or a surface built from it; the evaluators then assume it.
bool surfaceRecordIsValid(const SurfaceRecord& record);

// Empties a record: no offset, no loops, net zeroed, empty trim box (+max, +max, -max, -max).
void surfaceRecordInit(SurfaceRecord* record);
// Frees the record's arrays; returns 0.
int surfaceRecordFree(SurfaceRecord* record);
// Frees the arrays and empties the record (as surfaceRecordInit).
void surfaceRecordClear(SurfaceRecord* record);
// Widens the trim box by a point.
void surfaceRecordTrimBoxAdd(SurfaceRecord* record, double u, double v);

struct SurfaceRecordList {
  std::vector<SurfaceRecord> records;  // count is records.size()
};

// A list with room for `capacity` records (at least 3); null when memory is lacking.
SurfaceRecordList* surfaceRecordListCreate(int capacity);
// Frees every record and the list; returns 1 (also for null).
int surfaceRecordListFree(SurfaceRecordList* list);

// Even-odd crossing test of one loop.
bool pointInTrimLoop(const TrimLoop& loop, double u, double v);
// Inside when the record has no loops, or when the point lies inside the first loop of some face and
// outside that face's further loops (its holes).
bool pointInTrimRegion(const SurfaceRecord& record, double u, double v);

}  // namespace kx
