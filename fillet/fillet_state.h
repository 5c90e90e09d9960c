// Process-wide state of the fillet computation: the settings that outlive one level or one run.
#pragma once

namespace kx {

// Cosine of the turn angle at which a traced path counts as turning, until a level sets its own.
inline constexpr double kTurnAngleLimitDefault = 0.996;

struct CurveList;

// Sees the paths at the end of the edge processing, with the boundary-surface construction's result (-1
// also when it did not run), before the later steps rework them.
using EdgeStepObserver = void (*)(const CurveList* paths, int boundaryResult);

// turnAngleLimit: written only by pathTurnAngleSetLimit, on the driver's thread before a level is traced;
// kept across runs of the cycle in one process; read-only while levels are traced in parallel.
// contactReach and contactSide: written only by contactPathsBuild, on the driver's thread before its
// point loops; kept across runs; read-only in the loops.
// edgeStepObserver: set by tests only, before a run; called on the driver's thread; no run sets it.
struct FilletState {
  double turnAngleLimit = kTurnAngleLimitDefault;
  double contactReach = 0.0;  // how far back along the axis the contact model's lift starts
  int contactSide = 1;        // the contact side: the paths are pushed along -(contactSide, 0, 0)
  EdgeStepObserver edgeStepObserver = nullptr;
};
FilletState& filletState();
// Tests only: back to the values at load.
void resetFilletState();

}  // namespace kx
