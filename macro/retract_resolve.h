// Retract and link moves through the clearance cylinder about the retract axis, tested against the
// tool assembly: leave along the tool axis as far as the radial move out needs, go out radially, travel
// on an arc about the axis, come back down to the target the same way. Serves every link through the
// clearance and the final retract of a run. Host's thread only (the tool-assembly checks it calls are
// safe from any thread; the collision switches it sets are process-wide).
#pragma once

#include <cstdint>

#include "collision/assembly_check.h"
#include "collision/facet_model.h"
#include "geom/path_list.h"
#include "settings/run_settings.h"

namespace kx {

// Variants of the resolution that nothing in a run sets; tests do, never while a resolution runs.
struct ResolveVariants {
  // Replaces the emission of the resolution's moves; its result is the move's.
  int (*emitHook)(const double* point, const double* axis, int moveType, double referenceOffset) = nullptr;
  // Told of every feed push (alias, value) and pop (-1, 0.0).
  void (*feedHook)(int alias, double feed) = nullptr;
  std::int32_t directMode = 0;     // only the target (or the start) is emitted, at rapid
  std::int32_t polarAxisStep = 0;  // axis turns try the azimuth-and-tilt step first
  double arcChordLimit = 0.0;      // above 1e-5: the arc step keeps chords within it of the circle
};
ResolveVariants& resolveVariants();

// The collision switches of a resolution: the strict position tests, the distance pre-check, the part
// model with the second clearance and the part check.
inline constexpr CollisionSwitches kResolutionSwitches = {1, 1, 1, 1, 1};

// The resolution's switches set for one call and the run's put back on every way out. They stay
// process-wide: the tool-assembly check reads them under every caller (the holder check, the head
// avoidance, the moves the resolution sends), through the one table of checks tests replace.
class ResolutionSwitches {
 public:
  ResolutionSwitches() : saved_(collisionSwitches()) { collisionSetSwitches(kResolutionSwitches); }
  ~ResolutionSwitches() { collisionSetSwitches(saved_); }
  ResolutionSwitches(const ResolutionSwitches&) = delete;
  ResolutionSwitches& operator=(const ResolutionSwitches&) = delete;

 private:
  CollisionSwitches saved_;
};

// Free only on 1; every other code of the assembly check (-2 to -10 a collision, -1 no frame) blocks.
inline bool resolveCodeFree(int code) { return code == 1; }

// One move of a resolution: through the emit hook when set, else fed to the tool-length analysis and
// emitted on the position record of the model's kind (3 triangles, else the other). 0, or the move's
// negative result.
int resolveEmitMove(const double* point, const double* axis, int moveType, std::int32_t modelKind,
                    double referenceOffset);
void resolvePushFeed(int alias, double feed);
void resolvePopFeed();
// The straight move from `from` to `to` with the axis turning from fromAxis to toAxis, sampled at steps
// of at most `step` and 5 degrees of turn (a coarse pass of 21 samples first beyond 500): 1 free, -2 a
// sample collides (its position and contact are kept in the emitter state).
int resolveMoveCheck(const double* from, const double* fromAxis, const double* toAxis, double step, const double* to);
// The same without the sample at `from`: the move leaves a position in the cut, where the tool touches the
// part by design.
int resolveMoveCheckLeaving(const double* from, const double* fromAxis, const double* toAxis, double step,
                            const double* to);
// The same as resolveMoveCheck with one axis and the dense step.
int resolveMoveCheckHalfRadius(const FacetModel* model, const double* from, const double* axis, const double* to);
// The step of every move a resolution or a near link tests: half the model's cutter radius, so that no
// wall or ridge thinner than the ball slips between two samples (a finite floor for a cutter without one).
double resolveDenseStep(const FacetModel* model);
double resolveDenseStep(double cutterRadius);
// Turn of the axis per sample of a tested move (5 degrees, in radians).
inline constexpr double kResolveTurnStep = 0.08726;
// 1 when every point of the path and every move between two of them, sampled at the dense step, is free
// with its axis, else 0.
int resolvePathCheck(const FacetModel* model, const PathPointList* path);
// fromAxis turned toward toAxis by angle, unit length.
void axisTurnStep(double* out, const double* fromAxis, const double* toAxis, double angle);
// How far the tool at p must first move along its axis before the radial move out to the clearance is
// free: 1 with the distance (0 for a point outside the clearance), -2 when no distance below the
// clearance radius serves.
int resolveRetractDistance(const FiveAxisSettings& settings, const FacetModel* model, const double* p,
                           const double* toolAxis, const double* retractAxis, double* distance);

// The entry: approach (target only), retract (start only) or link (both), with the collision switches of
// the resolution set for the call and restored on every exit. 0 nothing to do, 1 done, -2 unsolvable
// (callers report -4), -3 a move failed, -1 out of memory. The moves sent before a failure stay; the
// "link" layer opened by an approach or link is closed on every exit.
int retractResolveCollision(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                            const double* target, const double* startAxis, const double* targetAxis,
                            double referenceOffset);
int approachResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* target,
                    const double* targetAxis, double referenceOffset);
int retractResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                   const double* startAxis, double referenceOffset);
int linkResolve(const FacetModel* partModel, const FiveAxisSettings& settings, const double* start,
                const double* target, const double* startAxis, const double* targetAxis, double referenceOffset);

}  // namespace kx
