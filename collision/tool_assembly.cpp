// The tool assembly's process-wide state: its setters, the thread slots of the checks, and its release.
#include "collision/tool_assembly.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "collision/tool_assembly_internal.h"
#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"

namespace kx {

namespace {

// Capacity of the pair list that each thread entry gets, in the slot table and in entries created
// beyond it.
constexpr int kSlotPairCapacity = 100;

// The larger of processor count and OpenMP team size, and never below 1; for example, 8 processors
// with 16 max threads gives 16 slots.
int slotCount() { return std::max({omp_get_num_procs(), omp_get_max_threads(), 1}); }

// A model per existing movable list.
bool placeModels(const ToolAssemblyCollision& s, CollisionThreadEntry& e) {
  // A null or empty list leaves its model null and still counts as success; only a failed tree
  // creation returns false.
  auto place = [](const FloatTriangleListPtr& tris, WcollModelPtr& model) {
    if (!tris || tris->count < 1) return true;
    model.reset(wcollModelCreate(tris.get()));
    return model != nullptr;
  };
  // Stops at the first failure and leaves the later models unplaced; callers then discard the
  // whole entry or table.
  return place(s.shankTris, e.shankModel) && place(s.extensionTris, e.extensionModel) &&
         place(s.holderTris, e.holderModel) && place(s.headTris, e.headModel) && place(s.cutterTris, e.cutterModel);
}

}  // namespace

namespace assembly {

// Function-local static: built on first use, and shared by every builder, setter and check in the
// process.
ToolAssemblyCollision& state() {
  static ToolAssemblyCollision s;
  return s;
}

// Frees everything before setting the mark, so checks answer a collision until the next builder
// clears it; any message other than kFileRead is reported as no memory.
int failBuild(int message, const char* file) {
  toolAssemblyFree();
  state().buildFailed = 1;
  if (message == message_id::kFileRead)
    messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s", file ? file : "");
  else
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
  return kAssemblyBuildFailed;
}
int noMemory() { return failBuild(message_id::kNoMemory, nullptr); }
// Same outcome as failBuild, but without a message.
int missingInput() {
  toolAssemblyFree();
  state().buildFailed = 1;
  return kAssemblyBuildFailed;
}

// Replaces the previous table, and the new generation makes old claims stale; on false, callers go
// through noMemory, which frees the partial table.
bool buildThreadSlots() {
  ToolAssemblyCollision& s = state();
  s.threadSlots.reset(collisionThreadSlotsCreate(slotCount()));
  if (!s.threadSlots) return false;
  for (std::int32_t t = 0; t < s.threadSlots->count; ++t)
    if (!placeModels(s, s.threadSlots->entries[static_cast<std::size_t>(t)])) return false;
  return true;
}

}  // namespace assembly

using assembly::named;
using assembly::state;

ToolAssemblyVariants& toolAssemblyVariants() {
  static ToolAssemblyVariants v;
  return v;
}

const ToolAssemblyCollision& toolAssemblyCollision() { return state(); }
ToolAssemblyCollision& toolAssemblyCollisionState() { return state(); }

// These values are only stored here; the builders read them later.
void collisionSetPartModelParams(std::int32_t flag, double diameter, double kind3Tol) {
  state().partModelOption = flag;
  state().checkDiameter = diameter;
  state().kind3Tolerance = kind3Tol;
}
void collisionSetTiltAngle(double angle) { state().maxTilt = angle; }
void collisionSetRevolveTolerances(double holderTol, double headTol) {
  state().holderRevolveTol = holderTol;
  state().headRevolveTol = headTol;
}
void collisionSetHolderOffsets(double holderTol, double headTol) { collisionSetRevolveTolerances(holderTol, headTol); }
int collisionSetPartCheckEnabled(int on) {
  const int previous = state().partCheckEnabled;
  state().partCheckEnabled = on;
  return previous;
}
// Has no effect unless a second part copy exists.
void collisionSelectPartModel(int second) {
  if (state().partCheckModel2) state().useSecondPartCopy = second;
}
void collisionSetDistanceCheck(int on) { state().distanceCheck = on; }
void collisionGetHolderLimits(double* height, double* radius) {
  if (height) *height = state().limitHeight;
  if (radius) *radius = state().limitRadius;
}

// Opens the file only to test it and closes it at once.
int fileIsReadable(const char* name) {
  if (!named(name)) return 0;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

// A count below 1 is raised to 1; on any early return the unique_ptr frees the partial table with
// its entries.
CollisionThreadSlots* collisionThreadSlotsCreate(int count) {
  if (count < 1) count = 1;
  std::unique_ptr<CollisionThreadSlots> slots(tryNew<CollisionThreadSlots>());
  if (!slots) return nullptr;
  slots->entries = tryAllocArray<CollisionThreadEntry>(static_cast<std::size_t>(count));
  if (!slots->entries) return nullptr;
  slots->count = count;
  static std::atomic<std::uint64_t> generations{0};
  // The counter starts at 0, so the first table gets 1, and each later table gets the next number.
  slots->generation = generations.fetch_add(1) + 1;
  for (int t = 0; t < count; ++t) {
    slots->entries[static_cast<std::size_t>(t)].pairs.reset(pairListCreate(kSlotPairCapacity));
    if (!slots->entries[static_cast<std::size_t>(t)].pairs) return nullptr;
  }
  return slots.release();
}

void collisionThreadSlotsFree(CollisionThreadSlots* slots) { delete slots; }

CollisionThreadEntry* collisionThreadEntryCreate() {
  std::unique_ptr<CollisionThreadEntry> e(tryNew<CollisionThreadEntry>());
  if (!e) return nullptr;
  e->pairs.reset(pairListCreate(kSlotPairCapacity));
  // Models are placed from the shared lists, which this only reads.
  if (!e->pairs || !placeModels(state(), *e)) return nullptr;
  return e.release();
}

void toolAssemblyFree() {
  ToolAssemblyCollision& s = state();
  // The slot entries hold trees placed over the movable lists, so they are released before those
  // lists.
  s.threadSlots.reset();
  for (WcollModelPtr* m : {&s.partModel, &s.shankObstacleModel, &s.extensionObstacleModel, &s.holderObstacleModel,
                           &s.headObstacleModel, &s.partObstacleModel})
    m->reset();
  for (FloatTriangleListPtr* l :
       {&s.shankTris, &s.extensionTris, &s.holderTris, &s.headTris, &s.cutterTris, &s.partTris, &s.shankObstacleTris,
        &s.extensionObstacleTris, &s.holderObstacleTris, &s.headObstacleTris, &s.partObstacleTris})
    l->reset();
  s.partCheckGrid.reset();
  // The index is cleared by assigning a default-constructed value.
  s.partCheckIndex = LiftCandidateIndex{};
  s.partCheckGrid2.reset();
  s.partCheckModel.reset();
  s.partCheckModel2.reset();
  s.useSecondPartCopy = 0;
  s.assemblyOutline.reset();
  // Cleared per build, while tryMessageShown stays set for the process.
  s.slotMessageShown = 0;
}

}  // namespace kx
