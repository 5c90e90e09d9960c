// Points of surface records moved along their normal (offset surfaces), and curves laid on the
// surfaces of an exchange file: for every point the surface it lies on, with the unit tangents, the
// unit normal and a flatness flag there.
#pragma once

#include <cstdint>
#include <memory>

#include "nurbs/surface_record.h"

namespace kx {

// The point of the record's surface at knot parameters (u, v), moved by the record's offset along
// the unit normal when it is an offset surface. kSurfacePointOk (0, not 1); kSurfacePointFailed when
// the surface cannot be evaluated (an order
// of 50 or more, or a null record or output), with message 568 "* Error: evaluating surf point".
inline constexpr int kSurfacePointOk = 0;
inline constexpr int kSurfacePointFailed = -1;
int surfacePointWithOffset(const SurfaceRecord* record, double u, double v, double out[3]);

// One curve of a chain: its points and, per point, what the projection found. Every array has
// `capacity` places; vectors are three doubles each. The node owns its arrays, the chain its nodes.
struct CurveOnSurface {
  std::int32_t count = 0;
  std::int32_t capacity = 0;                       // the point count given at creation + 100
  std::unique_ptr<double[]> points;                // the curve's points
  std::unique_ptr<double[]> firstTangents;         // unit Su at the point's projection
  std::unique_ptr<double[]> secondTangents;        // unit Sv there
  std::unique_ptr<double[]> normals;               // unit surface normal there
  std::unique_ptr<double[]> spareVectors;          // the caller's; not set here
  std::unique_ptr<std::int32_t[]> flatFlags;       // 1: both principal curvatures below 0.001 in magnitude
  std::unique_ptr<std::int32_t[]> surfaceIndices;  // index in the surface list; -1 when none was found
  std::unique_ptr<std::int32_t[]> spareCounts;     // the caller's; zero at creation
  std::unique_ptr<std::int32_t[]> normalFlags;     // the caller's; zero at creation
  std::unique_ptr<double[]> arcLengths;            // chord length from the first point
  std::unique_ptr<CurveOnSurface> next;            // the next curve of the chain, null at the end

  CurveOnSurface() = default;
  CurveOnSurface(const CurveOnSurface&) = delete;
  CurveOnSurface& operator=(const CurveOnSurface&) = delete;
  ~CurveOnSurface();  // frees the rest of the chain without recursion

  double* point(int i) { return &points[3 * static_cast<std::size_t>(i)]; }
  double* firstTangent(int i) { return &firstTangents[3 * static_cast<std::size_t>(i)]; }
  double* secondTangent(int i) { return &secondTangents[3 * static_cast<std::size_t>(i)]; }
  double* normal(int i) { return &normals[3 * static_cast<std::size_t>(i)]; }
};

// A node for n points (capacity n + 100). With points and n >= 1 the points are copied, each
// surface index set to -1, the flags and spare counts to 0 and the arc lengths accumulated; with null
// points the count is 0 (all arrays zero, surface indices -1). Null for a negative or too large n, or
// when an array cannot be allocated (nothing is kept then).
CurveOnSurface* curveOnSurfaceCreate(const double (*points)[3], int n);
// Frees every node of the chain; null is accepted.
void curveOnSurfaceFree(CurveOnSurface* chain);

// Lays the first curve of the chain, given in the calculation frame, on the surfaces of the exchange
// file (read in world coordinates): per point the surface index (-1 when the point lies on none),
// the unit tangents and normal there (mapped back to the calculation frame; zero vectors for a point
// on no surface) and the flat flag (0 for a point on no surface). The points are not changed.
// What the fillet computation relies on: a result of 0 or more means every point carries these.
// Result: 1, or 0 when the last projection tried found nothing; kCurveOnSurfaceFailed for a null
// curve, or when the surface list cannot be made or the file not read (the curve untouched);
// kCurveOnSurfaceStopped when the host asked to stop; another negative result of the point
// projection. After kCurveOnSurfaceStopped or a negative projection result
// the points before the current one carry their results, the later ones what they had.
inline constexpr int kCurveOnSurfaceFailed = -1;
inline constexpr int kCurveOnSurfaceStopped = -2;
int curveOnSurfaceProjectFile(CurveOnSurface* curve, const char* fileName);

// curveOnSurfaceProjectFile for each of the count curves, the file read once; where every point's
// answer is its own (see projectPointsOnSurfaces) the points of all curves run as one parallel loop.
// Each curve that gets projected carries what curveOnSurfaceProjectFile would give it. Result: that of
// the first curve whose result is negative, else that of the last; kCurveOnSurfaceFailed for a null
// curve or when the file cannot be read (every curve untouched). After a negative result the curves
// from that one on hold no defined results.
int curveOnSurfaceProjectFileAll(CurveOnSurface* const* curves, int count, const char* fileName);

}  // namespace kx
