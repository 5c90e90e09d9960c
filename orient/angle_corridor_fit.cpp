#include "orient/angle_corridor_fit.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "geom/alloc_hook.h"
#include "geom/path_edit.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "orient/angle_windows.h"
#include "orient/corridor.h"
#include "orient/corridor_fit.h"
#include "orient/orient_state.h"
#include "orient/path_section.h"

namespace kx {

namespace {

// Neighbouring points closer than this in parameter or position give the fitter no slope to work with.
constexpr double kDistinctTol = kParamTol;
// Unwrapping and clamping move window ends by whole turns; a window of exactly one turn may come out wider
// by rounding, and must still pass.
constexpr double kTurnSlack = 1e-9;
// A fitted C that turns faster than this per unit of parameter gets its midpoint tested.
constexpr double kCSlopeCheck = 0.0651;
// The free-form fitter's chord tolerance and smallest distance between shifted samples.
constexpr double kFreeFormEps = 0.05;
constexpr double kFreeFormMinDist = 100.0;
// Start direction components below this give no start direction.
constexpr double kDirectionSet = kAngleTol;
// Densification steps below this would insert without end.
constexpr double kMinDensifyStep = kParamTol;

double lerp(double a, double b, double s) { return a + (b - a) * s; }

double& angleOf(AxisAngleEntry& e, FitAngle which) { return which == FitAngle::b ? e.b : e.c; }

void removeEntry(AxisAngleList* list, int index) {
  for (int i = index; i + 1 < list->count; ++i) list->entries[i] = list->entries[i + 1];
  --list->count;
}

// Either the free-form fitter of the slot, with its call dumps, or the classic fitter. The corridor is in
// degrees; y0 is the first entry's angle in radians. The fitter's answer.
int runFitter(FreeLineCorridor& corridor, const FitConstraints& fit, FitAngle which, double y0, double target) {
  AngleFitModes& modes = orientState().angleFit;
  if (!modes.freeFormFit)
    return freeLineFit(corridor.param.get(), corridor.lower.get(), corridor.upper.get(), corridor.value.get(),
                       corridor.count, fit.keepStart);
  const bool hasStart =
      std::fabs(fit.startDirection[0]) >= kDirectionSet || std::fabs(fit.startDirection[1]) >= kDirectionSet;
  const double ys = y0 / kDegToRad, ye = target / kDegToRad;
  if (which == FitAngle::b)
    freeLineCorridorWriteCall(&corridor, "zltop", ys, ye, fit.startDirection, kFreeFormEps, kFreeFormMinDist);
  // An empty slot answers as a fit that found nothing.
  const int r = modes.freeFormFitter ? modes.freeFormFitter(&corridor, static_cast<std::uint16_t>(fit.startActive), ys,
                                                            hasStart ? fit.startDirection : nullptr, ye, nullptr,
                                                            kFreeFormEps, kFreeFormMinDist)
                                     : 0;
  if (r < 1) {
    ++modes.freeFormFailures;
    freeLineCorridorWriteCall(&corridor, "zltop" + std::to_string(modes.freeFormFailures), ys, ye, fit.startDirection,
                              kFreeFormEps, kFreeFormMinDist);
  }
  return r;
}

// Builds the corridor from the columns, applies and clears the end constraint, fits in degrees and writes
// the result back. The fit's result as the fits give it.
int fitColumns(AxisAngleList* list, PathPointList* section, FitConstraints& fit, FitAngle which, const double* lo,
               const double* hi, const double* val) {
  const int n = list->count;
  CorridorPtr corridor(freeLineCorridorCreate(n));
  if (!corridor) return -1;
  FreeLineCorridor& c = *corridor;
  for (int i = 0; i < n; ++i) {
    c.param[i] = list->entries[i].param;
    c.lower[i] = lo[i];
    c.upper[i] = hi[i];
    c.value[i] = val[i];
  }
  std::int32_t& endFlag = which == FitAngle::b ? fit.endB : fit.endC;
  if (endFlag && n > 0) {
    // The last window becomes symmetric about the value, with the smaller margin.
    const int k = n - 1;
    const double d = std::fmin(c.upper[k] - c.value[k], c.value[k] - c.lower[k]);
    if (d >= 0.0) {
      c.lower[k] = c.value[k] - d;
      c.upper[k] = c.value[k] + d;
    }
  }
  endFlag = 0;
  const double target = n > 0 ? (c.lower[n - 1] + c.upper[n - 1]) / 2.0 : 0.0;
  const double y0 = n > 0 ? val[0] : 0.0;
  freeLineCorridorScale(&c, kRadToDeg);
  int r = runFitter(c, fit, which, y0, target);
  freeLineCorridorScale(&c, kDegToRad);
  if (r == 0)
    r = -1;
  else if (r > 0)
    r = 1;
  if (angleCorridorWriteBack(list, section, c, which) != 1) return -1;
  return r;
}

}  // namespace

int sectionParamsDistinct(const PathPointList* section) {
  if (!section) return 0;
  for (int i = 1; i < section->count; ++i) {
    if (std::fabs(section->params[i] - section->params[i - 1]) < kDistinctTol) return 0;
    if (pointDist3(section->point(i), section->point(i - 1)) < kDistinctTol) return 0;
  }
  return 1;
}

int angleWindowsWithinTurn(const double* lo, const double* hi, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i)
    if (hi[i] - lo[i] > kTwoPi + kTurnSlack) return 0;
  return 1;
}

int angleListCheckCSlope(const AxisAngleList* list, const PathPointList* section) {
  const int n = list->count < section->count ? list->count : section->count;
  for (int i = 1; i < n; ++i) {
    const AxisAngleEntry& a = list->entries[i - 1];
    const AxisAngleEntry& b = list->entries[i];
    if (!(std::fabs(b.c - a.c) > kCSlopeCheck * std::fabs(b.param - a.param))) continue;
    double mid[3];
    vec3LinearCombination(0.5, section->point(i - 1), 0.5, section->point(i), mid);
    if (!anglePositionFree(mid, (a.c + b.c) / 2.0, (a.b + b.b) / 2.0)) return -2;
  }
  return 1;
}

int angleCorridorWriteBack(AxisAngleList* list, PathPointList* section, const FreeLineCorridor& corridor,
                           FitAngle which) {
  if (!list || !section) return -1;
  const int m = corridor.count;
  int added = 0;
  for (int k = 0; k < m; ++k) added += corridor.flag[k] == 1 ? 1 : 0;
  if (list->count != m - added || section->count != m - added) return -1;
  for (int k = 0; k < m; ++k) {
    if (corridor.flag[k] != 1) continue;
    const double t = corridor.param[k];
    const int sectionCount = section->count, listCount = list->count;
    double axis[3];
    // Only a point actually added counts: one within 1e-5 of t is reported as success too.
    if (sectionInsertAt(section, t, axis) != 1 || section->count != sectionCount + 1) return -1;
    const int at = pathListLastInsertIndex();
    const int li = axisAngleListInsert(list, t, nullptr);
    if (at != k || li != k || list->count != listCount + 1) {
      if (li >= 0) removeEntry(list, li);
      pathListRemoveRange(section, at, at);
      return -1;
    }
    angleOf(list->entries[k], which) = corridor.value[k];
  }
  const bool axes = section->hasAxes();
  for (int k = 0; k < m; ++k) {
    AxisAngleEntry& e = list->entries[k];
    angleOf(e, which) = corridor.value[k];
    if (axes) axisFromAnglesCB(section->axis(k), e.c, e.b);
  }
  return 1;
}

int angleCorridorFitB(AxisAngleList* list, PathPointList* section, FitConstraints& fit) {
  if (!list || !section || list->count != section->count || !sectionParamsDistinct(section)) return -1;
  const int n = list->count;
  auto lo = tryAllocArray<double>(static_cast<std::size_t>(n > 0 ? n : 1));
  auto hi = tryAllocArray<double>(static_cast<std::size_t>(n > 0 ? n : 1));
  auto val = tryAllocArray<double>(static_cast<std::size_t>(n > 0 ? n : 1));
  if (!lo || !hi || !val) return -1;
  for (int i = 0; i < n; ++i) {
    lo[i] = list->entries[i].bLower;
    hi[i] = list->entries[i].bUpper;
    val[i] = list->entries[i].b;
  }
  return fitColumns(list, section, fit, FitAngle::b, lo.get(), hi.get(), val.get());
}

int angleCorridorFitCCore(AxisAngleList* list, PathPointList* section, FitConstraints& fit) {
  if (!list || !section) return -1;
  if (list->count == 0) return 1;
  if (list->count != section->count || !sectionParamsDistinct(section)) return -1;
  const auto lo = angleListColumn(list, AngleColumn::cLower);
  const auto hi = angleListColumn(list, AngleColumn::cUpper);
  const auto val = angleListColumn(list, AngleColumn::c);
  if (!lo || !hi || !val) return -1;
  if (!angleWindowsWithinTurn(lo.get(), hi.get(), list->count)) return -1;
  const int r = fitColumns(list, section, fit, FitAngle::c, lo.get(), hi.get(), val.get());
  if (r == 1 && angleListCheckCSlope(list, section) != 1) return -2;
  return r;
}

int angleCorridorFitC(AxisAngleList* list, PathPointList* section, FitConstraints& fit, double /*limit*/, double step) {
  int r = angleCorridorFitCCore(list, section, fit);
  if (r < 0) return r;
  if (!section->hasAxes() || !(step >= kMinDensifyStep)) return r;
  const double cosStep = std::cos(step);
  const bool testing = orientState().angleFit.positionTesting != 0;
  for (int i = 1; i < section->count; ++i) {
    if (section->attrs[i - 1].kind != kKindNormal || section->attrs[i].kind != kKindNormal) continue;
    const double d = vec3Dot(section->axis(i - 1), section->axis(i));
    if (!(d <= cosStep)) continue;
    const int k = static_cast<int>(safeAcos(d) / step) + 1;
    // Copies: the insertions move the entries.
    const AxisAngleEntry e0 = list->entries[i - 1];
    const AxisAngleEntry e1 = list->entries[i];
    const double c1 = angleTurnNear(e1.c, e0.c);
    double lo1 = e1.cLower, hi1 = e1.cUpper;
    angleWindowTurnNear(&lo1, &hi1, e0.cLower, e0.cUpper);
    int inserted = 0;
    for (int j = 1; j < k; ++j) {
      const double s = static_cast<double>(j) / k;
      const double t = lerp(e0.param, e1.param, s);
      const double b = lerp(e0.b, e1.b, s), c = lerp(e0.c, c1, s);
      double axis[3];
      axisFromAnglesCB(axis, c, b);
      if (pathListInsertAtParam(section, t, kDistinctTol) != 1) continue;
      const int at = pathListLastInsertIndex();
      vec3Copy(section->axis(at), axis);
      const int tilt =
          testing ? orientState().checks.avoidByTilt(section->point(at), section->axis(at), 1, 0, nullptr, 0) : 0;
      const int li = axisAngleListInsert(list, t, axis);
      if (li != at) {
        if (li >= 0) removeEntry(list, li);
        pathListRemoveRange(section, at, at);
        return -1;
      }
      AxisAngleEntry& e = list->entries[li];
      e.cLower = lerp(e0.cLower, lo1, s);
      e.cUpper = lerp(e0.cUpper, hi1, s);
      e.c = angleTurnNear(e.c, c);  // the turn of its neighbours, not atan2's
      ++inserted;
      r = tilt;
      if (tilt < 0) return -1;
    }
    i += inserted;
  }
  return r;
}

}  // namespace kx
