#include "region/contour_raw_offset.h"

#include <algorithm>
#include <cmath>

#include "geom/intersect2d.h"
#include "geom/tolerances.h"

namespace kx {

namespace {
// Shorter bisectors mean opposite normals: the corner has no join.
constexpr double kBisectorTol = kGeomTol;
// Moved segments of a concave corner that miss each other by less than this per axis are joined.
constexpr double kConcaveGapClose = 0.06;
// A nearly collinear corner is joined where the moved lines meet if that lies within this fraction of
// the shorter moved segment from the corner.
constexpr double kNearlyCollinearReach = 0.5;

Segment2D moved(const Segment2D& s, const double* normal, double d) {
  return {s.x1 + d * normal[0], s.y1 + d * normal[1], s.x2 + d * normal[0], s.y2 + d * normal[1]};
}

void setStart(Segment2D* s, const double* p) {
  s->x1 = p[0];
  s->y1 = p[1];
}

void setEnd(Segment2D* s, const double* p) {
  s->x2 = p[0];
  s->y2 = p[1];
}

bool coarseSame(double ax, double ay, double bx, double by) {
  return nearlyEqualCoarse(ax, bx) && nearlyEqualCoarse(ay, by);
}

// Trims consecutive output segments a and b at their crossing unless they already meet there.
// True when they cross.
bool retrim(Segment2D* a, Segment2D* b) {
  double x[2];
  if (segmentIntersect2D(*a, *b, x) != 1) return false;
  if (x[0] == a->x2 && x[1] == a->y2 && x[0] == b->x1 && x[1] == b->y1) return true;
  setEnd(a, x);
  setStart(b, x);
  return true;
}
// Moved segments a and b of a corner that turns by less than the collinear sine: b starts where a
// ends. Where their lines meet close to that end, both end there instead: the carried-on start lies
// up to d (1 - cos) inside the band of b, the meeting point at d from both segments.
void joinNearlyCollinear(Segment2D* a, Segment2D* b) {
  double x[2];
  const double reach = kNearlyCollinearReach *
                       std::min(std::hypot(a->x2 - a->x1, a->y2 - a->y1), std::hypot(b->x2 - b->x1, b->y2 - b->y1));
  if (lineLineIntersect2D(*a, *b, x) == 1 && std::hypot(x[0] - a->x2, x[1] - a->y2) < reach &&
      std::hypot(x[0] - b->x1, x[1] - b->y1) < reach) {
    setEnd(a, x);
    setStart(b, x);
    return;
  }
  b->x1 = a->x2;
  b->y1 = a->y2;
}
}  // namespace

int contourCornerJoin(Segment2D* a, Segment2D* b, double d, Segment2D* join, int side, double cornerThreshold) {
  double ua[2], ub[2], na[2], nb[2];
  if (!segmentUnitDir2D(*a, ua, 2) || !segmentUnitDir2D(*b, ub, 1)) return kCornerFailed;
  if (!segmentNormal2D(*a, na, 2, side) || !segmentNormal2D(*b, nb, 1, side)) return kCornerFailed;
  Segment2D oa = moved(*a, na, d), ob = moved(*b, nb, d);
  double v[2] = {na[0] + nb[0], na[1] + nb[1]};
  const double len = vec2Length(v);
  if (len < kBisectorTol) return kCornerFailed;
  v[0] /= len;
  v[1] /= len;
  const double c[2] = {a->x2, a->y2};
  int result;
  if (vec2Dot(ua, ub) > 1.0 - cornerThreshold) {
    const Segment2D bisector{c[0], c[1], c[0] + v[0], c[1] + v[1]};
    double x[2];
    if (lineLineIntersect2D(oa, bisector, x) != 1) return kCornerFailed;
    setEnd(&oa, x);
    setStart(&ob, x);
    *join = {x[0], x[1], x[0], x[1]};
    result = kCornerMiter;
  } else {
    // The chamfer touches the circle of radius d around the corner, square to the bisector.
    const Segment2D towards{c[0], c[1], c[0] + v[0], c[1] + v[1]};
    double perp[2];
    segmentNormal2D(towards, perp, 1, side);
    const double m[2] = {c[0] + d * v[0], c[1] + d * v[1]};
    const Segment2D chamfer{m[0], m[1], m[0] + perp[0], m[1] + perp[1]};
    double x1[2], x2[2];
    if (lineLineIntersect2D(oa, chamfer, x1) != 1 || lineLineIntersect2D(ob, chamfer, x2) != 1) return kCornerFailed;
    setEnd(&oa, x1);
    setStart(&ob, x2);
    *join = {x1[0], x1[1], x2[0], x2[1]};
    result = kCornerChamfer;
  }
  *a = oa;
  *b = ob;
  return result;
}

int contourDropDegenerate(Segment2D* segments, int count) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const Segment2D& s = segments[i];
    if (coarseSame(s.x1, s.y1, s.x2, s.y2)) continue;
    segments[kept++] = s;
  }
  return kept;
}

int contourRawOffset(double d, const Segment2D* contour, int n, Segment2D* output, int* outCount, int side,
                     double cornerThreshold) {
  *outCount = 0;
  if (!contour || n < 1) return kRawOffsetFailed;
  const int sideSign = side == 1 ? 1 : -1;
  double normal[2];
  if (!segmentNormal2D(contour[0], normal, 1, side)) return kRawOffsetFailed;
  output[0] = moved(contour[0], normal, d);
  int cnt = 1;
  int status = kRawOffsetComplete;
  bool reversal = false;
  const bool closed = coarseSame(contour[0].x1, contour[0].y1, contour[n - 1].x2, contour[n - 1].y2);
  const int steps = closed ? n : n - 1;
  // Gaps left at concave corners, and whether the first corner left one: segment 0's start is only
  // provisional until the closing step has set it.
  int gaps = 0;
  bool firstCornerGap = false;
  // Index of the last moved segment when the closing corner is convex, else -1.
  int closingConvexLast = -1;
  for (int step = 1; step <= steps; ++step) {
    const bool closing = step == n;
    const Segment2D& a = closing ? contour[n - 1] : contour[step - 1];
    const Segment2D& b = closing ? contour[0] : contour[step];
    int turn = 0;
    if (!segmentTurnSense2D(a, b, &turn)) return kRawOffsetFailed;
    if (turn == -2) {
      reversal = true;
      turn = -1;
    } else {
      turn *= sideSign;
    }
    if (turn == 1) {
      // Concave: trim the moved segments at their crossing.
      Segment2D fresh;
      if (closing) {
        fresh = output[0];
      } else {
        double nb[2];
        if (!segmentNormal2D(b, nb, 1, side)) return kRawOffsetFailed;
        fresh = moved(b, nb, d);
      }
      Segment2D& prev = output[cnt - 1];
      double x[2];
      const int r = segmentIntersect2D(prev, fresh, x);
      if (r == 1) {
        setEnd(&prev, x);
        setStart(&fresh, x);
      } else if (r == 0) {
        if (std::fabs(prev.x2 - fresh.x1) < kConcaveGapClose && std::fabs(prev.y2 - fresh.y1) < kConcaveGapClose) {
          // Where the offset folds (the corner turns more than the segments are long over d), the moved
          // lines meet outside the segments: joined there, both stay on their lines, at d from their
          // segments, and the fold becomes a loop that the trimming removes.
          if (lineLineIntersect2D(prev, fresh, x) == 1 && std::fabs(x[0] - prev.x2) < kConcaveGapClose &&
              std::fabs(x[1] - prev.y2) < kConcaveGapClose && std::fabs(x[0] - fresh.x1) < kConcaveGapClose &&
              std::fabs(x[1] - fresh.y1) < kConcaveGapClose) {
            setEnd(&prev, x);
            setStart(&fresh, x);
          } else {
            fresh.x1 = prev.x2;
            fresh.y1 = prev.y2;
          }
        } else {
          status = kRawOffsetGap;
          ++gaps;
          if (step == 1) firstCornerGap = true;
        }
      }
      if (closing)
        output[0] = fresh;
      else
        output[cnt++] = fresh;
    } else if (turn == -1) {
      Segment2D ja = a, jb = b, join;
      const int j = contourCornerJoin(&ja, &jb, d, &join, side, cornerThreshold);
      if (j == kCornerFailed) return kRawOffsetFailed;
      if (closing) closingConvexLast = cnt - 1;
      output[cnt - 1].x2 = join.x1;
      output[cnt - 1].y2 = join.y1;
      if (!closing && cnt >= 2) {
        double x[2];
        if (segmentIntersect2D(output[cnt - 2], output[cnt - 1], x) == 1) {
          setEnd(&output[cnt - 2], x);
          setStart(&output[cnt - 1], x);
        }
      }
      if (j == kCornerChamfer) output[cnt++] = join;
      if (closing) {
        output[0].x1 = join.x2;
        output[0].y1 = join.y2;
        double x[2];
        if (segmentIntersect2D(contour[0], contour[n - 1], x) == -1) status = kRawOffsetOverlap;
      } else {
        output[cnt++] = jb;
      }
    } else if (!closing) {
      // Collinear: carry on from the previous moved end, or from where the moved lines meet.
      double nb[2];
      if (!segmentNormal2D(b, nb, 1, side)) return kRawOffsetFailed;
      output[cnt] = moved(b, nb, d);
      joinNearlyCollinear(&output[cnt - 1], &output[cnt]);
      ++cnt;
    } else if (coarseSame(contour[0].x1, contour[0].y1, contour[0].x2, contour[0].y2)) {
      double na[2];
      if (segmentNormal2D(a, na, 2, side)) {
        output[0].x1 = a.x2 + d * na[0];
        output[0].y1 = a.y2 + d * na[1];
      }
    } else {
      // Collinear closing corner: segment 0 carries on from the previous moved end, as any other.
      joinNearlyCollinear(&output[cnt - 1], &output[0]);
    }
  }
  if (closed && cnt >= 2) {
    // The first corner was joined while segment 0 still had its provisional start, and the closing
    // join moved the ends of segment 0 and of the last segment: trim both against their other
    // neighbours now that they are final.
    if (closingConvexLast >= 1) retrim(&output[closingConvexLast - 1], &output[closingConvexLast]);
    const bool crossed = (closingConvexLast >= 0 || firstCornerGap) && retrim(&output[0], &output[1]);
    if (crossed && firstCornerGap && --gaps == 0 && status == kRawOffsetGap) status = kRawOffsetComplete;
  }
  cnt = contourDropDegenerate(output, cnt);
  if (status == kRawOffsetComplete && reversal) status = kRawOffsetReversal;
  *outCount = cnt;
  return status;
}

}  // namespace kx
