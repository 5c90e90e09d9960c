// The tool description of the run settings (cutter, shank, up to four holder sections enlarged by the
// holder clearance) and the process-wide tool-length settings. The run set-up fills both
// (cycle/tool_description_setup.h); the computation only reads them.
#pragma once

#include <cstdint>

#include "collision/cutter_geometry.h"

namespace kx {

// Heights along the tool axis from the tool tip; diameters are full diameters.
struct ToolDescription {
  std::int16_t kind = kCutterBall;  // cutter kind of the CutterGeometry
  double radius = 5.0;
  double cornerRadius = 0.0;
  double tipOffset = 0.0;    // the cutter's bottom offset as checkToolGeometry left it
  double holderStart = 0.0;  // lower end of holder section 1
  double tipLength = 0.0;    // length of the cutting part, at most holderStart
  double shaftDiameter = 0.0;
  double chamferLength = 0.0;
  double taperAngle = 0.0;
  double section1Top = 0.0;
  double section2Top = 0.0;
  double section1Diameter = 0.0;  // clearance included
  double section2Diameter = 0.0;
  double section3Top = 0.0;
  double section3Diameter = 0.0;
  double section4Top = 0.0;
  double section4Diameter = 0.0;
  double holderAngle = 0.0;  // widest angle from the tool axis of a lower holder corner seen from the cutter edge
  double toolSpare[4] = {0.0, 0.0, 0.0, 0.0};
  std::int32_t thickShaft = 0;
};

// Process-wide, kept for the life of the process (a later run sees an earlier run's mode and override).
// Written on the host's thread by the run set-up; read-only during the computation.
struct ToolLengthSettings {
  std::int32_t toolLengthMode = 0;
  std::int32_t lengthOverrideSet = 0;
  double lengthOverride = 0.0;
  double holderClearance = 1.0;  // the clearance toolDescriptionFromTool last used
};
// The clearance the holder sections were last enlarged by, for the holder check's tool assembly.
double holderClearance();

}  // namespace kx
