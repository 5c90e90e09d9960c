// Fallible allocation for the growable containers and grids: they report a failed
// allocation as a result code, never as an exception. Tests simulate a failure with the hook.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace kx {

// Asked before every container allocation with its size in bytes; false makes it fail.
using AllocationHook = bool (*)(std::size_t bytes);

// Installs the hook (null removes it). Written only by tests, before the code under test runs.
void setAllocationHook(AllocationHook hook);
bool allocationAllowed(std::size_t bytes);

// n default-initialised elements (trivial types stay uninitialised), or null.
template <class T>
std::unique_ptr<T[]> tryAllocArray(std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  if (!allocationAllowed(n * sizeof(T))) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// As tryAllocArray, value-initialised (zero for trivial types).
template <class T>
std::unique_ptr<T[]> tryAllocArrayZeroed(std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  if (!allocationAllowed(n * sizeof(T))) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// One value-initialised record, or null.
template <class T>
T* tryNew() {
  if (!allocationAllowed(sizeof(T))) return nullptr;
  return new (std::nothrow) T();
}

}  // namespace kx
