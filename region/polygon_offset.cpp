#include "region/polygon_offset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "geom/alloc_hook.h"
#include "geom/intersect2d.h"
#include "geom/tolerances.h"

namespace kx {

namespace {
// Closure, coincident points, zero-length edges and directions.
constexpr double kTol = kGeomTol;
// Points closer than this to their predecessor are removed.
constexpr double kThinDistance = 0.01;
// Half the area below which a loop's orientation is undecided.
constexpr double kOrientationArea = 0.1;
// Sine of a turn below which a corner is straight on or a reversal.
constexpr double kStraightSine = 0.01;
// Sine below which an offset point that runs straight back is the tip of a zero-width fold.
constexpr double kFoldSine = 1e-6;
// Internal results: no such vertex (a trace ends); every vertex visited (no loop left).
constexpr int kNoVertex = -1;
constexpr int kAllVisited = -2;
// insertVertex: the point inserted, already there, or the list full.
constexpr int kVertexInserted = 1;
constexpr int kVertexPresent = 0;
constexpr int kVertexListFull = -1;
// Passes over a polygon whose folds wrap past its start.
constexpr int kFoldRounds = 8;

bool samePoint(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) < kTol && std::fabs(a[1] - b[1]) < kTol;
}

struct LoopVertex {
  double p[2];
  double dir[2];  // unit direction to the next point
  std::int32_t link;
  std::int32_t visited;
  std::int32_t source;  // input edge the edge to the next point was moved from, -1 for a corner join
};

struct LoopVertexList {
  int count = 0;
  int capacity = 0;
  std::unique_ptr<LoopVertex[]> items;
  bool closed = false;
};

struct LoopIntersectionSide {
  std::int32_t index;  // vertex before which the crossing is inserted
  double dir[2];       // from the crossing towards that vertex
  double distance;     // from the edge's first point
};

struct LoopIntersection {
  double p[2];
  LoopIntersectionSide side[2];
};

// Orientation rule over the points point(0..n-1), the first being a repeat of the last.
template <class Point>
int orientationOf(int n, Point point) {
  if (n < 3) return 0;
  double s = 0.0;
  for (int i = 1; i < n; ++i) {
    const int next = i == n - 1 ? 1 : i + 1;
    const int prev = i == 1 ? n - 1 : i - 1;
    s += point(i)[0] * (point(next)[1] - point(prev)[1]) / 2.0;
  }
  if (s > kOrientationArea) return kPolygonCounterClockwise;
  if (s < -kOrientationArea) return kPolygonClockwise;
  return kPolygonUndecided;
}

void reversePoints(double* p, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    std::swap(p[2 * i], p[2 * j]);
    std::swap(p[2 * i + 1], p[2 * j + 1]);
  }
}

// Unit vector from a to b; false when they are closer than kTol.
bool unitFrom(const double* a, const double* b, double* u) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double len = std::hypot(dx, dy);
  if (len < kTol) return false;
  u[0] = dx / len;
  u[1] = dy / len;
  return true;
}

struct PointSink {
  double* out;
  std::int32_t* source;  // per point: the input edge its outgoing edge was moved from, or -1
  int capacity;
  int count;
  std::int32_t edge = -1;  // source of the next point put
  bool put(double x, double y) {
    if (count >= capacity) return false;
    out[2 * count] = x;
    out[2 * count + 1] = y;
    source[count] = edge;
    ++count;
    return true;
  }
};

// Offset point(s) of one corner to the left. 0, or kPolygonOffsetFailed (full output) /
// kPolygonOffsetCollapsed (degenerate corner).
int polygonOffsetCorner(const double* prev, const double* cur, const double* next, double d, PointSink& sink) {
  double u1[2], u2[2];
  if (!prev || !next) {
    double u[2];
    if (!(prev ? unitFrom(prev, cur, u) : unitFrom(cur, next, u))) return kPolygonOffsetCollapsed;
    return sink.put(cur[0] - d * u[1], cur[1] + d * u[0]) ? 0 : kPolygonOffsetFailed;
  }
  if (!unitFrom(prev, cur, u1) || !unitFrom(cur, next, u2)) return kPolygonOffsetCollapsed;
  const double c = u1[0] * u2[1] - u1[1] * u2[0];
  if (std::fabs(c) < kStraightSine) {
    if (u1[0] * u2[0] + u1[1] * u2[1] <= 0.0) return 0;  // reversal: no point
    return sink.put(cur[0] - d * u1[1], cur[1] + d * u1[0]) ? 0 : kPolygonOffsetFailed;
  }
  const double mean[2] = {0.5 * (u1[0] + u2[0]), 0.5 * (u1[1] + u2[1])};
  const double ml = std::hypot(mean[0], mean[1]);
  if (ml < kTol) return kPolygonOffsetCollapsed;
  const double nv[2] = {-mean[1] / ml, mean[0] / ml};
  if (c < 0.0) return sink.put(cur[0] + d * nv[0], cur[1] + d * nv[1]) ? 0 : kPolygonOffsetFailed;
  const double shorter =
      std::min(std::hypot(cur[0] - prev[0], cur[1] - prev[1]), std::hypot(next[0] - cur[0], next[1] - cur[1]));
  const double cs = nv[0] * u2[0] + nv[1] * u2[1];
  const double sn = u2[1] * nv[0] - u2[0] * nv[1];
  if (std::fabs(cs) < kTol || std::fabs(sn) < kTol) return kPolygonOffsetCollapsed;
  if (std::fabs(shorter * sn / cs) < d - kTol) {
    // The miter would overrun the shorter edge: one point on each moved edge.
    const std::int32_t edge = sink.edge;
    sink.edge = -1;
    const bool first = sink.put(cur[0] - d * u1[1], cur[1] + d * u1[0]);
    sink.edge = edge;
    if (!first) return kPolygonOffsetFailed;
    return sink.put(cur[0] - d * u2[1], cur[1] + d * u2[0]) ? 0 : kPolygonOffsetFailed;
  }
  const double f = d / std::fabs(sn);
  return sink.put(cur[0] + f * nv[0], cur[1] + f * nv[1]) ? 0 : kPolygonOffsetFailed;
}

// Removes the earlier of two consecutive points closer than minDistance, with its source; the new count.
int pointsThinWithSource(double* points, std::int32_t* source, int n, double minDistance) {
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const double x = points[2 * i], y = points[2 * i + 1];
    while (kept > 0 && std::hypot(x - points[2 * (kept - 1)], y - points[2 * (kept - 1) + 1]) < minDistance) --kept;
    points[2 * kept] = x;
    points[2 * kept + 1] = y;
    source[kept] = source[i];
    ++kept;
  }
  return kept;
}

// Offset points of the whole polygon; count or a negative code. thinned receives the input's new count,
// source[i] the input edge that the edge from point i onwards was moved from (-1 for a corner join).
int polygonOffsetPoints(double* P, int n, double* out, std::int32_t* source, int capacity, double d, int* thinned) {
  const int m = pointsThin(P, n, kThinDistance);
  *thinned = m;
  if (m < 2) return 0;
  const bool closed = samePoint(P, P + 2 * (m - 1));
  PointSink sink{out, source, capacity, 0};
  for (int k = 0; k < m; ++k) {
    const double* prev = k > 0 ? P + 2 * (k - 1) : (closed ? P + 2 * (m - 2) : nullptr);
    const double* next = k < m - 1 ? P + 2 * (k + 1) : (closed ? P + 2 : nullptr);
    sink.edge = k < m - 1 ? k : -1;
    const int r = polygonOffsetCorner(prev, P + 2 * k, next, d, sink);
    if (r < 0) return r;
  }
  return pointsThinWithSource(out, source, sink.count, kThinDistance);
}

// b is the tip of a fold: from a to b and straight back towards a (c on the line through a and b).
bool isFold(const double* a, const double* b, const double* c) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - b[0], vy = c[1] - b[1];
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  return ux * vx + uy * vy < 0.0 && std::fabs(ux * vy - uy * vx) <= kFoldSine * lu * lv;
}

// One pass over points from..: repeated points merged and folds cut back, into the front of Q.
// Returns the new count.
int foldPass(double* Q, std::int32_t* source, int m) {
  int top = 0;
  for (int i = 0; i < m; ++i) {
    const double c[2] = {Q[2 * i], Q[2 * i + 1]};
    const std::int32_t cs = source[i];
    bool push = true;
    while (top > 0) {
      if (samePoint(Q + 2 * (top - 1), c)) {
        // The merged point leaves along the later point's edge.
        source[top - 1] = cs;
        push = false;
        break;
      }
      if (top < 2 || !isFold(Q + 2 * (top - 2), Q + 2 * (top - 1), c)) break;
      --top;  // the tip goes; the point before it now runs to c
    }
    if (!push) continue;
    Q[2 * top] = c[0];
    Q[2 * top + 1] = c[1];
    source[top] = cs;
    ++top;
  }
  return top;
}

// Removes the zero-width folds and repeated points of a closed offset polygon (first point repeated at
// the end): short edges give edge-normal points that coincide with or run back over their neighbours.
// Returns the new count, the first point again repeated at the end (0 when fewer than 3 remain).
int polygonRemoveFolds(double* Q, std::int32_t* source, int m) {
  int n = m - 1;  // without the repeat
  for (int round = 0; round < kFoldRounds && n >= 3; ++round) {
    n = foldPass(Q, source, n);
    while (n >= 2 && samePoint(Q, Q + 2 * (n - 1))) --n;
    if (n < 3) break;
    const bool foldAtEnd = isFold(Q + 2 * (n - 2), Q + 2 * (n - 1), Q) || isFold(Q + 2 * (n - 1), Q, Q + 2);
    if (!foldAtEnd) break;
    // The fold wraps past the start: bring it into the middle and pass again.
    const int half = n / 2;
    std::rotate(Q, Q + 2 * half, Q + 2 * n);
    std::rotate(source, source + half, source + n);
  }
  if (n < 3) return 0;
  Q[2 * n] = Q[0];
  Q[2 * n + 1] = Q[1];
  source[n] = -1;
  return n + 1;
}

// The loop's edges, weighted by length, run mostly against the input edges they were moved from: an
// offset turned inside out (a square inset by more than half its side), which has no area of its own.
template <class Point, class Source>
bool runsAgainstInput(int len, Point point, Source source, const double* P, int inputCount) {
  double against = 0.0, total = 0.0;
  for (int i = 0; i + 1 < len; ++i) {
    const double* a = point(i);
    const double* b = point(i + 1);
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double l = std::hypot(ex, ey);
    total += l;
    const int k = source(i);
    if (k < 0 || k + 1 >= inputCount) continue;
    const double ix = P[2 * (k + 1)] - P[2 * k], iy = P[2 * (k + 1) + 1] - P[2 * k + 1];
    if (ex * ix + ey * iy < 0.0) against += l;
  }
  return total > 0.0 && against > 0.5 * total;
}

// Every single crossing of two non-neighbouring edges, sorted along the first edge. Count, or -1.
int polylineSelfIntersections(LoopIntersection* X, int capacity, const double* Q, int m) {
  int count = 0;
  for (int i = 1; i < m; ++i) {
    const Segment2D ei{Q[2 * (i - 1)], Q[2 * (i - 1) + 1], Q[2 * i], Q[2 * i + 1]};
    for (int j = i + 2; j < m; ++j) {
      const Segment2D ej{Q[2 * (j - 1)], Q[2 * (j - 1) + 1], Q[2 * j], Q[2 * j + 1]};
      double p[2];
      if (segmentIntersect2D(ei, ej, p) != 1) continue;
      LoopIntersection x{{p[0], p[1]}, {}};
      bool skip = false;
      const int edges[2] = {i, j};
      for (int s = 0; s < 2 && !skip; ++s) {
        int a = edges[s];
        if (samePoint(p, Q + 2 * a)) {
          if (a == m - 1) {
            skip = true;  // the closing point of the polygon
            break;
          }
          ++a;
        }
        LoopIntersectionSide& side = x.side[s];
        side.index = a;
        if (!unitFrom(p, Q + 2 * a, side.dir)) side.dir[0] = side.dir[1] = 0.0;
        side.distance = std::hypot(Q[2 * (edges[s] - 1)] - p[0], Q[2 * (edges[s] - 1) + 1] - p[1]);
      }
      if (skip) continue;
      if (count >= capacity) return kPolygonOffsetFailed;
      X[count++] = x;
    }
  }
  // Insertion sort: stable, and safe with the tolerant order of the distances.
  for (int k = 1; k < count; ++k) {
    const LoopIntersection key = X[k];
    int p = k;
    while (p > 0) {
      const LoopIntersectionSide& a = X[p - 1].side[0];
      const bool after =
          a.index > key.side[0].index || (a.index == key.side[0].index && a.distance > key.side[0].distance + kTol);
      if (!after) break;
      X[p] = X[p - 1];
      --p;
    }
    X[p] = key;
  }
  return count;
}

// Inserts the crossing point before vertex a.
int insertVertex(LoopVertexList& V, int a, const double* p) {
  if (a >= 1 && samePoint(V.items[a - 1].p, p)) return kVertexPresent;
  if (V.count >= V.capacity) return kVertexListFull;
  const LoopVertex fresh{{p[0], p[1]}, {V.items[a - 1].dir[0], V.items[a - 1].dir[1]}, -1, 0, V.items[a - 1].source};
  std::copy_backward(V.items.get() + a, V.items.get() + V.count, V.items.get() + V.count + 1);
  ++V.count;
  V.items[a] = fresh;
  for (int k = 0; k < V.count; ++k)
    if (V.items[k].link >= a) ++V.items[k].link;
  const int last = V.closed ? V.count - 1 : V.count;
  for (int k = 0; k < last; ++k) {
    if (k == a || !samePoint(V.items[k].p, p)) continue;
    if (V.items[k].link < 0) {
      V.items[k].link = a;
      V.items[a].link = k;
    } else {
      V.items[a].link = V.items[k].link;
      V.items[k].link = a;
    }
    break;
  }
  return kVertexInserted;
}

void shiftIndices(LoopIntersection* X, int count, int a, const double* p) {
  for (int t = 0; t < count; ++t) {
    for (LoopIntersectionSide& s : X[t].side) {
      if (s.index > a) {
        ++s.index;
      } else if (s.index == a) {
        const double dx = X[t].p[0] - p[0], dy = X[t].p[1] - p[1];
        const double dist = std::hypot(dx, dy);
        if (dist < kTol || (dx * s.dir[0] + dy * s.dir[1]) / dist > kTol) ++s.index;
      }
    }
  }
}

int successor(const LoopVertexList& V, int r) {
  if (r + 1 < V.count) return r + 1;
  return V.closed && V.count >= 2 ? 1 : kNoVertex;
}

// Links every group of vertices at one point (within kTol) into a ring, so that a trace may turn at
// touching points (repeated offset points of short edges) as at crossings. The closing repeat of a
// closed list stays out. The number of vertices linked, or kPolygonOffsetFailed when memory ran out.
int linkCoincident(LoopVertexList& V) {
  const int last = V.closed ? V.count - 1 : V.count;
  std::unique_ptr<int[]> order = tryAllocArray<int>(static_cast<std::size_t>(std::max(last, 1)));
  std::unique_ptr<int[]> group = tryAllocArray<int>(static_cast<std::size_t>(std::max(last, 1)));
  if (!order || !group) return kPolygonOffsetFailed;
  for (int i = 0; i < V.count; ++i) V.items[i].link = -1;
  for (int i = 0; i < last; ++i) order[i] = i;
  std::stable_sort(order.get(), order.get() + last, [&](int a, int b) { return V.items[a].p[0] < V.items[b].p[0]; });
  int linked = 0;
  for (int s = 0; s < last; ++s) {
    const int first = order[s];
    if (V.items[first].link >= 0) continue;
    int size = 0;
    group[size++] = first;
    for (int t = s + 1; t < last && V.items[order[t]].p[0] - V.items[first].p[0] < kTol; ++t) {
      const int o = order[t];
      if (V.items[o].link < 0 && samePoint(V.items[o].p, V.items[first].p)) group[size++] = o;
    }
    if (size < 2) continue;
    std::sort(group.get(), group.get() + size);
    for (int g = 0; g < size; ++g) V.items[group[g]].link = group[(g + 1) % size];
    linked += size;
  }
  return linked;
}

// Next vertex of a trace from k arriving in direction din; kNoVertex when the trace cannot continue.
int loopNextVertex(LoopVertexList& V, int k, const double* din, double* dout) {
  const LoopVertex& vk = V.items[k];
  if (vk.link < 0) {
    const int nx = successor(V, k);
    if (nx < 0 || V.items[nx].visited) return kNoVertex;
    dout[0] = vk.dir[0];
    dout[1] = vk.dir[1];
    return nx;
  }
  int chosen = kNoVertex;
  double best = 0.0;
  int r = vk.link;
  for (int guard = 0; guard <= V.count; ++guard) {
    const LoopVertex& vr = V.items[r];
    const int s = successor(V, r);
    if (!(vr.dir[0] == 0.0 && vr.dir[1] == 0.0) && s >= 0 && !V.items[s].visited) {
      const double cross = din[0] * vr.dir[1] - din[1] * vr.dir[0];
      const double dot = din[0] * vr.dir[0] + din[1] * vr.dir[1];
      if (chosen < 0) {
        chosen = r;
        best = cross > 0.0 ? dot : 2.0;
      } else if (cross > 0.0 && dot < best) {
        chosen = r;
        best = dot;
      }
    }
    if (r == k) break;
    r = vr.link < 0 ? k : vr.link;
  }
  if (chosen < 0) return kNoVertex;
  dout[0] = V.items[chosen].dir[0];
  dout[1] = V.items[chosen].dir[1];
  return successor(V, chosen);
}

// Traces the next loop into trace; its length, or kAllVisited.
int loopExtract(LoopVertexList& V, int* trace) {
  int s = -1;
  for (int k = 0; k < V.count; ++k) {
    if (!V.items[k].visited) {
      s = k;
      break;
    }
  }
  if (s < 0) return kAllVisited;
  int len = 0;
  trace[len++] = s;
  double dir[2] = {0.0, 0.0};
  int k = s;
  while (len <= V.count) {
    double next[2];
    const int nx = loopNextVertex(V, k, dir, next);
    if (nx < 0) break;
    int pos = -1;
    for (int e = 0; e < len; ++e) {
      if (samePoint(V.items[trace[e]].p, V.items[nx].p)) {
        pos = e;
        break;
      }
    }
    trace[len++] = nx;
    dir[0] = next[0];
    dir[1] = next[1];
    k = nx;
    if (pos >= 0) {
      // Entries before the repeated point only lead into the loop.
      for (int e = 0; e < pos; ++e) V.items[trace[e]].visited = 1;
      std::copy(trace + pos, trace + len, trace);
      len -= pos;
      break;
    }
  }
  for (int e = 0; e < len; ++e) V.items[trace[e]].visited = 1;
  return len == 1 ? 0 : len;
}

// Offset points and where their edges came from.
struct OffsetPoints {
  double* points;
  const std::int32_t* source;
  int count;
};
// The input polygon the offset was made from.
struct InputPoints {
  const double* points;
  int count;
};

// Splits the offset points Q into loops: the first kept loop replaces Q, later ones go onto the stack.
// Every loop is returned closed.
int polygonSplitLoops(const OffsetPoints& offset, const InputPoints& input, int capacity, PointArrayStack* stack,
                      int side) {
  double* Q = offset.points;
  const int m = offset.count;
  if (m < 1) return 0;
  const int xCapacity = std::max(m, 1);
  std::unique_ptr<LoopIntersection[]> X = tryAllocArray<LoopIntersection>(static_cast<std::size_t>(xCapacity));
  if (!X) return kPolygonOffsetFailed;
  const int k = polylineSelfIntersections(X.get(), xCapacity, Q, m);
  if (k < 0) return k;
  LoopVertexList V;
  V.capacity = 3 * m;
  V.items = tryAllocArray<LoopVertex>(static_cast<std::size_t>(V.capacity));
  std::unique_ptr<int[]> trace = tryAllocArray<int>(static_cast<std::size_t>(V.capacity) + 1);
  std::unique_ptr<double[]> loop = tryAllocArray<double>(2 * (static_cast<std::size_t>(V.capacity) + 2));
  if (!V.items || !trace || !loop) return kPolygonOffsetFailed;
  V.closed = samePoint(Q, Q + 2 * (m - 1));
  for (int i = 0; i < m; ++i) {
    LoopVertex& v = V.items[i];
    v = {{Q[2 * i], Q[2 * i + 1]}, {0.0, 0.0}, -1, 0, offset.source[i]};
    if (i < m - 1) {
      if (!unitFrom(Q + 2 * i, Q + 2 * (i + 1), v.dir)) return kPolygonOffsetFailed;
    }
  }
  V.count = m;
  if (V.closed && m > 1) {
    V.items[m - 1].dir[0] = V.items[0].dir[0];
    V.items[m - 1].dir[1] = V.items[0].dir[1];
  }
  for (int t = 0; t < k; ++t) {
    for (int s = 0; s < 2; ++s) {
      const double p[2] = {X[t].p[0], X[t].p[1]};
      const int a = X[t].side[s].index;
      const int r = insertVertex(V, a, p);
      if (r == kVertexListFull) return kPolygonOffsetFailed;
      if (r == kVertexInserted) shiftIndices(X.get(), k, a, p);
    }
  }
  const int linked = linkCoincident(V);
  if (linked < 0) return kPolygonOffsetFailed;
  if (k == 0 && linked == 0) {
    const auto point = [&](int i) { return static_cast<const double*>(Q + 2 * i); };
    if (orientationOf(m, point) != kPolygonCounterClockwise) return 0;
    return runsAgainstInput(
               m, point, [&](int i) { return offset.source[i]; }, input.points, input.count)
               ? 0
               : m;
  }
  int result = 0;
  bool kept = false;
  for (int len = loopExtract(V, trace.get()); len != kAllVisited; len = loopExtract(V, trace.get())) {
    if (len < 1) continue;
    const auto point = [&](int i) { return static_cast<const double*>(V.items[trace[i]].p); };
    if (orientationOf(len, point) != kPolygonCounterClockwise) continue;
    // The edge into trace[i + 1] is the list edge before it (a successor is never vertex 0).
    const auto source = [&](int i) { return V.items[trace[i + 1] - 1].source; };
    if (runsAgainstInput(len, point, source, input.points, input.count)) continue;
    for (int i = 0; i < len; ++i) {
      loop[2 * i] = V.items[trace[i]].p[0];
      loop[2 * i + 1] = V.items[trace[i]].p[1];
    }
    if (!samePoint(loop.get(), loop.get() + 2 * (len - 1))) {
      loop[2 * len] = loop[0];
      loop[2 * len + 1] = loop[1];
      ++len;
    }
    if (!kept) {
      if (len > capacity) return kPolygonOffsetFailed;
      std::copy(loop.get(), loop.get() + 2 * len, Q);
      result = len;
      kept = true;
      continue;
    }
    if (side < 0) reversePoints(loop.get(), len);
    if (pointArrayStackPush(stack, loop.get(), len) == kStackNoMemory) return kPolygonOffsetFailed;
  }
  return result;
}
}  // namespace

int pointsThin(double* points, int n, double minDistance) {
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const double x = points[2 * i], y = points[2 * i + 1];
    // The earlier of two close points goes, also when removals bring new pairs together.
    while (kept > 0 && std::hypot(x - points[2 * (kept - 1)], y - points[2 * (kept - 1) + 1]) < minDistance) --kept;
    points[2 * kept] = x;
    points[2 * kept + 1] = y;
    ++kept;
  }
  return kept;
}

int pointPolygonOrientation(const double* points, int n) {
  return orientationOf(n, [&](int i) { return points + 2 * i; });
}

double pointPolygonReach(const double* points, int n) {
  double reach = 0.0;
  for (int i = 1; i < n; ++i)
    reach = std::max(reach, std::hypot(points[2 * i] - points[0], points[2 * i + 1] - points[1]));
  return reach;
}

int polygonOffsetRemoveLoops(double* points, int n, double* output, int capacity, double d, int side,
                             PointArrayStack* stack) {
  if (!points || !output || n < 1) return 0;
  const int o = pointPolygonOrientation(points, n);
  if (side < 0) reversePoints(points, n);
  if (o == side && 2.0 * d > pointPolygonReach(points, n)) return kPolygonOffsetCollapsed;
  int thinned = n;
  std::unique_ptr<std::int32_t[]> source = tryAllocArray<std::int32_t>(static_cast<std::size_t>(capacity) + 1);
  if (!source) return kPolygonOffsetFailed;
  int m = polygonOffsetPoints(points, n, output, source.get(), capacity, d, &thinned);
  if (m < 0) return m;
  if (m >= 2 && samePoint(output, output + 2 * (m - 1))) m = polygonRemoveFolds(output, source.get(), m);
  const int k = polygonSplitLoops({output, source.get(), m}, {points, thinned}, capacity, stack, side);
  if (k < 0) return k;
  if (side < 0) {
    reversePoints(output, k);
    reversePoints(points, thinned);
  }
  return k;
}

}  // namespace kx
