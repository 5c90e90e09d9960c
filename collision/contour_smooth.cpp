#include "collision/contour_smooth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "geom/alloc_hook.h"
#include "geom/error_trace.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "platform/c_locale.h"
#include "platform/platform.h"
#include "region/contour_offset.h"
#include "region/polygon_offset.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Ends closer than this in x and in y make a contour closed for the offset step.
constexpr double kClosedTol = 0.001;
// Slack of the smallest halved step.
constexpr double kHalvingTol = kGeomTol;
// A retry with a slightly smaller distance, taken only above it.
constexpr double kRetryShrink = 0.01;
// Results under n / kThinResultRatio segments are suspicious.
constexpr double kThinResultRatio = 3.5;
// Loops split off beyond this share of the kept polygon's length fail the step.
constexpr double kLoopShare = 0.4;
// Leading segments shorter in total than this share of the step are dropped from a failed open contour.
constexpr double kShortLeadShare = 0.3;
// Segments of room per input segment for an offset result.
constexpr int kResultRoom = 4;

// Distance from the first start to the last end.
double endGap(const Segment2D* contour, int n) {
  const double first[2] = {contour[0].x1, contour[0].y1};
  const double last[2] = {contour[n - 1].x2, contour[n - 1].y2};
  return distance2D(first, last);
}

// Length of the closed polygon of n packed points (the closing edge is 0 when the first point repeats).
double closedLength(const double* points, int n) {
  if (n < 2) return 0.0;
  double length = distance2D(points + 2 * (n - 1), points);
  for (int i = 1; i < n; ++i) length += distance2D(points + 2 * (i - 1), points + 2 * i);
  return length;
}

struct StackDeleter {
  void operator()(PointArrayStack* s) const { pointArrayStackFree(s); }
};

}  // namespace

std::string contourDumpPath(const char* fileName) {
  std::string dir = cycleParameters().tmpDir;
  if (dir.empty()) {
    const char* env = platform::environmentValue("TMPDIR");
    dir = env && env[0] ? env : "/tmp";
  }
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + (fileName ? fileName : "");
}

int contourShortLeadCount(int n, const Segment2D* contour, double s) {
  double running = 0.0;
  int k = 0;
  for (; k < n; ++k) {
    running += std::hypot(contour[k].x2 - contour[k].x1, contour[k].y2 - contour[k].y1);
    if (!(running < kShortLeadShare * s)) break;
  }
  return k;
}

int offsetLoopsTooLong(int pointCount, const double* points, PointArrayStack* stack) {
  if (!stack) return 0;
  double loops = 0.0;
  for (const PointArrayNode* node = stack->top.get(); node; node = node->next.get())
    loops += closedLength(node->points.get(), node->count);
  // Unlinked one node at a time: a long chain of nodes would otherwise be freed recursively.
  while (stack->top) stack->top = std::move(stack->top->next);
  const double kept = points ? closedLength(points, pointCount) : 0.0;
  return loops > kLoopShare * kept ? 1 : 0;
}

int closedContourOffset(int count, const Segment2D* contour, double s, Segment2D* out, int outCapacity, int side,
                        [[maybe_unused]] double D) {
  if (!contour || !out || count < 1 || count > (INT_MAX - 10) / 3) return kSmoothFailed;
  const int nPoints = count + 1;
  const int room = 3 * count + 10;
  std::unique_ptr<double[]> points = tryAllocArray<double>(2 * static_cast<std::size_t>(nPoints));
  std::unique_ptr<double[]> buffer = tryAllocArray<double>(2 * static_cast<std::size_t>(room));
  std::unique_ptr<PointArrayStack, StackDeleter> stack(pointArrayStackCreate());
  if (!points || !buffer || !stack) return kSmoothFailed;
  for (int i = 0; i < count; ++i) {
    points[2 * i] = contour[i].x1;
    points[2 * i + 1] = contour[i].y1;
  }
  points[2 * count] = contour[count - 1].x2;
  points[2 * count + 1] = contour[count - 1].y2;

  int r = polygonOffsetRemoveLoops(points.get(), nPoints, buffer.get(), room, s, side, stack.get());
  if (!pointArrayStackIsEmpty(stack.get()) && offsetLoopsTooLong(r, buffer.get(), stack.get())) {
    r = kPolygonOffsetCollapsed;
  }
  if (r <= 0) return r;
  if (r - 1 > outCapacity) return kSmoothFailed;
  const double* b = buffer.get();
  for (int i = 0; i + 1 < r; ++i) out[i] = {b[2 * i], b[2 * i + 1], b[2 * i + 2], b[2 * i + 3]};
  return r - 1;
}

int contourOffsetOnce(Segment2D* contour, int* count, int capacity, int side, double s, double D) {
  if (!contour || !count || *count < 2 || *count > INT_MAX / kResultRoom) return kSmoothFailed;
  const int n = *count;
  std::unique_ptr<Segment2D[]> result = tryAllocArray<Segment2D>(static_cast<std::size_t>(kResultRoom) * n);
  if (!result) return kSmoothFailed;
  // The result goes back into the caller's contour: no more than it holds.
  const int room = std::min(kResultRoom * n, capacity);
  const bool closed = std::fabs(contour[0].x1 - contour[n - 1].x2) < kClosedTol &&
                      std::fabs(contour[0].y1 - contour[n - 1].y2) < kClosedTol;
  int r;
  // A result that failed its checks is reported and not used: the step fails as for no result.
  const auto checkedOffset = [&](const Segment2D* c, int m) {
    bool checksFailed = false;
    const int made = contourOffset(c, m, s, result.get(), room, side, &checksFailed);
    if (made < 1 || !checksFailed) return made;
    messageFormatDouble(9, "* Contour offset by %g failed its checks: not used", s);
    return 0;
  };
  if (closed && polygonOrientation2D(contour, n) == side)
    r = closedContourOffset(n, contour, s, result.get(), room, side, D);
  else
    r = checkedOffset(contour, n);
  if (r < 1) {
    if (r != kPolygonOffsetCollapsed && !closed) {
      const int k = contourShortLeadCount(n, contour, s);
      if (k > 0) r = checkedOffset(contour + k, n - k);
    }
    if (r < 1) return kSmoothFailed;
  }
  std::copy(result.get(), result.get() + r, contour);
  *count = r;
  return r;
}

int contourOffsetHalving(Segment2D* contour, int* count, int capacity, int side, double s, double m, double D,
                         ContourOffsetStep step) {
  const int r = step(contour, count, capacity, side, s, D);
  if (r >= 0) return r;
  const double h = s / 2;
  // The second test ends the halving for a smallest step within the slack of 0 (or not a number),
  // where the first alone would halve without end.
  if (h < m - kHalvingTol || !(std::fabs(h) > 0.5 * std::fabs(m))) return kSmoothFailed;
  if (contourOffsetHalving(contour, count, capacity, side, h, m, D, step) <= 0) return kSmoothFailed;
  const int r2 = contourOffsetHalving(contour, count, capacity, side, h, m, D - h, step);
  return r2 > 0 ? r2 : kSmoothFailed;
}

int contourSmoothFillet(const Segment2D* contour, int n, double d, Segment2D* out, int side, ContourOffsetStep step,
                        ContourSmoothState* state) {
  const bool valid = contour && n >= 1;
  const bool closedIn = valid && endGap(contour, n) < d;
  if (state) {
    const int call = state->callCount;
    if (call < INT_MAX) ++state->callCount;
    if (call == kContourDumpCall && errTraceDebugEnabled() == 1)
      contourDumpBnd(contourDumpPath(kContourDumpFile).c_str(), valid ? n : 0, d, side, contour);
  }
  if (!valid || n < 2 || !out || n > INT_MAX / kResultRoom) return kSmoothFailed;

  const int capacity = kResultRoom * n;
  std::unique_ptr<Segment2D[]> copy = tryAllocArray<Segment2D>(static_cast<std::size_t>(capacity));
  if (!copy) return kSmoothFailed;
  auto offset = [&](double dist) {
    std::copy(contour, contour + n, copy.get());
    int count = n;
    return contourOffsetHalving(copy.get(), &count, capacity, side, dist, dist / 32, dist, step);
  };
  int r = offset(d);
  if (r < 1) return kSmoothFailed;
  // Only a closed input can lose its closure; an open one keeps its state.
  const bool closedOut = closedIn ? endGap(copy.get(), r) < d : closedIn;
  if (d > kRetryShrink && (closedOut != closedIn || r * kThinResultRatio < n)) {
    r = offset(d - kRetryShrink);
    if (r < 1) return kSmoothFailed;
  }
  std::copy(copy.get(), copy.get() + r, out);
  return r;
}

void contourDumpBnd(const char* fileName, int n, double d, int side, const Segment2D* contour) {
  if (!fileName) return;
  std::FILE* f = std::fopen(fileName, "w");
  if (!f) return;
  // Wide enough for two of the largest doubles in fixed notation.
  char line[1024];
  formatC(line, sizeof line, "**BND %d %.6f\n", side, d);
  std::fputs(line, f);
  if (contour && n >= 1) {
    formatC(line, sizeof line, "X%.6f Y%.6f Z0\n", contour[0].x1, contour[0].y1);
    std::fputs(line, f);
    for (int i = 0; i < n; ++i) {
      formatC(line, sizeof line, "X%.6f Y%.6f Z0\n", contour[i].x2, contour[i].y2);
      std::fputs(line, f);
    }
  }
  std::fputs("**END\n", f);
  std::fclose(f);
}

}  // namespace kx
