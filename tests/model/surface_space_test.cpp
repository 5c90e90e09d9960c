/*
 * Tests NURBS surfaces built from control nets by the test helpers. The areas covered are their
 * element lists (patches, boundary spans, sub-patch pieces, trim edges), robust evaluation at
 * collapsed edges, iso-curve polylines, parameter-segment lengths, and local geometry: normal
 * curvature, fundamental forms and local coordinates. Each surface comes from a SurfaceRecordNet
 * through surfaceFrom. Results are compared either with closed forms for planes, cylinders,
 * spheres and bilinear patches, or with dense evaluateAt samples of the same surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "model/nurbs_surface.h"
#include "model/polyline_curve.h"
#include "model/surface_element.h"
#include "tests/model/surface_from_record.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

// Ownership of the converted surface passes to the caller through the unique_ptr.
std::unique_ptr<kx_SD3_nrb> surfaceFrom(const SurfaceRecordNet& n) { return test::surfaceFromRecord(n); }

// Bilinear grid surface with spansU x spansV patches: x = 10 u, y = 10 v, z = u v.
std::unique_ptr<kx_SD3_nrb> gridSurface(int spansU, int spansV) {
  // With (spansU + 1) x (spansV + 1) control points the surface has spansU x spansV patches;
  // gridSurface(3, 2) is expected to yield 6.
  SurfaceRecordNet n = test::makeNet(2, 2, spansU + 1, spansV + 1, 1.0);
  // z = i j at the control points, so a 3 x 2 grid tops out at z = 6 at (30, 20), which the
  // whole-surface box later checks.
  for (int i = 0; i <= spansU; ++i)
    for (int j = 0; j <= spansV; ++j) test::setPoint(n, i, j, 10.0 * i, 10.0 * j, 1.0 * i * j);
  return surfaceFrom(n);
}

// A single bicubic patch over [0, a] x [0, b] with a wavy height.
std::unique_ptr<kx_SD3_nrb> longPatch(double a, double b) {
  // A 4 x 4 net gives one bicubic patch.
  SurfaceRecordNet n = test::makeNet(4, 4, 4, 4, 1.0);
  const double z[4][4] = {{0, 1, -1, 0}, {2, -1, 1, 1}, {-2, 0, 2, -1}, {1, 1, 0, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) test::setPoint(n, i, j, a * i / 3.0, b * j / 3.0, 0.01 * b * z[i][j]);
  return surfaceFrom(n);
}

// count starts at -2 so a test can tell whether the list call wrote it. The destructor frees the
// whole linked list.
struct ElementList {
  SurfaceElement* head = nullptr;
  std::int32_t count = -2;
  double box[6] = {};
  ~ElementList() { surfaceElementListFree(head); }
  // Pointers are collected in link order, so items()[k] is the k-th element the surface produced.
  std::vector<const SurfaceElement*> items() const {
    std::vector<const SurfaceElement*> v;
    for (const SurfaceElement* e = head; e; e = e->next) v.push_back(e);
    return v;
  }
};

// box holds the minima in [0..2] and the maxima in [3..5]; margin widens every side.
bool boxHolds(const double* box, const double* p, double margin) {
  for (int k = 0; k < 3; ++k)
    if (p[k] < box[k] - margin || p[k] > box[3 + k] + margin) return false;
  return true;
}

// Every point of a dense grid over the rectangle lies in the box.
void expectBoxHoldsRect(kx_S_D3& s, const double* box, const double* rect, double margin, const std::string& what) {
  EvalRequest r;
  // n = 24 gives 25 x 25 samples, including the rectangle's edges and corners.
  const int n = 24;
  for (int a = 0; a <= n; ++a)
    for (int b = 0; b <= n; ++b) {
      const double uv[2] = {rect[0] + (rect[2] - rect[0]) * a / n, rect[1] + (rect[3] - rect[1]) * b / n};
      // A non-negative status counts as success for evaluateAt here.
      ASSERT_GE(s.evaluateAt(r, kEvalPoint, kEvalModeLowerU | kEvalModeLowerV, uv), 0);
      ASSERT_TRUE(boxHolds(box, r.result(1, 3), margin)) << what << " at (" << uv[0] << ", " << uv[1] << ")";
    }
}

TEST(SurfaceElements, PatchAndBoundaryListsInOrderWithBoxes) {
  auto s = gridSurface(3, 2);
  ElementList patches;
  patches.head = s->patchList(patches.box, &patches.count);
  ASSERT_EQ(patches.count, 6);
  // Patches are expected with the u index outer and the v index inner.
  const int wantPatch[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
  auto items = patches.items();
  ASSERT_EQ(items.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    const SurfaceElement* e = items[static_cast<std::size_t>(k)];
    EXPECT_EQ(e->index[0], wantPatch[k][0]) << k;
    EXPECT_EQ(e->index[1], wantPatch[k][1]) << k;
    // index[2] is -1 for a whole patch, -2 for a sub-patch piece, and 0 or 1 for a boundary span.
    EXPECT_EQ(e->index[2], -1) << k;
    EXPECT_EQ(e->owner, s.get());
    EXPECT_EQ(e->flags, 0u);  // only elementList tags
    // The test treats each span as one unit long, so patch (i, j) covers [i, i+1] x [j, j+1].
    const double rect[4] = {double(wantPatch[k][0]), double(wantPatch[k][1]), wantPatch[k][0] + 1.0,
                            wantPatch[k][1] + 1.0};
    expectBoxHoldsRect(*s, e->box, rect, 1e-12, "patch " + std::to_string(k));
  }
  // The union is the box of the whole surface: x 0..30, y 0..20, z 0..6.
  const double whole[6] = {0, 0, 0, 30, 20, 6};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(patches.box[k], whole[k], 1e-12) << k;

  ElementList bounds;
  bounds.head = s->boundaryEdgeList(bounds.box, &bounds.count);
  // Ten spans: 2 x (3 + 2), three along each of the v = 0 and v = 2 edges and two along each of
  // the u = 0 and u = 3 edges.
  ASSERT_EQ(bounds.count, 10);
  // Triples read (u, v, direction). Direction 0 runs along u at fixed v = 0 or 2; direction 1 runs
  // along v at fixed u = 0 or 3.
  const int want[10][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 2, 0},
                           {2, 2, 0}, {0, 0, 1}, {0, 1, 1}, {3, 0, 1}, {3, 1, 1}};
  items = bounds.items();
  ASSERT_EQ(items.size(), 10u);
  for (int k = 0; k < 10; ++k) {
    const SurfaceElement* e = items[static_cast<std::size_t>(k)];
    for (int q = 0; q < 3; ++q) EXPECT_EQ(e->index[q], want[k][q]) << "boundary element " << k;
    // q % 3 compares each corner coordinate of an element with the same axis of the union box.
    for (int q = 0; q < 6; ++q) {
      EXPECT_LE(bounds.box[q % 3], e->box[q]) << k;
      EXPECT_GE(bounds.box[3 + q % 3], e->box[q]) << k;
    }
  }
  // Untrimmed: no trim elements, and that is no failure.
  ElementList trims;
  // A null box pointer is accepted.
  trims.head = s->trimEdgeList(nullptr, &trims.count);
  EXPECT_EQ(trims.count, 0);
  EXPECT_EQ(trims.head, nullptr);
}

struct SplitCase {
  std::string name;
  double a, b;          // patch extent along u and v
  int pieces;           // sub-patch elements (0: one patch element)
  double pieceRect[4];  // the first piece
};

TEST(SurfaceElements, LongPatchesSplitIntoSubPatches) {
  // A patch 10 times longer than wide halves once, 30 times splits into eighths, and 4 times stays
  // whole. The very thin 100 x 0.05 patch also stays whole.
  const SplitCase cases[] = {
      {"100 x 10 halves once in u", 100, 10, 2, {0, 0, 0.5, 1}},
      {"10 x 100 halves once in v", 10, 100, 2, {0, 0, 1, 0.5}},
      {"100 x 0.05 stays whole", 100, 0.05, 0, {}},
      {"300 x 10 splits to eighths", 300, 10, 8, {0, 0, 0.125, 1}},
      {"40 x 10 stays whole", 40, 10, 0, {}},
  };
  for (const SplitCase& c : cases) {
    auto s = longPatch(c.a, c.b);
    // With tag 41, every elementList element is expected to carry flags 42, whereas patchList
    // leaves flags at 0.
    s->tag = 41;
    ElementList all;
    all.head = s->elementList(all.box, &all.count);
    const int patchElements = c.pieces == 0 ? 1 : c.pieces;
    // The single patch's elements come first, then one boundary span per edge.
    ASSERT_EQ(all.count, patchElements + 4) << c.name;  // plus the four boundary spans
    const auto items = all.items();
    ASSERT_EQ(static_cast<int>(items.size()), all.count) << c.name;
    for (int k = 0; k < all.count; ++k) {
      const SurfaceElement* e = items[static_cast<std::size_t>(k)];
      EXPECT_EQ(e->flags, 42u) << c.name;
      for (int q = 0; q < 6; ++q) {
        EXPECT_LE(all.box[q % 3], e->box[q]) << c.name;
        EXPECT_GE(all.box[3 + q % 3], e->box[q]) << c.name;
      }
      if (k >= patchElements) {
        EXPECT_GE(e->index[2], 0) << c.name << " boundary after the patches";
        continue;
      }
      EXPECT_EQ(e->index[2], c.pieces == 0 ? -1 : -2) << c.name;
      // Sampled sub-patch boxes are estimates: a small margin relative to the patch.
      expectBoxHoldsRect(*s, e->box, e->rect, c.pieces ? 1e-3 * c.b : 1e-12, c.name + " element " + std::to_string(k));
    }
    if (c.pieces) {
      // rect of the first piece: for 100 x 10 the u range is cut at 0.5, for 300 x 10 at 0.125.
      for (int q = 0; q < 4; ++q) EXPECT_DOUBLE_EQ(items[0]->rect[q], c.pieceRect[q]) << c.name;
    }
  }
}

TEST(SurfaceElements, TrimEdgesAndSegmentBoxes) {
  SurfaceRecordNet n = test::makeRandomBicubic(1.0);
  auto s = surfaceFrom(n);
  // The full-domain trim must be set before trim edges exist.
  ASSERT_EQ(s->setFullDomainTrim(), 0);
  ElementList trims;
  trims.head = s->trimEdgeList(trims.box, &trims.count);
  // One trim edge per boundary span: 2 x (spansU + spansV).
  ASSERT_EQ(trims.count, 2 * (s->spansU + s->spansV));
  EvalRequest r;
  for (const SurfaceElement* e : trims.items()) {
    ASSERT_NE(e->trimEdge, nullptr);
    EXPECT_EQ(e->index[0], -1);
    EXPECT_EQ(e->index[2], -1);
    const double* a = e->trimEdge->from->coords;
    const double* b = e->trimEdge->to->coords;
    // 51 samples along the straight parameter segment between the edge's end vertices, checked
    // with a 1e-2 margin.
    for (int k = 0; k <= 50; ++k) {
      const double t = k / 50.0;
      const double uv[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
      ASSERT_GE(s->evaluateAt(r, kEvalPoint, kEvalModeLowerU | kEvalModeLowerV, uv), 0);
      EXPECT_TRUE(boxHolds(e->box, r.result(1, 3), 1e-2)) << "edge (" << a[0] << "," << a[1] << ") t " << t;
    }
  }
  // elementList of a trimmed surface ends with its trim elements, not the boundary spans.
  ElementList all;
  all.head = s->elementList(nullptr, &all.count);
  // A trimmed surface lists its patches and then its trim edges; no boundary spans are expected.
  ASSERT_EQ(all.count, s->spansU * s->spansV + trims.count);
  EXPECT_NE(all.items().back()->trimEdge, nullptr);

  // A default-constructed ContourEdge makes boxOfParameterSegment return -1.
  ContourEdge loose;
  double box[6];
  EXPECT_EQ(s->boxOfParameterSegment(&loose, {box, box + 3}), -1);
}

// --- robust evaluation ------------------------------------------------------------------------

struct RobustCase {
  std::string name;
  std::function<std::unique_ptr<kx_SD3_nrb>()> make;
  double uv[2];
  std::uint32_t flags;
  int result;
  std::uint32_t flagged;  // expected flagged mask
  double su[3];           // expected Su (unit Suv at a pole), or the plain one
  // False skips the Su comparison for cases whose Su has no simple closed form.
  bool checkSu;
};

// Lets gtest print a case by its name.
void PrintTo(const RobustCase& c, std::ostream* os) { *os << c.name; }

// v = 0 edge collapsed to the origin: S = v ((1 - u) (0, 1, 0) + u (1, 1, 0)), Suv = (1, 0, 0).
std::unique_ptr<kx_SD3_nrb> poleAtVZero() {
  // Corners in the order (u0,v0), (u1,v0), (u0,v1), (u1,v1). The first two coincide, so Su
  // vanishes all along v = 0.
  return surfaceFrom(test::makeBilinear(1.0, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
}
// v = 1 edge collapsed: S = (1 - v) ((1 - u) (0, 0, 0) + u (1, 0, 0)) + v (0, 1, 0), Suv = (-1, 0, 0).
std::unique_ptr<kx_SD3_nrb> poleAtVOne() {
  // Here the last two corners coincide, collapsing the v = 1 edge.
  return surfaceFrom(test::makeBilinear(1.0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}}));
}

class EvaluateRobust : public testing::TestWithParam<RobustCase> {};

TEST_P(EvaluateRobust, RepairsPolesKeepsRegularPoints) {
  const RobustCase& c = GetParam();
  auto s = c.make();
  EvalRequest r;
  r.setParameters(c.uv, 2);
  r.setFlags(c.flags);
  r.setMode(0);
  // 0 on success; the refused flag sets below expect -1 and skip every other check.
  ASSERT_EQ(s->evaluateRobust(r), c.result);
  if (c.result != 0) return;
  EXPECT_EQ(r.flags(), c.flags) << "the added mixed derivative is removed again";
  // At a pole the repaired Su is expected to be reported with 0x0004; regular points report
  // nothing.
  EXPECT_EQ(r.statusBlock().flagged, c.flagged);
  EXPECT_EQ(r.statusBlock().degenerate & 0x0010u, 0u);
  if (c.checkSu) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.result(2, 3)[k], c.su[k], 1e-12) << k;
  }
  if (c.flags & kEvalNormal) {
    EXPECT_NEAR(vec3Length(r.result(0, 3)), 1.0, 1e-12);
    // The normal is that of the repaired frame.
    double n[3];
    // Unit normal of the returned Su x Sv, so after a repair the normal follows the replaced Su.
    vec3Cross(r.result(2, 3), r.result(3, 3), n);
    vec3Scale(1.0 / vec3Length(n), n, n);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.result(0, 3)[k], n[k], 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluateRobust,
    testing::Values(
        RobustCase{"pole_at_v0", poleAtVZero, {0.3, 0.0}, 0x0005, 0, 0x0004, {1, 0, 0}, true},
        // At v = spansV the unit Suv (-1, 0, 0) is negated.
        RobustCase{"pole_at_v_end", poleAtVOne, {0.3, 1.0}, 0x0005, 0, 0x0004, {1, 0, 0}, true},
        RobustCase{"plane_regular",
                   [] { return surfaceFrom(test::makePlane(1.0)); },
                   {0.4, 0.6},
                   0x000F,
                   0,
                   0,
                   {3, 0, 0},
                   true},
        RobustCase{"cylinder_along_generator",
                   [] { return surfaceFrom(test::makeQuarterCylinder(2.0, 5.0, 1.0)); },
                   {0.0, 0.5},
                   0x000F,
                   0,
                   0,
                   {},
                   false},
        RobustCase{"point_only_on_plane",
                   [] { return surfaceFrom(test::makePlane(1.0)); },
                   {0.2, 0.2},
                   0x0002,
                   0,
                   0,
                   {},
                   false},
        RobustCase{
            "flag_outside", [] { return surfaceFrom(test::makePlane(1.0)); }, {0.2, 0.2}, 0x0012, -1, 0, {}, false},
        RobustCase{
            "flag_high", [] { return surfaceFrom(test::makePlane(1.0)); }, {0.2, 0.2}, 0x0100, -1, 0, {}, false}),
    [](const testing::TestParamInfo<RobustCase>& i) { return i.param.name; });

// --- iso-curves ---------------------------------------------------------------------------------

TEST(SurfaceIsoCurves, VerticesCarryPointNormalAndTangent) {
  auto s = surfaceFrom(test::makeRandomBicubic(1.0));
  EvalRequest r;
  for (int dir = 0; dir < 2; ++dir) {
    const double t = 1.37;
    std::int32_t count = -2;
    // Three steps per span, so spans x 3 + 1 vertices at parameters k / 3.
    std::unique_ptr<kx_CD3_p1> line(dir == 0 ? s->isoCurveU(t, 3, &count) : s->isoCurveV(t, 3, &count));
    ASSERT_NE(line, nullptr) << dir;
    const int spans = dir == 0 ? s->spansU : s->spansV;
    ASSERT_EQ(count, spans * 3 + 1);
    ASSERT_EQ(line->vertexCount(), count);
    for (int k = 0; k < count; ++k) {
      const double p = line->vertexParameter(k);
      EXPECT_NEAR(p, k / 3.0, 1e-15);
      const double uv[2] = {dir == 0 ? p : t, dir == 0 ? t : p};
      ASSERT_GE(s->evaluateAt(r, 0x000F, kEvalModeLowerU | kEvalModeLowerV, uv), 0);
      double data[6];
      // Six values per vertex: the unit normal, then a tangent.
      ASSERT_EQ(line->getVertexData(k, 6, data), 0);
      for (int q = 0; q < 3; ++q) {
        EXPECT_NEAR(line->vertexPoint(k)[q], r.result(1, 3)[q], 1e-12);
        EXPECT_NEAR(data[q], r.result(0, 3)[q], 1e-12);
      }
      EXPECT_NEAR(vec3Length(data), 1.0, 1e-12);
      if (dir == 0) {
        // Along u the tangent is Su unnormalised; along v it is the unit Sv. The test pins this
        // asymmetry.
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(data[3 + q], r.result(2, 3)[q], 1e-12) << "Su as evaluated";
      } else {
        double unit[3];
        vec3Scale(1.0 / vec3Length(r.result(3, 3)), r.result(3, 3), unit);
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(data[3 + q], unit[q], 1e-12) << "unit Sv";
      }
    }
  }
  struct Refusal {
    std::string name;
    bool alongU;
    double t;
    int steps;
    int count;
  };
  const double nan = std::nan("");
  for (const Refusal& c :
       {Refusal{"U beyond", true, s->spansV + 0.001, 2, -1}, Refusal{"V beyond", false, s->spansU + 0.001, 2, -1},
        Refusal{"U below", true, -0.001, 2, -1}, Refusal{"V NaN", false, nan, 2, -1},
        Refusal{"U no steps", true, 1.0, 0, 0}, Refusal{"V no steps", false, 1.0, -3, 0}}) {
    std::int32_t count = -2;
    kx_CD3_p1* line = c.alongU ? s->isoCurveU(c.t, c.steps, &count) : s->isoCurveV(c.t, c.steps, &count);
    EXPECT_EQ(line, nullptr) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}

// --- lengths -----------------------------------------------------------------------------------

TEST(SurfaceLengths, PlaneExactCylinderConverges) {
  auto plane = surfaceFrom(test::makePlane(1.0));  // x 0..3 along u, y 0..2 along v
  const double a[2] = {0.1, 0.2}, b[2] = {0.9, 0.7};
  // The plane is affine, so the image is straight: hypot(2.4, 1.0) = 2.6, exact for any tolerance.
  EXPECT_NEAR(plane->lengthOfParameterSegment(a, b, 1e-9), std::hypot(3 * 0.8, 2 * 0.5), 1e-12);

  const double r = 2.0;
  // From u = 0 to u = 1 at v = 0.5 the curve is the quarter arc, r pi / 2 = pi for r = 2.
  auto cyl = surfaceFrom(test::makeQuarterCylinder(r, 5.0, 1.0));
  const double c0[2] = {0.0, 0.5}, c1[2] = {1.0, 0.5};
  double previous = 1e9;
  for (double tol : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6}) {
    const double len = cyl->lengthOfParameterSegment(c0, c1, tol);
    const double error = std::fabs(len - r * kPi / 2);
    // Inscribed chords give lengths at or below the arc. The error must not grow as the tolerance
    // shrinks and must stay below 10 tol.
    EXPECT_LE(len, r * kPi / 2 + 1e-12) << tol << ": chords are never longer than the arc";
    EXPECT_LE(error, previous + 1e-15) << tol;
    EXPECT_LT(error, 10 * tol) << tol;
    previous = error;
  }
  EXPECT_LT(previous, 1e-5);
}

// --- local geometry ----------------------------------------------------------------------------

struct CurvatureCase {
  std::string name;
  std::function<std::unique_ptr<kx_SD3_nrb>()> make;
  double uv[2];
  double direction[2];
  double centre[3];  // centre of curvature of the normal section, or radius 0 for a straight section
  double radius;
};

TEST(SurfaceLocalGeometry, NormalCurvatureOfKnownShapes) {
  const double R = 3.0;
  auto sphereIn = [R] { return surfaceFrom(test::makeSphereOctant(R, 1.0, true)); };
  auto sphereOut = [R] { return surfaceFrom(test::makeSphereOctant(R, 1.0, false)); };
  auto cylinder = [R] { return surfaceFrom(test::makeQuarterCylinder(R, 5.0, 1.0)); };
  const CurvatureCase cases[] = {
      {"sphere inward u", sphereIn, {0.3, 0.6}, {1, 0}, {0, 0, 0}, R},
      {"sphere inward v", sphereIn, {0.3, 0.6}, {0, 1}, {0, 0, 0}, R},
      {"sphere inward diagonal", sphereIn, {0.7, 0.2}, {1, -2}, {0, 0, 0}, R},
      {"sphere outward diagonal", sphereOut, {0.4, 0.5}, {2, 1}, {0, 0, 0}, R},
      {"cylinder across", cylinder, {0.4, 0.5}, {1, 0}, {0, 0, 0}, R},
      {"cylinder along", cylinder, {0.4, 0.5}, {0, 1}, {0, 0, 0}, 0},
  };
  for (const CurvatureCase& c : cases) {
    auto s = c.make();
    EvalRequest r;
    int status = -9;
    // direction is given in (du, dv) parameter space, and the sign of the result follows the
    // surface normal.
    const double k = s->normalCurvature(&r, c.uv, 0, c.direction, &status);
    ASSERT_EQ(status, 0) << c.name;
    // Point and normal (0x0003) are evaluated to build the expected value.
    ASSERT_GE(s->evaluateAt(r, 0x0003, 0, c.uv), 0);
    double expected = 0.0;
    if (c.radius > 0) {
      // Towards the centre (for the cylinder, towards its axis) with length 1/R; the sign by the normal.
      double toCentre[3];
      vec3Sub(c.centre, r.result(1, 3), toCentre);
      // Zeroing z moves the centre to the point's own height on the axis, since the cylinder is
      // taken to be about the z axis through the origin.
      if (c.name.rfind("cylinder", 0) == 0) toCentre[2] = 0.0;
      // toCentre has length R, so its dot with the unit normal over R^2 is +1/R or -1/R.
      expected = vec3Dot(toCentre, r.result(0, 3)) / (c.radius * c.radius);
      EXPECT_NEAR(std::fabs(expected), 1.0 / R, 1e-9) << c.name;
    }
    EXPECT_NEAR(k, expected, 1e-9) << c.name;
  }
  // A null direction: the quotient is refused.
  auto s = cylinder();
  int status = -9;
  const double zero[2] = {0, 0}, uv[2] = {0.5, 0.5};
  // A zero direction gives a zero quadratic form in the denominator; the call returns 0.0 with
  // status 4.
  EXPECT_EQ(s->normalCurvature(nullptr, uv, 0, zero, &status), 0.0);
  EXPECT_EQ(status, 4);
}

TEST(SurfaceLocalGeometry, FormsFramesAndLocalCoordinates) {
  auto plane = surfaceFrom(test::makePlane(1.0));
  const double uv[2] = {0.25, 0.75};
  double second[4] = {9, 9, 9, 9}, first[4];
  // second starts at 9 so the all-zero result proves every entry was written.
  ASSERT_EQ(plane->secondFundamentalForm(nullptr, uv, 0, second), 0);
  for (double x : second) EXPECT_EQ(x, 0.0);
  ASSERT_EQ(plane->firstFundamentalForm(nullptr, uv, 0, first), 0);
  // Su = (3, 0, 0) and Sv = (0, 2, 0) give E = 9, F = 0 and G = 4.
  EXPECT_DOUBLE_EQ(first[0], 9.0);
  EXPECT_DOUBLE_EQ(first[1], 0.0);
  EXPECT_DOUBLE_EQ(first[3], 4.0);

  // A point h above the plane: the normal coordinate times |Su x Sv| is h, the others place it.
  const double h = 1.75;
  // S(0.25, 0.75) = (0.75, 1.5, 0), offset by (0.3, -0.4, h).
  const double point[3] = {0.75 + 0.3, 1.5 - 0.4, h};
  double frame[12], coords[3];
  ASSERT_EQ(plane->localCoordinates(nullptr, 0, uv, point, frame, coords), 0);
  EXPECT_NEAR(coords[2] * vec3Length(frame + 6), h, 1e-12);
  // With |Su| = 3 and |Sv| = 2 the offsets come back as 0.1 and -0.2 in tangent units.
  EXPECT_NEAR(coords[0] * 3.0, 0.3, 1e-12);
  EXPECT_NEAR(coords[1] * 2.0, -0.4, 1e-12);

  // Su parallel to Sv: S = (u + v, 0, 0).
  auto flat = surfaceFrom(test::makeBilinear(1.0, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  // When Su and Sv are parallel, the frame and the local coordinates both report status 3.
  EXPECT_EQ(flat->evaluateFrame(nullptr, 0, uv, frame), 3);
  EXPECT_EQ(flat->localCoordinates(nullptr, 0, uv, point, frame, coords), 3);

  // At a collapsed edge only the coordinate along the sound tangent is set.
  auto pole = poleAtVZero();
  const double polePoint[2] = {0.5, 0.0};
  const double q[3] = {0.4, 2.0, 1.0};
  // Status 1 at the collapsed edge: Su is zero there, so only the Sv coordinate q · frame[3..5] is
  // filled.
  ASSERT_EQ(pole->localCoordinates(nullptr, 0, polePoint, q, frame, coords), 1);
  EXPECT_NEAR(coords[0], 0.0, 0.0);
  EXPECT_NEAR(coords[1], vec3Dot(q, frame + 3), 1e-12);
  EXPECT_NEAR(coords[2], 0.0, 0.0);
  // Su = 0 makes E and F zero, while G stays positive.
  ASSERT_EQ(pole->firstFundamentalForm(nullptr, polePoint, 0, first), 1);
  EXPECT_EQ(first[0], 0.0);
  EXPECT_EQ(first[1], 0.0);
  EXPECT_GT(first[3], 0.0);
  ASSERT_EQ(pole->secondFundamentalForm(nullptr, polePoint, 0, second), 1);

  // normalAt repairs the pole's normal: the plane z = 0.
  double values[5] = {0.5, 0.0, 7, 7, 7};
  ASSERT_EQ(pole->normalAt(nullptr, values, 0, 2), 1);
  EXPECT_NEAR(std::fabs(values[4]), 1.0, 1e-12);
}

}  // namespace
}  // namespace kx
