/*
 * Builds the NURBS surface of the object model. kx_S_nrb holds the spline structure in two
 * directions: counts, degrees, extras, empty spans, and owned knot and weight arrays. It also maps
 * between knot and span parameters and lists span breaks. kx_SD3_nrb adds the x, y, z arrays,
 * stored with u running fastest at index i + countU·j, and builds patch boxes, control-row curves
 * and the breaks that survive a geometric continuity check. As in the curve, each mutator bumps
 * the generation.
 */
#include "model/nurbs_surface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/box.h"
#include "geom/vec3.h"
#include "model/nurbs_net_internal.h"
#include "nurbs/knot_vector.h"

namespace kx {

namespace {

// Callbacks that let knotParamToSpanCoord and spanCoordToKnotParam read this surface's knots
// through a void pointer.
double knotU(const void* s, int i) { return static_cast<const kx_S_nrb*>(s)->knotValueU(i); }
double knotV(const void* s, int i) { return static_cast<const kx_S_nrb*>(s)->knotValueV(i); }

}  // namespace

// --- spline structure -----------------------------------------------------------------------------

kx_S_nrb::~kx_S_nrb() = default;

// Only counts and extras are reset here; degrees and span counts are reset by clearNet.
void kx_S_nrb::clearSpline() {
  bumpGeneration();
  reservedNet_ = 0;
  countU_ = countV_ = 0;
  extraBeforeU_ = extraAfterU_ = emptySpansU_ = 0;
  extraBeforeV_ = extraAfterV_ = emptySpansV_ = 0;
}

int kx_S_nrb::setDimensions(std::uint32_t flags, const DirectionDescriptor& u, const DirectionDescriptor& v) {
  // Both descriptors are checked before anything is released, so a refusal changes nothing.
  if (!u.isValid() || !v.isValid()) return 1;
  // The old knots and weights are freed before the counts they were sized for are replaced.
  releaseNet();
  clearSpline();
  countU_ = u.count;
  countV_ = v.count;
  extraBeforeU_ = u.extraBefore;
  extraAfterU_ = u.extraAfter;
  emptySpansU_ = u.emptySpans;
  extraBeforeV_ = v.extraBefore;
  extraAfterV_ = v.extraAfter;
  emptySpansV_ = v.emptySpans;
  bumpGeneration();
  degreeU = u.degree;
  degreeV = v.degree;
  spansU = u.spanCount();
  spansV = v.spanCount();
  stateWord() = (stateWord() & ~kGeoNetBits) | (flags & kGeoNetBits);
  return 0;
}

int kx_S_nrb::allocateNet() {
  bumpGeneration();
  // The product is taken in 64 bits, so two large counts cannot overflow before the comparison
  // with the cap.
  const std::int64_t points = static_cast<std::int64_t>(countU_) * countV_;
  auto failed = [this] {
    releaseNet();
    return kGeoFailed;
  };
  if (countU_ < 0 || countV_ < 0 || points > kMaxSurfaceNetPoints) return failed();
  if (isRational()) {
    weights_ = tryAllocArrayZeroed<double>(static_cast<std::size_t>(points));
    if (!weights_) return failed();
  }
  if (hasKnotsU()) {
    // A negative knot count is allocated as zero and then refused by the check that follows.
    knotsU_ = tryAllocArrayZeroed<double>(static_cast<std::size_t>(std::max(knotCountU(), 0)));
    if (!knotsU_ || knotCountU() <= 0) return failed();
  }
  if (hasKnotsV()) {
    knotsV_ = tryAllocArrayZeroed<double>(static_cast<std::size_t>(std::max(knotCountV(), 0)));
    if (!knotsV_ || knotCountV() <= 0) return failed();
  }
  return kGeoOk;
}

// A failure in either step leaves the surface with no knots or weights.
int kx_S_nrb::setUpNet(std::uint32_t flags, const DirectionDescriptor& u, const DirectionDescriptor& v) {
  if (setDimensions(flags, u, v) != 0) {
    releaseNet();
    return kGeoFailed;
  }
  return allocateNet();
}

void kx_S_nrb::releaseNet() {
  bumpGeneration();
  knotsU_.reset();
  knotsV_.reset();
  weights_.reset();
}

void kx_S_nrb::counts(std::int32_t* out) const {
  out[0] = countU_;
  out[1] = countV_;
}

void kx_S_nrb::extendedCounts(std::int32_t* out) const {
  out[0] = extendedCountU();
  out[1] = extendedCountV();
}

void kx_S_nrb::knotCounts(std::int32_t* out) const {
  out[0] = knotCountU();
  out[1] = knotCountV();
}

std::int32_t kx_S_nrb::extrasU(std::int32_t* pair) const {
  if (pair) {
    pair[0] = extraBeforeU_;
    pair[1] = extraAfterU_;
  }
  // The return value is the total number of extras in u; the pair is filled only when given.
  return extraBeforeU_ + extraAfterU_;
}

std::int32_t kx_S_nrb::extrasV(std::int32_t* pair) const {
  if (pair) {
    pair[0] = extraBeforeV_;
    pair[1] = extraAfterV_;
  }
  return extraBeforeV_ + extraAfterV_;
}

void kx_S_nrb::emptySpans(std::int32_t* out) const {
  out[0] = emptySpansU_;
  out[1] = emptySpansV_;
}

const double* kx_S_nrb::knotPointerU(int i) const {
  if (!knotsU_ || i < 0 || i >= knotCountU()) return nullptr;
  return &knotsU_[static_cast<std::size_t>(i)];
}

const double* kx_S_nrb::knotPointerV(int i) const {
  if (!knotsV_ || i < 0 || i >= knotCountV()) return nullptr;
  return &knotsV_[static_cast<std::size_t>(i)];
}

int kx_S_nrb::setKnotU(int i, double value) {
  if (!knotsU_ || i < 0 || i >= knotCountU()) return kGeoFailed;
  knotsU_[static_cast<std::size_t>(i)] = value;
  bumpGeneration();
  return kGeoOk;
}

int kx_S_nrb::setKnotV(int i, double value) {
  if (!knotsV_ || i < 0 || i >= knotCountV()) return kGeoFailed;
  knotsV_[static_cast<std::size_t>(i)] = value;
  bumpGeneration();
  return kGeoOk;
}

double kx_S_nrb::knotValueU(int i) const {
  if (i < 0 || i >= knotCountU()) return -1.0;
  return knotsU_ ? knotsU_[static_cast<std::size_t>(i)] : uniformKnot(i, knotCountU(), degreeU);
}

double kx_S_nrb::knotValueV(int i) const {
  if (i < 0 || i >= knotCountV()) return -1.0;
  return knotsV_ ? knotsV_[static_cast<std::size_t>(i)] : uniformKnot(i, knotCountV(), degreeV);
}

int kx_S_nrb::firstControlIndexU(int patch) const {
  if (emptySpansU_ < 0 || patch < 0 || patch >= spansU) return kNetNoIndex;
  if (emptySpansU_ == 0) return patch;
  const double* k = knotPointerU(degreeU);
  // Without stored knots this returns -1 rather than kNetNoIndex.
  return k ? knotStepDistinct(k, patch) : -1;
}

int kx_S_nrb::firstControlIndexV(int patch) const {
  if (emptySpansV_ < 0 || patch < 0 || patch >= spansV) return kNetNoIndex;
  if (emptySpansV_ == 0) return patch;
  const double* k = knotPointerV(degreeV);
  return k ? knotStepDistinct(k, patch) : -1;
}

DirectionDescriptor kx_S_nrb::descriptorU() const {
  return {countU_, degreeU, extraBeforeU_, extraAfterU_, emptySpansU_};
}

DirectionDescriptor kx_S_nrb::descriptorV() const {
  return {countV_, degreeV, extraBeforeV_, extraAfterV_, emptySpansV_};
}

int kx_S_nrb::knotToSpanParameters(const double* in, std::uint32_t sideMask, double* out, double* scale) {
  double du = 0, dv = 0;
  // Bit 0 of sideMask picks the side for u and bit 1 for v; a negative coordinate in either
  // direction makes the result kGeoFailed, though out is still written.
  const double u = knotParamToSpanCoord(knotU, this, knotCountU(), degreeU, in[0], (sideMask & 1) ? 1 : 0, &du);
  const double v = knotParamToSpanCoord(knotV, this, knotCountV(), degreeV, in[1], (sideMask & 2) ? 1 : 0, &dv);
  out[0] = u;
  out[1] = v;
  if (scale) {
    scale[0] = du;
    scale[1] = dv;
  }
  return (u < 0.0 || v < 0.0) ? kGeoFailed : kGeoOk;
}

int kx_S_nrb::spanToKnotParameters(const double* in, std::uint32_t sideMask, double* out, double* scale) {
  if (in[0] < 0.0 || in[1] < 0.0) return kGeoFailed;
  double du = 0, dv = 0;
  // The inputs are copied first so that out may alias in.
  const double u = in[0], v = in[1];  // in and out may be the same point
  out[0] = spanCoordToKnotParam(knotU, this, knotCountU(), degreeU, u, (sideMask & 1) ? 1 : 0, &du);
  out[1] = spanCoordToKnotParam(knotV, this, knotCountV(), degreeV, v, (sideMask & 2) ? 1 : 0, &dv);
  if (scale) {
    scale[0] = du;
    scale[1] = dv;
  }
  return kGeoOk;
}

// The caller owns the array left in *out, allocated with new[]; the return value is the number of
// entries and 0 means none.
int kx_S_nrb::breaks(int dir, int level, std::int32_t** out) const {
  if (!out) return kGeoFailed;
  *out = nullptr;
  const double* knots = dir == 0 ? knotsU_.get() : knotsV_.get();
  const int degree = dir == 0 ? degreeU : degreeV;
  const int spans = dir == 0 ? spansU : spansV;
  std::vector<std::int32_t> list;
  if (knots) {
    std::unique_ptr<int[]> found;
    const int n = knotBreakIndices(knots, dir == 0 ? knotCountU() : knotCountV(), degree + 1, level, &found);
    if (n < 0) return kGeoFailed;
    list.assign(found.get(), found.get() + n);
  } else {
    // Implicit uniform knots: a negative level gives no breaks, a level below the degree only the
    // two ends, otherwise every span boundary; 3 spans at a level of at least the degree give 0,
    // 1, 2, 3.
    if (level < 0) return 0;
    if (spans < 1) return kGeoFailed;
    if (level < degree) {
      list = {0, spans};
    } else {
      for (int i = 0; i <= spans; ++i) list.push_back(i);
    }
  }
  if (list.empty()) return 0;
  auto* array = new (std::nothrow) std::int32_t[list.size()];
  if (!array) return kGeoFailed;
  std::copy(list.begin(), list.end(), array);
  *out = array;
  return static_cast<int>(list.size());
}

int kx_S_nrb::getBreaksU(int level, std::int32_t** out) { return breaks(0, level, out); }
int kx_S_nrb::getBreaksV(int level, std::int32_t** out) { return breaks(1, level, out); }

// --- 3-D net --------------------------------------------------------------------------------------

int kx_SD3_nrb::setUpNet(std::uint32_t flags, const DirectionDescriptor& u, const DirectionDescriptor& v) {
  // Mask 3 releases both the coordinates and the spline arrays, so a failure never leaves part of
  // an old net behind.
  releaseBuffers(3);
  if (kx_S_nrb::setUpNet(flags, u, v) != 0) {
    releaseBuffers(3);
    return kGeoFailed;
  }
  // The point count is rechecked in 64 bits before it is used as the coordinate array size.
  const std::int64_t points = static_cast<std::int64_t>(countU_) * countV_;
  if (points > kMaxSurfaceNetPoints) {
    releaseBuffers(3);
    return kGeoFailed;
  }
  const bool allocated = allocateNetCoordinates(static_cast<std::size_t>(points), x_, y_, z_);
  bumpGeneration();
  if (!allocated) {
    releaseBuffers(3);
    return kGeoFailed;
  }
  return kGeoOk;
}

// Bit 0 of the mask releases the coordinates, bit 1 the knots and weights.
void kx_SD3_nrb::releaseBuffers(std::uint32_t mask) {
  bumpGeneration();
  if (mask & 1) {
    x_.reset();
    y_.reset();
    z_.reset();
  }
  if (mask & 2) releaseNet();
}

void kx_SD3_nrb::clearNet() {
  bumpGeneration();
  // Ownership is held by the members, so whatever is left is freed rather than dropped.
  x_.reset();
  y_.reset();
  z_.reset();
  releaseNet();
  clearSpline();
  reserved = tag = spansU = spansV = degreeU = degreeV = 0;
}

int kx_SD3_nrb::storedControlPoint(int i, int j, double* out) const {
  const NetPoints net(weights_, x_, y_, z_, isRational());
  if (i < 0 || i >= countU_ || j < 0 || j >= countV_ || !net.complete()) return kGeoFailed;
  // Stored points are laid out u fastest: with countU = 4, point (1, 2) sits at 1 + 4·2 = 9.
  net.read(static_cast<std::size_t>(i) + static_cast<std::size_t>(countU_) * static_cast<std::size_t>(j), out);
  return kGeoOk;
}

int kx_SD3_nrb::controlPoint(int i, int j, double* out) const {
  // Extended indices are mapped to stored ones first; either mapping failing refuses the read.
  const int si = storedIndexU(i), sj = storedIndexV(j);
  if (si < 0 || sj < 0) return kGeoFailed;
  return storedControlPoint(si, sj, out);
}

int kx_SD3_nrb::setStoredControlPoint(int i, int j, const double* values) {
  const NetPoints net(weights_, x_, y_, z_, isRational());
  if (i < 0 || i >= countU_ || j < 0 || j >= countV_ || !net.complete()) return kGeoFailed;
  net.write(static_cast<std::size_t>(i) + static_cast<std::size_t>(countU_) * static_cast<std::size_t>(j), values);
  bumpGeneration();
  return kGeoOk;
}

const double* kx_SD3_nrb::getBuffer(std::uint32_t index) const { return netBuffer(index, weights_, x_, y_, z_); }

int kx_SD3_nrb::setBuffer(std::uint32_t index, double* values) {
  if (!takeNetBuffer(index, values, weights_, x_, y_, z_)) return kGeoFailed;
  bumpGeneration();
  return kGeoOk;
}

int kx_SD3_nrb::patchBox(const std::int32_t* patch, BoxRef box) {
  const int i0 = firstControlIndexU(patch[0]);
  const int j0 = firstControlIndexV(patch[1]);
  if (i0 < 0 || j0 < 0) return kPatchOutside;
  const bool rational = isRational();
  if (!NetPoints(weights_, x_, y_, z_, rational).complete()) return kPatchOutside;
  // Stored indices grow with the extended ones: the patch's last row and column decide for all of them.
  if (storedIndexU(i0 + degreeU) < 0 || storedIndexV(j0 + degreeV) < 0) return kPatchOutside;
  // One pass over the patch's points (the closest-point search asks for every patch's box per query):
  // the box of the projected points, and for rational nets the homogeneous box too, which stands in when a
  // weight is at or below zero.
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  double hlo[4] = {0.0, 0.0, 0.0, 0.0}, hhi[4] = {0.0, 0.0, 0.0, 0.0};
  bool first = true;
  bool weightless = false;
  for (int b = 0; b <= degreeV; ++b) {
    const std::size_t col = static_cast<std::size_t>(storedIndexV(j0 + b)) * static_cast<std::size_t>(countU_);
    for (int a = 0; a <= degreeU; ++a) {
      const std::size_t k = static_cast<std::size_t>(storedIndexU(i0 + a)) + col;
      double p[4] = {x_[k], y_[k], z_[k], rational ? weights_[k] : 1.0};
      if (rational) {
        if (first) {
          std::memcpy(hlo, p, sizeof hlo);
          std::memcpy(hhi, p, sizeof hhi);
        } else {
          boxAddPoint(hlo, hhi, p, 4);
        }
        // Once a weight is at or below zero, the projected box is no longer grown, and the
        // homogeneous box gives the result at the end.
        weightless = weightless || !(p[3] > 0.0);
        if (!weightless)
          for (int c = 0; c < 3; ++c) p[c] /= p[3];
      }
      if (first) {
        vec3Copy(lo, p);
        vec3Copy(hi, p);
      } else if (!weightless) {
        boxAddPoint(lo, hi, p, 3);
      }
      first = false;
    }
  }
  if (!weightless) {
    vec3Copy(box.min, lo);
    vec3Copy(box.max, hi);
    // A box of projected points returns 1 for a rational net and 0 otherwise.
    return rational ? 1 : 0;
  }
  return boxOfHomogeneousBox(MinMaxBox{hlo, hhi}, MinMaxBox{box.min, box.max}) == kBoxOk ? kGeoOk : kGeoFailed;
}

int kx_SD3_nrb::patchBoxClamped(const std::int32_t* patch, BoxRef box) {
  // Patch indices are clamped into range; with spansU = 3 a u index of 7 becomes 2, and with no
  // spans it becomes 0.
  const std::int32_t p[2] = {std::clamp(patch[0], 0, std::max(spansU - 1, 0)),
                             std::clamp(patch[1], 0, std::max(spansV - 1, 0))};
  return patchBox(p, box);
}

std::unique_ptr<kx_CD3_nrb> kx_SD3_nrb::controlCurve(int dir, int index) const {
  // The curve takes the direction's descriptor, rationality and knots. Flag 1 marks a rational
  // curve and flag 2 stored knots, the bits kx_C_nrb::setDimensions reads.
  const DirectionDescriptor d = dir == 0 ? descriptorU() : descriptorV();
  const bool storedKnots = dir == 0 ? hasKnotsU() : hasKnotsV();
  const std::uint32_t flags = (isRational() ? 1u : 0u) | (storedKnots ? 2u : 0u);
  std::unique_ptr<kx_CD3_nrb> curve(tryNew<kx_CD3_nrb>());
  if (!curve || curve->setUpNet(flags, d) != 0) return nullptr;
  for (int k = 0; k < d.count; ++k) {
    double p[4];
    // For dir 0 the curve runs along u at row index; for dir 1 it runs along v at column index.
    const int r = dir == 0 ? storedControlPoint(k, index, p) : storedControlPoint(index, k, p);
    if (r != 0 || curve->setControlPoint(k, p) != 0) return nullptr;
  }
  if (storedKnots) {
    const int n = dir == 0 ? knotCountU() : knotCountV();
    for (int k = 0; k < n; ++k) curve->setKnot(k, dir == 0 ? knotValueU(k) : knotValueV(k));
  }
  return curve;
}

std::unique_ptr<kx_CD3_nrb> kx_SD3_nrb::controlRowCurveU(int j) const { return controlCurve(0, j); }
std::unique_ptr<kx_CD3_nrb> kx_SD3_nrb::controlRowCurveV(int i) const { return controlCurve(1, i); }

int kx_SD3_nrb::geometricBreaks(int dir, int level, std::int32_t** out, double distanceTol, double angleTol) {
  const int n = dir == 0 ? getBreaksU(level, out) : getBreaksV(level, out);
  // Fewer than two breaks is a failure; any array already returned is freed and *out nulled.
  if (n < 2) {
    if (out && *out) {
      delete[] * out;
      *out = nullptr;
    }
    return kGeoFailed;
  }
  // Only the two ends: nothing to test.
  if (n == 2) return n;
  std::int32_t* br = *out;
  std::vector<char> marked(static_cast<std::size_t>(n), 0);
  // The end breaks are always kept; an interior break is kept once any control curve reports
  // continuityAt == 0 there.
  marked.front() = marked.back() = 1;
  int unmarked = n - 2;
  // Each control curve in u is one v row, so dir 0 walks countV rows.
  const int rows = dir == 0 ? countV_ : countU_;
  auto fail = [&] {
    delete[] br;
    *out = nullptr;
    return kGeoFailed;
  };
  // The walk stops early once every interior break is kept.
  for (int row = 0; row < rows && unmarked > 0; ++row) {
    std::unique_ptr<kx_CD3_nrb> curve = controlCurve(dir, row);
    if (!curve) return fail();
    for (int k = 1; k < n - 1; ++k) {
      if (marked[static_cast<std::size_t>(k)]) continue;
      if (curve->continuityAt(level, br[k], distanceTol, angleTol) == 0) {
        marked[static_cast<std::size_t>(k)] = 1;
        --unmarked;
      }
    }
  }
  // With every break kept, the array from the parametric breaks is returned unchanged.
  if (unmarked == 0) return n;
  const int kept = n - unmarked;
  auto* array = new (std::nothrow) std::int32_t[static_cast<std::size_t>(kept)];
  if (!array) return fail();
  int m = 0;
  for (int k = 0; k < n; ++k)
    if (marked[static_cast<std::size_t>(k)]) array[m++] = br[k];
  // The kept breaks go into a new compact array, in their original order; the old one is freed and
  // the caller owns the new one.
  delete[] br;
  *out = array;
  return kept;
}

int kx_SD3_nrb::getGeometricBreaksU(int level, std::int32_t** out, double distanceTol, double angleTol) {
  return geometricBreaks(0, level, out, distanceTol, angleTol);
}

int kx_SD3_nrb::getGeometricBreaksV(int level, std::int32_t** out, double distanceTol, double angleTol) {
  return geometricBreaks(1, level, out, distanceTol, angleTol);
}

}  // namespace kx
