// The process-wide state of path emission: where the tool stands, the axes a move carries and a link
// must reach, the pending retract of the last emitted segment, the point output's duplicate filter and
// the last colliding position of a link resolution.
#pragma once

#include <cstdint>

#include "collision/tool_length.h"
#include "settings/run_settings.h"

namespace kx {

// One record of the tool position. Positions are calculation coordinates.
struct EmitterPosition {
  double lastPosition[3] = {0.0, 0.0, 0.0};      // of the last move
  std::int32_t positionValid = 0;                // 1 once a move went out since emitReset
  double previousPosition[3] = {0.0, 0.0, 0.0};  // last position that differed from lastPosition by 0.001
  double currentAxis[3] = {0.0, 0.0, 1.0};       // tool axis sent with every move
  double linkAxis[3] = {0.0, 0.0, 1.0};          // axis a link, approach or retract must reach
};

// One instance for the process, used on the host's thread only: emission is not reentrant. The move
// primitives, the links and the macro execution write it during the computation; emitReset clears the
// run's flags and the output filter before the first path, so that the first path of a later run of the
// process never counts as near to the last point of the run before.
struct EmitterState {
  EmitterPosition position;      // models of kind 3 (triangles)
  EmitterPosition quadPosition;  // models of other kinds (emitMoveQ, emitMoveWithAxisQ)

  // The retract that the next segment, the next path or the final retract executes.
  std::int32_t retractPending = 0;
  double prevEnd[3] = {0.0, 0.0, 0.0};  // last feed position of that segment
  double prevEndAxis[3] = {0.0, 0.0, 1.0};
  double prevBeforeEnd[3] = {0.0, 0.0, 0.0};  // the point before it that gives the exit direction
  double prevBeforeEndAxis[3] = {0.0, 0.0, 1.0};
  MacroSettings prevMacroSettings = zeroMacroSettings();
  std::int32_t prevDirectionSign = 0;
  // The first two points of the last emitted path.
  std::int32_t prevStartStored = 0;
  double prevFirst[3] = {0.0, 0.0, 0.0};
  double prevFirstAxis[3] = {0.0, 0.0, 1.0};
  double prevSecond[3] = {0.0, 0.0, 0.0};
  double prevSecondAxis[3] = {0.0, 0.0, 1.0};

  // The duplicate filter of the point output (output coordinates). lastSentType -1: nothing sent yet,
  // nothing is filtered.
  double lastSentPoint[3] = {1234567.0, 1234567.0, -1234567.0};
  std::int32_t lastSentType = -1;
  double lastSentAxis[3] = {-100.0, -100.0, -100.0};  // the axis in force when that point went out
  double axisSent[3] = {-100.0, -100.0, -100.0};      // last axis handed to the position callback

  // The last colliding position of a resolution move and its contact; a failed resolution hands the
  // position on to resolveHitStored.
  double resolveHitPoint[3] = {0.0, 0.0, 0.0};
  double resolveHitContact[3] = {0.0, 0.0, 0.0};
  HolderHit resolveHitStored;

  // A clearance-arc step that had to be refused was reported in this run.
  std::int32_t arcStepReported = 0;

  // A run of feed moves was begun (emitMoveTypeBegin(1)) and not yet ended.
  std::int32_t feedRunOpen = 0;
  // When set, the next emitPath starts without near detection; emitReset and emitPath clear it and
  // nothing in a run sets it.
  std::int32_t firstSegmentNotNear = 0;

  static MacroSettings zeroMacroSettings() {
    MacroSettings m;
    m.macroCountA = m.macroCountB = m.macroReturn = 0;
    m.macroInAngle = m.macroOutAngle = m.macroStartDistance = m.macroEndDistance = 0.0;
    m.macroSpareA = m.macroSpareB = m.macroStartAngle = m.macroEndAngle = 0.0;
    m.macroStartTiltAngle = m.macroEndTiltAngle = m.macroTangentHeight = m.macroTangentRadius = 0.0;
    m.macroTangentDirection = m.macroTangentMode = 0;
    return m;
  }
};

EmitterState& emitterState();

// The position and axes a link resolution starts from, copied: the moves it sends rewrite the emitter's.
struct ResolutionStart {
  explicit ResolutionStart(const EmitterPosition& pos);
  ResolutionStart(const ResolutionStart&) = delete;
  ResolutionStart& operator=(const ResolutionStart&) = delete;

  double start[3];
  double startAxis[3];
  double targetAxis[3];
  const double* from;  // start, or null while no position is valid
};

// Clears positionValid, retractPending and prevStartStored, the output filter's last sent point, type
// and axis, the open feed run, the first-segment flag and the once-per-run report. Called once per run
// before the first path.
void emitReset();
// Tests only: every field back to its initial value.
void emitterStateResetForTest();

}  // namespace kx
