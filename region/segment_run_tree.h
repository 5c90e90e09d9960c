// Box tree over runs of consecutive segments of a contour, for proximity tests against it: runs of a
// contour lie close together, so their boxes stay small and a query only opens the runs it comes near.
#pragma once

#include <memory>

#include "geom/segment2d.h"

namespace kx {

struct SegmentRunBox {
  double xlo, ylo, xhi, yhi;
};

struct SegmentRunTree {
  const Segment2D* segments = nullptr;  // not owned
  int count = 0;
  int leaves = 0;                        // a power of two; leaf l holds segments l * kRun .. l * kRun + kRun - 1
  std::unique_ptr<SegmentRunBox[]> box;  // node k has children 2k and 2k + 1; leaves from index `leaves` on
  static constexpr int kRun = 8;
};

// False when memory is short (callers then test every segment).
bool segmentRunTreeBuild(SegmentRunTree& tree, const Segment2D* segments, int n);

// Calls test(i) for segments whose box lies within radius of (px, py) (every such segment unless a test
// returned true), in no set order, until it returns true. True when a test returned true.
template <class Test>
bool segmentRunTreeAnyNear(const SegmentRunTree& tree, double px, double py, double radius, Test test);

}  // namespace kx

#include "region/segment_run_tree_impl.h"
