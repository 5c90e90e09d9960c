// Samples of a blade surface along one parameter direction: its boundary length, and a table of
// points, unit normals and cross tangents on the two boundaries across that direction and midway
// between them, all in the calculation frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "geom/tolerances.h"
#include "nurbs/surface_record.h"

namespace kx {

// The knot parameter of the fraction s of the record's domain in direction dir (0 u, 1 v): from the
// knot at index order - 1 to the one at index count. Sheets with knots on [0, 1] keep s.
double surfaceRecordDomainParam(const SurfaceRecord& s, int dir, double fraction);
// The point (with the record's offset) at the fraction `along` of direction dir and `across` of the
// other one, in the calculation frame: true, or false when it cannot be evaluated (message 568).
bool surfacePointAtFractions(const SurfaceRecord& s, int dir, double along, double across, double out[3]);

// The length of the boundary along dir where the other parameter is 0: the chords of 100 points at
// the fractions k / 99, mapped into the calculation frame. 0.0 when a point cannot be evaluated or
// memory runs out.
double surfaceBoundaryLength(const SurfaceRecord* s, int dir);

// Samples t = k / (n - 1) along the sampling direction, each at the other parameter 0, 1 and 0.5.
// The table only borrows the record.
struct SurfaceSampleTable {
  const SurfaceRecord* surface = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  using Vec = std::array<double, 3>;
  std::vector<Vec> pointsAt0;
  std::vector<Vec> pointsAt1;
  std::vector<Vec> pointsAtHalf;
  // Unit, or zero where the surface is degenerate (|Su x Sv| below 1e-6).
  std::vector<Vec> normalsAt0;
  std::vector<Vec> normalsAt1;
  std::vector<Vec> normalsAtHalf;
  // The derivative along the other parameter (not normalised).
  std::vector<Vec> crossTangentsAt0;
  std::vector<Vec> crossTangentsAt1;
  std::vector<Vec> crossTangentsAtHalf;
};

// Zero-filled for n samples (count n); null for n < 1 or when memory runs out.
SurfaceSampleTable* surfaceSampleTableCreate(int n);
void surfaceSampleTableFree(SurfaceSampleTable* table);  // null allowed

struct SurfaceSampleTableDeleter {
  void operator()(SurfaceSampleTable* t) const { surfaceSampleTableFree(t); }
};
using SurfaceSampleTablePtr = std::unique_ptr<SurfaceSampleTable, SurfaceSampleTableDeleter>;

// Smallest sample step, and most samples, of a table: a boundary of no length or one far longer
// than the step would otherwise ask for no or for millions of samples.
inline constexpr double kSampleStepMin = kGeomTol;
inline constexpr int kSampleCountMax = 100000;
// Fewest samples of a table, however short the boundary.
inline constexpr int kSampleCountMin = 40;

// The table of s along dir: trunc(boundary length / step) + 2 samples, at least 40. Null (silently)
// for a step below kSampleStepMin or not finite, more than kSampleCountMax samples, a surface that
// cannot be evaluated, or no memory.
SurfaceSampleTable* surfaceSampleTableBuild(const SurfaceRecord* s, int dir, double step);

}  // namespace kx
