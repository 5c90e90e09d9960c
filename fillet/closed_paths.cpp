#include "fillet/closed_paths.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "fillet/autotrim.h"
#include "fillet/boundary_quad.h"
#include "geom/alloc_hook.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// A last parameter this close to 0 gives no scale.
constexpr double kZeroLength = 1e-12;

bool appendPoint(PathPointList* dst, const PathPointList* src, int i, double t) {
  const bool axes = src->hasAxes();
  return pathListAppend(dst, t, src->point(i), src->attrs[i], axes ? src->axis(i) : nullptr,
                        axes ? src->flags[i] : std::uint8_t{0}) >= 0;
}

// The level's loop: a's valid points, then b's reversed. With scale set both halves are scaled to
// *length, which a negative *length takes from the first half first (the first level's L0); without,
// the parameters are chord lengths. *key = the index where the second half begins. Null when memory
// runs out.
PathPointList* levelLoop(const PathPointList* a, const PathPointList* b, bool scale, double* length, int* key) {
  PathListPtr first(pathListCreate(a->count + b->count, a->hasAxes()));
  PathListPtr second(pathListCreate(b->count, b->hasAxes()));
  if (!first || !second || levelGapsRemove(first.get(), a) < 0 || levelGapsRemove(second.get(), b) < 0) return nullptr;
  pathListReverse(second.get());
  pathListParamByChord(second.get());
  if (scale) {
    if (*length < 0.0) *length = first->count > 0 ? first->params[first->count - 1] : 0.0;
    pathParamsScaleTo(first.get(), *length);
    pathParamsScaleTo(second.get(), *length);
  }
  *key = first->count;
  if (pathAppendAfter(first.get(), second.get()) < 0) return nullptr;
  return first.release();
}

}  // namespace

int levelGapsRemove(PathPointList* dst, const PathPointList* src) {
  dst->count = 0;
  dst->direction = src->direction;
  double t = 0.0;
  int last = -1;
  for (int i = 0; i < src->count; ++i) {
    if (src->attrs[i].kind == kKindGap) continue;
    if (last >= 0) t += vec3Distance(src->point(last), src->point(i));
    if (!appendPoint(dst, src, i, t)) return -1;
    last = i;
  }
  return 1;
}

void pathParamsScaleTo(PathPointList* path, double length) {
  if (path->count < 1) return;
  const double last = path->params[path->count - 1];
  if (std::fabs(last) < kZeroLength) return;
  const double f = length / last;
  for (int i = 0; i < path->count; ++i) path->params[i] *= f;
}

int pathAppendAfter(PathPointList* dst, const PathPointList* src) {
  const double base = dst->count > 0 ? dst->params[dst->count - 1] : 0.0;
  for (int i = 1; i < src->count; ++i)
    if (!appendPoint(dst, src, i, src->params[i] + base)) return -1;
  return 1;
}

int pathsFromLevels(const CurveList* levels, CurveList* paths) {
  if (!levels || !paths) return -1;
  try {
    double length = -1.0;  // L0, from the first level's first half
    for (int j = 0; 2 * j + 1 < levels->count; ++j) {
      int key = 0;
      PathListPtr loop(levelLoop(levels->curves[2 * j].get(), levels->curves[2 * j + 1].get(), true, &length, &key));
      if (!loop || curveListAppendCopy(paths, loop.get()) < 0) return -1;
      curveListSetLastKey(paths, key);
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

PathPointList* levelClosedLoop(const CurveList* levels, int level) {
  if (!levels || level < 0 || 2 * level + 1 >= levels->count) return nullptr;
  try {
    double unused = 0.0;
    int key = 0;
    return levelLoop(levels->curves[2 * level].get(), levels->curves[2 * level + 1].get(), false, &unused, &key);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

PolylineNode* edgeCurvesFromLevels(const CurveList* levels, double factor, int entryCount, int invertStep) {
  if (!levels) return nullptr;
  try {
    CurveListPtr loops(curveListCreate(levels->count / 2 + 1));
    if (!loops) return nullptr;
    // The entry levels stand above the stock: their loops round the blade higher up, not at the edges the paths
    // cross. In the paths' order they close the list, inverted after the first level's copy.
    const int entries = std::max(entryCount, 0);
    const int skipped = entries > 0 && invertStep != 0 ? entries + 1 : entries;
    for (int i = 0; i + 1 < levels->count - 2 * skipped; i += 2) {
      double unused = 0.0;
      int key = 0;
      PathListPtr loop(levelLoop(levels->curves[i].get(), levels->curves[i + 1].get(), false, &unused, &key));
      if (!loop || curveListAppendCopy(loops.get(), loop.get()) < 0) return nullptr;
    }
    BoundaryQuad quad;
    autotrimBoundaries(&quad, loops.get(), factor);
    // Boundaries of an incomplete collection are not edges.
    if (quad.flag != 1 || loops->count < 1) return nullptr;
    boundaryQuadOrder(&quad, loops->curves[0].get(), 0, 0);
    PolylineListPtr head;
    PolylineNode* tail = nullptr;
    for (PolylinePtr& c : quad.curves) {
      PolylineNode* node = tryNew<PolylineNode>();
      if (!node) return nullptr;
      node->polyline = std::move(c);
      if (tail)
        tail->next = node;
      else
        head.reset(node);
      tail = node;
    }
    return head.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace kx
