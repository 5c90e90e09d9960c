#include "collision/assembly_check.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "collision/collision_settings.h"
#include "collision/cone_clearance.h"
#include "collision/path_lift_serial.h"
#include "collision/tool_assembly.h"
#include "geom/mat4.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

constexpr int kMessageLevel = 9;
constexpr double kHeightStep = 0.01;    // bisection end of the free-height search
constexpr double kHeightReserve = 1.0;  // above the highest obstacle point plus the cutter radius
constexpr double kHeightRetry = 100.0;  // second try when the first top still collides
constexpr int kMsgTryToAvoid = message_id::kTryToAvoid;
constexpr double kVerticalTilt = kAngleTol;  // below this the axis counts as vertical
constexpr double kTiltStep = 0.01;           // scan step of the tilt search, radians
constexpr double kTiltResolution = 0.001;    // bisection end of the tilt search, radians

// The calling thread's claim on an entry of one table. Trivially destructible: a destructor would tie
// the module to every thread that ever checked.
struct SlotClaim {
  std::uint64_t generation = 0;
  CollisionThreadEntry* entry = nullptr;
};
thread_local SlotClaim tlsClaim;

// Guards the hand-out of entries; a thread takes it once per table.
std::mutex& claimLock() {
  static std::mutex m;
  return m;
}

// The calling thread's own entry, claimed on its first check against this table: numbering threads by
// their team positions gave threads of unequal inner teams the same entry, and more threads than the
// table holds a collision. Null only when memory for one more entry runs out (one message per build).
CollisionThreadEntry* threadEntry(ToolAssemblyCollision& s) {
  CollisionThreadSlots& t = *s.threadSlots;
  SlotClaim& claim = tlsClaim;
  if (claim.entry && claim.generation == t.generation) return claim.entry;
  CollisionThreadEntry* e = nullptr;
  {
    const std::lock_guard<std::mutex> lock(claimLock());
    if (t.claimed < t.count) {
      e = &t.entries[static_cast<std::size_t>(t.claimed++)];
    } else {
      try {
        std::unique_ptr<CollisionThreadEntry> more(collisionThreadEntryCreate());
        if (more) {
          t.extra.push_back(std::move(more));
          e = t.extra.back().get();
        }
      } catch (const std::bad_alloc&) {
        e = nullptr;
      }
    }
  }
  if (!e) {
    if (std::atomic_ref<std::int32_t>(s.slotMessageShown).exchange(1) == 0)
      messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    return nullptr;
  }
  claim = {t.generation, e};
  return e;
}

// One model test: fixed against movable, first contact only.
bool hits(CollisionThreadEntry& e, const WcollModelView* fixed, const WcollModelView* movable, int cls,
          int* hitTriangle) {
  if (!fixed || !movable) return false;
  // Without a wanted triangle any contact answers; the first one in order costs more to find.
  PairList* pairs = hitTriangle ? e.pairs.get() : nullptr;
  if (wcollCollide(fixed, movable, 0, pairs) == 0) return false;
  if (pairs) {
    if (pairs->count > 0) *hitTriangle = pairs->items[0].first;
    pairListReset(pairs);
  }
  e.hitClass = cls;
  return true;
}

// The cutter against the part's facets: over the candidates near its lift where the grid cell would hold
// them all (the same answer, fewer facets), else over the cell.
bool partFacetsCollide(const ToolAssemblyCollision& s, CollisionThreadEntry& e, const FacetModel* model,
                       const IndexGrid* grid, const double p[3], const double axis[3]) {
  if (model == s.partCheckModel.get() && s.partCheckIndex.facets > 0 &&
      (!grid || checkGridCellCoversLift(model, p, axis, s.checkLength, s.maxTilt, s.partCheckGridReach)) &&
      liftCandidatesGather(s.partCheckIndex, p, axis, s.checkLength, model->cutter->radius, &e.candidates)) {
    // An empty list must still be a list: a null one means every facet.
    static const std::int32_t kNone = 0;
    const std::vector<std::int32_t>& list = e.candidates.list;
    return modelCheckToolPositionListed(model, list.empty() ? &kNone : list.data(),
                                        static_cast<std::int32_t>(list.size()), p, axis, s.checkLength) < 0;
  }
  return modelCheckToolPosition(model, p, axis, s.checkLength, grid, s.maxTilt) < 0;
}

int checkPlaced(const double p[3], const double axis[3], int* hitTriangle, bool full) {
  ToolAssemblyCollision& s = toolAssemblyCollisionState();
  if (s.buildFailed) return kAssemblyHitPart;
  if (!s.threadSlots) return kAssemblyFree;
  CollisionThreadEntry* entry = threadEntry(s);
  if (!entry) return kAssemblyHitPart;
  CollisionThreadEntry& e = *entry;

  static const double kZ[3] = {0.0, 0.0, 1.0}, kY[3] = {0.0, 1.0, 0.0};
  double u[3], w[3];
  if (vec3UnitCross(axis, kZ, u) != 0 && vec3UnitCross(axis, kY, u) != 0) return kAssemblyNoFrame;
  if (vec3UnitCross(u, axis, w) != 0) return kAssemblyNoFrame;
  Mat4 rotation;
  mat4FromAxes(w, u, axis, rotation);
  const float tx = static_cast<float>(p[0]), ty = static_cast<float>(p[1]), tz = static_cast<float>(p[2]);
  for (WcollModel* m : {full ? e.shankModel.get() : nullptr, e.extensionModel.get(), e.holderModel.get(),
                        e.headModel.get(), full ? e.cutterModel.get() : nullptr}) {
    if (!m) continue;
    wcollModelSetTranslation(m, tx, ty, tz);
    wcollModelSetRotation(m, &rotation);
  }
  e.placed = 1;
  // A refit walks every node of its model: only a model whose bound meets a fixed triangle's box is
  // refitted and tested; the others keep their stale boxes until a later placement needs them.
  const CollisionSwitches* pinned = collisionSwitchesPinned();
  const bool partCheck = (pinned ? pinned->partCheck : s.partCheckEnabled) != 0;
  const bool secondCopy = (pinned ? pinned->secondPartCopy : s.useSecondPartCopy) != 0;
  auto placedHits = [&](const WcollModelView* fixed, WcollModel* movable, int cls) {
    if (!fixed || !movable || wcollMayMeet(fixed, movable) == 0) return false;
    if (movable->boxesCurrent == 0) wcollModelRefit(movable);
    return hits(e, fixed, movable, cls, hitTriangle);
  };

  if (s.partModel) {
    if (placedHits(s.partModel.get(), e.headModel.get(), kHitHead)) return kAssemblyHitPart;
    if (placedHits(s.partModel.get(), e.holderModel.get(), kHitHolder)) return kAssemblyHitPart;
  } else {
    if (full && placedHits(s.shankObstacleModel.get(), e.shankModel.get(), kHitShank)) return kAssemblyHitShank;
    if (placedHits(s.headObstacleModel.get(), e.headModel.get(), kHitHead)) return kAssemblyHitHead;
    if (placedHits(s.holderObstacleModel.get(), e.holderModel.get(), kHitHolder)) return kAssemblyHitHolder;
    if (placedHits(s.extensionObstacleModel.get(), e.extensionModel.get(), kHitExtension)) return kAssemblyHitExtension;
    if (!partCheck) return kAssemblyFree;
    if (full && placedHits(s.partObstacleModel.get(), e.cutterModel.get(), kHitCutter)) return kAssemblyHitPartObstacle;
  }

  // The cutter, then the cone section of a tapered one, against the part facets.
  const FacetModel* model = secondCopy && s.partCheckModel2 ? s.partCheckModel2.get() : s.partCheckModel.get();
  const IndexGrid* grid = secondCopy && s.partCheckModel2 ? s.partCheckGrid2.get() : s.partCheckGrid.get();
  if (full && partCheck && model && partFacetsCollide(s, e, model, grid, p, axis) && s.partCheckCounts == 1) {
    e.hitClass = kHitCutter;
    return kAssemblyHitPartFacets;
  }
  if (full && partCheck && model && model->cutter && model->cutter->tapered) {
    const double down[3] = {-axis[0], -axis[1], -axis[2]};
    if (coneSectionCheckModel(model, p, down, s.checkLength, s.maxTilt, grid, 1, s.coneR0, s.coneR1, s.coneH0,
                              s.coneH1) != 0) {
      e.hitClass = kHitCone;
      return kAssemblyHitPartFacets;
    }
  }
  return kAssemblyFree;
}

// The first vertex of triangle i of the fixed list a code names; the zero point for other codes and for
// an index the check did not report or that lies outside the list.
void contactVertex(int code, int i, double v[3]) {
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  const FloatTriangleList* list = code == kAssemblyHitPart           ? s.partTris.get()
                                  : code == kAssemblyHitHolder       ? s.holderObstacleTris.get()
                                  : code == kAssemblyHitHead         ? s.headObstacleTris.get()
                                  : code == kAssemblyHitPartObstacle ? s.partObstacleTris.get()
                                                                     : nullptr;
  v[0] = v[1] = v[2] = 0.0;
  if (!list || i < 0 || i >= list->count) return;
  for (int k = 0; k < 3; ++k)
    v[k] = static_cast<double>(list->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
}

bool namesVertex(int code) { return code <= kAssemblyHitPart && code >= kAssemblyHitPartObstacle; }

}  // namespace

int collisionCheckToolAssembly(const double p[3], const double axis[3], int* hitTriangle) {
  return checkPlaced(p, axis, hitTriangle, true);
}

int collisionCheckToolAssemblyLite(const double p[3], const double axis[3], int* hitTriangle) {
  return checkPlaced(p, axis, hitTriangle, false);
}

int collisionCheckAssemblyTranslated(const double p[3], int full, int* hitClass) {
  ToolAssemblyCollision& s = toolAssemblyCollisionState();
  if (hitClass) *hitClass = kHitNone;
  if (s.buildFailed) return kAssemblyHitPart;
  if (!s.threadSlots) return kAssemblyFree;
  CollisionThreadEntry* entry = threadEntry(s);
  if (!entry) return kAssemblyHitPart;
  CollisionThreadEntry& e = *entry;
  WcollModel* models[5] = {e.shankModel.get(), e.extensionModel.get(), e.holderModel.get(), e.headModel.get(),
                           e.cutterModel.get()};
  if (e.placed) {
    Mat4 identity;
    mat4Identity(identity);
    for (WcollModel* m : models)
      if (m) {
        wcollModelSetRotation(m, &identity);
        wcollModelRefit(m);
      }
    e.placed = 0;
  }
  // Value copies: the entry's own models keep their translation.
  WcollModelView copies[5];
  const WcollModelView* placed[5] = {};
  for (int k = 0; k < 5; ++k) {
    if (!models[k] || (!full && (k == 0 || k == 4))) continue;
    copies[k] = *models[k];
    wcollModelSetTranslation(&copies[k], static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    placed[k] = &copies[k];
  }
  struct Test {
    const WcollModelView* fixed;
    const WcollModelView* movable;
    int cls;
  };
  const Test withPart[] = {{s.partModel.get(), placed[3], kHitHead}, {s.partModel.get(), placed[2], kHitHolder}};
  const Test withObstacles[] = {{s.shankObstacleModel.get(), placed[0], kHitShank},
                                {s.headObstacleModel.get(), placed[3], kHitHead},
                                {s.holderObstacleModel.get(), placed[2], kHitHolder},
                                {s.extensionObstacleModel.get(), placed[1], kHitExtension}};
  for (const Test& t : s.partModel ? std::span<const Test>(withPart) : std::span<const Test>(withObstacles)) {
    if (!t.fixed || !t.movable || wcollCollide(t.fixed, t.movable, 0, nullptr) == 0) continue;
    if (hitClass) *hitClass = t.cls;
    return kAssemblyHitPart;
  }
  e.hitClass = kHitNone;
  return kAssemblyFree;
}

int collisionCheckTranslatedAtPoint(const double p[3]) {
  int cls = kHitNone;
  const int r = collisionCheckAssemblyTranslated(p, 1, &cls);
  ToolAssemblyCollision& s = toolAssemblyCollisionState();
  if (s.threadSlots && !s.buildFailed)
    if (CollisionThreadEntry* e = threadEntry(s)) e->hitClass = cls;
  return r;
}

int collisionLastHitClass() {
  ToolAssemblyCollision& s = toolAssemblyCollisionState();
  if (!s.threadSlots || s.buildFailed) return kHitNone;
  const CollisionThreadEntry* e = threadEntry(s);
  return e ? e->hitClass : kHitNone;
}

int collisionFindFreeHeight(const double p[3], double* dz) {
  ToolAssemblyCollision& s = toolAssemblyCollisionState();
  if (!dz) return kFreeHeightNone;
  if (s.buildFailed) return kFreeHeightNone;
  double q[3] = {p[0], p[1], p[2] + *dz};
  if (collisionCheckTranslatedAtPoint(q) > 0) return kFreeHeightFound;
  const FloatTriangleList* ref = s.partTris             ? s.partTris.get()
                                 : s.holderObstacleTris ? s.holderObstacleTris.get()
                                                        : s.headObstacleTris.get();
  if (!ref) return kFreeHeightNone;
  double hi =
      static_cast<double>(ref->boxMax[2] + static_cast<float>(s.cutterRadius) + static_cast<float>(kHeightReserve));
  q[2] = hi;
  if (collisionCheckTranslatedAtPoint(q) <= 0) {
    hi += kHeightRetry;
    q[2] = hi;
    if (collisionCheckTranslatedAtPoint(q) <= 0) return kFreeHeightNone;
  }
  double lo = p[2] + *dz;
  while (hi - lo > kHeightStep) {
    const double mid = (lo + hi) / 2.0;
    q[2] = mid;
    if (collisionCheckTranslatedAtPoint(q) <= 0)
      lo = mid;
    else
      hi = mid;
  }
  *dz = hi - p[2];
  return kFreeHeightFound;
}

int collisionCheckWithContact(const double p[3], const double axis[3], double contact[3], HolderHit* hit,
                              std::int64_t index) {
  int i = -1;
  const int c = collisionCheckToolAssembly(p, axis, &i);
  if (c >= 0 || !contact || i < 0) return c;
  if (namesVertex(c)) contactVertex(c, i, contact);
  holderHitStore(hit, index, contact);
  return c;
}

CollisionSwitches collisionSwitches() {
  const PositionTestState& position = positionTestState();
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  CollisionSwitches w;
  w.strictTri = position.strictTri;
  w.strictQuad = position.strictQuad;
  w.distanceCheck = s.distanceCheck;
  w.secondPartCopy = s.useSecondPartCopy;
  w.partCheck = s.partCheckEnabled;
  return w;
}

void collisionSetSwitches(const CollisionSwitches& w) {
  axisPathSetOption(w.strictTri);
  partCheckWithHolderSet(w.strictQuad);
  collisionSetDistanceCheck(w.distanceCheck);
  collisionSelectPartModel(w.secondPartCopy);
  collisionSetPartCheckEnabled(w.partCheck);
}

int collisionAvoidByTilt(const double p[3], double axis[3], int allowTilt, int mode, HolderHit* hit,
                         std::int64_t index) {
  ToolAssemblyCollision& s = toolAssemblyCollisionState();
  if (s.buildFailed) return kAssemblyHitPart;
  int i = -1;
  const int c = collisionCheckToolAssembly(p, axis, &i);
  if (c >= 0) return 0;
  double v[3];
  contactVertex(namesVertex(c) ? c : 0, i, v);
  if (!allowTilt) {
    if (c != kAssemblyHitPartFacets) holderHitStore(hit, index, v);
    return kAssemblyHitPart;
  }
  if (std::atomic_ref<std::int32_t>(s.tryMessageShown).exchange(1) == 0)
    messageNumberValue(kMessageLevel, kMsgTryToAvoid, "* Try to avoid", 0.0);
  const double a0 = safeAcos(axis[2]);
  // A vertical axis has no direction to tilt in.
  if (std::fabs(a0) < kVerticalTilt) return kAssemblyHitPart;
  static const double kZ[3] = {0.0, 0.0, 1.0};
  double h[3], d[3];
  if (vec3UnitCross(kZ, axis, h) != 0 || vec3UnitCross(h, kZ, d) != 0) return kAssemblyHitPart;
  auto freeAt = [&](double t) {
    double a[3];
    axisFromDirectionAndTilt(a, d, t);
    return collisionCheckToolAssembly(p, a, nullptr) >= 0;
  };
  double found = -1.0;
  if (mode != 2) {
    std::vector<double> tries;
    if (s.holderAngle >= 0.0) tries.push_back(s.holderAngle);
    for (double t : {(s.holderAngle + a0) / 2.0, 0.0, 0.5 * a0, 0.75 * a0, 0.625 * a0, 0.25 * a0}) tries.push_back(t);
    for (double t : tries)
      if (freeAt(t)) {
        found = t;
        break;
      }
  }
  const int r = mode == 0 ? (found >= 0.0 ? 1 : 2) : mode;
  if (found < 0.0 && a0 < s.maxTilt) {
    for (double t : {s.maxTilt, (s.maxTilt + a0) / 2.0, 0.75 * a0 + 0.25 * s.maxTilt})
      if (freeAt(t)) {
        found = t;
        break;
      }
    for (int k = 1; found < 0.0 && a0 + kTiltStep * k < s.maxTilt; ++k)
      if (freeAt(a0 + kTiltStep * k)) found = a0 + kTiltStep * k;
  }
  for (int k = 1; found < 0.0 && a0 - kTiltStep * k > 0.0; ++k)
    if (freeAt(a0 - kTiltStep * k)) found = a0 - kTiltStep * k;
  if (found < 0.0) {
    if (c != kAssemblyHitPartFacets) holderHitStore(hit, index, v);
    return kAssemblyHitPart;
  }
  // Closest free tilt to the start, between the free one and the colliding start.
  double colliding = a0;
  while (std::fabs(colliding - found) > kTiltResolution) {
    const double mid = (found + colliding) / 2.0;
    if (freeAt(mid))
      found = mid;
    else
      colliding = mid;
  }
  axisFromDirectionAndTilt(axis, d, found);
  return r;
}

}  // namespace kx
