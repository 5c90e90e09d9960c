// Area of a trimmed surface record: the trimmed parameter region is covered with quadrilateral
// patches, refined by fixed subdivision passes and adaptively (patch_refine.h), each patch classed by
// how many of its corners lie inside the trims, and the patch areas summed with a weight per class.
//
// The measure is TWICE the area: a patch counts the normal lengths of its two corner triangles
// (quadNormalArea), and every figure below, area and bounds alike, carries that factor.
//
// Callers written against the short form nurbsSurfaceArea(record, tol, area out), "negative on
// failure", adapt: they pass an uncertainty buffer, treat a result of 0 or less as failure, and
// compare like with like (half the measure against an area, or the measure against twice a
// fallback product of side lengths).
#pragma once

#include <cstdint>
#include <vector>

#include "nurbs/patch_refine.h"
#include "nurbs/surface_record.h"

namespace kx {

// The patches of the latest classification per class 0 .. 4; kept per call.
struct PatchClassCounters {
  std::int32_t count[5] = {0, 0, 0, 0, 0};
};

struct SurfacePatchSet {
  std::vector<SurfacePatch> patches;
  double lo[2] = {0.0, 0.0};  // the parameter box the grid covers
  double hi[2] = {0.0, 0.0};
};

// What one run did, for tests and diagnostics.
struct SurfaceAreaReport {
  int gridU = 0, gridV = 0;     // patches of the initial grid per direction
  int depth = 0;                // most 2 x 2 rounds allowed
  int rounds = 0;               // 2 x 2 rounds done
  PatchClassCounters counters;  // after the last classification
  int patches = 0;              // patches summed
};

// Twice the area of the trimmed surface (class weights 0, 0.25, 0.5, 0.75, 1) and the relative
// uncertainty max(all - area, area - inside) / area of that estimate; tol (0.01 for the fillet
// computation) sets the grid density, the flatness of the adaptive pass and the refinement depth.
// kAreaOk with both written; kAreaNothing with both 0 when no patch lies inside the trims or the
// knot range is empty; kAreaFailed for tol not above 0 or not finite, lacking memory for a set or a subdivision pass,
// or a failed leaf growth in the adaptive pass (messages 334 and 335).
inline constexpr int kAreaOk = 1;
inline constexpr int kAreaNothing = 0;
inline constexpr int kAreaFailed = -1;
int nurbsSurfaceArea(const SurfaceRecord& record, double tol, double* area, double* uncertainty);
// The same, filling the report (null allowed).
int surfaceAreaRun(const SurfaceRecord& record, double tol, double* area, double* uncertainty,
                   SurfaceAreaReport* report);

// The knot domain (untrimmed) or the box of all trim points clamped to it. 0 when a knot range is
// empty or the knot vectors are shorter than their counts; 1 otherwise.
int surfaceTrimParamBox(const SurfaceRecord& record, double* lo, double* hi);
// Grid of trunc((hi - lo) / (range / max(n, 2))) + 2 patches per direction over the set's box, u
// outer, corner parameters accumulated; class 0, tag 1. The patch count, or kPatchSetNoMemory.
inline constexpr int kPatchSetNoMemory = -1;
int patchSetBuildGrid(const SurfaceRecord& record, int n, SurfacePatchSet* set, int* gridU, int* gridV);
// Corners of the patch inside the trim region.
int surfacePatchClassify(const SurfaceRecord& record, const SurfacePatch& patch);
// Classes every patch (untrimmed: all class 4; class 4 is never tested again), removes class 0,
// keeps the order, fills the counters. The patches left.
int patchSetClassify(const SurfaceRecord& record, std::vector<SurfacePatch>* patches, PatchClassCounters* counters);
// Replaces every patch by m x m sub-patches (u outer, steps accumulated, class and tag inherited).
// The new count, or kPatchSetNoMemory (the set unchanged).
int patchSetSubdivide(const SurfaceRecord& record, std::vector<SurfacePatch>* patches, int m);
// Non-rational 2 x 2 bilinear block whose fourth corner lies within 1e-6 of the plane of the others
// (in units of the unnormalised corner cross product).
bool surfaceIsPlanarBilinear(const SurfaceRecordNet& net);
// Twice the patch's area (quadNormalArea of its corners).
double surfacePatchArea(const SurfacePatch& patch);
void patchSetWeightedArea(const std::vector<SurfacePatch>& patches, double* area, double* uncertainty);
// 2 for tol above 0.5, 4 above 0.05, 6 above 0.005, else 8.
int surfaceAreaDepth(double tol);
// The variant ordering: patches by their highest corner z, highest first (equal within 1e-6 keep
// their order). No setting selects it.
void patchSetSortByMaxZ(std::vector<SurfacePatch>* patches);

}  // namespace kx
