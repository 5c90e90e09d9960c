#include "orient/holder_check.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "collision/assembly_check.h"
#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "geom/task_split.h"
#include "geom/vec3.h"
#include "orient/head_avoidance.h"
#include "orient/machine_limit.h"
#include "orient/orient_state.h"
#include "orient/tilt_avoidance.h"
#include "settings/run_settings.h"

namespace kx {

namespace {

constexpr double kVerticalAxis[3] = {0.0, 0.0, 1.0};

// An exception must not leave the parallel loop or a critical section: a position that could not be
// checked counts as a collision, never as free.
template <class F>
int guarded(F check) {
  try {
    return check();
  } catch (...) {
    return kAssemblyHitPart;
  }
}

// Every collision code, whichever object the assembly names; -1 (no frame for the axis) is none.
bool isCollision(int code) { return code <= kAssemblyHitPart; }

}  // namespace

int holderCheckParallel(PathPointList* path, const HeightGrid* grid, const ToolDescription* tool, int avoidFlag,
                        HolderHit* hit) {
  if (!path || !grid) return 1;
  const int n = path->count;
  const OrientState& state = orientState();
  const HolderCheckModes& mode = state.holder;
  const AssemblyChecks checks = state.checks;
  const bool vertical = mode.verticalAxis != 0;
  const bool useAxes = path->hasAxes() && !vertical;
  const bool lengthCheck = state.toolCollCheck != 0 && mode.resultMode != 4;
  const bool cutsAtHit = !(vertical && mode.resultMode == 3);
  const double toolLength = tool ? toolTotalHeight(*tool) : 0.0;
  int result = 1;
  int firstCollision = n;

  // The tool-length analysis carries its search state from one position to the next (each bisection
  // starts from the last length found), so positions must reach it in path order whatever the team:
  // the checks run in parallel and keep their code and axis, the analysis takes them in order after.
  // Without the room for that the whole loop runs on one thread, which is the same order.
  std::unique_ptr<int[]> codes;
  std::unique_ptr<double[]> checkedAxes;
  if (lengthCheck && n > 0) {
    codes = tryAllocArray<int>(static_cast<std::size_t>(n));
    checkedAxes = tryAllocArray<double>(3 * static_cast<std::size_t>(n));
  }
  const bool lengthAfter = codes && checkedAxes;
  const bool parallel = !lengthCheck || lengthAfter;

  const auto markCollision = [&](int i) {
    path->attrs[i].kind = kKindHolderHit;
#pragma omp critical(holderCheckFirstHit)
    {
      if (cutsAtHit) firstCollision = std::min(firstCollision, i);
      result = -2;
    }
  };

  const auto checkAt = [&](int i) {
    if (path->attrs[i].kind == kKindGap) return;
    const double* p = path->point(i);
    double axis[3];
    vec3Copy(axis, useAxes ? path->axis(i) : kVerticalAxis);
    int code;
    if (vertical && mode.resultMode == 4) {
      // Neither answer is a collision and the height found is not kept: each search starts at p.
      double freeHeight = 0.0;
      code = guarded([&] { return checks.findFreeHeight(p, &freeHeight); });
    } else if (vertical) {
      code = guarded([&] { return checks.checkTranslated(p, 1, nullptr); });
    } else if (avoidFlag) {
      code = guarded([&] { return checks.avoidByTilt(p, axis, avoidFlag, 0, hit, i); });
    } else {
      code = guarded([&] { return checks.checkToolAssembly(p, axis, nullptr); });
    }
    if (lengthAfter) {
      codes[i] = code;
      vec3Copy(&checkedAxes[3 * static_cast<std::size_t>(i)], axis);
    } else {
      if (lengthCheck) code = guarded([&] { return checks.toolLengthRecord(p, axis, 0, code); });
      if (isCollision(code)) markCollision(i);
    }
    if (mode.machineLimit) machinePositionLimitTilt(p, axis, toolLength);
    if (useAxes) vec3Copy(path->axis(i), axis);
  };
  // Positions near the part cost many times those in the open, and they come in runs: they are handed
  // out one at a time. As tasks, the check also runs beside other work of a running team.
  if (parallel)
    forEachItem(n, [&](std::int64_t i) { checkAt(static_cast<int>(i)); });
  else
    for (int i = 0; i < n; ++i) checkAt(i);
  if (lengthAfter) {
    for (int i = 0; i < n; ++i) {
      if (path->attrs[i].kind == kKindGap) continue;
      const double* p = path->point(i);
      const double* axis = &checkedAxes[3 * static_cast<std::size_t>(i)];
      const int code = guarded([&] { return checks.toolLengthRecord(p, axis, 0, codes[i]); });
      if (isCollision(code)) markCollision(i);
    }
  }

  if (result == -2) {
    if (!vertical || mode.resultMode == 0) {
      path->count = firstCollision;
    } else if (mode.resultMode == 2) {
      for (int i = firstCollision; i < n; ++i)
        if (path->attrs[i].kind != kKindGap) path->attrs[i].kind = kKindHolderHit;
    }
  }
  // A single position left of a longer path is no path.
  if (path->count == 1 && n > 1) path->count = 0;
  return result;
}

int holderCheckSequential(PathPointList* path, const ToolDescription* /*tool*/) {
  if (!path) return 1;
  const AssemblyChecks checks = orientState().checks;
  const bool axes = path->hasAxes();
  for (int i = 0; i < path->count; ++i) {
    if (path->attrs[i].kind == kKindGap) continue;
    const int code = guarded(
        [&] { return checks.checkToolAssembly(path->point(i), axes ? path->axis(i) : kVerticalAxis, nullptr); });
    if (code < 0) {
      path->count = i;
      return code;
    }
  }
  return 1;
}

std::int32_t holderCheckTakeKind() {
  OrientState& state = orientState();
  const std::int32_t kind = state.nextPathKind;
  state.nextPathKind = 0;
  return kind;
}

bool holderCheckStandsAlone(int avoidFlag) {
  const OrientState& state = orientState();
  return state.toolCollCheck == 0 && avoidFlag == 0 && !(state.holder.tiltAvoid && state.holder.tiltAvoidLift);
}

int holderCheckPath(const FiveAxisSettings* settings, PathPointList* path, int avoidFlag, HolderHit* hit) {
  // The kind was set for this check alone: taken whatever way the check goes, it never reaches a later one.
  return holderCheckPathOfKind(settings, path, avoidFlag, holderCheckTakeKind(), hit);
}

int holderCheckPathOfKind(const FiveAxisSettings* settings, PathPointList* path, int avoidFlag, std::int32_t kind,
                          HolderHit* hit) {
  const OrientState& state = orientState();
  if (!settings || !path) return 1;
  // The head and tilt avoidances read and rewrite axes: a path without them takes the plain check.
  if (avoidFlag && settings->holderOption != 0 && path->hasAxes()) {
    const int r = toolAxisAvoidHeadCollision(path, settings, kind);
    if (state.toolCollCheck && state.holder.resultMode != 4) {
      const AssemblyChecks checks = state.checks;
      for (int i = 0; i < path->count; ++i)
        guarded([&] { return checks.toolLengthRecord(path->point(i), path->axis(i), 0, r); });
    }
    return r < 0 ? -2 : r;
  }
  if (state.holder.tiltAvoid && state.holder.tiltAvoidLift && path->hasAxes())
    return tiltAvoidPath(path, state.holder.tiltAvoidLift, settings);
  int r = holderCheckParallel(path, settings->heightGrid, &settings->tool, avoidFlag, hit);
  if (r >= 1 && state.holder.recheck[0] && state.holder.recheck[1]) r = holderCheckSequential(path, &settings->tool);
  return r;
}

}  // namespace kx
