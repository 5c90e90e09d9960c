// The skeleton the quad and the triangle drives share: the state of one drive, the parallel pass over a
// range of points with per-thread lists and status words, the merge after it and the tilt tracking.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>

#include "collision/parallel_work.h"
#include "collision/tool_drive.h"
#include "collision/tool_engine.h"

namespace kx::drive {

// What the passes of one drive share; made on the driver's thread before the first parallel region.
struct Drive {
  FacetModel* model;
  const Profile* profile;
  ToolPositionEngine engine;
  PathPointList* output;
  ThreadPathLists* lists;
  IntArray* status;
  int team;
  std::int32_t* preselected;
  std::int32_t preselectedCount;
  double minTilt;
  double defaultHeight;
  double factor;
  std::atomic<std::int64_t> placements{0};  // across the engine copies: the host's stop is polled by it
};

// The tilt tracking of one pass: the minimum lowered, and in tilt mode 2 a minimum below the limit fails.
void lowerTilt(Drive& d, double tilt, std::int32_t& status);

// Evaluates the profile at t into plan and height; false when it cannot.
bool profilePoint(const Drive& d, double t, double* plan, double* height);

void startPass(Drive& d);

// The pass's status, and its points merged into the output (added: whether the output grew).
std::int32_t finishPass(Drive& d, bool* added);

// One parallel pass over items first..last-1 on the drive's team: pointAt(i, t, plan, height) gives 1 to
// place the point, 0 to pass it by, -1 when the profile cannot be evaluated (the thread's status 0, the
// point skipped); place(t, plan, height) places it and stores it in the thread's list.
template <typename PointAt, typename Place>
std::int32_t runPass(Drive& d, std::int32_t first, std::int32_t last, PointAt pointAt, Place place, bool* added) {
  startPass(d);
#pragma omp parallel for schedule(static) num_threads(d.team)
  for (std::int32_t i = first; i < last; ++i) {
    try {
      double t = 0.0, plan[2] = {0.0, 0.0}, height = 0.0;
      const int r = pointAt(i, &t, plan, &height);
      if (r < 0) d.status->items[omp_get_thread_num()] = kDriveFailed;
      if (r > 0) place(t, plan, height);
    } catch (...) {
      d.status->items[omp_get_thread_num()] = kDriveNoMemory;
    }
  }
  return finishPass(d, added);
}

}  // namespace kx::drive
