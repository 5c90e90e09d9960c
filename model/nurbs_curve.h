// NURBS curves of the object model: the spline structure (counts, degree, knots, weights) and
// the 3-D curve with its control points, evaluated in span parameters up to fourth order.
#pragma once

#include <cstdint>
#include <memory>

#include "model/geo_object.h"
#include "nurbs/bspline_basis.h"

namespace kx {

inline constexpr std::int32_t kMaxRationalCurvePoints = 1000000;

class kx_C_nrb : public virtual kx_C {
 public:
  kx_C_nrb() = default;
  ~kx_C_nrb() override;
  kx_C_nrb(const kx_C_nrb&) = delete;
  kx_C_nrb& operator=(const kx_C_nrb&) = delete;

  // Read access to the net arrays; writes go through the mutators, which bump the generation.
  virtual int setBuffer(std::uint32_t /*index*/, double* /*values*/) { return kGeoFailed; }
  virtual const double* getBuffer(std::uint32_t /*index*/) const { return nullptr; }

  // flags: 0x1 rational, 0x2 knot vector stored. kGeoOk, or kGeoFailed for a refused descriptor (nothing
  // changed).
  int setDimensions(std::uint32_t flags, const DirectionDescriptor& d);
  // Weights and knots as the flags ask: kGeoOk, or kGeoFailed with both released.
  int allocateNet();
  int setUpNet(std::uint32_t flags, const DirectionDescriptor& d);
  void releaseKnotsAndWeights();

  bool isRational() const { return stateWord() & kGeoRational; }
  bool hasKnots() const { return stateWord() & kGeoKnotsU; }
  std::int32_t count() const { return count_; }
  std::int32_t extendedCount() const { return count_ + extraBefore_ + extraAfter_; }
  std::int32_t knotCount() const;  // -1 for a negative extended count
  const double* knotPointer(int i) const;
  int setKnot(int i, double value);  // stored knot i: kGeoOk, or kGeoFailed without stored knots or i outside
  double knotValue(int i) const;     // -1.0 outside [0, knot count)
  int storedIndex(int i) const;      // kNetNoIndex outside the extended range
  int firstControlIndex(int span) const;
  const double* weights() const { return weights_.get(); }

 protected:
  std::unique_ptr<double[]> weights_;  // owned; null unless rational

 private:
  std::int32_t reserved_ = 0;
  std::int32_t count_ = 0;
  std::int32_t extraBefore_ = 0;
  std::int32_t extraAfter_ = 0;
  std::int32_t emptySpans_ = 0;
  std::unique_ptr<double[]> knots_;  // owned; null when the knots are implicit and uniform
};

// The evaluation cache of a NURBS curve, owned by the request.
struct NurbsCurveEvalCache : EvalCache {
  std::uint32_t invalid = 1;  // bit 0: nothing may be reused
  EvalStatus status;          // snapshot of the last successful evaluation
  double results[kEvalResultDoubles] = {};
  std::uint32_t computedFlags = 0;  // request flags plus the normal's groups; all rescaled
  double fraction = 0;
  int order = 0;
  int span = -1;
  int first = -1;
  double knots[2 * kBasisTableSize] = {};
  double w[kBasisTableSize] = {};
  double x[kBasisTableSize] = {};
  double y[kBasisTableSize] = {};
  double z[kBasisTableSize] = {};
  int kernelCalls = 0;  // evaluations not answered from the snapshot (read by tests)
};

class kx_CD3_nrb : public kx_C_nrb, public kx_C_D3 {
 public:
  kx_CD3_nrb() = default;
  // Sets up the net; the constructor reports nothing: after a failure the curve has no arrays.
  kx_CD3_nrb(std::uint32_t flags, const DirectionDescriptor& d);
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 1}, out); }
  void destroy() override { delete this; }

  int setUpNet(std::uint32_t flags, const DirectionDescriptor& d);  // kGeoOk, or kGeoFailed with everything released
  void releaseNet();
  // x, y, z (homogeneous) and the weight when rational, of extended index i: kGeoOk, or kGeoFailed.
  int controlPoint(int i, double* out) const;
  // Stores x, y, z (and the weight when rational) at stored index i: kGeoOk, or kGeoFailed without arrays.
  int setControlPoint(int i, const double* values);
  const double* getBuffer(std::uint32_t index) const override;
  int setBuffer(std::uint32_t index, double* values) override;  // takes the array; kGeoFailed for index > 3

  // kGeoOk, 1 (a degenerate normal is reported in the status words only; the result stays 0),
  // kEvalBadFlags for flags above 0xFFFF, kEvalFailed for a curve without spans or a failed window
  // or basis.
  int evaluate(EvalRequest& request) override;
  // Box of the span's control points: kGeoOk, 1 for a rational net, kGeoFailed on failure or a weight
  // <= 0.
  int spanBox(int span, BoxRef box) override;

 private:
  std::unique_ptr<double[]> x_, y_, z_;  // owned, count values each
};

// Computed flags of a request (the normal adds both derivative groups) and the highest
// derivative order they need.
std::uint32_t nurbsCurveDerivativeOrder(std::uint32_t flags, int* order);
// The groups a rational quotient needs besides the requested ones.
std::uint32_t nurbsCurveFlagClosure(std::uint32_t flags);
// Multiplies the derivative vectors present in the request flags by g^order: kGeoOk, or
// kEvalBadFlags for a flag above 0xFFFF.
int rescaleCurveDerivatives(EvalRequest& request, double g);

}  // namespace kx
