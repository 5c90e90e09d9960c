#include "fillet/entry_ramps.h"

#include <cmath>

#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Room of the copy at full height; it grows past it.
constexpr int kEntryCopyCapacity = 1000;

// The ramps over paths N - count .. N - 1 at the heights of their places 1 .. count, then the copy of
// the last one at the last height.
template <class Height>
int entryRamps(CurveList* paths, int count, Height height) {
  if (!paths || count < 1) return 1;
  const int N = paths->count;
  PathListPtr top;
  double prev = 0.0;
  for (int k = N - count; k <= N - 1; ++k) {
    if (k < 0) continue;  // fewer paths than places: the ramps start at the innermost path there is
    const int j = k - (N - count) + 1;
    const double o = height(j);
    PathPointList* path = paths->curves[k].get();
    if (k == N - 1) {
      top.reset(pathListCreate(kEntryCopyCapacity, true));
      if (!top || pathListCopy(top.get(), path) != kPathListOk) return -1;
    }
    pathOffsetAlongAxesBlend(path, prev, o);
    if (k == N - 1) pathOffsetAlongAxesBlend(top.get(), o, o);
    prev = o;
  }
  if (top && curveListAppendCopy(paths, top.get()) != kCurveListOk) return -1;
  return 1;
}

}  // namespace

void pathOffsetAlongAxesBlend(PathPointList* path, double atEnd, double atStart) {
  if (!path || path->count == 0 || !path->hasAxes()) return;
  const double last = path->params[path->count - 1];
  for (int i = 0; i < path->count; ++i) {
    const double t = std::fabs(last) < kParamTol ? 0.0 : path->params[i] / last;
    vec3AddScaled(path->point(i), (1.0 - t) * atStart + t * atEnd, path->axis(i), path->point(i));
  }
}

int entryRampsLateral(CurveList* paths, int n, double width, double step) {
  const double h = width / ((n * step) * (n * step));
  return entryRamps(paths, n, [&](int j) { return h * (j * step) * (j * step); });
}

int entryRampsRadial(CurveList* paths, int n, double width, int quadratic, double step) {
  if (quadratic == 0) {
    const double h = width / (n * step);
    return entryRamps(paths, n + 1, [&](int j) { return h * j * step; });
  }
  const double h = width / ((n * step) * (n * step));
  return entryRamps(paths, n + 1, [&](int j) { return h * (j * step) * (j * step); });
}

}  // namespace kx
