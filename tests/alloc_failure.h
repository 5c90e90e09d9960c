// Scoped allocation failures for the tests of code that allocates through geom/alloc_hook.h.
#pragma once

#include "geom/alloc_hook.h"

namespace kx::test {

// Makes every hooked allocation fail while alive.
class FailingAllocations {
 public:
  FailingAllocations() {
    setAllocationHook([](std::size_t) { return false; });
  }
  ~FailingAllocations() { setAllocationHook(nullptr); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// Lets `allowed` allocations pass, then fails the rest.
class AllocationBudget {
 public:
  explicit AllocationBudget(int allowed) {
    remaining() = allowed;
    setAllocationHook([](std::size_t) { return remaining()-- > 0; });
  }
  ~AllocationBudget() { setAllocationHook(nullptr); }
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;

 private:
  static int& remaining() {
    static int n = 0;
    return n;
  }
};

}  // namespace kx::test
