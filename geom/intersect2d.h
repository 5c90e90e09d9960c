// Intersections of 2D lines, segments and circles.
// Results: kIntersectOne, kIntersectTwo, kIntersectNone, or kIntersectOverlap (coincidence or
// overlap, or a touching circle).
#pragma once

#include "geom/segment2d.h"

namespace kx {

inline constexpr int kIntersectNone = 0;
inline constexpr int kIntersectOne = 1;
inline constexpr int kIntersectTwo = 2;
inline constexpr int kIntersectOverlap = -1;

struct Circle2D {
  double cx, cy;
  double aux[4];  // carried for the contour offset; not read here
  double r;
};

int degenerateSegmentIntersect2D(const Segment2D& s1, const Segment2D& s2, double* out);
int lineLineIntersect2D(const Segment2D& s1, const Segment2D& s2, double* out);
int segmentIntersect2D(const Segment2D& s1, const Segment2D& s2, double* out);
// p1 is the intersection with the smaller x (the lower one on a vertical line).
int lineCircleIntersect2D(const Segment2D& seg, const Circle2D& circle, double* p1, double* p2);
int segmentCircleClassify2D(const Segment2D& seg, const Circle2D& circle, double points[2][2]);

}  // namespace kx
