// The curve along a straight segment of a surface's parameter space: t in [0, 1] runs from a
// start (u, v) to an end (u, v), and point and derivatives are the surface's carried through
// the chain rule. Surface operations build such curves on their stack to box, measure, refine
// and project onto segment images.
#pragma once

#include "model/geo_object.h"

namespace kx {

class kx_CD3_sos : public kx_C_D3 {
 public:
  // Takes the surface (may be null); start and end are span parameters of the surface.
  explicit kx_CD3_sos(kx_S_D3* surface = nullptr, const double* start = nullptr, const double* end = nullptr);
  ~kx_CD3_sos() override;
  kx_CD3_sos(const kx_CD3_sos&) = delete;
  kx_CD3_sos& operator=(const kx_CD3_sos&) = delete;

  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 1}, out); }
  void destroy() override { delete this; }

  // Both ends must be given, else nothing changes.
  void setSegment(const double* start, const double* end);
  // Deletes the surface held before and takes the new one.
  void setSurface(kx_S_D3* surface);
  // Gives the surface back to the caller, who owns it again.
  kx_S_D3* takeSurface();
  void releaseSurface();
  kx_S_D3* surface() const { return surface_; }
  const double* start() const { return start_; }
  const double* end() const { return end_; }

  // The surface's result (0, 1), with 2 added when a curve derivative or the normal is
  // degenerate; -2 without a surface or sub-request, or when the surface or chain rule fails.
  int evaluate(EvalRequest& request) override;
  // Evaluates at t from below at the upper ends: limits = (t end, u maximum, v maximum).
  int evaluateAt(EvalRequest& request, std::uint32_t flags, double t, const double* limits);
  // Deviation of the segment image from its chord, 0 or above, -1.0 on failure; split (optional)
  // receives the parameter at which to split. normalMode measures along the surface normal.
  double chordDeviation(int normalMode, double* split);

 private:
  // Curve results from the surface results of the sub-request: 0, 1 degenerate, -1 a group
  // that has no chain rule here.
  int chainRule(EvalRequest& request, const EvalRequest& sub) const;
  double hermiteDeviation(int normalMode, double* split);
  double arcDeviation(int normalMode, int samples);

  kx_S_D3* surface_ = nullptr;  // owned unless taken back with takeSurface
  double start_[2] = {};
  double end_[2] = {};
  double delta_[2] = {};
  double deltaSq_ = 0;
};

// Lends a surface to a curve for a scope and always takes it back, so that the curve never
// deletes a surface its lender still needs.
class LentSurface {
 public:
  LentSurface(kx_CD3_sos& curve, kx_S_D3* surface) : curve_(curve) { curve_.setSurface(surface); }
  ~LentSurface() { curve_.takeSurface(); }
  LentSurface(const LentSurface&) = delete;
  LentSurface& operator=(const LentSurface&) = delete;

 private:
  kx_CD3_sos& curve_;
};

}  // namespace kx
