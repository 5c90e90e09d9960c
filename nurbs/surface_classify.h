// Whether a rational B-spline surface is a plane, a surface of revolution or a ruled surface, with
// the data needed to treat it in that form. The tests read the control net (circles through a
// linearisation of control-net curves), never sampled surface points. A test whose direction may lie
// either way runs on the record given, then on a copy with u and v exchanged; curves come from the
// record that passed. On failure every output curve pointer is null: nothing is left to free.
//
// Callers set the library tolerances first (the fillet computation: curveLinearizerSetTolerance(0,
// 0.01), ratBSplSetTolerance 0 and 3 to 0.001, 2 to 100000.0, 1 left at 0). The revolution test reads
// tolerance 0 (axis), 1 (pole) and 2 (largest circle radius) and the linearizer tolerance.
//
// Callers written against the short forms map them so:
//   ratBSplSurfIsRevolution(surface, work word, tolerance, 0, 0, axis point out, axis direction out,
//   curve out): here (surface, axisPoint out, tolerance, 0 samples, 0 chord check, axisDirection out,
//   radius buffer out, &curve); the axis point is argument 2 and the direction argument 6, and the
//   caller passes a buffer for the reference radius vector.
//   ratBSplSurfIsPlanar(surface, point out, normal out): here (surface, point, normal, u-edge
//   buffer).
#pragma once

#include "nurbs/curve_shape.h"
#include "nurbs/rat_bspline.h"

namespace kx {

// Planar when every control point lies within 1e-7 of the plane of the net corner whose unit edge
// directions span the largest cross product q (|q . (P - corner)|, q unnormalised). Writes the
// surface point at (0.5, 0.5), the unit normal on the side of the surface normal there (reversed
// for nrmOri -1) and the corner's unit u-edge direction. 1 planar; 0 not (also for a missing
// surface, fewer than 2 control points in u or a net that degenerates to a line or a point).
int ratBSplSurfIsPlanar(RatBSplSurf* surface, double* point, double* normal, double* uEdge);

// Revolution when every control column (the curves along u) is a circle within `tolerance` or
// collapses to a point, the centres lie on a line, and every circle stands square to it: its radius
// times the sine of the angle between its normal and the line within `tolerance`. Writes the first
// centre as the axis point, the unit direction from the first centre to the last (for centres that
// coincide, the normal of the widest circle, which all circles must share), and the radius vector
// (start minus centre) of the widest circle; with `curve` non-null, *curve receives control row 0
// (the generating curve) and the result is 1 only if it was made. `samples` 0 linearises the
// columns; otherwise columns are sampled at that many points. 1 revolution; 0 not (outputs zeroed,
// *curve null).
int ratBSplSurfIsRevolution(RatBSplSurf* surface, double* axisPoint, double tolerance, int samples, int chordCheck,
                            double* axisDirection, double* radiusVector, RatBSplCurve** curve);
// The same in the given orientation only (u the circular direction), without the curve.
int revolutionTestOneWay(RatBSplSurf* surface, double* axisPoint, double tolerance, int samples, int chordCheck,
                         double* axisDirection, double* radiusVector);

// Ruled when every control column is a straight segment within `tolerance` and the inner points of
// all columns sit at the same relative positions (within 1e-6) as on the reference column. With
// non-null outputs, *first and *second receive control rows 0 and last: the two boundary curves
// between which the rulings run. Writes the largest distance of a control point from its column's
// segment (maxDeviation may be null). 1 ruled; 0 not (*first, *second null).
int ratBSplSurfIsRuled(RatBSplSurf* surface, double tolerance, RatBSplCurve** first, RatBSplCurve** second,
                       double* maxDeviation);
// The same in the given orientation only (u the ruling direction).
int ruledTestOneWay(const RatBSplSurf* surface, double tolerance, RatBSplCurve** first, RatBSplCurve** second,
                    double* maxDeviation);

}  // namespace kx
