// Polyline3D: a 3D polyline whose parameter is the cumulative chord length, with evaluation,
// nearest points, plane crossings, thinning and densifying. PolylineNode: a singly linked list
// of polylines (for example the profiles of a profile file); a null head is the empty list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "geom/path_list.h"
#include "geom/profile.h"

namespace kx {

struct Polyline3D {
  std::int32_t capacity = 0;  // at least 1
  std::int32_t count = 0;
  std::unique_ptr<std::array<double, 3>[]> points;
  std::unique_ptr<double[]> params;  // ascending; cumulative chord length unless stated

  double* point(int i) { return points[i].data(); }
  const double* point(int i) const { return points[i].data(); }
};

// Results of the polyline operations: an index where stated, else kPolylineOk.
inline constexpr int kPolylineOk = 1;
inline constexpr int kPolylineFailed = -1;

// --- creation, copy and release (caller owns; release with polylineFree) ---
// Capacity n (1 for n = 0). Null for n < 0 or on allocation failure.
Polyline3D* polylineCreate(int n);
Polyline3D* polylineCopy(const Polyline3D* src);
// dst takes src's points (appended) and then src's parameters. kPolylineOk, or kPolylineFailed when an
// insertion fails.
int polylineAssign(Polyline3D* dst, const Polyline3D* src);
Polyline3D* polylineFromPoints(const double* points, int n);
// From the first to the last point of kinds other than 2 and 3, with the list's parameters.
Polyline3D* polylineFromPathPoints(const PathPointList* list);
// The vertices with their heights (0 for a flat profile), a vertex within 1e-5 of the last one
// taken left out; parameters by chord length. Null on allocation failure, for a coordinate that is not
// finite, or when the chord lengths sum past the largest double.
Polyline3D* profileToPolyline(const Profile* profile);
void polylineFree(Polyline3D* poly);

struct PolylineDeleter {
  void operator()(Polyline3D* poly) const { polylineFree(poly); }
};
using PolylinePtr = std::unique_ptr<Polyline3D, PolylineDeleter>;

// --- points and parameters ---
// Before every point at the end whose parameter is t - 1e-5 or more. Index, or kPolylineFailed.
int polylineInsertAtParam(Polyline3D* poly, double t, const double* point);
// At the last parameter plus the distance from the last point. Index, or kPolylineFailed.
int polylineAppendPoint(Polyline3D* poly, const double* point);
void polylineUpdateParams(Polyline3D* poly);
void polylineReverse(Polyline3D* poly);
// Extends the start (modes 1, 3) and the end (modes 2, 3) along the end segments by length.
// kPolylineOk, or kPolylineFailed (fewer than two points, an end segment shorter than 1e-5) with
// the polyline unchanged.
int polylineExtendEnds(Polyline3D* poly, double length, int mode);

// --- evaluation ---
// The point at t: the segment index (the end vertex's when t is at it), or kPolylineFailed.
int polylineEvaluate(const Polyline3D* poly, double t, double* outPoint);
// Unit direction of the segment at t: kPolylineOk, or kPolylineFailed.
int polylineTangent(const Polyline3D* poly, double t, double* outDir);

// --- nearest points and intersection; the first minimum along the polyline wins ---
// Distance, nearest point and its parameter; -1.0 (nothing written) for an empty polyline.
double polylineClosestPoint(const Polyline3D* poly, const double* point, double* outParam, double* outPoint);
// The same measured in XY.
double polylineClosestPointXY(const Polyline3D* poly, const double* point, double* outParam, double* outPoint);
// segment: two 3D points. -1.0 (nothing written) for fewer than two points.
double polylineClosestToSegment(const Polyline3D* poly, const double* segment, double* outParam, double* outOnSegment,
                                double* outOnPolyline);
// Over the chain's segments; n < 2 gives 0.0 and writes nothing.
double polylineClosestToPolyline(const Polyline3D* poly, const double* chain, int n, double* outParam,
                                 double* outOnChain, double* outOnPolyline, int* outChainSegment);
// 1 with the crossing nearest to planePoint, 0 when no segment meets the plane.
int polylineIntersectPlane(const Polyline3D* poly, const double* planePoint, const double* planeNormal,
                           double* outPoint);

// --- thinning and densifying through a PathPointList: kPolylineOk, or kPolylineFailed with the
// polyline unchanged ---
int polylineReduce(Polyline3D* poly, double lengthLimit, double deviationLimit);
int polylineDensify(Polyline3D* poly, double step);

// --- lists ---
struct PolylineNode {
  std::unique_ptr<Polyline3D, PolylineDeleter> polyline;
  PolylineNode* next = nullptr;  // owned by the list
};

PolylineNode* polylineNodeCreate(int n);
PolylineNode* polylineListCopy(const PolylineNode* list);
// Links a copy of poly after the last node. kPolylineOk, or kPolylineFailed on allocation
// failure; a null list gets nothing (kPolylineOk).
int polylineListAppendCopy(PolylineNode* list, const Polyline3D* poly);
void polylineListFree(PolylineNode* list);

struct PolylineListDeleter {
  void operator()(PolylineNode* list) const { polylineListFree(list); }
};
using PolylineListPtr = std::unique_ptr<PolylineNode, PolylineListDeleter>;

// One polyline per profile of the file, or null. *status (may be null): 1 read, 0 nothing read,
// -1 a coordinate refused, or the file or a conversion failed part way (null returned, message 333
// sent).
PolylineNode* polylineListReadProfileFile(const char* path, int* status = nullptr);

}  // namespace kx
