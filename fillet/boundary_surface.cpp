#include "fillet/boundary_surface.h"

#include <omp.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fillet/section_set.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "model/closest_point.h"
#include "model/eval_request.h"
#include "model/polyline_curve.h"

namespace kx {

namespace {

// Squared search bounds of the projection: the first pass, and the one retry over the whole piece.
constexpr double kProjectBound = 1.0;
constexpr double kProjectBoundWide = 10.0;
// The retry of one point: this many probes, each step at most a tenth of the way to the neighbour and
// at most this long.
constexpr int kProbeCount = 10;
constexpr double kProbeStepMax = 0.01;

// A component below this in magnitude counts as zero: a normal all of whose components are is missing.
constexpr double kZeroComponent = kGeomTol;

bool isZeroVector(const double* v) {
  return std::fabs(v[0]) < kZeroComponent && std::fabs(v[1]) < kZeroComponent && std::fabs(v[2]) < kZeroComponent;
}

// Builds the surface through the n pieces of kind k (u along a piece): null when the pieces do not form
// a net or the interpolation reports anything but success.
std::unique_ptr<kx_SD3_nrb> netSurface(const SectionSet* set, int k, int* rows, int* columns) {
  const int n = sectionSetPieceCount(set, k);
  const PathPointList* first = sectionSetPiece(set, k, 0);
  const int m = first ? first->count : 0;
  const bool weighted = !set->weights[k].empty();
  if (weighted && !sectionSetHasWeights(set, k)) return nullptr;
  // Every row is read up to the first piece's count: a piece of another count would be read past its end.
  for (int i = 0; i < n; ++i) {
    const PathPointList* piece = sectionSetPiece(set, k, i);
    if (!piece || piece->count != m || m < 2) return nullptr;
    if (weighted && !piece->hasAxes()) return nullptr;
  }
  const auto size = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
  std::vector<double> x(size), y(size), z(size);
  for (int i = 0; i < n; ++i) {
    const PathPointList* piece = sectionSetPiece(set, k, i);
    for (int j = 0; j < m; ++j) {
      double p[3];
      vec3Copy(p, piece->point(j));
      if (weighted) {
        const double w = set->weights[k][static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        vec3AddScaled(p, w * set->weightScale, piece->axis(j), p);
      }
      const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(j);
      x[at] = p[0];
      y[at] = p[1];
      z[at] = p[2];
    }
  }
  const double* grid[3] = {x.data(), y.data(), z.data()};
  const std::int32_t methods[2] = {1, 1};
  const std::int32_t ends[4] = {1, 1, 1, 1};
  int status = -1;
  std::unique_ptr<kx_SD3_nrb> surface(new (std::nothrow) kx_SD3_nrb(grid, 3, n, m, methods, ends, &status));
  if (!surface || status != 0) return nullptr;
  *rows = n;
  *columns = m;
  return surface;
}

// The reversed unit normal of a projection result; zero when it has no usable length.
void reversedUnitNormal(const double* normal, double* out) {
  double unit[3];
  if (vec3NormalizeChecked(normal, unit) == 1) {
    vec3Scale(-1.0, unit, out);
  } else {
    vecZeroN(out, 3);
  }
}

// One piece's points and where their projections go, for projectPointSets.
struct PointSet {
  const double* points;
  int n;
  double* outPoints;
  double* outNormals;
  double* outParams;
};

// surfaceProjectPoints for several point sets at once: one grid of the surface's elements and one loop
// of the team for the points of all sets, each point's answer as when its set is projected alone.
int projectPointSets(kx_SD3_nrb* surface, const PointSet* sets, int count, double tolerance) {
  if (!surface || !sets || count < 1) return -1;
  for (int j = 0; j < count; ++j) {
    const PointSet& set = sets[j];
    if (!set.points || set.n < 1 || !set.outPoints || !set.outNormals || !set.outParams) return -1;
  }
  try {
    std::int32_t spans[2] = {0, 0};
    surface->getSpanCounts(spans);
    if (spans[0] < 1 || spans[1] < 1) return -1;
    std::vector<std::unique_ptr<kx_CD3_p1>> polylines;
    std::vector<kx_CD3_p1*> lines;
    for (int j = 0; j < count; ++j) {
      const PointSet& set = sets[j];
      polylines.push_back(std::make_unique<kx_CD3_p1>(set.n, ClosestPointResult::kCount));
      kx_CD3_p1& polyline = *polylines.back();
      if (polyline.vertexCount() != set.n) return -1;
      for (int i = 0; i < set.n; ++i) {
        const double* p = set.points + 3 * i;
        if (polyline.setVertexPoint(i, p[0], p[1], p[2]) != 0) return -1;
      }
      lines.push_back(&polyline);
    }
    if (surface->projectPoints(&tolerance, lines.data(), count) < 0) return -1;
    for (int j = 0; j < count; ++j)
      for (int i = 0; i < sets[j].n; ++i) {
        const VertexRecord* vertex = lines[static_cast<std::size_t>(j)]->vertex(i);
        if (!vertex || !vertex->data) return -1;
      }
    for (int j = 0; j < count; ++j) {
      const PointSet& set = sets[j];
      for (int i = 0; i < set.n; ++i) {
        const VertexRecord* vertex = lines[static_cast<std::size_t>(j)]->vertex(i);
        double* point = set.outPoints + 3 * i;
        double* normal = set.outNormals + 3 * i;
        double* params = set.outParams + 2 * i;
        // Result word 0: nothing found within the bound, the data are not a result.
        if (vertex->result == 0) {
          vecZeroN(point, 3);
          vecZeroN(normal, 3);
          vecZeroN(params, 2);
          continue;
        }
        const double* data = vertex->data;
        vec3Copy(point, data + ClosestPointResult::kPoint);
        reversedUnitNormal(data + ClosestPointResult::kNormal, normal);
        params[0] = data[ClosestPointResult::kU] / spans[0];
        params[1] = data[ClosestPointResult::kV] / spans[1];
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace

void boundarySurfacesBuild(BoundarySurfacePair* out, const SectionSet* sections) {
  if (!out) return;
  boundarySurfacesFree(out);
  if (!sections) return;
  try {
    int rows[2] = {0, 0}, columns[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
      out->surfaces[s] = netSurface(sections, 2 * s, &rows[s], &columns[s]);
      if (!out->surfaces[s]) return;
    }
    if (boundarySurfaceNormalsCheck(out, rows, columns) != 1) return;
    out->ok = 1;
  } catch (const std::bad_alloc&) {
    out->ok = 0;
  }
}

void boundarySurfacesFree(BoundarySurfacePair* pair) {
  if (!pair) return;
  pair->surfaces[0].reset();
  pair->surfaces[1].reset();
  pair->ok = 0;
}

int boundarySurfacesWrite(const BoundarySurfacePair* pair, const char* name) {
  if (!pair || !name || !pair->surfaces[0] || !pair->surfaces[1]) return -1;
  try {
    const std::string base(name);
    if (pair->surfaces[0]->writeFile((base + "_1.tqd").c_str()) < 0) return -1;
    if (pair->surfaces[1]->writeFile((base + "_2.tqd").c_str()) < 0) return -1;
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int vectorsHaveZero(const double* v, int n) {
  if (!v) return 0;
  for (int i = 0; i < n; ++i)
    if (isZeroVector(v + 3 * i)) return 1;
  return 0;
}

int surfaceNormalAt(kx_SD3_nrb* surface, double u, double v, double point[3], double normal[3], double du[3]) {
  if (!surface) return -1;
  std::int32_t spans[2] = {0, 0};
  surface->getSpanCounts(spans);
  if (spans[0] < 1 || spans[1] < 1) return -1;
  EvalRequest request;
  request.setFlags(kEvalNormal | kEvalPoint | kEvalSu);
  const double uv[2] = {u * spans[0], v * spans[1]};
  if (request.setParameters(uv, 2) != 0) return -1;
  const int r = surface->evaluate(request);
  // A degenerate normal is a failure here, never a zero vector handed on as a unit one.
  if (r < 0 || request.isDegenerate(kEvalNormal)) return -1;
  double n[3];
  if (vec3NormalizeChecked(request.result(0, 3), n) != 1) return -1;
  vec3Copy(normal, n);
  vec3Copy(point, request.result(1, 3));
  vec3Copy(du, request.result(2, 3));
  double unitDu[3];
  if (vec3NormalizeChecked(du, unitDu) == 1) vec3Copy(du, unitDu);
  return 1;
}

int boundarySurfaceNormalsCheck(const BoundarySurfacePair* pair, const int rows[2], const int columns[2]) {
  if (!pair || !rows || !columns) return -1;
  for (int s = 0; s < 2; ++s) {
    kx_SD3_nrb* surface = pair->surfaces[s].get();
    const int n = rows[s], m = columns[s];
    if (!surface || n < 2 || m < 2) return -1;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < m; ++j) {
        double p[3], normal[3], du[3];
        // u runs along a piece (index j), v across the pieces (index i).
        if (surfaceNormalAt(surface, static_cast<double>(j) / (m - 1), static_cast<double>(i) / (n - 1), p, normal,
                            du) != 1)
          return -1;
      }
    }
  }
  return 1;
}

int surfaceProjectPoints(kx_SD3_nrb* surface, const double* points, int n, double* outPoints, double* outNormals,
                         double* outParams, double tolerance) {
  const PointSet set{points, n, outPoints, outNormals, outParams};
  return projectPointSets(surface, &set, 1, tolerance);
}

int surfaceProjectNear(kx_SD3_nrb* surface, const double p[3], const double q[3], double tolerance, double outPoint[3],
                       double outNormal[3], double outParams[2]) {
  const double length = vec3Distance(p, q);
  // The steps are taken along (q - p) / length.
  if (!(length >= kGeomTol)) return -1;
  const double step = std::fmin(length / kProbeCount, kProbeStepMax);
  double probes[3 * kProbeCount], points[3 * kProbeCount], normals[3 * kProbeCount], params[2 * kProbeCount];
  double toward[3];
  vec3Sub(q, p, toward);
  for (int k = 1; k <= kProbeCount; ++k) vec3AddScaled(p, k * step / length, toward, probes + 3 * (k - 1));
  if (surfaceProjectPoints(surface, probes, kProbeCount, points, normals, params, tolerance) != 1) return -1;
  for (int k = 0; k < kProbeCount; ++k) {
    const double* normal = normals + 3 * k;
    if (isZeroVector(normal)) continue;
    vec3Copy(outPoint, points + 3 * k);
    vec3Copy(outNormal, normal);
    outParams[0] = params[2 * k];
    outParams[1] = params[2 * k + 1];
    return 1;
  }
  return -1;
}

namespace {

// The retries of surfaceProjectPiece after its first pass has written the outputs.
int retryPiece(kx_SD3_nrb* surface, const double* points, int n, double* outPoints, double* outNormals,
               double* outParams) {
  double tolerance = kProjectBound;
  if (vectorsHaveZero(outNormals, n)) {
    tolerance = kProjectBoundWide;
    if (surfaceProjectPoints(surface, points, n, outPoints, outNormals, outParams, tolerance) != 1) return -1;
  }
  int result = 1;
  for (int i = 0; i < n; ++i) {
    if (!isZeroVector(outNormals + 3 * i)) continue;
    if (n < 2) return -1;
    const double* neighbour = points + 3 * (i > 0 ? i - 1 : 1);
    result = surfaceProjectNear(surface, points + 3 * i, neighbour, tolerance, outPoints + 3 * i, outNormals + 3 * i,
                                outParams + 2 * i);
  }
  return result;
}

}  // namespace

int surfaceProjectPiece(const BoundarySurfacePair* pair, int s, const double* points, int n, double* outPoints,
                        double* outNormals, double* outParams) {
  if (!pair || s < 0 || s > 1 || !pair->surfaces[s]) return -1;
  kx_SD3_nrb* surface = pair->surfaces[s].get();
  if (surfaceProjectPoints(surface, points, n, outPoints, outNormals, outParams, kProjectBound) != 1) return -1;
  return retryPiece(surface, points, n, outPoints, outNormals, outParams);
}

namespace {

// step(k) for k in 0 .. n - 1, side by side. Outside a team the calling thread takes step 0 itself in a
// team of its own, whose other threads take the others and the tasks the steps split off: a thread that
// only waited for the steps could not take those. Inside a team, tasks of it.
template <class Step>
void stepsSideBySide(int n, const Step& step) {
  if (n <= 1 || omp_in_parallel() || omp_get_level() > 0) {
    forEachTask(n, step);
    return;
  }
  MessageCapture* const capture = messageCaptureCurrent();
  const void* const carried = taskCarried();
  leadTeam([&] {
    for (int k = 1; k < n; ++k) {
#pragma omp task default(shared) firstprivate(k)
      {
        const MessageCaptureScope scope(capture);
        const TaskCarriedScope carry(carried);
        step(k);
      }
    }
    step(0);
  });
}

// The normals of the pieces of kind 2 s on surface s, a list per piece: the first pass takes all pieces at
// once, the retries go piece by piece, side by side. 1; -1 when a piece has no axes or no point, the pass
// fails, a piece keeps no normal, or memory runs out.
int pieceNormalsOnSurface(SectionSet* set, const BoundarySurfacePair* pair, int s,
                          std::vector<std::vector<double>>& normals) {
  try {
    const int k = 2 * s;
    const int count = sectionSetPieceCount(set, k);
    normals.resize(static_cast<std::size_t>(count));
    std::vector<std::vector<double>> points(static_cast<std::size_t>(count)), feet(points.size()),
        params(points.size());
    std::vector<PointSet> sets;
    for (int j = 0; j < count; ++j) {
      const PathPointList* piece = sectionSetPiece(set, k, j);
      if (!piece || !piece->hasAxes() || piece->count < 1) return -1;
      const int n = piece->count;
      const auto size = static_cast<std::size_t>(n);
      const auto at = static_cast<std::size_t>(j);
      points[at].resize(3 * size);
      feet[at].assign(3 * size, 0.0);
      params[at].assign(2 * size, 0.0);
      normals[at].assign(3 * size, 0.0);
      for (int i = 0; i < n; ++i) vec3Copy(points[at].data() + 3 * i, piece->point(i));
      sets.push_back({points[at].data(), n, feet[at].data(), normals[at].data(), params[at].data()});
    }
    if (count < 1) return 1;
    kx_SD3_nrb* surface = pair->surfaces[s].get();
    // A failed pass leaves every normal zero: no piece then has one.
    if (projectPointSets(surface, sets.data(), count, kProjectBound) != 1) return -1;
    // Per piece: 1 with a normal, 0 without, -1 out of memory.
    std::vector<int> has(sets.size(), 0);
    forEachTask(count, [&](int j) {
      const PointSet& p = sets[static_cast<std::size_t>(j)];
      int& h = has[static_cast<std::size_t>(j)];
      try {
        // Its code is not needed: the normals found say which points have one.
        retryPiece(surface, p.points, p.n, p.outPoints, p.outNormals, p.outParams);
      } catch (const std::bad_alloc&) {
        h = -1;
        return;
      }
      for (int i = 0; i < p.n && h == 0; ++i) h = isZeroVector(p.outNormals + 3 * i) ? 0 : 1;
    });
    for (const int h : has)
      if (h < 1) return -1;
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace

int sideAxesFromSurfaces(SectionSet* set, const BoundarySurfacePair* pair, const std::function<void()>& beside) {
  if (!set || !pair) {
    if (beside) beside();
    return -1;
  }
  try {
    // All pieces are projected before any axis changes, so that a failure leaves every piece as it was.
    // The two surfaces side by side, and the step beside them.
    std::vector<std::vector<double>> normals[2];
    int found[2] = {-1, -1};
    // Surface 0 first: outside a team the calling thread projects it.
    stepsSideBySide(beside ? 3 : 2, [&](int k) {
      if (k < 2)
        found[k] = pieceNormalsOnSurface(set, pair, k, normals[k]);
      else
        beside();
    });
    if (found[0] < 0 || found[1] < 0) return -1;
    // The vote on the first piece of kind 0; points without a normal have no say.
    double sign = 1.0;
    if (!normals[0].empty()) {
      const PathPointList* piece = sectionSetPiece(set, 0, 0);
      const std::vector<double>& normal = normals[0][0];
      int against = 0, agree = 0;
      for (int i = 0; i < piece->count; ++i) {
        const double* nv = normal.data() + 3 * i;
        if (isZeroVector(nv)) continue;
        if (vec3Dot(nv, piece->axis(i)) < 0.0) {
          ++against;
        } else {
          ++agree;
        }
      }
      if (against > agree) sign = -1.0;
    }
    for (int s = 0; s < 2; ++s) {
      for (std::size_t j = 0; j < normals[s].size(); ++j) {
        PathPointList* piece = sectionSetPiece(set, 2 * s, static_cast<int>(j));
        const std::vector<double>& normal = normals[s][j];
        const int n = piece->count;
        int firstFound = 0;
        while (isZeroVector(normal.data() + 3 * firstFound)) ++firstFound;
        for (int i = 0; i < n; ++i) {
          const double* nv = normal.data() + 3 * i;
          if (!isZeroVector(nv)) {
            vec3Scale(sign, nv, piece->axis(i));
          } else if (i > firstFound) {
            vec3Copy(piece->axis(i), piece->axis(i - 1));
          } else {
            vec3Scale(sign, normal.data() + 3 * firstFound, piece->axis(i));
          }
        }
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
