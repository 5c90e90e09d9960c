// Small hand-built contour graphs for the region tests: vertices and edges added one by one,
// edges given their direction class (and, on request, an empty side cache) as a prepared
// graph would have them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "region/region_graph.h"
#include "region/segment_class.h"

namespace kx::test {

class EdgeSet {
 public:
  EdgeSet() : graph_(contourGraphCreate(nullptr, nullptr, nullptr, 0)) {}
  ~EdgeSet() { contourGraphDestroy(graph_); }
  EdgeSet(const EdgeSet&) = delete;
  EdgeSet& operator=(const EdgeSet&) = delete;

  ContourVertex* vertex(double x, double y) {
    const double p[2] = {x, y};
    ContourVertex* v = contourVertexCreate2D(p);
    graph_->vertices = listConcat(graph_->vertices, v);
    return v;
  }

  // An edge with its direction class; withCache adds an empty side cache whose input edge is itself.
  ContourEdge* edge(ContourVertex* from, ContourVertex* to, bool withCache = false) {
    ContourEdge* e = contourEdgeCreate(from, to, segmentDirectionClass(from->coords, to->coords), 0);
    if (withCache) {
      e->sideCache = edgeSideCacheCreate(nullptr, nullptr, nullptr, e);
      e->flags |= kEdgeHasSideCache;
    }
    graph_->edges = listConcat(graph_->edges, e);
    return e;
  }

  ContourEdge* edge(double x0, double y0, double x1, double y1, bool withCache = false) {
    return edge(vertex(x0, y0), vertex(x1, y1), withCache);
  }

  ContourGraph* graph() { return graph_; }

 private:
  ContourGraph* graph_;
};

// A box of references {xmin, ymin, xmax, ymax}.
inline CoordRefBox refBox(const double* xmin, const double* ymin, const double* xmax, const double* ymax) {
  CoordRefBox b;
  b.v[0] = xmin;
  b.v[1] = ymin;
  b.v[2] = xmax;
  b.v[3] = ymax;
  return b;
}

// Coordinates of a graph's vertices in list order.
inline std::vector<std::vector<double>> vertexCoords(const ContourGraph* g) {
  std::vector<std::vector<double>> out;
  for (const ContourVertex* v = g->vertices; v; v = v->next) out.push_back({v->coords[0], v->coords[1]});
  return out;
}

}  // namespace kx::test
