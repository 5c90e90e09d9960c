// The move output of path emission: the duplicate filter in front of the registered point output, the
// move primitives through which every tool position of the macro code leaves the module, the
// interpolated feed move that splits long steps and large axis turns, and macro runs sent as macro
// points. Positions handed in are calculation coordinates; they are mapped into output coordinates
// (while the frames are valid) before a callback sees them. Host's thread only.
#pragma once

#include <cstdint>

#include "geom/path_list.h"
#include "settings/run_settings.h"

namespace kx {

// Sends the point unless the filter drops it: with moveType >= 0, something sent before and every
// coordinate of the point and of the axis last handed out within 1e-5 of the last sent ones, nothing
// goes out (0). Otherwise the filter is updated and the point callback called: -3 when it fails, else 0.
int emitSendPoint(const double* point, int moveType);
// Hands the axis to the position callback: -3 when it fails, else 0.
int emitSendAxis(const double* axis);
void emitFlushPoints();
// The begin or end callback with (type, 0.0, 0.0) when type & mask is set.
void emitMoveTypeBegin(int type);
void emitMoveTypeEnd(int type);
// 1 when enabled, a point has been sent and the point (output coordinates) lies closer than distance.
int emitNearLastSent(const double* point, double distance, int enabled);
// The same for a point in calculation coordinates, the distance divided by the unit factor.
int emitNearLastSentCalc(const double* point, double distance, int enabled);

// One move to the point with the current axis (0 rapid, 1 feed): the position record is updated, the
// axis and then the point go out. 0; -3 when the position or the point callback failed (the position
// record has been updated; the point is not sent after a failed axis).
int emitMove(const double* point, int moveType);
int emitMoveWithAxis(const double* point, const double* axis, int moveType);
// The same on the position record of models of other kinds than 3.
int emitMoveQ(const double* point, int moveType);
int emitMoveWithAxisQ(const double* point, const double* axis, int moveType);

// The intermediate moves from the last position toward the target (the target itself is not sent):
// steps no longer than maxStep and, with the link interpolation angle set, axis turns no larger than
// it. With the settings' collision check on and the interpolation check set (or a small turn at equal
// tilt), each intermediate position is tested. 0 nothing to insert, 1 moves emitted, -1 a move failed,
// -4 a collision (retractPending is cleared; the moves already sent stay).
int emitInterpolatedMove(const double* target, const double* targetAxis, double maxStep,
                         const FiveAxisSettings& settings);

// Copies the axis of point index into out while the position callback is set and the path has axes: 1.
int emitPathAxisAt(const PathPointList* path, int index, double* out);
// out takes point start and its axis; from start on (direction >= 1 forwards, else backwards) the first
// point farther than 0.01 from the reference in x-y replaces it: 1, or 0 when there is none. start must
// be a valid index. outAxis may be null; without axes it is left alone.
int pathFindDistinctPoint(const PathPointList* path, const double* reference, int start, int direction, double* out,
                          double* outAxis);
// 1 when |a - b| <= limit.
int pointWithinDistance(const double* a, const double* b, double limit);

// A macro point the point output refused.
inline constexpr int kMacroPointFailed = -3;

// Sends the run of kind-10 points at index as macro points; the index at which emission continues, or
// kMacroPointFailed when the point output refuses a point (the points before it are out).
// The path is not const because it goes on to the macro builder, whose loop ramp may move a closed
// pass's start (the helix and ramp built here never do).
int macroEmit(PathPointList* path, const FiveAxisSettings& settings, int index, double referenceOffset);
// The point lowered by the reference offset, mapped to output coordinates, as one macro point
// (continuation 0 starts a macro record, 1 continues it). 0, or kMacroPointFailed when the point
// output refuses it.
int macroSendPoint(const double* point, int continuation, double referenceOffset);

}  // namespace kx
