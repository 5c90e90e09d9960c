// Nearest points and intersections of segments, polylines and planes in space.
// Points are three doubles; a segment passed as one argument is six (start, end);
// a point array is n points of three doubles each.
#pragma once

namespace kx {

double segmentNearestPoint(const double* a, const double* b, const double* p, double* out);
// Measured in plan view; out is the point of the 3D segment at that place.
double segmentNearestPointXY(const double* a, const double* b, const double* p, double* out);
// indexOut: index of the end point of the nearest segment. n < 1 returns 0 and writes nothing.
double pointArrayNearestPoint(const double* points, int n, const double* p, double* out, int* indexOut);
double pointArrayNearestPointXY(const double* points, int n, const double* p, double* out, int* indexOut);
// kSegmentsCross when the segments cross seen along their common normal; kSegmentsApart otherwise;
// kSegmentsNoFrame when the local frame fails.
inline constexpr int kSegmentsCross = 1;
inline constexpr int kSegmentsApart = 0;
inline constexpr int kSegmentsNoFrame = -1;
int segmentSegmentCrossing(const double* a0, const double* a1, const double* b0, const double* b1, double* outA,
                           double* outB);
double segmentSegmentDistance(const double* a0, const double* a1, const double* b0, const double* b1, double* outA,
                              double* outB);
int segmentPlaneIntersect(const double* planePoint, const double* planeNormal, const double* segment, double* out);
int planePlaneIntersect(const double* pa, const double* na, const double* pb, const double* nb, double* pointOut,
                        double* dirOut);

}  // namespace kx
