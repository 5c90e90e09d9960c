// Process-wide state of the region library, gathered in one record.
#pragma once

#include <atomic>
#include <cstdint>

#include "region/region_graph.h"

namespace kx {

// Called once per completed lazy preparation (tests count preparations with it).
using RegionPrepareHook = void (*)(const ContourGraph* graph);

struct RegionState {
  // Creation numbers of edges: the stable order of ties. Atomic: graphs may be built on any thread.
  std::atomic<std::uint64_t> nextEdgeSerial{1};
  // Tolerances a graph carries before its first preparation. Constant; each preparation stores
  // its own values in the graph it prepares, so queries never read another graph's tolerance.
  RegionTolerance defaults{0.0, 1e-6};
  // Written only by tests before the code under test runs; read inside the preparation lock.
  RegionPrepareHook prepareHook = nullptr;
};

RegionState& regionState();

}  // namespace kx
