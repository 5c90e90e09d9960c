// The handles through which surfaces hold their trim regions: a RegionHandle owns a Region tree
// (and through it the owner graph); a ContourGraphHandle collects trim polygons, which
// buildRegion unites, makes valid and nests into a Region. The derived handles differ only in
// construction and destruction.
#pragma once

#include <cstdint>
#include <memory>

#include "region/point_query.h"
#include "region/region_graph.h"
#include "region/region_node.h"

namespace kx {

class RegionHandle {
 public:
  RegionHandle() = default;
  explicit RegionHandle(Region* region) : region_(region) {}  // takes the Region over
  ~RegionHandle();
  RegionHandle(const RegionHandle&) = delete;
  RegionHandle& operator=(const RegionHandle&) = delete;

  // Frees its own Region (unless it is the other's) and takes the other's; nothing for itself. kGraphOk.
  int take(RegionHandle& other);
  bool isUnbounded() const;  // complement or whole plane
  bool isEmpty() const;      // no Region, or one flagged empty
  int faceCount() const;     // 0 without a Region, the faces of a set, else 1
  ContourGraph* contourGraph() const;
  // Coordinate pointers of loop j of face i (closing point repeated) in a new array: the count;
  // kRegionNoLoop when (i, j) names no loop; kRegionLoopFailed without a Region or on failure.
  int loopPoints(int i, int j, std::unique_ptr<double*[]>* out) const;
  // kPointInside, kPointOutside, kPointOnBoundary, kPointFailed (or its negative); safe from several
  // threads.
  int classifyPoint(const double* point) const;
  // Prepares the graphs as the first point query would (safe from several threads at once): kGraphOk,
  // also without a graph, or kGraphFailed. The preparation merges and frees vertices, so whoever reads
  // vertices or edges beside queries on other threads calls it first.
  int prepareForQueries() const;
  // Every box corner and vertex mapped in place by fn: kGraphOk; kRegionMapFailed when fn failed, the
  // Region then freed and the handle empty.
  int mapPoints(RegionPointMap fn, void* context);

  Region* region() const { return region_; }
  std::uint32_t kindMask() const { return kindMask_; }

 protected:
  Region* region_ = nullptr;
  std::uint32_t kindMask_ = 7;  // Region kinds the handle is declared to hold
};

class FaceHandle : public RegionHandle {
 public:
  FaceHandle() { kindMask_ = 3; }
  ~FaceHandle();
  FaceHandle(const FaceHandle&) = delete;
  FaceHandle& operator=(const FaceHandle&) = delete;
};

class SimpleFaceHandle : public FaceHandle {
 public:
  // A counter-clockwise face of count consecutive 2D points: 0 points an empty Region, 1 or 2
  // none.
  SimpleFaceHandle(const double* points, int count);
  ~SimpleFaceHandle();
  SimpleFaceHandle(const SimpleFaceHandle&) = delete;
  SimpleFaceHandle& operator=(const SimpleFaceHandle&) = delete;
};

// Status of ContourGraphHandle::buildRegion.
inline constexpr int kBuildOk = 0;  // with a handle; with null, nothing to build
inline constexpr int kBuildFailed = -1;
inline constexpr int kBuildResetFailed = 1;  // with a handle: its final reset failed, discard it

// Handle flag: the graph was built from a point polygon.
inline constexpr std::uint32_t kGraphHandleFromPoints = 0x1;

class ContourGraphHandle {
 public:
  ContourGraphHandle() = default;
  ContourGraphHandle(const double* points, int count, int closed);
  ~ContourGraphHandle() { release(); }
  ContourGraphHandle(const ContourGraphHandle&) = delete;
  ContourGraphHandle& operator=(const ContourGraphHandle&) = delete;

  void release();
  // The region of the united polygons (even-odd): a new handle, or null with status kBuildOk
  // (nothing to build) or kBuildFailed. A handle with status kBuildResetFailed is to be discarded.
  // The graph passes to the Region.
  std::unique_ptr<RegionHandle> buildRegion(int* status);

  ContourGraph* graphs() const { return graphs_; }
  std::uint32_t flags() const { return flags_; }

 private:
  friend int contourGraphHandleUnite(ContourGraphHandle& a, ContourGraphHandle& b);
  ContourGraph* graphs_ = nullptr;  // owned list, normally one graph
  std::uint32_t flags_ = 0;
};

// a receives b's edges and vertices (a collection of loops: crossings are resolved by
// buildRegion); b is left empty. kGraphOk.
int contourGraphHandleUnite(ContourGraphHandle& a, ContourGraphHandle& b);

}  // namespace kx
