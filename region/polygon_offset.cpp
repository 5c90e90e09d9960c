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

bool samePoint(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) < kTol && std::fabs(a[1] - b[1]) < kTol;
}

struct LoopVertex {
  double p[2];
  double dir[2];  // unit direction to the next point
  std::int32_t link;
  std::int32_t visited;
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
  if (s > kOrientationArea) return 1;
  if (s < -kOrientationArea) return -1;
  return 0;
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
  int capacity;
  int count;
  bool put(double x, double y) {
    if (count >= capacity) return false;
    out[2 * count] = x;
    out[2 * count + 1] = y;
    ++count;
    return true;
  }
};

// Offset point(s) of one corner to the left. 0, or -1 (full output) / -2 (degenerate corner).
int polygonOffsetCorner(const double* prev, const double* cur, const double* next, double d, PointSink& sink) {
  double u1[2], u2[2];
  if (!prev || !next) {
    double u[2];
    if (!(prev ? unitFrom(prev, cur, u) : unitFrom(cur, next, u))) return -2;
    return sink.put(cur[0] - d * u[1], cur[1] + d * u[0]) ? 0 : -1;
  }
  if (!unitFrom(prev, cur, u1) || !unitFrom(cur, next, u2)) return -2;
  const double c = u1[0] * u2[1] - u1[1] * u2[0];
  if (std::fabs(c) < kStraightSine) {
    if (u1[0] * u2[0] + u1[1] * u2[1] <= 0.0) return 0;  // reversal: no point
    return sink.put(cur[0] - d * u1[1], cur[1] + d * u1[0]) ? 0 : -1;
  }
  const double mean[2] = {0.5 * (u1[0] + u2[0]), 0.5 * (u1[1] + u2[1])};
  const double ml = std::hypot(mean[0], mean[1]);
  if (ml < kTol) return -2;
  const double nv[2] = {-mean[1] / ml, mean[0] / ml};
  if (c < 0.0) return sink.put(cur[0] + d * nv[0], cur[1] + d * nv[1]) ? 0 : -1;
  const double shorter =
      std::min(std::hypot(cur[0] - prev[0], cur[1] - prev[1]), std::hypot(next[0] - cur[0], next[1] - cur[1]));
  const double cs = nv[0] * u2[0] + nv[1] * u2[1];
  const double sn = u2[1] * nv[0] - u2[0] * nv[1];
  if (std::fabs(cs) < kTol || std::fabs(sn) < kTol) return -2;
  if (std::fabs(shorter * sn / cs) < d - kTol) {
    // The miter would overrun the shorter edge: one point on each moved edge.
    if (!sink.put(cur[0] - d * u1[1], cur[1] + d * u1[0])) return -1;
    return sink.put(cur[0] - d * u2[1], cur[1] + d * u2[0]) ? 0 : -1;
  }
  const double f = d / std::fabs(sn);
  return sink.put(cur[0] + f * nv[0], cur[1] + f * nv[1]) ? 0 : -1;
}

// Offset points of the whole polygon; count or a negative code. thinned receives the input's new count.
int polygonOffsetPoints(double* P, int n, double* out, int capacity, double d, int* thinned) {
  const int m = pointsThin(P, n, kThinDistance);
  *thinned = m;
  if (m < 2) return 0;
  const bool closed = samePoint(P, P + 2 * (m - 1));
  PointSink sink{out, capacity, 0};
  for (int k = 0; k < m; ++k) {
    const double* prev = k > 0 ? P + 2 * (k - 1) : (closed ? P + 2 * (m - 2) : nullptr);
    const double* next = k < m - 1 ? P + 2 * (k + 1) : (closed ? P + 2 : nullptr);
    const int r = polygonOffsetCorner(prev, P + 2 * k, next, d, sink);
    if (r < 0) return r;
  }
  return pointsThin(out, sink.count, kThinDistance);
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
      if (count >= capacity) return -1;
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

// Inserts the crossing point before vertex a. 1 inserted, 0 already there, -1 full list.
int insertVertex(LoopVertexList& V, int a, const double* p) {
  if (a >= 1 && samePoint(V.items[a - 1].p, p)) return 0;
  if (V.count >= V.capacity) return -1;
  const LoopVertex fresh{{p[0], p[1]}, {V.items[a - 1].dir[0], V.items[a - 1].dir[1]}, -1, 0};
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
  return 1;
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
  return V.closed && V.count >= 2 ? 1 : -1;
}

// Next vertex of a trace from k arriving in direction din; -1 when the trace cannot continue.
int loopNextVertex(LoopVertexList& V, int k, const double* din, double* dout) {
  const LoopVertex& vk = V.items[k];
  if (vk.link < 0) {
    const int nx = successor(V, k);
    if (nx < 0 || V.items[nx].visited) return -1;
    dout[0] = vk.dir[0];
    dout[1] = vk.dir[1];
    return nx;
  }
  int chosen = -1;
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
  if (chosen < 0) return -1;
  dout[0] = V.items[chosen].dir[0];
  dout[1] = V.items[chosen].dir[1];
  return successor(V, chosen);
}

// Traces the next loop into trace; its length, or -2 when every vertex is visited.
int loopExtract(LoopVertexList& V, int* trace) {
  int s = -1;
  for (int k = 0; k < V.count; ++k) {
    if (!V.items[k].visited) {
      s = k;
      break;
    }
  }
  if (s < 0) return -2;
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

// Splits the offset points Q into loops: the first kept loop replaces Q, later ones go onto the stack.
int polygonSplitLoops(double* Q, int m, int capacity, PointArrayStack* stack, int side) {
  if (m < 1) return 0;
  const int xCapacity = std::max(m, 1);
  std::unique_ptr<LoopIntersection[]> X = tryAllocArray<LoopIntersection>(static_cast<std::size_t>(xCapacity));
  if (!X) return -1;
  const int k = polylineSelfIntersections(X.get(), xCapacity, Q, m);
  if (k < 0) return k;
  if (k == 0) return orientationOf(m, [&](int i) { return Q + 2 * i; }) > 0 ? m : 0;
  LoopVertexList V;
  V.capacity = 3 * m;
  V.items = tryAllocArray<LoopVertex>(static_cast<std::size_t>(V.capacity));
  std::unique_ptr<int[]> trace = tryAllocArray<int>(static_cast<std::size_t>(V.capacity) + 1);
  std::unique_ptr<double[]> loop = tryAllocArray<double>(2 * (static_cast<std::size_t>(V.capacity) + 1));
  if (!V.items || !trace || !loop) return -1;
  V.closed = samePoint(Q, Q + 2 * (m - 1));
  for (int i = 0; i < m; ++i) {
    LoopVertex& v = V.items[i];
    v = {{Q[2 * i], Q[2 * i + 1]}, {0.0, 0.0}, -1, 0};
    if (i < m - 1) {
      if (!unitFrom(Q + 2 * i, Q + 2 * (i + 1), v.dir)) return -1;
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
      if (r < 0) return -1;
      if (r == 1) shiftIndices(X.get(), k, a, p);
    }
  }
  int result = 0;
  bool kept = false;
  for (int len = loopExtract(V, trace.get()); len != -2; len = loopExtract(V, trace.get())) {
    if (len < 1) continue;
    if (orientationOf(len, [&](int i) { return static_cast<const double*>(V.items[trace[i]].p); }) < 1) continue;
    for (int i = 0; i < len; ++i) {
      loop[2 * i] = V.items[trace[i]].p[0];
      loop[2 * i + 1] = V.items[trace[i]].p[1];
    }
    if (!kept) {
      if (len > capacity) return -1;
      std::copy(loop.get(), loop.get() + 2 * len, Q);
      result = len;
      kept = true;
      continue;
    }
    if (side < 0) reversePoints(loop.get(), len);
    if (pointArrayStackPush(stack, loop.get(), len) < 0) return -1;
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
  if (o == side && 2.0 * d > pointPolygonReach(points, n)) return -2;
  int thinned = n;
  const int m = polygonOffsetPoints(points, n, output, capacity, d, &thinned);
  if (m < 0) return m;
  const int k = polygonSplitLoops(output, m, capacity, stack, side);
  if (k < 0) return k;
  if (side < 0) {
    reversePoints(output, k);
    reversePoints(points, thinned);
  }
  return k;
}

}  // namespace kx
