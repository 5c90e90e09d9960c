// The NURBS surface of the object model: the spline structure of both directions (counts,
// degrees, knots, weights) and the 3-D control net, addressed in span parameters. Storage is
// homogeneous for rational nets, u index fastest; extended indices repeat the first and last
// stored points.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "model/geo_object.h"
#include "model/nurbs_curve.h"
#include "nurbs/surface_record.h"

namespace kx {

inline constexpr std::int64_t kMaxSurfaceNetPoints = 4000000;

class kx_S_nrb : public virtual kx_S {
 public:
  kx_S_nrb() = default;
  ~kx_S_nrb() override;
  kx_S_nrb(const kx_S_nrb&) = delete;
  kx_S_nrb& operator=(const kx_S_nrb&) = delete;

  // Read access to the net arrays; writes go through the mutators, which bump the generation.
  virtual const double* getBuffer(std::uint32_t /*index*/) const { return nullptr; }
  virtual int setBuffer(std::uint32_t /*index*/, double* /*values*/) { return kGeoFailed; }

  // flags: 0x1 rational, 0x2 u knots stored, 0x4 v knots stored. 0, or 1 for a refused
  // descriptor (nothing changed).
  int setDimensions(std::uint32_t flags, const DirectionDescriptor& u, const DirectionDescriptor& v);
  // Weights and knots as the flags ask: kGeoOk, or kGeoFailed (above the point limit or without memory)
  // with all released.
  int allocateNet();
  int setUpNet(std::uint32_t flags, const DirectionDescriptor& u, const DirectionDescriptor& v);
  void releaseNet();  // knots and weights

  void counts(std::int32_t* out) const;
  void extendedCounts(std::int32_t* out) const;
  void knotCounts(std::int32_t* out) const;
  std::int32_t knotCountU() const { return extendedCountU() + degreeU + 1; }
  std::int32_t knotCountV() const { return extendedCountV() + degreeV + 1; }
  std::int32_t extendedCountU() const { return countU_ + extraBeforeU_ + extraAfterU_; }
  std::int32_t extendedCountV() const { return countV_ + extraBeforeV_ + extraAfterV_; }
  std::int32_t extrasU(std::int32_t* pair) const;  // the pair (before, after) and their sum
  std::int32_t extrasV(std::int32_t* pair) const;
  void emptySpans(std::int32_t* out) const;
  const double* knotPointerU(int i) const;
  const double* knotPointerV(int i) const;
  // Stores stored knot i: kGeoOk, or kGeoFailed without stored knots or for i outside.
  int setKnotU(int i, double value);
  int setKnotV(int i, double value);
  double knotValueU(int i) const;  // stored or uniform; -1.0 outside
  double knotValueV(int i) const;
  // kNetNoIndex outside the extended range (inline: the evaluator maps a window's rows with them).
  int storedIndexU(int i) const { return storedIndex(i, extendedCountU(), extraBeforeU_, countU_); }
  int storedIndexV(int i) const { return storedIndex(i, extendedCountV(), extraBeforeV_, countV_); }
  int firstControlIndexU(int patch) const;  // kNetNoIndex outside the spans or without the knots needed
  int firstControlIndexV(int patch) const;
  DirectionDescriptor descriptorU() const;
  DirectionDescriptor descriptorV() const;

  // Knot values to span parameters and back, each direction on its own; side mask bit 0x1
  // takes the span below a knot in u, 0x2 in v; scale (optional) receives ds/dt or dt/ds.
  // kGeoOk, or kGeoFailed for a negative output (knot to span) or input (span to knot).
  int knotToSpanParameters(const double* in, std::uint32_t sideMask, double* out, double* scale) override;
  int spanToKnotParameters(const double* in, std::uint32_t sideMask, double* out, double* scale) override;

  // Span-boundary indices of a level in a new array (delete[]): the count; kGeoFailed on failure.
  int getBreaksU(int level, std::int32_t** out) override;
  int getBreaksV(int level, std::int32_t** out) override;

 protected:
  void clearSpline();  // zeroes the fields without freeing

  std::int32_t countU_ = 0, countV_ = 0;
  std::unique_ptr<double[]> weights_;  // owned; null unless rational

 private:
  int breaks(int dir, int level, std::int32_t** out) const;
  // Extended index i to stored index: extra indices repeat the first and last stored points.
  static int storedIndex(int i, int extended, int before, int count) {
    if (i < 0 || i >= extended || count < 1) return kNetNoIndex;
    const int s = i - before;
    return s < 0 ? 0 : (s > count - 1 ? count - 1 : s);
  }

  std::int32_t reservedNet_ = 0;
  std::int32_t extraBeforeU_ = 0, extraAfterU_ = 0, emptySpansU_ = 0;
  std::int32_t extraBeforeV_ = 0, extraAfterV_ = 0, emptySpansV_ = 0;
  std::unique_ptr<double[]> knotsU_, knotsV_;  // owned; null when implicit and uniform
};

class kx_SD3_nrb : public kx_S_D3, public kx_S_nrb {
 public:
  kx_SD3_nrb() = default;
  // Interpolates a grid of d coordinate arrays (m rows of n values each; u along a row);
  // methods u, v and end codes u start, u end, v start, v end as for grid interpolation. The
  // fourth array of d = 4 holds weights. Status kGeoOk; 1 for d outside 1..4 or m, n below 1;
  // kGeoFailed.
  kx_SD3_nrb(const double* const* grid, int dim, int m, int n, const std::int32_t* methods, const std::int32_t* ends,
             int* status);
  // From a parsed surface object (knot parameters); its trim loops become the region. kGeoOk or kGeoFailed.
  kx_SD3_nrb(const SurfaceRecord* record, int* status);
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 2}, out); }
  void destroy() override { delete this; }

  int setUpNet(std::uint32_t flags, const DirectionDescriptor& u, const DirectionDescriptor& v);
  // Bit 1 frees x, y, z; bit 2 knots and weights.
  void releaseBuffers(std::uint32_t mask);
  void clearNet();  // zeroes the net fields; arrays still held are freed
  int setUpFromGrid(const double* const* grid, int dim, int m, int n, const std::int32_t* methods,
                    const std::int32_t* ends);
  int setUpFromRecord(const SurfaceRecord* record);

  // Every "oBsplSrf" object of the file as a new surface, in file order; count -1 and null
  // when any of them fails (nothing is kept then).
  RefNode* readFile(const char* name, std::int32_t* count) override;
  // One exchange-format object: the number of control points written, or kGeoFailed (what was
  // written before a failure stays). A surface with an empty region is refused before writing.
  int write(std::FILE* out) override;
  int writeFile(const char* name) override;
  int writeUntrimmed(std::FILE* out) override;  // the region is kept by the surface
  int writeFileUntrimmed(const char* name) override;

  // Point, unit normal and derivatives up to fourth order in span parameters: 0, 1 when a
  // requested result is degenerate (marked in the status words), kEvalBadFlags for a flag above
  // 0x8000, kEvalFailed for a surface without spans or a failed step. Results beyond the requested ones may be
  // filled too (those only the rational closure needed stay in knot scale).
  int evaluate(EvalRequest& request) override;

  // x, y, z (homogeneous) and the weight when rational at extended index (i, j): kGeoOk, or kGeoFailed.
  int controlPoint(int i, int j, double* out) const;
  // The same by stored index, without the extra-point mapping.
  int storedControlPoint(int i, int j, double* out) const;
  int setStoredControlPoint(int i, int j, const double* values);
  const double* getBuffer(std::uint32_t index) const override;
  int setBuffer(std::uint32_t index, double* values) override;  // takes the array; kGeoFailed for index > 3

  // Box of the patch's control points: kGeoOk, 1 for a rational net, kPatchOutside for a patch
  // outside; with a weight <= 0 the box of the homogeneous net: kGeoOk, or kGeoFailed when that
  // fails too.
  static constexpr int kPatchOutside = -2;
  int patchBox(const std::int32_t* patch, BoxRef box) override;
  int patchBoxClamped(const std::int32_t* patch, BoxRef box) override;
  // Breaks of the level where some control-row curve is discontinuous: the count; kGeoFailed on failure.
  int getGeometricBreaksU(int level, std::int32_t** out, double distanceTol, double angleTol) override;
  int getGeometricBreaksV(int level, std::int32_t** out, double distanceTol, double angleTol) override;
  // The curve through stored row j (along u) or column i (along v); null on failure.
  std::unique_ptr<kx_CD3_nrb> controlRowCurveU(int j) const;
  std::unique_ptr<kx_CD3_nrb> controlRowCurveV(int i) const;

 private:
  int geometricBreaks(int dir, int level, std::int32_t** out, double distanceTol, double angleTol);
  std::unique_ptr<kx_CD3_nrb> controlCurve(int dir, int index) const;

  std::unique_ptr<double[]> x_, y_, z_;  // owned, countU * countV values each
};

// Destroys the surfaces of a list from readFile and frees its nodes.
void surfaceListDestroy(RefNode* list);

// The evaluation cache of a NURBS surface, owned by the request: the last answer and the
// knot and net windows of the last span.
struct NurbsEvalCache : EvalCache {
  std::uint32_t invalid = 1;  // bit 0: nothing may be reused
  EvalStatus status;          // snapshot of the last successful evaluation
  double results[kEvalResultDoubles] = {};
  std::uint32_t computedFlags = 0;  // request flags plus the normal's tangents; all rescaled
  double fraction[2] = {};
  int order[2] = {0, 0};
  int span[2] = {-1, -1};
  int first[2] = {-1, -1};
  double knotsU[2 * kBasisTableSize] = {};
  double knotsV[2 * kBasisTableSize] = {};
  std::unique_ptr<double[]> net;  // x, y, z, w of each window cell, cell b * orderU + a
  int kernelCalls = 0;            // evaluations not answered from the snapshot (read by tests)
};

// Highest derivative orders in u and v that the flags need (the normal asks for Su and Sv).
void nurbsDerivativeOrders(std::uint32_t flags, int* orders);
// The flags plus every lower derivative the rational quotient rule needs, the point always.
std::uint32_t nurbsFlagClosure(std::uint32_t flags);
// Multiplies each derivative present in the request flags by su^a sv^b (a, b its orders in u
// and v): kGeoOk, or kEvalBadFlags for a flag above 0x8000.
int rescaleSpanDerivatives(EvalRequest& request, double su, double sv);

}  // namespace kx
