// The helix, circle, ramp and path-following macros and the macro file reader, which the builder
// calls for kinds 6, 8, 10, 13, 27, 28 and 100. Not built yet: each gives null (the two generators 0),
// so those kinds build no macro.
#pragma once

#include <cstdint>

#include "cycle/run_settings.h"
#include "geom/path_list.h"
#include "macro/macro_path.h"

namespace kx {

// Helical plunge about the vertical through p (kind 6), or null.
MacroPath* macroHelixBuild(const double* p, double radius, double step, double inclination, std::int32_t helixDirection,
                           double height);
// Circle about the centre (kind 6, circular arc), or null.
MacroPath* macroCircleBuild(const double* centre, const MacroSettings& settings);
// Ramp back along the pass from point index (kind 8; with tool axes kind 28), or null.
MacroPath* macroRampAlongPath(const PathPointList* pass, int index, double rampAngle, double height);
MacroPath* macroRampAlongPathAxes(const PathPointList* pass, int index, double rampAngle, double height);
// Ramp over the closed pass (kind 8), or null.
MacroPath* macroLoopRamp(const PathPointList* pass, double rampAngle, double height);
// Kinds 1 and 21 laid along the pass's plan trace (kinds 10 and 27): fill the builder's record; 1, or 0.
int macroVerticalArcOnTrace(MacroPath* macro, const PathPointList* pass, int index, double length, double step,
                            double endAngle);
int macroArcOnTrace(MacroPath* macro, const PathPointList* pass, int index, const double* target, double length,
                    double step, double endAngle);
// The macro of a macro file (kind 100), or null.
MacroPath* macroFileRead(std::int32_t mode, const double* p1, const double* p2, const MacroSettings& settings,
                         const char* fileName);

}  // namespace kx
