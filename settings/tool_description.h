// The tool description of the run settings (cutter, shank, up to four holder sections enlarged by the
// holder clearance), the allowance adjustment of the part model's cutter and the scallop step width.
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
ToolLengthSettings& toolLengthSettings();
double holderClearance();

void toolLengthModeSet(int mode);
// Sets the override flag and stores the value, at least 0.0001.
void toolLengthOverrideSet(double value);

// Adjusts the cutter for the allowance (may change its kind). Sends message 329 (corner radius above
// the radius, corrected) or 330 (negative radius, corrected to 0); the corrected values are used.
void checkToolGeometry(CutterGeometry* cutter, double allowance, int toolTipMode);

// Cutter, shank and holder sections 1 and 2 from the cutter and the holder lengths and diameters.
void toolDescriptionFromTool(ToolDescription* tool, const CutterGeometry* cutter, double allowance, double length1,
                             double length2, double totalLength, double diameter1, double diameter2, int thickShaft);
void toolDescriptionSetShank(ToolDescription* tool, double tipLength, double shaftDiameter, double chamferLength,
                             double taperAngle);
// Holder sections 3 and 4; a section is never narrower than the one below it.
void toolDescriptionFromLengths(ToolDescription* tool, double allowance, double diameter3, double length3,
                                double diameter4, double length4);

// Step-over width for the scallop height at the tilt angle (radians); at most 1.8 times the radius, and
// that width whenever the formula has no solution.
double scallopStepWidth(const CutterGeometry* cutter, double scallopHeight, double tiltAngle);

}  // namespace kx
