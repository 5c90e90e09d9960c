#include "geom/alloc_hook.h"

namespace kx {

namespace {
// Process-wide test hook; null in production runs.
AllocationHook gAllocationHook = nullptr;
}  // namespace

void setAllocationHook(AllocationHook hook) { gAllocationHook = hook; }

bool allocationAllowed(std::size_t bytes) { return !gAllocationHook || gAllocationHook(bytes); }

}  // namespace kx
