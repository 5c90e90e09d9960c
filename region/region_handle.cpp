/*
 * RegionHandle owns one Region and frees it through regionFree; ownership moves only through take.
 * The derived face handles free their Region themselves and narrow kindMask_. ContourGraphHandle
 * keeps an owned graph list built from point polygons and merged by contourGraphHandleUnite.
 * buildRegion joins that list, makes it valid and converts it into a Region inside a new
 * RegionHandle, after which the ContourGraphHandle holds no graph.
 */
#include "region/region_handle.h"

#include "geom/alloc_hook.h"
#include "region/graph_prepare.h"
#include "region/loop_nesting.h"
#include "region/make_valid.h"
#include "region/point_query.h"

namespace kx {

RegionHandle::~RegionHandle() { regionFree(region_); }

int RegionHandle::take(RegionHandle& other) {
  if (&other == this) return kGraphOk;
  // When both handles hold the same Region it is not freed, so that one Region ends up in this
  // handle only.
  if (region_ != other.region_) regionFree(region_);
  region_ = other.region_;
  other.region_ = nullptr;
  return kGraphOk;
}

bool RegionHandle::isUnbounded() const { return region_ && (region_->flags & (kRegionComplement | kRegionWholePlane)); }

bool RegionHandle::isEmpty() const { return !region_ || (region_->flags & kRegionEmpty); }

int RegionHandle::faceCount() const {
  if (!region_) return 0;
  if ((region_->flags & kRegionKindBits) == kRegionFaceSet) return listCount(region_->faces);
  return 1;
}

ContourGraph* RegionHandle::contourGraph() const { return region_ ? region_->owner : nullptr; }

int RegionHandle::loopPoints(int i, int j, std::unique_ptr<double*[]>* out) const {
  if (out) out->reset();
  if (!region_) return kRegionLoopFailed;
  return regionLoopPoints(region_, i, j, out);
}

int RegionHandle::classifyPoint(const double* point) const { return regionClassifyPoint(region_, point); }

int RegionHandle::prepareForQueries() const {
  for (ContourGraph* g = contourGraph(); g; g = g->next) {
    if (g->edges && contourGraphEnsurePrepared(g, 1) != kGraphOk) return kGraphFailed;
  }
  return kGraphOk;
}

int RegionHandle::mapPoints(RegionPointMap fn, void* context) {
  int status = kGraphOk;
  region_ = regionMapPoints(region_, fn, context, &status);
  // On failure regionMapPoints has already freed the Region, so holding null keeps the destructor
  // from freeing it again.
  if (status != kGraphOk) {
    region_ = nullptr;
    return kRegionMapFailed;
  }
  return kGraphOk;
}

FaceHandle::~FaceHandle() {
  // Nulling region_ after freeing leaves the base destructor a null, for which regionFree does
  // nothing.
  regionFree(region_);
  region_ = nullptr;
}

SimpleFaceHandle::SimpleFaceHandle(const double* points, int count) {
  // The handle declares only the plain-face kind bit (kRegionFace). Zero points yield an empty
  // face, and one or two points yield no Region.
  kindMask_ = 1;
  region_ = regionFromPolygon(points, count);
}

SimpleFaceHandle::~SimpleFaceHandle() {
  regionFree(region_);
  region_ = nullptr;
}

ContourGraphHandle::ContourGraphHandle(const double* points, int count, int closed) {
  graphs_ = contourGraphFromPoints(points, count, closed);
  if (graphs_) {
    graphs_->flags |= kGraphFromPoints;
    flags_ = kGraphHandleFromPoints;
  }
}

void ContourGraphHandle::release() {
  contourGraphListFree(graphs_);
  graphs_ = nullptr;
  flags_ = 0;
}

int contourGraphHandleUnite(ContourGraphHandle& a, ContourGraphHandle& b) {
  if (&a == &b) return kGraphOk;
  a.graphs_ = contourGraphMerge(a.graphs_, b.graphs_);
  a.flags_ |= b.flags_;
  // b gives up its list so that its destructor does not free the merged graphs.
  b.graphs_ = nullptr;
  b.flags_ = 0;
  return kGraphOk;
}

std::unique_ptr<RegionHandle> ContourGraphHandle::buildRegion(int* status) {
  *status = kBuildOk;
  if (!graphs_ || !graphs_->edges) return nullptr;
  // Only lists built from point polygons are accepted. The point constructor sets this flag, and
  // unions carry it over.
  if (!(flags_ & kGraphHandleFromPoints)) {
    *status = kBuildFailed;
    return nullptr;
  }
  int st = 0;
  // Joins the list into one graph. On failure the handle drops its pointer and reports
  // kBuildFailed.
  graphs_ = contourGraphListJoin(graphs_, &st);
  if (st != kGraphOk || !graphs_) {
    graphs_ = nullptr;
    *status = kBuildFailed;
    return nullptr;
  }
  listAndFlags(graphs_->edges, ~kEdgeLoopBits);
  if (contourGraphMakeValid(graphs_, 1) == kMakeValidFailed) {
    *status = kBuildFailed;  // the handle keeps the graph, only to release it
    return nullptr;
  }
  // From here the graph belongs to the Region being built, so the handle lets go of it before
  // conversion.
  ContourGraph* graph = graphs_;
  graphs_ = nullptr;
  Region* region = contourGraphToRegion(graph, &st);
  if (st != kGraphOk) {
    regionFree(region);
    *status = kBuildFailed;
    return nullptr;
  }
  std::unique_ptr<RegionHandle> handle(tryNew<RegionHandle>());
  if (!handle) {
    regionFree(region);
    *status = kBuildFailed;
    return nullptr;
  }
  // The temporary handle owns the Region until take moves it into the new handle, which leaves
  // source empty for its destructor.
  RegionHandle source(region);
  handle->take(source);
  // The reset's result becomes the status, so a nonzero status returned with a handle means that
  // reset failed.
  if (region && region->owner) {
    ContourGraph* owner = region->owner;
    owner->flags |= kGraphFromPoints;
    // The first query prepares the graph again.
    if (owner->flags & kGraphPrepared) *status = contourGraphResetAndPrune(owner, 0);
  }
  return handle;
}

}  // namespace kx
