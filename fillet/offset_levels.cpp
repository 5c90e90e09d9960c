#include "fillet/offset_levels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "fillet/fillet_run_state.h"
#include "fillet/iso_curve.h"
#include "fillet/meridian.h"
#include "fillet/plane_axis.h"
#include "fillet/platform_surface.h"
#include "fillet/turn_angle.h"
#include "geom/curve_list.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/segment3d.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"
#include "macro/path_emitter.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Room of a traced half-curve; it grows past it.
constexpr int kHalfCapacity = 1000;
// Room of the shroud-side list of a complete run.
constexpr int kShroudListCapacity = 500;
// A half-curve step longer than this share of its end-to-end distance is a jump to another part of the
// blade: the level is refused.
constexpr double kContinuityJump = 0.3;
// The platform is extended beyond the blade's box by the cutter radius and this much.
constexpr double kBladeBoxMargin = 1.0;
// The smallest pass step: below it the level count is unbounded.
constexpr double kMinStep = kGeomTol;
// The blade's radial grid: columns, rows and first capacity of a cell, as the driver makes it.
constexpr int kBucketColumns = 50;
constexpr int kBucketRows = 50;
constexpr int kBucketCapacity = 100;

// One level between its preparation on the driver's thread and its append: the offset, extended
// platform copy (null when the copy failed) and the two halves, each written by its own task.
struct LevelWork {
  PlatformPtr platform;
  PathListPtr half[2];
};

// The platform offset by d over the blade's width and a margin: a ruled platform's offset moves only its boundaries,
// and a twisted one's rulings between them sag off the true offset with the square of their length. 1; -1.
int offsetOverBlade(PlatformSurface* p, double d, const FacetModel* blade, double margin) {
  if (std::fabs(d) >= kGeomTol) platformNarrow(p, blade->boxMin[1] - margin, blade->boxMax[1] + margin);
  return platformOffset(p, d);
}

// The platform copy offset by d and extended past the blade's box (in the blade's current frame). A
// failed offset or extension drops the copy: a level traced on the platform as it was would lie at the
// wrong distance from it, so the level fails (nothing is traced on it).
void prepareLevel(const PlatformSurface* platform, double d, const FacetModel* blade, LevelWork& w) {
  w.platform.reset(platformCopy(platform));
  w.half[0].reset(pathListCreate(kHalfCapacity, true));
  w.half[1].reset(pathListCreate(kHalfCapacity, true));
  if (!w.platform) return;
  const double m = (blade->cutter ? blade->cutter->radius : 0.0) + kBladeBoxMargin;
  if (offsetOverBlade(w.platform.get(), d, blade, m) < 0 ||
      platformExtend(w.platform.get(), blade->boxMin[2] - m, blade->boxMax[2] + m, blade->boxMin[1] - m,
                     blade->boxMax[1] + m) < 0)
    w.platform.reset();
}

// Half h (0: direction +1, 1: direction -1) by the tracer of the platform's kind; another kind traces
// nothing. Writes only its own list; never throws.
void traceHalf(LevelWork& w, int h, const FacetModel* blade, const RadialBucketGrid* buckets, TraceTeam& team) {
  PathPointList* out = w.half[h].get();
  const int dir = h == 0 ? 1 : -1;
  const PlatformSurface* p = w.platform.get();
  if (out) {
    try {
      if (p && p->kind == 1)
        isoCurveTraceRotational(out, p, blade, buckets, dir, &team);
      else if (p && p->kind == 2)
        isoCurveTracePlanar(out, p, blade, dir, &team);
      else
        out->count = 0;
    } catch (...) {
      out->count = 0;
    }
  }
}

// Every half of the levels as a task of one team, each into its own list; the tracer's station
// samples run as tasks of the same team.
void traceLevels(std::vector<LevelWork>& work, const FacetModel* blade, const RadialBucketGrid* buckets) {
  const int n = 2 * static_cast<int>(work.size());
  TraceTeam team;
#pragma omp parallel default(shared)
#pragma omp single
  for (int k = 0; k < n; ++k) {
#pragma omp task default(shared) firstprivate(k)
    traceHalf(work[static_cast<std::size_t>(k / 2)], k % 2, blade, buckets, team);
  }
}

// The level's halves tested, joined, sent and appended as a pair: 1; -1 with nothing appended.
int appendLevel(LevelWork& w, CurveList* levels) {
  PathPointList* a = w.half[0].get();
  PathPointList* b = w.half[1].get();
  if (!w.platform || !a || !b || !offsetCurveIsContinuous(a) || !offsetCurveIsContinuous(b)) return -1;
  offsetLevelJoinEnds(a, b, w.platform.get(), 1);
  if (curveListAppendCopy(levels, a) < 0) return -1;
  if (curveListAppendCopy(levels, b) < 0) {
    curveListRemoveAt(levels, levels->count - 1);
    return -1;
  }
  return 1;
}

// The last pair of the list moved to its front, in its order.
void moveLastPairToFront(CurveList* list) {
  const int n = list->count;
  if (n < 2) return;
  std::rotate(list->curves.get(), list->curves.get() + n - 2, list->curves.get() + n);
  std::rotate(list->values.get(), list->values.get() + n - 2, list->values.get() + n);
  std::rotate(list->keys.get(), list->keys.get() + n - 2, list->keys.get() + n);
  std::rotate(list->secondValues.get(), list->secondValues.get() + n - 2, list->secondValues.get() + n);
}

// A copy of the first level (entries 0 and 1, with their values and keys) in front of it. 1; -1.
int copyFirstLevelToFront(CurveList* list) {
  if (list->count < 2) return 1;
  if (curveListInsertCopy(list, list->curves[1].get(), 0, list->values[1], list->keys[1]) < 0) return -1;
  // The old entry 0 is now entry 1.
  if (curveListInsertCopy(list, list->curves[1].get(), 0, list->values[1], list->keys[1]) < 0) {
    curveListRemoveAt(list, 0);
    return -1;
  }
  return 1;
}

// One level at the segment where a half enters (or leaves) its valid part: i and i + step the gap and
// the valid point of a, j and j + step those of b.
void joinAt(PathPointList* a, int i, int ia, PathPointList* b, int j, int jb, const PlatformSurface* platform) {
  double pa[3], pb[3], m[3];
  segmentSegmentDistance(a->point(i), a->point(ia), b->point(j), b->point(jb), pa, pb);
  vec3LinearCombination(0.5, pa, 0.5, pb, m);
  if (platform && platform->kind == 1 && platform->meridian) {
    double rz[2], dir[3];
    if (meridianEvaluate(platform->meridian.get(), a->params[ia], rz) >= 0) {
      const double rho = pointRadialFoot(platform, m, dir);
      if (rho >= kGeomTol) vec3AddScaled(m, rz[0] - rho, dir, m);
    }
  }
  vec3Copy(a->point(i), m);
  vec3Copy(b->point(j), m);
  a->attrs[i].kind = kKindNormal;
  b->attrs[j].kind = kKindNormal;
  // The gap's placeholder axis would point the tool at the blade on one end of the level: the joined
  // point takes the mean of its two valid neighbours' axes.
  if (a->axes && b->axes) {
    double sum[3], mean[3];
    vec3LinearCombination(1.0, a->axis(ia), 1.0, b->axis(jb), sum);
    if (vec3NormalizeChecked(sum, mean) < 0) vec3Copy(mean, a->axis(ia));
    vec3Copy(a->axis(i), mean);
    vec3Copy(b->axis(j), mean);
  }
}

// The first gap followed by a valid point, or -1.
int gapBeforeValid(const PathPointList* c) {
  for (int i = 0; i + 1 < c->count; ++i)
    if (c->attrs[i].kind == kKindGap && c->attrs[i + 1].kind != kKindGap) return i;
  return -1;
}

// The last gap preceded by a valid point, or -1.
int gapAfterValid(const PathPointList* c) {
  for (int k = c->count - 1; k >= 1; --k)
    if (c->attrs[k].kind == kKindGap && c->attrs[k - 1].kind != kKindGap) return k;
  return -1;
}

int joinEnds(PathPointList* a, PathPointList* b, const PlatformSurface* platform) {
  const int i = gapBeforeValid(a), j = gapBeforeValid(b);
  if (i < 0 || j < 0) return -1;
  joinAt(a, i, i + 1, b, j, j + 1, platform);
  const int k = gapAfterValid(a), l = gapAfterValid(b);
  if (k < 0 || l < 0) return -1;
  joinAt(a, k, k - 1, b, l, l - 1, platform);
  return 1;
}

// The blade into (or out of) a frame; see bladeModelTransform.
int moveBlade(FilletRunState& s, const Mat4& m, double r, int rebuildGrid) {
  return bladeModelTransform(s, s.bladeModelLocal.get(), &m, r, rebuildGrid) < 0 ? -1 : 1;
}

// A level of a complete run between the hub and the shroud level: the base platform moved from the
// anchor station to the table's station at c, blended toward that station's plane by the weight, and
// traced in its frame. -1 when the move, the blend, a frame change of the blade or the level fails:
// nothing is traced on a platform whose move failed.
int blendedLevel(FilletRunState& s, const PlatformSurface* base, AxisTable* table, const Plane* anchor, double c,
                 double weight, CurveList* out, double r) {
  if (axisTableEvaluate(table, c) < 0) return -1;
  Mat4 move;
  if (stationTransform(anchor, &table->current, &move) < 0) return -1;
  PlatformPtr p(platformCopy(base));
  if (!p || platformTransform(p.get(), &move) < 0 || platformBlendToPlane(p.get(), &table->current, weight) < 0)
    return -1;
  const bool rotational = p->kind == 1;
  if (rotational && moveBlade(s, p->calcToLocal, r, 1) < 0) return -1;
  const int built = offsetLevelBuild(s, p.get(), out, 0.0);
  if (rotational && moveBlade(s, p->localToCalc, r, 0) < 0) return -1;
  return built;
}

int hubOnly(const FilletRunState& s, CurveList* levels, double r, double step, int sign) {
  const CycleParameters& cp = cycleParameters();
  const FacetModel* blade = s.bladeModelLocal.get();
  if (!levels || !s.hubPlatform || !blade || !(step >= kMinStep)) return -1;
  const double o = cp.aufmassHori + r - cp.aufmass;
  const int n = offsetLevelCount(cp.stockWidth, step);
  if (n < 0) return -1;

  // The distances in the order the levels are appended; stock levels poll the stop before them.
  struct Planned {
    double d;
    bool stock;
  };
  std::vector<Planned> plan;
  for (int i = 0; i < n; ++i) plan.push_back({(o + i * step) * sign, true});
  const int c = cp.entryPathCt;
  const bool inverted = cp.invertStep != 0;
  if (c != 0) {
    const double lateral = cp.entryLateral;
    const double e = lateral > -kGeomTol ? lateral / c : step;
    const bool shaped = cp.entryTypLateral != 0 && std::fabs(lateral) >= kGeomTol;
    const double w = cp.stockWidth + o;
    for (int j = 1; j <= c; ++j) {
      const double ej = e * j;
      double d;
      if (!inverted)
        d = shaped ? w + lateral - (lateral - ej) * (lateral - ej) / lateral : w + ej;
      else
        d = shaped ? o + ej * ej / lateral : o + ej;
      plan.push_back({d * sign, false});
    }
  }

  // Offsets and extensions on this thread (the meridian offset is not reentrant); every level passes
  // the same blade steps to the turn-angle limit.
  pathTurnAngleSetLimit(blade->maxStep, blade->clearance);
  std::vector<LevelWork> work(plan.size());
  for (std::size_t k = 0; k < plan.size(); ++k) prepareLevel(s.hubPlatform.get(), plan[k].d, blade, work[k]);
  traceLevels(work, blade, s.bladeBuckets.get());

  // In level order, as if each level were traced only after the one before it was appended.
  bool copied = false;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (plan[k].stock) {
      if (checkAbort() != 0) return -2;
    } else if (inverted && !copied) {
      if (copyFirstLevelToFront(levels) < 0) return -1;
      copied = true;
    }
    if (appendLevel(work[k], levels) < 0) return -1;
    // The inverted entry levels go to the front: the list then begins with the last of them.
    if (!plan[k].stock && inverted) moveLastPairToFront(levels);
  }
  if (c != 0 && inverted && !copied && copyFirstLevelToFront(levels) < 0) return -1;
  return 1;
}

// The shroud's offset of the distance o toward the passage. A rotational shroud closes the passage from outside on
// either side of its axis: it moves toward the axis, whatever sign a planar or ruled hub on the axis's other side
// gives the offsets. A planar or ruled one moves along the normal its boundaries give (the first boundary's tangent
// across to the second, as the offset forms it), which the file's orientation of the sheet decides: the hub level
// tells which way is in.
double shroudOffset(const PlatformSurface& shroud, const PathPointList* hubLevel, double o, int sign) {
  if (shroud.kind == 1) return -o;
  if (shroud.kind != 2 || !shroud.boundaryA || !shroud.boundaryB || !hubLevel) return -sign * o;
  const Polyline3D* a = shroud.boundaryA.get();
  const Polyline3D* b = shroud.boundaryB.get();
  int in = 0;
  while (in < hubLevel->count && hubLevel->attrs[in].kind == kKindGap) ++in;
  if (in == hubLevel->count) in = -1;
  double t[3], pb[3], across[3], n[3], toHub[3];
  if (in < 0 || a->count < 1 || polylineTangent(a, a->params[0], t) < 0 || polylineEvaluate(b, a->params[0], pb) < 0)
    return -sign * o;
  vec3Sub(pb, a->point(0), across);
  if (vec3UnitCross(t, across, n) != 0) return -sign * o;
  vec3Sub(hubLevel->point(in), a->point(0), toHub);
  return vec3Dot(n, toHub) > 0.0 ? o : -o;
}

int hubAndShroud(FilletRunState& s, CurveList* levels, double r, double step, int sign) {
  const CycleParameters& cp = cycleParameters();
  const PlatformSurface* hub = s.hubPlatform.get();
  const PlatformSurface* shroud = s.shroudPlatform.get();
  if (!hub || !shroud || (hub->kind != 2 && shroud->kind != 2)) return -1;
  if (!levels || !s.bladeModelLocal || !(step >= kMinStep)) return -1;
  CurveListPtr shroudSide(curveListCreate(kShroudListCapacity));
  if (!shroudSide) return -1;
  const double o = cp.aufmassHori + r - cp.aufmass;
  const double o1 = cp.shroudSide != 0 ? o : 0.0;
  s.levelPlanes.reset();

  const double d1 = o1 * sign;
  const int first = levels->count;
  if (offsetLevelBuild(s, s.hubPlatform.get(), levels, d1) < 0) return -1;
  if (hub->kind == 1 && moveBlade(s, hub->localToCalc, r, 1) < 0) return -1;
  const double d2 = shroudOffset(*shroud, levels->curves[first].get(), o1, sign);
  if (shroud->kind == 1 && moveBlade(s, shroud->calcToLocal, r, 1) < 0) return -1;
  if (offsetLevelBuild(s, s.shroudPlatform.get(), shroudSide.get(), d2) < 0) return -1;
  if (shroud->kind == 1 && moveBlade(s, shroud->localToCalc, r, 1) < 0) return -1;

  // The stations: where the first hub and shroud levels' planes cross the x axis, with their normals.
  Plane pa, pb;
  if (curvePairPlane(levels->curves[first].get(), levels->curves[first + 1].get(), &pa) < 0 ||
      curvePairPlane(shroudSide->curves[0].get(), shroudSide->curves[1].get(), &pb) < 0)
    return -1;
  s.levelPlanes = std::make_unique<LevelPlanes>(LevelPlanes{pa, pb});
  const double xy[4] = {pa.point[0], pa.point[1], pb.point[0], pb.point[1]};
  const double z[2] = {0.0, 0.0};
  AxisTablePtr table(axisTableCreate(pa.normal, pb.normal, xy, z, 2));
  if (!table) return -1;
  const double span = table->last.value - table->first.value;
  int m = offsetLevelCount(span, step);
  if (m < 0) {
    messageFormatInt(message_level::kError, "* Error: more than %d levels between hub and shroud", kMaxLevelCount);
    return -1;
  }
  // Even, so that the middle station lies on a level.
  m += m % 2;
  const double sStep = span / m;
  const double half = span / 2.0;

  PlatformPtr hubBase(platformCopy(hub));
  PlatformPtr shroudBase(platformCopy(shroud));
  if (!hubBase || !shroudBase) return -1;
  // The blended levels lie on these: an offset that failed would put them at the wrong distance.
  const FacetModel* blade = s.bladeModelLocal.get();
  const double margin = (blade->cutter ? blade->cutter->radius : 0.0) + kBladeBoxMargin;
  if (offsetOverBlade(hubBase.get(), d1, blade, margin) < 0 || offsetOverBlade(shroudBase.get(), d2, blade, margin) < 0)
    return -1;
  for (int k = 1;; ++k) {
    const double c = k * sStep;
    if (!(c < half + sStep - kGeomTol)) break;
    const double at = std::min(c, half);
    if (blendedLevel(s, hubBase.get(), table.get(), &table->first, at, at / half, levels, r) < 0) return -1;
  }
  for (int k = 1;; ++k) {
    const double c = span - k * sStep;
    if (!(c > half + kGeomTol)) break;
    if (blendedLevel(s, shroudBase.get(), table.get(), &table->last, c, (span - c) / half, shroudSide.get(), r) < 0)
      return -1;
  }
  // The shroud side from the middle outward: the list runs from the hub level to the shroud level.
  for (int i = shroudSide->count - 2; i >= 0; i -= 2) {
    if (curveListAppendCopy(levels, shroudSide->curves[i].get()) < 0) return -1;
    if (curveListAppendCopy(levels, shroudSide->curves[i + 1].get()) < 0) {
      curveListRemoveAt(levels, levels->count - 1);
      return -1;
    }
  }
  // No entry levels: beyond the shroud level they would lie in the shroud, and the passage is cut already.
  return 1;
}

}  // namespace

int offsetLevelCount(double span, double step) {
  if (!(step >= kMinStep)) return -1;
  const double n = std::trunc(span / step) + 1.0;
  if (!(n <= kMaxLevelCount)) return -1;
  return n < 0.0 ? 0 : static_cast<int>(n);
}

int offsetCurvesHubOnly(const FilletRunState& s, CurveList* levels, double r, double step, int sign) {
  try {
    return hubOnly(s, levels, r, step, sign);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int offsetCurvesHubAndShroud(FilletRunState& s, CurveList* levels, double r, double step, int sign) {
  try {
    return hubAndShroud(s, levels, r, step, sign);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int offsetLevelBuild(const FilletRunState& s, PlatformSurface* platform, CurveList* levels, double d) {
  const FacetModel* blade = s.bladeModelLocal.get();
  if (!platform || !levels || !blade) return -1;
  try {
    pathTurnAngleSetLimit(blade->maxStep, blade->clearance);
    std::vector<LevelWork> work(1);
    prepareLevel(platform, d, blade, work[0]);
    traceLevels(work, blade, s.bladeBuckets.get());
    return appendLevel(work[0], levels);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int offsetLevelJoinEnds(PathPointList* a, PathPointList* b, const PlatformSurface* platform, int send) {
  if (!a || !b) return -1;
  const int joined = joinEnds(a, b, platform);
  // Every level reaches the host, joined or not.
  if (send) {
    pathSendAuxContour(a, 1);
    pathSendAuxContour(b, 1);
  }
  return joined;
}

int offsetCurveIsContinuous(const PathPointList* curve) {
  if (!curve) return 0;
  int f = -1, l = -1;
  for (int i = 0; i < curve->count; ++i)
    if (curve->attrs[i].kind != kKindGap) {
      if (f < 0) f = i;
      l = i;
    }
  if (f < 0) return 0;
  const double limit = kContinuityJump * vec3Distance(curve->point(f), curve->point(l));
  for (int i = f + 1; i <= l; ++i)
    if (vec3Distance(curve->point(i - 1), curve->point(i)) > limit) return 0;
  return 1;
}

void pathSendAuxContour(const PathPointList* curve, int dropGaps) {
  if (!curve) return;
  try {
    std::vector<double> points;
    points.reserve(3 * static_cast<std::size_t>(curve->count));
    for (int i = 0; i < curve->count; ++i) {
      const std::uint8_t kind = curve->attrs[i].kind;
      if (kind == kKindRemoved || (dropGaps && kind == kKindGap)) continue;
      points.insert(points.end(), curve->point(i), curve->point(i) + 3);
    }
    emitNcSendAuxContour(points.data(), static_cast<int>(points.size() / 3), "", "", "");
  } catch (const std::bad_alloc&) {
    // The contour only informs the host: the level itself stays.
  }
}

double pointRadialFoot(const PlatformSurface* platform, const double p[3], double dir[3]) {
  double w[3], foot[3], v[3];
  vec3Sub(p, platform->origin, w);
  vec3AddScaled(platform->origin, vec3Dot(w, platform->direction), platform->direction, foot);
  vec3Sub(p, foot, v);
  const double len = vec3Length(v);
  if (len >= kGeomTol) vec3Scale(1.0 / len, v, dir);
  return len;
}

int curvePairPlane(const PathPointList* a, const PathPointList* b, Plane* out) {
  if (!a || !b || !out) return -1;
  try {
    // Out along the first half and back along the second: the level as one loop, whose plane the fit takes.
    std::vector<double> points;
    for (int i = 0; i < a->count; ++i)
      if (a->attrs[i].kind != kKindGap) points.insert(points.end(), a->point(i), a->point(i) + 3);
    for (int i = b->count - 1; i >= 0; --i)
      if (b->attrs[i].kind != kKindGap) points.insert(points.end(), b->point(i), b->point(i) + 3);
    return planeFromPoints(out, points.data(), static_cast<int>(points.size() / 3));
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int stationTransform(const Plane* from, const Plane* to, Mat4* out) {
  Mat4 fromFrame, fromInverse, toFrame, toInverse;
  if (frameFromOriginAxis(from->point, from->normal, fromFrame, fromInverse) != 1 ||
      frameFromOriginAxis(to->point, to->normal, toFrame, toInverse) != 1)
    return -1;
  mat4Multiply(fromInverse, toFrame, *out);
  return 1;
}

int bladeModelTransform(FilletRunState& s, FacetModel* model, const Mat4* m, double r, int rebuildGrid) {
  if (!model || !m) return -1;
  if (TriangleMesh* mesh = model->mesh) {
    for (int i = 0; i < mesh->count; ++i) {
      double* t = mesh->items[static_cast<std::size_t>(i)].data();
      for (int v = 0; v < 3; ++v) {
        double q[3];
        mat4TransformPoint(t + 3 * v, *m, q);
        vec3Copy(t + 3 * v, q);
      }
    }
  }
  const int prepared = facetModelPrepare(model);
  if (prepared < 0) return -1;
  if (!rebuildGrid) return prepared;
  s.bladeBuckets.reset(radialBucketGridCreate(kBucketColumns, kBucketRows, kBucketCapacity));
  const double axisPoint[3] = {0.0, 0.0, 0.0};
  if (!s.bladeBuckets) return prepared;
  const int filled = radialBucketGridFill(s.bladeBuckets.get(), axisPoint, model->mesh, r);
  if (filled < 0) {
    s.bladeBuckets.reset();
    return prepared;
  }
  return filled;
}

}  // namespace kx
