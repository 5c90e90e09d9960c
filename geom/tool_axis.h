// Operations on unit tool axes: turning one toward another, azimuth-and-tilt steps,
// blending the axes of a run of path points, rotations about an axis or a line.
#pragma once

#include "geom/mat4.h"
#include "geom/path_list.h"

namespace kx {

// Results of the turns toward b.
inline constexpr int kAxisTurned = 0;   // out is a turned by the angle
inline constexpr int kAxisReached = 1;  // b lies within the angle: out = b
inline constexpr int kAxisNoTurn = -1;  // a and b give no plane (or no XY direction): out = a or untouched

int axisXYDirection(const double* v, double* out);
// kAxisTurned, or kAxisNoTurn with out = a.
int axisRotateTowards(double* out, const double* a, const double* b, double angle);
int axisRotateTowardsLimited(double* out, const double* a, const double* b, double angle);
int axisStepTowardsPolar(double* out, const double* a, const double* b, double angle);

// Rewrite the axes strictly between i0 and i1 from the two end axes. 0 for a list
// without axes or indices outside it.
int pathListBlendAxes(PathPointList* list, int i0, int i1, double blendLength);
int pathListBlendAxesPolar(PathPointList* list, int i0, int i1, double blendLength);
void setAxisBlendPolar(int on);

// Rotation about the axis through the coordinate origin; the second argument is not read.
int pointRotateAboutAxis(double* v, const double* unused, const double* axis, double angle);
// kAxisFrameOk, or kAxisFrameFailed when the axis gives no frame.
inline constexpr int kAxisFrameOk = 1;
inline constexpr int kAxisFrameFailed = -1;
int frameFromOriginAxis(const double* origin, const double* axis, Mat4& M, Mat4& Minv);
int pointRotateAboutLine(double* p, const double* origin, const double* axis, double angle);

}  // namespace kx
