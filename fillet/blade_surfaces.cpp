#include "fillet/blade_surfaces.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <vector>

#include "fillet/meridian.h"
#include "fillet/platform_surface.h"
#include "fillet/surface_sample_table.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/vec3.h"
#include "nurbs/surface_area.h"

namespace kx {

namespace {

// Samples of a spread: the fractions k / 10.
constexpr int kSpreadSamples = 11;
// Tolerance of the blade surfaces' areas (the fillet computation's).
constexpr double kAreaTolerance = 0.01;
// Surfaces within this share of the largest count as equally large.
constexpr double kEqualSizeShare = 0.85;

// The largest minus the smallest of the distances the function gives for the samples.
template <class Distance>
double spread(const SurfaceRecord* s, double fixed, int dir, Distance distance) {
  if (!s) return 0.0;
  double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
  for (int k = 0; k < kSpreadSamples; ++k) {
    double p[3];
    if (!surfacePointAtFractions(*s, dir, static_cast<double>(k) / (kSpreadSamples - 1), fixed, p)) continue;
    const double d = distance(p);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  return hi >= lo ? hi - lo : 0.0;
}

// The blade surface's size: the area, or the product of its boundary lengths when the area fails.
double surfaceSize(const SurfaceRecord& s, int side) {
  double measure = 0.0, uncertainty = 0.0;
  // The area run measures twice the area.
  if (nurbsSurfaceArea(s, kAreaTolerance, &measure, &uncertainty) == kAreaOk) return 0.5 * measure;
  return surfaceBoundaryLength(&s, side) * surfaceBoundaryLength(&s, 1 - side);
}

}  // namespace

double surfaceBoundarySpreadToPoint(const SurfaceRecord* s, double fixed, int dir, const double p[3]) {
  return spread(s, fixed, dir, [p](const double* q) { return vec3Distance(q, p); });
}

double surfaceBoundarySpreadToMeridian(const SurfaceRecord* s, double fixed, int dir, const MeridianPolyline* m,
                                       const Mat4& calcToLocal) {
  return spread(s, fixed, dir, [m, &calcToLocal](const double* q) {
    double local[3];
    mat4TransformPoint(q, calcToLocal, local);
    return meridianClosestPoint(m, local, nullptr, nullptr);
  });
}

int surfaceHubSideDirection(const PlatformSurface* hub, const SurfaceRecord* s) {
  auto boundarySpread = [hub, s](int dir, double fixed) {
    if (hub->kind == 1 && hub->meridian)
      return surfaceBoundarySpreadToMeridian(s, fixed, dir, hub->meridian.get(), hub->calcToLocal);
    return surfaceBoundarySpreadToPoint(s, fixed, dir, hub->origin);
  };
  const double a = std::max(boundarySpread(0, 0.0), boundarySpread(0, 1.0));
  const double b = std::max(boundarySpread(1, 0.0), boundarySpread(1, 1.0));
  return a >= b ? 1 : 0;
}

int bladeSurfacesPick(const SurfaceRecordList* list, const PlatformSurface* hub, int index[2], int side[2]) {
  if (!list || !hub || list->records.empty()) return -1;
  try {
    const std::size_t n = list->records.size();
    std::vector<int> sides(n);
    std::vector<double> sizes(n);
    // Each surface on its own; in verbose mode one by one, so that the area runs' messages keep their order.
    const bool verbose = (messageLevel() & kMessageVerbose) != 0;
    std::atomic<bool> failed{false};
    const auto measure = [&](int k) {
      const auto i = static_cast<std::size_t>(k);
      try {
        sides[i] = 1 - surfaceHubSideDirection(hub, &list->records[i]);
        sizes[i] = surfaceSize(list->records[i], sides[i]);
      } catch (...) {
        failed = true;
      }
    };
    const int count = static_cast<int>(n);
    if (verbose) {
      for (int k = 0; k < count; ++k) measure(k);
    } else {
      forEachTask(count, measure);
    }
    if (failed) return -1;
    int a = 0, b = 0;
    if (n == 2) {
      b = 1;
    } else if (n > 2) {
      // The first of equals wins both searches.
      a = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
      const double largest = sizes[static_cast<std::size_t>(a)];
      if (std::all_of(sizes.begin(), sizes.end(), [largest](double x) { return x >= kEqualSizeShare * largest; })) {
        a = 0;
        b = static_cast<int>(n) - 1;
      } else {
        b = -1;
        for (std::size_t i = 0; i < n; ++i)
          if (static_cast<int>(i) != a && (b < 0 || sizes[i] > sizes[static_cast<std::size_t>(b)]))
            b = static_cast<int>(i);
      }
    }
    index[0] = a;
    index[1] = b;
    side[0] = sides[static_cast<std::size_t>(a)];
    side[1] = sides[static_cast<std::size_t>(b)];
    return n == 1 ? 1 : 2;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
