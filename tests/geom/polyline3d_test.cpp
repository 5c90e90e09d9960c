/*
 * Exercises the 3D polyline routines. It checks evaluation and tangents at chord-length
 * parameters, growth by appending and copying, reversal, and building polylines from path lists
 * and profiles. It also covers end extension, reduction and densifying, and plane crossings.
 * Nearest-point and nearest-pair searches are checked against brute force over dense samples or
 * over every segment pair. Helpers build polylines from point lists, copy the parameter array into
 * a vector, grow seeded random walks, and sample every segment at a fixed spacing. Allocation
 * failures are forced through setAllocationHook, and each test that sets it puts back nullptr
 * before going on, so later code allocates normally.
 */
#include "geom/polyline3d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/profile_file.h"
#include "geom/segment2d.h"
#include "geom/segment3d.h"
#include "geom/vec3.h"
#include "tests/geom/geom_expect.h"

namespace kx {
namespace {

// Hands over nullptr for an empty list so pts[0] is never read. Otherwise the points are passed as
// one run of doubles, which relies on the arrays lying back to back, three doubles each.
PolylinePtr makePoly(const std::vector<std::array<double, 3>>& pts) {
  return PolylinePtr(polylineFromPoints(pts.empty() ? nullptr : pts[0].data(), static_cast<int>(pts.size())));
}

// Copies exactly count entries, so spare capacity beyond the last point is never compared.
std::vector<double> paramsOf(const Polyline3D* p) {
  return std::vector<double>(p->params.get(), p->params.get() + p->count);
}

// A seeded random walk in space.
PolylinePtr randomPoly(std::mt19937& rng, int n, double step) {
  // Each step adds step to x plus jitter in [-step, step], so x grows by 0 to 2*step and the walk
  // drifts toward +x while y and z wander.
  std::uniform_real_distribution<double> u(-step, step);
  std::vector<std::array<double, 3>> pts;
  std::array<double, 3> p = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    // The first point is the origin, and the position computed after the last push is never used.
    pts.push_back(p);
    p = {p[0] + u(rng) + step, p[1] + u(rng), p[2] + u(rng)};
  }
  return makePoly(pts);
}

// Points every `spacing` along the polyline, with their parameters.
void samples(const Polyline3D* p, double spacing, std::vector<std::array<double, 3>>* pts, std::vector<double>* ts) {
  // Both ends of every segment are taken, so inner vertices appear twice. At least one interval is
  // used, so a segment shorter than the spacing still yields its two ends. Example: length 3.5 and
  // spacing 1 give n = 3 and samples at 0, 1/3, 2/3 and 1 of the way.
  for (int i = 1; i < p->count; ++i) {
    const double len = vec3Distance(p->point(i - 1), p->point(i));
    const int n = std::max(1, static_cast<int>(len / spacing));
    for (int k = 0; k <= n; ++k) {
      std::array<double, 3> q;
      vec3LinearCombination(1.0 - double(k) / n, p->point(i - 1), double(k) / n, p->point(i), q.data());
      pts->push_back(q);
      // The parameter is interpolated linearly between the vertex parameters, matching the sampled
      // point's place along the segment.
      ts->push_back(p->params[i - 1] + (p->params[i] - p->params[i - 1]) * k / n);
    }
  }
}

// The vertex parameters here are 0, 1 and 3. The returned index is the vertex at or just below t,
// so t = 3 gives 2 and t = 1 gives 1. A t 1e-6 below a vertex already reports that vertex while
// 1e-4 below does not, yet the point still follows t. Slightly past the end (5e-6) still evaluates
// by extending the last segment, 2e-5 past fails, and any t below 0 fails.
TEST(Polyline3D, Evaluate) {
  PolylinePtr p = makePoly({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
  struct Case {
    double t;
    int index;
    double x;
  } cases[] = {{0, 0, 0},
               {-1e-6, -1, 0},
               {3, 2, 3},
               {3 + 2e-5, -1, 0},
               {3 + 5e-6, 2, 3 + 5e-6},
               {1 - 1e-6, 1, 1 - 1e-6},
               {1 - 1e-4, 0, 1 - 1e-4},
               {2, 1, 2},
               {1, 1, 1}};
  for (const Case& c : cases) {
    // Prefilled with -9 so an unwritten result would show; the point is only checked on success.
    double q[3] = {-9, -9, -9};
    EXPECT_EQ(polylineEvaluate(p.get(), c.t, q), c.index) << c.t;
    if (c.index >= 0) test::expectVec(q, c.x, 0, 0, 1e-6);
  }
  double d[3];
  // On success the tangent is the unit direction of the segment holding t; past the end the result
  // is -1.
  ASSERT_EQ(polylineTangent(p.get(), 2.0, d), 1);
  test::expectVec(d, 1, 0, 0);
  EXPECT_EQ(polylineTangent(p.get(), 3.1, d), -1);
  // A single point has no segment to evaluate on.
  PolylinePtr one = makePoly({{0, 0, 0}});
  EXPECT_EQ(polylineEvaluate(one.get(), 0, d), -1);
  PolylinePtr stuck = makePoly({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(polylineTangent(stuck.get(), 0.0, d), -1);  // t lies on the degenerate first segment
}

TEST(Polyline3D, AppendInsertAndCopies) {
  // Even a requested capacity of 0 gives room for one point. The appends below grow the capacity
  // by one each time.
  PolylinePtr p(polylineCreate(0));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->capacity, 1);
  const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
  // The return value is the index where the point was placed.
  EXPECT_EQ(polylineAppendPoint(p.get(), a), 0);
  EXPECT_EQ(polylineAppendPoint(p.get(), b), 1);
  EXPECT_EQ(p->capacity, 2);
  // A point equal to the last one lands before it, with the same parameter.
  const double tagged[3] = {3, 4, 0};
  EXPECT_EQ(polylineAppendPoint(p.get(), tagged), 1);
  EXPECT_EQ(p->capacity, 3);
  // Parameters are chord lengths: the 3-4-0 step adds 5, and the repeated point adds 0.
  EXPECT_EQ(paramsOf(p.get()), (std::vector<double>{0, 5, 5}));

  // The copy keeps the source's capacity as well as its points.
  PolylinePtr copy(polylineCopy(p.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->capacity, p->capacity);
  EXPECT_EQ(paramsOf(copy.get()), paramsOf(p.get()));
  PolylinePtr assigned(polylineCreate(1));
  // The target was created for one point, so assigning three makes it grow; the result is 1.
  EXPECT_EQ(polylineAssign(assigned.get(), p.get()), 1);
  EXPECT_EQ(paramsOf(assigned.get()), paramsOf(p.get()));

  // After reversal the parameters are measured again from the new first point: points b, b, a give
  // 0, 0, 5.
  polylineReverse(p.get());
  EXPECT_EQ(paramsOf(p.get()), (std::vector<double>{0, 0, 5}));
  test::expectVec(p->point(2), 0, 0, 0);

  // A hook that refuses every allocation: an append that must grow returns -1 and leaves the count
  // at 3, and create returns nullptr.
  setAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(polylineAppendPoint(copy.get(), a), -1);
  EXPECT_EQ(copy->count, 3);
  EXPECT_EQ(polylineCreate(4), nullptr);
  setAllocationHook(nullptr);
}

TEST(Polyline3D, FromPathPointsSkipsGapsAndRemovedEnds) {
  // Six points on the x axis with parameters 10 to 15 and the kinds below.
  PathListPtr list(pathListCreate(6, false));
  const int kinds[6] = {2, 2, 0, 3, 0, 3};
  for (int i = 0; i < 6; ++i) {
    const double q[3] = {double(i), 0, 0};
    pathListAppend(list.get(), 10.0 + i, q, PointAttr{0, static_cast<std::uint8_t>(kinds[i])}, nullptr, 0);
  }
  // The two leading kind-2 points and the trailing kind-3 point are dropped. The parameters come
  // from the list as they stand, not measured again.
  PolylinePtr p(polylineFromPathPoints(list.get()));
  ASSERT_TRUE(p);
  // Six list points give a capacity of 12.
  EXPECT_EQ(p->capacity, 12);
  EXPECT_EQ(paramsOf(p.get()), (std::vector<double>{12, 13, 14}));  // the removed point between stays
  // With the kinds now 2, 2, 2, 3, 3, 3, every point is either leading kind 2 or trailing kind 3,
  // so no polyline is built.
  list->attrs[2].kind = 2;
  list->attrs[4].kind = 3;
  EXPECT_EQ(polylineFromPathPoints(list.get()), nullptr);
  PathListPtr empty(pathListCreate(1, false));
  EXPECT_EQ(polylineFromPathPoints(empty.get()), nullptr);
}

TEST(Polyline3D, ProfileToPolylineDropsRepeatedVertices) {
  // The repeated vertex at index 2 adds no length: the parameters are 0, 3 and 3 + 4 = 7.
  const Point2 pts[4] = {{0, 0}, {3, 0}, {3, 0}, {3, 4}};
  ProfilePtr prof(profileCreate(pts, 4, 'p'));
  PolylinePtr flat(profileToPolyline(prof.get()));
  ASSERT_TRUE(flat);
  EXPECT_EQ(paramsOf(flat.get()), (std::vector<double>{0, 3, 7}));
  // Once heights are given, the repeat differs from its neighbour in z and is kept as a fourth
  // point.
  prof->z = std::make_unique<double[]>(4);
  for (int i = 0; i < 4; ++i) prof->z[i] = i == 2 ? 4.0 : 0.0;  // the repeat differs in height
  PolylinePtr raised(profileToPolyline(prof.get()));
  EXPECT_EQ(raised->count, 4);
  EXPECT_EQ(raised->point(2)[2], 4.0);
}

// Chord parameters of far-apart points: the length of each chord and their sum, or no polyline where
// the sum passes the largest double or a point is not finite.
TEST(Polyline3D, ProfileToPolylineFarApartPoints) {
  // Two points at plus and minus kBig are 3e308 apart, a chord past the largest double.
  constexpr double kBig = 1.5e308;
  struct Case {
    const char* name;
    std::vector<Point2> points;
    std::vector<double> params;  // empty: no polyline
  } cases[] = {
      {"1e154 apart", {{0, 0}, {3e154, 4e154}}, {0, 5e154}},
      {"1e300 apart twice", {{0, 0}, {1e300, 0}, {0, 0}}, {0, 1e300, 2e300}},
      {"opposite ends of the doubles", {{-kBig, 0}, {kBig, 0}}, {}},
      {"sum past the doubles", {{0, 0}, {1e308, 0}, {0, 0}}, {}},
      {"not a number", {{0, 0}, {std::nan(""), 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfilePtr prof(profileCreate(c.points.data(), static_cast<int>(c.points.size()), 'p'));
    ASSERT_TRUE(prof);
    PolylinePtr poly(profileToPolyline(prof.get()));
    if (c.params.empty()) {
      EXPECT_EQ(poly, nullptr);
      continue;
    }
    ASSERT_TRUE(poly);
    ASSERT_EQ(poly->count, static_cast<int>(c.params.size()));
    // Compared as ratios because the values are huge. The loop starts at 1 since params[0] is 0
    // and would divide by zero.
    for (int i = 1; i < poly->count; ++i) EXPECT_NEAR(poly->params[i] / c.params[i], 1.0, 1e-15) << i;
    // Halfway along the last chord lies the middle of its ends.
    const int n = poly->count;
    double q[3];
    // Example: for "1e300 apart twice" the last chord runs from parameter 1e300 to 2e300.
    // Evaluating at 1.5e300 must give x = 5e299, within 1e-15 of the total length.
    ASSERT_GE(polylineEvaluate(poly.get(), (poly->params[n - 2] + poly->params[n - 1]) / 2, q), 0);
    for (int k = 0; k < 2; ++k) {
      const double mid = (c.points[n - 2][k] + c.points[n - 1][k]) / 2;
      EXPECT_NEAR(q[k], mid, 1e-15 * std::fabs(c.params[n - 1])) << k;
    }
  }
}

// Mode 1 extends the start, 2 the end and 3 both, each by 2 along its end segment. The parameters
// are measured from the new first point, so "both" gives 0, 2, 3, 5.
TEST(Polyline3D, ExtendEnds) {
  struct Case {
    const char* name;
    int mode;
    std::vector<std::array<double, 3>> out;
    std::vector<double> params;
  } cases[] = {
      {"both", 3, {{-2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 2, 3, 5}},
      {"start", 1, {{-2, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {0, 2, 3}},
      {"end", 2, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {0, 1, 3}},
  };
  for (const Case& c : cases) {
    PolylinePtr p = makePoly({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(polylineExtendEnds(p.get(), 2.0, c.mode), 1) << c.name;
    ASSERT_EQ(p->count, static_cast<int>(c.out.size())) << c.name;
    for (int i = 0; i < p->count; ++i) test::expectVec(p->point(i), c.out[i][0], c.out[i][1], c.out[i][2]);
    EXPECT_EQ(paramsOf(p.get()), c.params) << c.name;
  }
  // Regression: a degenerate end segment failed only after the start had been extended.
  PolylinePtr p = makePoly({{0, 0, 0}, {1, 0, 0}, {1, 0, 1e-6}});
  // Failing on the 1e-6 end segment must leave the start unextended as well: still three points,
  // the first at the origin.
  EXPECT_EQ(polylineExtendEnds(p.get(), 2.0, 3), -1);
  EXPECT_EQ(p->count, 3);
  test::expectVec(p->point(0), 0, 0, 0);
  PolylinePtr one = makePoly({{0, 0, 0}});
  // A single point has no direction to extend along.
  EXPECT_EQ(polylineExtendEnds(one.get(), 2.0, 3), -1);
}

TEST(Polyline3D, ReduceAndDensify) {
  std::vector<std::array<double, 3>> line;
  for (int i = 0; i <= 100; ++i) line.push_back({double(i), 0, 0});
  PolylinePtr p = makePoly(line);
  // On 101 collinear points the reduced polyline keeps both ends and has fewer points. No gap
  // between kept points may exceed 10, and the last parameter stays 100.
  EXPECT_EQ(polylineReduce(p.get(), 10.0, 0.01), 1);
  ASSERT_GE(p->count, 2);
  EXPECT_LT(p->count, 101);
  test::expectVec(p->point(0), 0, 0, 0);
  test::expectVec(p->point(p->count - 1), 100, 0, 0);
  for (int i = 1; i < p->count; ++i) EXPECT_LE(vec3Distance(p->point(i - 1), p->point(i)), 10.0);
  EXPECT_EQ(p->params[p->count - 1], 100.0);

  PolylinePtr d = makePoly({{0, 0, 0}, {0, 3.5, 0}});
  // Length 3.5 with a 1.0 limit gives ceil(3.5) = 4 equal pieces of 0.875, hence 5 points.
  EXPECT_EQ(polylineDensify(d.get(), 1.0), 1);
  ASSERT_EQ(d->count, 5);
  const std::vector<double> expected = {0, 0.875, 1.75, 2.625, 3.5};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(d->params[i], expected[i], 1e-12);

  // Regression: a failure part way left the polyline emptied; now it is left as it was.
  int failures = 0;
  for (int failFrom = 1; failFrom <= 40; ++failFrom) {
    // Static so that the lambda needs no capture and can serve as the hook.
    static int count, from;
    count = 0;
    from = failFrom;
    PolylinePtr q = makePoly(line);
    // Allocation number k (counting from 1) succeeds only while k < from, so from = 1 fails the
    // very first one. The loop stops at the first from where densifying succeeds.
    setAllocationHook([](std::size_t) { return ++count < from; });
    const int r = polylineDensify(q.get(), 0.25);
    setAllocationHook(nullptr);
    if (r == 1) break;
    ++failures;
    // Each failure must leave all 101 points and the original last parameter in place.
    EXPECT_EQ(q->count, 101) << failFrom;
    EXPECT_EQ(q->params[100], 100.0) << failFrom;
  }
  // Requires at least eight distinct failure points to have been tried before success.
  EXPECT_GE(failures, 8);
}

TEST(Polyline3D, NearestPointsAgainstDenseSamples) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3, 25);
  for (int round = 0; round < 4; ++round) {
    PolylinePtr p = randomPoly(rng, 12, 2.0);
    std::vector<std::array<double, 3>> pts;
    std::vector<double> ts;
    // Samples every 1e-3, so the true distance lies at most one spacing below the best sample
    // distance.
    const double spacing = 1e-3;
    samples(p.get(), spacing, &pts, &ts);
    for (int k = 0; k < 50; ++k) {
      const double q[3] = {u(rng), u(rng) * 0.3, u(rng) * 0.3};
      double param, out[3];
      const double d = polylineClosestPoint(p.get(), q, &param, out);
      double brute = std::numeric_limits<double>::infinity(), bruteXY = brute;
      for (const auto& s : pts) {
        brute = std::min(brute, vec3Distance(q, s.data()));
        bruteXY = std::min(bruteXY, distance2D(q, s.data()));
      }
      // The samples lie on the polyline, so the search result can be no farther than any of them.
      EXPECT_LE(d, brute + 1e-12) << "seed 5 round " << round;
      EXPECT_GE(d, brute - spacing);
      EXPECT_NEAR(vec3Distance(q, out), d, 1e-9);
      double at[3];
      // The parameter is clamped to the last one before evaluating, and the point there must match
      // the returned point.
      ASSERT_GE(polylineEvaluate(p.get(), std::min(param, p->params[p->count - 1]), at), 0);
      test::expectVec(at, out[0], out[1], out[2], 1e-9);

      // The XY search is compared with 2D distances, yet the returned point is still the 3D point
      // on the polyline at the returned parameter.
      const double dxy = polylineClosestPointXY(p.get(), q, &param, out);
      EXPECT_LE(dxy, bruteXY + 1e-12);
      EXPECT_GE(dxy, bruteXY - spacing);
      ASSERT_GE(polylineEvaluate(p.get(), std::min(param, p->params[p->count - 1]), at), 0);
      test::expectVec(at, out[0], out[1], out[2], 1e-9);
    }
  }
}

TEST(Polyline3D, SegmentAndPolylineDistancesAgainstDenseSamples) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    PolylinePtr p = randomPoly(rng, 10, 2.0);
    PolylinePtr c = randomPoly(rng, 8, 2.5);
    // Shifts the second walk 1.5 in y so the two lie near but apart.
    for (int i = 0; i < c->count; ++i) c->point(i)[1] += 1.5;  // apart from p, but near
    std::vector<std::array<double, 3>> ps, cs;
    std::vector<double> pt, ct;
    const double spacing = 1e-2;
    samples(p.get(), spacing, &ps, &pt);
    samples(c.get(), spacing, &cs, &ct);
    double brute = std::numeric_limits<double>::infinity();
    for (const auto& a : ps)
      for (const auto& b : cs) brute = std::min(brute, vec3Distance(a.data(), b.data()));
    double param = -1, onChain[3], onPoly[3];
    int seg = -1;
    // The chain is passed as its first point and a count, relying on its points being stored back
    // to back.
    const double d = polylineClosestToPolyline(p.get(), c->point(0), c->count, &param, onChain, onPoly, &seg);
    EXPECT_LE(d, brute + 1e-12) << "seed 11 round " << round;
    // Both polylines are sampled, so the allowed shortfall is two spacings.
    EXPECT_GE(d, brute - 2 * spacing);
    EXPECT_NEAR(vec3Distance(onChain, onPoly), d, 1e-9);
    // The same as asking segment by segment, the first smallest winning.
    double best = std::numeric_limits<double>::infinity(), bestParam = 0;
    int bestSeg = -1;
    for (int k = 1; k < c->count; ++k) {
      double s[6], tp, a[3], b[3];
      vec3Copy(s, c->point(k - 1));
      vec3Copy(s + 3, c->point(k));
      const double dk = polylineClosestToSegment(p.get(), s, &tp, a, b);
      // Strict less-than keeps the earliest chain segment among equal distances.
      if (dk < best) best = dk, bestParam = tp, bestSeg = k - 1;
    }
    // Exact equality: the whole-chain search must give the very numbers of the segment-by-segment
    // search.
    EXPECT_EQ(d, best);
    EXPECT_EQ(param, bestParam);
    EXPECT_EQ(seg, bestSeg);
    double at[3];
    ASSERT_GE(polylineEvaluate(p.get(), std::min(param, p->params[p->count - 1]), at), 0);
    test::expectVec(at, onPoly[0], onPoly[1], onPoly[2], 1e-9);
  }
  // A one-point chain: 0.0 and nothing written.
  PolylinePtr p = makePoly({{0, 0, 0}, {1, 0, 0}});
  double param = 7, a[3] = {7, 7, 7}, b[3] = {7, 7, 7};
  int seg = 7;
  const double chain[3] = {5, 5, 5};
  // One point means no segment, so the result is 0.0 and the 7s stay.
  EXPECT_EQ(polylineClosestToPolyline(p.get(), chain, 1, &param, a, b, &seg), 0.0);
  EXPECT_EQ(param, 7);
  EXPECT_EQ(seg, 7);
  EXPECT_EQ(a[0], 7);
}

// The search skips pairs by boxes of segment runs: the pair it gives must be the first nearest of all
// pairs measured in order, also with many equal pairs, far apart, with a coordinate that is not a
// number, and without memory for its boxes.
TEST(Polyline3D, LongPolylineDistanceIsTheFirstNearestPair) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  using Pts = std::vector<std::array<double, 3>>;
  // A staircase of unit steps in x and y: many segment pairs of exactly equal distance.
  auto staircase = [](int n, double dy, double dz) {
    Pts pts;
    // Integer division gives (0,0), (1,0), (1,1), (2,1), (2,2) and so on, alternating x and y unit
    // steps.
    for (int i = 0; i < n; ++i) pts.push_back({double((i + 1) / 2), double(i / 2) + dy, dz});
    return pts;
  };
  // A winding wave with jitter, crossing the x axis many times.
  auto wave = [&](int n, double amplitude, double z) {
    Pts pts;
    // rng is captured by reference, so each call continues the sequence and the order of the calls
    // fixes the values.
    for (int i = 0; i < n; ++i) pts.push_back({0.25 * i, amplitude * std::sin(0.3 * i) + jitter(rng), z + jitter(rng)});
    return pts;
  };
  Pts reversedWave = wave(150, 2.0, 0.5);
  std::reverse(reversedWave.begin(), reversedWave.end());
  Pts withNaN = wave(120, 1.0, 0.2);
  // Makes y of one chain point NaN. Any distance involving it compares false and so can never win
  // below.
  withNaN[57][1] = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Pts poly, chain;
    bool failAllocation;
  };
  const std::vector<Case> cases = {
      {"waves crossing", wave(400, 3.0, 0.0), wave(300, 2.0, 0.1), false},
      {"waves crossing, reversed chain", wave(200, 3.0, 0.0), reversedWave, false},
      {"staircases one apart: equal pairs", staircase(200, 0.0, 0.0), staircase(180, 1.0, 0.0), false},
      {"staircase over itself", staircase(120, 0.0, 0.0), staircase(120, 0.0, 2.0), false},
      {"far apart", wave(100, 1.0, 0.0), wave(100, 1.0, 500.0), false},
      {"not a number in the chain", wave(150, 1.0, 0.0), withNaN, false},
      {"no memory for the boxes", wave(300, 3.0, 0.0), wave(250, 2.0, 0.1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolylinePtr p = makePoly(c.poly);
    const int n = static_cast<int>(c.chain.size());
    // The test requires at least 1024 segment pairs.
    ASSERT_GE(static_cast<long>(n - 1) * (p->count - 1), 1024L) << "too short to use the boxes";
    // Every pair in order, the first of the nearest winning.
    double best = std::numeric_limits<double>::infinity(), bestParam = 0, bestA[3] = {}, bestB[3] = {};
    int bestSeg = -1;
    // Chain segments form the outer loop and polyline segments the inner one. Strict less-than
    // keeps the first nearest pair in that order.
    for (int k = 1; k < n; ++k)
      for (int i = 1; i < p->count; ++i) {
        double a[3], b[3];
        const double dk =
            segmentSegmentDistance(c.chain[k - 1].data(), c.chain[k].data(), p->point(i - 1), p->point(i), a, b);
        if (dk < best) {
          best = dk, bestSeg = k - 1;
          // The expected parameter is the start vertex's parameter plus the distance from that
          // vertex to the nearest point on its segment.
          bestParam = p->params[i - 1] + vec3Distance(p->point(i - 1), b);
          vec3Copy(bestA, a);
          vec3Copy(bestB, b);
        }
      }
    // With every allocation refused, the search must still return the same pair.
    if (c.failAllocation) setAllocationHook([](std::size_t) { return false; });
    double param = -1, onChain[3] = {}, onPoly[3] = {};
    int seg = -1;
    const double d = polylineClosestToPolyline(p.get(), c.chain[0].data(), n, &param, onChain, onPoly, &seg);
    setAllocationHook(nullptr);
    EXPECT_EQ(d, best);
    EXPECT_EQ(seg, bestSeg);
    // bestSeg stays -1 only if no pair measured below infinity, and then there is no point to
    // compare.
    if (bestSeg < 0) continue;
    EXPECT_NEAR(param, bestParam, 1e-9);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(onChain[k], bestA[k]);
      EXPECT_EQ(onPoly[k], bestB[k]);
    }
  }
}

TEST(Polyline3D, PlaneCrossingNearestToThePlanePoint) {
  // A zigzag in z crossing z = 0.5 on every segment: the crossing nearest the plane point wins.
  PolylinePtr p = makePoly({{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {4, 0, 0}});
  const double n[3] = {0, 0, 1};
  // Plane points at x = 0, 1.4, 2.6 and 9 pick crossings 0.5, 1.5, 2.5 and 3.5, the last because
  // 3.5 is nearest to 9.
  for (double x : {0.0, 1.4, 2.6, 9.0}) {
    const double at[3] = {x, 0, 0.5};
    double q[3];
    ASSERT_EQ(polylineIntersectPlane(p.get(), at, n, q), 1);
    // Independent crossings at x = 0.5, 1.5, 2.5, 3.5.
    double expected = 0.5, bestDist = 1e9;
    for (double c : {0.5, 1.5, 2.5, 3.5})
      if (std::fabs(c - x) < bestDist) bestDist = std::fabs(c - x), expected = c;
    test::expectVec(q, expected, 0, 0.5, 1e-12);
  }
  const double above[3] = {0, 0, 2};
  double q[3];
  // The plane z = 2 lies above every vertex, so there is no crossing and the result is 0.
  EXPECT_EQ(polylineIntersectPlane(p.get(), above, n, q), 0);
}

TEST(PolylineList, CopyAppendAndReadProfileFile) {
  // The node's polyline is given a capacity of 2 and filled with two points below.
  PolylineListPtr list(polylineNodeCreate(2));
  ASSERT_TRUE(list);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  polylineAppendPoint(list->polyline.get(), a);
  polylineAppendPoint(list->polyline.get(), b);
  PolylinePtr second = makePoly({{0, 1, 0}, {0, 2, 0}, {0, 4, 0}});
  EXPECT_EQ(polylineListAppendCopy(list.get(), second.get()), 1);
  // Even with a null list the result is 1, and the list above gains nothing, as the null check on
  // next->next below shows.
  EXPECT_EQ(polylineListAppendCopy(nullptr, second.get()), 1);
  ASSERT_TRUE(list->next);
  // Copying a three-point polyline into the list gives capacity 4.
  EXPECT_EQ(list->next->polyline->capacity, 4);
  EXPECT_EQ(paramsOf(list->next->polyline.get()), (std::vector<double>{0, 1, 3}));
  PolylineListPtr copy(polylineListCopy(list.get()));
  ASSERT_TRUE(copy && copy->next);
  // The list copy holds polylines of its own, not the originals.
  EXPECT_NE(copy->next->polyline.get(), list->next->polyline.get());
  EXPECT_EQ(paramsOf(copy->next->polyline.get()), (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(copy->next->next, nullptr);

  const std::string path = ::testing::TempDir() + "kx_polylines_" + std::to_string(::getpid()) + ".prf";
  // Two profiles: a runs from the origin to (3,4,0), length 5; b runs from z = 1 to z = 3, length
  // 2.
  std::ofstream(path) << "* a\nX0 Y0 Z0\nX3 Y4 Z0\n**END\n* b\nX0 Y0 Z1\nX0 Y0 Z3\n**END\n";
  int status = 0;
  PolylineListPtr read(polylineListReadProfileFile(path.c_str(), &status));
  ASSERT_TRUE(read);
  EXPECT_EQ(status, kProfileReadOk);
  EXPECT_EQ(paramsOf(read->polyline.get()), (std::vector<double>{0, 5}));
  ASSERT_TRUE(read->next);
  EXPECT_EQ(paramsOf(read->next->polyline.get()), (std::vector<double>{0, 2}));
  // An empty second profile fails the whole read rather than giving a one-element list.
  std::ofstream(path) << "* a\nX0 Y0 Z0\n**END\n* b\n**END\n";
  EXPECT_EQ(polylineListReadProfileFile(path.c_str(), &status), nullptr);
  EXPECT_EQ(status, kProfileReadFailed);
  std::remove(path.c_str());
  // A missing file reads as nothing rather than as a failure.
  EXPECT_EQ(polylineListReadProfileFile(path.c_str(), &status), nullptr);
  EXPECT_EQ(status, kProfileReadNothing);
}

}  // namespace
}  // namespace kx
