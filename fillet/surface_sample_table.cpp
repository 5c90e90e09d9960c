/*
 * Evaluates a blade surface record at fractions of its knot domain, and builds a table of samples
 * along one direction. Each fraction becomes a knot parameter between the knots at order - 1 and
 * count. Points are taken with the record's offset and mapped into the calculation frame, and
 * normals and cross tangents from the de Boor evaluation are mapped into the same frame.
 * surfaceSampleTableBuild measures the boundary at across 0 to pick the sample count and allocates
 * a zero-filled table. It samples row 0 alone, then fills the remaining rows in parallel ranges,
 * each row writing only its own entries.
 */
#include "fillet/surface_sample_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "geom/task_split.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "model/curve_on_surface.h"
#include "nurbs/surface_deboor.h"

namespace kx {

namespace {

// Points of the boundary length.
constexpr int kBoundaryPoints = 100;
// Below this many rows one thread samples them all.
constexpr std::int64_t kRowsPerPieceMin = 16;

// The knot parameters of the fractions along dir and across it.
void paramsAt(const SurfaceRecord& s, int dir, double along, double across, double* u, double* v) {
  const double a = surfaceRecordDomainParam(s, dir, along), b = surfaceRecordDomainParam(s, 1 - dir, across);
  *u = dir == 0 ? a : b;
  *v = dir == 0 ? b : a;
}

// Point, unit normal and the derivative across dir at the fractions, in the calculation frame.
bool sampleAt(const SurfaceRecord& s, int dir, double along, double across, SurfaceSampleTable::Vec& point,
              SurfaceSampleTable::Vec& normal, SurfaceSampleTable::Vec& crossTangent) {
  if (!surfacePointAtFractions(s, dir, along, across, point.data())) return false;
  double u, v, su[3], sv[3];
  paramsAt(s, dir, along, across, &u, &v);
  // Of the two tangents only the one across dir is kept: sv when sampling along u, su when
  // sampling along v.
  if (nurbsSurfaceTangentsNormal(s.net, u, v, su, sv, normal.data()) != kDeBoorOk) return false;
  vec3Copy(crossTangent.data(), dir == 0 ? sv : su);
  worldVectorToCalc(normal.data());
  worldVectorToCalc(crossTangent.data());
  return true;
}

}  // namespace

double surfaceRecordDomainParam(const SurfaceRecord& s, int dir, double fraction) {
  const SurfaceRecordNet& n = s.net;
  const std::vector<double>& knots = dir == 0 ? n.knotsU : n.knotsV;
  const int order = dir == 0 ? n.orderU : n.orderV, count = dir == 0 ? n.countU : n.countV;
  // Example: order 4, count 7 and knots 0,0,0,0,1,2,3,4,4,4,4 give a = knots[3] = 0 and b =
  // knots[7] = 4, so fraction 0.25 becomes parameter 1.
  const double a = knots[static_cast<std::size_t>(order - 1)], b = knots[static_cast<std::size_t>(count)];
  return a + fraction * (b - a);
}

bool surfacePointAtFractions(const SurfaceRecord& s, int dir, double along, double across, double out[3]) {
  double u, v;
  paramsAt(s, dir, along, across, &u, &v);
  if (surfacePointWithOffset(&s, u, v, out) != kSurfacePointOk) return false;
  worldToCalc(out);
  return true;
}

double surfaceBoundaryLength(const SurfaceRecord* s, int dir) {
  if (!s) return 0.0;
  double length = 0.0, previous[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < kBoundaryPoints; ++k) {
    double p[3];
    // The 100 points run from fraction 0 at k = 0 to exactly 1 at k = 99.
    if (!surfacePointAtFractions(*s, dir, static_cast<double>(k) / (kBoundaryPoints - 1), 0.0, p)) return 0.0;
    if (k > 0) length += vec3Distance(previous, p);
    vec3Copy(previous, p);
  }
  return length;
}

SurfaceSampleTable* surfaceSampleTableCreate(int n) {
  if (n < 1) return nullptr;
  try {
    auto table = std::make_unique<SurfaceSampleTable>();
    const auto size = static_cast<std::size_t>(n);
    // All nine arrays get n zero vectors, so every index below count is valid before any sampling
    // starts.
    for (std::vector<SurfaceSampleTable::Vec>* a :
         {&table->pointsAt0, &table->pointsAt1, &table->pointsAtHalf, &table->normalsAt0, &table->normalsAt1,
          &table->normalsAtHalf, &table->crossTangentsAt0, &table->crossTangentsAt1, &table->crossTangentsAtHalf})
      a->assign(size, SurfaceSampleTable::Vec{0.0, 0.0, 0.0});
    table->count = table->capacity = n;
    return table.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void surfaceSampleTableFree(SurfaceSampleTable* table) { delete table; }

SurfaceSampleTable* surfaceSampleTableBuild(const SurfaceRecord* s, int dir, double step) {
  // The negated comparison also turns away a NaN step.
  if (!s || !(step >= kSampleStepMin) || !std::isfinite(step)) return nullptr;
  // Counted in double: a length far beyond the step must fail, not overflow the conversion.
  const double wanted = std::trunc(surfaceBoundaryLength(s, dir) / step) + 2.0;
  // Because the test is negated, a NaN count also fails.
  if (!(wanted <= kSampleCountMax)) return nullptr;
  const int n = std::max(static_cast<int>(wanted), kSampleCountMin);
  SurfaceSampleTablePtr table(surfaceSampleTableCreate(n));
  if (!table) return nullptr;
  table->surface = s;
  SurfaceSampleTable* t = table.get();
  auto sampleRow = [s, dir, n, t](int k) {
    // n is at least 40, so the divisor is never zero. With n = 40, row 0 sits at fraction 0 and
    // row 39 at 1.
    const double at = static_cast<double>(k) / (n - 1);
    const auto i = static_cast<std::size_t>(k);
    // The three samples are taken in order, and && stops at the first one that fails.
    return sampleAt(*s, dir, at, 0.0, t->pointsAt0[i], t->normalsAt0[i], t->crossTangentsAt0[i]) &&
           sampleAt(*s, dir, at, 1.0, t->pointsAt1[i], t->normalsAt1[i], t->crossTangentsAt1[i]) &&
           sampleAt(*s, dir, at, 0.5, t->pointsAtHalf[i], t->normalsAtHalf[i], t->crossTangentsAtHalf[i]);
  };
  // A surface that cannot be evaluated fails on the first row, alone, and says so once; the other rows
  // then fill their own entries side by side.
  if (!sampleRow(0)) return nullptr;
  std::atomic<bool> failed{false};
  // Each range over the n - 1 remaining items is shifted by one in the loop, so rows 1 .. n - 1
  // are covered and row 0, already sampled, is not repeated.
  forEachTaskRange(n - 1, kRowsPerPieceMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t k = first + 1; k < end + 1; ++k) {
      try {
        // Rows write separate entries of arrays sized in advance, so only the failure flag is
        // shared. Relaxed stores suffice because the flag is read only after forEachTaskRange
        // returns.
        if (!sampleRow(static_cast<int>(k))) failed.store(true, std::memory_order_relaxed);
      } catch (const std::bad_alloc&) {
        failed.store(true, std::memory_order_relaxed);
      }
    }
  });
  // A single failed row discards the whole table, and the table's deleter frees it.
  if (failed.load()) return nullptr;
  return table.release();
}

}  // namespace kx
