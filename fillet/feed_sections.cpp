/*
 * Marks the points of a tool path where it comes near the edge curves, using feed codes.
 * pathMarkLeadTrail clears the codes and finds, for each of the first four edge curves, the path
 * point nearest it within reach. edgeCrossingsSort orders those points by index, and
 * pathSetLeadTrailCodes writes codes from the table row chosen by the kinds of the first two
 * crossings. pathSegmentNext then walks the path from one coded point to the next.
 */
#include "fillet/feed_sections.h"

#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"

namespace kx {

namespace {

constexpr int kEdges = 4;
// Crossings of the first two edge curves of a list get kind 1; those of the later ones get kind 2.
constexpr int kLeadEdges = 2;
// Feed codes.
constexpr std::uint8_t kFeedLead = 1;
constexpr std::uint8_t kFeedTrail = 2;
constexpr std::uint8_t kFeedNormal = 3;

// The codes by the kinds of the first two crossings: point 0 (when the first crossing is not point 0),
// then the crossings in path order.
struct CodeRow {
  int kind0, kind1;
  std::uint8_t codes[1 + kEdges];
};
// When the first two kinds differ, the path starts inside a feed section. For example, with kinds
// 1, 2, point 0 gets lead feed, the first crossing returns to normal feed and the second starts
// trail feed.
constexpr CodeRow kCodeRows[] = {
    {1, 1, {kFeedNormal, kFeedLead, kFeedNormal, kFeedTrail, kFeedNormal}},
    {2, 2, {kFeedNormal, kFeedTrail, kFeedNormal, kFeedLead, kFeedNormal}},
    {1, 2, {kFeedLead, kFeedNormal, kFeedTrail, kFeedNormal, kFeedLead}},
    {2, 1, {kFeedTrail, kFeedNormal, kFeedLead, kFeedNormal, kFeedTrail}},
};

}  // namespace

int indexSmallestNonNegative(const int* values, int n) {
  int best = -1;
  for (int i = 0; i < n; ++i)
    if (values[i] >= 0 && (best < 0 || values[i] < values[best])) best = i;
  return best;
}

int edgeCrossingsSort(const int indices[4], EdgeCrossing out[4]) {
  int left[kEdges];
  for (int k = 0; k < kEdges; ++k) left[k] = indices[k];
  int m = 0;
  // Each round takes the smallest remaining index and blanks it with -1, so the loop stops after
  // at most four rounds; equal indices come out in edge order.
  for (int k; (k = indexSmallestNonNegative(left, kEdges)) >= 0; ++m) {
    out[m] = {left[k], k < kLeadEdges ? 1 : 2};
    left[k] = -1;
  }
  return m;
}

void pathSetLeadTrailCodes(PathPointList* path, const EdgeCrossing* crossings, int m) {
  if (!path || path->count < 1) return;
  if (m < 2) {
    path->attrs[0].code = kFeedNormal;
    return;
  }
  for (const CodeRow& row : kCodeRows) {
    if (row.kind0 != crossings[0].kind || row.kind1 != crossings[1].kind) continue;
    if (crossings[0].index > 0) path->attrs[0].code = row.codes[0];
    for (int j = 0; j < m && j < kEdges; ++j) {
      const int i = crossings[j].index;
      // Indices outside the path are skipped, so no code is written past attrs.
      if (i >= 0 && i < path->count) path->attrs[i].code = row.codes[1 + j];
    }
    return;
  }
}

void pathMarkLeadTrail(PathPointList* path, const PolylineNode* edges, double reach) {
  if (!path) return;
  for (int i = 0; i < path->count; ++i) path->attrs[i].code = 0;
  int indices[kEdges] = {-1, -1, -1, -1};
  const double* chain = path->count > 0 ? path->point(0) : nullptr;
  int k = 0;
  for (const PolylineNode* node = edges; node && k < kEdges; node = node->next, ++k) {
    if (!node->polyline || path->count < 2) continue;
    double onEdge[3];
    int segment = -1;
    const double d =
        polylineClosestToPolyline(node->polyline.get(), chain, path->count, nullptr, nullptr, onEdge, &segment);
    // A NaN distance fails the comparison and is skipped like a distant one.
    if (!(d >= 0.0 && d < reach) || segment < 0) continue;
    // The crossing is whichever end of the nearest segment lies nearer the closest edge point; a
    // tie keeps the segment's start.
    const bool nextNearer = vec3Distance(path->point(segment + 1), onEdge) < vec3Distance(path->point(segment), onEdge);
    indices[k] = nextNearer ? segment + 1 : segment;
  }
  EdgeCrossing crossings[kEdges];
  const int m = edgeCrossingsSort(indices, crossings);
  pathSetLeadTrailCodes(path, crossings, m);
}

int pathSegmentNext(const PathPointList* path, int start, int* end) {
  if (!path || start >= path->count - 1) return 0;
  // The last point ends a section even when its code is 0, so start = count - 2 always gives end =
  // count - 1.
  int i = start + 1;
  while (i < path->count - 1 && path->attrs[i].code == 0) ++i;
  *end = i;
  return 1;
}

}  // namespace kx
