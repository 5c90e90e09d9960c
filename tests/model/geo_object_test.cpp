/*
 * Tests the object hierarchy of geometric types together with the EvalRequest they evaluate into
 * and the trim region of a surface domain. The type, default and state-word tests create one
 * object of each class and compare what the base methods return. The EvalRequest tests check how
 * flags map to result counts, the limits on parameters, the layout of the results, and who owns
 * caches and sub-requests. The SurfaceDomain tests cover attaching trim regions, building them
 * from the domain or from polygons, and splitting their edges at span lines. An allocation hook
 * counts or fails allocations; each test resets it to null before any later allocation must
 * succeed.
 */
#include "model/geo_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "model/eval_request.h"
#include "model/nurbs_curve.h"
#include "model/nurbs_surface.h"
#include "model/polyline_curve.h"
#include "model/surface_segment_curve.h"

namespace kx {
namespace {

// One row per class: a name for failure messages, a factory whose object the test owns, and the
// triple that getType must give.
struct TypeCase {
  std::string name;
  std::function<kx_T*()> make;
  TypeTriple type;
};

TEST(GeoObject, TypeOfEveryClass) {
  const TypeCase cases[] = {
      {"kx_T", [] { return new kx_T; }, {-1, -1, -1}},
      {"kx_T_O1", [] { return new kx_T_O1; }, {1, -1, -1}},
      {"kx_T_O1_D3", [] { return new kx_T_O1_D3; }, {1, 3, -1}},
      {"kx_T_O1_M1", [] { return new kx_T_O1_M1; }, {1, -1, 1}},
      {"kx_C", [] { return new kx_C; }, {1, -1, 1}},
      {"kx_C_vtx", [] { return new kx_C_vtx; }, {1, -1, 1}},
      {"kx_C_nrb", [] { return new kx_C_nrb; }, {1, -1, 1}},
      {"kx_T_O1_M2", [] { return new kx_T_O1_M2; }, {1, -1, 2}},
      {"kx_S", [] { return new kx_S; }, {1, -1, 2}},
      {"kx_S_nrb", [] { return new kx_S_nrb; }, {1, -1, 2}},
      {"kx_T_O1_D3_M1", [] { return new kx_T_O1_D3_M1; }, {1, 3, 1}},
      {"kx_C_D3", [] { return new kx_C_D3; }, {1, 3, 1}},
      {"kx_CD3_p1", [] { return new kx_CD3_p1; }, {1, 3, 1}},
      {"kx_CD3_nrb", [] { return new kx_CD3_nrb; }, {1, 3, 1}},
      {"kx_CD3_sos", [] { return new kx_CD3_sos; }, {1, 3, 1}},
      {"kx_T_O1_D3_M2", [] { return new kx_T_O1_D3_M2; }, {1, 3, 2}},
      {"kx_S_D3", [] { return new kx_S_D3; }, {1, 3, 2}},
      {"kx_SD3_nrb", [] { return new kx_SD3_nrb; }, {1, 3, 2}},
  };
  for (const TypeCase& c : cases) {
    std::unique_ptr<kx_T> object(c.make());
    TypeTriple out;
    // getType must return the triple and also write it through its out pointer, so the test
    // compares both.
    EXPECT_EQ(object->getType(&out), c.type) << c.name;
    EXPECT_EQ(out, c.type) << c.name;
  }
}

// A surface whose breaks come from an override, so the geometric breaks must forward to it.
class BreakSurface : public kx_S {
 public:
  // Level + 2 is a result no default gives, so getting 5 for level 3 from getGeometricBreaksU
  // shows that it forwarded to this override.
  int getBreaksU(int level, std::int32_t** out) override {
    if (!out) return -1;
    *out = nullptr;
    return level + 2;
  }
};

// Each base method that a class leaves alone returns a fixed code: -1 or -2 for a refusal, 0 and a
// null list for an empty result.
TEST(GeoObject, Defaults) {
  kx_S_nrb nrb;
  EvalRequest request;
  EXPECT_EQ(nrb.evaluate(request), -1);
  EXPECT_EQ(nrb.evaluateRobust(request), -1);
  kx_T_O1 bare;
  EXPECT_EQ(bare.evaluateParameters(request), -2);
  // Both entries start at 7, so the check shows that getSpanCounts wrote -1 into each.
  std::int32_t spans[2] = {7, 7};
  kx_T_O1_M2 domain;
  domain.getSpanCounts(spans);
  EXPECT_EQ(spans[0], -1);
  EXPECT_EQ(spans[1], -1);
  kx_T_O1_M1 oneParameter;
  EXPECT_EQ(oneParameter.getSpanCount(), -2);
  kx_C curve;
  EXPECT_EQ(curve.getSpanCount(), 0);
  // A curve with no spans returns its parameter unchanged and reports status 1.
  std::int32_t status = 0;
  EXPECT_EQ(curve.toSpanParameter(0.25, &status), 0.25);
  EXPECT_EQ(status, 1);
  kx_S surface;
  EXPECT_EQ(surface.getBreaksU(0, nullptr), -1);
  std::int32_t dummy = 0;
  // breaks points at a live int so the check sees the default overwrite it with null.
  std::int32_t* breaks = &dummy;
  EXPECT_EQ(surface.getBreaksU(1, &breaks), 0);
  EXPECT_EQ(breaks, nullptr);
  EXPECT_EQ(surface.getGeometricBreaksV(1, nullptr, 0.1, 0.1), -1);
  BreakSurface broken;
  EXPECT_EQ(broken.getGeometricBreaksU(3, &breaks, 0.1, 0.1), 5);
  EXPECT_EQ(surface.lengthOfParameterSegment(nullptr, nullptr, 0.1), -1.0);
  // Count -1 marks the refusal, while a kx_S_D3 with no spans gives count 0, so an empty list can
  // be told apart from a failure.
  kx_T_O1_D3_M2 elementless;
  std::int32_t count = 0;
  EXPECT_EQ(elementless.patchList(nullptr, &count), nullptr);
  EXPECT_EQ(count, -1);
  kx_S_D3 space;  // no spans: an empty list, no failure
  EXPECT_EQ(space.patchList(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(space.writeFile("x"), -1);
}

// Parameters copied into vector 1 by the parameter count of the object.
TEST(GeoObject, EvaluateParametersCopiesByCount) {
  EvalRequest request;
  const double p[3] = {0.5, 1.5, 9};
  request.setParameters(p, 3);
  kx_S surface;
  // The surface copies two parameters and the curve one; the third value, 9, lies beyond both
  // counts.
  EXPECT_EQ(surface.evaluateParameters(request), 0);
  EXPECT_EQ(request.result(1, 2)[0], 0.5);
  EXPECT_EQ(request.result(1, 2)[1], 1.5);
  kx_C curve;
  EXPECT_EQ(curve.evaluateParameters(request), 0);
  EXPECT_EQ(request.result(1, 1)[0], 0.5);
}

// One state word for every aspect, and firstFieldAddress names it in every leaf.
TEST(GeoObject, StateWordIsShared) {
  std::vector<std::unique_ptr<kx_T>> leaves;
  leaves.emplace_back(new kx_SD3_nrb);
  leaves.emplace_back(new kx_CD3_p1);
  leaves.emplace_back(new kx_CD3_nrb);
  leaves.emplace_back(new kx_CD3_sos);
  for (auto& leaf : leaves) {
    *firstFieldAddress(leaf.get()) = 0x405;
    EXPECT_EQ(leaf->stateWord(), 0x405u);
  }
  kx_SD3_nrb s;
  // Written through the kx_S_nrb base, then read through kx_S_D3 and through a kx_T_O1_M2 pointer:
  // all three name one word.
  static_cast<kx_S_nrb&>(s).stateWord() = kGeoRational;
  EXPECT_TRUE(static_cast<kx_S_D3&>(s).isRational());
  EXPECT_EQ(*firstFieldAddress(static_cast<kx_T_O1_M2*>(&s)), kGeoRational);
  // A null object gives a null address.
  EXPECT_EQ(firstFieldAddress(nullptr), nullptr);
  // The root's destroy does nothing, also on a leaf (the object stays usable; ASan checks).
  s.kx_T::destroy();
  EXPECT_EQ(s.stateWord(), kGeoRational);
  kx_T* owned = new kx_CD3_sos;
  owned->destroy();  // the leaf deletes itself (LSan checks)
}

// Ids name objects made on any thread: never 0, never twice, however the threads' takings interleave
// (more objects per thread than one thread's block of ids).
TEST(GeoObject, IdsUniqueAcrossThreads) {
  // 6 threads of 5000 ids give 30000 slots; each thread writes only its own slice, so the writes
  // need no lock.
  constexpr int kThreads = 6, kPerThread = 5000;
  std::vector<std::uint64_t> ids(static_cast<std::size_t>(kThreads) * kPerThread, 0);
#pragma omp parallel for num_threads(kThreads) schedule(static, 1)
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kPerThread; ++k) ids[static_cast<std::size_t>(t) * kPerThread + k] = nextObjectId();
  // Objects take theirs from the same counter.
  const kx_CD3_p1 first(2, 0), second(2, 0);
  // The two objects are made after the threads finish, so their ids must also differ from every id
  // taken above.
  ids.push_back(first.objectId());
  ids.push_back(second.objectId());
  // After sorting, a zero id would come first and any duplicate would sit next to its twin.
  std::sort(ids.begin(), ids.end());
  EXPECT_NE(ids.front(), 0u);
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(GeoObject, DegreesAndSegments) {
  kx_SD3_nrb s;
  s.degreeU = 3;
  s.degreeV = 2;
  const double a[2] = {0, 0}, alongU[2] = {1, 0}, alongV[2] = {0, 1}, diagonal[2] = {1, 1};
  // Along u the degree is degreeU, along v it is degreeV, and along the diagonal it is their sum,
  // 3 + 2 = 5.
  EXPECT_EQ(s.degreeAlongSegment(a, alongU), 3);
  EXPECT_EQ(s.degreeAlongSegment(a, alongV), 2);
  EXPECT_EQ(s.degreeAlongSegment(a, diagonal), 5);
  s.degreeV = 3;
  // Setting kGeoRational makes signedDegrees report both degrees as negative, and the diagonal
  // gives -(3 + 3) = -6.
  s.stateWord() |= kGeoRational;
  std::int32_t d[2];
  EXPECT_EQ(s.signedDegrees(d), 0);
  EXPECT_EQ(d[0], -3);
  EXPECT_EQ(d[1], -3);
  EXPECT_EQ(s.degreeAlongSegment(a, diagonal), -6);
}

TEST(EvalRequest, FlagsParametersAndResults) {
  EvalRequest r;
  struct {
    std::uint32_t flags;
    int count;
  } counts[] = {{0, -1}, {0x7, 3}, {0x8000, 1}, {0xffff, 16}, {0x10000, -1}, {0x10001, -1}};
  for (const auto& c : counts) {
    r.setFlags(c.flags);
    // The count is the number of set bits in the low 16 flag bits, so 0x7 gives 3 and 0xffff gives
    // 16; no bits, or any bit from 16 up, gives -1.
    EXPECT_EQ(r.resultCount(), c.count) << std::hex << c.flags;
  }
  const double ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // At most nine parameters are accepted; a refusal leaves the stored ones unchanged. A count of
  // zero is accepted, but a null array with a count is refused.
  EXPECT_EQ(r.setParameters(ten, 10), -1);
  EXPECT_EQ(r.parameters()[0], 0.0);  // unchanged
  EXPECT_EQ(r.setParameters(ten, 0), 0);
  EXPECT_EQ(r.setParameters(nullptr, 2), -1);
  EXPECT_EQ(r.setParameters(ten, 9), 0);
  double out[10] = {};
  EXPECT_EQ(r.getParameters(10, out), -1);  // more than nine would read past the parameters
  // A negative count is refused as well.
  EXPECT_EQ(r.getParameters(-1, out), -1);
  EXPECT_EQ(r.getParameters(9, out), 0);
  EXPECT_EQ(out[8], 9.0);
  // Vector 2 of dimension 3 follows the six doubles of vectors 0 and 1.
  r.result(0, 3)[6] = 42;
  // Results are packed: vector k of dimension d starts at double k * d.
  EXPECT_EQ(r.result(2, 3)[0], 42.0);
  double copy[3];
  r.copyResult(2, 3, copy);
  EXPECT_EQ(copy[0], 42.0);
  r.statusBlock().degenerate = 0x4;
  r.statusBlock().flagged = 0x8;
  // isDegenerate also matches bits in the flagged word, while isFlagged reads only the flagged
  // word, so 0x4 set as degenerate does not count as flagged.
  EXPECT_TRUE(r.isDegenerate(0x4));
  EXPECT_TRUE(r.isDegenerate(0x8));
  EXPECT_FALSE(r.isFlagged(0x4));
  // clearResults zeroes the result vectors and the status words alike.
  r.clearResults();
  EXPECT_EQ(r.result(2, 3)[0], 0.0);
  EXPECT_FALSE(r.isDegenerate(0xffff));
}

// Counts release calls and is reset at the start of the test that uses it.
int released = 0;
struct CountedCache : EvalCache {
  CountedCache() {
    // The lambda captures nothing, so it converts to the release function pointer; it deletes the
    // cache itself.
    release = [](EvalCache* c) {
      ++released;
      delete c;
    };
  }
};

TEST(EvalRequest, CacheAndSubRequests) {
  released = 0;
  {
    EvalRequest r;
    r.setCache(new CountedCache);
    r.setCache(new CountedCache);  // the first is released
    EXPECT_EQ(released, 1);
    // cacheFor returns the cache only to the object whose id matches ownerId.
    r.cache()->ownerId = 7;
    EXPECT_EQ(r.cacheFor(7), r.cache());
    EXPECT_EQ(r.cacheFor(8), nullptr) << "another object's cache";
  }
  // Leaving the scope released the second cache.
  EXPECT_EQ(released, 2);
  {
    EvalRequest plain;
    plain.setCache(new EvalCache);  // no release function: deleted plainly (LSan)
  }
  // Three levels released completely (LSan).
  auto* outer = new EvalRequest;
  outer->ensureSubRequest();
  ASSERT_NE(outer->subRequest(), nullptr);
  EvalRequest* first = outer->subRequest();
  // A second ensureSubRequest keeps the existing sub-request.
  outer->ensureSubRequest();
  EXPECT_EQ(outer->subRequest(), first);
  first->ensureSubRequest();
  first->subRequest()->setCache(new CountedCache);
  // Deleting the outer request releases the cache two levels down, so released goes from 2 to 3.
  delete outer;
  EXPECT_EQ(released, 3);
  // A lent request comes back, also when the scope is left early, and survives its lender.
  EvalRequest mine;
  mine.setFlags(0x7);
  auto lend = [&mine](bool early) {
    // While guard lives, mine serves as outerRequest's sub-request; guard must return it before
    // outerRequest is destroyed, or outerRequest would free a request it does not own.
    EvalRequest outerRequest;
    LentSubRequest guard(outerRequest, &mine);
    if (early) return outerRequest.subRequest() == &mine;
    return false;
  };
  EXPECT_TRUE(lend(true));
  lend(false);
  EXPECT_EQ(mine.flags(), 0x7u);  // still alive (ASan checks)
  EvalRequest allocFails;
  // With every allocation refused, ensureSubRequest leaves the sub-request null and does not fail
  // otherwise; the hook is reset before anything else allocates.
  setAllocationHook([](std::size_t) { return false; });
  allocFails.ensureSubRequest();
  setAllocationHook(nullptr);
  EXPECT_EQ(allocFails.subRequest(), nullptr);
}

TEST(SurfaceDomain, AttachDetachAndOwnership) {
  kx_SD3_nrb s;
  s.stateWord() = 0x701;
  auto* owned = new RegionHandle;
  // Attaching clears bits 0x100 and 0x200 and sets 0x400, so 0x701 becomes 0x401; detaching clears
  // 0x400.
  s.attachTrimRegion(owned);
  EXPECT_EQ(s.stateWord(), 0x401u);
  EXPECT_EQ(s.trimRegion(), owned);
  s.attachTrimRegion(new RegionHandle);  // the owned one is freed (LSan)
  RegionHandle* back = s.detachTrimRegion();
  EXPECT_EQ(s.stateWord(), 0x001u);
  EXPECT_EQ(s.trimRegion(), nullptr);
  // Not owned now: attaching another only drops the stored pointer.
  s.stateWord() |= 0x100;
  // Even a null region sets 0x400 and clears 0x100: 0x101 becomes 0x401.
  s.attachTrimRegion(nullptr);
  EXPECT_EQ(s.stateWord(), 0x401u);
  delete back;
  s.attachTrimRegion(new RegionHandle);
  // Releasing frees the region and clears 0x400.
  s.releaseTrimRegion();
  EXPECT_EQ(s.stateWord(), 0x001u);
}

// Signed area of one loop. loopPoints counts the closing repeat of the first point, so the pairs
// k, k + 1 cover every edge, and a counter-clockwise loop gives a positive area.
double shoelace(const RegionHandle& h, int face, int loop) {
  std::unique_ptr<double*[]> pts;
  const int n = h.loopPoints(face, loop, &pts);
  double a = 0;
  for (int k = 0; k + 1 < n; ++k) a += pts[k][0] * pts[k + 1][1] - pts[k + 1][0] * pts[k][1];
  return a / 2;
}

// Largest byte count the hook has seen.
std::size_t largestAllocation = 0;

// The full-domain trim is the rectangle [0, u] x [0, v] in span coordinates with a vertex at each
// span line: 2(u + v) vertices, so 3 x 2 gives 10 vertices plus the closing point, 11.
TEST(SurfaceDomain, FullDomainTrim) {
  struct Case {
    int u, v;
  } cases[] = {{1, 1}, {3, 2}, {600, 400}};
  for (const Case& c : cases) {
    kx_SD3_nrb s;
    s.spansU = c.u;
    s.spansV = c.v;
    largestAllocation = 0;
    setAllocationHook([](std::size_t bytes) {
      largestAllocation = bytes > largestAllocation ? bytes : largestAllocation;
      return true;
    });
    ASSERT_EQ(s.setFullDomainTrim(), 0) << c.u << "x" << c.v;
    setAllocationHook(nullptr);
    const int n = 2 * (c.u + c.v);
    // More than 1000 vertices take an allocated buffer of their coordinates.
    EXPECT_EQ(largestAllocation >= sizeof(double) * 2 * 1000, n > 1000) << c.u << "x" << c.v;
    const RegionHandle* h = s.trimRegion();
    ASSERT_NE(h, nullptr);
    std::unique_ptr<double*[]> pts;
    ASSERT_EQ(h->loopPoints(0, 0, &pts), n + 1);
    EXPECT_EQ(pts[0][0], 0.0);
    EXPECT_EQ(pts[0][1], 0.0);
    EXPECT_EQ(pts[n - 1][0], 0.0);  // the last vertex is (0, 1)
    EXPECT_EQ(pts[n - 1][1], 1.0);
    // An area of exactly u * v also shows the loop runs counter-clockwise.
    EXPECT_EQ(shoelace(*h, 0, 0), double(c.u) * c.v);
    const double centre[2] = {c.u / 2.0, c.v / 2.0};
    EXPECT_EQ(h->classifyPoint(centre), 1);
  }
  kx_SD3_nrb s;
  s.spansU = 2;
  s.spansV = 1;
  ASSERT_EQ(s.setFullDomainTrim(), 0);
  RegionHandle* kept = s.trimRegion();
  // A zero or negative span count is refused, and the region already attached is kept.
  for (const Case& bad : {Case{1, 0}, Case{0, 0}, Case{3, -2}}) {
    s.spansU = bad.u;
    s.spansV = bad.v;
    EXPECT_EQ(s.setFullDomainTrim(), -1) << bad.u << "x" << bad.v;
  }
  EXPECT_EQ(s.trimRegion(), kept);  // the previous region stays
}

TEST(SurfaceDomain, TrimRegionFromPolygons) {
  const double triangle4[8] = {0, 0, 2, 0, 0, 2, 0, 0};  // closing duplicate
  // Three points, but only two distinct ones, so the polygon has no area; this one bad polygon
  // refuses the whole region.
  const double two[6] = {0, 0, 1, 1, 0, 0};
  const double outer[8] = {0, 0, 4, 0, 4, 4, 0, 4};
  const double hole[8] = {1, 1, 3, 1, 3, 3, 1, 3};
  const double apart[8] = {5, 0, 6, 0, 6, 1, 5, 1};
  int status = 99;
  {
    const double* p[1] = {triangle4};
    const int n[1] = {4};
    auto h = trimRegionFromPolygons(p, n, 1, &status);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(status, 0);
    std::unique_ptr<double*[]> pts;
    EXPECT_EQ(h->loopPoints(0, 0, &pts), 4);  // three edges
  }
  {
    const double* p[2] = {outer, two};
    const int n[2] = {4, 3};
    EXPECT_EQ(trimRegionFromPolygons(p, n, 2, &status), nullptr);
    EXPECT_EQ(status, -1);  // one bad polygon fails the whole region
  }
  // No polygons give no region but status 0, not a failure.
  EXPECT_EQ(trimRegionFromPolygons(nullptr, nullptr, 0, &status), nullptr);
  EXPECT_EQ(status, 0);
  {
    const double* p[3] = {outer, hole, apart};
    const int n[3] = {4, 4, 4};
    // Only the first two polygons are used: the outer square with its hole, one face. Adding the
    // separate square makes a second face.
    auto ring = trimRegionFromPolygons(p, n, 2, &status);
    ASSERT_NE(ring, nullptr);
    const double inRing[2] = {0.5, 2}, inHole[2] = {2, 2}, outside[2] = {5, 2};
    EXPECT_EQ(ring->classifyPoint(inRing), 1);
    EXPECT_EQ(ring->classifyPoint(inHole), -1);
    EXPECT_EQ(ring->classifyPoint(outside), -1);
    EXPECT_EQ(ring->faceCount(), 1);
    auto faces = trimRegionFromPolygons(p, n, 3, &status);
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->faceCount(), 2);
  }
}

// Knot values: u = 2 * span coordinate, v = span coordinate.
class ScaledSurface : public kx_SD3_nrb {
 public:
  // Span coordinates halve u and keep v, so the surface's span lines fall at even knot values of
  // u.
  int knotToSpanParameters(const double* in, std::uint32_t, double* out, double*) override {
    out[0] = in[0] / 2;
    out[1] = in[1];
    return 0;
  }
  int spanToKnotParameters(const double* in, std::uint32_t, double* out, double*) override {
    out[0] = in[0] * 2;
    out[1] = in[1];
    return 0;
  }
};

TEST(SurfaceDomain, SplitTrimEdgesAtSpans) {
  struct Case {
    const char* name;
    double u0, u1, v0, v1;  // a rectangle in span coordinates
    int splits;
  } cases[] = {
      {"u_0.5_to_2.5", 0.5, 2.5, 0.25, 0.75, 4},  // bottom and top split twice each
      {"u_0.5_to_1.5", 0.5, 1.5, 0.25, 0.75, 2},
      {"u_1_to_2", 1.0, 2.0, 0.25, 0.75, 0},
      {"both_axes", 0.5, 2.5, 0.5, 1.5, 6},
  };
  for (const Case& c : cases) {
    ScaledSurface s;
    // The corners are given in knot values, with u doubled, so the split must go through the
    // surface's mapping.
    const double knots[8] = {2 * c.u0, c.v0, 2 * c.u1, c.v0, 2 * c.u1, c.v1, 2 * c.u0, c.v1};
    SimpleFaceHandle face(knots, 4);
    RegionHandle region;
    region.take(face);
    EXPECT_EQ(s.splitTrimEdgesAtSpans(&region), c.splits) << c.name;
    // Mapping to span coordinates lets the checks below test edges against whole-number span
    // lines.
    ASSERT_EQ(s.mapTrimRegionToSpans(&region), 0) << c.name;
    for (const ContourEdge* e = region.contourGraph()->edges; e; e = e->next) {
      for (int axis = 0; axis < 2; ++axis) {
        const double a = e->from->coords[axis], b = e->to->coords[axis];
        // Once split, each edge stays within one unit cell on each axis: ceil of its larger end
        // minus floor of its smaller end is at most 1.
        EXPECT_LE(std::ceil(std::fmax(a, b)) - std::floor(std::fmin(a, b)), 1.0) << c.name;
      }
    }
    const double inside[2] = {(c.u0 + c.u1) / 2, (c.v0 + c.v1) / 2};
    EXPECT_EQ(region.classifyPoint(inside), 1) << c.name;
  }
  ScaledSurface s;
  EXPECT_EQ(s.splitTrimEdgesAtSpans(nullptr), -1);
  kx_S_D3 noMaps;  // the NURBS net maps; the bare surface in space does not
  const double square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  SimpleFaceHandle face(square, 4);
  RegionHandle region;
  region.take(face);
  EXPECT_EQ(noMaps.splitTrimEdgesAtSpans(&region), -1);  // no knot mapping
}

}  // namespace
}  // namespace kx
