/*
 * Estimates the area of a possibly trimmed surface by covering its trim box in parameter space
 * with a grid of quadrilateral patches. Each patch keeps its corner parameters and the evaluated
 * corner points. A patch's class is the number of corners inside the trim region; class 0 patches
 * are dropped. surfaceAreaRun checks tol, finds the box and builds a grid whose density grows as
 * tol shrinks. surfaceAreaRefine then repeats classification and subdivision and sums the facet
 * areas weighted by class. Every classification resets the counters and compacts the patch vector
 * in place.
 */
#include "nurbs/surface_area.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/vec3.h"

namespace kx {
namespace {

// A class-k patch contributes k/4 of its facet area.
constexpr double kClassWeight[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
// Fewer patches than this after the first classification are too coarse for the adaptive pass.
constexpr std::size_t kFewPatches = 50;
// Absolute limit on the triple product of a bilinear net's edge vectors for it to count as flat.
constexpr double kBilinearPlanar = 1e-6;
// One patch precedes another only when its highest corner z is more than 1e-6 above the other's;
// closer pairs keep their input order through stable_sort.
constexpr double kSortZTolerance = 1e-6;

double domainLo(const std::vector<double>& knots) { return knots.front(); }

// A knot vector of a block has count + order values; the domain ends at index count.
double domainHi(const std::vector<double>& knots, int count) { return knots[static_cast<std::size_t>(count)]; }

bool reserveExactly(std::vector<SurfacePatch>& v, std::size_t n) {
  // Guards the byte count against overflow before the allocation hook is asked.
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(SurfacePatch)) return false;
  if (!allocationAllowed(n * sizeof(SurfacePatch))) return false;
  try {
    v.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Patches over [u0, u0 + m du] x [v0, v0 + m dv] with accumulated steps, u outer, appended to out.
void appendGrid(const SurfaceRecord& record, double u0, double v0, double du, double dv, int mu, int mv,
                const SurfacePatch& proto, std::vector<SurfacePatch>& out) {
  // Steps are accumulated, and each uNext becomes the next u, so neighbouring patches share
  // exactly the same edge values.
  double u = u0;
  for (int i = 0; i < mu; ++i) {
    const double uNext = u + du;
    double v = v0;
    for (int j = 0; j < mv; ++j) {
      const double vNext = v + dv;
      // Copying the prototype passes the parent's class to its children, so the children of a
      // class 4 patch stay class 4 and are never tested.
      SurfacePatch p = proto;
      // Corner 2 is opposite corner 0; patchSetSubdivide reads the patch extent from these two
      // corners.
      const double uv[4][2] = {{u, v}, {uNext, v}, {uNext, vNext}, {u, vNext}};
      for (int k = 0; k < 4; ++k) {
        p.param[k][0] = uv[k][0];
        p.param[k][1] = uv[k][1];
        surfaceRecordPointAt(record, uv[k][0], uv[k][1], p.corner[k]);
      }
      out.push_back(p);
      v = vNext;
    }
    u = uNext;
  }
}

int totalOf(const PatchClassCounters& c, int from, int to) {
  int n = 0;
  for (int k = from; k <= to; ++k) n += c.count[k];
  return n;
}

// The refinement plan on the grid: classify, subdivide, refine, round off the trim boundary, sum.
int surfaceAreaRefine(const SurfaceRecord& record, double tol, std::vector<SurfacePatch>& patches, double* area,
                      double* uncertainty, SurfaceAreaReport& report) {
  PatchClassCounters& counters = report.counters;
  const bool trimmed = !record.loops.empty();
  // A result below 1 means no patch touches the trim region.
  if (patchSetClassify(record, &patches, &counters) < 1) return kAreaNothing;
  if (patches.size() < kFewPatches) {
    if (patchSetSubdivide(record, &patches, 3) < 0) return kAreaFailed;
    if (patchSetClassify(record, &patches, &counters) < 1) return kAreaNothing;
  }
  // A flat four-point net gets a uniform 5 x 5 split instead of the adaptive refinement.
  if (trimmed && surfaceIsPlanarBilinear(record.net)) {
    if (patchSetSubdivide(record, &patches, 5) < 0) return kAreaFailed;
  } else if (patchSetRefineAdaptive(record, tol, &patches) < 0) {
    return kAreaFailed;  // a leaf that could not be stored would be missing from the sum
  }
  if (patchSetClassify(record, &patches, &counters) < 1) return kAreaNothing;
  report.depth = surfaceAreaDepth(tol);
  for (int round = 0; round < report.depth; ++round) {
    // Example: with depth 4 and 400 inside patches, the rounds stop once fewer than 100 boundary
    // patches remain.
    const int boundary = totalOf(counters, 1, 3), inside = counters.count[4];
    if (boundary < inside / report.depth) break;
    // From here on a failed split ends the rounds but keeps the current patches, so their sum is
    // still reported.
    if (patchSetSubdivide(record, &patches, 2) < 0) break;
    ++report.rounds;
    if (patchSetClassify(record, &patches, &counters) < 1) break;
  }
  patchSetWeightedArea(patches, area, uncertainty);
  report.patches = static_cast<int>(patches.size());
  return kAreaOk;
}

}  // namespace

int surfaceTrimParamBox(const SurfaceRecord& record, double* lo, double* hi) {
  const SurfaceRecordNet& n = record.net;
  // domainHi reads the knot at index count, so the vector must be longer than count.
  if (n.countU < 1 || n.countV < 1 || n.knotsU.size() <= static_cast<std::size_t>(n.countU) ||
      n.knotsV.size() <= static_cast<std::size_t>(n.countV))
    return 0;
  const double d0[2] = {domainLo(n.knotsU), domainLo(n.knotsV)};
  const double d1[2] = {domainHi(n.knotsU, n.countU), domainHi(n.knotsV, n.countV)};
  // Also rejects NaN ends and empty domains.
  if (!(d1[0] > d0[0]) || !(d1[1] > d0[1])) return 0;
  const double inf = std::numeric_limits<double>::infinity();
  // Loops hold flat (u, v) pairs; a trailing odd value is ignored.
  double bl[2] = {inf, inf}, bh[2] = {-inf, -inf};
  for (const TrimLoop& loop : record.loops)
    for (std::size_t k = 0; k + 1 < loop.points.size(); k += 2)
      for (int a = 0; a < 2; ++a) {
        bl[a] = std::fmin(bl[a], loop.points[k + static_cast<std::size_t>(a)]);
        bh[a] = std::fmax(bh[a], loop.points[k + static_cast<std::size_t>(a)]);
      }
  for (int a = 0; a < 2; ++a) {
    if (!(bl[a] <= bh[a])) {  // untrimmed, or loops without points
      lo[a] = d0[a];
      hi[a] = d1[a];
      continue;
    }
    // The trim box is limited to the knot domain.
    lo[a] = std::clamp(bl[a], d0[a], d1[a]);
    hi[a] = std::clamp(bh[a], d0[a], d1[a]);
  }
  return 1;
}

int patchSetBuildGrid(const SurfaceRecord& record, int n, SurfacePatchSet* set, int* gridU, int* gridV) {
  const SurfaceRecordNet& net = record.net;
  const int steps = n > 2 ? n : 2;
  const double range[2] = {domainHi(net.knotsU, net.countU) - domainLo(net.knotsU),
                           domainHi(net.knotsV, net.countV) - domainLo(net.knotsV)};
  int count[2];
  double step[2];
  for (int a = 0; a < 2; ++a) {
    const double width = set->hi[a] - set->lo[a];
    // Example: range 1, steps 20 and width 0.5 give trunc(10) + 2 = 12 cells of 0.5 / 12. The +2
    // keeps at least two cells even for a zero width.
    count[a] = static_cast<int>(std::trunc(width / (range[a] / steps))) + 2;
    step[a] = width / count[a];
  }
  *gridU = count[0];
  *gridV = count[1];
  set->patches.clear();
  if (!reserveExactly(set->patches, static_cast<std::size_t>(count[0]) * static_cast<std::size_t>(count[1])))
    return kPatchSetNoMemory;
  appendGrid(record, set->lo[0], set->lo[1], step[0], step[1], count[0], count[1], SurfacePatch{}, set->patches);
  return static_cast<int>(set->patches.size());
}

int surfacePatchClassify(const SurfaceRecord& record, const SurfacePatch& patch) {
  int inside = 0;
  for (int k = 0; k < 4; ++k)
    if (pointInTrimRegion(record, patch.param[k][0], patch.param[k][1])) ++inside;
  return inside;
}

int patchSetClassify(const SurfaceRecord& record, std::vector<SurfacePatch>* patches, PatchClassCounters* counters) {
  *counters = PatchClassCounters{};
  std::vector<SurfacePatch>& ps = *patches;
  // An untrimmed surface has every patch wholly inside, so none is dropped.
  if (record.loops.empty()) {
    for (SurfacePatch& p : ps) p.cls = 4;
    counters->count[4] = static_cast<std::int32_t>(ps.size());
    return static_cast<int>(ps.size());
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    SurfacePatch& p = ps[i];
    if (p.cls >= 4)
      p.cls = 4;  // wholly inside: never tested again
    else
      p.cls = static_cast<std::int16_t>(surfacePatchClassify(record, p));
    ++counters->count[p.cls];
    // Compaction keeps the surviving patches in their original order.
    if (p.cls != 0) ps[kept++] = p;
  }
  ps.resize(kept);
  return static_cast<int>(kept);
}

int patchSetSubdivide(const SurfaceRecord& record, std::vector<SurfacePatch>* patches, int m) {
  std::vector<SurfacePatch> out;
  const std::size_t per = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  if (m < 2 || patches->size() > std::numeric_limits<std::size_t>::max() / per) return kPatchSetNoMemory;
  if (!reserveExactly(out, patches->size() * per)) return kPatchSetNoMemory;
  for (const SurfacePatch& p : *patches) {
    const double du = (p.param[2][0] - p.param[0][0]) / m, dv = (p.param[2][1] - p.param[0][1]) / m;
    appendGrid(record, p.param[0][0], p.param[0][1], du, dv, m, m, p, out);
  }
  // On an earlier failure the input patches are left untouched.
  patches->swap(out);
  return static_cast<int>(patches->size());
}

bool surfaceIsPlanarBilinear(const SurfaceRecordNet& net) {
  if (net.isRational() || net.orderU != 2 || net.orderV != 2 || net.countU != 2 || net.countV != 2) return false;
  if (net.points.size() < 12) return false;
  double a[3], b[3], c[3], n[3];
  // The three edge vectors from point (0, 0) have a zero triple product exactly when point (1, 1)
  // lies in the plane of the other three points.
  vec3Sub(net.point(0, 1), net.point(0, 0), a);
  vec3Sub(net.point(1, 0), net.point(0, 0), b);
  vec3Sub(net.point(1, 1), net.point(0, 0), c);
  vec3Cross(a, b, n);
  return std::fabs(vec3Dot(n, c)) < kBilinearPlanar;
}

double surfacePatchArea(const SurfacePatch& patch) {
  double normal[3], q = 0.0;
  quadNormalArea(patch.corner[0], patch.corner[1], patch.corner[2], patch.corner[3], normal, &q);
  return q;
}

void patchSetWeightedArea(const std::vector<SurfacePatch>& patches, double* area, double* uncertainty) {
  double weighted = 0.0, all = 0.0, inside = 0.0;
  for (const SurfacePatch& p : patches) {
    const double q = surfacePatchArea(p);
    // Clamps the class into the weight table's range.
    const int cls = p.cls < 0 ? 0 : (p.cls > 4 ? 4 : p.cls);
    weighted += kClassWeight[cls] * q;
    all += q;
    if (cls == 4) inside += q;
  }
  *area = weighted;
  *uncertainty = weighted > 0.0 ? std::max(all - weighted, weighted - inside) / weighted : 0.0;
}

int surfaceAreaDepth(double tol) {
  // Example: tol 0.1 gives 4 rounds; tol 0.001 gives 8.
  if (tol > 0.5) return 2;
  if (tol > 0.05) return 4;
  if (tol > 0.005) return 6;
  return 8;
}

void patchSetSortByMaxZ(std::vector<SurfacePatch>* patches) {
  std::stable_sort(patches->begin(), patches->end(), [](const SurfacePatch& a, const SurfacePatch& b) {
    return pointsMaxZ(&a.corner[0][0], 4) > pointsMaxZ(&b.corner[0][0], 4) + kSortZTolerance;
  });
}

int surfaceAreaRun(const SurfaceRecord& record, double tol, double* area, double* uncertainty,
                   SurfaceAreaReport* report) {
  SurfaceAreaReport local;
  // Without a caller's report, a local one collects the figures and is discarded.
  SurfaceAreaReport& rep = report ? *report : local;
  rep = SurfaceAreaReport{};
  *area = 0.0;
  *uncertainty = 0.0;
  // The grid density is a logarithm of tol.
  if (!(tol > 0.0) || !std::isfinite(tol)) return kAreaFailed;
  SurfacePatchSet set;
  if (!surfaceTrimParamBox(record, set.lo, set.hi)) return kAreaNothing;
  // Example: tol 0.01 gives n = 20. A tol of 1 or more gives n <= 0, which patchSetBuildGrid
  // raises to 2.
  const int n = static_cast<int>(std::trunc(-10.0 * std::log10(tol)));
  const int built = patchSetBuildGrid(record, n, &set, &rep.gridU, &rep.gridV);
  if (built < 0) return kAreaFailed;
  if (built == 0) {
    messageFormatInt(1, "* %10d facets in S1 generated", 0);
    return kAreaNothing;
  }
  const int rc = surfaceAreaRefine(record, tol, set.patches, area, uncertainty, rep);
  // Any result other than kAreaOk clears the outputs, so a partial sum is never returned.
  if (rc != kAreaOk) {
    *area = 0.0;
    *uncertainty = 0.0;
  }
  return rc;
}

int nurbsSurfaceArea(const SurfaceRecord& record, double tol, double* area, double* uncertainty) {
  return surfaceAreaRun(record, tol, area, uncertainty, nullptr);
}

}  // namespace kx
