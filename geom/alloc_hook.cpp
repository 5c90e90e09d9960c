#include "geom/alloc_hook.h"

namespace kx {

namespace {

// The test hook; null in production runs. Written by tests while no parallel loop runs; read by
// allocations on any thread, read-only during parallel loops.
struct AllocationHookState {
  AllocationHook hook = nullptr;
};

AllocationHookState& allocationHookState() {
  static AllocationHookState state;
  return state;
}

}  // namespace

void setAllocationHook(AllocationHook hook) { allocationHookState().hook = hook; }

bool allocationAllowed(std::size_t bytes) {
  AllocationHook hook = allocationHookState().hook;
  return !hook || hook(bytes);
}

}  // namespace kx
