// Scoped allocation failures for the tests of code that allocates through geom/alloc_hook.h.
#pragma once

#include <atomic>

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
  // Whether an allocation was refused: a larger budget would have let the code go further.
  static bool exhausted() { return remaining() < 0; }
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;

 private:
  // Atomic: the code under test may allocate from several threads.
  static std::atomic<int>& remaining() {
    static std::atomic<int> n = 0;
    return n;
  }
};

// Refuses only the allocation with the given index (0 the first) and lets every other one pass: code
// that goes on after a failure meets no further failure that would report it by chance.
class RefusedAllocation {
 public:
  explicit RefusedAllocation(int index) {
    asked() = 0;
    target() = index;
    setAllocationHook([](std::size_t) { return asked()++ != target(); });
  }
  ~RefusedAllocation() { setAllocationHook(nullptr); }
  // Whether the code asked for the refused allocation.
  static bool reached() { return asked() > target(); }
  RefusedAllocation(const RefusedAllocation&) = delete;
  RefusedAllocation& operator=(const RefusedAllocation&) = delete;

 private:
  static std::atomic<int>& asked() {
    static std::atomic<int> n = 0;
    return n;
  }
  static int& target() {
    static int n = 0;
    return n;
  }
};

}  // namespace kx::test
