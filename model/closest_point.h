// The nearest point of a trimmed surface in space to a 3-D point: Newton iterations inside
// patches and sub-patches and along trim edges and boundary spans, the nearest candidate kept
// (the searches are members of kx_S_D3, model/geo_object.h).
#pragma once

#include <cstring>

#include "model/geo_object.h"

namespace kx {

// Result codes of the searches.
inline constexpr int kClosestFound = 1;       // with a full frame
inline constexpr int kClosestDegenerate = 2;  // frame degenerate, or only the point known
inline constexpr int kClosestNone = 0;        // no convergence, outside the trim region, beyond the bound
inline constexpr int kClosestFailed = -1;

// 15 doubles by position, stored as they are in a polyline vertex's data block: squared
// distance; u, v (span parameters); point; Su; Sv; normal. With code 2 only the first six are
// set and the frame is zero. The normal of an interior (patch) result is Su x Sv as evaluated,
// not unit; that of an edge or vertex result is the unit normal. The fillet computation reads
// positions 1-2, 3-5 and 12-14 and makes the normal unit itself.
struct ClosestPointResult {
  static constexpr int kDistSq = 0;
  static constexpr int kU = 1;
  static constexpr int kV = 2;
  static constexpr int kPoint = 3;
  static constexpr int kSu = 6;
  static constexpr int kSv = 9;
  static constexpr int kNormal = 12;
  static constexpr int kCount = 15;

  double values[kCount] = {};

  double distSq() const { return values[kDistSq]; }
  const double* uv() const { return values + kU; }
  const double* point() const { return values + kPoint; }
  const double* su() const { return values + kSu; }
  const double* sv() const { return values + kSv; }
  const double* normal() const { return values + kNormal; }
  void copyTo(double* out) const { std::memcpy(out, values, sizeof values); }
};
static_assert(sizeof(ClosestPointResult) == 15 * sizeof(double));

// Holds the trim vertex data (surface points) for a scope: prepares them unless they are there
// and releases them on every way out when it prepared them.
class TrimVertexDataScope {
 public:
  TrimVertexDataScope() = default;
  ~TrimVertexDataScope() {
    if (surface_) surface_->releaseTrimVertexData();
  }
  TrimVertexDataScope(const TrimVertexDataScope&) = delete;
  TrimVertexDataScope& operator=(const TrimVertexDataScope&) = delete;

  // 0 when the data are there (or the surface is untrimmed); -1 when the preparation fails or
  // would attach data to a region other threads are reading (inside a parallel region).
  int prepare(kx_S_D3& surface);

 private:
  kx_S_D3* surface_ = nullptr;
};

}  // namespace kx
