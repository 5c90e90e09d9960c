/*
 * Shared steps of the parallel drive passes: tilt tracking, profile evaluation, and the reset and
 * merge of per-thread results around each pass.
 */
#include "collision/tool_drive_pass.h"

#include <algorithm>

namespace kx::drive {

namespace {

constexpr double kTol = 1e-5;
constexpr double kMergeTol = 2e-5;

}  // namespace

// Keeps the running minimum tilt; only tilt mode 2 turns a minimum more than 1e-5 below the limit
// into kDriveFailed.
void lowerTilt(Drive& d, double tilt, std::int32_t& status) {
  d.minTilt = std::min(d.minTilt, tilt);
  if (d.model->tiltMode == 2 && d.minTilt < d.model->tiltLimit - kTol) status = kDriveFailed;
}

bool profilePoint(const Drive& d, double t, double* plan, double* height) {
  double z = d.defaultHeight;
  if (profileEvaluate(d.profile, t, plan, &z) < 0) return false;
  *height = d.profile->z ? z : d.defaultHeight;
  return true;
}

// Every thread's status starts as 1, which is kDriveDone.
void startPass(Drive& d) {
  threadPathListsReset(d.lists);
  intArrayFill(d.status, 1);
}

std::int32_t finishPass(Drive& d, bool* added) {
  *added = false;
  const std::int32_t status = threadStatus(d.status);
  // Thread lists are merged only when all threads succeeded and an output exists; a merge result
  // of 1 sets added.
  if (status != kDriveDone || !d.output) return status;
  const std::int32_t merged = mergeThreadPaths(d.lists, d.output, kMergeTol);
  if (merged < 0) return kDriveNoMemory;
  *added = merged == 1;
  return kDriveDone;
}

}  // namespace kx::drive
