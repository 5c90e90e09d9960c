// The set-up of the tool description: the process-wide tool-length settings, the allowance adjustment of
// the part model's cutter, the holder sections and the scallop step width. The run set-up calls them on the
// host's thread before the computation; the layers below read the result through settings/tool_description.h
// and do not include this header.
#pragma once

#include "collision/cutter_geometry.h"
#include "settings/tool_description.h"

namespace kx {

// The process-wide tool-length settings, writable.
ToolLengthSettings& toolLengthSettings();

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
