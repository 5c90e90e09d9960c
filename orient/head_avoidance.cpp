#include "orient/head_avoidance.h"

#include <algorithm>
#include <new>

#include "collision/assembly_check.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "orient/angle_list.h"
#include "orient/angle_section_windows.h"
#include "orient/angle_windows.h"
#include "orient/axis_angles.h"
#include "orient/holder_check.h"
#include "orient/orient_state.h"
#include "orient/path_section.h"
#include "settings/run_settings.h"

namespace kx {

namespace {

// A B below this is upright: a kept start of such an axis needs no blend.
constexpr double kUprightTilt = kAngleTol;
// The kept start of a tilted first axis turns upright over this many tool radii of chord.
constexpr double kUprightBlendRadii = 5.0;
constexpr double kUpright[3] = {0.0, 0.0, 1.0};

// A position that could not be checked counts as a collision, never as free; nothing leaves a parallel
// loop.
int checkGuarded(const AssemblyChecks& checks, const double* p, const double* axis) {
  try {
    return checks.checkToolAssembly(p, axis, nullptr);
  } catch (...) {
    return kAssemblyHitPart;
  }
}

bool isLive(const PathPointList* path, int i) {
  const std::uint8_t k = path->attrs[i].kind;
  return k != kKindGap && k != kKindHolderHit;
}

// The angles of the section's own axes, the initial C windows about them (clamped to half a turn either
// way) and the B windows reset; C made continuous along the list.
void prepareAngles(AxisAngleList* list, const PathPointList* work, const FiveAxisSettings& s) {
  for (int k = 0; k < list->count; ++k) {
    AxisAngleEntry& e = list->entries[k];
    const double* axis = work->axis(k);
    axisToAngleB(axis, &e.b);
    double c = 0.0;
    axisToAngleC(axis, &c);
    e.c = c;
    e.cLower = c - s.valueZ2;
    e.cUpper = c + s.valueZ1;
    angleWindowClampC(c, &e.cLower, &e.cUpper);
  }
  angleListBandB(list, orientState().headAvoidBTolerance);
  angleListResetB(list, s.tiltMax);
  angleListGeometryC(list, s.tiltMax);
  angleListUnwrapC(list);
}

// In path order: the index of the first point whose check is negative and its code in *code, else the
// count.
int firstCollisionInOrder(const PathPointList* work, int* code) {
  const AssemblyChecks checks = orientState().checks;
  for (int k = 0; k < work->count; ++k) {
    const int c = checkGuarded(checks, work->point(k), work->axis(k));
    if (c < 0) {
      *code = c;
      return k;
    }
  }
  return work->count;
}

// Without an angle list (no memory) or axes: the path checked point by point and cut at its first
// collision, whose code is returned; else the result so far.
int checkWholePath(PathPointList* path, const FiveAxisSettings& s, int result) {
  const int r = holderCheckSequential(path, &s.tool);
  return r < 0 ? r : result;
}

// The path ends before section s: a section that cannot be worked on cannot be shown free.
int endBefore(PathPointList* path, int s) {
  path->count = s;
  return kHeadAvoidFailed;
}

// Where the work on one section stands.
struct SectionEnd {
  enum Kind {
    kDone,    // its axes are in the path, e moved to its new end
    kReturn,  // the call returns `value`
    kRetry,   // the angle search failed and may be retried on the other holder option
    kOpen,    // nothing decided: the work list holds the section
  } kind;
  int value;
};

// The section s..e with upright axes, when they are free: kDone; kReturn when the path could not take
// them or the section could not be copied back into the work list; else kOpen.
SectionEnd tryUpright(PathPointList* path, int s, int& e, PathPointList* work, const FiveAxisSettings& settings,
                      int kind) {
  if (sectionTryVerticalAxes(settings, work, kind) == 1) {
    if (pathReplaceSection(path, s, e, work) != 1) return {SectionEnd::kReturn, endBefore(path, s)};
    e = s + work->count - 1;
    return {SectionEnd::kDone, 0};
  }
  if (pathListCopyRange(work, path, s, e) != kPathListOk) return {SectionEnd::kReturn, endBefore(path, s)};
  return {SectionEnd::kOpen, 0};
}

// The angle search over the work list's section.
struct AngleSearch {
  enum Kind {
    kFree,      // no axis collides
    kSearched,  // `r` is the search's result
    kNoMemory,
  } kind;
  int r;
};
AngleSearch searchAngles(PathPointList* work, const FiveAxisSettings& settings, int kind, FitConstraints& fit,
                         int& result, AngleListPtr& list) {
  try {
    list.reset(axisAngleListCreate(work, settings.tiltAngle, settings.tiltMax));
    if (!list) return {AngleSearch::kNoMemory, 0};
    prepareAngles(list.get(), work, settings);
    const int collides = sectionCheckParallel(work, list.get());
    // The first axis of a link or retract path that collides must move itself: no kept start.
    int sectionKind = kind;
    if (kind != 0 && list->entries[0].collision) {
      sectionKind = 0;
      result = 2;
    }
    if (!collides) return {AngleSearch::kFree, 0};
    return {AngleSearch::kSearched, avoidanceSelectMode(list.get(), settings, work, sectionKind, fit)};
  } catch (const std::bad_alloc&) {
    return {AngleSearch::kNoMemory, 0};
  }
}

// The search's axes into the work list up to its first point still colliding, or after a failed search
// the section's own points up to the first collision (none without the fallback); the whole work list
// goes into the path (its end parameters are the section's), then the path is cut after the points
// known to be free when any collide.
SectionEnd keepFreePoints(PathPointList* path, int s, int& e, PathPointList* work, const AxisAngleList* list, int r,
                          int& result) {
  int keep = work->count;
  if (r < 0) {
    result = kHeadAvoidFailed;
    if (pathListCopyRange(work, path, s, e) != kPathListOk) return {SectionEnd::kReturn, endBefore(path, s)};
    keep = 0;
    if (!orientState().headAvoidNoFallback) {
      int code = kHeadAvoidFailed;
      keep = firstCollisionInOrder(work, &code);
      result = code;
    }
  } else {
    const int n = std::min(list->count, work->count);
    for (int k = 0; k < n; ++k) {
      const AxisAngleEntry& en = list->entries[k];
      if (en.collision) {
        keep = k;
        result = kHeadAvoidFailed;
        break;
      }
      axisFromAnglesCB(work->axis(k), en.c, en.b);
    }
  }
  if (pathReplaceSection(path, s, e, work) != 1) return {SectionEnd::kReturn, endBefore(path, s)};
  if (result < 0) {
    path->count = s + keep;
    return {SectionEnd::kReturn, result};
  }
  e = s + work->count - 1;
  return {SectionEnd::kDone, 0};
}

// One pass over the live section s..e: upright axes first when asked, else the angle search and what of
// it is free. kRetry when the search failed, mayRetry holds and the holder option may change.
SectionEnd avoidSection(PathPointList* path, int s, int& e, PathPointList* work, const FiveAxisSettings& settings,
                        int kind, bool mayRetry, FitConstraints& fit, int& result) {
  OrientState& state = orientState();
  ++state.headAvoidSectionCounter;
  if (pathListCopyRange(work, path, s, e) != kPathListOk) return {SectionEnd::kReturn, endBefore(path, s)};
  if (state.headAvoidVerticalFirst) {
    const SectionEnd upright = tryUpright(path, s, e, work, settings, kind);
    if (upright.kind != SectionEnd::kOpen) return upright;
  }
  AngleListPtr list;
  const AngleSearch search = searchAngles(work, settings, kind, fit, result, list);
  if (search.kind == AngleSearch::kNoMemory) return {SectionEnd::kReturn, checkWholePath(path, settings, result)};
  if (search.kind == AngleSearch::kFree) return {SectionEnd::kDone, 0};
  if (search.r < 0 && mayRetry && !state.headAvoidNoFallback &&
      (settings.holderOption == 3 || settings.holderOption == 4))
    return {SectionEnd::kRetry, search.r};
  return keepFreePoints(path, s, e, work, list.get(), search.r, result);
}

}  // namespace

void avoidanceSetNextPathKind(std::int32_t kind) { orientState().nextPathKind = kind; }
std::int32_t avoidanceNextPathKind() { return orientState().nextPathKind; }

int pathFindLiveSection(const PathPointList* path, int from, int* first, int* last) {
  if (!path) return 0;
  int i = std::max(from, 0);
  while (i < path->count && !isLive(path, i)) ++i;
  if (i >= path->count) return 0;
  *first = i;
  while (i + 1 < path->count && isLive(path, i + 1)) ++i;
  *last = i;
  return 1;
}

int angleListFindFlaggedRun(const AxisAngleList* list, int from, int* first, int* last) {
  if (!list) return 0;
  int i = std::max(from, 0);
  while (i < list->count && !list->entries[i].collision) ++i;
  if (i >= list->count) return 0;
  *first = i;
  while (i + 1 < list->count && list->entries[i + 1].collision) ++i;
  *last = i;
  return 1;
}

int angleListCountFlaggedRuns(const AxisAngleList* list, int* flagged) {
  int runs = 0, total = 0;
  for (int from = 0, s = 0, e = 0; angleListFindFlaggedRun(list, from, &s, &e); from = e + 1) {
    ++runs;
    total += e - s + 1;
  }
  if (flagged) *flagged = total;
  return runs;
}

void angleListClearFlags(AxisAngleList* list) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) list->entries[i].collision = 0;
}

void angleListNarrowC(AxisAngleList* list, double fraction) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) {
    AxisAngleEntry& e = list->entries[i];
    const double w = e.cUpper - e.cLower;
    if (!(w > 0.0)) continue;
    e.cLower += 0.5 * fraction * w;
    e.cUpper -= 0.5 * fraction * w;
  }
}

int sectionCheckParallel(const PathPointList* section, AxisAngleList* list) {
  if (!section || !list || !section->hasAxes()) return 0;
  const int n = std::min(section->count, list->count);
  const AssemblyChecks checks = orientState().checks;
  int collides = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(|| : collides)
  for (int i = 0; i < n; ++i) {
    if (checkGuarded(checks, section->point(i), section->axis(i)) < 0) {
      list->entries[i].collision = 1;
      collides = 1;
    }
  }
  return collides;
}

int angleListCheckParallel(const PathPointList* section, AxisAngleList* list) {
  if (!section || !list) return 0;
  const int n = std::min(section->count, list->count);
  const AssemblyChecks checks = orientState().checks;
  int collides = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(|| : collides)
  for (int i = 0; i < n; ++i) {
    AxisAngleEntry& e = list->entries[i];
    double axis[3];
    axisFromAnglesCB(axis, e.c, e.b);
    if (checkGuarded(checks, section->point(i), axis) < 0) {
      e.collision = 1;
      collides = 1;
    }
  }
  return collides ? 0 : 1;
}

int sectionTryVerticalAxes(const FiveAxisSettings& settings, PathPointList* section, int pathKind) {
  if (!section || !section->hasAxes() || section->count == 0) return 0;
  const int n = section->count;
  double first[3];
  vec3Copy(first, section->axis(0));
  double tilt = 0.0;
  axisToAngleB(first, &tilt);
  for (int i = 0; i < n; ++i) vec3Copy(section->axis(i), kUpright);
  if (pathKind != 0 && tilt >= kUprightTilt) {
    // A kept start leaves its first axis and turns upright along the first stretch of the section.
    const double reach = kUprightBlendRadii * settings.tool.radius;
    double length = 0.0;
    int at = -1;
    for (int i = 1; i < n; ++i) {
      length += vec3Distance(section->point(i - 1), section->point(i));
      if (length >= reach) {
        at = i;
        break;
      }
    }
    if (at < 0) {
      for (int i = 0; i < n; ++i) vec3Copy(section->axis(i), first);
    } else {
      vec3Copy(section->axis(0), first);
      double c = 0.0;
      axisToAngleC(first, &c);
      double along = 0.0;
      for (int i = 1; i <= at && length > 0.0; ++i) {
        along += vec3Distance(section->point(i - 1), section->point(i));
        axisFromAnglesCB(section->axis(i), c, smoothStep7Blend(along, 0.0, length, tilt, 0.0));
      }
    }
  }
  const AssemblyChecks checks = orientState().checks;
  for (int i = 0; i < n; ++i)
    if (checkGuarded(checks, section->point(i), section->axis(i)) < 0) return 0;
  return 1;
}

int toolAxisAvoidHeadCollision(PathPointList* path, const FiveAxisSettings* settings, int pathKind) {
  if (!path || !settings || path->count <= 0) return 1;
  FiveAxisSettings copy = *settings;  // a retry on the other axis lasts for the rest of this call
  if (!path->hasAxes()) return checkWholePath(path, copy, 1);

  int result = 1;
  PathListPtr work(pathListCreate(path->count, true));
  if (!work) return checkWholePath(path, copy, result);
  FitConstraints fit;
  int from = 0, s = 0, e = 0;
  while (pathFindLiveSection(path, from, &s, &e)) {
    if (s == e) {
      path->attrs[s].kind = kKindGap;
      from = s + 1;
      continue;
    }
    SectionEnd end = avoidSection(path, s, e, work.get(), copy, pathKind, true, fit, result);
    if (end.kind == SectionEnd::kRetry) {
      copy.holderOption = copy.holderOption == 4 ? 3 : 4;
      end = avoidSection(path, s, e, work.get(), copy, pathKind, false, fit, result);
    }
    if (end.kind == SectionEnd::kReturn) return end.value;
    from = e + 1;
  }
  return result;
}

}  // namespace kx
