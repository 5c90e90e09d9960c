// Boundary surfaces: one interpolating NURBS surface through the side pieces of each side of a few
// section loops, the projection of pieces onto them, and the side tool axes taken from their normals.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>

#include "model/nurbs_surface.h"

namespace kx {

struct SectionSet;

// Surface 0 runs through the pieces of kind 0, surface 1 through those of kind 2.
struct BoundarySurfacePair {
  std::unique_ptr<kx_SD3_nrb> surfaces[2];
  std::int32_t ok = 0;  // both built and their normals defined at the net points
};

// Builds both surfaces (u along a piece, v across the pieces); out's ok flag tells success. It stays
// clear when a kind's pieces differ in point count or hold fewer than 2 points, when weights are present
// but do not match the pieces (or a weighted piece has no axes), when a net cannot be interpolated, or
// when a normal at a net point is undefined.
void boundarySurfacesBuild(BoundarySurfacePair* out, const SectionSet* sections);
void boundarySurfacesFree(BoundarySurfacePair* pair);  // the record itself stays the caller's

// Surface 0 to "<name>_1.tqd", surface 1 to "<name>_2.tqd" (header and one surface object each).
// 1; -1 when a surface is missing or a file cannot be written.
int boundarySurfacesWrite(const BoundarySurfacePair* pair, const char* name);

// 1 when any of the n vectors (three doubles each) has all components below 1e-5 in magnitude, else 0.
int vectorsHaveZero(const double* v, int n);

// Point, unit normal and unit u-derivative at the normalised parameters (u, v) in [0, 1]^2. 1; -1 when
// the evaluation fails or the normal is degenerate there (then nothing is written). du is left as
// evaluated when shorter than 1e-5.
int surfaceNormalAt(kx_SD3_nrb* surface, double u, double v, double point[3], double normal[3], double du[3]);
// 1 when surfaceNormalAt succeeds on surface s at every net point of its rows[s] x columns[s] net (rows
// pieces of columns points), for both surfaces; -1 otherwise.
int boundarySurfaceNormalsCheck(const BoundarySurfacePair* pair, const int rows[2], const int columns[2]);

// Projects the n points onto the surface with the squared search bound tolerance. For every point: the
// foot, the normal made unit and reversed, and the parameters divided by the span counts; a point for
// which nothing is found within the bound gets zeros. 1; -1 when the projection fails (outputs unchanged).
int surfaceProjectPoints(kx_SD3_nrb* surface, const double* points, int n, double* outPoints, double* outNormals,
                         double* outParams, double tolerance);
// Retries point p by ten probes stepping from p toward its neighbour q (at most a tenth of their
// distance, at most 0.01 per step): the foot, unit normal and parameters of the first probe with a
// normal. 1; -1 when none has one, the projection fails, or q lies within 1e-5 of p.
int surfaceProjectNear(kx_SD3_nrb* surface, const double p[3], const double q[3], double tolerance, double outPoint[3],
                       double outNormal[3], double outParams[2]);
// Projects a piece's n points onto surface s: bound 1.0, then 10.0 over the whole piece when a normal is
// missing, then each point still without one retried toward its previous point (the next for the first).
// Points without a normal after all that keep a zero normal. -1 when a projection fails; otherwise the
// result of the last retry (1 when none was needed).
int surfaceProjectPiece(const BoundarySurfacePair* pair, int s, const double* points, int n, double* outPoints,
                        double* outNormals, double* outParams);

// The tool axes of every side piece (kinds 0 and 2) from the normals of surfaces 0 and 1. Their
// orientation is voted once, on the first piece of kind 0: when more of its axes oppose the normals than
// not, every side axis is the reversed normal. A point without a normal keeps the axis of the point
// before it (the first such points that of the first point with one). 1; -1 with every axis unchanged
// when a piece has no axes, no point of a piece finds a normal, or memory runs out. beside (may be empty)
// runs as a task beside the two surfaces' projections, once, whatever they give; it must not throw.
int sideAxesFromSurfaces(SectionSet* set, const BoundarySurfacePair* pair, const std::function<void()>& beside = {});

}  // namespace kx
