// The tilt avoidance along a path: frees positions by tilting the axis away from the part where the
// shank or holder segments touch it. Not built yet; no run switches it on.
#pragma once

namespace kx {

class CompExp5xData;
struct FiveAxisSettings;
struct PathPointList;

// 1 when some axis changed, 0 when none, -2 when the path was cut. Until built: 0, path unchanged.
int tiltAvoidPath(PathPointList* path, CompExp5xData* liftObject, const FiveAxisSettings* settings);

}  // namespace kx
