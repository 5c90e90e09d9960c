/*
 * Builds and evaluates the NURBS curve of the object model. kx_C_nrb holds the spline structure:
 * counts, degree, the owned knot and weight arrays, and the mapping from extended to stored
 * control indices. kx_CD3_nrb adds the x, y, z arrays, reads points through NetPoints and
 * evaluates one span at a time. evaluate copies the span's knots and points into a per-request
 * NurbsCurveEvalCache, fills a basis table, runs nurbsCurveKernel and rescales the derivatives
 * from knot units to span units. Every mutator bumps the generation, and evaluate compares that
 * generation to decide whether the cached window and results may still be reused.
 */
#include "model/nurbs_curve.h"

#include <cmath>
#include <cstring>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/vec3.h"
#include "model/nurbs_net_internal.h"
#include "nurbs/knot_vector.h"

namespace kx {

namespace {

// Squared-normal length below which the curve normal counts as degenerate.
constexpr double kNormalTol = 1e-12;
// Flag groups of the first to fourth derivative, in the order used by rescaling and the kernel.
constexpr std::uint32_t kFirst = 0x000C, kSecond = 0x0070, kThird = 0x0780, kFourth = 0xF800;

}  // namespace

// --- spline structure -----------------------------------------------------------------------------

kx_C_nrb::~kx_C_nrb() = default;

// The descriptor is checked before anything changes, so a refused descriptor leaves the curve as
// it was.
int kx_C_nrb::setDimensions(std::uint32_t flags, const DirectionDescriptor& d) {
  if (!d.isValid()) return kGeoFailed;
  // The old arrays are freed before the counts change, so no array outlives the sizes it was
  // allocated for.
  releaseKnotsAndWeights();
  reserved_ = 0;
  spanCount = d.spanCount();
  count_ = d.count;
  degree = d.degree;
  extraBefore_ = d.extraBefore;
  extraAfter_ = d.extraAfter;
  emptySpans_ = d.emptySpans;
  bumpGeneration();
  // Only the rational and stored-knot bits are taken from flags; every other bit of the state word
  // is kept.
  stateWord() = (stateWord() & ~(kGeoRational | kGeoKnotsU)) | (flags & (kGeoRational | kGeoKnotsU));
  return kGeoOk;
}

int kx_C_nrb::allocateNet() {
  bumpGeneration();
  if (isRational()) {
    // The count is capped before allocating; a failure leaves neither weights nor knots behind.
    if (count_ > kMaxRationalCurvePoints || count_ < 0) {
      releaseKnotsAndWeights();
      return kGeoFailed;
    }
    weights_ = tryAllocArrayZeroed<double>(static_cast<std::size_t>(count_));
    if (!weights_) {
      releaseKnotsAndWeights();
      return kGeoFailed;
    }
  }
  if (hasKnots()) {
    const int n = knotCount();
    // A knot count of zero or less (negative extended count) is refused instead of allocating an
    // empty array.
    if (n <= 0) {
      releaseKnotsAndWeights();
      return kGeoFailed;
    }
    knots_ = tryAllocArrayZeroed<double>(static_cast<std::size_t>(n));
    if (!knots_) {
      releaseKnotsAndWeights();
      return kGeoFailed;
    }
  }
  return kGeoOk;
}

int kx_C_nrb::setUpNet(std::uint32_t flags, const DirectionDescriptor& d) {
  // Releasing here too keeps the curve free of arrays sized for an earlier structure.
  if (setDimensions(flags, d) != 0) {
    releaseKnotsAndWeights();
    return kGeoFailed;
  }
  return allocateNet();
}

void kx_C_nrb::releaseKnotsAndWeights() {
  bumpGeneration();
  knots_.reset();
  weights_.reset();
}

std::int32_t kx_C_nrb::knotCount() const {
  const int e = extendedCount();
  // Extended count plus degree plus one; for example 4 points, no extras, degree 3 gives 8 knots.
  return e < 0 ? -1 : e + degree + 1;
}

const double* kx_C_nrb::knotPointer(int i) const {
  if (!knots_ || i < 0 || i >= knotCount()) return nullptr;
  return &knots_[static_cast<std::size_t>(i)];
}

int kx_C_nrb::setKnot(int i, double value) {
  if (!knots_ || i < 0 || i >= knotCount()) return kGeoFailed;
  knots_[static_cast<std::size_t>(i)] = value;
  bumpGeneration();
  return kGeoOk;
}

double kx_C_nrb::knotValue(int i) const {
  const int n = knotCount();
  if (i < 0 || i >= n) return -1.0;
  if (knots_) return knots_[static_cast<std::size_t>(i)];
  // Without stored knots the uniform clamped vector is used: for 8 knots of degree 3 that is
  // 0,0,0,0,1,1,1,1.
  return uniformKnot(i, n, degree);
}

int kx_C_nrb::storedIndex(int i) const {
  if (i < 0 || i >= extendedCount() || count_ < 1) return kNetNoIndex;
  const int s = i - extraBefore_;
  // The extended index is shifted by the leading extras and clamped into the stored range; with 2
  // extras before and count 5, index 0 maps to 0 and index 8 maps to 6, clamped to 4.
  return s < 0 ? 0 : (s > count_ - 1 ? count_ - 1 : s);
}

int kx_C_nrb::firstControlIndex(int span) const {
  if (emptySpans_ < 0 || span < 0 || span >= spanCount) return kNetNoIndex;
  // Without empty spans, span s starts at control index s.
  if (emptySpans_ == 0) return span;
  // With empty spans, the first control index is found by stepping over distinct knots from
  // knot[degree], which needs stored knots.
  const double* k = knotPointer(degree);
  if (!k) return kNetNoIndex;
  return knotStepDistinct(k, span);
}

// --- 3-D curve ------------------------------------------------------------------------------------

kx_CD3_nrb::kx_CD3_nrb(std::uint32_t flags, const DirectionDescriptor& d) { setUpNet(flags, d); }

int kx_CD3_nrb::setUpNet(std::uint32_t flags, const DirectionDescriptor& d) {
  // Everything is released first, so a failed set-up always leaves a curve with no arrays.
  releaseNet();
  if (kx_C_nrb::setUpNet(flags, d) != 0 || d.count < 0) {
    releaseNet();
    return kGeoFailed;
  }
  const bool allocated = allocateNetCoordinates(static_cast<std::size_t>(d.count), x_, y_, z_);
  // The coordinate arrays are new storage, so any cached evaluation window is outdated.
  bumpGeneration();
  if (!allocated) {
    releaseNet();
    return kGeoFailed;
  }
  return kGeoOk;
}

void kx_CD3_nrb::releaseNet() {
  bumpGeneration();
  releaseKnotsAndWeights();
  x_.reset();
  y_.reset();
  z_.reset();
}

int kx_CD3_nrb::controlPoint(int i, double* out) const {
  const int s = storedIndex(i);
  const NetPoints net(weights_, x_, y_, z_, isRational());
  if (s < 0 || !net.complete()) return kGeoFailed;
  net.read(static_cast<std::size_t>(s), out);
  return kGeoOk;
}

int kx_CD3_nrb::setControlPoint(int i, const double* values) {
  const NetPoints net(weights_, x_, y_, z_, isRational());
  if (!net.complete()) return kGeoFailed;
  net.write(static_cast<std::size_t>(i), values);
  bumpGeneration();
  return kGeoOk;
}

const double* kx_CD3_nrb::getBuffer(std::uint32_t index) const { return netBuffer(index, weights_, x_, y_, z_); }

int kx_CD3_nrb::setBuffer(std::uint32_t index, double* values) {
  if (!takeNetBuffer(index, values, weights_, x_, y_, z_)) return kGeoFailed;
  bumpGeneration();
  return kGeoOk;
}

// The box covers the degree + 1 control points of the span's window, projected by the weight when
// rational.
int kx_CD3_nrb::spanBox(int span, BoxRef box) {
  const int first = firstControlIndex(span);
  if (first < 0) return kGeoFailed;
  for (int c = 0; c <= degree; ++c) {
    double p[4];
    if (controlPoint(first + c, p) != kGeoOk) return kGeoFailed;
    if (isRational()) {
      // A weight at or below zero cannot be projected, so the box is refused.
      if (!(p[3] > 0.0)) return kGeoFailed;
      for (int k = 0; k < 3; ++k) p[k] /= p[3];
    }
    if (c == 0) {
      vec3Copy(box.min, p);
      vec3Copy(box.max, p);
    } else {
      boxAddPoint(box.min, box.max, p, 3);
    }
  }
  return isRational() ? 1 : 0;
}

// --- evaluation -----------------------------------------------------------------------------------

std::uint32_t nurbsCurveDerivativeOrder(std::uint32_t flags, int* order) {
  // A normal needs the first and second derivatives, so both groups are added to the computed
  // flags.
  const std::uint32_t computed = (flags & kEvalNormal) ? flags | kFirst | kSecond : flags;
  int o = 0;
  if (computed & kFourth)
    o = 4;
  else if (computed & kThird)
    o = 3;
  else if (computed & kSecond)
    o = 2;
  else if (computed & kFirst)
    o = 1;
  *order = o;
  return computed;
}

std::uint32_t nurbsCurveFlagClosure(std::uint32_t f) {
  // A rational derivative of order k is built from every lower derivative and the point, so each
  // group pulls in the ones below it.
  if (f & kFourth) f |= kThird;
  if (f & kThird) f |= kSecond;
  if (f & kEvalNormal)
    f |= 0x007E;
  else if (f & kSecond)
    f |= 0x000E;
  else
    f |= kEvalPoint;
  return f;
}

int rescaleCurveDerivatives(EvalRequest& request, double g) {
  const std::uint32_t f = request.flags();
  if (f & ~kEvalAllFlags) return kEvalBadFlags;
  const std::uint32_t groups[4] = {kFirst, kSecond, kThird, kFourth};
  double scale = 1.0;
  for (int k = 0; k < 4; ++k) {
    // The factor rises by one power of g per group, so group k is multiplied by g^(k+1); with g =
    // 3 the first derivative is scaled by 3 and the second by 9.
    scale *= g;
    if (!(f & groups[k])) continue;
    // Result slot k + 2 holds derivative k + 1; slot 1 is the point and slot 0 the normal.
    double* v = request.result(k + 2, 3);
    for (int i = 0; i < 3; ++i) v[i] *= scale;
  }
  return kGeoOk;
}

namespace {

// Points and derivatives from the windows and the basis table (rows 0..order of interest).
int nurbsCurveKernel(EvalRequest& request, const NurbsCurveEvalCache& c, bool rational,
                     const double (*table)[kBasisTableSize]) {
  std::uint32_t f = request.flags();
  if (f & kEvalNormal) f |= kFirst | kSecond;
  if (rational) f = nurbsCurveFlagClosure(f);
  if (f == 0) return 0;
  const int p = c.order - 1;
  double a[5][3] = {}, w[5] = {};
  int top = 0;
  if (f & kFourth)
    top = 4;
  else if (f & kThird)
    top = 3;
  else if (f & (kSecond | kEvalNormal))
    top = 2;
  else if (f & kFirst)
    top = 1;
  // Rows above the degree are left at zero, because those derivatives of the polynomial numerator
  // vanish.
  for (int d = 0; d <= top && d <= p; ++d) {
    for (int r = 0; r <= p; ++r) {
      const double n = table[d][r];
      a[d][0] += n * c.x[r];
      a[d][1] += n * c.y[r];
      a[d][2] += n * c.z[r];
      if (rational) w[d] += n * c.w[r];
    }
  }
  double* pt = request.result(1, 3);
  double* d1 = request.result(2, 3);
  double* d2 = request.result(3, 3);
  double* d3 = request.result(4, 3);
  double* d4 = request.result(5, 3);
  if (f & kEvalPoint) {
    // For a rational curve the homogeneous sums are divided by the weight sum; each derivative
    // below takes the lower ones from the quotient rule, so the order of these blocks matters.
    for (int i = 0; i < 3; ++i) pt[i] = rational ? a[0][i] / w[0] : a[0][i];
    f &= ~kEvalPoint;
  }
  if (f & kFirst) {
    for (int i = 0; i < 3; ++i) d1[i] = rational ? (a[1][i] - w[1] * pt[i]) / w[0] : a[1][i];
    f &= ~kFirst;
  }
  if (f & kSecond) {
    for (int i = 0; i < 3; ++i) d2[i] = rational ? (a[2][i] - 2 * w[1] * d1[i] - w[2] * pt[i]) / w[0] : a[2][i];
    f &= ~kSecond;
  }
  if (f & kEvalNormal) {
    double* n = request.result(0, 3);
    // The component of the second derivative orthogonal to the first, |d1|²·d2 − (d1·d2)·d1, gives
    // the normal direction.
    vec3LinearCombination(vec3Dot(d1, d1), d2, -vec3Dot(d1, d2), d1, n);
    // A degenerate normal is reported only through the status words; the return value is
    // unaffected.
    if (vec3NormalizeTol(n, kNormalTol) == 0.0) {
      EvalStatus& s = request.statusBlock();
      s.degenerate |= kEvalNormal;
      s.flagged |= kEvalNormal;
      s.general |= 0x10;
    }
    f &= ~kEvalNormal;
  }
  if (f & kThird) {
    for (int i = 0; i < 3; ++i)
      d3[i] = rational ? (a[3][i] - 3 * (w[1] * d2[i] + w[2] * d1[i]) - w[3] * pt[i]) / w[0] : a[3][i];
    f &= ~kThird;
  }
  if (f & kFourth) {
    for (int i = 0; i < 3; ++i)
      d4[i] =
          rational ? (a[4][i] - 4 * (w[1] * d3[i] + w[3] * d1[i]) - 6 * w[2] * d2[i] - w[4] * pt[i]) / w[0] : a[4][i];
    f &= ~kFourth;
  }
  // Each handled group clears its bit, so any bit still set is a flag this kernel does not know.
  return f ? kEvalBadFlags : kGeoOk;
}

}  // namespace

int kx_CD3_nrb::evaluate(EvalRequest& request) {
  // The degree must leave room in the fixed-size basis table.
  if (spanCount < 1 || degree < 1 || degree >= kBasisTableSize - 1) return kEvalFailed;
  auto* cache = static_cast<NurbsCurveEvalCache*>(request.cacheFor(objectId()));
  if (!cache) {
    cache = tryNew<NurbsCurveEvalCache>();
    if (!cache) return kEvalFailed;
    cache->ownerId = objectId();
    cache->generation = generation();
    request.setCache(cache);
  } else if (cache->generation != generation()) {
    // The control points, knots or structure changed since the window was taken.
    cache->invalid |= 1;
    cache->generation = generation();
  }
  request.clearResults();
  const bool lower = request.mode() & kEvalModeLowerT;
  const double t = request.parameters()[0];
  int needed = 0;
  const std::uint32_t flags = request.flags();
  const std::uint32_t computed = nurbsCurveDerivativeOrder(flags, &needed);
  int span = 0;
  double f = 0;
  paramToSpan(t, spanCount, lower ? 1 : 0, &span, &f);
  const bool valid = !(cache->invalid & 1);
  // Same span, same fraction and no flag beyond those already computed: the snapshot answers the
  // request without recomputing.
  if (valid && cache->span == span && cache->fraction == f && (flags & ~cache->computedFlags) == 0) {
    request.statusBlock() = cache->status;
    std::memcpy(request.result(0, 3), cache->results, sizeof cache->results);
    return 0;
  }
  const int p = degree;
  auto fail = [&](int code) {
    cache->invalid |= 1;
    return code;
  };
  // The knot and point window is fetched again only when the span changed or the cache was
  // invalidated.
  if (!(valid && cache->span == span)) {
    const int first = firstControlIndex(span);
    if (first < 0) return fail(kEvalFailed);
    // The window takes 2(p + 1) knots starting at the span's first control index.
    for (int k = 0; k < 2 * (p + 1); ++k) cache->knots[k] = knotValue(first + k);
    for (int c = 0; c <= p; ++c) {
      double q[4];
      if (controlPoint(first + c, q) != kGeoOk) return fail(kEvalFailed);
      cache->x[c] = q[0];
      cache->y[c] = q[1];
      cache->z[c] = q[2];
      cache->w[c] = isRational() ? q[3] : 1.0;
    }
    cache->order = p + 1;
    cache->span = span;
    cache->first = first;
  }
  const double k0 = cache->knots[p], k1 = cache->knots[p + 1];
  // The span fraction f is mapped linearly into the knot interval [k0, k1] of the span.
  const double x = k0 * (1.0 - f) + k1 * f;
  double table[kBasisTableSize][kBasisTableSize];
  if (bsplineBasisDerivsArray(cache->knots, p + 1, p, needed, x, table) != 0) return fail(kEvalFailed);
  ++cache->kernelCalls;
  const int r = nurbsCurveKernel(request, *cache, isRational(), table);
  if (r < 0) return fail(r);
  // Rescaling reads the request flags, so the computed flags are set for it and the caller's flags
  // are restored afterwards.
  request.setFlags(computed);
  // By the chain rule, derivatives in the knot parameter are scaled by powers of (k1 − k0) to
  // become derivatives in the span fraction.
  rescaleCurveDerivatives(request, k1 - k0);
  request.setFlags(flags);
  cache->status = request.statusBlock();
  std::memcpy(cache->results, request.result(0, 3), sizeof cache->results);
  cache->computedFlags = computed;
  cache->fraction = f;
  cache->invalid &= ~1u;
  return r;
}

}  // namespace kx
