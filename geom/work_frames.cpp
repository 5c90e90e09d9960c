/*
 * Keeps the tool, NC and polyCs frames as process-wide statics that are built on first use, and
 * maps points and vectors between world, calc and NC coordinates through them. setToolFrame and
 * setNcFrame write only the frame and rotation matrices. updateFrameMatrices must run after them
 * to derive the inverses and the tool-to-NC products that the transforms read. It also puts
 * calcScale back to 1, so scaleCalcUnits only has effect when called after it. setPolyFrame
 * replaces the polyCs frame whole.
 */
#include "geom/work_frames.h"

#include <cmath>
#include <initializer_list>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// Frames are compared and the tool axis tested against the general geometric tolerance.
constexpr double kFrameTol = kGeomTol;

WorkFrames makeDefaultFrames() {
  WorkFrames f{};
  f.calcScale = 1.0;
  // f{} zeroes every field, so each matrix must be set to the identity explicitly.
  for (Mat4* m : {&f.toolFrameMatrix, &f.toolFrameInverse, &f.ncFrameMatrix, &f.ncFrameInverse, &f.toolToNc,
                  &f.toolRotation, &f.toolRotationInverse, &f.ncRotation, &f.ncRotationInverse, &f.toolRotationToNc,
                  &f.spareRotationA, &f.spareRotationB})
    mat4Identity(*m);
  f.framesValid = 0;
  return f;
}

PolyFrame makeIdentityPolyFrame() {
  PolyFrame f{};
  mat4Identity(f.matrix);
  mat4Identity(f.inverse);
  return f;
}

PolyFrame& polyFrameState() {
  static PolyFrame frame = makeIdentityPolyFrame();
  return frame;
}

bool isFinite(const Mat4& m) {
  for (double v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

// mat4Invert passes NaN through as if it were a number: a non-finite matrix or inverse counts as singular.
int invertFinite(const Mat4& src, Mat4& dst) {
  if (!isFinite(src)) return kMat4Singular;
  if (mat4Invert(src, dst) != kMat4Ok || !isFinite(dst)) return kMat4Singular;
  return kMat4Ok;
}

// The rotation is kept apart from the translated frame so that vectors can be mapped without the
// origin shift.
void frameFromAxes(const double* origin, const double* x, const double* y, const double* z, Mat4& frame,
                   Mat4& rotation) {
  Mat4 shift;
  mat4FromAxes(x, y, z, rotation);
  mat4Translation(origin, shift);
  mat4Multiply(rotation, shift, frame);
}

// Vectors: the same product without the translation row.
void transformVector(double* v, const Mat4& M) {
  double r[3];
  // The result goes to r first because v is both input and output. Row 3, the translation, is
  // never read.
  for (int j = 0; j < 3; ++j) r[j] = v[0] * M.at(0, j) + v[1] * M.at(1, j) + v[2] * M.at(2, j);
  vec3Copy(v, r);
}

}  // namespace

WorkFrames& workFrames() {
  static WorkFrames frames = makeDefaultFrames();
  return frames;
}

void resetWorkFrames() {
  workFrames() = makeDefaultFrames();
  polyFrameState() = makeIdentityPolyFrame();
}

void setNcFrame(const double* origin, const double* xAxis, const double* yAxis, const double* zAxis) {
  WorkFrames& f = workFrames();
  frameFromAxes(origin, xAxis, yAxis, zAxis, f.ncFrameMatrix, f.ncRotation);
}

void setToolFrame(const double* origin, const double* xAxis, const double* yAxis, const double* zAxis) {
  WorkFrames& f = workFrames();
  frameFromAxes(origin, xAxis, yAxis, zAxis, f.toolFrameMatrix, f.toolRotation);
}

int updateFrameMatrices() {
  WorkFrames& f = workFrames();
  // Both fields are reset before any check, so an early return leaves framesValid at 0 and the
  // scale at 1.
  f.calcScale = 1.0;
  f.framesValid = 0;
  if (invertFinite(f.toolFrameMatrix, f.toolFrameInverse) != kMat4Ok) return kFrameSingular;
  if (invertFinite(f.ncFrameMatrix, f.ncFrameInverse) != kMat4Ok) return kFrameSingular;
  // Composing tool-to-world with world-to-NC lets calcToNc map a point with a single matrix.
  mat4Multiply(f.toolFrameMatrix, f.ncFrameInverse, f.toolToNc);
  if (invertFinite(f.toolRotation, f.toolRotationInverse) != kMat4Ok) return kFrameSingular;
  if (invertFinite(f.ncRotation, f.ncRotationInverse) != kMat4Ok) return kFrameSingular;
  mat4Multiply(f.toolRotation, f.ncRotationInverse, f.toolRotationToNc);
  f.framesValid = 1;
  return kFramesUpdated;
}

void scaleCalcUnits(double factor) { workFrames().calcScale *= factor; }

int toolFrameEqualsNcFrame() {
  const WorkFrames& f = workFrames();
  return mat4Equal(f.toolFrameMatrix, f.ncFrameMatrix);
}

int frameZAxesDiffer() {
  const WorkFrames& f = workFrames();
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(f.toolFrameMatrix.at(2, c) - f.ncFrameMatrix.at(2, c)) < kFrameTol)) return 1;
  return 0;
}

void worldToCalc(double* p) {
  const WorkFrames& f = workFrames();
  mat4TransformPoint(p, f.toolFrameInverse, p);
  // Scaling comes after the transform, and calcToWorld undoes the two in reverse order. With
  // calcScale 2, a point at tool-frame (1, 0, 0) becomes (2, 0, 0).
  vec3Scale(f.calcScale, p, p);
}

void calcToWorld(double* p) {
  const WorkFrames& f = workFrames();
  for (int i = 0; i < 3; ++i) p[i] /= f.calcScale;
  mat4TransformPoint(p, f.toolFrameMatrix, p);
}

void calcToNc(double* p) {
  const WorkFrames& f = workFrames();
  for (int i = 0; i < 3; ++i) p[i] /= f.calcScale;
  mat4TransformPoint(p, f.toolToNc, p);
}

void worldVectorToCalc(double* v) { transformVector(v, workFrames().toolRotationInverse); }
void calcVectorToNc(double* v) { transformVector(v, workFrames().toolRotationToNc); }

int calcToolAxisInNc(double* out) {
  // Mapping two points and taking their difference cancels the origin shift and yields the
  // direction of the calc z axis in NC. Normalizing then removes the calc scale.
  double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.0, 0.0, 1.0};
  calcToNc(a);
  calcToNc(b);
  vec3Sub(b, a, out);
  const double d = vec3Length(out);
  // The negated test also sends a NaN length to kCalcAxisNoLength.
  if (!(d >= kFrameTol)) return kCalcAxisNoLength;
  vec3Scale(1.0 / d, out, out);
  return kCalcAxisOk;
}

void spareVectorTransform1(double* v) { transformVector(v, workFrames().spareRotationA); }
void spareVectorTransform2(double* v) { transformVector(v, workFrames().spareRotationB); }

const PolyFrame& polyFrame() { return polyFrameState(); }

int setPolyFrame(const double* origin, const double* xAxis, const double* yAxis, const double* zAxis) {
  // The frame is built in a local, so the shared frame changes only as a whole. On failure it
  // becomes the identity rather than keeping the previous frame.
  PolyFrame next;
  Mat4 rotation;
  frameFromAxes(origin, xAxis, yAxis, zAxis, next.matrix, rotation);
  if (invertFinite(next.matrix, next.inverse) != kMat4Ok) {
    polyFrameState() = makeIdentityPolyFrame();
    return kFrameSingular;
  }
  polyFrameState() = next;
  return kPolyFrameSet;
}

// Applies the inverse, which undoes the matrix that setPolyFrame built from the origin and axes.
void polyFrameMapPoint(double* point) { mat4TransformPoint(point, polyFrameState().inverse, point); }

}  // namespace kx
