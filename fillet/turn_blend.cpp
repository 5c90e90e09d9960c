#include "fillet/turn_blend.h"

#include <cmath>
#include <new>
#include <vector>

#include "fillet/plane_axis.h"
#include "fillet/section_set.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/tool_axis.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The blending plane of a turn, through the origin with the normal e = (+-1, 0, 0), and the end
// directions split into their in-plane parts p0, p1 and their tilts g0, g1 toward e.
struct TurnBlend {
  Plane plane{};
  double p0[3] = {}, p1[3] = {};
  double g0 = 0.0, g1 = 0.0;
  double theta = 0.0;
};

// In-plane unit direction and tilt of v; false when v has no in-plane part (it lies along e), the tilt
// then being a quarter turn toward or away from e.
bool splitDirection(const Plane& plane, const double* v, double p[3], double* g) {
  double unit[3];
  if (vec3NormalizeChecked(v, unit) != 1) {
    // No direction at all: treated as along e.
    *g = kPi / 2.0;
    return false;
  }
  vec3Copy(p, unit);
  if (planeProjectDirection(&plane, p) != 1) {
    *g = vec3Dot(unit, plane.normal) < 0.0 ? -kPi / 2.0 : kPi / 2.0;
    return false;
  }
  *g = planeAngle(&plane, unit);
  return true;
}

TurnBlend blendSetUp(int dir, const double* a0, const double* a1) {
  TurnBlend b;
  b.plane.normal[0] = dir != 0 ? 1.0 : -1.0;
  const bool in0 = splitDirection(b.plane, a0, b.p0, &b.g0);
  const bool in1 = splitDirection(b.plane, a1, b.p1, &b.g1);
  // An end along e has no in-plane direction of its own: it takes the other's, so only the tilt moves.
  if (!in0 && !in1) {
    const double across[3] = {0.0, 0.0, 1.0};
    vec3Copy(b.p0, across);
    vec3Copy(b.p1, across);
  } else if (!in0) {
    vec3Copy(b.p0, b.p1);
  } else if (!in1) {
    vec3Copy(b.p1, b.p0);
  }
  b.theta = planeOrientedAngle(&b.plane, b.p0, b.p1);
  return b;
}

// The blended unit direction at the share u of the turn.
void blendAt(const TurnBlend& b, double u, double* out) {
  double v[3];
  vec3Copy(v, b.p0);
  pointRotateAboutAxis(v, nullptr, b.plane.normal, u * b.theta);
  vectorTurnToward(b.plane.normal, v, u * b.g1 + (1.0 - u) * b.g0);
  vec3Copy(out, v);
}

// Share of point i in the piece's parameter range (by index when the range is empty), smoothstepped.
double pieceShare(const PathPointList* piece, int i, int smooth) {
  const int n = piece->count;
  const double t0 = piece->params[0];
  const double range = piece->params[n - 1] - t0;
  double u = std::fabs(range) < kParamTol ? static_cast<double>(i) / (n - 1) : (piece->params[i] - t0) / range;
  if (smooth) u = smoothStepUnit(u);
  return u;
}

// Rewrites the inner vectors of count ones, vector(i) giving the address of vector i.
template <class VectorAt>
void blendInner(const PathPointList* piece, int dir, int smooth, VectorAt vectorAt) {
  const int n = piece->count;
  if (n < 3) return;
  const TurnBlend b = blendSetUp(dir, vectorAt(0), vectorAt(n - 1));
  for (int i = 1; i < n - 1; ++i) blendAt(b, pieceShare(piece, i, smooth), vectorAt(i));
}

// The turn j of kind k blended between the sides before and after it: its axes in place, its vectors and
// weights (when asked) into slot j of the lists. Writes nothing that another turn reads.
void blendTurn(SectionSet* set, int k, int j, int count, int dir, int smooth,
               std::vector<std::vector<double>>* newVectors, std::vector<std::vector<double>>* newWeights) {
  const int prev = k - 1, next = (k + 1) % kSectionKinds;
  // With the loops running on, the last turn of a loop leads into the next loop's first side.
  const int jn = k == 3 && set->continuation && j + 1 < count ? j + 1 : j;
  PathPointList* turn = sectionSetPiece(set, k, j);
  const PathPointList* before = sectionSetPiece(set, prev, j);
  const PathPointList* after = sectionSetPiece(set, next, jn);
  if (!turn || turn->count < 1 || !before || before->count < 1 || !after || after->count < 1) return;
  const int n = turn->count;
  if (turn->hasAxes() && before->hasAxes() && after->hasAxes()) {
    vec3Copy(turn->axis(0), before->axis(before->count - 1));
    vec3Copy(turn->axis(n - 1), after->axis(0));
    pieceAxesBlend(turn, dir, smooth);
  }
  const auto jb = static_cast<std::size_t>(j), ja = static_cast<std::size_t>(jn);
  if (newVectors) {
    std::vector<double>& v = (*newVectors)[jb];
    v.assign(3 * static_cast<std::size_t>(n), 0.0);
    vec3Copy(v.data(), set->vectors[prev][jb].data() + 3 * (before->count - 1));
    vec3Copy(v.data() + 3 * (n - 1), set->vectors[next][ja].data());
    vectorArrayBlend(v.data(), turn, dir, smooth);
  }
  if (newWeights) {
    const double w0 = set->weights[prev][jb].back(), w1 = set->weights[next][ja].front();
    std::vector<double>& w = (*newWeights)[jb];
    w.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double u = n > 1 ? pieceShare(turn, i, smooth) : 0.0;
      w[static_cast<std::size_t>(i)] = u * w1 + (1.0 - u) * w0;
    }
  }
}

}  // namespace

double smoothStepUnit(double u) { return smoothStep7Blend(u, 0.0, 1.0, 0.0, 1.0); }

double planeOrientedAngle(const Plane* plane, const double a[3], const double b[3]) {
  const double alpha = safeAcos(vec3Dot(a, b));
  double once[3], rest[3];
  vec3Copy(once, a);
  vec3Copy(rest, a);
  pointRotateAboutAxis(once, nullptr, plane->normal, alpha);
  pointRotateAboutAxis(rest, nullptr, plane->normal, kTwoPi - alpha);
  return vec3Distance(once, b) <= vec3Distance(rest, b) ? alpha : kTwoPi - alpha;
}

void vectorTurnToward(const double dir[3], double v[3], double angle) {
  double target[3];
  vec3Scale(angle < 0.0 ? -1.0 : 1.0, dir, target);
  double out[3];
  axisRotateTowardsLimited(out, v, target, std::fabs(angle));
  vec3Copy(v, out);
}

int pieceAxesBlend(PathPointList* piece, int dir, int smooth) {
  if (!piece || !piece->hasAxes() || !piece->params) return -1;
  blendInner(piece, dir, smooth, [piece](int i) { return piece->axis(i); });
  return 1;
}

int vectorArrayBlend(double* vectors, const PathPointList* piece, int dir, int smooth) {
  if (!vectors || !piece || !piece->params) return -1;
  blendInner(piece, dir, smooth, [vectors](int i) { return vectors + 3 * i; });
  return 1;
}

int loopTurnSense(const PathPointList* loop) {
  if (!loop || loop->count < 3) return -1;
  // Twice the signed area by the shoelace formula, the loop closed from its last point to its first.
  double area = 0.0;
  const double* prev = loop->point(loop->count - 1);
  for (int i = 0; i < loop->count; ++i) {
    const double* q = loop->point(i);
    area += prev[1] * q[2] - q[1] * prev[2];
    prev = q;
  }
  if (std::fabs(area) < kGeomTol) return -1;
  return area > 0.0 ? 1 : 0;
}

int turnAxesBlend(SectionSet* set, int dir, int smooth) {
  if (!set) return -1;
  try {
    // The turns of both kinds (h = 0: kind 1, h = 1: kind 3) in one loop, each on its own: a turn reads
    // only the sides, which stay as they are.
    int count[2] = {0, 0};
    bool vectors[2] = {false, false}, weights[2] = {false, false};
    std::vector<std::vector<double>> newVectors[2], newWeights[2];
    for (int h = 0; h < 2; ++h) {
      const int k = 2 * h + 1, prev = k - 1, next = (k + 1) % kSectionKinds;
      count[h] = sectionSetPieceCount(set, k);
      vectors[h] = sectionSetHasVectors(set, prev) && sectionSetHasVectors(set, next);
      weights[h] = sectionSetHasWeights(set, prev) && sectionSetHasWeights(set, next);
      newVectors[h].resize(vectors[h] ? static_cast<std::size_t>(count[h]) : 0);
      newWeights[h].resize(weights[h] ? static_cast<std::size_t>(count[h]) : 0);
    }
    const int total = count[0] + count[1];
    int failed = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(| : failed)
    for (int x = 0; x < total; ++x) {
      const int h = x < count[0] ? 0 : 1;
      const int j = h == 0 ? x : x - count[0];
      try {
        blendTurn(set, 2 * h + 1, j, count[h], dir, smooth, vectors[h] ? &newVectors[h] : nullptr,
                  weights[h] ? &newWeights[h] : nullptr);
      } catch (const std::bad_alloc&) {
        failed = 1;
      }
    }
    if (failed) return -1;
    for (int h = 0; h < 2; ++h) {
      if (vectors[h]) set->vectors[2 * h + 1] = std::move(newVectors[h]);
      if (weights[h]) set->weights[2 * h + 1] = std::move(newWeights[h]);
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
