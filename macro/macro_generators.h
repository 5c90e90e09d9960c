// The line and arc macro generators. Each appends points to the builder's record (point 0 is the
// anchor p1, p2 its neighbour on the path, v = p1 - p2) while places remain, and returns 1 (possibly
// without a point) or 0 (nothing built). The builder discards a record that got no point.
#pragma once

#include "macro/macro_path.h"

namespace kx {

// --- straight kinds: one point each ---
// Kind 0: L above p1.
int macroVerticalLine(MacroPath* macro, double length);
// Kind 20: p1 + L T (T not normalised, stored as the direction); kind 0 without T.
int macroAlongDirection(MacroPath* macro, const double* target, double length);
// Kind 2: length L along v, turned upward by B in v's vertical plane.
int macroInclinedLine(MacroPath* macro, const double* p2, double length, double inclination);
// Kind 9: kind 2 with p2 taken at p1's height.
int macroInclinedLineLevel(MacroPath* macro, const double* p2, double length, double inclination);
// Kind 25: direction := T, then kind 2.
int macroInclinedLineDirected(MacroPath* macro, const double* target, const double* p2, double length,
                              double inclination);
// Kinds 4 and 5: horizontal line of plan length L, v turned about the vertical by side x B.
int macroSideLine(MacroPath* macro, const double* p2, double length, double turn, int side);
// Kind 14: kind 4 with the turn D, the point raised by L sin C.
int macroSideLineRaised(MacroPath* macro, const double* p2, double length, double turn, double inclination, int side);
// Kinds 22 and 24: v turned about T by side x B; kinds 5 and 4 without T.
int macroSideLineAbout(MacroPath* macro, const double* target, const double* p2, double length, double turn, int side);
// Kind 11: L along +y or -y, by the sign of v.x and the side.
int macroLateralStep(MacroPath* macro, const double* p2, double length, int side);
// Kind 12: the target point (p1 without one, or when the stay mode keeps the anchor).
int macroTargetPoint(MacroPath* macro, const double* target);
// Kind 15: kind 0, or the nearest point of the guide polyline when one is set.
int macroGuidedLine(MacroPath* macro, double length);

// --- arc kinds: chords of one length turning by the step on a circle of radius L ---
// Kind 1: vertical arc leaving along v and turning upward, ending within the end angle of the vertical.
// With a vertical v there is no plane to turn in: one point on the line of v, L first chords from p1.
int macroVerticalArc(MacroPath* macro, const double* p2, double length, double step, double endAngle);
// Kind 3: horizontal arc turning left of v for side 1, right otherwise.
int macroSideArc(MacroPath* macro, const double* p2, double length, double step, double endAngle, int side);
// Kind 23: kind 3, then direction := T.
int macroSideArcDirected(MacroPath* macro, const double* target, const double* p2, double length, double step,
                         double endAngle, int side);
// Kind 21: arc leaving along v and turning toward the direction T; kind 1 without T.
int macroArcToward(MacroPath* macro, const double* target, const double* p2, double length, double step,
                   double endAngle);
// Kind 26: arc in the plane normal to T; kind 3 without T.
int macroArcAbout(MacroPath* macro, const double* target, const double* p2, double length, double step, double endAngle,
                  int side);
// Kind 16: arc of the tangent radius leaving along v until the tool heads for the target point, then
// the target (raised to p1's height when lower). A negative radius is taken as its size, capped at half
// the distance to the target instead of 0.3 times the target's lateral offset.
int macroTangentArcToTarget(MacroPath* macro, const double* target, const double* p2, double radius, double step);

// --- shared operations ---
// Chord of an arc step of angle a on radius L; 0 when 2 (1 - cos a) <= 1e-5.
double macroChordLength(double length, double angle);
// Recomputes the centre of a circular arc (type 1) from its two points, radius and sense: 1, or 0 when
// no centre exists (the centre is left as it was).
int macroArcCentre(MacroArcData* arc);
// Moves every point by g (s_i / total)^2 along the direction, g the mode's ramp lift and s_i the 3D
// length from point 0 on the unmoved points; nothing when the total is below 1e-5.
void macroRampLift(MacroPath* macro);

}  // namespace kx
