// The mode switch and the four strategies of the head avoidance: global or selective windows of B or of C,
// the corridor fit through them, and the re-check of the fitted axes.
#include <cmath>

#include "collision/assembly_check.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/vec3.h"
#include "orient/angle_corridor_fit.h"
#include "orient/angle_list.h"
#include "orient/angle_section_windows.h"
#include "orient/angle_windows.h"
#include "orient/axis_angles.h"
#include "orient/corridor_fit.h"
#include "orient/head_avoidance.h"
#include "orient/orient_state.h"
#include "settings/run_settings.h"

namespace kx {

namespace {

constexpr int kMessageLevel = message_level::kError;
constexpr double kHalfPi = 1.5707963267948966;
// Densification step of the C fits: neighbouring axes further apart get points between them.
constexpr double kCFitStep = 0.035;
// The C windows narrowed by this fraction of their width when no fit passes through them.
constexpr double kNarrowFraction = 0.1;
// A kept start may turn the first axis by no more than about 10 degrees (cosine).
constexpr double kStartTurnCos = 0.9848;
// Divergence of the selective search: the flagged count may grow only in the first passes, the passes are
// bounded, and from the second pass on at most a sixth of the entries may be flagged.
constexpr int kGrowthPasses = 5;
constexpr int kMaxPasses = 20;
constexpr int kFlaggedShare = 6;
constexpr int kMaxRunsC = 20;
// Entries between two window searches inside a flagged run.
constexpr int kSearchStride = 10;

// The lowest index whose fitted axis (from the entry's C and B) collides, else the count. The checks
// run in parallel: each is independent, and the lowest index does not depend on their order.
int firstFittedCollision(const PathPointList* section, const AxisAngleList* list) {
  const int n = list->count < section->count ? list->count : section->count;
  const AssemblyChecks checks = orientState().checks;
  int first = n;
#pragma omp parallel for schedule(dynamic, 1) reduction(min : first)
  for (int k = 0; k < n; ++k) {
    const AxisAngleEntry& e = list->entries[k];
    double axis[3];
    axisFromAnglesCB(axis, e.c, e.b);
    int code = kAssemblyHitPart;
    try {
      code = checks.checkToolAssembly(section->point(k), axis, nullptr);
    } catch (...) {
      code = kAssemblyHitPart;  // not checked is not free
    }
    if (code < 0 && k < first) first = k;
  }
  return first;
}

void message(int id, const char* text) { messageNumberValue(kMessageLevel, id, text, 0.0); }

bool repairAllowed(const FiveAxisSettings& s, FitAngle which) {
  return s.holderOption == (which == FitAngle::b ? 3 : 4);
}

// The fits' start and end constraints from the path kind: bit 1 keeps the start (angle of the first
// entry, direction toward the second axis), bit 2 constrains the end.
bool setConstraints(FitAngle which, const AxisAngleList* list, const PathPointList* section, int pathKind,
                    FitConstraints& fit) {
  const bool keepStart = (pathKind & 1) != 0 && list->count > 0 && section->count >= 2;
  fit.keepStart = keepStart ? 1 : 0;
  if (keepStart) {
    const double step = section->params[1] - section->params[0];
    if (which == FitAngle::b)
      fitStartConstraintB(fit, 1, section->axis(1), list->entries[0].b, step);
    else
      fitStartConstraintC(fit, 1, section->axis(1), list->entries[0].c, step);
  } else {
    fitStartConstraintB(fit, 0, nullptr, 0.0, 0.0);
  }
  if (pathKind & 2) {
    if (which == FitAngle::b)
      fitEndConstraintB(fit, 1);
    else
      fitEndConstraintC(fit, 1);
  }
  return keepStart;
}

// The window of one entry for the selective search. 1 found, 0 failed; the entry's state says the same.
int searchEntryWindow(FitAngle which, AxisAngleEntry& e, const double* point, const FiveAxisSettings& s) {
  bool found = false;
  if (which == FitAngle::b) {
    found = angleWindowSampleB(e, point) > 0;
  } else {
    found = angleWindowSampleC(e, point, s.valueZ2, s.valueZ1) == 1 ||
            angleWindowSampleC(e, point, 2.0 * s.valueZ2, 2.0 * s.valueZ1) == 1 ||
            angleWindowSampleC(e, point, kHalfPi, kHalfPi) == 1;
  }
  e.windowState = found ? 1 : -1;
  return found ? 1 : 0;
}

int avoidSelective(FitAngle which, AxisAngleList* list, PathPointList* section, const FiveAxisSettings& s, int pathKind,
                   FitConstraints& fit) {
  setConstraints(which, list, section, pathKind, fit);
  const bool isB = which == FitAngle::b;
  const bool repair = repairAllowed(s, which);
  int prevRuns = section->count, prevFlagged = section->count;
  bool failure = false, repaired = false;
  if (isB && list->count > 0) {
    const int last = list->count - 1;
    AxisAngleEntry& e = list->entries[last];
    failure = angleWindowSampleB(e, section->point(last)) <= 0;
    e.windowState = failure ? -1 : 1;
  }
  for (int pass = 0;;) {
    int flagged = 0;
    const int runs = angleListCountFlaggedRuns(list, &flagged);
    if (runs > prevRuns || (pass > kGrowthPasses && flagged > prevFlagged) || pass > kMaxPasses ||
        (pass >= 1 && flagged > list->count / kFlaggedShare) || (!isB && runs > kMaxRunsC))
      return -3;
    prevRuns = runs;
    prevFlagged = flagged;
    ++pass;
    for (int from = 0, rs = 0, re = 0; angleListFindFlaggedRun(list, from, &rs, &re); from = re + 1) {
      // From the middle of the run outward, every tenth entry.
      const int m = (rs + re) / 2;
      for (int k = m; k >= rs; k -= kSearchStride)
        if (!searchEntryWindow(which, list->entries[k], section->point(k), s)) failure = true;
      for (int k = m + kSearchStride; k <= re; k += kSearchStride)
        if (!searchEntryWindow(which, list->entries[k], section->point(k), s)) failure = true;
      if (failure && repair) {
        const int ok = isB ? angleRunRepairBByC(list, section, rs, re, s.valueZ2, s.valueZ1)
                           : angleRunRepairC(list, section, rs, re, s.valueZ2, s.valueZ1);
        if (!ok) break;
        failure = false;
        repaired = true;
      }
    }
    if (failure) return -2;
    int r = 0;
    if (isB) {
      if (angleWindowLinkB(list, section) < 0) return -2;
      r = angleCorridorFitB(list, section, fit);
      if (r < 0) return -2;
    } else {
      r = angleCorridorFitC(list, section, fit, s.valueZ2, kCFitStep);
      if (r < 0) continue;
    }
    angleListClearFlags(list);
    if (angleListCheckParallel(section, list) == 1) {
      if (!isB && repaired) message(message_id::kBAxisChanged, "* B axis changed");
      return r;
    }
  }
}

}  // namespace

int avoidGlobalB(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& s, int pathKind,
                 FitConstraints& fit) {
  setConstraints(FitAngle::b, list, section, pathKind, fit);
  const int w =
      angleWindowsGlobalB(list, section, s.valueZ2, s.valueZ1, repairAllowed(s, FitAngle::b) ? 1 : 0, fit.keepStart);
  if (w == 0) return -2;
  if (w < 0) return w;
  const int r = angleCorridorFitB(list, section, fit);
  // Repaired windows may leave steps in B whose middle collides.
  if (w == 2 && angleCheckBSteps(list, section) != 1) return -2;
  if (r >= 0) {
    // A kept start may leave its window: the fitted axes are checked, and one that still collides stays
    // flagged for the caller to cut at.
    angleListClearFlags(list);
    angleListCheckParallel(section, list);
  }
  return r;
}

int avoidGlobalC(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& s, int pathKind,
                 FitConstraints& fit) {
  const bool keepStart = setConstraints(FitAngle::c, list, section, pathKind, fit);
  double firstAxis[3] = {0.0, 0.0, 1.0};
  if (keepStart) vec3Copy(firstAxis, section->axis(0));
  const int repair = repairAllowed(s, FitAngle::c) ? 1 : 0;
  const int w = angleWindowsGlobalC(list, section, s.valueZ2, s.valueZ1, repair);
  if (w < 0) return -2;
  if (w == 2) message(message_id::kBAxisChanged, "* B axis changed");
  int r = -1;
  if (w > 0) r = angleCorridorFitC(list, section, fit, s.valueZ2, kCFitStep);
  if (w == 0 || r == -2) {
    angleListNarrowC(list, kNarrowFraction);
    r = angleCorridorFitC(list, section, fit, s.valueZ2, kCFitStep);
  }
  if (r < 0 && repair) {
    // The widest windows, repaired where none is found.
    if (angleWindowsGlobalC(list, section, kHalfPi, kHalfPi, 1) <= 0) return -2;
    r = angleCorridorFitC(list, section, fit, s.valueZ2, kCFitStep);
    if (r == 0) return -2;
  }
  if (r < 0) return r;
  angleListClearFlags(list);
  // Every fitted axis is checked (a fit that ends without a tilt, 0, is no proof of freedom either); the
  // first one in path order that collides is flagged.
  const int n = list->count < section->count ? list->count : section->count;
  const int hit = firstFittedCollision(section, list);
  if (hit < n) {
    list->entries[hit].collision = 1;
    r = -2;
  }
  if (keepStart && n > 0 && !list->entries[0].collision) {
    double axis[3];
    axisFromAnglesCB(axis, list->entries[0].c, list->entries[0].b);
    if (vec3Dot(axis, firstAxis) < kStartTurnCos) {
      list->entries[0].collision = 1;
      r = -2;
    }
  }
  return r;
}

int avoidSelectiveB(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& s, int pathKind,
                    FitConstraints& fit) {
  return avoidSelective(FitAngle::b, list, section, s, pathKind, fit);
}

int avoidSelectiveC(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& s, int pathKind,
                    FitConstraints& fit) {
  return avoidSelective(FitAngle::c, list, section, s, pathKind, fit);
}

int avoidanceSelectMode(AxisAngleList* list, const FiveAxisSettings& s, PathPointList* section, int pathKind,
                        FitConstraints& fit) {
  if (!list || !section || section->count == 0) return 1;
  OrientState& state = orientState();
  const bool shown = state.headAvoidMessageShown != 0;
  if (!shown) message(message_id::kTryToAvoid, "*Warning: Try to avoid tool head collision");
  fit.keepStart = 0;
  const int mode = s.holderOption, strategy = s.avoidanceStrategy;
  int r = 1;
  if (mode == 1 || mode == 3) {
    if (strategy == 0) {
      if (!shown) message(message_id::kGlobalBAvoidance, "*Global B-axis avoidance activated");
      r = avoidGlobalB(list, section, s, pathKind, fit);
    } else if (strategy == 2) {
      if (!shown) message(message_id::kSelectiveBAvoidance, "*Global selective B-axis avoidance activated");
      r = avoidSelectiveB(list, section, s, pathKind, fit);
      if (r == -3) {
        if (state.headAvoidNoFallback) return -3;
        message(message_id::kTemporaryGlobalAvoidance, "*temporary global avoidance");
        for (int i = 0; i < list->count; ++i) list->entries[i].windowState = 1;
        r = avoidGlobalB(list, section, s, pathKind, fit);
      }
    } else {
      message(message_id::kAvoidanceNotImplemented, "* B/C mode not yet implemented");
      return -2;
    }
  } else if (mode == 2 || mode == 4) {
    if (strategy == 0) {
      if (!shown) message(message_id::kGlobalCAvoidance, "*Global C-axis avoidance activated");
      r = avoidGlobalC(list, section, s, pathKind, fit);
    } else if (strategy == 2) {
      if (!shown) message(message_id::kSelectiveCAvoidance, "*Global selective C-axis avoidance activated");
      r = avoidSelectiveC(list, section, s, pathKind, fit);
      if (r == -3 && !state.headAvoidNoFallback) {
        message(message_id::kTemporaryGlobalAvoidance, "*Termporary global avoidance");
        r = avoidGlobalC(list, section, s, pathKind, fit);
      }
    } else {
      message(message_id::kAvoidanceNotImplemented, "* B/C mode not yet implemented");
      return -2;
    }
  }
  state.headAvoidMessageShown = 1;
  return r;
}

}  // namespace kx
