// Planar primitives of the path library: 2D segments, contours made of them,
// directions, orientation, angles and point-to-segment distances.
// A 2D point is two doubles x, y passed by pointer.
#pragma once

namespace kx {

struct Segment2D {
  double x1, y1;  // start
  double x2, y2;  // end
};

// --- mechanical operations -------------------------------------------------
double distance2D(const double* a, const double* b);
int vec2AddSub(const double* a, const double* b, double* out, int mode);  // 1: a + b, -1: a - b
void vec2Scale(double s, const double* v, double* out);
double vec2Dot(const double* a, const double* b);
double vec2Length(const double* v);
int nearlyEqualCoarse(double a, double b);                                // |a - b| < 1e-4
int segmentSetEndPoint2D(Segment2D* seg, const double* point, int mode);  // 1 start, else end
int segmentPoint2D(const Segment2D& seg, double* out, int mode);          // 1 start, 2 end, 3 mid
int segmentContourIsClosed(const Segment2D* segs, int n);
// Both coordinate differences of the ends below the general tolerance: the segment has no direction.
bool isPointLikeSegment2D(const Segment2D& seg);

// --- operations with decisions ----------------------------------------------
int segmentUnitDir2D(const Segment2D& seg, double* out, int end);
int segmentNormal2D(const Segment2D& seg, double* out, int end, int side);  // side 1: left normal
int polygonOrientation2D(const Segment2D* segs, int n);
double polarAngle2D(double y, double x);
double turnAngle2D(double x0, double y0, double x1, double y1, double x2, double y2);
// The sum of the turn angles about p: kWindingCounterClockwise or kWindingClockwise when p lies
// inside, kWindingOutside otherwise (and for n < 1).
inline constexpr int kWindingCounterClockwise = 1;
inline constexpr int kWindingClockwise = -1;
inline constexpr int kWindingOutside = 0;
int pointInPolygonByAngles(const Segment2D* segs, int n, const double* p);
int orientedAngle2D(const double* a, const double* centre, const double* b, int sense, double* angleOut);
int segmentTurnSense2D(const Segment2D& s1, const Segment2D& s2, int* senseOut);
int lineFootPoint2D(const Segment2D& seg, double px, double py, double* xOut, double* yOut);
int pointWithinSegment2D(const double* p, const Segment2D& seg);
double pointSegmentNearestDistance2D(const double* p, const Segment2D& seg);
double pointSegmentDistance2D(const double* p, const Segment2D& seg, double* nearestOut);
double pointLineDistance2D(double x, double y, const Segment2D& seg);
double nearestSegment2D(const double* p, const Segment2D* segs, int n, int* indexOut);

}  // namespace kx
