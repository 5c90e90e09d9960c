/*
 * Keeps a growable array of 2D segments, a parallel array of kinds and a bounding box, and
 * implements the outline operations declared in the header on them. Appends, front inserts and
 * shifts update the box point by point through widenBox. Removals and rewrites rebuild the box
 * with recomputeBox. Growth goes through reserve, which allocates both new arrays before adopting
 * either, so a failed allocation leaves the record as it was. toolProfileJoin works on copies: it
 * trims their axis ends, connects, appends, closes to the axis, and only then swaps the result
 * into the accumulator.
 */
#include "collision/tool_profile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "region/contour_offset.h"

namespace kx {

namespace {

// Extra room of a copy and of an offset result.
constexpr int kCopySpare = 10;
constexpr int kOffsetSpare = 15;
// Floor for toolProfileCreate, so that growth by kGrowth always adds at least one slot: 3 * 1.5 =
// 4.5 truncates to 4.
constexpr int kMinCapacity = 3;
constexpr double kGrowth = 1.5;
// Error level of the message of a failed offset (with the verbose bit: always sent).
constexpr int kOffsetMessageLevel = 9;

// Tests a coordinate, normally an x, for lying on the tool axis within the geometric tolerance.
bool onAxis(double x) { return std::fabs(x) < kGeomTol; }

// Inverted box: the first widenBox call replaces all four values with that point.
void resetBox(ToolProfile2D* p) {
  p->box[0] = p->box[1] = DBL_MAX;
  p->box[2] = p->box[3] = -DBL_MAX;
}

void widenBox(ToolProfile2D* p, double x, double y) {
  p->box[0] = std::fmin(p->box[0], x);
  p->box[1] = std::fmin(p->box[1], y);
  p->box[2] = std::fmax(p->box[2], x);
  p->box[3] = std::fmax(p->box[3], y);
}

// Needed after removals or rewrites, because widenBox can only enlarge the box.
void recomputeBox(ToolProfile2D* p) {
  resetBox(p);
  for (int i = 0; i < p->count; ++i) {
    widenBox(p, p->segs[i].x1, p->segs[i].y1);
    widenBox(p, p->segs[i].x2, p->segs[i].y2);
  }
}

// Room for at least `need` segments; false (outline unchanged) when memory runs out.
bool reserve(ToolProfile2D* p, long long need) {
  if (need <= p->capacity) return true;
  // The new capacity must still fit the int32 capacity field.
  if (need > INT_MAX) return false;
  const auto n = static_cast<std::size_t>(need);
  auto segs = tryAllocArray<Segment2D>(n);
  auto kinds = tryAllocArray<std::uint16_t>(n);
  // If only one allocation succeeded, it is freed here and the record keeps its old arrays.
  if (!segs || !kinds) return false;
  for (int i = 0; i < p->count; ++i) {
    segs[i] = p->segs[i];
    kinds[i] = p->kinds[i];
  }
  p->segs = std::move(segs);
  p->kinds = std::move(kinds);
  p->capacity = static_cast<std::int32_t>(need);
  return true;
}

// Removes segment i.
void removeAt(ToolProfile2D* p, int i) {
  // Shifts the tail left by one, keeping the order of the remaining segments; the caller ensures 0
  // <= i < count.
  for (int j = i + 1; j < p->count; ++j) {
    p->segs[j - 1] = p->segs[j];
    p->kinds[j - 1] = p->kinds[j];
  }
  --p->count;
}

// Puts seg in front of all segments; false when the outline cannot grow.
bool insertFront(ToolProfile2D* p, const Segment2D& seg, std::uint16_t kind) {
  if (!reserve(p, static_cast<long long>(p->count) + 1)) return false;
  // Walks from the back so that each slot is moved before it is overwritten.
  for (int j = p->count; j > 0; --j) {
    p->segs[j] = p->segs[j - 1];
    p->kinds[j] = p->kinds[j - 1];
  }
  p->segs[0] = seg;
  p->kinds[0] = kind;
  ++p->count;
  widenBox(p, seg.x1, seg.y1);
  widenBox(p, seg.x2, seg.y2);
  return true;
}

double segLength(const Segment2D& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

}  // namespace

ToolProfile2D* toolProfileCreate(int capacity) {
  ToolProfilePtr p(tryNew<ToolProfile2D>());
  if (!p) return nullptr;
  // Example: a request for 0 or 2 still gets 3 slots.
  const int n = capacity > kMinCapacity ? capacity : kMinCapacity;
  p->segs = tryAllocArray<Segment2D>(static_cast<std::size_t>(n));
  p->kinds = tryAllocArray<std::uint16_t>(static_cast<std::size_t>(n));
  // Returning here lets ToolProfilePtr free the record together with any array that was allocated.
  if (!p->segs || !p->kinds) return nullptr;
  p->capacity = n;
  resetBox(p.get());
  return p.release();
}

void toolProfileFree(ToolProfile2D* p) { delete p; }

int toolProfileAppendSegment(ToolProfile2D* p, const double seg[4], std::uint16_t kind) {
  if (!p || !p->segs || !p->kinds || !seg) return kToolProfileFailed;
  // A segment shorter than the tolerance in both x and y counts as a point; it is dropped but
  // reported as success, so callers can pass repeated points freely.
  if (std::fabs(seg[0] - seg[2]) < kGeomTol && std::fabs(seg[1] - seg[3]) < kGeomTol) return kToolProfileOk;
  if (p->count >= p->capacity) {
    // Example: capacity 3 grows to 4, then 6, then 9; the double is truncated when passed to
    // reserve.
    const double grown = static_cast<double>(p->capacity) * kGrowth;
    if (grown > INT_MAX || !reserve(p, static_cast<long long>(grown))) return kToolProfileFailed;
  }
  p->segs[p->count] = Segment2D{seg[0], seg[1], seg[2], seg[3]};
  p->kinds[p->count] = kind;
  ++p->count;
  widenBox(p, seg[0], seg[1]);
  widenBox(p, seg[2], seg[3]);
  return kToolProfileOk;
}

ToolProfile2D* toolProfileCopy(const ToolProfile2D* p) {
  // Guards count + kCopySpare against int overflow.
  if (!p || p->count > INT_MAX - kCopySpare) return nullptr;
  ToolProfilePtr copy(toolProfileCreate(p->count + kCopySpare));
  if (!copy) return nullptr;
  for (int i = 0; i < p->count; ++i) {
    const Segment2D& s = p->segs[i];
    const double seg[4] = {s.x1, s.y1, s.x2, s.y2};
    // Segments are re-appended, so any degenerate segment in the source is left out of the copy.
    if (toolProfileAppendSegment(copy.get(), seg, p->kinds[i]) != 1) return nullptr;
  }
  return copy.release();
}

int toolProfileOffset(ToolProfile2D* p, double distance) {
  // Nothing to offset, so the result is 0 rather than kToolProfileOk.
  if (!p || p->count < 1) return 0;
  if (p->count > INT_MAX - kOffsetSpare) return kToolProfileFailed;
  const int capacity = p->count + kOffsetSpare;
  auto out = tryAllocArray<Segment2D>(static_cast<std::size_t>(capacity));
  auto kinds = tryAllocArray<std::uint16_t>(static_cast<std::size_t>(capacity));
  if (!out || !kinds) return kToolProfileFailed;
  // A non-negative distance selects side -1, a negative one side +1; only the magnitude is passed
  // as the distance.
  const int side = distance >= 0.0 ? -1 : 1;
  // Straight corners keep the revolved outline a few triangles; the mode is the offset's only setting.
  contourOffsetSetCornerMode(1);
  bool checksFailed = false;
  // The offset writes into fresh arrays with 15 spare slots for corner segments; p is replaced
  // only when the result is accepted.
  const int n = contourOffset(p->segs.get(), p->count, std::fabs(distance), out.get(), capacity, side, &checksFailed);
  // The mode is set back to 0 before any return path is reached.
  contourOffsetSetCornerMode(0);
  if (n > 0 && checksFailed) {
    // An outline closer to the original than the offset asks for would understate the clearance.
    messageFormatDouble(kOffsetMessageLevel, "* Outline offset by %g failed its checks: not used", distance);
    return kToolProfileFailed;
  }
  if (n <= 0) return kToolProfileFailed;
  // Every offset segment takes the kind of the original first segment.
  const std::uint16_t kind = p->kinds[0];
  for (int i = 0; i < n; ++i) kinds[i] = kind;
  p->segs = std::move(out);
  p->kinds = std::move(kinds);
  p->capacity = capacity;
  p->count = n;
  recomputeBox(p);
  return kToolProfileOk;
}

void toolProfileShift(ToolProfile2D* p, double dy) {
  if (!p) return;
  for (int i = 0; i < p->count; ++i) {
    p->segs[i].y1 += dy;
    p->segs[i].y2 += dy;
  }
  // A shift moves y only, so the two y bounds can be adjusted without a rebuild.
  p->box[1] += dy;
  p->box[3] += dy;
}

double toolProfileMaxAngle(const ToolProfile2D* p) {
  double best = 0.0;
  if (!p) return best;
  for (int i = 0; i < p->count; ++i) {
    // Only end points are measured, so the start point of the first segment is not considered.
    const double x = p->segs[i].x2, y = p->segs[i].y2;
    const double d = std::hypot(x, y);
    if (d < kGeomTol) continue;
    // acos(|y| / d) is the angle from the axis. Example: the end point (3, 4) gives acos(0.8),
    // about 0.64 rad.
    const double a = safeAcos(std::fabs(y) / d);
    if (a > best) best = a;
  }
  return best;
}

int toolProfileCloseToAxis(ToolProfile2D* p) {
  if (!p) return 0;
  // An empty outline counts as already closed.
  if (p->count < 1) return kToolProfileOk;
  const std::uint16_t kind = p->kinds[0];
  const Segment2D first = p->segs[0];
  // The front segment runs horizontally from the axis at the first start height out to that start
  // point.
  if (!onAxis(first.x1) && !insertFront(p, Segment2D{0.0, first.y1, first.x1, first.y1}, kind))
    return kToolProfileFailed;
  // The last segment is read after any insertion; its index is still count - 1.
  const Segment2D last = p->segs[p->count - 1];
  if (!onAxis(last.x2)) {
    const double seg[4] = {last.x2, last.y2, 0.0, last.y2};
    if (toolProfileAppendSegment(p, seg, kind) != kToolProfileOk) return kToolProfileFailed;
  }
  return kToolProfileOk;
}

void toolProfileTrimAxisEnds(ToolProfile2D* p) {
  if (!p || p->count <= 1) return;
  const Segment2D& first = p->segs[0];
  if (!onAxis(first.x1) || !onAxis(p->segs[p->count - 1].x2)) return;
  // Example: axis→(5,0), (5,0)→(5,10), (5,10)→axis leaves just the vertical side.
  if (std::fabs(first.y2 - first.y1) < kGeomTol) removeAt(p, 0);
  // The last segment is dropped whether or not it is horizontal.
  --p->count;
  recomputeBox(p);
}

bool segmentsCollinear2D(const Segment2D& a, const Segment2D& b) {
  const double la = segLength(a), lb = segLength(b);
  // A degenerate segment is collinear with anything, so toolProfileMergeCollinear absorbs it.
  if (la < kGeomTol || lb < kGeomTol) return true;
  const double dot = ((a.x2 - a.x1) * (b.x2 - b.x1) + (a.y2 - a.y1) * (b.y2 - b.y1)) / (la * lb);
  // Only the same direction qualifies: antiparallel segments have a dot product of -1.
  return std::fabs(dot - 1.0) < kGeomTol;
}

int toolProfileMergeCollinear(ToolProfile2D* p) {
  if (!p) return 0;
  int merged = 0;
  // i is not advanced after a merge, so a run of collinear segments folds into one. Example:
  // (0,0)→(1,0), (1,0)→(2,0), (2,0)→(3,0) becomes (0,0)→(3,0).
  for (int i = 1; i < p->count;) {
    if (!segmentsCollinear2D(p->segs[i - 1], p->segs[i])) {
      ++i;
      continue;
    }
    p->segs[i - 1].x2 = p->segs[i].x2;
    p->segs[i - 1].y2 = p->segs[i].y2;
    removeAt(p, i);
    merged = 1;
  }
  if (merged) recomputeBox(p);
  return merged;
}

int toolProfileJoin(ToolProfile2D* acc, const ToolProfile2D* part) {
  if (!acc) return kToolProfileFailed;
  if (!part || part->count < 1) return kToolProfileOk;
  // Built on copies so that a failure leaves acc as it was.
  ToolProfilePtr next(toolProfileCopy(part));
  ToolProfilePtr joined(toolProfileCopy(acc));
  if (!next || !joined) return kToolProfileFailed;
  // Trimming removes the closing segments so the two outlines can meet directly;
  // toolProfileCloseToAxis restores closure at the end.
  toolProfileTrimAxisEnds(joined.get());
  toolProfileTrimAxisEnds(next.get());
  if (joined->count > 0 && next->count > 0) {
    Segment2D& last = joined->segs[joined->count - 1];
    const double s[2] = {next->segs[0].x1, next->segs[0].y1};
    const double e[2] = {last.x2, last.y2};
    // A gap shorter than the tolerance needs no connecting segment.
    if (distance2D(e, s) >= kGeomTol) {
      if (s[1] < e[1]) {
        if (last.y1 <= s[1]) {
          // The last segment rises through the start's height: end it there.
          const double t = (s[1] - last.y1) / (last.y2 - last.y1);
          last.x2 = last.x1 + t * (last.x2 - last.x1);
          last.y2 = s[1];
        } else {
          // The last segment starts above part's start, so it is flattened to its own start height
          // and x2 is kept.
          last.y2 = last.y1;
        }
        recomputeBox(joined.get());
      }
      // The connector takes the kind of part's first segment.
      const double connect[4] = {last.x2, last.y2, s[0], s[1]};
      if (toolProfileAppendSegment(joined.get(), connect, next->kinds[0]) != kToolProfileOk) return kToolProfileFailed;
    }
  }
  for (int i = 0; i < next->count; ++i) {
    const Segment2D& g = next->segs[i];
    const double seg[4] = {g.x1, g.y1, g.x2, g.y2};
    if (toolProfileAppendSegment(joined.get(), seg, next->kinds[i]) != kToolProfileOk) return kToolProfileFailed;
  }
  if (toolProfileCloseToAxis(joined.get()) != kToolProfileOk) return kToolProfileFailed;
  // acc takes over the joined arrays; its old ones go to `joined` and are freed with it.
  std::swap(*acc, *joined);
  return kToolProfileOk;
}

}  // namespace kx
