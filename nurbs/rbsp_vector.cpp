/*
 * Implements the library's 3-vector helpers by passing each call to the vec3 routines, adding the
 * library's own thresholds. A length below 1e-12 counts as no direction. Cosines within 1e-7 of ±1
 * are snapped to 0 or pi and never reach acos.
 */
#include "nurbs/rbsp_vector.h"

#include <cmath>

#include "geom/tolerances.h"
#include "geom/vec3.h"

namespace kx {
namespace {

// Shorter vectors have no direction worth dividing by.
constexpr double kMinLength = 1e-12;
// Cosines beyond this count as parallel (angle 0 or pi): acos loses its accuracy there.
constexpr double kParallelCosine = 0.9999999;

}  // namespace

void rbspCross(const double* a, const double* b, double* out) { vec3Cross(a, b, out); }

double rbspLength(const double* v) { return vec3Length(v); }

double rbspNormalize(double* v) {
  const double len = vec3Length(v);
  // A shorter vector is left unscaled, so callers must check the returned length rather than
  // assume a unit result.
  if (len >= kMinLength) vec3Scale(1.0 / len, v, v);
  return len;
}

double rbspAngle(const double* a, const double* b) {
  const double la = vec3Length(a), lb = vec3Length(b);
  if (la < kMinLength || lb < kMinLength) return 0.0;
  const double c = vec3Dot(a, b) / (la * lb);
  // Because the snap also catches cosines that rounding pushed past ±1, acos only ever receives an
  // argument inside [-1, 1].
  if (c > kParallelCosine) return 0.0;
  if (c < -kParallelCosine) return kPi;
  return std::acos(c);
}

double rbspDistance(const double* a, const double* b) { return vec3Distance(a, b); }

double rbspProjectOnLine(const double* point, const double* linePoint, const double* direction, double* foot) {
  double d[3], rel[3];
  vec3Copy(d, direction);
  // A unit copy makes t a distance along the line rather than a multiple of direction: direction
  // (0, 0, 2), point (1, 0, 3) and linePoint at the origin give t = 3 and foot (0, 0, 3).
  if (rbspNormalize(d) < kMinLength) {
    vec3Copy(foot, linePoint);
    return 0.0;
  }
  vec3Sub(point, linePoint, rel);
  const double t = vec3Dot(rel, d);
  vec3AddScaled(linePoint, t, d, foot);
  return t;
}

// The operands are reversed, so out is the vector from a to b.
void rbspSub(const double* a, const double* b, double* out) { vec3Sub(b, a, out); }

void rbspCombine(const double* a, double sa, const double* b, double sb, double* out) {
  vec3LinearCombination(sa, a, sb, b, out);
}

double dotProduct3(const double* a, const double* b) { return vec3Dot(a, b); }

}  // namespace kx
