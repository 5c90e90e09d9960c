// The nearest trim edge: the chords between the surface points of the trim vertices (attached as vertex
// data, or evaluated on first use), then Newton along the nearest edge.
#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/vec3.h"
#include "model/closest_point.h"
#include "model/closest_point_internal.h"

namespace kx {

namespace {

using closest::kFrameFlags;

}  // namespace

int TrimVertexDataScope::prepare(kx_S_D3& surface) {
  if (!surface.trimRegion() || (surface.stateWord() & (kGeoTrimEvaluated | kGeoTrimPoints))) return 0;
  // Attaching data to the shared region is safe only outside parallel searches: a parallel
  // caller prepares them first.
  assert(!omp_in_parallel());
  if (omp_in_parallel()) return kClosestFailed;
  if (surface.prepareTrimVertexData(kEvalPoint, 0) < 0) return kClosestFailed;
  surface_ = &surface;
  return 0;
}

kx_S_D3::~kx_S_D3() { releaseTrimVertexData(); }

int kx_S_D3::prepareTrimVertexData(std::uint32_t flags, std::uint32_t mode) {
  const RegionHandle* region = trimRegion();
  if (!region || (stateWord() & kGeoTrimEvaluated)) return 0;
  // The preparation merges and frees vertices: the data go onto the vertices that stay.
  if (region->prepareForQueries() != kGraphOk) return kGeoFailed;
  flags &= kFrameFlags;
  int per = 0;
  for (std::uint32_t f = flags; f; f &= f - 1) per += 3;
  if (per == 0) return kGeoFailed;
  const ContourGraph* graphs = region->contourGraph();
  for (const ContourGraph* g = graphs; g; g = g->next)
    for (const ContourVertex* v = g->vertices; v; v = v->next)
      if (v->attribute) return kGeoFailed;
  EvalRequest request;
  int count = 0;
  for (const ContourGraph* g = graphs; g; g = g->next) {
    for (ContourVertex* v = g->vertices; v; v = v->next) {
      auto data = tryAllocArray<double>(static_cast<std::size_t>(per));
      if (!data || evaluateAt(request, flags, mode, v->coords) < 0) {
        // Nothing stays attached: every attribute seen here was made by this call.
        stateWord() |= kGeoTrimEvaluated;
        releaseTrimVertexData();
        return kGeoFailed;
      }
      int at = 0;
      for (const int k : {1, 2, 3, 0})
        if (flags & (1u << k)) {
          vec3Copy(data.get() + at, request.result(k, 3));
          at += 3;
        }
      v->attribute = data.release();
      ++count;
    }
  }
  stateWord() |= kGeoTrimEvaluated;
  return count;
}

int kx_S_D3::releaseTrimVertexData() {
  int freed = 0;
  const RegionHandle* region = trimRegion();
  if (region && (stateWord() & (kGeoTrimEvaluated | kGeoTrimPoints))) {
    for (const ContourGraph* g = region->contourGraph(); g; g = g->next)
      for (ContourVertex* v = g->vertices; v; v = v->next)
        if (v->attribute) {
          delete[] static_cast<double*>(v->attribute);
          v->attribute = nullptr;
          ++freed;
        }
  }
  stateWord() &= ~(kGeoTrimEvaluated | kGeoTrimPoints);
  return freed;
}

namespace closest {

namespace {

constexpr double kSegmentTol = 1e-10;

// A box holding the surface point of a trim vertex as evaluated with mode 0, from the span
// above at a span boundary: the box of that patch, grown by a hair for evaluation rounding.
// -1 when a box cannot be had.
int vertexBox(kx_S_D3& s, PatchBoxes& boxes, const double* uv, double* box) {
  // Outside the domain the surface is extrapolated beyond its patches' boxes.
  if (!(uv[0] >= 0.0 && uv[0] <= double(s.spansU) && uv[1] >= 0.0 && uv[1] <= double(s.spansV))) return kClosestFailed;
  const auto i = static_cast<std::int32_t>(std::min(std::floor(uv[0]), double(s.spansU - 1)));
  const auto j = static_cast<std::int32_t>(std::min(std::floor(uv[1]), double(s.spansV - 1)));
  const double* pb = nullptr;
  if (boxes.get(i, j, &pb) < 0) return kClosestFailed;
  std::copy(pb, pb + 6, box);
  double size = 1.0;
  for (int k = 0; k < 6; ++k) size = std::max(size, std::fabs(box[k]));
  boxInflate(box, box + 3, 3, 1e-9 * size);
  return 0;
}

struct ChordChoice {
  const ContourEdge* edge = nullptr;
  double distSq = kInf;
  double t = 0.0;
  std::int32_t index = 0;
  int edges = 0;
};

// The nearest chord from the trim vertex data attached to the vertices.
int nearestChordFromData(const ContourGraph* graphs, const double* point, ChordChoice* c) {
  for (const ContourGraph* g = graphs; g; g = g->next) {
    for (const ContourEdge* e = g->edges; e; e = e->next, ++c->edges) {
      if (!e->from || !e->to || !e->from->attribute || !e->to->attribute) return kClosestFailed;
      double t = 0.0;
      const double d2 = pointSegmentDistSq(static_cast<const double*>(e->from->attribute),
                                           static_cast<const double*>(e->to->attribute), point, kSegmentTol, &t);
      if (!c->edge || d2 < c->distSq) {
        c->edge = e;
        c->distSq = d2;
        c->t = t;
      }
    }
  }
  return 0;
}

// The same nearest chord without attaching data: edges are visited by increasing distance to
// the box of their end vertices' patches, which holds the chord, and their vertices evaluated
// on first use, until the next box lies beyond the nearest chord. Of equally near chords the
// first in list order wins, as in the full scan. 0, -1 failure, 1 when boxes cannot be had
// (the caller then scans with attached data).
int nearestChordLazy(kx_S_D3& s, PatchBoxes& boxes, const ContourGraph* graphs, const double* point, ChordChoice* c) {
  struct Vertex {
    const ContourVertex* v;
    double box[6];
    double p[3];
    bool evaluated;
  };
  struct Edge {
    const ContourEdge* e;
    Vertex* from;
    Vertex* to;
    double distSq;
    std::int32_t index;
  };
  std::size_t nv = 0, ne = 0;
  for (const ContourGraph* g = graphs; g; g = g->next) {
    for (const ContourVertex* v = g->vertices; v; v = v->next) {
      // Data of unknown origin: refused as the preparation does.
      if (v->attribute) return kClosestFailed;
      ++nv;
    }
    for (const ContourEdge* e = g->edges; e; e = e->next) ++ne;
  }
  auto vertices = tryAllocArray<Vertex>(nv);
  auto edges = tryAllocArray<Edge>(ne);
  if ((nv && !vertices) || (ne && !edges)) return kClosestFailed;
  std::size_t k = 0;
  for (const ContourGraph* g = graphs; g; g = g->next)
    for (const ContourVertex* v = g->vertices; v; v = v->next, ++k) {
      vertices[k].v = v;
      vertices[k].evaluated = false;
      if (vertexBox(s, boxes, v->coords, vertices[k].box) < 0) return 1;
    }
  std::sort(vertices.get(), vertices.get() + nv, [](const Vertex& a, const Vertex& b) { return a.v < b.v; });
  auto find = [&](const ContourVertex* v) -> Vertex* {
    Vertex* end = vertices.get() + nv;
    Vertex* at =
        std::lower_bound(vertices.get(), end, v, [](const Vertex& a, const ContourVertex* b) { return a.v < b; });
    return at != end && at->v == v ? at : nullptr;
  };
  k = 0;
  for (const ContourGraph* g = graphs; g; g = g->next)
    for (const ContourEdge* e = g->edges; e; e = e->next, ++k) {
      Edge& it = edges[k];
      it.e = e;
      it.index = static_cast<std::int32_t>(k);
      it.from = e->from ? find(e->from) : nullptr;
      it.to = e->to ? find(e->to) : nullptr;
      if (!it.from || !it.to) return kClosestFailed;
      double box[6];
      for (int a = 0; a < 3; ++a) {
        box[a] = std::min(it.from->box[a], it.to->box[a]);
        box[a + 3] = std::max(it.from->box[a + 3], it.to->box[a + 3]);
      }
      it.distSq = boxDistSq(box, point);
    }
  c->edges = static_cast<int>(ne);
  std::sort(edges.get(), edges.get() + ne, [](const Edge& a, const Edge& b) {
    return a.distSq < b.distSq || (a.distSq == b.distSq && a.index < b.index);
  });
  // The points as the preparation evaluates them: point only, mode 0.
  EvalRequest request;
  auto evaluate = [&](Vertex* v) {
    if (v->evaluated) return 0;
    if (s.evaluateAt(request, kEvalPoint, 0, v->v->coords) < 0) return kClosestFailed;
    vec3Copy(v->p, request.result(1, 3));
    v->evaluated = true;
    return 0;
  };
  for (std::size_t m = 0; m < ne; ++m) {
    const Edge& it = edges[m];
    if (c->edge && it.distSq > c->distSq + kPruneSlack) break;
    if (evaluate(it.from) < 0 || evaluate(it.to) < 0) return kClosestFailed;
    double t = 0.0;
    const double d2 = pointSegmentDistSq(it.from->p, it.to->p, point, kSegmentTol, &t);
    if (!c->edge || d2 < c->distSq || (d2 == c->distSq && it.index < c->index)) {
      c->edge = it.e;
      c->distSq = d2;
      c->t = t;
      c->index = it.index;
    }
  }
  return 0;
}

}  // namespace

// The nearest trim edge by the chords between the surface points of its ends, then Newton on
// it (and at a vertex also on the neighbouring edge).
int nearestTrimEdge(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                    EvalRequest& request, PatchBoxes& boxes) {
  // The edges are those of the prepared region, whichever search or point query prepares it: a
  // search never meets a region half prepared, and every search answers alike.
  if (s.trimRegion()->prepareForQueries() != kGraphOk) return kClosestFailed;
  const ContourGraph* graphs = s.trimRegion()->contourGraph();
  ChordChoice choice;
  TrimVertexDataScope data;
  int rc = 1;
  if (!(s.stateWord() & (kGeoTrimEvaluated | kGeoTrimPoints))) {
    // Attaching data to the shared region is for serial callers only.
    assert(!omp_in_parallel());
    if (omp_in_parallel()) return kClosestFailed;
    rc = nearestChordLazy(s, boxes, graphs, point, &choice);
    if (rc < 0) return kClosestFailed;
  }
  if (rc > 0) {
    choice = ChordChoice{};
    if (data.prepare(s) < 0) return kClosestFailed;
    if (nearestChordFromData(graphs, point, &choice) < 0) return kClosestFailed;
  }
  if (choice.edges < 3) return kClosestFailed;
  const ContourEdge* bestEdge = choice.edge;
  const double bestDistSq = choice.distSq, bestT = choice.t;
  if (bound && *bound < bestDistSq) return kClosestNone;
  const ContourEdge* neighbour = nullptr;
  if (bestT <= 0.0 || bestT >= 1.0) {
    const ContourVertex* vertex = bestT <= 0.0 ? bestEdge->from : bestEdge->to;
    for (const ContourGraph* g = graphs; g && !neighbour; g = g->next)
      for (const ContourEdge* e = g->edges; e; e = e->next)
        if (e != bestEdge && (bestT <= 0.0 ? e->to : e->from) == vertex) {
          neighbour = e;
          break;
        }
  }
  Best best;
  ClosestPointResult candidate;
  double segment[4];
  trimEdgeSegment(bestEdge, segment);
  double t = std::clamp(bestT, 0.0, 1.0);
  int code = s.projectOnSegment(bound, segment, &t, point, &candidate, &request);
  if (code < 0) return kClosestFailed;
  best.take(candidate, code);
  if (neighbour) {
    // Started at the shared vertex.
    trimEdgeSegment(neighbour, segment);
    t = std::clamp(1.0 - bestT, 0.0, 1.0);
    code = s.projectOnSegment(bound, segment, &t, point, &candidate, &request);
    if (code < 0) return kClosestFailed;
    best.take(candidate, code);
  }
  return best.deliver(bound, result);
}

}  // namespace closest

}  // namespace kx
