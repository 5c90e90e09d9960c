// The facets an axial lift can reach, taken from a bucket grid over the facet boxes of a model (cells
// in plan, split into height layers), so that a lift over the list scans a few thousand facets instead
// of every one. The list keeps the
// scan's own order (ascending facet index) and carries, for every candidate, the facet where a scan
// over every facet would have stopped before it at the latest; a lift over the list therefore gives
// the same answer, bit for bit, as the lift over the whole model.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "collision/facet_model.h"

namespace kx {

// Entries a resize leaves unset: the build's tasks write every one, so their pages are first touched
// there, side by side, not zeroed on the building thread before.
template <class T>
struct UnsetEntries : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UnsetEntries<U>;
  };
  UnsetEntries() = default;
  template <class U>
  UnsetEntries(const UnsetEntries<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using UnsetIndices = std::vector<std::int32_t, UnsetEntries<std::int32_t>>;

// Built once over a model's own facets (not its chain) and only read afterwards: threads share it.
struct LiftCandidateIndex {
  std::int32_t facets = 0;  // 0: not built
  double origin[2] = {0.0, 0.0};
  double cell = 1.0;
  std::int32_t columns = 0, rows = 0;
  double zOrigin = 0.0;
  double layerHeight = 1.0;
  std::int32_t layers = 1;
  UnsetIndices cellStart;          // columns * rows * layers + 1 offsets into items, layer fastest
  UnsetIndices items;              // facet indices of each cell, ascending
  std::vector<std::int32_t> wide;  // facets over too many cells (or unbounded ones): always taken
  // Per facet j: the first facet with the lowest top z among 0 .. j - 1 (-1 for j = 0). A scan that
  // stops at some facet before j stops at that one at the latest.
  UnsetIndices stopBefore;
};

// 1 built; 0 when the model gives nothing to index (no facets or boxes) or memory runs out: the index
// stays unbuilt and lifts take every facet as before.
int liftCandidateIndexBuild(LiftCandidateIndex* index, const FacetModel* model);

// One thread's scratch of the candidate search: a mark per facet and the list it fills.
struct LiftCandidateScratch {
  std::vector<std::uint64_t> marks;
  std::vector<std::int32_t> list;
};

// The candidates of a lift of p along the unit axis (the approach is -axis) from startDistance, for a
// cutter that reaches `reach` sideways from its axis: every facet whose box can meet the lift's
// search window, and the stopping facets before them, ascending. false when the window is not finite
// or the index is not built: then the lift must take every facet.
bool liftCandidatesGather(const LiftCandidateIndex& index, const double* p, const double* axis, double startDistance,
                          double reach, LiftCandidateScratch* scratch);

}  // namespace kx
