#include "collision/path_refine.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "collision/path_lift_serial.h"
#include "geom/messages.h"
#include "geom/vec3.h"
#include "tests/collision/brute_force_check.h"
#include "tests/collision/lift_test_models.h"

namespace kx {
namespace {

using testing::ballOf;
using testing::Quad;
using testing::TestModel;
using testing::Tri;
using testing::V3;

// A ridge of two planes z = kCrest - kSlope |x| meeting along the y axis.
constexpr double kCrest = 5.0, kSlope = 0.5, kBall = 2.0, kStart = 100.0, kBelow = -30.0;

std::vector<Quad> ridgeQuads() {
  const double zf = kCrest - kSlope * 20.0;
  return {Quad{V3{0, -20, kCrest}, V3{20, -20, zf}, V3{20, 20, zf}, V3{0, 20, kCrest}},
          Quad{V3{0, -20, kCrest}, V3{0, 20, kCrest}, V3{-20, 20, zf}, V3{-20, -20, zf}}};
}

std::vector<Tri> ridgeTris() {
  std::vector<Tri> out;
  for (const Quad& q : ridgeQuads()) {
    out.push_back(Tri{q[0], q[1], q[2]});
    out.push_back(Tri{q[0], q[2], q[3]});
  }
  return out;
}

// The height of the centre of a ball resting on the ridge above x: the highest of each plane's offset
// (where its tangent point lies on that plane's side of the crest) and the crest line's circle.
double ridgeRest(double x) {
  const double k = std::sqrt(1.0 + kSlope * kSlope);
  double h = -1e300;
  if (x - kBall * kSlope / k >= 0.0) h = std::max(h, kCrest - kSlope * x + kBall * k);
  if (x + kBall * kSlope / k <= 0.0) h = std::max(h, kCrest + kSlope * x + kBall * k);
  if (std::fabs(x) <= kBall) h = std::max(h, kCrest + std::sqrt(kBall * kBall - x * x));
  return h;
}

// A straight path along x at height z, points `step` apart from x0, parameters t0 + i dt.
PathListPtr straightPath(double x0, double step, int n, double z, double t0, double dt, bool axes = false) {
  PathListPtr p(pathListCreate(n + 1, axes));
  for (int i = 0; i < n; ++i) {
    const double pt[3] = {x0 + i * step, 0.0, z};
    pathListAppend(p.get(), t0 + i * dt, pt, PointAttr{}, nullptr, 0);
  }
  return p;
}

AxisPathSettings defaults() {
  AxisPathSettings s;
  axisPathSettingsInit(&s);
  return s;
}

bool isOriginalParam(double t) { return std::fabs(t - std::round(t)) < 1e-9; }

TEST(RefinePath, RidgeHeightsAreAnalyticAndRefinementStaysNearTheCrest) {
  const double k = std::sqrt(1.0 + kSlope * kSlope);
  const double arcEnd = kBall * kSlope / k;  // where the ball leaves the planes for the crest
  struct Route {
    const char* name;
    bool quads;
    int serial;  // 0 parallel, 1 serial form of the model's kind
  };
  for (const Route& r : {Route{"ParallelQuads", true, 0}, Route{"ParallelTriangles", false, 0},
                         Route{"SerialQuads", true, 1}, Route{"SerialTriangles", false, 1}}) {
    TestModel tm = r.quads ? TestModel(ridgeQuads(), ballOf(kBall)) : TestModel(ridgeTris(), ballOf(kBall));
    PathListPtr path = straightPath(-8.0, 1.0, 17, kBelow, 0.0, 1.0);
    const AxisPathSettings s = defaults();
    const std::int32_t result = r.serial ? modelToolAxesAlongPath(&tm.m, path.get(), kStart, nullptr, 0, &s)
                                         : facetModelRefinePath(&tm.m, path.get(), kStart, nullptr, 0, &s, 0);
    EXPECT_EQ(result, 1) << r.name;
    EXPECT_GT(path->count, 17) << r.name;
    int inserted = 0;
    for (int i = 0; i < path->count; ++i) {
      const double* p = path->point(i);
      ASSERT_NEAR(p[2], ridgeRest(p[0]), 1e-9) << r.name << " at x " << p[0];
      EXPECT_EQ(p[1], 0.0);
      EXPECT_NE(path->attrs[i].kind, kKindFilterMark) << r.name;
      if (i > 0) {
        EXPECT_GT(path->params[i], path->params[i - 1]) << r.name;
      }
      // The unlifted x is the parameter - 8: vertical lifts keep it.
      EXPECT_NEAR(p[0], path->params[i] - 8.0, 1e-12) << r.name;
      if (!isOriginalParam(path->params[i])) {
        ++inserted;
        EXPECT_LT(std::fabs(p[0]), arcEnd + 2.0) << r.name << " inserted away from the crest at " << p[0];
      }
    }
    EXPECT_EQ(inserted, path->count - 17);
  }
}

TEST(RefinePath, EdgeCases) {
  struct Case {
    const char* name;
    double x0, step;
    int n;
    double z, t0, dt;
    void (*set)(AxisPathSettings&);
    void (*check)(const PathPointList& p, const std::string& name);
    CutterGeometry cutter = ballOf(kBall);
  };
  static constexpr auto none = [](AxisPathSettings&) {};
  const Case cases[] = {
      {"EmptyPath", 0, 1, 0, kBelow, 0, 1, none,
       [](const PathPointList& p, const std::string& name) { EXPECT_EQ(p.count, 0) << name; }},
      {"TouchesNothing", -8, 1, 17, 50.0, 0, 1, none,
       [](const PathPointList& p, const std::string& name) {
         ASSERT_EQ(p.count, 17) << name;
         for (int i = 0; i < p.count; ++i) {
           EXPECT_EQ(p.point(i)[2], 50.0) << name;
           EXPECT_EQ(p.attrs[i].kind, kKindNormal) << name;
         }
       }},
      {"LiftOnlyKeepsKind5", -8, 1, 17, kBelow, 0, 1, [](AxisPathSettings& s) { s.liftOnly = 1; },
       [](const PathPointList& p, const std::string& name) {
         ASSERT_EQ(p.count, 17) << name;
         for (int i = 0; i < p.count; ++i) EXPECT_EQ(p.attrs[i].kind, kKindFilterMark) << name;
       }},
      {"SkipLastPoint", -8, 1, 17, kBelow, 0, 1,
       [](AxisPathSettings& s) {
         s.liftOnly = 1;
         s.skipLastPoint = 1;
       },
       [](const PathPointList& p, const std::string& name) {
         EXPECT_NEAR(p.point(15)[2], ridgeRest(7.0), 1e-9) << name;
         EXPECT_EQ(p.point(16)[2], kBelow) << name;
       }},
      {"KeepLiftedOnlyMarksTheRest", 12, 1, 17, kBelow, 0, 1, [](AxisPathSettings& s) { s.keepLiftedOnly = 1; },
       [](const PathPointList& p, const std::string& name) {
         int free = 0;
         for (int i = 0; i < p.count; ++i) {
           const bool unmoved = p.point(i)[2] == kBelow;
           free += unmoved;
           EXPECT_EQ(p.attrs[i].kind, unmoved ? kKindRemoved : kKindNormal) << name << " at x " << p.point(i)[0];
         }
         EXPECT_GT(free, 3) << name;
       }},
      {"AllAboveTheLimitStayAsGaps", -8, 1, 17, kBelow, 0, 1,
       [](AxisPathSettings& s) {
         s.limitOn = 1;
         s.maxLift = 1.0;
       },
       [](const PathPointList& p, const std::string& name) {
         ASSERT_EQ(p.count, 17) << name;
         for (int i = 0; i < p.count; ++i) {
           EXPECT_EQ(p.point(i)[2], kBelow) << name;
           EXPECT_EQ(p.attrs[i].kind, kKindGap) << name;
         }
       }},
      {"NoSplitBetweenTwoGaps", -8, 1, 17, kBelow, 0, 1,
       [](AxisPathSettings& s) {
         s.limitOn = 1;
         s.maxLift = 35.0;  // the points within 4.47 of the crest need more
       },
       [](const PathPointList& p, const std::string& name) {
         int gaps = 0;
         for (int i = 0; i < p.count; ++i) {
           gaps += p.attrs[i].kind == kKindGap;
           if (isOriginalParam(p.params[i])) continue;
           // An inserted point: its original neighbours are not both gaps.
           const double x = p.params[i] - 8.0;
           EXPECT_FALSE(ridgeRest(std::floor(x)) - kBelow > 35.0 && ridgeRest(std::ceil(x)) - kBelow > 35.0)
               << name << " split between two gaps at " << x;
         }
         EXPECT_GT(gaps, 0) << name;
       }},
      // A flat cutter's lifted path kinks where its rim leaves the crest (|x| = 2): points closer than the
      // clearance (0.008) around the kink are never split, points 0.01 apart are.
      {"SegmentsShorterThanClearance", 1.96, 0.005, 17, kBelow, 0, 5, none,
       [](const PathPointList& p, const std::string& name) { EXPECT_EQ(p.count, 17) << name; },
       testing::cutterOf(kCutterFlat, kBall, 0.0)},
      {"SegmentsLongerThanClearance", 1.92, 0.01, 17, kBelow, 0, 5, none,
       [](const PathPointList& p, const std::string& name) { EXPECT_GT(p.count, 17) << name; },
       testing::cutterOf(kCutterFlat, kBall, 0.0)},
      {"DescendingParameters", -8, 1, 17, kBelow, 16, -1, none,
       [](const PathPointList& p, const std::string& name) {
         ASSERT_EQ(p.count, 17) << name;
         EXPECT_NEAR(p.point(8)[2], ridgeRest(0.0), 1e-9) << name;
       }},
      {"ParameterStepsBelowClearance", -8, 1, 17, kBelow, 0, 0.005, none,
       [](const PathPointList& p, const std::string& name) { EXPECT_EQ(p.count, 17) << name; }},
      {"FineParameterSteps", -8, 1, 17, kBelow, 0, 0.005, [](AxisPathSettings& s) { s.fineParamStep = 1; },
       [](const PathPointList& p, const std::string& name) { EXPECT_GT(p.count, 17) << name; }},
      {"SplitLongSegments", 12, 3, 3, kBelow, 0, 3, [](AxisPathSettings& s) { s.splitLongSegments = 1; },
       [](const PathPointList& p, const std::string& name) {
         // Every segment ends no longer than maxStep.
         ASSERT_GT(p.count, 3) << name;
         for (int i = 1; i < p.count; ++i) EXPECT_LE(vec3Distance(p.point(i), p.point(i - 1)), 1.0 + 1e-5) << name;
       }},
  };
  for (const Case& c : cases) {
    TestModel tm(ridgeQuads(), c.cutter);
    PathListPtr path = straightPath(c.x0, c.step, c.n, c.z, c.t0, c.dt);
    AxisPathSettings s = defaults();
    c.set(s);
    const AxisPathSettings before = s;
    EXPECT_EQ(facetModelRefinePath(&tm.m, path.get(), kStart, nullptr, 0, &s, 0), 1) << c.name;
    EXPECT_EQ(s.liftOnly, before.liftOnly);
    c.check(*path, c.name);
  }
}

// Tilted axes over a wavy field: the same path, parameters and kinds at every team size.
TEST(RefinePath, SameResultForEveryTeamSize) {
  TestModel tm(testing::wavyField(10, 20.0, 1.5, 11), testing::cutterOf(kCutterTorus, 2.0, 0.5));
  auto run = [&](int threads) {
    PathListPtr p(pathListCreate(64, true));
    for (int i = 0; i < 40; ++i) {
      const double x = 2.0 + 0.4 * i;
      const double pt[3] = {x, 10.0 + 3.0 * std::sin(0.3 * x), -1.0};
      const double tilt = 0.4 * std::sin(0.5 * x);
      const double axis[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
      pathListAppend(p.get(), i, pt, PointAttr{}, axis, 0);
    }
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    const AxisPathSettings s = defaults();
    EXPECT_EQ(facetModelRefinePath(&tm.m, p.get(), 50.0, nullptr, 0, &s, 0), 1);
    omp_set_num_threads(saved);
    return p;
  };
  const int procs = omp_get_num_procs();
  PathListPtr one = run(1);
  EXPECT_GT(one->count, 40);
  for (int threads : {procs, 2 * procs + 1}) {
    PathListPtr other = run(threads);
    ASSERT_EQ(other->count, one->count) << threads;
    for (int i = 0; i < one->count; ++i) {
      EXPECT_EQ(other->params[i], one->params[i]) << threads << " " << i;
      EXPECT_EQ(other->attrs[i].kind, one->attrs[i].kind) << threads << " " << i;
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(other->point(i)[k], one->point(i)[k]) << threads << " " << i;
        EXPECT_EQ(other->axis(i)[k], one->axis(i)[k]) << threads << " " << i;
      }
    }
  }
}

// Without a caller's list the lifts take their facets from a candidate index; a list of every facet
// takes the plain scan. Both give the same path, to the bit, with refinement and on shuffled facets.
TEST(RefinePath, CandidateIndexGivesThePlainPath) {
  for (bool sorted : {true, false}) {
    std::vector<Tri> tris = testing::wavyField(16, 20.0, 1.5, 5);
    if (!sorted) std::reverse(tris.begin(), tris.end());
    TestModel tm(tris, testing::cutterOf(kCutterTorus, 2.0, 0.5), sorted);
    std::vector<std::int32_t> every(static_cast<std::size_t>(tm.count()));
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::int32_t>(i);
    auto run = [&](const std::int32_t* indices) {
      PathListPtr p(pathListCreate(64, true));
      for (int i = 0; i < 50; ++i) {
        const double x = 1.0 + 0.36 * i;
        const double pt[3] = {x, 10.0 + 4.0 * std::sin(0.3 * x), -0.5};
        const double tilt = 0.5 * std::sin(0.5 * x);
        double axis[3] = {std::sin(tilt), 0.3 * std::sin(tilt), std::cos(tilt)};
        vec3NormalizeTol(axis, 1e-12);
        pathListAppend(p.get(), i, pt, PointAttr{}, axis, 0);
      }
      const AxisPathSettings s = defaults();
      EXPECT_EQ(facetModelRefinePath(&tm.m, p.get(), 30.0, indices, indices ? tm.count() : 0, &s, 0), 1);
      return p;
    };
    PathListPtr indexed = run(nullptr), plain = run(every.data());
    EXPECT_GT(plain->count, 50) << sorted;
    ASSERT_EQ(indexed->count, plain->count) << sorted;
    for (int i = 0; i < plain->count; ++i) {
      EXPECT_EQ(indexed->params[i], plain->params[i]) << sorted << " " << i;
      EXPECT_EQ(indexed->attrs[i].kind, plain->attrs[i].kind) << sorted << " " << i;
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(indexed->point(i)[k], plain->point(i)[k]) << sorted << " " << i;
        EXPECT_EQ(indexed->axis(i)[k], plain->axis(i)[k]) << sorted << " " << i;
      }
    }
  }
}

// A thin wall, y = -+kWallHalf for 0 <= x <= kWallLength and -10 <= z <= 10, both faces cut across x into
// strips `strip` wide: a blade the tool leans along.
constexpr double kWallHalf = 0.5, kWallLength = 40.0;
std::vector<Tri> wallTris(double strip) {
  std::vector<Tri> out;
  for (double x = 0.0; x < kWallLength - 1e-9; x += strip)
    for (const double y : {-kWallHalf, kWallHalf}) {
      const double x1 = x + strip;
      out.push_back(Tri{V3{x, y, -10}, V3{x1, y, -10}, V3{x1, y, 10}});
      out.push_back(Tri{V3{x, y, -10}, V3{x1, y, 10}, V3{x, y, 10}});
    }
  return out;
}

// The lift as the fillet paths take it (no refinement) along axes that lean along the wall, from balls
// centred on its face. Where the lift carries a ball past its start, it searched only around the start:
// either every ball ends clear of every facet (by brute force) and the lift says 1, or a ball is left
// in the part and the lift says so.
TEST(RefinePath, ALiftPastItsStartEndsClearOrSaysSo) {
  const double lean[3] = {std::cos(0.2), 0.0, std::sin(0.2)}, up[3] = {0.0, 0.0, 1.0};
  const struct {
    const char* name;
    std::vector<Tri> tris;
    const double* axis;
    double start;
    std::int32_t result;
  } cases[] = {
      {"level square above the balls: lifted onto it", testing::levelSquareTris(1.0), up, 0.0, 1},
      {"wall of long facets: lifted past its end", wallTris(kWallLength), lean, 0.0, 1},
      // Regression: each lift saw only the strips around its start and left the ball in the wall, and the
      // path went out through the blade.
      {"wall of narrow strips: left in the wall", wallTris(1.0), lean, 0.0, kRefineInside},
      {"wall of narrow strips, searched from beyond its end: lifted past it", wallTris(1.0), lean, 60.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel tm(c.tris, ballOf(kBall));
    PathListPtr path(pathListCreate(8, true));
    for (int i = 0; i < 5; ++i) {
      const double centre[3] = {5.0 + 5.0 * i, kWallHalf, 0.0};
      pathListAppend(path.get(), i, centre, PointAttr{}, c.axis, 0);
    }
    AxisPathSettings s = defaults();
    s.liftOnly = 1;
    s.refineAroundMarks = 0;
    const std::int32_t result = facetModelRefinePath(&tm.m, path.get(), c.start, nullptr, 0, &s, 0);
    EXPECT_EQ(result, c.result);
    std::vector<testing::Triangle9> tris;
    for (const Tri& t : c.tris)
      tris.push_back({t[0][0], t[0][1], t[0][2], t[1][0], t[1][1], t[1][2], t[2][0], t[2][1], t[2][2]});
    int inside = 0;
    for (int i = 0; i < path->count; ++i)
      inside += testing::nearestTriangleDistance(tris, path->point(i), kBall) < kBall - 1e-6;
    EXPECT_EQ(inside > 0, result != 1) << inside << " balls left in the part";
  }
}

std::atomic<int> gAbortCalls{0};
int gAbortAfter = 0;
int stopAfterK() { return gAbortCalls.fetch_add(1) >= gAbortAfter ? 1 : 0; }

TEST(RefinePath, HostStopKeepsWhatWasLifted) {
  // Stop within the first pass (after 5 polls) and at the first refinement pass (after all 17).
  for (int k : {5, 17}) {
    TestModel tm(ridgeQuads(), ballOf(kBall));
    PathListPtr path = straightPath(-8.0, 1.0, 17, kBelow, 0.0, 1.0);
    gAbortCalls = 0;
    gAbortAfter = k;
    setAbortCheck(stopAfterK);
    const AxisPathSettings s = defaults();
    const std::int32_t r = facetModelRefinePath(&tm.m, path.get(), kStart, nullptr, 0, &s, 0);
    setAbortCheck(nullptr);
    EXPECT_EQ(r, -2) << k;
    ASSERT_EQ(path->count, 17) << k;
    int lifted = 0;
    for (int i = 0; i < path->count; ++i) {
      const double* p = path->point(i);
      if (p[2] == kBelow) continue;
      ++lifted;
      EXPECT_NEAR(p[2], ridgeRest(p[0]), 1e-9) << k;
    }
    EXPECT_LE(lifted, k);
    if (k == 17) {
      EXPECT_EQ(lifted, 17);
    }
  }
}

TEST(RefinePath, SerialAndParallelLiftOnlyAgree) {
  TestModel tm(ridgeQuads(), testing::cutterOf(kCutterTorus, 2.0, 0.5));
  auto make = [] {
    PathListPtr p(pathListCreate(32, true));
    for (int i = 0; i < 25; ++i) {
      const double x = -9.0 + 0.75 * i;
      const double pt[3] = {x, 0.3 * x, -2.0};
      const double tilt = 0.5 * std::sin(0.4 * x);
      const double axis[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
      pathListAppend(p.get(), i, pt, PointAttr{}, axis, 0);
    }
    return p;
  };
  PathListPtr parallel = make(), serial = make();
  AxisPathSettings s = defaults();
  s.liftOnly = 1;
  EXPECT_EQ(facetModelRefinePath(&tm.m, parallel.get(), kStart, nullptr, 0, &s, 0), 1);
  EXPECT_EQ(linkPathTestWithOverridesQ(&tm.m, serial.get(), kStart, nullptr, 0, &s), 1);
  ASSERT_EQ(parallel->count, serial->count);
  int moved = 0;
  for (int i = 0; i < parallel->count; ++i) {
    EXPECT_EQ(parallel->attrs[i].kind, serial->attrs[i].kind) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(parallel->point(i)[k], serial->point(i)[k]) << i;
    moved += parallel->attrs[i].kind == kKindFilterMark;
  }
  EXPECT_GT(moved, 10);
}

TEST(RefinePath, Helpers) {
  // pathTurnTest: a turn of cosine 0.996 counts, a straighter one does not, and short segments never.
  const double c = 0.996, s = std::sqrt(1.0 - c * c);
  struct Case {
    const char* name;
    V3 a, b, c;
    int expected;
  };
  const Case cases[] = {
      {"AtTheLimit", {-1, 0, 0}, {0, 0, 0}, {c, s, 0}, 1},
      {"Straighter", {-1, 0, 0}, {0, 0, 0}, {0.997, std::sqrt(1 - 0.997 * 0.997), 0}, 0},
      {"ShortSegment", {-0.9e-5, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0},
  };
  for (const Case& t : cases) {
    PathListPtr p(pathListCreate(4, false));
    for (const V3& v : {t.a, t.b, t.c}) pathListAppend(p.get(), p->count, v.data(), PointAttr{}, nullptr, 0);
    EXPECT_EQ(pathTurnTest(p.get(), nullptr, 1.0, 0, 1, 2, 5.0), t.expected) << t.name;
    EXPECT_EQ(pathTurnTest(p.get(), nullptr, 1.0, 0, 1, 3, 5.0), 0) << t.name;
  }

  // pointLowerToNeighbours never raises.
  const double axis[3] = {0, 0, 1};
  double pt[3] = {0, 0, 1};
  pointLowerToNeighbours(pt, axis, V3{-1, 0, 2}.data(), V3{1, 0, 0.25}.data());
  EXPECT_DOUBLE_EQ(pt[2], 0.25);
  pointLowerToNeighbours(pt, axis, V3{-1, 0, 2}.data(), V3{1, 0, 0.25 - 0.5e-5}.data());
  EXPECT_DOUBLE_EQ(pt[2], 0.25);

  // refineMidpointAxis: half the angle between the neighbours' axes.
  PathListPtr p(pathListCreate(4, true));
  const double a0[3] = {0, 0, 1}, a1[3] = {std::sin(0.6), 0, std::cos(0.6)};
  pathListAppend(p.get(), 0, V3{0, 0, 0}.data(), PointAttr{}, a0, 0);
  pathListAppend(p.get(), 1, V3{1, 0, 0}.data(), PointAttr{}, a1, 0);
  AxisPathSettings st = defaults();
  double out[3], mid[3] = {0.5, 0, 0};
  EXPECT_EQ(refineMidpointAxis(&st, out, mid, p.get(), 0, 1), 1);
  EXPECT_NEAR(out[0], std::sin(0.3), 1e-12);
  EXPECT_NEAR(out[2], std::cos(0.3), 1e-12);
  st.ignoreAxes = 1;
  EXPECT_EQ(refineMidpointAxis(&st, out, mid, p.get(), 0, 1), 0);
  EXPECT_EQ(out[2], 1.0);
}

}  // namespace
}  // namespace kx
