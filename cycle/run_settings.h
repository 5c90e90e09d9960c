// The run settings: the FiveAxisSettings record that the computation, the holder check and the path
// emission read, and its read-only accessor. The layers below the cycle layer may include this header:
// it gives them nothing to write. The run set-up (cycle/run_setup.h) owns the record: it creates,
// derives and frees it on the host's thread.
#pragma once

#include <cstdint>

#include "cycle/tool_description.h"

namespace kx {

struct HeightGrid;

// The macro builder's settings: the leading block of FiveAxisSettings. Callers of the builder pass a
// copy (the builder may change the start kind and length for kind 7 and the end kind for kind 12).
// Angles in radians.
struct MacroSettings {
  std::int16_t macroCountA = 23;           // start macro kind
  std::int16_t macroCountB = 23;           // end macro kind
  std::int16_t macroReturn = 1;            // return flag (not read by the builder)
  double macroInAngle = 0.1;               // angular step of the arc kinds and of clearance arcs
  double macroOutAngle = 0.0;              // end angle of arcs
  double macroStartDistance = 2.0;         // start length: length or radius of start macros
  double macroEndDistance = 2.0;           // end length: length or radius of end macros
  double macroSpareA = 0.0;                // start lift
  double macroSpareB = 0.0;                // end lift
  double macroStartAngle = 0.8;            // start turn: horizontal turn of kind 14
  double macroEndAngle = 0.8;              // end turn
  double macroStartTiltAngle = 0.0;        // start inclination: angle of the inclined and side kinds
  double macroEndTiltAngle = 0.0;          // end inclination
  double macroTangentHeight = 3.0;         // helix and ramp height
  std::int32_t macroTangentDirection = 1;  // helix direction: 1 counter-clockwise from +z as it rises
  double macroTangentRadius = 5.0;         // helix and circle radius
  std::int32_t macroTangentMode = 2;       // helix mode (not read by the builder)
};

// Angles in radians; lengths in the working scale. Field names are the record's own; where the collision,
// orientation, macro and fillet code know a field by its purpose, that name stands beside it.
struct FiveAxisSettings {
  MacroSettings macro;  // the macro builder's block, always first
  // Path emission and links.
  double safetyMaxDistance = 100.0;  // near-link distance
  double safetyDistance = 5.0;       // approach distance
  double clearancePlane = 100.0;     // clearance (radius or height)
  double stepMin = 0.005;            // minimum step
  double stepMax = 10.0;             // maximum step
  std::int16_t climb = 1;            // height-filter mode
  std::int16_t feedJump = 1;
  std::int16_t rapidInfeed = 0;
  std::int16_t emitOptionA = 2;  // nearLinkTries
  std::int16_t infeedOnPath = 0;
  std::int32_t emitOptionB = 1;  // feedJumpThreshold
  double tiltAngle = 0.0;
  std::int16_t collisionCheck = 0;  // collision-check (holder-check) switch
  std::int16_t avoidCollision = 1;  // avoid flag
  double tiltMax = 0.0;             // maximum tilt
  std::int16_t tiltStrategy = 1;
  double spareA = 0.0;
  ToolDescription tool;
  std::int32_t spareB = 0;
  HeightGrid* heightGrid = nullptr;  // set by the computation; the holder check is off while null
  double stepWindowCos = 0.996;      // step-angle cosine
  std::int16_t smooth5Axis = 0;
  double axisTolerance = 0.0001;
  // The fields up to optionX that no step of the set-up changes hold, at their defaults, what the
  // emission and link code reads by purpose: the refinement value, trace clearance and allowance, the
  // macro feed and the axis-step value (0.0), nearAxisLink, reducedFeedOnCode and the skip-axes flag
  // (0), the circular-link radius and angle (1.0, 30.0).
  std::int16_t optionC = 1;
  double sampleInterval = 50.0;
  std::int16_t optionD = 1;  // macroTraceEnabled
  std::int16_t optionE = 1;  // quad-trace flag
  double valueF = 0.0;       // refinement value: start distance of the fillet paths' lift out of the part
  std::int16_t optionG = 0;
  double valueH = 0.0;
  std::int16_t optionI = 0;
  double limitJ = 100000.0;
  std::int16_t flagsK[5] = {0, 0, 0, 0, 0};  // second: traceMode, set to 2 by the computation
  double valueL = 0.0;
  std::int16_t optionM = 0;
  std::int16_t optionN = 0;
  double factorO = 1.0;
  double angleP = 45.0;
  double angleQ = 30.0;
  std::int16_t optionsR[3] = {0, 0, 0};
  double factorS = 1.0;
  double valueT = 10.0;  // check length of the collision check
  double valueU = 0.0;   // second check length: replaces the first when not below 1e-5 in magnitude
  std::int16_t linkMode = 0;
  double cutterRadius = 0.0;  // lift radius: the tool radius before any allowance
  // Clearance moves: the lifted-clearance, rapid-height and fixed-height flags with their heights.
  std::int16_t linkOptionA = 0;
  std::int16_t linkOptionB = 0;
  double linkValueA = 0.0;
  std::int16_t linkOptionC = 0;
  double linkValueB = 0.0;
  double valueV = 0.0;
  double valueW = 0.0;
  std::int16_t optionX = 0;
  // Clearance moves, from keywords whose negative default keeps these values.
  std::int16_t checkPlane = 0;
  std::int16_t checkZLift = 1;
  std::int16_t rapidLogic = 0;
  double maxPlaneAngle = 45.0;  // degrees
  double maxDistAngle = 15.0;   // degrees
  double maxClearDistance = 100000.0;
  double clearFeedrate = 9999.0;  // "clearanceFeedrate" of the links
  std::int16_t clearMovement = 2;
  // Machine-head avoidance, off by default.
  std::int16_t holderOption = 0;  // avoidance mode: 1, 3 B axis; 2, 4 C axis
  std::int16_t optionY = 0;       // avoidance strategy: 0 global, 2 selective
  double valueZ1 = 15.0;          // first angle limit
  double valueZ2 = 15.0;          // second angle limit
};

// The run's record behind one process-wide pointer, read-only here: written by the run set-up on the
// host's thread before the computation; the computation gets it by argument (and writes only its
// heightGrid and flagsK). Null between runs.
const FiveAxisSettings* runSettings();

}  // namespace kx
