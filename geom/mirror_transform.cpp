/*
 * Builds reflection matrices from one or two planes and keeps one process-wide transform that the
 * free accessors read. mirrorMatricesFromPlane yields a point matrix and a direction matrix; the
 * constructor multiplies the two planes' pairs, inverts the products and derives the reader
 * switches and the orientation sign. mirrorTransformCreate replaces the stored transform, and each
 * accessor gives the unmirrored answer while the slot is empty.
 */
#include "geom/mirror_transform.h"

#include <cmath>
#include <memory>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"

namespace kx {

namespace {

// A normal component below this is no direction: the plane is not given.
constexpr double kNormalTol = kMinNormalizable;
// Reader switches are indexed 1..5; flags_ has one slot more so that index 0 stays unused.
constexpr int kFlagCount = 5;

std::unique_ptr<MirrorTransform>& transformSlot() {
  static std::unique_ptr<MirrorTransform> slot;
  return slot;
}

}  // namespace

int mirrorMatricesFromPlane(const double* P, const double* n, Mat4& pointMatrix, Mat4& vectorMatrix) {
  mat4Identity(pointMatrix);
  mat4Identity(vectorMatrix);
  // The outputs already hold identities, so a plane that is not given returns 0 and acts as no
  // reflection.
  if (std::fabs(n[0]) < kNormalTol && std::fabs(n[1]) < kNormalTol && std::fabs(n[2]) < kNormalTol) return 0;
  Mat4 flipZ;
  mat4Identity(flipZ);
  flipZ.at(2, 2) = -1.0;
  // Into the plane's frame, negate z, back out.
  auto reflection = [&](const double* origin, Mat4& out) {
    Mat4 frame, frameInverse, t;
    if (frameFromOriginAxis(origin, n, frame, frameInverse) != 1) return false;
    mat4Multiply(frameInverse, flipZ, t);
    mat4Multiply(t, frame, out);
    return true;
  };
  const double zero[3] = {0.0, 0.0, 0.0};
  Mat4 pm, vm;
  // The direction matrix reflects in the parallel plane through the origin, so it carries no
  // translation; the outputs are written only when both frames were built.
  if (!reflection(P, pm) || !reflection(zero, vm)) return 0;
  pointMatrix = pm;
  vectorMatrix = vm;
  return 1;
}

MirrorTransform::MirrorTransform(const double* point1, const double* normal1, const double* point2,
                                 const double* normal2) {
  Mat4 p1, v1, p2, v2;
  const int r1 = mirrorMatricesFromPlane(point1, normal1, p1, v1);
  const int r2 = mirrorMatricesFromPlane(point2, normal2, p2, v2);
  // A plane that failed left identities, so each product equals the other plane's reflection
  // alone.
  mat4Multiply(p1, p2, pointMatrix_);
  mat4Multiply(v1, v2, vectorMatrix_);
  // Reflections are their own inverse and never singular.
  mat4Invert(pointMatrix_, pointInverse_);
  mat4Invert(vectorMatrix_, vectorInverse_);
  // The switches start on when at least one plane is given; with neither, the transform is the
  // identity with switches off and sign 1.
  const std::uint8_t on = (r1 || r2) ? 1 : 0;
  for (int i = 1; i <= kFlagCount; ++i) flags_[i] = on;
  // One reflection flips handedness and two cancel, so the sign is -1 only when exactly one plane
  // succeeded.
  orientationSign_ = (r1 != r2) ? -1 : 1;
}

std::uint8_t MirrorTransform::flag(int i) const { return (i >= 1 && i <= kFlagCount) ? flags_[i] : 0; }

void MirrorTransform::setFlag(int i, std::uint8_t value) {
  if (i >= 1 && i <= kFlagCount) flags_[i] = value;
}

void MirrorTransform::mapPoint(double* p) const { mat4TransformPoint(p, pointMatrix_, p); }
void MirrorTransform::unmapPoint(double* p) const { mat4TransformPoint(p, pointInverse_, p); }

const MirrorTransform* mirrorTransform() { return transformSlot().get(); }

MirrorTransform* mirrorTransformCreate(const double* point1, const double* normal1, const double* point2,
                                       const double* normal2) {
  // The earlier transform is freed first, so a refused or failed allocation leaves the slot empty
  // and returns null.
  transformSlot().reset();
  if (!allocationAllowed(sizeof(MirrorTransform))) return nullptr;
  transformSlot().reset(new (std::nothrow) MirrorTransform(point1, normal1, point2, normal2));
  return transformSlot().get();
}

void mirrorTransformFree() { transformSlot().reset(); }

std::uint8_t mirrorFlag(int i) {
  const MirrorTransform* t = mirrorTransform();
  return t ? t->flag(i) : 0;
}

void mirrorSetFlag(int i, std::uint8_t value) {
  // Goes through the slot, since mirrorTransform() hands out only a const pointer.
  if (MirrorTransform* t = transformSlot().get()) t->setFlag(i, value);
}

int mirrorPoint(double* p) {
  const MirrorTransform* t = mirrorTransform();
  if (!t) return 0;
  t->mapPoint(p);
  return 1;
}

int unmirrorPoint(double* p) {
  const MirrorTransform* t = mirrorTransform();
  if (!t) return 0;
  t->unmapPoint(p);
  return 1;
}

int mirrorOrientation() {
  const MirrorTransform* t = mirrorTransform();
  return t ? t->orientationSign() : 1;
}

}  // namespace kx
