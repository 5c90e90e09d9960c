/*
 * Builds the box tree. Segments are grouped kRun at a time into leaves, the leaf count is rounded
 * up to a power of two, and each inner node gets the union of its two children's boxes.
 */
#include "region/segment_run_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/alloc_hook.h"

namespace kx {

bool segmentRunTreeBuild(SegmentRunTree& tree, const Segment2D* segments, int n) {
  if (!segments || n < 1) return false;
  const int runs = (n + SegmentRunTree::kRun - 1) / SegmentRunTree::kRun;
  int leaves = 1;
  while (leaves < runs) leaves *= 2;
  tree.box = tryAllocArray<SegmentRunBox>(2 * static_cast<std::size_t>(leaves));
  if (!tree.box) return false;
  tree.segments = segments;
  tree.count = n;
  tree.leaves = leaves;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Leaves past the last run hold an empty box, which lies at infinite distance from every point.
  for (int l = 0; l < leaves; ++l) {
    SegmentRunBox b{kInf, kInf, -kInf, -kInf};
    const int first = l * SegmentRunTree::kRun;
    const int last = std::min(first + SegmentRunTree::kRun, n);
    for (int i = first; i < last; ++i) {
      const Segment2D& s = segments[i];
      b.xlo = std::min({b.xlo, s.x1, s.x2});
      b.ylo = std::min({b.ylo, s.y1, s.y2});
      b.xhi = std::max({b.xhi, s.x1, s.x2});
      b.yhi = std::max({b.yhi, s.y1, s.y2});
    }
    tree.box[static_cast<std::size_t>(leaves + l)] = b;
  }
  // Descending indices fill both children before their parent.
  for (int k = leaves - 1; k >= 1; --k) {
    const SegmentRunBox& a = tree.box[static_cast<std::size_t>(2 * k)];
    const SegmentRunBox& c = tree.box[static_cast<std::size_t>(2 * k + 1)];
    tree.box[static_cast<std::size_t>(k)] = {std::min(a.xlo, c.xlo), std::min(a.ylo, c.ylo), std::max(a.xhi, c.xhi),
                                             std::max(a.yhi, c.yhi)};
  }
  const SegmentRunBox& root = tree.box[1];
  // An infinite coordinate makes the root non-finite and returns false; the filled tree is left in
  // place.
  return std::isfinite(root.xlo) && std::isfinite(root.ylo) && std::isfinite(root.xhi) && std::isfinite(root.yhi);
}

}  // namespace kx
