// Process-wide state of the holder check and the avoidance: the tool-length check switch, the check
// modes that no run sets, the path kind handed to the next head avoidance, the machine module, and the
// table of collision services they call.
#pragma once

#include <cstdint>

#include "orient/assembly_checks.h"
#include "platform/platform.h"

namespace kx {

struct FacetModel;
struct FreeLineCorridor;
struct PathPointList;

// The machine module's entry: the position (NC frame), the unit axis, the tool length and the caller's
// work record (null here); 1 reachable, 0 not.
extern "C" {
using KxMachinePositionValidFn = int (*)(const double* point, const double* axis, double toolLength, void* work);
}
inline constexpr const char* kMachinePositionValidName = "kxMachinePositionValid";

// The modes of the tilt avoidance along a path; none is set in a run.
struct TiltAvoidModes {
  std::int32_t segmentMode = 0;        // set: the shank test starts at the shank even without the first cylinder
  double firstCylinderDiameter = 0.0;  // above 1e-5: a cylinder of this diameter from the tool point, tested first
  std::int32_t shiftMode = 0;          // a point that no tilt frees is shifted, then slid back while free
  const PathPointList* shiftCurve = nullptr;  // shift target: the nearest point of this curve (not owned)
  double shiftDistance = 0.0;                 // without a curve: the target lies this far along the axis
  std::int32_t gapMode = 0;                   // a point that cannot be freed becomes a gap instead of cutting the path
  std::int32_t cutSwitch = 1;                 // gap mode off: a point that cannot be freed cuts the path
  std::int32_t shankTest = 1;                 // the shank segment is tested at all
  double kind14Offset = 0.0;                  // raises the shank's start for a lift model whose cutter is of kind 14
  std::int32_t upperOnly = 0;                 // only the last two segments are tested
};

// The modes of the holder check; every one is off in a run (nothing but tests sets them).
struct HolderCheckModes {
  std::int32_t verticalAxis = 0;     // test the assembly translated upright; axes neither read nor written
  std::int32_t resultMode = 0;       // how a collision changes the path; 4 also turns the tool-length check off
  std::int32_t machineLimit = 0;     // pass each tested axis through the machine-position limit
  std::int32_t recheck[2] = {0, 0};  // both set: a free path is checked again point by point
  std::int32_t tiltAvoid = 0;        // with a lift model: the path goes to the tilt avoidance instead
  const FacetModel* tiltAvoidLift = nullptr;  // the part the tilt avoidance tests against; not owned
  TiltAvoidModes tilt;
};

// The outside machine module of the machine-position limit; no run loads one. The entry is looked up
// once, when the handle is set.
struct MachineModule {
  platform::LibraryHandle handle = nullptr;  // not owned
  KxMachinePositionValidFn entry = nullptr;  // null: the module has no entry
  double originOffset[3] = {0.0, 0.0, 0.0};  // added to the queried point
};

// The free-form corridor fitter's entry: the corridor (samples added in place), the mode (1 keeps the start
// value and direction), start value, start direction or null, end value, end direction or null, the chord
// tolerance and the smallest distance between shifted samples. Above 0 success.
using FreeFormCorridorFitFn = std::int16_t (*)(FreeLineCorridor* corridor, std::uint16_t mode, double ys,
                                               const double* svec, double ye, const double* evec, double eps,
                                               double mindist);

// Switches of the head avoidance's window searches and corridor fits; no run changes them.
struct AngleFitModes {
  std::int32_t positionTesting = 1;  // 0: every position counts as free
  std::int32_t geometryWindows = 0;  // windows from the head geometry; not built, the searches ignore it
  std::int32_t freeFormFit = 0;      // the angle fits call the free-form fitter instead of the classic one
  FreeFormCorridorFitFn freeFormFitter = nullptr;  // that fitter; on with none: every fit answers 0
  std::int32_t freeFormFailures = 0;               // failed free-form fits, numbers their dumps
};

// Written on the host's thread: toolCollCheck by the run's settings derivation, nextPathKind only by
// tests (the path emission passes the kind of its link and retract traces to holderCheckPathOfKind; the
// next holderCheckPath clears it), the modes, the machine module and the table only by tests (the
// free-form fitter slot also by the run set-up).
// Read-only inside the parallel loops of the check.
// tiltTryShown is set once per process by the first tilt avoidance that tries a tilt (atomically: paths
// may be checked in parallel).
struct OrientState {
  std::int32_t toolCollCheck = 0;  // non-zero: every tested position goes through the tool-length analysis
  HolderCheckModes holder;
  std::int32_t nextPathKind = 0;  // bit 1 start constraint, bit 2 end constraint of the next avoidance
  MachineModule machine;
  std::int32_t tiltTryShown = 0;
  AssemblyChecks checks = defaultAssemblyChecks();
  AngleFitModes angleFit;  // the failure counter is written by the fits, on the host's thread
  // The head avoidance, on the host's thread outside its parallel loops. headAvoidMessageShown is set by
  // its first mode switch and keeps the start messages to one per process; the section counter counts the
  // sections handled (nothing reads it). The three modes below are set by nothing but tests.
  std::int32_t headAvoidMessageShown = 0;
  std::int64_t headAvoidSectionCounter = 0;
  std::int32_t headAvoidVerticalFirst = 0;  // try upright axes on each section first
  double headAvoidBTolerance = 0.0;         // at least 1e-5: every B window within B -/+ this band
  std::int32_t headAvoidNoFallback = 0;     // no retry on the other axis, no temporary global avoidance,
                                            // no point-by-point re-check of a failed section
};
OrientState& orientState();
// Tests only: back to the defaults (and the collision layer's services).
void resetOrientState();

void setToolCollCheck(std::int32_t mode);
std::int32_t toolCollCheck();

// Tests only: the switches of the angle window searches and fits.
void setAnglePositionTesting(std::int32_t on);
void setAngleGeometryWindows(std::int32_t on);
void setFreeFormFit(std::int32_t on);
// The fitter slot: filled by the run set-up (through the free-form layer's install function) and by tests.
void setFreeFormFitter(FreeFormCorridorFitFn fitter);

// Tests only: the machine module (null: none) and its entry, looked up here.
void setMachineModuleHandle(platform::LibraryHandle handle);

}  // namespace kx
