// Template part of region/segment_run_tree.h.
#pragma once

#include <algorithm>

namespace kx {

namespace detail {
// Squared distance from the point to the box, 0 inside. An empty leaf box (lo = +inf, hi = -inf)
// gives infinity, so it is skipped for any finite radius.
inline double boxDistanceSquared(double xlo, double ylo, double xhi, double yhi, double px, double py) {
  const double dx = std::max({xlo - px, px - xhi, 0.0});
  const double dy = std::max({ylo - py, py - yhi, 0.0});
  return dx * dx + dy * dy;
}
}  // namespace detail

template <class Test>
bool segmentRunTreeAnyNear(const SegmentRunTree& tree, double px, double py, double radius, Test test) {
  if (tree.count < 1) return false;
  const double r2 = radius * radius;
  // Depth at most 31: a stack of 64 holds every pending sibling.
  int stack[64];
  int top = 0;
  stack[top++] = 1;
  while (top > 0) {
    const int k = stack[--top];
    const SegmentRunBox& b = tree.box[k];
    if (detail::boxDistanceSquared(b.xlo, b.ylo, b.xhi, b.yhi, px, py) > r2) continue;
    if (k < tree.leaves) {
      // The right child is pushed first so the left one is popped first, and runs are searched
      // from lower indices.
      stack[top++] = 2 * k + 1;
      stack[top++] = 2 * k;
      continue;
    }
    // Leaf k holds run k - leaves, the segments from (k - leaves) * kRun on; the last run may be
    // short.
    const int first = (k - tree.leaves) * SegmentRunTree::kRun;
    const int last = std::min(first + SegmentRunTree::kRun, tree.count);
    for (int i = first; i < last; ++i) {
      const Segment2D& s = tree.segments[i];
      if (detail::boxDistanceSquared(std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2),
                                     std::max(s.y1, s.y2), px, py) > r2)
        continue;
      if (test(i)) return true;
    }
  }
  return false;
}

}  // namespace kx
