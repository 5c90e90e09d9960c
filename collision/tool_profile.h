// The 2D outline of one rotationally symmetric tool component (shank, extension, holder, head, cutter)
// in the tool's half-plane: x is the distance from the tool axis, y the height above the tool point.
// Its operations append, offset, shift, measure, clean up and join outlines.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/segment2d.h"

namespace kx {

// Segment kinds of an outline.
inline constexpr std::uint16_t kProfileKindHolder = 1;  // holder, shank steps in front of it, contour-file outlines
inline constexpr std::uint16_t kProfileKindHead = 2;    // machine head from the tool description
inline constexpr std::uint16_t kProfileKindShank = 3;   // shank or cutter: revolved with their own tolerance

struct ToolProfile2D {
  std::int32_t count = 0;             // segments
  std::int32_t capacity = 0;          // segments allocated, at least 3
  double box[4];                      // x min, y min, x max, y max of all end points; inverted while empty
  std::unique_ptr<Segment2D[]> segs;  // segment i normally starts where segment i-1 ends
  std::unique_ptr<std::uint16_t[]> kinds;
};

// An empty outline with room for max(capacity, 3) segments; null when memory runs out.
ToolProfile2D* toolProfileCreate(int capacity);
// Null is accepted.
void toolProfileFree(ToolProfile2D* p);

struct ToolProfileDeleter {
  void operator()(ToolProfile2D* p) const { toolProfileFree(p); }
};
using ToolProfilePtr = std::unique_ptr<ToolProfile2D, ToolProfileDeleter>;

// Results of the outline operations below.
inline constexpr int kToolProfileOk = 1;
inline constexpr int kToolProfileFailed = -1;

// Appends seg (x1, y1, x2, y2) with its kind, growing by half when full; a segment shorter than 1e-5
// in both x and y is skipped. kToolProfileOk, or kToolProfileFailed for a null record, one without arrays or a failed
// growth (the outline then unchanged).
int toolProfileAppendSegment(ToolProfile2D* p, const double seg[4], std::uint16_t kind);
// A new outline of capacity count + 10 with the same segments and kinds; null for a null record or
// when memory runs out.
ToolProfile2D* toolProfileCopy(const ToolProfile2D* p);
// Offsets the outline by |distance| with straight-joined corners, outwards (right of the direction of
// travel) for distance >= 0, to the other side for a negative one; every kind becomes the first
// segment's kind. kToolProfileOk, 0 for a null or empty record, kToolProfileFailed when the offset fails or fails its
// checks (outline unchanged; a failed check is reported).
int toolProfileOffset(ToolProfile2D* p, double distance);
// Moves the outline up by dy.
void toolProfileShift(ToolProfile2D* p, double dy);
// The largest angle (radians) between the axis and the direction from the tool point to a segment's end
// point (end points within 1e-5 of the tool point left out); 0 for an empty or null outline.
double toolProfileMaxAngle(const ToolProfile2D* p);

// Puts a horizontal segment from the axis in front when the first segment starts off the axis, and one
// back to the axis at the end when the last ends off it, both of the first segment's kind. kToolProfileOk, 0
// for a null record, kToolProfileFailed when the outline cannot grow.
int toolProfileCloseToAxis(ToolProfile2D* p);
// With more than one segment, the first starting and the last ending on the axis: removes the first
// when it is horizontal, and the last.
void toolProfileTrimAxisEnds(ToolProfile2D* p);
// Two segments collinear: either shorter than 1e-5, or their unit directions' dot product within 1e-5
// of 1.
bool segmentsCollinear2D(const Segment2D& a, const Segment2D& b);
// Merges every segment collinear with its predecessor into it. 1 when anything was merged, else 0.
int toolProfileMergeCollinear(ToolProfile2D* p);
// Appends part to acc, both trimmed at their axis ends, joined by a connecting segment (the last
// segment of acc cut down to the height of part's start when that lies lower), then closes acc to the
// axis. kToolProfileOk (also for a null or empty part), kToolProfileFailed for a null acc or when memory runs out (acc
// may then hold part of the join).
int toolProfileJoin(ToolProfile2D* acc, const ToolProfile2D* part);

}  // namespace kx
