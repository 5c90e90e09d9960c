// Pieces shared by the NURBS curve and the NURBS surface net.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

// Implicit uniform knot i of n knots of degree p: clamped at both ends, one per inner span;
// -1.0 outside [0, n).
inline double uniformKnot(int i, int n, int p) {
  if (i < 0 || i >= n) return -1.0;
  if (i <= p) return 0.0;
  if (i < n - p) return i - p;
  return n - 2 * p - 1;
}

// The array behind buffer index 0 (weights) or 1 to 3 (x, y, z); null for any other index.
inline std::unique_ptr<double[]>* netBufferSlot(std::uint32_t index, std::unique_ptr<double[]>& w,
                                                std::unique_ptr<double[]>& x, std::unique_ptr<double[]>& y,
                                                std::unique_ptr<double[]>& z) {
  std::unique_ptr<double[]>* slots[4] = {&w, &x, &y, &z};
  return index < 4 ? slots[index] : nullptr;
}

}  // namespace kx
