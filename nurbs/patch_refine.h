// Adaptive refinement of quadrilateral patches of a surface record's parameter region: every patch is
// split, depth first on a small fixed stack, until each piece is flat within a tolerance; the leaves
// are kept. Points are evaluated with surfaceRecordEvalPoint (at the offset of an offset surface).
#pragma once

#include <cstdint>
#include <vector>

#include "nurbs/surface_record.h"

namespace kx {

// One patch. Corners of a patch over [ua, ub] x [va, vb] run (ua, va), (ub, va), (ub, vb), (ua, vb);
// edges 01 and 23 are the u-edges, 12 and 30 the v-edges.
struct SurfacePatch {
  std::int16_t cls = 0;  // corners inside the trim region, 0 .. 4; inherited by the pieces of a split
  double corner[4][3] = {};
  std::int32_t tag = 1;  // 1 from every builder; inherited
  double param[4][2] = {};
};

// Slots of the refinement stack.
inline constexpr int kPatchStackSlots = 50;
// The shape ratio and degeneracy limit the area computation refines with.
inline constexpr double kPatchRefineRatio = 2.0;
inline constexpr double kPatchRefineEps = 1e-9;

// The depth-first work stack of one refinement; lives with the call.
struct PatchStack {
  SurfacePatch slot[kPatchStackSlots];
  int top = -1;                  // index of the top patch; -1 empty
  int slots = kPatchStackSlots;  // usable slots (at most kPatchStackSlots)
};
// Empties the stack and puts the patch into slot 0.
void patchStackReset(PatchStack* stack, const SurfacePatch& patch);
// Results of the stack: success is 0 here, not 1.
inline constexpr int kPatchStackOk = 0;
inline constexpr int kPatchStackEmpty = -1;
inline constexpr int kPatchStackFull = -1;
// Copies the top patch out and removes it: kPatchStackOk; kPatchStackEmpty.
int patchStackPop(PatchStack* stack, SurfacePatch* out);
// Pushes first, then second: kPatchStackOk; kPatchStackFull (nothing pushed) when fewer than two
// slots are free.
int patchStackPush2(PatchStack* stack, const SurfacePatch& first, const SurfacePatch& second);
bool patchStackEmpty(const PatchStack& stack);

// Called with (u, v) before every surface evaluation of the refinement; tests count evaluations
// with it. Process-wide; written only by tests before the code under test runs.
using SurfacePointHook = void (*)(double u, double v);
struct PatchRefineState {
  SurfacePointHook pointHook = nullptr;
};
PatchRefineState& patchRefineState();

// surfaceRecordEvalPoint behind the hook: 0 or 1 on success, negative on failure.
int surfaceRecordPointAt(const SurfaceRecord& record, double u, double v, double* point);

// Results of the refinement: success is 0 here, not 1.
inline constexpr int kRefineDone = 0;
inline constexpr int kRefineNoMemory = -1;

// Replaces every patch by the leaves of its refinement, in order; the leaf array starts with room
// for 99 leaves per patch and grows by 100. The new count, or kRefineNoMemory (messages 334
// and 335 for a failed growth; the patches are then those refined so far).
int patchSetRefineAdaptive(const SurfaceRecord& record, double tol, std::vector<SurfacePatch>* patches);

// Refines one patch, appending its leaves (growing the array by 100 places when full). A patch that
// must be split while the stack has fewer than two free slots is kept whole as a leaf, so the leaves
// always tile the patch. kRefineDone; kRefineNoMemory after a failed growth (messages 334 and 335;
// the leaves so far stay); kRefineDone at once for a null array or one without capacity. `stackSlots` (at most 50)
// narrows the stack for tests.
int surfacePatchRefine(const SurfaceRecord& record, const SurfacePatch& patch, double tol,
                       std::vector<SurfacePatch>* leaves, int stackSlots = kPatchStackSlots);

// 1 accept; 2 split in u; 3 split in v; 0 split the direction whose parameter edges are longer.
int surfacePatchRefineDecision(const SurfacePatch& patch, const SurfaceRecord& record, double tol, double ratio,
                               double eps);

// The pieces of a split at the parameter midpoints of the u-edges (SplitU) or v-edges (SplitV).
void surfacePatchSplitU(const SurfaceRecord& record, const SurfacePatch& patch, SurfacePatch* first,
                        SurfacePatch* second);
void surfacePatchSplitV(const SurfaceRecord& record, const SurfacePatch& patch, SurfacePatch* first,
                        SurfacePatch* second);
// The new corner at the parameter midpoint of uvA and uvB.
void surfacePatchEvalCorner(const SurfaceRecord& record, const double* uvA, const double* uvB, double* uvOut,
                            double* pointOut);

// The balanced midpoints of the edges 01, 12, 23, 30 (each 1; 0 where no point could be evaluated).
void surfacePatchEdgeMidpoints(const SurfaceRecord& record, const SurfacePatch& patch, double (*mid)[3], int* found);
// A surface point between the edge ends a (at uvA) and b (at uvB), moved along the edge by bisection
// (at most ten steps) until it is about equally far from both ends. 1; 0 when the first evaluation
// failed (point unset).
int edgeBalancedMidpoint(const SurfaceRecord& record, const double* a, const double* b, const double* uvA,
                         const double* uvB, double* point);
// Whether the edge a .. b through the surface point m is straight within tol: kEdgeFlat,
// kEdgeNotFlat, or kEdgeFoldsBack when m folds back. Writes the deviation |(m - a) x (b - m)| / |b - a| (0 for an edge
// shorter than eps).
inline constexpr int kEdgeFlat = 1;
inline constexpr int kEdgeNotFlat = 0;
inline constexpr int kEdgeFoldsBack = -1;
int edgeMidpointFlat(const double* a, const double* m, const double* b, double tol, double eps, double* deviation);

// 1 when the surface inside the patch lies within tol of its two corner triangles; 0 otherwise.
int surfacePatchInteriorTest(const SurfacePatch& patch, const SurfaceRecord& record, double tol, double ratio,
                             double eps);
// For the triangle a, b, c at uvA, uvB, uvC: 1 when the surface point at the parameter centroid lies
// more than tol off its plane; 2 for a badly shaped triangle (2r / R below 1 / ratio); 0 otherwise,
// also for a failed evaluation or a degenerate triangle.
int surfaceTriangleTest(const SurfaceRecord& record, const double* a, const double* b, const double* c,
                        const double* uvA, const double* uvB, const double* uvC, double tol, double ratio, double eps);
void triangleParamCentroid(const double* uvA, const double* uvB, const double* uvC, double* out);
// Distance of p from the plane of a, b, c: 1; 0 when |(b - a) x (c - a)|^2 is below eps.
int trianglePlaneDistance(const double* a, const double* b, const double* c, const double* p, double eps,
                          double* distance);

}  // namespace kx
