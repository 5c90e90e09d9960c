// Pieces shared by the NURBS curve and the NURBS surface net.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "geom/alloc_hook.h"

namespace kx {

// Implicit uniform knot i of n knots of degree p: clamped at both ends, one per inner span;
// -1.0 outside [0, n).
inline double uniformKnot(int i, int n, int p) {
  if (i < 0 || i >= n) return -1.0;
  if (i <= p) return 0.0;
  if (i < n - p) return i - p;
  return n - 2 * p - 1;
}

// The array behind buffer index 0 (weights) or 1 to 3 (x, y, z); null for any other index. Ptr is
// std::unique_ptr<double[]>, const for the read-only accessors.
template <class Ptr>
inline Ptr* netBufferSlot(std::uint32_t index, Ptr& w, Ptr& x, Ptr& y, Ptr& z) {
  Ptr* slots[4] = {&w, &x, &y, &z};
  return index < 4 ? slots[index] : nullptr;
}

// The array of buffer index 0 to 3 for reading; null for any other index.
inline const double* netBuffer(std::uint32_t index, const std::unique_ptr<double[]>& w,
                               const std::unique_ptr<double[]>& x, const std::unique_ptr<double[]>& y,
                               const std::unique_ptr<double[]>& z) {
  const std::unique_ptr<double[]>* slot = netBufferSlot(index, w, x, y, z);
  return slot ? slot->get() : nullptr;
}

// Buffer index 0 to 3 takes `values` (the array it held is freed); false, nothing taken, for any other
// index.
inline bool takeNetBuffer(std::uint32_t index, double* values, std::unique_ptr<double[]>& w,
                          std::unique_ptr<double[]>& x, std::unique_ptr<double[]>& y, std::unique_ptr<double[]>& z) {
  std::unique_ptr<double[]>* slot = netBufferSlot(index, w, x, y, z);
  if (!slot) return false;
  slot->reset(values);
  return true;
}

// The arrays behind the points of a net (the weights sit in the spline base, the coordinates in
// the 3-D class): the curve and the surface read and write their points through this one view.
struct NetPoints {
  double* w;  // null unless rational
  double* x;
  double* y;
  double* z;
  bool rational;

  NetPoints(const std::unique_ptr<double[]>& weights, const std::unique_ptr<double[]>& xs,
            const std::unique_ptr<double[]>& ys, const std::unique_ptr<double[]>& zs, bool isRational)
      : w(isRational ? weights.get() : nullptr), x(xs.get()), y(ys.get()), z(zs.get()), rational(isRational) {}

  // Every array a point needs is there (a rational net needs its weights).
  bool complete() const { return x && y && z && (!rational || w); }
  // Point k: x, y, z (homogeneous) and the weight when rational.
  void read(std::size_t k, double* out) const {
    out[0] = x[k];
    out[1] = y[k];
    out[2] = z[k];
    if (rational) out[3] = w[k];
  }
  void write(std::size_t k, const double* values) const {
    x[k] = values[0];
    y[k] = values[1];
    z[k] = values[2];
    if (rational) w[k] = values[3];
  }
};

// Zeroed coordinate arrays of n points each; false when any of them could not be had (the caller
// releases the net).
inline bool allocateNetCoordinates(std::size_t n, std::unique_ptr<double[]>& x, std::unique_ptr<double[]>& y,
                                   std::unique_ptr<double[]>& z) {
  x = tryAllocArrayZeroed<double>(n);
  y = tryAllocArrayZeroed<double>(n);
  z = tryAllocArrayZeroed<double>(n);
  return x && y && z;
}

}  // namespace kx
