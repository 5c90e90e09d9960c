// PathPointList: the tool-path point list. Ordered 3D positions, each with a parameter,
// a two-byte attribute and, optionally, a tool axis and a flag byte.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kx {

// Code byte first, then kind byte; the layout is that of one 16-bit value.
struct PointAttr {
  std::uint8_t code = 0;
  std::uint8_t kind = 0;
};
static_assert(sizeof(PointAttr) == 2);

// Point kinds (second byte of PointAttr). The tool-position engine marks a contact in a face interior
// kind 1 and one outside its boundary kind 4.
enum PointKind : std::uint8_t {
  kKindNormal = 0,
  kKindFaceContact = 1,
  kKindGap = 2,      // path broken here: touching segments are not cutting moves
  kKindRemoved = 3,  // marked for removal by the reduction
  kKindMark4 = 4,
  kKindFilterMark = 5,  // temporary mark of filters
  kKindTempMark = 6,    // temporary mark, skipped like kind 3 by pathListLiveNeighbours
  kKindHolderHit = 10,  // holder collision
  kKindProtected = 11,  // never removed by the reduction
  kKindMark12 = 12,
};

// First capacity of a new list; it grows beyond by insertion.
inline constexpr std::int32_t kPathListInitialCap = 40000;

struct PathPointList {
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  std::int32_t direction = 0;  // sign of the list; negated by pathListReverse
  std::unique_ptr<std::array<double, 3>[]> points;
  std::unique_ptr<std::array<double, 3>[]> axes;  // unit tool axes, or null
  std::unique_ptr<std::uint8_t[]> flags;          // present exactly when axes are
  std::unique_ptr<double[]> params;
  std::unique_ptr<PointAttr[]> attrs;
  std::int32_t reserved = 0;

  bool hasAxes() const { return axes && flags; }
  double* point(int i) { return points[i].data(); }
  const double* point(int i) const { return points[i].data(); }
  double* axis(int i) { return axes[i].data(); }
  const double* axis(int i) const { return axes[i].data(); }
};

// Process-wide state of the path lists: the polar axis-blend switch. Written on the host's thread
// by the run set-up and the fillet driver before parallel work starts; read-only during parallel
// loops (pathListBlendAxes).
struct PathListState {
  int axisBlendPolar = 1;
};
PathListState& pathListState();

// --- creation and release (caller owns the list; release with pathListFree) ---
// Capacity min(n, 40000), at least 1; retried once with a tenth of it. Null when both fail.
PathPointList* pathListCreate(int n, bool withAxes);
// Exactly that capacity. Null on failure, with nothing left allocated.
PathPointList* pathListAlloc(int capacity, bool withAxes);
void pathListFree(PathPointList* list);

struct PathListDeleter {
  void operator()(PathPointList* list) const { pathListFree(list); }
};
using PathListPtr = std::unique_ptr<PathPointList, PathListDeleter>;

// Results of the list operations: an index where stated, else kPathListOk.
inline constexpr int kPathListOk = 1;
inline constexpr int kPathListFailed = -1;    // a null list, a failed growth, a range outside the list
inline constexpr int kPathListNotFound = -1;  // no point at the parameter

// --- insertion: the new point's index, or kPathListFailed for a null list or a failed growth ---
// axis may be null (stored as (0, 0, 1)); axis and flag are stored only in lists with axes.
int pathListInsertByParam(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis,
                          std::uint8_t flag);
int pathListInsertByParamBisect(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis,
                                std::uint8_t flag);
int pathListAppend(PathPointList* list, double t, const double* point, PointAttr attr, const double* axis,
                   std::uint8_t flag);

// --- lookup and parameters ---
// The last point (highest index) whose parameter lies within 1e-5 of t, on an ascending or a
// descending list (as the insertions keep them), or kPathListNotFound. The result depends on the list and t only.
// Copies the point; the axis and outHasAxis = 1 only for a list with axes (else outHasAxis = 0).
int pathListFindParam(const PathPointList* list, double t, double* outPoint, double* outAxis, int* outHasAxis);
int pathListPointAtParam(const PathPointList* list, double t, double* outPoint);
// The point at t on the segment from point i - 1 to point i (1 <= i < count), as pathListPointAtParam
// gives it once it has found i (so that cursors walking a list find the same points): i - 1.
int pathListPointOnSegment(const PathPointList* list, int i, double t, double* outPoint);
void pathListParamByChord(PathPointList* list);
double pathListLength(const PathPointList* list);

// --- structural edits ---
void pathListReverse(PathPointList* list);
void pathListRemoveRange(PathPointList* list, int first, int last);
void pathListStartAt(PathPointList* list, int index);
void pathListDropRemoved(PathPointList* list);

// --- copies: kPathListOk, or kPathListFailed ---
int pathListCopy(PathPointList* dst, const PathPointList* src);
int pathListCopyRange(PathPointList* dst, const PathPointList* src, int first, int last);
int pathListCopyLive(const PathPointList* src, PathPointList* dst);

// --- queries ---
int pathListLiveNeighbours(const PathPointList* list, int index, int* outPrev, int* outNext);
int pathListKindChanges(const PathPointList* list, int i, int j);
int pathListGapAfter(const PathPointList* list, int index);
int pathPointIsClassified(const PathPointList* list, int index);
int pathPointFlag(const PathPointList* list, int index);

}  // namespace kx
