// The run settings: the FiveAxisSettings record that the computation, the holder check and the path
// emission read, and its read-only accessor. The layers below the cycle layer may include this header:
// it gives them nothing to write. The run set-up (cycle/run_setup.h) owns the record: it creates,
// derives and frees it on the host's thread.
#pragma once

#include <cstdint>

#include "settings/tool_description.h"

namespace kx {

struct HeightGrid;

// Trace modes of links and macros (FiveAxisSettings::traceMode); 0 drives with the check option off.
inline constexpr std::int16_t kTraceAxes = 1;     // tool axes along the trace
inline constexpr std::int16_t kTraceContact = 2;  // cut at the part's contact (ball cutter), no holder check of links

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
  std::int16_t nearLinkTries = 2;
  std::int16_t infeedOnPath = 0;
  std::int32_t feedJumpThreshold = 1;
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
  // The set-up changes none of the fields from here to optionX but the sample interval: the run reads
  // them at their defaults (the computation sets traceMode). Those still named by letter are read by
  // nothing.
  std::int16_t optionC = 1;
  double sampleInterval = 50.0;
  std::int16_t macroTraceEnabled = 1;
  std::int16_t quadTrace = 1;    // 1: a macro's trace keeps the macro's own points
  double refinementValue = 0.0;  // start distance of the fillet paths' lift out of the part
  std::int16_t nearAxisLink = 0;
  double traceClearance = 0.0;
  std::int16_t reducedFeedOnCode = 0;
  double limitJ = 100000.0;
  std::int16_t traceMode = 0;  // of link and macro traces
  double traceAllowance = 0.0;
  std::int16_t skipAxes = 0;
  std::int16_t optionN = 0;
  double circularLinkRadius = 1.0;
  double angleP = 45.0;
  double circularLinkAngle = 30.0;
  std::int16_t optionsR[3] = {0, 0, 0};
  double factorS = 1.0;
  double checkLength = 10.0;       // of the collision check
  double secondCheckLength = 0.0;  // replaces checkLength when not below kGeomTol in magnitude
  std::int16_t linkMode = 0;
  double cutterRadius = 0.0;  // lift radius: the tool radius before any allowance
  // Clearance moves: the lifted-clearance, rapid-height and fixed-height flags with their heights.
  std::int16_t linkOptionA = 0;
  std::int16_t linkOptionB = 0;
  double linkValueA = 0.0;
  std::int16_t linkOptionC = 0;
  double linkValueB = 0.0;
  double macroFeed = 0.0;
  double axisStep = 0.0;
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
  std::int16_t holderOption = 0;       // avoidance mode: 1, 3 B axis; 2, 4 C axis
  std::int16_t avoidanceStrategy = 0;  // 0 global, 2 selective
  double valueZ1 = 15.0;               // first angle limit
  double valueZ2 = 15.0;               // second angle limit
};

// The run's record behind one process-wide pointer, read-only here: written by the run set-up on the
// host's thread before the computation; the computation gets it by argument (and writes only its
// heightGrid and traceMode). Null between runs.
const FiveAxisSettings* runSettings();

}  // namespace kx
