#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "geom/box.h"
#include "geom/task_split.h"
#include "model/closest_point.h"
#include "model/polyline_curve.h"
#include "model/spatial_grid.h"
#include "model/surface_element.h"

namespace kx {

namespace {

constexpr std::int32_t kGridMaxCells = 10;
constexpr std::uint32_t kVertexHasResult = 0x1;
constexpr std::uint32_t kVertexNormalPending = 0x10000;
constexpr int kParameterIndex = ClosestPointResult::kU;
constexpr int kNormalIndex = ClosestPointResult::kNormal;

// Adds n to a shared count unless a failure (-1) is stored: a failure stays.
void addCount(std::atomic<int>& status, int n) {
  int current = status.load();
  while (current >= 0 && !status.compare_exchange_weak(current, current + n)) {
  }
}

int vertexCountOf(kx_CD3_p1& line) { return std::min(line.getSpanCount() + 1, line.vertexCount()); }

void releaseElements(void* list) { surfaceElementListFree(static_cast<SurfaceElement*>(list)); }

// The trim region prepared before the vertices are shared out: a preparation that one thread's
// point query started would merge and free vertices that other threads' searches are reading.
// 0, or kGeoFailed.
int prepareTrimRegion(const kx_S_D3& s) {
  const RegionHandle* region = s.trimRegion();
  return region && region->prepareForQueries() != kGraphOk ? kGeoFailed : 0;
}

// recomputeFlaggedNormals over the vertices that pass the filter.
template <class Filter>
int recomputeNormals(kx_S_D3& s, kx_CD3_p1& line, int parameterIndex, int normalIndex, int* flagged, Filter keep) {
  EvalRequest request;
  int written = 0, seen = 0;
  const int n = vertexCountOf(line);
  for (int k = 0; k < n; ++k) {
    VertexRecord* v = line.vertex(k);
    if (!v) return kGeoFailed;
    if (!(v->vertexFlags & kVertexNormalPending) || !keep(k, *v)) continue;
    ++seen;
    if (!v->data) return kGeoFailed;
    if (s.normalAt(&request, v->data, parameterIndex, normalIndex) == 1) {
      v->vertexFlags &= ~kVertexNormalPending;
      ++written;
    }
  }
  if (flagged) *flagged = seen;
  return written;
}

// Runs body(line, k, vertex, request) for the vertices of every line in one parallel loop (a team of
// `team` threads, the runtime's choice for 0), one vertex per chunk, each thread with its own request;
// first[i] is the loop index of line i's vertex 0, first[count] the vertices of all. A failure (a
// vertex without point or data, a negative body result, no memory) makes the iterations after it
// skip their work. 0, or -1.
template <class Body>
int forEachVertexOf(kx_CD3_p1* const* lines, const std::vector<int>& first, int team, Body body) {
  std::atomic<int> status{0};
  const int total = first[first.size() - 1];
  const auto visit = [&](int j, EvalRequest& request) {
    if (status.load(std::memory_order_relaxed) != 0) return;
    try {
      const auto i = static_cast<int>(std::upper_bound(first.begin(), first.end(), j) - first.begin()) - 1;
      const int k = j - first[static_cast<std::size_t>(i)];
      VertexRecord* v = lines[i]->vertex(k);
      if (!v || !v->point || !v->data || body(i, k, *v, request) < 0) status.store(-1);
    } catch (const std::bad_alloc&) {
      status.store(-1);
    }
  };
  if (omp_in_parallel()) {
    // Within a running team (one of several steps side by side) the vertices are handed out to its tasks,
    // each piece with its own request.
    forEachItemWith<EvalRequest>(total,
                                 [&](std::int64_t j, EvalRequest& request) { visit(static_cast<int>(j), request); });
    return status.load() != 0 ? kGeoFailed : kGeoOk;
  }
  const int threads = team > 0 ? team : omp_get_max_threads();
#pragma omp parallel num_threads(threads)
  {
    EvalRequest request;
#pragma omp for schedule(dynamic, 1)
    for (int j = 0; j < total; ++j) visit(j, request);
  }
  return status.load() != 0 ? kGeoFailed : kGeoOk;
}

// forEachVertexOf over the first n vertices of one line.
template <class Body>
int forEachVertex(kx_CD3_p1& line, int n, int team, Body body) {
  kx_CD3_p1* const lines[1] = {&line};
  const std::vector<int> first = {0, n};
  return forEachVertexOf(lines, first, team,
                         [&](int, int k, VertexRecord& v, EvalRequest& request) { return body(k, v, request); });
}

// The lines' vertices against the grid, all in one loop of the team; then each line's degenerate
// results get their normals. The vertices found, or kGeoFailed.
int projectLinesInGrid(kx_S_D3& surface, const kxGeoTabReg_3D& grid, double bound, kx_CD3_p1* const* lines, int count,
                       int team) {
  std::vector<int> first(static_cast<std::size_t>(count) + 1, 0);
  for (int i = 0; i < count; ++i)
    first[static_cast<std::size_t>(i) + 1] = first[static_cast<std::size_t>(i)] + vertexCountOf(*lines[i]);
  const int status = forEachVertexOf(lines, first, team, [&](int, int, VertexRecord& v, EvalRequest& request) {
    ClosestPointResult r;
    const SurfaceElement* element = nullptr;
    const int code = surface.closestInGridCell(grid, &bound, v.point, &r, &element, &request);
    if (code < 0 || (code > 0 && !element)) return kGeoFailed;
    if (code == 0) {
      v.result = 0;
      return 0;
    }
    r.copyTo(v.data);
    const auto tagWord = static_cast<std::int32_t>(element->flags);
    if (code == kClosestDegenerate) {
      v.result = -tagWord;
      v.vertexFlags |= kVertexNormalPending;
    } else {
      v.result = tagWord;
      v.vertexFlags &= ~kVertexNormalPending;
    }
    return 0;
  });
  if (status < 0) return kGeoFailed;
  int found = 0;
  for (int i = 0; i < count; ++i) {
    kx_CD3_p1& line = *lines[i];
    bool pending = false;
    for (int k = 0; k < first[static_cast<std::size_t>(i) + 1] - first[static_cast<std::size_t>(i)]; ++k) {
      const VertexRecord* v = line.vertex(k);
      if (v->result != 0) ++found;
      if (v->result < 0) pending = true;
    }
    if (pending && recomputeNormals(surface, line, kParameterIndex, kNormalIndex, nullptr,
                                    [](int, const VertexRecord& v) { return v.result < 0; }) < 0)
      return kGeoFailed;
  }
  return found;
}

}  // namespace

std::unique_ptr<kxGeoTabReg_3D> kx_S_D3::buildPatchGrid(const double* margin, std::int32_t* count) {
  std::int32_t n = 0;
  auto fail = [&]() -> std::unique_ptr<kxGeoTabReg_3D> {
    if (count) *count = -1;
    return nullptr;
  };
  double box[6];
  SurfaceElement* list = elementList(box, &n);
  if (!list) {
    if (count) *count = n < 0 ? -1 : 0;
    return nullptr;
  }
  const double grow = margin ? *margin : 0.0;
  if (!(grow >= 0.0)) {
    surfaceElementListFree(list);
    return fail();
  }
  boxInflate(box, box + 3, 3, grow);
  std::unique_ptr<kxGeoTabReg_3D> grid(new (std::nothrow) kxGeoTabReg_3D(kGridMaxCells, box));
  if (!grid) {
    surfaceElementListFree(list);
    return fail();
  }
  grid->setOwnedData(list, releaseElements);
  if (grid->cellCount() < 1) return fail();
  for (SurfaceElement* e = list; e; e = e->next) {
    double b[6];
    std::copy(e->box, e->box + 6, b);
    boxInflate(b, b + 3, 3, grow);
    if (grid->insertBox(b, nullptr, e) != 0) return fail();
  }
  if (count) *count = n;
  return grid;
}

int kx_S_D3::recomputeFlaggedNormals(kx_CD3_p1* polyline, int parameterIndex, int normalIndex, int* flagged) {
  if (!polyline) return kGeoFailed;
  return recomputeNormals(*this, *polyline, parameterIndex, normalIndex, flagged,
                          [](int, const VertexRecord&) { return true; });
}

int kx_S_D3::projectPolylineInGrid(const kxGeoTabReg_3D* grid, double bound, kx_CD3_p1* polyline, int team) {
  if (!polyline) return kGeoFailed;
  try {
    if (vertexCountOf(*polyline) < 1) return 0;
    if (prepareTrimRegion(*this) < 0) return kGeoFailed;
    std::unique_ptr<kxGeoTabReg_3D> own;
    if (!grid) {
      if (!(bound >= 0.0)) return kGeoFailed;
      const double margin = std::sqrt(bound);
      std::int32_t elements = 0;
      own = buildPatchGrid(&margin, &elements);
      if (elements < 0) return kGeoFailed;
      if (!own) return 0;
      grid = own.get();
    }
    kx_CD3_p1* const lines[1] = {polyline};
    return projectLinesInGrid(*this, *grid, bound, lines, 1, team);
  } catch (const std::bad_alloc&) {
    return kGeoFailed;
  }
}

int kx_S_D3::projectPolylineExhaustive(kx_CD3_p1* polyline, int team) {
  if (!polyline) return kGeoFailed;
  try {
    const int n = vertexCountOf(*polyline);
    if (n < 1) return 0;
    if (prepareTrimRegion(*this) < 0) return kGeoFailed;
    std::vector<unsigned char> replaced(static_cast<std::size_t>(n), 0);
    int status = 0;
    {
      // The searches of all threads read the trim vertex data; none may attach them.
      TrimVertexDataScope data;
      if (data.prepare(*this) < 0) return kGeoFailed;
      status = forEachVertex(*polyline, n, team, [&](int k, VertexRecord& v, EvalRequest& request) {
        ClosestPointResult r;
        const int code = closestPoint(nullptr, v.point, &r, &request);
        if (code <= 0) return code;
        if ((v.vertexFlags & kVertexHasResult) && v.data[0] <= r.distSq()) return 0;
        r.copyTo(v.data);
        v.vertexFlags |= kVertexHasResult;
        if (code == kClosestDegenerate) {
          v.vertexFlags |= kVertexNormalPending;
        } else {
          v.vertexFlags &= ~kVertexNormalPending;
        }
        replaced[static_cast<std::size_t>(k)] = 1;
        return 0;
      });
    }
    if (status < 0) return kGeoFailed;
    // Only the normals of this surface's results: a flag left from another surface's result
    // names parameters of that surface.
    if (recomputeNormals(*this, *polyline, kParameterIndex, kNormalIndex, nullptr,
                         [&](int k, const VertexRecord&) { return replaced[static_cast<std::size_t>(k)] != 0; }) < 0)
      return kGeoFailed;
    int stored = 0;
    for (int k = 0; k < n; ++k)
      if (polyline->vertex(k)->vertexFlags & kVertexHasResult) ++stored;
    return stored;
  } catch (const std::bad_alloc&) {
    return kGeoFailed;
  }
}

int kx_S_D3::projectPoints(const double* bound, kx_CD3_p1* const* polylines, int count) {
  if (count <= 0) return 0;
  if (!polylines) return kGeoFailed;
  try {
    if (prepareTrimRegion(*this) < 0) return kGeoFailed;
    std::unique_ptr<kxGeoTabReg_3D> grid;
    if (bound) {
      if (!(*bound >= 0.0)) return kGeoFailed;
      const double margin = std::sqrt(*bound);
      std::int32_t elements = 0;
      grid = buildPatchGrid(&margin, &elements);
      if (elements < 0) return kGeoFailed;
      if (!grid) return 0;
    }
    // With the grid every vertex of every polyline is one item of a single loop of the whole team.
    if (grid) {
      for (int i = 0; i < count; ++i)
        if (!polylines[i]) return kGeoFailed;
      return projectLinesInGrid(*this, *grid, *bound, polylines, count, 0);
    }
    // Prepared once for every polyline's search, before any thread reads them.
    TrimVertexDataScope data;
    if (data.prepare(*this) < 0) return kGeoFailed;
    // The nesting level is the run's setting, read here and never set. One polyline needs no outer
    // team: its vertices take the whole one. Several share the threads out, and their vertex loops run
    // nested only where the run allows a second level.
    const int threads = std::max(omp_get_max_threads(), 1);
    const int outer = std::min(count, threads);
    const int inner = std::max(threads / outer, 1);
    std::atomic<int> status{0};
    auto projectOne = [&](int i) {
      if (status.load(std::memory_order_relaxed) < 0) return;
      int r = -1;
      try {
        kx_CD3_p1* line = polylines[i];
        if (line) r = projectPolylineExhaustive(line, inner);
      } catch (const std::bad_alloc&) {
        r = -1;
      }
      if (r < 0) {
        status.store(-1);
      } else {
        addCount(status, r);
      }
    };
    // No region of one thread around the vertex loop: the runtime would start a fresh nested team for
    // it on every call instead of taking its pooled threads.
    if (outer > 1) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(outer)
      for (int i = 0; i < count; ++i) projectOne(i);
    } else {
      for (int i = 0; i < count; ++i) projectOne(i);
    }
    const int total = status.load();
    return total < 0 ? kGeoFailed : total;
  } catch (const std::bad_alloc&) {
    return kGeoFailed;
  }
}

}  // namespace kx
