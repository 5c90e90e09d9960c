// The class family of geometric objects: each class adds one aspect (geometric object, in 3-D
// space "D3", one or two parameters "M1"/"M2", curve "C" or surface "S", and a representation
// "nrb", "vtx", "p1", "sos"). The aspects are combined by virtual inheritance, so every object
// holds one kx_T base with one state word and every interface is reachable from any leaf. Only
// the leaves kx_SD3_nrb, kx_CD3_p1, kx_CD3_nrb and kx_CD3_sos are instantiated; the other
// classes answer "unsupported" through the defaults below. The representations live in
// model/polyline_curve.h, model/surface_segment_curve.h, model/nurbs_curve.h and
// model/nurbs_surface.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "model/eval_request.h"
#include "region/region_graph.h"
#include "region/region_handle.h"

namespace kx {

struct SurfaceElement;      // an element of the spatial search
struct ClosestPointResult;  // model/closest_point.h
class kx_CD3_p1;
class kxGeoTabReg_3D;

// Results of the object interfaces, where no other codes are stated: success is kGeoOk (0, and
// counts of 0 or more), where collision/ counts 1; compare against the names, never for truth.
inline constexpr int kGeoOk = 0;
inline constexpr int kGeoFailed = -1;       // also: a class that does not evaluate
inline constexpr int kGeoUnsupported = -2;  // the class or the object does not offer the query
// evaluate: success kGeoOk (or a positive degeneracy code), else one of these.
inline constexpr int kEvalBadFlags = -1;  // a flag the evaluator does not know
inline constexpr int kEvalFailed = -2;    // no spans, or a failed window, basis or step
// evaluateRobust: no request, or nothing degenerate to repair.
inline constexpr int kRobustNothingToRepair = -2;
// Index lookups of a net: no such index.
inline constexpr int kNetNoIndex = -1;

// Answer of getType: level (1 geometric object, -1 the bare root), space dimension (3 or -1),
// parameter count (1 curves, 2 surfaces, -1 not fixed).
struct TypeTriple {
  std::int32_t level = -1;
  std::int32_t dimension = -1;
  std::int32_t parameters = -1;
  bool operator==(const TypeTriple&) const = default;
};

// Out-parameter of the box queries: the minimum and maximum corner of a 3-D box.
struct BoxRef {
  double* min = nullptr;
  double* max = nullptr;
};

// State word bits.
inline constexpr std::uint32_t kGeoRational = 0x001;       // the net has weights
inline constexpr std::uint32_t kGeoKnotsU = 0x002;         // the u knot vector is stored
inline constexpr std::uint32_t kGeoKnotsV = 0x004;         // the v knot vector is stored
inline constexpr std::uint32_t kGeoNetBits = 0x007;        // replaced together by a net set-up
inline constexpr std::uint32_t kGeoTrimEvaluated = 0x100;  // trim vertices carry surface data
inline constexpr std::uint32_t kGeoTrimPoints = 0x200;     // trim vertices carry 3-D points
inline constexpr std::uint32_t kGeoOwnsTrim = 0x400;
inline constexpr std::uint32_t kGeoOwnsContourGraph = 0x800;
inline constexpr std::uint32_t kGeoTrimBits = 0x700;  // cleared when a trim region is attached or detached

// A fresh object id: from a process-wide atomic counter, taken by each thread in blocks, so ids are
// unique for the life of the process and never reused (an address is); they only name objects, their
// order means nothing. 0 names no object.
std::uint64_t nextObjectId();

class kx_T {
 public:
  kx_T() : id_(nextObjectId()) {}
  // A copy is another object: its own id; the state word is copied.
  kx_T(const kx_T& other) : state_(other.state_), id_(nextObjectId()) {}
  kx_T& operator=(const kx_T& other) {
    state_ = other.state_;
    bumpGeneration();
    return *this;
  }
  virtual ~kx_T() = default;
  // Deletes the complete object in the leaves; here it does nothing. A qualified call
  // (object->kx_T::destroy()) never reaches a leaf's deleting override.
  virtual void destroy() {}
  virtual TypeTriple getType(TypeTriple* out = nullptr) const { return answer({-1, -1, -1}, out); }

  // The state word shared by every aspect of the object.
  std::uint32_t& stateWord() { return state_; }
  std::uint32_t stateWord() const { return state_; }

  // Evaluation caches live in the caller's requests and are keyed by (objectId, generation):
  // the id tells objects apart (also one allocated where a destroyed one lay), the generation
  // tells a changed object from its past. Every writer of what an evaluation reads (net, knots,
  // weights, counts, degrees) bumps the generation: the mutators of the leaves do it, and code
  // that writes the public span or degree fields directly must call bumpGeneration itself.
  // Objects are changed by their owner only while no other thread evaluates them.
  std::uint64_t objectId() const { return id_; }
  std::uint64_t generation() const { return generation_; }
  void bumpGeneration() { ++generation_; }

 protected:
  static TypeTriple answer(TypeTriple t, TypeTriple* out) {
    if (out) *out = t;
    return t;
  }

 private:
  std::uint32_t state_ = 0;
  std::uint64_t id_;              // from nextObjectId, fixed for the object's life
  std::uint64_t generation_ = 0;  // bumped by every mutator of the evaluated data
};

// The address of the object's state word (the first field after the class pointer, by name
// rather than by layout).
std::uint32_t* firstFieldAddress(kx_T* object);

class kx_T_O1 : public kx_T {
 public:
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, -1, -1}, out); }
  // 0 or above success, negative failure; kGeoFailed for a class that does not evaluate.
  virtual int evaluate(EvalRequest& request);
  virtual int evaluateRobust(EvalRequest& request);
  // Copies the request's first M parameters into its result vector 1 (dimension M): kGeoOk, or
  // kGeoUnsupported when M is not fixed.
  int evaluateParameters(EvalRequest& request);
  int getParameterCount() const { return getType().parameters; }
};

class kx_T_O1_D3 : public virtual kx_T_O1 {
 public:
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, -1}, out); }
};

class kx_T_O1_M1 : public virtual kx_T_O1 {
 public:
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, -1, 1}, out); }
  virtual int getSpanCount() { return kGeoUnsupported; }
};

// Two parameters: the parameter domain of surfaces with its trim region (span parameters).
class kx_T_O1_M2 : public virtual kx_T_O1 {
 public:
  ~kx_T_O1_M2() override;
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, -1, 2}, out); }
  // Knot values to span parameters (span index plus fraction) and back: kGeoOk, or kGeoFailed.
  virtual int knotToSpanParameters(const double* in, std::uint32_t sideMask, double* out, double* scale);
  virtual int spanToKnotParameters(const double* in, std::uint32_t sideMask, double* out, double* scale);
  virtual void getSpanCounts(std::int32_t* out) {
    out[0] = -1;
    out[1] = -1;
  }

  RegionHandle* trimRegion() const { return trimRegion_; }
  ContourGraphHandle* contourGraphHandle() const { return contourGraph_; }
  // Releases an owned region (one not owned is only dropped), stores the new one (may be null)
  // and owns it: bits 0x100 to 0x400 cleared, then 0x400 set.
  void attachTrimRegion(RegionHandle* region);
  RegionHandle* detachTrimRegion();  // the caller owns it; bits 0x100 to 0x400 cleared
  void releaseTrimRegion();
  void releaseContourGraph();
  // Splits the edges of a region still in knot values so that each lies in one knot span in u
  // and in v: the number of splits, or kGeoFailed.
  int splitTrimEdgesAtSpans(RegionHandle* region);
  // Maps the region's vertices and box from knot values to span parameters
  // (trimPointKnotToSpan with this object): kGraphOk, or kRegionMapFailed with the region freed
  // (kGeoFailed without a region).
  int mapTrimRegionToSpans(RegionHandle* region);

 private:
  RegionHandle* trimRegion_ = nullptr;          // owned while bit 0x400 is set
  ContourGraphHandle* contourGraph_ = nullptr;  // owned while bit 0x800 is set
};

// The point-mapping callback of a trim region read in knot values: context is the surface as a
// kx_T_O1_M2* (not a pointer to a derived class: the base lies elsewhere in the object).
int trimPointKnotToSpan(void* surface, const double* in, int, double* out, int);

class kx_T_O1_D3_M1 : public kx_T_O1_D3, public virtual kx_T_O1_M1 {
 public:
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 1}, out); }
};

class kx_T_O1_D3_M2 : public virtual kx_T_O1_D3, public virtual kx_T_O1_M2 {
 public:
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 2}, out); }
  // Element lists: count -1 and null by default; box, when given, receives the union of the
  // element boxes (minimum then maximum corner).
  virtual SurfaceElement* patchList(double* box, std::int32_t* count) { return noElements(box, count); }
  virtual SurfaceElement* boundaryEdgeList(double* box, std::int32_t* count) { return noElements(box, count); }
  virtual SurfaceElement* trimEdgeList(double* box, std::int32_t* count) { return noElements(box, count); }
  virtual SurfaceElement* elementList(double* box, std::int32_t* count) { return noElements(box, count); }

 private:
  static SurfaceElement* noElements(double*, std::int32_t* count) {
    if (count) *count = -1;
    return nullptr;
  }
};

class kx_S : public virtual kx_T_O1_M2 {
 public:
  void getSpanCounts(std::int32_t* out) override {
    out[0] = spansU;
    out[1] = spansV;
  }
  virtual int boxOfParameterSegment(const ContourEdge* edge, BoxRef box);
  virtual int patchBoxClamped(const std::int32_t* patch, BoxRef box);
  virtual int patchBox(const std::int32_t* patch, BoxRef box);
  // Break indices of a level in a new array: the count. No breaks by default: *out null, 0;
  // kGeoFailed for a null out-pointer.
  virtual int getBreaksU(int level, std::int32_t** out);
  virtual int getBreaksV(int level, std::int32_t** out);
  // getBreaks with the same level and array; the tolerances are for overrides.
  virtual int getGeometricBreaksU(int level, std::int32_t** out, double distanceTol, double angleTol);
  virtual int getGeometricBreaksV(int level, std::int32_t** out, double distanceTol, double angleTol);
  virtual double lengthOfParameterSegment(const double* a, const double* b, double tol);

  // {degreeU, degreeV}, both negated for a rational net. kGeoOk.
  int signedDegrees(std::int32_t* out) const;
  std::int32_t degreeUSigned() const { return isRational() ? -degreeU : degreeU; }
  std::int32_t degreeVSigned() const { return isRational() ? -degreeV : degreeV; }
  bool isRational() const { return stateWord() & kGeoRational; }
  bool hasKnotsU() const { return stateWord() & kGeoKnotsU; }
  bool hasKnotsV() const { return stateWord() & kGeoKnotsV; }
  std::uint32_t storedKnotFlags() const { return stateWord() & (kGeoKnotsU | kGeoKnotsV); }
  // Sets the request's two parameters, flags and mode and evaluates: evaluate's result.
  int evaluateAt(EvalRequest& request, std::uint32_t flags, std::uint32_t mode, const double* uv);
  // As evaluateAt, from the side of the reference point (mode 0x01 when reference u <= u, 0x02
  // when reference v <= v): the far end of a segment is evaluated from inside it.
  int evaluateTowards(EvalRequest& request, std::uint32_t flags, const double* uv, const double* reference);
  // The full span rectangle as trim region, a vertex at every span boundary: kGeoOk, or
  // kGeoFailed with the old region kept.
  int setFullDomainTrim();

  std::int32_t reserved = 0;
  std::int32_t tag = 0;
  std::int32_t spansU = 0;
  std::int32_t spansV = 0;
  std::int32_t degreeU = 0;
  std::int32_t degreeV = 0;
};

class kx_S_D3 : public kx_T_O1_D3_M2, public virtual kx_S {
 public:
  kx_S_D3() = default;
  ~kx_S_D3() override;  // frees trim vertex data still attached
  kx_S_D3(const kx_S_D3&) = delete;
  kx_S_D3& operator=(const kx_S_D3&) = delete;
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 2}, out); }

  // Evaluation that repairs the tangents at a collapsed edge from the unit mixed derivative.
  // Flags: only normal, point, Su and Sv. 0 (repaired marks flagged 0x0004 / 0x0008), 1 no
  // repair possible, kEvalBadFlags another flag, kRobustNothingToRepair; evaluate's
  // negative codes pass unchanged.
  int evaluateRobust(EvalRequest& request) override;

  // Element lists (model/surface_element.h), freed with surfaceElementListFree: count -1 and
  // null on failure; box (optional) receives the union of the element boxes.
  SurfaceElement* patchList(double* box, std::int32_t* count) override;
  SurfaceElement* boundaryEdgeList(double* box, std::int32_t* count) override;
  SurfaceElement* trimEdgeList(double* box, std::int32_t* count) override;
  SurfaceElement* elementList(double* box, std::int32_t* count) override;
  // Estimated box of the image of the straight segment between the edge's end vertices: kGeoOk,
  // or kGeoFailed (also for an edge without both end vertices).
  int boxOfParameterSegment(const ContourEdge* edge, BoxRef box) override;
  // Length estimates of the rectangle (uMin, vMin, uMax, vMax) along u and along v: -1.0 on an
  // evaluation failure.
  double patchLengthU(const double* rect, EvalRequest* request = nullptr);
  double patchLengthV(const double* rect, EvalRequest* request = nullptr);
  // Box (min then max corner) of a rectangle from a grid of points and tangents: kGeoOk, or kGeoFailed.
  int sampledBox(const double* rect, double* box, EvalRequest* request = nullptr);

  // Polylines at fixed v (isoCurveU) or fixed u (isoCurveV), stepsPerSpan segments per span,
  // each vertex with its parameter, point and 6 data values: the unit normal, then a tangent.
  // isoCurveU stores Su as evaluated; isoCurveV stores the unit Sv. Null with count -1 for a
  // parameter outside the domain (NaN included) or a failure, with count 0 for no steps.
  kx_CD3_p1* isoCurveU(double v, int stepsPerSpan, std::int32_t* count);
  kx_CD3_p1* isoCurveV(double u, int stepsPerSpan, std::int32_t* count);
  // Length of the image of the straight parameter segment a -> b, refined until each piece's
  // chord deviation is within tol: -1.0 on failure.
  double lengthOfParameterSegment(const double* a, const double* b, double tol) override;

  // Local geometry; each takes an optional request (a temporary one without it).
  // frame: Su, Sv, Su x Sv (not unit), point. kGeoFailed; else 0 regular, bit 1 Su and bit 2
  // Sv degenerate, 3 also when the cross product is (nearly) zero.
  int evaluateFrame(EvalRequest* request, std::uint32_t mode, const double* uv, double* frame);
  // out E, F, F, G: 0, 1 Su degenerate, 2 Sv, 3 both, kGeoFailed.
  int firstFundamentalForm(EvalRequest* request, const double* uv, std::uint32_t mode, double* out);
  // out L, M, M, N against the unit normal: codes as the first form (all zero when a tangent is
  // degenerate).
  int secondFundamentalForm(EvalRequest* request, const double* uv, std::uint32_t mode, double* out);
  // II(d, d) / I(d, d); status 0, the forms' code, plus 4 when the quotient is refused (0 then);
  // kGeoFailed when a form fails.
  double normalCurvature(EvalRequest* request, const double* uv, std::uint32_t mode, const double* direction,
                         int* status);
  // Unit normal at values[parameterIndex..+1] written to values[resultIndex..+2]: 1, or 0.
  int normalAt(EvalRequest* request, double* values, int parameterIndex, int resultIndex);
  // Coordinates of point - S(uv) in the frame (Su, Sv, Su x Sv) of evaluateFrame: its code, 3
  // for a singular frame, kGeoFailed. With one tangent degenerate only the coordinate along the
  // other is set (the dot product with it).
  int localCoordinates(EvalRequest* request, std::uint32_t mode, const double* uv, const double* point, double* frame,
                       double* coordinates);
  // The same read from a request just evaluated at the parameters with at least the flags the
  // plain forms ask for (0x000E, 0x000C, 0x0071): one evaluation serves a Newton step.
  static int frameOfEvaluation(const EvalRequest& r, double* frame);
  static int firstFormOfEvaluation(const EvalRequest& r, double* out);
  static int secondFormOfEvaluation(const EvalRequest& r, double* out);
  static double normalCurvatureOfEvaluation(const EvalRequest& r, const double* direction, int* status);
  static int localCoordinatesOfEvaluation(const EvalRequest& r, const double* point, double* frame,
                                          double* coordinates);
  // The polynomial degree along a straight parameter segment: degreeU along u, degreeV along
  // v, their sum otherwise; negated for a rational net.
  std::int32_t degreeAlongSegment(const double* a, const double* b) const;

  // Closest point (model/closest_point.h holds the result record and the codes: kClosestFound,
  // kClosestDegenerate, kClosestNone, kClosestFailed). bound: optional squared distance beyond which nothing is found.
  // request: the caller's surface request (a temporary one without it); a thread passes its own. Newton iteration in
  // the rectangle (uMin, vMin, uMax, vMax) from the relative start (s, t) (null: the centre); kClosestFailed also for a
  // start outside [0, 1]^2.
  int projectInRectangle(EvalRequest* request, const double* rect, const double* start, const double* point,
                         ClosestPointResult* result);
  int projectInPatch(EvalRequest* request, const std::int32_t* patch, const double* start, const double* point,
                     ClosestPointResult* result);
  // As projectInPatch; 0 when the point found lies outside the trim region.
  int projectInTrimmedPatch(EvalRequest* request, const std::int32_t* patch, const double* start, const double* point,
                            ClosestPointResult* result);
  // Newton iteration along the image of the parameter segment (u0, v0, u1, v1), then its two
  // ends; t (in/out) is the segment parameter. The normal of the result is unit.
  int projectOnSegment(const double* bound, const double* segment, double* t, const double* point,
                       ClosestPointResult* result, EvalRequest* request = nullptr);
  // Patch elements are projected without the trim test.
  int projectOnElement(const SurfaceElement* element, const double* point, ClosestPointResult* result,
                       EvalRequest* request = nullptr);
  int closestOnBoundary(const double* bound, const double* point, ClosestPointResult* result,
                        EvalRequest* request = nullptr);
  int closestOnAllPatches(const double* bound, const double* point, ClosestPointResult* result,
                          EvalRequest* request = nullptr);
  // The nearer of the boundary and the patch searches (the boundary wins ties).
  int closestPoint(const double* bound, const double* point, ClosestPointResult* result,
                   EvalRequest* request = nullptr);
  // Over the elements registered in the grid cell that holds the point (payload B of each
  // entry); element (optional) receives the element of the result. 0 outside the grid.
  int closestInGridCell(const kxGeoTabReg_3D& grid, const double* bound, const double* point,
                        ClosestPointResult* result, const SurfaceElement** element, EvalRequest* request = nullptr);
  // Attaches to every trim vertex its surface values (point, Su, Sv, normal as the flags ask,
  // three doubles each in that order) and sets state bit 0x100: the vertex count; 0 without a
  // trim region or when the data are already there; kGeoFailed (nothing attached) on failure. Not safe
  // while other threads search this surface.
  int prepareTrimVertexData(std::uint32_t flags, std::uint32_t mode);
  // Frees the data of every trim vertex and clears bits 0x100 and 0x200: the arrays freed.
  int releaseTrimVertexData();

  // Vertex projection. Each vertex's data block must hold at least 15 values: it receives the
  // ClosestPointResult. A vertex for which nothing is found keeps result word 0 and its old
  // data, so a caller that reads the 15 values (the fillet computation reads them all) must
  // check the result word (or the count) first.
  // Projects every vertex of the polylines: the number of vertices projected, or kGeoFailed. The
  // caller owns the polylines and their vertex data (each vertex written by one thread); the surface
  // is only read. With bound the vertices of all polylines are the items of one loop of the whole
  // team. Without, the polylines run in parallel and, nested, each one's vertices; the nesting level
  // (omp_set_max_active_levels) belongs to the run's set-up and is never set here: a single polyline
  // runs its vertices on the whole team at any nesting setting; several run theirs nested only where
  // the run allows two active levels (otherwise each on its polyline's thread). Inside an active
  // caller's team the vertices run on the calling thread. The answers are the same in every case.
  // With bound (a squared
  // distance) the surface's elements are registered in a grid under their boxes grown by its
  // square root and each vertex searches its cell only; the result word then names the element
  // tag, negated with code 2. Patch and sub-patch elements are searched there without the trim
  // test, so on a surface with holes a vertex above a hole may land inside it where the
  // exhaustive search answers the hole's edge: the fillet computation projects only onto
  // surfaces with the full-domain trim. Without a bound every vertex keeps the nearer of its
  // stored result (flag 0x1) and the new one, so projecting onto several surfaces in turn keeps
  // the nearest. The fillet computation calls it with the address of its squared bound, the
  // address of its one polyline and count 1: the value it calls a tolerance is this squared
  // bound (its square root becomes the grid margin), the one it calls a grid switch is this
  // polyline count.
  int projectPoints(const double* bound, kx_CD3_p1* const* polylines, int count);
  // The grid of the surface's elements, each under its box grown by margin (optional), over
  // their union box grown likewise, at most 10 cells per axis; the grid owns the elements.
  // count: the elements, 0 (null) for none, -1 (null) on failure.
  std::unique_ptr<kxGeoTabReg_3D> buildPatchGrid(const double* margin, std::int32_t* count);
  // One polyline against the grid (built here when null): the vertices found, or kGeoFailed. team: the
  // threads of the vertex loop, 0 for the runtime's choice.
  int projectPolylineInGrid(const kxGeoTabReg_3D* grid, double bound, kx_CD3_p1* polyline, int team = 0);
  // One polyline by the full search: the vertices holding a result (flag 0x1), or kGeoFailed.
  int projectPolylineExhaustive(kx_CD3_p1* polyline, int team = 0);
  // For every vertex with flag 0x10000 the unit normal by evaluateRobust at the (u, v) at
  // parameterIndex of its data, written at normalIndex (the flag then cleared): the normals
  // written (flagged, optional: the vertices flagged), kGeoFailed for a vertex without data.
  int recomputeFlaggedNormals(kx_CD3_p1* polyline, int parameterIndex, int normalIndex, int* flagged = nullptr);

  // Lists of new surfaces read from a file: count -1 and null by default.
  virtual RefNode* readFile(const char* /*name*/, std::int32_t* count) {
    if (count) *count = -1;
    return nullptr;
  }
  virtual int write(std::FILE* /*out*/) { return kGeoFailed; }
  virtual int writeFile(const char* /*name*/) { return kGeoFailed; }
  virtual int writeUntrimmed(std::FILE* /*out*/) { return kGeoFailed; }
  virtual int writeFileUntrimmed(const char* /*name*/) { return kGeoFailed; }
};

// How a NURBS net is laid out along one parameter direction.
struct DirectionDescriptor {
  std::int32_t count = 0;  // control points stored
  std::int32_t degree = 0;
  std::int32_t extraBefore = 0;  // further indices repeating the first stored point
  std::int32_t extraAfter = 0;   // further indices repeating the last stored point
  std::int32_t emptySpans = 0;   // interior knot spans of zero length
  // count + extras - degree - emptySpans
  std::int32_t spanCount() const { return count - emptySpans - degree + extraBefore + extraAfter; }
  // Degree 1 to 32, extras 0 to the degree, span count not below -1.
  bool isValid() const {
    return degree >= 1 && degree <= 32 && extraBefore >= 0 && extraBefore <= degree && extraAfter >= 0 &&
           extraAfter <= degree && spanCount() >= -1;
  }
};

// The nearest point of a curve to a query point.
struct CurveClosestPoint {
  double distSq = 0;          // squared distance from the query point
  double parameter = 0;       // span parameter of the point found
  double point[3] = {};       // the point found
  double derivative[3] = {};  // first derivative there (left untouched by polylines)
};

// The Frenet frame of a curve in space.
struct CurveFrame {
  double tangent[3] = {};  // unit tangent T
  double speed = 0;        // |C'|
  double normal[3] = {};   // unit principal normal N
  double curvature = 0;
  double binormal[3] = {};  // T x N
  double torsion = 0;
};

// Every curve: its span parameter runs over [0, spanCount].
class kx_C : public virtual kx_T_O1_M1 {
 public:
  int getSpanCount() override { return spanCount; }
  virtual int spanBox(int /*span*/, BoxRef /*box*/) { return kGeoUnsupported; }
  virtual double toSpanParameter(double t, std::int32_t* status) {
    if (status) *status = 1;
    return t;
  }
  virtual int areaVector(const double* /*reference*/, double* /*out*/) { return kGeoFailed; }
  virtual int closestPoint(const double* /*bound*/, const double* /*point*/, CurveClosestPoint* /*out*/) {
    return kGeoFailed;
  }

  std::int32_t spanCount = 0;
  std::int32_t degree = 0;  // 1 for polylines
};

// Failures of the curve searches below.
inline constexpr int kCurveDegenerate = -1;  // a degenerate derivative or evaluation
inline constexpr int kCurveFailed = -2;      // an evaluation or box failure

// A curve in space: the searches and the frame that need only evaluation.
class kx_C_D3 : public kx_T_O1_D3_M1, public virtual kx_C {
 public:
  TypeTriple getType(TypeTriple* out = nullptr) const override { return answer({1, 3, 1}, out); }
  // The nearest interior foot point over all spans (bound: optional squared distance beyond
  // which spans are skipped): 0 found, 1 none (also when the nearest point is an end point:
  // callers test the ends themselves), kCurveDegenerate, kCurveFailed.
  int closestPoint(const double* bound, const double* point, CurveClosestPoint* out) override;
  // The nearest point of one span: 0 the Newton foot point, 1 the start (or beyond the bound),
  // 2 the end; kCurveDegenerate, kCurveFailed.
  int spanClosestPoint(EvalRequest& request, const double* bound, int span, const double* start, const double* point,
                       CurveClosestPoint* out);
  // Newton search for a foot point on one span from the local start in [0, 1] (else 0.5):
  // 0 converged, 2 converged beyond the bound, 1 left the span twice at one end or did not
  // converge, kCurveDegenerate, kCurveFailed.
  int newtonOnSpan(EvalRequest& request, const double* bound, int span, const double* start, const double* point,
                   CurveClosestPoint* out);
  // 1 when the curve is continuous at span boundary b to level L (0 positions within
  // distanceTol, 1 to 4 also the directions of the derivatives up to that order within
  // angleTol), 0 when not, kGeoFailed for bad input or a failed evaluation. The ends answer 1.
  int continuityAt(int level, int boundary, double distanceTol, double angleTol);
  // Point and Frenet frame at t (request optional): 0, a mask of the degenerate groups
  // (0x000C tangent, 0x0070 normal and curvature), or kGeoFailed when the evaluation fails.
  int curvatureFrame(EvalRequest* request, std::uint32_t mode, double t, double* point, CurveFrame* frame);
};

// Builds a trim region from closed polygons (points[i]: counts[i] consecutive 2-D points): a
// closing duplicate dropped, fewer than 3 points fail the whole region. Null with status 0 for
// no polygons, with status -1 on failure.
std::unique_ptr<RegionHandle> trimRegionFromPolygons(const double* const* points, const int* counts, int polygonCount,
                                                     int* status);

}  // namespace kx
