// Shared reporting of the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kx::bench {

// Items per second, and the time of one item (seconds, shown with an SI suffix: "85.2n" is 85.2 ns),
// so that batched benchmarks read as the cost of one operation.
inline void setItems(benchmark::State& state, std::int64_t perIteration) {
  const std::int64_t items = state.iterations() * perIteration;
  state.SetItemsProcessed(items);
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace kx::bench
