// Offset of a planar contour towards one side with loop removal, in one step or, when a step fails,
// in halved steps; and the boundary text dump of a contour. Contours are arrays of Segment2D joined
// end to start. Not reentrant: the contour offset's own work state. The call counter below is the
// caller's.
#pragma once

#include <string>

#include "geom/segment2d.h"
#include "region/point_array_stack.h"

namespace kx {

// What contourSmoothFillet counts besides its result: the number of the caller's next call, from 1.
// Owned by the caller (one per computation or per thread, never process-wide) and written by every
// call given it. The call numbered kContourDumpCall dumps its input to kContourDumpFile in the
// temporary folder, and only when the debug switch is on.
struct ContourSmoothState {
  int callCount = 1;
};

// The call number whose input is dumped, and the file it goes to.
inline constexpr int kContourDumpCall = 29;
inline constexpr const char* kContourDumpFile = "problem.bnd";

// Failure of the offsets below, in place of a count.
inline constexpr int kSmoothFailed = -1;

// One offset step in place: offsets the count segments of contour (room for capacity segments) by
// s towards side (1 left of the travel, else right); D is the total offset the step belongs to.
// The new count (also in *count), or kSmoothFailed.
using ContourOffsetStep = int (*)(Segment2D* contour, int* count, int capacity, int side, double s, double D);

// One step: a closed contour turning the way of side goes through closedContourOffset, any other
// through contourOffset; a failed open contour is tried again without its leading segments shorter
// in total than 0.3 s. The new count, or kSmoothFailed (fewer than 2 segments, no memory, no result, or a
// result beyond capacity).
int contourOffsetOnce(Segment2D* contour, int* count, int capacity, int side, double s, double D);

// Offsets by s in place; when the step fails, by two halves in turn, recursively, with steps down
// to the smallest step m (less 1e-5). The new count, or kSmoothFailed.
int contourOffsetHalving(Segment2D* contour, int* count, int capacity, int side, double s, double m, double D,
                         ContourOffsetStep step = contourOffsetOnce);

// Offsets the n segments of contour by d towards side into out (room for 4n segments), in halved
// steps down to d/32 when needed; a result under n/3.5 segments, or one that opened or closed a
// closed contour, is tried once more with d - 0.01 when d > 0.01. The number of segments written,
// or kSmoothFailed for fewer than 2 segments, no memory or no step that succeeds. Counts its call in the
// caller's state (above; null: not counted, never dumped).
int contourSmoothFillet(const Segment2D* contour, int n, double d, Segment2D* out, int side,
                        ContourOffsetStep step = contourOffsetOnce, ContourSmoothState* state = nullptr);

// Where a debug dump of that name goes: the temporary folder ("*TMP_DIR", else TMPDIR, else /tmp).
std::string contourDumpPath(const char* fileName);

// Offset of a closed contour of count segments by s with loop removal into out (room for
// outCapacity segments): the number of segments, kPolygonOffsetCollapsed when the loops split off
// are too long (offsetLoopsTooLong), kSmoothFailed when memory runs out or the result does not fit, or the
// point-polygon offset's own result when it is not positive. D is not read.
int closedContourOffset(int count, const Segment2D* contour, double s, Segment2D* out, int outCapacity, int side,
                        double D);

// 1 when the loops on the stack are together longer than 0.4 times the closed polygon of pointCount
// points (packed x, y), else 0. Empties the stack either way.
int offsetLoopsTooLong(int pointCount, const double* points, PointArrayStack* stack);

// The number of leading segments whose running length from the contour's start stays below 0.3 s.
int contourShortLeadCount(int n, const Segment2D* contour, double s);

// Writes the contour as a boundary text file ("**BND side d", one "X.. Y.. Z0" line per point,
// "**END"), replacing the file; nothing happens when it cannot be created.
void contourDumpBnd(const char* fileName, int n, double d, int side, const Segment2D* contour);

}  // namespace kx
