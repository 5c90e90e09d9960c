// The geometry of the clearance cylinder: the part turns about an axis through the origin (the retract
// axis), a point's radius is its distance from that axis, and clearance moves travel on arcs about it
// with tool axes that turn with the arc.
#pragma once

#include <cstdint>

#include "geom/mat4.h"
#include "geom/path_list.h"

namespace kx {

// A unit direction perpendicular to the unit axis: -Y for the X axis, -X for the Y and the Z axis.
void axisPerpendicular(const double* axis, double* out);
// foot = the point's projection on the axis line; q = foot + radius x the unit radial direction of p.
// 0, or 1 when p lies within 1e-5 of the axis line (the direction is then axisPerpendicular's).
int radialPoint(const double* axis, double radius, const double* p, double* q, double* foot);
// |q - foot| - |p - foot|: how much farther from the axis q lies than p.
double radialGain(const double* p, const double* q, const double* foot);
// The frame (rows: the axis, the radial direction at p, their cross product; origin the foot) and its
// inverse: 1, or -1 when p lies on the axis or the frame cannot be built.
int axialFrameAt(const double* axis, const double* p, Mat4& frame, Mat4& inverse);
// Blends the axes strictly between i0 and i1 from the axes of i0 and i1 as seen in the axial frame of
// each point, by accumulated length, so that an axis keeps its place relative to the radial direction
// as the arc turns. Where a frame cannot be built the ends are blended plainly in world coordinates.
// 1, or 0 for a list without axes or indices outside it.
int pathAxesBlendInAxialFrames(PathPointList* path, int i0, int i1, const double* axis);

// The arc about the axis from `from` (not in the path) to `to` (the last point), its radius and axial
// place interpolated, with chord-length parameters; the first point takes fromAxis, the last toAxis, and
// the axes between are blended in axial frames (through the radial direction midway when the two are
// nearly opposite). Steps of at most `step` radians, or derived from the arc chord limit when one is set.
// A step of 1e-5 or less is refused (a free-text message once per run) and the default clearance-arc
// step used instead. 0, or -1 when a point cannot be inserted.
int linkArcAroundAxis(PathPointList* path, const double* axis, const double* from, const double* to,
                      const double* fromAxis, const double* toAxis, double step);

}  // namespace kx
