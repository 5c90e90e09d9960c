// Process-wide state of the holder check and the avoidance: the tool-length check switch, the check
// modes that no run sets, the path kind handed to the next head avoidance, and the table of collision
// services they call.
#pragma once

#include <cstdint>

#include "orient/assembly_checks.h"

namespace kx {

class CompExp5xData;

// The modes of the holder check; every one is off in a run (nothing but tests sets them).
struct HolderCheckModes {
  std::int32_t verticalAxis = 0;           // test the assembly translated upright; axes neither read nor written
  std::int32_t resultMode = 0;             // how a collision changes the path; 4 also turns the tool-length check off
  std::int32_t machineLimit = 0;           // pass each tested axis through the machine-position limit
  std::int32_t recheck[2] = {0, 0};        // both set: a free path is checked again point by point
  std::int32_t tiltAvoid = 0;              // with a lift object: the path goes to the tilt avoidance instead
  CompExp5xData* tiltAvoidLift = nullptr;  // not owned
};

// Written on the host's thread: toolCollCheck by the run's settings derivation, nextPathKind by the path
// emission right before the holder check of a link or retract trace (the head avoidance clears it), the
// modes and the table only by tests. Read-only inside the parallel loops of the check.
struct OrientState {
  std::int32_t toolCollCheck = 0;  // non-zero: every tested position goes through the tool-length analysis
  HolderCheckModes holder;
  std::int32_t nextPathKind = 0;  // bit 1 start constraint, bit 2 end constraint of the next avoidance
  AssemblyChecks checks = defaultAssemblyChecks();
};
OrientState& orientState();
// Tests only: back to the defaults (and the collision layer's services).
void resetOrientState();

void setToolCollCheck(std::int32_t mode);
std::int32_t toolCollCheck();

}  // namespace kx
