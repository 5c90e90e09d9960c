// What the closest-point searches share across their files: the result keeper, the patch boxes of one
// query, and the searches one file hands to another.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "model/closest_point.h"

namespace kx::closest {

inline constexpr std::uint32_t kFrameFlags = 0x000F;  // normal, point, Su, Sv
// A patch result's distance is measured along the normal at a point within the step tolerance
// of the foot, so it may lie a hair below the distance to the patch's box.
inline constexpr double kPruneSlack = 1e-8;
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the first candidate and then every strictly nearer one.
struct Best {
  ClosestPointResult result;
  int code = kClosestNone;
  bool take(const ClosestPointResult& candidate, int candidateCode) {
    if (candidateCode <= 0) return false;
    if (code > 0 && !(candidate.distSq() < result.distSq())) return false;
    result = candidate;
    code = candidateCode;
    return true;
  }
  double distSq() const { return code > 0 ? result.distSq() : kInf; }
  // The answer under an optional bound, copied out when found.
  int deliver(const double* bound, ClosestPointResult* out) const {
    if (code <= 0) return kClosestNone;
    if (bound && result.distSq() > *bound) return kClosestNone;
    *out = result;
    return code;
  }
};

// Patch boxes (the boxes of their control points) computed on first use and shared by the
// boundary and patch searches of one query.
class PatchBoxes {
 public:
  explicit PatchBoxes(kx_S_D3& s) : s_(s) {}
  // 0 with the box, kClosestFailed when it cannot be had (no memory, or the surface gives none).
  int get(std::int32_t i, std::int32_t j, const double** box) {
    if (!boxes_) {
      if (failed_ || s_.spansU < 1 || s_.spansV < 1) return kClosestFailed;
      const std::size_t n = static_cast<std::size_t>(s_.spansU) * static_cast<std::size_t>(s_.spansV);
      boxes_ = tryAllocArray<double>(6 * n);
      state_ = tryAllocArrayZeroed<signed char>(n);
      if (!boxes_ || !state_) {
        boxes_.reset();
        failed_ = true;
        return kClosestFailed;
      }
    }
    const std::size_t k =
        static_cast<std::size_t>(i) * static_cast<std::size_t>(s_.spansV) + static_cast<std::size_t>(j);
    double* b = boxes_.get() + 6 * k;
    if (state_[k] == 0) {
      const std::int32_t patch[2] = {i, j};
      state_[k] = s_.patchBox(patch, {b, b + 3}) < 0 ? -1 : 1;
    }
    if (state_[k] < 0) return kClosestFailed;
    *box = b;
    return 0;
  }

 private:
  kx_S_D3& s_;
  std::unique_ptr<double[]> boxes_;
  std::unique_ptr<signed char[]> state_;
  bool failed_ = false;
};

inline double boxDistSq(const double* box, const double* point) {
  double d2 = 0.0;
  box3PointDistSq(box, point, &d2);
  return d2;
}

inline int trimEdgeSegment(const ContourEdge* edge, double* segment) {
  if (!edge || !edge->from || !edge->to) return kClosestFailed;
  segment[0] = edge->from->coords[0];
  segment[1] = edge->from->coords[1];
  segment[2] = edge->to->coords[0];
  segment[3] = edge->to->coords[1];
  return 0;
}

// The search along the image of a segment from sampled starts: Newton from the nearest sample
// (of equally near ones the most central, as on a collapsed edge), then from every other sample
// strictly nearer than its neighbours, so that a minimum near an end or in a second valley is not
// stepped over from the middle; a start at an end that stays there is repeated from the next
// sample inwards, for a dip between the two. Codes of projectOnSegment.
int projectOnSegmentSampled(kx_S_D3& s, EvalRequest& r, const double* bound, const double* segment, const double* point,
                            ClosestPointResult* result);

// The nearest trim edge by the chords between the surface points of its ends, then Newton on
// it (and at a vertex also on the neighbouring edge).
int nearestTrimEdge(kx_S_D3& s, const double* bound, const double* point, ClosestPointResult* result,
                    EvalRequest& request, PatchBoxes& boxes);

}  // namespace kx::closest
