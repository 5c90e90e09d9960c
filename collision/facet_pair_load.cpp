// Two files loaded into one model (side by side where neither reads a switch nor speaks), the second
// shifted in height under the test variant; the first file's facets kept for one later load of it.
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "collision/facet_loader.h"
#include "collision/facet_loader_internal.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"

namespace kx {

using facet_load::installTriangles;
using facet_load::LoadedFacets;
using facet_load::LoaderVariants;
using facet_load::mergeFacets;
using facet_load::variants;

namespace {

// A pair's second file is shifted only by an offset of at least this size.
constexpr double kMinZShift = kGeomTol;

// The first file of a pair load as it was read, waiting for the next load of the same file (see
// FacetLoadReuse). Armed and ended by the run's set-up thread; taken under the lock, since loads run
// side by side.
struct KeptFacets {
  std::mutex lock;
  bool armed = false;
  std::string fileName;
  LoadedFacets facets;  // no mesh: nothing kept
};

KeptFacets& kept() {
  static KeptFacets k;
  return k;
}

bool keepsFile(const char* fileName) {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  return k.armed && fileName && k.fileName == fileName;
}

}  // namespace

namespace facet_load {

bool takeKept(FacetModel* model, const char* fileName) {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  if (!k.facets.mesh || !fileName || k.fileName != fileName) return false;
  installTriangles(model, k.facets);
  k.facets = LoadedFacets{};
  return true;
}

}  // namespace facet_load

std::int32_t facetModelLoadPair(FacetModel* model, const char* fileName1, const char* fileName2,
                                const std::function<bool()>& second) {
  if (!model) return kFacetLoadNoFile;
  FacetModel* copy = facetModelCopy(model);
  if (!copy) return kFacetLoadNoMemory;
  LoaderVariants& v = variants();
  std::int32_t r = kFacetLoadOk, r2 = kFacetLoadOk;
  bool leftOut = false;
  if (model->kind == kFacetModelTriangles && !isTqdFileName(fileName1) && !isTqdFileName(fileName2)) {
    // Triangle loads of binary and STL files read no switch and say nothing: the two files are read side
    // by side, and the first failure in file order is the one reported. Two tasks of the whole team, not
    // a team of two: a smaller team retires the pool's other threads, and the sorts of both loads share
    // the idle ones.
    std::int32_t loaded[2] = {kFacetLoadOk, kFacetLoadOk};
    forEachTask(2, [&](int k) {
      try {
        if (k == 0)
          loaded[0] = facetModelLoad(model, fileName1);
        else if (second && !second())
          leftOut = true;
        else
          loaded[1] = facetModelLoad(copy, fileName2);
      } catch (...) {
        loaded[k] = kFacetLoadNoMemory;
      }
    });
    r = loaded[0];
    r2 = loaded[1];
    if (r < 0) facetModelFreeData(copy);
  } else {
    leftOut = second && !second();
    r = facetModelLoad(model, fileName1);
    if (r >= 0 && !leftOut) {
      const bool turned = v.turnedBoxes;
      v.turnedBoxes = false;  // the turned boxes stay those of the first file
      r2 = facetModelLoad(copy, fileName2);
      v.turnedBoxes = turned;
    }
  }
  if (r < 0 || leftOut) {
    facetModelRelease(copy);
    return r;
  }
  if (r2 < 0) {
    // Geometry silently missing would let lifts and checks miss it: the caller stops as for the first file.
    facetModelRelease(copy);
    messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s",
                      fileName2 ? fileName2 : "");
    return r2;
  }
  if (std::fabs(v.pairZShift) >= kMinZShift) {
    facetModelShiftZ(copy, v.pairZShift);
    // The quad merge widens by the second box, not by its corners: the box moves with the facets.
    copy->boxMin[2] += v.pairZShift;
    copy->boxMax[2] += v.pairZShift;
  }
  // The first file's facets as read are kept, not freed, when a second load of that file will want them;
  // not those of a polyhedron file, whose reader speaks as it reads.
  LoadedFacets first;
  const bool keep = model->kind == kFacetModelTriangles && !isTqdFileName(fileName1) && keepsFile(fileName1);
  const std::int32_t m = mergeFacets(model, copy, keep ? &first : nullptr);
  facetModelFreeData(copy);
  facetModelRelease(copy);
  if (m < 0) {
    facetModelFreeData(model);
    return kFacetLoadNoMemory;
  }
  if (keep && first.mesh) {
    KeptFacets& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    k.facets = std::move(first);
  }
  return kFacetLoadOk;
}

FacetLoadReuse::FacetLoadReuse(const char* fileName) {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  k.armed = fileName && *fileName;
  k.fileName = fileName ? fileName : "";
  k.facets = LoadedFacets{};
}

void FacetLoadReuse::end() {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  k.armed = false;
  k.fileName.clear();
  k.facets = LoadedFacets{};
}

}  // namespace kx
