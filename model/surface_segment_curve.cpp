/*
 * Evaluates a surface along a straight segment of its parameter space and measures how far the
 * image strays from its chord. evaluate maps t linearly to (u, v) and has the surface fill the
 * request's sub-request; chainRule then turns the surface derivatives into the curve's point,
 * derivatives and normal. chordDeviation picks between two estimates: hermiteDeviation checks the
 * Hermite cubic built from the end points and end tangents, and arcDeviation checks circles
 * through sampled points. The curve owns surface_ and deletes it on destruction or replacement, so
 * a borrowed surface must be taken back with takeSurface.
 */
#include "model/surface_segment_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geom/curve_deviation.h"
#include "geom/vec3.h"

namespace kx {

namespace {

// The curve normal is built from the first and second derivatives, so a normal request is widened
// to kFirstGroup and kSecondGroup.
constexpr std::uint32_t kFirstGroup = 0x000C;
constexpr std::uint32_t kSecondGroup = 0x0070;
constexpr std::uint32_t kThirdGroup = 0x0780;
constexpr double kDerivativeSqTol = 1e-20;  // squared derivative lengths treated as zero
constexpr double kNormalTol = 1e-12;

// Sample triples (first, middle, last) of the arc estimate, for 5 and for 9 samples.
constexpr int kTriples5[7][3] = {{0, 2, 4}, {0, 1, 4}, {0, 3, 4}, {0, 1, 3}, {0, 2, 3}, {1, 2, 4}, {1, 3, 4}};
// Each triple picks three samples, and the largest circle deviation over the seven triples wins;
// with 9 samples at steps of 1/8, {0, 4, 8} spans the whole segment and the other triples span
// parts of it.
constexpr int kTriples9[7][3] = {{0, 4, 8}, {0, 2, 8}, {0, 6, 8}, {0, 1, 7}, {0, 5, 7}, {1, 3, 8}, {1, 7, 8}};

}  // namespace

kx_CD3_sos::kx_CD3_sos(kx_S_D3* surface, const double* start, const double* end) : surface_(surface) {
  setSegment(start, end);
}

// A lent surface must be taken back before this runs, as LentSurface does.
kx_CD3_sos::~kx_CD3_sos() { releaseSurface(); }

void kx_CD3_sos::setSegment(const double* start, const double* end) {
  if (!start || !end) return;
  for (int k = 0; k < 2; ++k) {
    start_[k] = start[k];
    end_[k] = end[k];
    delta_[k] = end[k] - start[k];
  }
  deltaSq_ = delta_[0] * delta_[0] + delta_[1] * delta_[1];
}

void kx_CD3_sos::setSurface(kx_S_D3* surface) {
  // The identity check keeps setSurface(surface()) from deleting the surface it keeps.
  if (surface_ != surface) delete surface_;
  surface_ = surface;
}

kx_S_D3* kx_CD3_sos::takeSurface() {
  kx_S_D3* s = surface_;
  surface_ = nullptr;
  return s;
}

void kx_CD3_sos::releaseSurface() {
  delete surface_;
  surface_ = nullptr;
}

int kx_CD3_sos::evaluate(EvalRequest& request) {
  if (!surface_) return kEvalFailed;
  request.clearResults();
  request.ensureSubRequest();
  EvalRequest* sub = request.subRequest();
  if (!sub) return kEvalFailed;
  const double t = request.parameters()[0];
  // Linear interpolation of the ends: t = 0.25 from (0, 0) to (2, 4) gives (0.5, 1).
  const double uv[2] = {(1.0 - t) * start_[0] + t * end_[0], (1.0 - t) * start_[1] + t * end_[1]};
  sub->setParameters(uv, 2);
  sub->setMode(request.mode());
  std::uint32_t flags = request.flags();
  // The surface's own normal is not wanted; chainRule derives the curve normal from the derivative
  // groups asked for here.
  if (flags & kEvalNormal) flags = (flags & ~kEvalNormal) | kFirstGroup | kSecondGroup;
  sub->addFlags(flags);
  const int r = surface_->evaluate(*sub);
  if (r < 0) return kEvalFailed;
  const int c = chainRule(request, *sub);
  if (c < 0) return kEvalFailed;
  // A degenerate curve result adds 2: a surface result of 1 becomes 3.
  return c > 0 ? (r | 2) : r;
}

int kx_CD3_sos::chainRule(EvalRequest& request, const EvalRequest& sub) const {
  std::uint32_t f = request.flags();
  if (f & kEvalNormal) f |= kFirstGroup | kSecondGroup;
  int result = 0;
  EvalStatus& status = request.statusBlock();
  const double du = delta_[0], dv = delta_[1];
  auto s = [&](int k) { return sub.result(k, 3); };
  if (f & kEvalPoint) {
    vec3Copy(request.result(1, 3), s(1));
    f &= ~kEvalPoint;
  }
  double* c1 = request.result(2, 3);
  if (f & kFirstGroup) {
    // The chain rule for u = u0 + t·du, v = v0 + t·dv gives C' = du·Su + dv·Sv.
    for (int i = 0; i < 3; ++i) c1[i] = du * s(2)[i] + dv * s(3)[i];
    if (vec3Dot(c1, c1) < kDerivativeSqTol) {
      status.flagged |= kFirstGroup;
      result = 1;
    }
    f &= ~kFirstGroup;
  }
  double* c2 = request.result(3, 3);
  if (f & kSecondGroup) {
    // C'' = du²·Suu + dv²·Svv + 2·du·dv·Suv, with sub results 5, 6 and 4 holding Suu, Svv and Suv.
    for (int i = 0; i < 3; ++i) c2[i] = du * du * s(5)[i] + dv * dv * s(6)[i] + 2.0 * du * dv * s(4)[i];
    if (vec3Dot(c2, c2) < kDerivativeSqTol) status.flagged |= kSecondGroup;
    f &= ~kSecondGroup;
  }
  if (f & kEvalNormal) {
    double* n = request.result(0, 3);
    // |c1|²·c2 − (c1·c2)·c1 is c2 without its part along c1, so it is zero on a straight image or
    // when c1 vanishes.
    vec3LinearCombination(vec3Dot(c1, c1), c2, -vec3Dot(c1, c2), c1, n);
    if (vec3NormalizeTol(n, kNormalTol) == 0.0) {
      status.degenerate |= kEvalNormal;
      status.flagged |= kEvalNormal;
      status.general |= 0x10;
      result = 1;
    }
    f &= ~kEvalNormal;
  }
  if (f & kThirdGroup) {
    // Surface vectors 7 to 10: Suuv, Suvv, Suuu, Svvv.
    double* c3 = request.result(4, 3);
    for (int i = 0; i < 3; ++i)
      c3[i] = du * du * du * s(9)[i] + dv * dv * dv * s(10)[i] + 3.0 * du * du * dv * s(7)[i] +
              3.0 * du * dv * dv * s(8)[i];
    if (vec3Dot(c3, c3) < kDerivativeSqTol) status.flagged |= kThirdGroup;
    f &= ~kThirdGroup;
  }
  // Any bit left that no group consumed fails the whole request, even after the other results were
  // written.
  return f ? kEvalBadFlags : result;
}

int kx_CD3_sos::evaluateAt(EvalRequest& request, std::uint32_t flags, double t, const double* limits) {
  const double u = (1.0 - t) * start_[0] + t * end_[0];
  const double v = (1.0 - t) * start_[1] + t * end_[1];
  // At or past an upper limit the evaluation is asked from below: t = 1 with limits[0] = 1 sets
  // the lower-t mode.
  const std::uint32_t mode = (t >= limits[0] ? kEvalModeLowerT : 0u) | (u >= limits[1] ? kEvalModeLowerU : 0u) |
                             (v >= limits[2] ? kEvalModeLowerV : 0u);
  request.setParameters(&t, 1);
  request.setFlags(flags);
  request.setMode(mode);
  return evaluate(request);
}

double kx_CD3_sos::hermiteDeviation(int normalMode, double* split) {
  const double limits[3] = {1.0, std::max(start_[0], end_[0]), std::max(start_[1], end_[1])};
  EvalRequest request;
  double p0[3], d0[3];
  // The request is reused, so the start values are copied before the end evaluation overwrites
  // them.
  if (evaluateAt(request, 0x000E, 0.0, limits) < 0) return -1.0;
  vec3Copy(p0, request.result(1, 3));
  vec3Copy(d0, request.result(2, 3));
  if (evaluateAt(request, 0x000E, 1.0, limits) < 0) return -1.0;
  CurveDeviation dev{};
  if (cubicMaxDeviation(p0, d0, request.result(1, 3), request.result(2, 3), &dev) != 0) return -1.0;
  *split = dev.t;
  if (!normalMode) return vec3Length(dev.e);
  // This is the sub-request that evaluate created inside request, reused for the normal.
  EvalRequest* sub = request.subRequest();
  if (!sub) return -1.0;
  const double uv[2] = {(1.0 - dev.t) * start_[0] + dev.t * end_[0], (1.0 - dev.t) * start_[1] + dev.t * end_[1]};
  // A degenerate normal cannot measure anything: leave the decision to the arc estimate.
  if (surface_->evaluateAt(*sub, kEvalNormal, 0, uv) != 0) return -1.0;
  // Only the part of the deviation vector along the surface normal counts.
  return std::fabs(vec3Dot(sub->result(0, 3), dev.e));
}

double kx_CD3_sos::arcDeviation(int normalMode, int samples) {
  double points[9][3], normals[9][3];
  const double uMax = std::max(start_[0], end_[0]), vMax = std::max(start_[1], end_[1]);
  EvalRequest request;
  double s = 0.0;
  for (int i = 0; i < samples; ++i) {
    const double uv[2] = {(1.0 - s) * start_[0] + s * end_[0], (1.0 - s) * start_[1] + s * end_[1]};
    const std::uint32_t mode = (uv[0] >= uMax ? kEvalModeLowerU : 0u) | (uv[1] >= vMax ? kEvalModeLowerV : 0u);
    const int r = surface_->evaluateAt(request, kEvalNormal | kEvalPoint, mode, uv);
    if (r < 0) return -1.0;
    // The robust evaluation only decides how the sample is counted; its values are used as they are.
    if (r > 0) surface_->evaluateRobust(request);
    vec3Copy(points[i], request.result(1, 3));
    vec3Copy(normals[i], request.result(0, 3));
    // With 5 samples s runs 0, 0.25, 0.5, 0.75, 1.
    s += 1.0 / (samples - 1);
  }
  // Any count other than 5 uses the 9-sample table; the arrays hold 9 samples.
  const int(*triples)[3] = samples == 5 ? kTriples5 : kTriples9;
  double best = 0.0;
  for (int k = 0; k < 7; ++k) {
    const double* a = points[triples[k][0]];
    const int mid = triples[k][1];
    const double* c = points[triples[k][2]];
    const double h = normalMode ? arcDeviationAlongDir(nullptr, nullptr, nullptr, a, points[mid], c, normals[mid])
                                : arcSagitta3Points(nullptr, nullptr, nullptr, a, points[mid], c);
    best = std::max(best, h);
  }
  return best;
}

double kx_CD3_sos::chordDeviation(int normalMode, double* split) {
  if (!surface_) return -1.0;
  double hermiteSplit = 0.5;
  const double hermite = hermiteDeviation(normalMode, &hermiteSplit);
  const int along = surface_->degreeAlongSegment(start_, end_);
  // A polynomial image of degree 3 or less is reproduced by the Hermite cubic.
  if (hermite >= 0.0 && along >= 1 && along <= 3) {
    if (split) *split = hermiteSplit;
    return hermite;
  }
  // The sample count follows the degree along the segment: 5 gives 5 samples, 8 gives 9.
  const double arc = arcDeviation(normalMode, std::abs(along) < 7 ? 5 : 9);
  if (arc < 0.0) return -1.0;
  // The larger estimate wins, so a failed Hermite estimate of -1.0 always yields to a valid arc.
  // The arc gives no worst parameter, so its split is the midpoint.
  if (hermite >= arc) {
    if (split) *split = hermiteSplit;
    return hermite;
  }
  if (split) *split = 0.5;
  return arc;
}

}  // namespace kx
