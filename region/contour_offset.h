// Offset of a planar contour of line segments by a distance to one side, without self-crossings:
// raw offset, crossing search and validation, trimming walk, repairs and checks, retried with a
// slightly larger distance on a thinned copy when an attempt is not trustworthy.
#pragma once

#include <memory>

#include "geom/segment2d.h"
#include "region/contour_crossing.h"

namespace kx {

// Process-wide setting of the contour offset. Written by contourOffsetSetCornerMode on the
// computation's thread before an offset runs; contourOffset copies it at entry, so offsets that run
// in parallel read it only.
struct ContourOffsetSettings {
  double cornerThreshold;  // 0.02, or 1.02 in corner mode 1
};
ContourOffsetSettings& contourOffsetSettings();

// Mode 1: every convex corner up to about 91 degrees is mitred; any other mode restores chamfers.
void contourOffsetSetCornerMode(int mode);

// contourOffset: the result does not fit the caller's capacity.
inline constexpr int kContourOffsetNoRoom = -1;

// State of one contourOffset call: nothing of it is shared between calls.
struct ContourOffsetContext {
  double cornerThreshold = 0.02;
  bool passFailed = false;  // set by an attempt whose result is not trustworthy
  int outputCapacity = 0;
  std::unique_ptr<Segment2D[]> output;  // the current attempt's result
};

// Offsets the n segments of `contour` by d (side 1: left of the direction of travel, else right;
// a negative d offsets by |d| to the other side) into `output`, which has room for `capacity`
// segments. The input is not changed. Returns the number of output segments (> 0), 0 when nothing
// usable was produced, kContourNoMemory, or kContourOffsetNoRoom.
// checksFailed (optional) tells whether the result returned failed its checks after every retry.
// A closed input gives a closed result, or 0 where the offset encloses no area.
// By design: one contour comes back; where the true offset has several loops (a dumbbell inwards) it is
// the one the trimming walk reaches. Retries thin out segments shorter than 0.01 (0.02 for large d)
// and grow d by 0.0006 each, so a retry's result, and any result of an input made of segments much
// shorter than 0.01, is approximate: checksFailed tells the caller.
int contourOffset(const Segment2D* contour, int n, double d, Segment2D* output, int capacity, int side,
                  bool* checksFailed = nullptr);

// One attempt into ctx.output (allocated by the caller, room for max(3n, 1000) + 1 segments).
// The count, 0, or kContourNoMemory; sets ctx.passFailed when the result is not trustworthy.
int contourOffsetPass(ContourOffsetContext& ctx, const Segment2D* contour, int n, double d, int side);

// Output room one attempt needs for an input of n segments.
int contourOffsetPassCapacity(int n);

// Closes gaps under 0.4 between consecutive segments by moving the earlier end; at a longer gap
// the result is cut there, or emptied when the part after it is the longer one. The new count.
int contourRepairGaps(Segment2D* segments, int cnt);

// Removes every segment shorter than threshold; its neighbours are not reconnected. The new count.
int contourThinShort(Segment2D* contour, int n, double threshold);

// Removes segments up to tolerance long by joining their neighbours at their midpoint, except a
// gentle chamfer between two turns of the same sense. The new count.
int contourCollapseShort(Segment2D* contour, int n, double tolerance);

}  // namespace kx
