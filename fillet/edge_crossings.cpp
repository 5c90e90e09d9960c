/*
 * Finds where closed tool paths pass the blade's edges and sets tool axes there. pathsStartAtEdge
 * runs first: it marks the first path's crossings on a chord-parameterized copy, picks a start
 * edge with chooseStartFlag, rotates both edge lists by that many nodes and restarts every path at
 * its crossing with the new head working edge. pathsAxesAtEdges relies on that order: point 0 of
 * each path stands for the first edge pair, and the next three pairs get inserted points. Sections
 * between flagged points are then resampled and their axes blended. Both path entries turn
 * bad_alloc into a failure result.
 */
#include "fillet/edge_crossings.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "fillet/path_sections.h"
#include "fillet/plane_axis.h"
#include "geom/curve_list.h"
#include "geom/path_edit.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// A working edge nearer than this touches the path; shorter segments and directions are degenerate.
constexpr double kTouchTol = kGeomTol;
// An existing point this near (in parameter) to a crossing is taken for it.
constexpr double kCrossingInsertTol = 0.0001;
// The axis at an edge is kept at least this far (radians) from +-X ...
constexpr double kEdgeAxisTurn = 0.7583;
// ... when it comes nearer to it than pi/2 - 0.7583.
constexpr double kEdgeAxisLimit = 0.812496326794895;
// Edge pairs that get an axis.
constexpr int kAxisEdges = 4;
// Flags number the crossings of the first path: no more pairs than a flag byte counts.
constexpr int kMaxStartEdges = 255;

// The path's point at t: an existing one within the insertion tolerance, else one inserted with the axis
// turned between its neighbours'. Its index, or -1.
int crossingPoint(PathPointList* path, double t) {
  double p[3], axis[3];
  // The axis is read before the insert, so the new point takes the axis interpolated on the
  // segment it splits rather than whatever the insert leaves there.
  const bool hasAxis = pathListAxisAtParam(path, t, p, axis) >= 0;
  const int r = pathListInsertAtParam(path, t, kCrossingInsertTol);
  if (r < 0) return -1;
  const int i = pathListLastInsertIndex();
  // Only a newly inserted point gets that axis; an existing point within 0.0001 keeps its own.
  if (r == 1 && hasAxis) vec3Copy(path->axis(i), axis);
  return i;
}

void rotateOnce(PolylineListPtr* list) {
  // Taking ownership of the head first keeps the list whole while its links are rewired; a list of
  // zero or one node is handed back unchanged.
  PolylineNode* head = list->release();
  if (!head || !head->next) {
    list->reset(head);
    return;
  }
  PolylineNode* rest = head->next;
  head->next = nullptr;
  PolylineNode* tail = rest;
  while (tail->next) tail = tail->next;
  tail->next = head;
  list->reset(rest);
}

int listLength(const PolylineNode* list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

const Polyline3D* nthPolyline(const PolylineNode* list, int k) {
  for (; list && k > 0; list = list->next) --k;
  return list ? list->polyline.get() : nullptr;
}

// The axis of W's first point with flag f: its crossing axis.
const double* crossingAxis(const PathPointList* w, int f) {
  for (int i = 0; i < w->count; ++i)
    if (w->flags[i] == f) return w->axis(i);
  return nullptr;
}

// The flag of the crossing that starts the paths: see pathsStartAtEdge. 0 (no rotation) when no
// crossing begins a gap.
int chooseStartFlag(const PathPointList* w) {
  // The indices of flagged points, in parameter order, so consecutive entries bound the gaps
  // between crossings.
  std::vector<int> flagged;
  for (int i = 0; i < w->count; ++i)
    if (w->flags[i] != 0) flagged.push_back(i);
  const int n = static_cast<int>(flagged.size());
  auto gap = [&](int m) { return w->params[flagged[m + 1]] - w->params[flagged[m]]; };
  auto flagAt = [&](int m) { return static_cast<int>(w->flags[flagged[m]]); };
  int a = -1, b = -1;
  double gapA = -1.0, gapB = -1.0;
  // Strict comparison: of equal gaps the earliest wins. For example, flags 1, 2 and 3 at
  // parameters 1, 3 and 7 give gaps 2 and 4, so a is 2.
  for (int m = 0; m + 1 < n; ++m)
    if (gap(m) > gapA) {
      gapA = gap(m);
      a = flagAt(m);
    }
  if (a < 0) return 0;
  // b is the best gap starting at a different crossing. In the example above that is flag 1, with
  // gap 2.
  for (int m = 0; m + 1 < n; ++m)
    if (flagAt(m) != a && gap(m) > gapB) {
      gapB = gap(m);
      b = flagAt(m);
    }
  // The gap from the last crossing round the closed path to the first. In the example, on a path
  // from 0 to 10, it is (10 - 7) + (1 - 0) = 4, not above 4, so b stays 1.
  const double wrap = (w->params[w->count - 1] - w->params[flagged[n - 1]]) + (w->params[flagged[0]] - w->params[0]);
  if (wrap > gapA && flagAt(n - 1) != a) b = flagAt(n - 1);
  if (b < 0) return a;
  const double* axisA = crossingAxis(w, a);
  const double* axisB = crossingAxis(w, b);
  if (!axisA || !axisB) return a;
  // Of the two candidates, the one whose crossing axis has the larger z wins, with ties going to
  // b.
  return axisB[2] >= axisA[2] ? b : a;
}

PolylineListPtr startAtEdge(CurveList* paths, PolylineListPtr workEdges, PolylineListPtr* edges) {
  const PathPointList* first = paths->curves[0].get();
  // Room for one inserted crossing per edge pair beyond the first path's points.
  PathListPtr w(pathListCreate(first->count + kMaxStartEdges, true));
  if (!w || pathListCopy(w.get(), first) < 0) return nullptr;
  // The gaps in chooseStartFlag are measured in these chord-length parameters, whatever the path's
  // own parameters are.
  pathListParamByChord(w.get());
  std::fill(w->flags.get(), w->flags.get() + w->count, std::uint8_t{0});
  int k = 0;
  // Each pair's flag is its index k, which stays within a flag byte because k never passes 255.
  for (const PolylineNode *wn = workEdges.get(), *en = edges->get(); wn && en && k <= kMaxStartEdges;
       wn = wn->next, en = en->next, ++k) {
    double t, d[3];
    if (pathEdgeCrossing(w.get(), wn->polyline.get(), &t) <= 0) return nullptr;
    if (pathEdgeDirection(w.get(), en->polyline.get(), d) < 0) return nullptr;
    const int i = crossingPoint(w.get(), t);
    if (i < 0) return nullptr;
    w->flags[i] = static_cast<std::uint8_t>(k);
    vec3Copy(w->axis(i), d);
  }
  const int c = chooseStartFlag(w.get());
  // Flag k is the position of its pair in the lists, so c rotations bring that pair to the head of
  // both lists together.
  for (int j = 0; j < c; ++j) polylineListRotate(&workEdges, edges);
  const Polyline3D* startEdge = workEdges->polyline.get();
  for (int p = 0; p < paths->count; ++p) {
    PathPointList* path = paths->curves[p].get();
    double t;
    if (pathEdgeCrossing(path, startEdge, &t) <= 0) return nullptr;
    const int i = crossingPoint(path, t);
    if (i < 0) return nullptr;
    // Each path is restarted at that crossing and re-parameterized by chord length, so every path
    // begins at the same edge.
    pathListStartAt(path, i);
    pathListParamByChord(path);
  }
  return workEdges;
}

// The axis at an edge crossing from the direction d (see pathsAxesAtEdges).
void edgeAxis(double d[3], int side) {
  const double x[3] = {side < 0 ? -1.0 : 1.0, 0.0, 0.0};
  // A direction pointing against the side's x is laid into the plane x = 0, which drops its x
  // component.
  if ((side != 1 && d[0] > 0.0) || (side == 1 && d[0] < 0.0)) {
    const Plane yz = {0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    planeProjectDirection(&yz, d);
  }
  // Only directions within about 0.8125 rad of the side's X are changed: each is replaced by X
  // turned 0.7583 rad toward it.
  if (safeAcos(side * d[0]) < kEdgeAxisLimit) {
    double turned[3];
    axisRotateTowards(turned, x, d, kEdgeAxisTurn);
    vec3Copy(d, turned);
  }
}

int axesAtEdges(CurveList* paths, const PolylineNode* workEdges, const PolylineNode* edges, int side, int common,
                double tolerance) {
  for (int p = 0; p < paths->count; ++p) {
    PathPointList* path = paths->curves[p].get();
    if (path->flags) std::fill(path->flags.get(), path->flags.get() + path->count, std::uint8_t{0});
  }
  // Flags are cleared before this check, so a failure here still leaves every path's flags zeroed.
  if (listLength(workEdges) < kAxisEdges || listLength(edges) < kAxisEdges) return -1;
  for (int p = 0; p < paths->count; ++p) {
    PathPointList* path = paths->curves[p].get();
    if (!path->hasAxes() || path->count < 2) return -1;
    for (int k = 0; k < kAxisEdges; ++k) {
      int i = 0;
      // After pathsStartAtEdge each path starts on the first pair's crossing, so point 0 is that
      // crossing and needs no search.
      if (k > 0) {
        double t;
        if (pathEdgeCrossing(path, nthPolyline(workEdges, k), &t) <= 0) return -1;
        i = crossingPoint(path, t);
        if (i < 0) return -1;
      }
      double d[3];
      if (pathEdgeDirection(path, nthPolyline(edges, k), d) < 0) return -1;
      edgeAxis(d, side);
      vec3Copy(path->axis(i), d);
      path->flags[i] = 1;
    }
    // Closed: the last point is the first.
    vec3Copy(path->axis(path->count - 1), path->axis(0));
    path->flags[path->count - 1] = path->flags[0];
    if (!common) {
      if (pathResampleSegments(path, nullptr) < 0) return -1;
      pathBlendSegmentAxes(path);
    }
  }
  // Counts are taken over all paths after every crossing is inserted, so each path gets the same
  // number of points per section.
  if (common) {
    int counts[kPathSampleSections];
    if (pathsSegmentSampleCountsMax(counts, paths, tolerance) < 0) return -1;
    for (int p = 0; p < paths->count; ++p) {
      PathPointList* path = paths->curves[p].get();
      if (pathResampleSegments(path, counts) < 0) return -1;
      pathBlendSegmentAxes(path);
    }
  }
  return 1;
}

}  // namespace

void polylineListRotate(PolylineListPtr* list, PolylineListPtr* parallel) {
  if (list) rotateOnce(list);
  if (parallel) rotateOnce(parallel);
}

int pathEdgeCrossing(const PathPointList* path, const Polyline3D* workEdge, double* t) {
  if (!path || !workEdge || path->count < 2 || workEdge->count < 2) return -1;
  double onPath[3];
  int s = -1;
  // s receives the index of the path segment holding the nearest point, which the interpolation
  // below relies on.
  const double d = polylineClosestToPolyline(workEdge, path->point(0), path->count, nullptr, onPath, nullptr, &s);
  // Written so that a NaN distance also counts as touching.
  if (!(d >= kTouchTol)) return 0;
  const double length = vec3Distance(path->point(s), path->point(s + 1));
  if (length < kTouchTol) return -1;
  // u is the share of the segment up to the nearest point. For example, params 2 and 4 with u =
  // 0.25 give t = 2.5.
  const double u = vec3Distance(onPath, path->point(s)) / length;
  *t = (1.0 - u) * path->params[s] + u * path->params[s + 1];
  return 1;
}

int pathEdgeDirection(const PathPointList* path, const Polyline3D* edge, double d[3]) {
  if (!path || !edge || path->count < 2 || edge->count < 2) return -1;
  double onPath[3], onEdge[3], v[3];
  polylineClosestToPolyline(edge, path->point(0), path->count, nullptr, onPath, onEdge, nullptr);
  // The direction runs from the edge curve toward the path; if the two touch, normalizing fails
  // and -1 is returned.
  vec3Sub(onPath, onEdge, v);
  return vec3NormalizeChecked(v, d) < 0 ? -1 : 1;
}

PolylineListPtr pathsStartAtEdge(CurveList* paths, PolylineListPtr workEdges, PolylineListPtr* edges) {
  if (!paths || paths->count < 1 || !workEdges || !edges || !*edges) return nullptr;
  // workEdges is moved into the call, so on failure or bad_alloc it is freed there, and the edge
  // curves keep whatever rotation was already done.
  try {
    return startAtEdge(paths, std::move(workEdges), edges);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int pathsAxesAtEdges(CurveList* paths, const PolylineNode* workEdges, const PolylineNode* edges, int side, int common,
                     double tolerance) {
  if (!paths) return -1;
  try {
    return axesAtEdges(paths, workEdges, edges, side, common, tolerance);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
