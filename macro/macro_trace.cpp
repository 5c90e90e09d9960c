#include "macro/macro_trace.h"

namespace kx {

MacroPath* macroHelixBuild(const double*, double, double, double, std::int32_t, double) { return nullptr; }
MacroPath* macroCircleBuild(const double*, const MacroSettings&) { return nullptr; }
MacroPath* macroRampAlongPath(const PathPointList*, int, double, double) { return nullptr; }
MacroPath* macroRampAlongPathAxes(const PathPointList*, int, double, double) { return nullptr; }
MacroPath* macroLoopRamp(const PathPointList*, double, double) { return nullptr; }
int macroVerticalArcOnTrace(MacroPath*, const PathPointList*, int, double, double, double) { return 0; }
int macroArcOnTrace(MacroPath*, const PathPointList*, int, const double*, double, double, double) { return 0; }
MacroPath* macroFileRead(std::int32_t, const double*, const double*, const MacroSettings&, const char*) {
  return nullptr;
}

}  // namespace kx
