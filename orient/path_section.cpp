/*
 * Builds the replaced path in a new list from the kept prefix, the remapped source points and the
 * kept suffix, then swaps it into the caller's list. Reversing touches only the parameter array.
 * Inserting first interpolates the axis at the parameter, then writes it onto the newly inserted
 * point.
 */
#include "orient/path_section.h"

#include <cmath>
#include <utility>

#include "geom/path_edit.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Source parameters closer than this give no direction to map along.
constexpr double kDistinctParams = 1e-12;

bool appendFrom(PathPointList* dst, const PathPointList* src, int i, double t) {
  // Without axes the point is appended with a null axis and flag 0.
  const bool axes = src->hasAxes();
  return pathListAppend(dst, t, src->point(i), src->attrs[i], axes ? src->axis(i) : nullptr,
                        axes ? src->flags[i] : std::uint8_t{0}) >= 0;
}

}  // namespace

int pathReplaceSection(PathPointList* path, int first, int last, const PathPointList* source) {
  if (!path || !source || first < 0 || last < first || last >= path->count) return -1;
  const int m = source->count;
  const double a = path->params[first], b = path->params[last];
  double scale = 0.0;
  if (m >= 2) {
    const double s0 = source->params[0], s1 = source->params[m - 1];
    if (std::fabs(s1 - s0) < kDistinctParams) return -1;
    // With path parameters a = 2, b = 4 and source parameters 0..10, scale is 0.2, so source
    // parameter 5 lands at 3. A source running 10..0 gives scale -0.2 and still maps its first
    // point to a.
    scale = (b - a) / (s1 - s0);
  }
  // Built aside and swapped in, so that a failure leaves the path as it was.
  const int n = path->count - (last - first + 1) + m;
  // At least one slot is allocated, even when the result is empty.
  PathListPtr out(pathListAlloc(n > 0 ? n : 1, path->hasAxes()));
  if (!out) return -1;
  for (int i = 0; i < first; ++i)
    if (!appendFrom(out.get(), path, i, path->params[i])) return -1;
  for (int i = 0; i < m; ++i) {
    const double t = m >= 2 ? (source->params[i] - source->params[0]) * scale + a : a;
    if (!appendFrom(out.get(), source, i, t)) return -1;
  }
  for (int i = last + 1; i < path->count; ++i)
    if (!appendFrom(out.get(), path, i, path->params[i])) return -1;
  out->direction = path->direction;
  out->reserved = path->reserved;
  // The old contents end up in out and leave with it at scope end.
  std::swap(*path, *out);
  return 1;
}

void pathParamsReverse(PathPointList* list) {
  if (!list) return;
  const int n = list->count;
  for (int i = 0; i < n / 2; ++i) std::swap(list->params[i], list->params[n - 1 - i]);
}

int sectionInsertAt(PathPointList* list, double t, double axis[3]) {
  double p[3];
  if (pathListAxisAtParam(list, t, p, axis) < 0) return 0;
  // The axis is copied only when a new point was inserted; a point already within tolerance keeps
  // its own axis.
  if (pathListInsertAtParam(list, t, kParamTol) == 1) vec3Copy(list->axis(pathListLastInsertIndex()), axis);
  return 1;
}

}  // namespace kx
