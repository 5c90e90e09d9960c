/*
 * Subdivides quadrilateral surface patches, each with four corners holding 3D points and (u, v)
 * parameters, until every patch stands for the surface within tol. Each input patch is refined
 * depth-first on a bounded PatchStack. A decision, based on corner edge lengths, balanced edge
 * midpoints and the two triangles of the patch, answers keep (1), split the u-edges (2), split the
 * v-edges (3) or undecided (0); undecided patches are split across the larger parameter extent.
 * Kept patches go to a leaf vector grown in steps of 100 under allocationAllowed, which then
 * replaces the caller's patch list. Surface evaluations go through surfaceRecordPointAt, which
 * first calls the optional hook of the single static patchRefineState.
 */
#include "nurbs/patch_refine.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/vec3.h"
#include "nurbs/surface_eval.h"

namespace kx {
namespace {

constexpr std::size_t kLeavesPerPatch = 99;
constexpr std::size_t kLeafGrowth = 100;
// A balanced midpoint closer than this to both ends is kept as it is (model units).
constexpr double kShortEdgeMean = 0.1;
// Bisection steps allowed after the first midpoint evaluation.
constexpr int kMidpointSteps = 10;
// (b - m) . (m - a) below this: the midpoint lies behind an end of the edge.
constexpr double kFoldBack = -1e-7;
// Parameter edges longer than this over 3D edges shorter than tol are split anyway: the patch is
// short in space but spans many knot spans.
constexpr double kLongParamEdge = 100.0;

double dist2(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Parameter lengths of the u-edges (01 + 23) and of the v-edges (12 + 30).
void paramEdgeLengths(const SurfacePatch& patch, double* lengthU, double* lengthV) {
  // Corners run round the patch, so edge 0-1 faces edge 2-3 and edge 1-2 faces edge 3-0.
  const auto& uv = patch.param;
  *lengthU = dist2(uv[0], uv[1]) + dist2(uv[2], uv[3]);
  *lengthV = dist2(uv[1], uv[2]) + dist2(uv[3], uv[0]);
}

void midParam(const double* a, const double* b, double t, double* out) {
  out[0] = a[0] + t * (b[0] - a[0]);
  out[1] = a[1] + t * (b[1] - a[1]);
}

// Appends a leaf; a full array grows by 100 places. false (messages sent) when the growth fails.
bool appendLeaf(std::vector<SurfacePatch>& leaves, const SurfacePatch& patch) {
  // Capacity grows only through this explicit reserve, so allocationAllowed can refuse the growth
  // first and push_back never reallocates on its own. The message counts the whole wanted block:
  // for a capacity of 200, that is the bytes of 300 patches.
  if (leaves.size() == leaves.capacity()) {
    const std::size_t want = leaves.capacity() + kLeafGrowth;
    const std::size_t bytes = want * sizeof(SurfacePatch);
    bool grown = allocationAllowed(bytes);
    if (grown) {
      try {
        leaves.reserve(want);
      } catch (const std::bad_alloc&) {
        grown = false;
      }
    }
    if (!grown) {
      messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
      messageNumberLong(message_level::kError, message_id::kMissingKbytes, "* missing %d kbytes",
                        static_cast<long>(bytes / 1024));
      return false;
    }
  }
  leaves.push_back(patch);
  return true;
}

}  // namespace

PatchRefineState& patchRefineState() {
  // One instance per process, so every refinement sees the same pointHook.
  static PatchRefineState state;
  return state;
}

int surfaceRecordPointAt(const SurfaceRecord& record, double u, double v, double* point) {
  // Callers treat a negative result as a failed evaluation.
  if (SurfacePointHook hook = patchRefineState().pointHook) hook(u, v);
  return surfaceRecordEvalPoint(record, u, v, point);
}

// --- the stack ------------------------------------------------------------------------------

void patchStackReset(PatchStack* stack, const SurfacePatch& patch) {
  stack->slot[0] = patch;
  stack->top = 0;
}

int patchStackPop(PatchStack* stack, SurfacePatch* out) {
  // top is -1 when the stack is empty, and pieces come off last in, first out.
  if (stack->top < 0) return kPatchStackEmpty;
  *out = stack->slot[stack->top--];
  return kPatchStackOk;
}

int patchStackPush2(PatchStack* stack, const SurfacePatch& first, const SurfacePatch& second) {
  // Either both pieces fit or neither is pushed. With 10 usable slots, top 7 takes two more into
  // slots 8 and 9, while top 8 takes none. The second piece is refined first.
  const int slots = stack->slots < kPatchStackSlots ? stack->slots : kPatchStackSlots;
  if (stack->top + 2 >= slots) return kPatchStackFull;
  stack->slot[++stack->top] = first;
  stack->slot[++stack->top] = second;
  return kPatchStackOk;
}

bool patchStackEmpty(const PatchStack& stack) { return stack.top < 0; }

// --- splits ---------------------------------------------------------------------------------

void surfacePatchEvalCorner(const SurfaceRecord& record, const double* uvA, const double* uvB, double* uvOut,
                            double* pointOut) {
  // A plain parameter midpoint, not the balanced one used by the flatness test.
  midParam(uvA, uvB, 0.5, uvOut);
  surfaceRecordPointAt(record, uvOut[0], uvOut[1], pointOut);
}

namespace {

void setCorner(SurfacePatch& p, int k, const double* point, const double* uv) {
  vec3Copy(p.corner[k], point);
  p.param[k][0] = uv[0];
  p.param[k][1] = uv[1];
}

// The two pieces of a split at the parameter midpoints of the u-edges (alongU) or the v-edges.
void splitAcross(const SurfaceRecord& record, const SurfacePatch& patch, bool alongU, SurfacePatch* first,
                 SurfacePatch* second) {
  *first = patch;
  *second = patch;
  // Both pieces take the same new points and parameters on the cut, so neighbouring leaves share
  // that edge exactly.
  double m1[3], m2[3], uv1[2], uv2[2];
  if (alongU) {
    surfacePatchEvalCorner(record, patch.param[0], patch.param[1], uv1, m1);
    surfacePatchEvalCorner(record, patch.param[2], patch.param[3], uv2, m2);
    setCorner(*first, 1, m1, uv1);  // (c0, m01, m23, c3)
    setCorner(*first, 2, m2, uv2);
    setCorner(*second, 0, m1, uv1);  // (m01, c1, c2, m23)
    setCorner(*second, 3, m2, uv2);
  } else {
    surfacePatchEvalCorner(record, patch.param[1], patch.param[2], uv1, m1);
    surfacePatchEvalCorner(record, patch.param[3], patch.param[0], uv2, m2);
    setCorner(*first, 2, m1, uv1);  // (c0, c1, m12, m30)
    setCorner(*first, 3, m2, uv2);
    setCorner(*second, 1, m1, uv1);  // (m30, m12, c2, c3)
    setCorner(*second, 0, m2, uv2);
  }
}

}  // namespace

void surfacePatchSplitU(const SurfaceRecord& record, const SurfacePatch& patch, SurfacePatch* first,
                        SurfacePatch* second) {
  splitAcross(record, patch, true, first, second);
}

void surfacePatchSplitV(const SurfaceRecord& record, const SurfacePatch& patch, SurfacePatch* first,
                        SurfacePatch* second) {
  splitAcross(record, patch, false, first, second);
}

// --- the tests ------------------------------------------------------------------------------

int edgeBalancedMidpoint(const SurfaceRecord& record, const double* a, const double* b, const double* uvA,
                         const double* uvB, double* point) {
  // Bisects along the parameter edge until the point is roughly as far from a as from b. The
  // condition |da - m| <= m / 2 means da : db lies between 1 : 3 and 3 : 1, so da = 1, db = 3
  // stops, while da = 1, db = 4 moves t towards b. Returns 0 only when the first evaluation fails.
  double lo = 0.0, hi = 1.0, t = 0.5, uv[2];
  midParam(uvA, uvB, t, uv);
  if (surfaceRecordPointAt(record, uv[0], uv[1], point) < 0) return 0;
  for (int step = 0;; ++step) {
    const double da = vec3Distance(point, a), db = vec3Distance(point, b), m = 0.5 * (da + db);
    if (m < kShortEdgeMean || std::fabs(da - m) <= 0.5 * m || step == kMidpointSteps) return 1;
    if (da < m)
      lo = t;
    else
      hi = t;
    t = 0.5 * (lo + hi);
    double next[3];
    midParam(uvA, uvB, t, uv);
    if (surfaceRecordPointAt(record, uv[0], uv[1], next) < 0) return 1;  // the last point stands
    vec3Copy(point, next);
  }
}

void surfacePatchEdgeMidpoints(const SurfaceRecord& record, const SurfacePatch& patch, double (*mid)[3], int* found) {
  for (int k = 0; k < 4; ++k) {
    // Edge k runs from corner k to corner k + 1, wrapping from 3 to 0.
    const int e = (k + 1) % 4;
    found[k] = edgeBalancedMidpoint(record, patch.corner[k], patch.corner[e], patch.param[k], patch.param[e], mid[k]);
  }
}

int edgeMidpointFlat(const double* a, const double* m, const double* b, double tol, double eps, double* deviation) {
  *deviation = 0.0;
  const double d = vec3Distance(a, b);
  if (d < eps) return kEdgeFlat;
  double am[3], mb[3], x[3];
  vec3Sub(m, a, am);
  vec3Sub(b, m, mb);
  // am × mb equals am × ab, so c / d is the distance of m from the line through a and b, and the
  // last test keeps that distance within tol.
  const double c = vec3Length(vec3Cross(am, mb, x));
  *deviation = c / d;
  if (c < eps) return kEdgeFlat;
  // A folded-back midpoint gets the same deviation measure as the others: it adds to the sum that
  // decides the split direction.
  if (vec3Dot(mb, am) < kFoldBack) return kEdgeFoldsBack;
  return c <= d * tol ? kEdgeFlat : kEdgeNotFlat;
}

void triangleParamCentroid(const double* uvA, const double* uvB, const double* uvC, double* out) {
  out[0] = (uvA[0] + uvB[0] + uvC[0]) / 3.0;
  out[1] = (uvA[1] + uvB[1] + uvC[1]) / 3.0;
}

int trianglePlaneDistance(const double* a, const double* b, const double* c, const double* p, double eps,
                          double* distance) {
  double ab[3], ac[3], n[3], ap[3];
  vec3Sub(b, a, ab);
  vec3Sub(c, a, ac);
  vec3Cross(ab, ac, n);
  const double nn = vec3Dot(n, n);
  // nn is the squared length of the normal, four times the squared area; below eps, no plane
  // distance is given.
  if (nn < eps) return 0;
  vec3Sub(p, a, ap);
  *distance = std::fabs(vec3Dot(ap, n)) / std::sqrt(nn);
  return 1;
}

// Returns 0 when the surface point or the plane cannot be had, and 1 when the surface at the
// parameter centroid lies more than tol off the plane. Otherwise it returns 2 for a slender
// triangle and 0 for any other.
int surfaceTriangleTest(const SurfaceRecord& record, const double* a, const double* b, const double* c,
                        const double* uvA, const double* uvB, const double* uvC, double tol, double ratio, double eps) {
  double uv[2], p[3], d = 0.0;
  triangleParamCentroid(uvA, uvB, uvC, uv);
  if (surfaceRecordPointAt(record, uv[0], uv[1], p) < 0) return 0;
  if (!trianglePlaneDistance(a, b, c, p, eps, &d)) return 0;
  if (d > tol) return 1;
  double la = vec3Distance(b, c), lb = vec3Distance(c, a), lc = vec3Distance(a, b);
  const double s = 3.0 / (1.0 + la + lb + lc);
  la *= s;
  lb *= s;
  lc *= s;
  // The product of the (x + y - z) terms over la · lb · lc equals 2r / R, the inradius over the
  // circumradius. This is 1 for an equilateral triangle, falls towards 0 as the triangle flattens,
  // and is unchanged by s. Sides 1, 1, 1.9 give 0.19, which counts as slender for any ratio below
  // about 5.26.
  return ratio * (la + lb - lc) * (lb + lc - la) * (lc + la - lb) < la * lb * lc ? 2 : 0;
}

// The quad is cut along diagonal 0-2 into triangles (0, 1, 2) and (0, 2, 3). A first triangle off
// the surface means not flat, and two well-shaped triangles mean flat. Any other outcome is
// settled by comparing the surface at the diagonal's parameter midpoint with the plane of (0, 2,
// 3).
int surfacePatchInteriorTest(const SurfacePatch& patch, const SurfaceRecord& record, double tol, double ratio,
                             double eps) {
  const auto& c = patch.corner;
  const auto& uv = patch.param;
  const int t1 = surfaceTriangleTest(record, c[0], c[1], c[2], uv[0], uv[1], uv[2], tol, ratio, eps);
  if (t1 == 1) return 0;
  const int t2 = surfaceTriangleTest(record, c[0], c[2], c[3], uv[0], uv[2], uv[3], tol, ratio, eps);
  if (t1 == 0 && t2 == 0) return 1;
  double mid[2], p[3], d = 0.0;
  midParam(uv[0], uv[2], 0.5, mid);
  if (surfaceRecordPointAt(record, mid[0], mid[1], p) < 0) return 1;  // a failed evaluation counts as flat
  if (!trianglePlaneDistance(c[0], c[2], c[3], p, eps, &d)) return 1;
  return d < tol ? 1 : 0;
}

int surfacePatchRefineDecision(const SurfacePatch& patch, const SurfaceRecord& record, double tol, double ratio,
                               double eps) {
  const auto& c = patch.corner;
  const double e01 = vec3Distance(c[0], c[1]), e12 = vec3Distance(c[1], c[2]);
  const double e23 = vec3Distance(c[2], c[3]), e30 = vec3Distance(c[3], c[0]);
  // A patch whose edges are all small is kept without evaluating the surface.
  if (e01 < tol && e12 < tol && e23 < tol && e30 < tol) return 1;

  double mid[4][3], dev[4];
  int found[4], flag[4];
  surfacePatchEdgeMidpoints(record, patch, mid, found);
  for (int k = 0; k < 4; ++k) {
    const int e = (k + 1) % 4;
    if (!found[k]) {  // no surface point: the edge counts as straight
      flag[k] = 1;
      dev[k] = 0.0;
      continue;
    }
    flag[k] = edgeMidpointFlat(c[k], mid[k], c[e], tol, eps, &dev[k]);
  }

  double paramU = 0.0, paramV = 0.0;
  paramEdgeLengths(patch, &paramU, &paramV);
  if (e01 + e23 < tol && paramU > kLongParamEdge) return 2;
  if (e12 + e30 < tol && paramV > kLongParamEdge) return 3;
  // With all four edges flat, the interior decides: the patch is kept if flat, otherwise it is
  // undecided.
  if (flag[0] == 1 && flag[1] == 1 && flag[2] == 1 && flag[3] == 1)
    return surfacePatchInteriorTest(patch, record, tol, ratio, eps) == 1 ? 1 : 0;
  const double devU = dev[0] + dev[2], devV = dev[1] + dev[3];
  // The pair of edges with the larger deviation is split: devU 0.3, devV 0.1 and tol 0.2 give 2.
  if (devU + devV >= tol) return devV < devU ? 2 : 3;
  const double tol2 = tol * tol;
  // With the deviation below tol, the patch is kept when any of these edge-length products is
  // under tol². For example, e23 = 0.001 with e12 + e01 = 5 and tol 0.1 gives 0.005 < 0.01.
  if ((e12 + e01) * e23 < tol2 || (e23 + e12) * e30 < tol2 || (e23 + e30) * e01 < tol2 || e12 * (e01 + e30) < tol2)
    return 1;
  return e12 + e30 < e01 + e23 ? 2 : 3;
}

int surfacePatchRefine(const SurfaceRecord& record, const SurfacePatch& patch, double tol,
                       std::vector<SurfacePatch>* leaves, int stackSlots) {
  // Leaf capacity must be reserved beforehand; without it, nothing is refined.
  if (!leaves || leaves->capacity() < 1) return kRefineDone;
  PatchStack stack;
  stack.slots = stackSlots;
  patchStackReset(&stack, patch);
  SurfacePatch current, first, second;
  while (patchStackPop(&stack, &current) == kPatchStackOk) {
    int decision = surfacePatchRefineDecision(current, record, tol, kPatchRefineRatio, kPatchRefineEps);
    if (decision == 0) {
      double paramU = 0.0, paramV = 0.0;
      paramEdgeLengths(current, &paramU, &paramV);
      decision = paramV < paramU ? 2 : 3;
    }
    if (decision != 1) {
      if (decision == 2)
        surfacePatchSplitU(record, current, &first, &second);
      else
        surfacePatchSplitV(record, current, &first, &second);
      if (patchStackPush2(&stack, first, second) == kPatchStackOk) continue;
      // No room for both pieces: the patch stays whole, so no part of the surface goes missing.
    }
    // A failed append ends the call, leaving the patches still on the stack unrefined.
    if (!appendLeaf(*leaves, current)) return kRefineNoMemory;
  }
  return kRefineDone;
}

int patchSetRefineAdaptive(const SurfaceRecord& record, double tol, std::vector<SurfacePatch>* patches) {
  std::vector<SurfacePatch> leaves;
  // Reserves 99 leaves per input patch; if that reservation is refused, the call returns with
  // *patches unchanged.
  const std::size_t want = patches->size() * kLeavesPerPatch;
  if (want > 0) {
    if (!allocationAllowed(want * sizeof(SurfacePatch))) return kRefineNoMemory;
    try {
      leaves.reserve(want);
    } catch (const std::bad_alloc&) {
      return kRefineNoMemory;
    }
  }
  bool failed = false;
  for (const SurfacePatch& p : *patches)
    if (surfacePatchRefine(record, p, tol, &leaves) < 0) failed = true;
  // The leaves from every patch replace *patches even after a failure.
  patches->swap(leaves);
  return failed ? kRefineNoMemory : static_cast<int>(patches->size());
}

}  // namespace kx
