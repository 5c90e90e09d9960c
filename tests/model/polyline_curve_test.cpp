/*
 * Tests kx_CD3_p1, a degree-1 curve over a table of vertex records, each holding a point, a
 * parameter and an optional block of data values. The tests cover record layout, the accessors and
 * their refusals, and construction under an allocation budget. They also check evaluation of
 * point, derivative and normal at span parameters together with the status block. Further checks
 * cover closest-point search against brute force, the mapping of vertex parameters to span
 * parameters and the area vector of closed loops. makePolyline builds a curve from points, and
 * expectVec compares three coordinates within 1e-12.
 */
#include "model/polyline_curve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"

namespace kx {
namespace {

using Point = std::array<double, 3>;

std::unique_ptr<kx_CD3_p1> makePolyline(const std::vector<Point>& pts, int dataCount = 0) {
  auto p = std::make_unique<kx_CD3_p1>(static_cast<int>(pts.size()), dataCount);
  for (int i = 0; i < static_cast<int>(pts.size()); ++i) {
    const Point& q = pts[static_cast<std::size_t>(i)];
    EXPECT_EQ(p->setVertexPoint(i, q[0], q[1], q[2]), 0);
  }
  return p;
}

void expectVec(const double* got, const Point& want, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[static_cast<std::size_t>(k)], 1e-12) << what << " [" << k << "]";
}

TEST(Polyline, ConstructionAndAccessors) {
  // 3 vertices give 2 spans, and each record carries 15 data values.
  kx_CD3_p1 p(3, 15);
  EXPECT_EQ(p.getSpanCount(), 2);
  EXPECT_EQ(p.degree, 1);
  EXPECT_EQ(p.vertexCount(), 3);
  // Every value starts at zero; the data block follows the point in the record's own block.
  VertexRecord* r = p.vertex(1);
  ASSERT_NE(r, nullptr);
  // One allocation per record: the 3 point coordinates start right after the VertexRecord header,
  // and the data block starts right after them.
  EXPECT_EQ(r->data, r->point + 3);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(r->point), reinterpret_cast<unsigned char*>(r) + sizeof(VertexRecord));
  double data[15];
  ASSERT_EQ(p.getVertexData(1, 15, data), 0);
  for (double d : data) EXPECT_EQ(d, 0.0);
  for (int k = 0; k < 15; ++k) data[k] = k + 1;
  EXPECT_EQ(p.setVertexData(2, 15, data), 0);
  double back[15] = {};
  EXPECT_EQ(p.getVertexData(2, 15, back), 0);
  EXPECT_EQ(back[14], 15.0);
  EXPECT_EQ(p.setVertexParameter(2, 7.5), 0);
  EXPECT_EQ(p.vertexParameter(2), 7.5);
  EXPECT_EQ(*p.vertexParameterAddress(2), 7.5);

  // Refusals: indices outside the table, negative counts, data on a vertex without data.
  EXPECT_EQ(p.vertex(3), nullptr);
  EXPECT_EQ(p.vertexPoint(-1), nullptr);
  EXPECT_EQ(p.vertexParameter(5), 0.0);
  EXPECT_EQ(p.vertexParameterAddress(3), nullptr);
  EXPECT_EQ(p.setVertexParameter(3, 1.0), -1);
  EXPECT_EQ(p.setVertexPoint(3, 1, 2, 3), -1);
  EXPECT_EQ(p.getVertexData(0, -1, back), -1);
  EXPECT_EQ(p.getVertexData(9, 0, back), 0);  // nothing asked, nothing checked
  kx_CD3_p1 bare(2, 0);
  EXPECT_EQ(bare.vertexDataPointer(0), nullptr);
  EXPECT_EQ(bare.getVertexData(0, 1, back), -1);
  EXPECT_EQ(bare.setVertexData(0, 1, back), -1);
  kx_CD3_p1 negative(2, -4);  // a negative data count counts as none
  EXPECT_EQ(negative.vertexDataPointer(1), nullptr);
  EXPECT_EQ(negative.getSpanCount(), 1);

  EXPECT_EQ(vertexRecordCreate(0, 0), nullptr);
  EXPECT_EQ(vertexRecordCreate(-3, -1), nullptr);
  // With a first argument of -1 the data block starts at the point address, so no coordinates
  // precede it.
  VertexRecord* onlyData = vertexRecordCreate(-1, 2);
  ASSERT_NE(onlyData, nullptr);
  EXPECT_EQ(onlyData->data, onlyData->point);
  vertexRecordFree(onlyData);
}

// Without memory at any step the polyline has no vertices and refuses everything (LSan checks
// that the records made before the failure are freed).
TEST(Polyline, AllocationFailureAtEveryStepLeavesNoVertices) {
  // Budgets of 0 to 3 allocations are each too few for 4 vertices with data, so construction fails
  // at a different step each time. The budget's scope ends before the checks, so their own
  // allocations are unaffected.
  for (int allowed = 0; allowed < 4; ++allowed) {
    std::unique_ptr<kx_CD3_p1> p;
    {
      test::AllocationBudget budget(allowed);
      p = std::make_unique<kx_CD3_p1>(4, 15);
    }
    EXPECT_EQ(p->getSpanCount(), 0) << allowed;
    EXPECT_EQ(p->vertexCount(), 0) << allowed;
    EXPECT_EQ(p->setVertexPoint(0, 1, 2, 3), -1) << allowed;
    std::int32_t status = 0;
    // After the failed construction every query reports an error: status -1 with value 0, evaluate
    // -2, and closestPoint -1 with distSq -1.
    EXPECT_EQ(p->toSpanParameter(1.0, &status), 0.0);
    EXPECT_EQ(status, -1);
    EvalRequest request;
    EXPECT_EQ(p->evaluate(request), -2);
    CurveClosestPoint c;
    const double q[3] = {0, 0, 0};
    EXPECT_EQ(p->closestPoint(nullptr, q, &c), -1);
    EXPECT_EQ(c.distSq, -1.0);
  }
}

struct EvalCase {
  std::string name;
  double t;
  std::uint32_t mode;
  Point point, derivative, normal;
};

TEST(Polyline, EvaluateOnTheCornerPolyline) {
  // Span 0 runs from (0,0,0) to (2,0,0) and span 1 to (2,2,0); the span parameter runs 0..2, so
  // each derivative is the whole segment vector.
  auto p = makePolyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  // At the inner vertex t = 1 the span above supplies derivative and normal, unless
  // kEvalModeLowerT picks the one below. Parameters outside 0..2 clamp to the end vertex and keep
  // that end span's derivative.
  const EvalCase cases[] = {
      {"mid span 0", 0.5, 0, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}},
      {"mid span 1", 1.5, 0, {2, 1, 0}, {0, 2, 0}, {1, 0, 0}},
      {"corner, span above", 1.0, 0, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}},
      {"corner, span below", 1.0, kEvalModeLowerT, {2, 0, 0}, {2, 0, 0}, {0, 1, 0}},
      {"beyond the end", 5.0, 0, {2, 2, 0}, {0, 2, 0}, {1, 0, 0}},
      {"before the start", -3.0, 0, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}},
  };
  for (const EvalCase& c : cases) {
    EvalRequest r;
    r.setParameters(&c.t, 1);
    r.setMode(c.mode);
    // 0x0007 requests normal, point and derivative, which are read back from result slots 0, 1 and
    // 2.
    r.setFlags(0x0007);
    EXPECT_EQ(p->evaluate(r), 0) << c.name;
    expectVec(r.result(1, 3), c.point, c.name + " point");
    expectVec(r.result(2, 3), c.derivative, c.name + " derivative");
    expectVec(r.result(0, 3), c.normal, c.name + " normal");
    EXPECT_EQ(r.statusBlock().flagged, 0u) << c.name;
  }
  // Higher derivatives of a polyline are left zero, whatever was in the results before.
  EvalRequest r;
  // 9 is planted in slot 3 to show that evaluate overwrites it.
  r.result(3, 3)[0] = 9;
  const double t = 0.25;
  r.setParameters(&t, 1);
  r.setFlags(0xFFFF);
  EXPECT_EQ(p->evaluate(r), 0);
  EXPECT_EQ(r.result(3, 3)[0], 0.0);
}

TEST(Polyline, DegenerateSegmentAndTooFewVertices) {
  // The first span has zero length, so at t = 0.5 the derivative and normal come back zero and the
  // status block records this in the exact words checked below; the point is still the shared
  // vertex.
  auto p = makePolyline({{1, 1, 1}, {1, 1, 1}, {3, 1, 1}});
  EvalRequest r;
  const double t = 0.5;
  r.setParameters(&t, 1);
  r.setFlags(0x0007);
  EXPECT_EQ(p->evaluate(r), 0);
  EXPECT_EQ(r.statusBlock().flagged, 0x000Du);
  EXPECT_EQ(r.statusBlock().degenerate, 0x0001u);
  EXPECT_EQ(r.statusBlock().general, 0x11u);
  EXPECT_EQ(r.statusBlock().segment, 1u);
  expectVec(r.result(2, 3), {0, 0, 0}, "derivative");
  expectVec(r.result(0, 3), {0, 0, 0}, "normal");
  expectVec(r.result(1, 3), {1, 1, 1}, "point");
  // Without the normal only the derivative group is flagged.
  r.setFlags(0x000E);
  EXPECT_EQ(p->evaluate(r), 0);
  EXPECT_EQ(r.statusBlock().flagged, 0x000Cu);
  EXPECT_EQ(r.statusBlock().general, 1u);

  // A single vertex has no span, so evaluate fails with -2, yet closestPoint still answers with
  // that vertex: distance squared 2 * 2 = 4 at parameter 0.
  auto one = makePolyline({{4, 5, 6}});
  EXPECT_EQ(one->getSpanCount(), 0);
  EXPECT_EQ(one->evaluate(r), -2);
  CurveClosestPoint c;
  const double q[3] = {4, 5, 8};
  EXPECT_EQ(one->closestPoint(nullptr, q, &c), 0);
  EXPECT_EQ(c.distSq, 4.0);
  EXPECT_EQ(c.parameter, 0.0);
}

TEST(Polyline, ClosestPointTiesAndBound) {
  auto p = makePolyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  // (1, 1, 0) is at distance 1 both from (1, 0, 0) on span 0 and from (2, 1, 0) on span 1.
  const double q[3] = {1, 1, 0};
  CurveClosestPoint c;
  c.derivative[0] = 42;
  EXPECT_EQ(p->closestPoint(nullptr, q, &c), 0);
  EXPECT_EQ(c.distSq, 1.0);
  EXPECT_EQ(c.parameter, 0.5);  // (2, 1, 0) on span 1 is as near; the earlier foot stays
  expectVec(c.point, {1, 0, 0}, "foot");
  EXPECT_EQ(c.derivative[0], 42.0);  // a polyline leaves the derivative alone
  const double bound = 0.5;
  CurveClosestPoint b;
  // A bound of 0.5, below the distance, returns 1, yet the result is still filled in.
  EXPECT_EQ(p->closestPoint(&bound, q, &b), 1);
  EXPECT_EQ(b.distSq, 1.0);
  EXPECT_EQ(b.parameter, 0.5);
  const double wide = 1.0;
  EXPECT_EQ(p->closestPoint(&wide, q, &b), 0);  // a bound equal to the distance still admits it
}

// Random polylines (with repeated vertices) against a brute-force nearest point.
TEST(Polyline, ClosestPointAgainstBruteForce) {
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(-5, 5);
  for (int trial = 0; trial < 200; ++trial) {
    // n cycles through 1..7, and every fifth trial repeats the previous vertex at even indices,
    // which makes zero-length spans.
    const int n = 1 + trial % 7;
    std::vector<Point> pts;
    for (int i = 0; i < n; ++i) {
      if (i > 0 && trial % 5 == 0 && i % 2 == 0)
        pts.push_back(pts.back());
      else
        pts.push_back({coord(rng), coord(rng), coord(rng)});
    }
    auto p = makePolyline(pts);
    const double q[3] = {coord(rng), coord(rng), coord(rng)};
    // Starts above any reachable squared distance, which for coordinates in [-5, 5] is at most 3 *
    // 10 * 10 = 300.
    double best = 1e300;
    for (int i = 0; i + 1 < n; ++i) {
      const Point& a = pts[static_cast<std::size_t>(i)];
      const Point& b = pts[static_cast<std::size_t>(i + 1)];
      // 20001 samples per segment give an upper bound on the true minimum: the exact answer may
      // not exceed it beyond rounding, and it must lie within 1e-6 of it.
      for (int k = 0; k <= 20000; ++k) {
        const double s = k / 20000.0;
        double d2 = 0;
        for (int j = 0; j < 3; ++j) {
          const double x = (1 - s) * a[static_cast<std::size_t>(j)] + s * b[static_cast<std::size_t>(j)] - q[j];
          d2 += x * x;
        }
        if (d2 < best) {
          best = d2;
        }
      }
    }
    // With one vertex no segment is sampled, so the reference becomes the distance to that vertex.
    if (n == 1) {
      best = 0;
      for (int j = 0; j < 3; ++j)
        best += (pts[0][static_cast<std::size_t>(j)] - q[j]) * (pts[0][static_cast<std::size_t>(j)] - q[j]);
    }
    CurveClosestPoint c;
    ASSERT_EQ(p->closestPoint(nullptr, q, &c), 0) << "seed " << seed << " trial " << trial;
    EXPECT_LE(c.distSq, best + 1e-12) << "seed " << seed << " trial " << trial;
    EXPECT_NEAR(c.distSq, best, 1e-6) << "seed " << seed << " trial " << trial;
    // The point reported lies at the distance reported, at the parameter reported.
    EvalRequest r;
    r.setParameters(&c.parameter, 1);
    r.setFlags(0x0002);
    // Evaluation is skipped for one vertex, since a polyline with no span fails evaluate.
    if (n > 1) {
      ASSERT_EQ(p->evaluate(r), 0);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.result(1, 3)[j], c.point[j], 1e-9) << "trial " << trial;
    }
    double d2 = 0;
    for (int j = 0; j < 3; ++j) d2 += (c.point[j] - q[j]) * (c.point[j] - q[j]);
    EXPECT_NEAR(d2, c.distSq, 1e-9) << "trial " << trial;
  }
}

struct SpanParamCase {
  std::string name;
  std::vector<double> parameters;
  double t;
  double expected;
};

TEST(Polyline, ToSpanParameter) {
  // t between vertex parameters p[i] and p[i+1] maps to i + (t - p[i]) / (p[i+1] - p[i]), so 25 in
  // [10, 30] gives 1 + 15 / 20 = 1.75. Values outside the range clamp to 0 or the last index. At a
  // repeated parameter the later vertex wins, and even a 1e-11 interval is interpolated, giving
  // 1.5.
  const SpanParamCase cases[] = {
      {"inside first interval", {0, 10, 30}, 5, 0.5},
      {"at inner vertex", {0, 10, 30}, 10, 1.0},
      {"inside second interval", {0, 10, 30}, 25, 1.75},
      {"at the last vertex", {0, 10, 30}, 30, 2.0},
      {"beyond the last", {0, 10, 30}, 40, 2.0},
      {"before the first", {0, 10, 30}, -1, 0.0},
      {"repeated vertex parameter", {0, 10, 10, 30}, 10, 2.0},
      {"interval shorter than the gap", {0, 10, 10 + 1e-11, 30}, 10 + 5e-12, 1.5},
  };
  for (const SpanParamCase& c : cases) {
    kx_CD3_p1 p(static_cast<int>(c.parameters.size()), 0);
    for (int i = 0; i < static_cast<int>(c.parameters.size()); ++i)
      ASSERT_EQ(p.setVertexParameter(i, c.parameters[static_cast<std::size_t>(i)]), 0);
    // Preset to 7 so the check shows that the call writes 0.
    std::int32_t status = 7;
    EXPECT_NEAR(p.toSpanParameter(c.t, &status), c.expected, 1e-12) << c.name;
    EXPECT_EQ(status, 0) << c.name;
  }
}

TEST(Polyline, AreaVector) {
  struct AreaCase {
    std::string name;
    std::vector<Point> pts;
    const double* reference;
    Point expected;
  };
  // A square of side 2 in the plane x + z = 0 (tilted 45 degrees about y): area 4 along its unit
  // normal, which its vertex order turns to -(1, 0, 1) / sqrt(2).
  const double s = std::sqrt(2.0);
  const double ref[3] = {7, -3, 2};
  // Each loop repeats its first vertex at the end. The area vector is the area along the normal
  // fixed by vertex order, so reversing the order flips its sign, and a distant reference point
  // leaves the result unchanged.
  const AreaCase cases[] = {
      {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, nullptr, {0, 0, 1}},
      {"unit square, clockwise", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, nullptr, {0, 0, -1}},
      {"unit square, far reference", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, ref, {0, 0, 1}},
      {"tilted square", {{0, 0, 0}, {0, 2, 0}, {s, 2, -s}, {s, 0, -s}, {0, 0, 0}}, nullptr, {-4 / s, 0, -4 / s}},
  };
  for (const AreaCase& c : cases) {
    auto p = makePolyline(c.pts);
    double a[3] = {0, 0, 0};
    EXPECT_EQ(p->areaVector(c.reference, a), 0) << c.name;
    expectVec(a, c.expected, c.name);
  }
}

}  // namespace
}  // namespace kx
