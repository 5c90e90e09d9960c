#include "region/contour_offset.h"

#include <algorithm>
#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "region/contour_crossing.h"
#include "region/contour_raw_offset.h"
#include "region/contour_self_crossing.h"
#include "region/contour_trim.h"

namespace kx {

namespace {
// Below this distance the offset is the input itself; also closure and continuity.
constexpr double kTol = kGeomTol;
// Retries after a failed attempt, each with the distance grown by kRetryGrowth.
constexpr int kRetries = 20;
constexpr double kRetryGrowth = 0.0006;
// Thinning thresholds of the retries: the finer one, the coarser one for large distances.
constexpr double kThinFine = 0.01;
constexpr double kThinCoarse = 0.02;
constexpr double kLargeDistance = 15.0;
constexpr double kLateRetryDistance = 10.0;
constexpr int kLateRetry = 10;
// From this many segments on the retries also collapse short segments up to kCollapseLength.
constexpr int kCollapseFrom = 50;
constexpr double kCollapseLength = 1.0;
// Room of the crossing list and the least room of the work area.
constexpr int kCrossingListCapacity = 1000;
constexpr int kMinWorkArea = 1000;
// A start record is added unless the first crossing lies this close to the offset's start.
constexpr double kStartRecordTol = 0.005;
// Gaps of the trimmed result: shorter ones are closed, longer ones cut the result.
constexpr double kGapClose = 0.4;
constexpr double kGapLengthRatio = 0.4;
// A last segment running back along its predecessor is dropped.
constexpr double kReversalDot = -0.999;
// An end point closer to the input than this fraction of d fails the attempt.
constexpr double kMinDistanceFactor = 0.9;

bool same(double ax, double ay, double bx, double by, double tol) {
  return std::fabs(ax - bx) < tol && std::fabs(ay - by) < tol;
}

double length(const Segment2D& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

// Mean width (area over length) below which a closed result encloses nothing.
constexpr double kNoAreaWidth = 1e-5;

bool enclosesNoArea(const Segment2D* s, int cnt) {
  double area = 0.0, len = 0.0;
  for (int i = 0; i < cnt; ++i) {
    area += s[i].x1 * s[i].y2 - s[i].x2 * s[i].y1;
    len += length(s[i]);
  }
  return std::fabs(0.5 * area) <= kNoAreaWidth * len;
}

int workAreaSize(int n) { return std::max(3 * n, kMinWorkArea); }

// Index of the first segment that does not start where its predecessor ends, else 0.
int firstGap(const Segment2D* s, int cnt) {
  for (int i = 1; i < cnt; ++i)
    if (!same(s[i].x1, s[i].y1, s[i - 1].x2, s[i - 1].y2, kTol)) return i;
  return 0;
}

// Some end point of the result lies closer than 0.9 d to the input.
bool tooClose(const Segment2D* out, int cnt, const Segment2D* contour, int n, double d, const SegmentRunTree* tree) {
  const double limit = kMinDistanceFactor * d;
  for (int i = 0; i < cnt; ++i) {
    const double p[2] = {out[i].x2, out[i].y2};
    if (tree) {
      if (segmentRunTreeAnyNear(*tree, p[0], p[1], limit + kSegmentReachMargin,
                                [&](int j) { return pointSegmentNearestDistance2D(p, contour[j]) < limit; }))
        return true;
      continue;
    }
    int nearest = 0;
    if (nearestSegment2D(p, contour, n, &nearest) < limit) return true;
  }
  return false;
}

struct CrossingListDeleter {
  void operator()(CrossingList* l) const { plainListFree(l); }
};
}  // namespace

ContourOffsetSettings& contourOffsetSettings() {
  static ContourOffsetSettings settings{kCornerThresholdDefault};
  return settings;
}

void contourOffsetSetCornerMode(int mode) {
  contourOffsetSettings().cornerThreshold = mode == 1 ? kCornerThresholdMiter : kCornerThresholdDefault;
}

int contourOffsetPassCapacity(int n) { return workAreaSize(n) + 1; }

int contourOffsetPass(ContourOffsetContext& ctx, const Segment2D* contour, int n, double d, int side) {
  if (n < 1) return 0;
  Segment2D* out = ctx.output.get();
  const bool closed = same(contour[0].x1, contour[0].y1, contour[n - 1].x2, contour[n - 1].y2, kTol);
  if (std::fabs(d) < kTol) {
    std::copy(contour, contour + n, out);
    return n;
  }
  const int workCapacity = workAreaSize(n);
  std::unique_ptr<Segment2D[]> work = tryAllocArray<Segment2D>(static_cast<std::size_t>(workCapacity));
  if (!work) return kContourNoMemory;
  int cnt = 0;
  const int status = contourRawOffset(d, contour, n, out, &cnt, side, ctx.cornerThreshold);
  if (status == kRawOffsetFailed) {
    ctx.passFailed = true;
    return 0;
  }
  std::unique_ptr<CrossingList, CrossingListDeleter> list(crossingListCreate(kCrossingListCapacity));
  if (!list) return kContourNoMemory;
  // Proximity queries against the input; without the tree every input segment is tested.
  SegmentRunTree inputTree;
  const SegmentRunTree* tree = segmentRunTreeBuild(inputTree, contour, n) ? &inputTree : nullptr;
  int k = 0;
  int gap = 0;
  for (int search = 0; search < 2; ++search) {
    if (contourSelfCrossings(out, cnt, list.get(), status) < 0) return kContourNoMemory;
    gap = firstGap(out, cnt);
    if (list->count == 0 || !same(list->items[0].x, list->items[0].y, out[0].x1, out[0].y1, kStartRecordTol)) {
      const ContourCrossing start{out[0].x1, out[0].y1, 0.0, 1, cnt, 1};
      if (crossingListInsert(list.get(), start, 0) != kCrossingStored) return kContourNoMemory;
    }
    k = list->count;
    ContourCrossing* rec = list->items.get();
    crossingsValidate(rec, 1, out, cnt, contour, n, d, side, tree);
    if (k > 1 && gap > 0 && rec[0].state == 0 && gap < rec[1].segA) {
      rec[0].x = out[gap].x1;
      rec[0].y = out[gap].y1;
      rec[0].t = 0.0;
      rec[0].segA = gap + 1;
      rec[0].state = 1;
    }
    crossingsValidate(rec, k, out, cnt, contour, n, d, side, tree);
    const bool anyAccepted = std::any_of(rec, rec + k, [](const ContourCrossing& r) { return r.state == 1; });
    if (search > 0 || anyAccepted) break;
    const double p0[2] = {contour[0].x1, contour[0].y1};
    cnt = contourCutAtStartCircle(p0, out, cnt, d);
  }
  if (k > 1 || gap > 0) {
    const TrimWorkArea area{work.get(), workCapacity, &ctx.passFailed};
    const int written = contourTrimAtCrossings(list->items.get(), k, out, cnt, area);
    cnt = written > 0 ? written : 0;
    if (cnt > 0) std::copy(work.get(), work.get() + cnt, out);
  }
  cnt = contourRepairGaps(out, cnt);
  if (closed && cnt > 0 && !same(out[cnt - 1].x2, out[cnt - 1].y2, out[0].x1, out[0].y1, kTol)) {
    if (std::hypot(out[cnt - 1].x2 - out[0].x1, out[cnt - 1].y2 - out[0].y1) < d) {
      out[cnt - 1].x2 = out[0].x1;
      out[cnt - 1].y2 = out[0].y1;
    } else {
      out[cnt] = {out[cnt - 1].x2, out[cnt - 1].y2, out[0].x1, out[0].y1};
      ++cnt;
    }
  }
  // On a closed input the drop would open the result again: its closing segment stays.
  if (!closed && cnt > 1) {
    double u[2], v[2];
    if (segmentUnitDir2D(out[cnt - 1], u, 1) && segmentUnitDir2D(out[cnt - 2], v, 1) && vec2Dot(u, v) < kReversalDot)
      --cnt;
  }
  // A closed result that encloses no area (a band exactly twice d wide) is no offset at all.
  if (closed && cnt > 0 && enclosesNoArea(out, cnt)) cnt = 0;
  if (!ctx.passFailed && tooClose(out, cnt, contour, n, d, tree)) ctx.passFailed = true;
  return cnt;
}

int contourRepairGaps(Segment2D* out, int cnt) {
  for (int i = 1; i < cnt; ++i) {
    if (same(out[i].x1, out[i].y1, out[i - 1].x2, out[i - 1].y2, kTol)) continue;
    if (std::hypot(out[i].x1 - out[i - 1].x2, out[i].y1 - out[i - 1].y2) < kGapClose) {
      out[i - 1].x2 = out[i].x1;
      out[i - 1].y2 = out[i].y1;
      continue;
    }
    double before = 0.0, after = 0.0;
    for (int j = 0; j < i; ++j) before += length(out[j]);
    for (int j = i + 1; j < cnt; ++j) after += length(out[j]);
    return after > kGapLengthRatio * before ? 0 : i;
  }
  return cnt;
}

int contourThinShort(Segment2D* contour, int n, double threshold) {
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (!(length(contour[i]) < threshold)) contour[kept++] = contour[i];
  return kept;
}

int contourCollapseShort(Segment2D* c, int n, double tolerance) {
  if (n < 3) return n;
  int i = 1;
  while (i <= n - 2) {
    int s1 = 0, s2 = 0;
    if (!(length(c[i]) <= tolerance) || !segmentTurnSense2D(c[i - 1], c[i], &s1) ||
        !segmentTurnSense2D(c[i], c[i + 1], &s2) || s1 == 0 || s2 == 0) {
      ++i;
      continue;
    }
    const double mx = 0.5 * (c[i].x1 + c[i].x2), my = 0.5 * (c[i].y1 + c[i].y2);
    const Segment2D a{c[i - 1].x1, c[i - 1].y1, mx, my};
    const Segment2D b{mx, my, c[i + 1].x2, c[i + 1].y2};
    bool keep = false;
    int s = 0;
    double ua[2], ub[2];
    if (s1 == s2 && s1 != -2 && segmentTurnSense2D(a, b, &s) && s == s1 && segmentUnitDir2D(a, ua, 2) &&
        segmentUnitDir2D(b, ub, 1))
      keep = vec2Dot(ua, ub) >= 0.0;
    if (keep) {
      ++i;
      continue;
    }
    c[i - 1] = a;
    c[i + 1] = b;
    std::copy(c + i + 1, c + n, c + i);
    --n;
  }
  return n;
}

int contourOffset(const Segment2D* contour, int n, double d, Segment2D* output, int capacity, int side,
                  bool* checksFailed) {
  if (checksFailed) *checksFailed = false;
  if (!contour || n < 1) return 0;
  if (d < 0.0) {
    d = -d;
    side = side == 1 ? -1 : 1;
  }
  ContourOffsetContext ctx;
  ctx.cornerThreshold = contourOffsetSettings().cornerThreshold;
  ctx.outputCapacity = contourOffsetPassCapacity(n);
  ctx.output = tryAllocArray<Segment2D>(static_cast<std::size_t>(ctx.outputCapacity));
  // The retries thin and collapse a copy: the caller's contour stays as it is.
  std::unique_ptr<Segment2D[]> copy = tryAllocArray<Segment2D>(static_cast<std::size_t>(n));
  if (!ctx.output || !copy) return kContourNoMemory;
  std::copy(contour, contour + n, copy.get());
  Segment2D* c = copy.get();

  int result = contourOffsetPass(ctx, c, n, d, side);
  if (result > 0 && !ctx.passFailed) {
    // First attempt good.
  } else if (result >= 0) {
    double threshold = d > kLargeDistance ? kThinCoarse : kThinFine;
    double current = d;
    for (int k = 0; k < kRetries; ++k) {
      if (current > kLateRetryDistance && k > kLateRetry) threshold = kThinCoarse;
      current += kRetryGrowth;
      n = contourThinShort(c, n, threshold);
      if (n >= kCollapseFrom) {
        for (int m = contourCollapseShort(c, n, kCollapseLength); m < n;
             m = contourCollapseShort(c, n, kCollapseLength))
          n = m;
      }
      ctx.passFailed = false;
      result = contourOffsetPass(ctx, c, n, current, side);
      if (result < 0 || !ctx.passFailed) break;
    }
  }
  if (result < 0) return kContourNoMemory;
  if (result > capacity) return kContourOffsetNoRoom;
  if (checksFailed) *checksFailed = ctx.passFailed;
  std::copy(ctx.output.get(), ctx.output.get() + result, output);
  return result;
}

}  // namespace kx
