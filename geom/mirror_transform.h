// The mirror transform: reflection of the input in one or two planes when it is read, and of the output
// back. The readers ask through the global accessors, which act as if nothing were mirrored while no
// transform exists.
#pragma once

#include <cstdint>

#include "geom/mat4.h"

namespace kx {

class MirrorTransform {
 public:
  // A plane whose normal has every component below 1e-5 counts as not given.
  MirrorTransform(const double* point1, const double* normal1, const double* point2, const double* normal2);

  std::uint8_t flag(int i) const;           // 0 for an index outside 1..5
  void setFlag(int i, std::uint8_t value);  // nothing for an index outside 1..5
  void mapPoint(double* p) const;           // in place, by pointMatrix
  void unmapPoint(double* p) const;         // in place, by pointInverse
  int orientationSign() const { return orientationSign_; }
  const Mat4& pointMatrix() const { return pointMatrix_; }
  const Mat4& vectorMatrix() const { return vectorMatrix_; }
  const Mat4& pointInverse() const { return pointInverse_; }
  const Mat4& vectorInverse() const { return vectorInverse_; }

 private:
  // Reader switches 1..5 (index 0 unused): 1 facet list loaders, 2 exchange-format surface reader,
  // 4 polylines, profiles, boundary files and platform surfaces, 5 binary facet readers.
  std::uint8_t flags_[6] = {};
  int orientationSign_ = 1;  // -1 when exactly one plane is given
  Mat4 pointMatrix_;
  Mat4 vectorMatrix_;
  Mat4 pointInverse_;
  Mat4 vectorInverse_;
};

// The reflection in the plane through P with normal n, for points and (plane through the origin) for
// directions. 1, or 0 with identities when the normal is too small or no frame can be built on it.
int mirrorMatricesFromPlane(const double* P, const double* n, Mat4& pointMatrix, Mat4& vectorMatrix);

// The process-wide transform: created by the run set-up during the configuration, freed after the
// computation, on the host's thread; only read (flags aside, which readers switch on that thread) while
// it exists. Null between runs and in runs without a plane.
const MirrorTransform* mirrorTransform();
// Allocates the transform and stores it (replacing any earlier one); null when out of memory.
MirrorTransform* mirrorTransformCreate(const double* point1, const double* normal1, const double* point2,
                                       const double* normal2);
void mirrorTransformFree();

std::uint8_t mirrorFlag(int i);                 // 0 without a transform
void mirrorSetFlag(int i, std::uint8_t value);  // nothing without a transform
int mirrorPoint(double* p);                     // 1 mapped, 0 without a transform (p unchanged)
int unmirrorPoint(double* p);                   // 1 mapped back, 0 without a transform
int mirrorOrientation();                        // the sign, 1 without a transform

}  // namespace kx
