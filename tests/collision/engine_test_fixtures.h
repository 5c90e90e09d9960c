// What the quad and triangle engine and drive suites share: the analytic and random models, the
// brute-force heights they are checked against, the work item, the engine tests' set-up and the drive
// fixture.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "collision/tool_drive.h"
#include "collision/tool_drive_tri.h"
#include "collision/tool_engine.h"
#include "geom/index_grid.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/profile.h"
#include "geom/tolerances.h"
#include "tests/collision/drive_test_base.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/tri_drop_support.h"

namespace kx::testing {

// Every engine test starts and ends with the settings a fresh process has and no stop check.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { toolEngineSettingsReset(); }
  void TearDown() override {
    toolEngineSettingsReset();
    setAbortCheck(nullptr);
  }
};

inline ProfileWorkItem itemAt(double x, double y, double param = 0.0, double height = 0.0) {
  ProfileWorkItem item;
  item.plan[0] = x;
  item.plan[1] = y;
  item.param = param;
  item.height = height;
  return item;
}

// Each quad's triangles (0, 1, 2) and (0, 2, 3), in quad order.
inline std::vector<Tri> quadHalves(const std::vector<Quad>& quads) {
  std::vector<Tri> tris;
  for (const Quad& q : quads) {
    tris.push_back(Tri{q[0], q[1], q[2]});
    tris.push_back(Tri{q[0], q[2], q[3]});
  }
  return tris;
}

// The plane z = x tan(alpha) over [-50, 50] squared as one quad, or as its two triangles.
inline std::vector<Quad> tiltedPlaneQuad(double alphaDeg) {
  const double k = std::tan(alphaDeg * kPi / 180.0), w = 50.0;
  return {Quad{V3{-w, -w, -w * k}, V3{w, -w, w * k}, V3{w, w, w * k}, V3{-w, w, -w * k}}};
}
inline std::vector<Tri> tiltedPlaneTris(double alphaDeg) { return quadHalves(tiltedPlaneQuad(alphaDeg)); }

// The reference point's rise above the plane under the axis for a cutter resting on a plane of tilt a:
// R / cos a (ball), R tan a (flat), (R - r) tan a + r / cos a (torus).
inline double planeRise(std::int16_t kind, double radius, double corner, double a) {
  if (kind == kCutterFlat) return radius * std::tan(a);
  if (kind == kCutterTorus) return (radius - corner) * std::tan(a) + corner / std::cos(a);
  return radius / std::cos(a);
}

// n random axis-aligned quads above [0, 10] squared with random corner heights, drawn from rng.
inline std::vector<Quad> randomQuads(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> pos(0.0, 10.0), size(0.2, 2.0), z(-1.0, 3.0);
  std::vector<Quad> out;
  for (int i = 0; i < n; ++i) {
    const double x = pos(rng), y = pos(rng), sx = size(rng), sy = size(rng);
    out.push_back(Quad{V3{x, y, z(rng)}, V3{x + sx, y, z(rng)}, V3{x + sx, y + sy, z(rng)}, V3{x, y + sy, z(rng)}});
  }
  return out;
}
inline std::vector<Quad> randomQuads(unsigned seed, int n) {
  std::mt19937 rng(seed);
  return randomQuads(rng, n);
}

// The highest kernel height over both halves of every quad; see bruteDropHeight of the triangles.
inline double bruteDropHeight(const std::vector<Quad>& quads, const CutterGeometry& c, double x, double y,
                              bool* found) {
  return bruteDropHeight(quadHalves(quads), c, x, y, found);
}

// A ramp of 40 strips 0.5 wide rising along x with a bump of 1 within 1.5 of x = 10, level across y.
inline std::vector<Quad> bumpedRamp() {
  std::vector<Quad> ramp;
  for (int i = 0; i < 40; ++i) {
    const double x0 = i * 0.5, x1 = x0 + 0.5;
    const double z = 0.1 * x0 + (std::fabs(x0 - 10.0) < 1.5 ? 1.0 : 0.0);
    ramp.push_back(Quad{V3{x0, -5, z}, V3{x1, -5, z}, V3{x1, 5, z}, V3{x0, 5, z}});
  }
  return ramp;
}

// Gives the model a bucket grid of 7 x 9 cells over its box, each facet in the cells its box widened by
// margin touches; the model owns the grid from then on.
inline void addBucketGrid(TestModel& tm, double margin) {
  IndexGrid* grid = indexGridCreate(7, 9, 8);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(indexGridFill(grid, nullptr, tm.count(), tm.m.boxMin, tm.m.boxMax, tm.m.facetMin, tm.m.facetMax, margin),
            1);
  tm.m.grid = grid;
}

// Parameters of an output ascending and more than the merge tolerance apart.
inline void expectSortedAndApart(const PathPointList& out) {
  for (int i = 1; i < out.count; ++i) EXPECT_GT(out.params[i] - out.params[i - 1], 2e-5) << i;
}

// A drive model of quads or triangles: heights open, the given tolerance and step, driven along a
// polyline profile by the drive of its facet kind.
template <typename Facet>
struct DriveFixture {
  TestModel tm;
  ProfilePtr profile;
  PathListPtr out{pathListCreate(1000, true)};

  DriveFixture(const std::vector<Facet>& facets, const CutterGeometry& c, const std::vector<Point2>& path,
               double tol = 0.01, double step = 0.5)
      : tm(facets, c) {
    auto pts = std::make_unique<Point2[]>(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) pts[i] = path[i];
    profile.reset(profileCreate(pts.get(), static_cast<int>(path.size()), 'p'));
    profileAdoptPoints(profile.get(), std::move(pts));
    tm.m.driveProfile = profile.get();
    tm.m.lowestHeight = kEngineLowestHeight;
    tm.m.highestHeight = kEngineHighestHeight;
    tm.m.clearance = tol;
    tm.m.maxStep = step;
  }
  DriveFixture(const DriveFixture&) = delete;
  DriveFixture& operator=(const DriveFixture&) = delete;
  ~DriveFixture() { tm.m.driveProfile = nullptr; }

  std::int32_t run() { return drive(out.get()); }
  std::int32_t drive(PathPointList* output) {
    if constexpr (std::is_same_v<Facet, Quad>)
      return toolPathAlongProfileQuad(&tm.m, output);
    else
      return toolPathAlongProfileTri(&tm.m, output);
  }
  // With the caller's engine settings instead of the process-wide ones.
  std::int32_t runWith(const ToolEngineSettings& settings) {
    if constexpr (std::is_same_v<Facet, Quad>)
      return toolPathAlongProfileQuad(&tm.m, out.get(), settings);
    else
      return toolPathAlongProfileTri(&tm.m, out.get(), settings);
  }
};

// Checks both drives pass, on the facets of their kind.

// Driven across a plane of tilt a every point rests planeRise above it, touching, up to the profile's end.
template <typename Facet>
void expectPlanesAtTheClosedFormHeight(std::vector<Facet> (*plane)(double alphaDeg)) {
  const struct {
    const char* name;
    std::int16_t kind;
    double radius, corner, alphaDeg;
  } cases[] = {{"ball", kCutterBall, 2.0, 2.0, 25.0},
               {"flat", kCutterFlat, 1.5, 0.0, 30.0},
               {"torus", kCutterTorus, 3.0, 1.0, 15.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriveFixture<Facet> f(plane(c.alphaDeg), cutterOf(c.kind, c.radius, c.corner), {{-10.0, -3.0}, {10.0, 4.0}});
    ASSERT_EQ(f.run(), kDriveDone);
    const double a = c.alphaDeg * kPi / 180.0;
    const double rise = planeRise(c.kind, c.radius, c.corner, a);
    ASSERT_GT(f.out->count, 40);
    for (int i = 0; i < f.out->count; ++i) {
      const double* p = f.out->point(i);
      EXPECT_NEAR(p[2], p[0] * std::tan(a) + rise, 1e-9) << i;
      EXPECT_EQ(f.out->flags[i], 1);
    }
    EXPECT_NEAR(f.out->params[f.out->count - 1], f.profile->paramEnd, 1e-4);
    expectSortedAndApart(*f.out);
  }
}

// Over a random mesh every touching output point lies at brute(x, y), the highest kernel height over every
// facet, for a ball, a flat and a torus cutter; and the output is the same on 1, 8 and 2 x processors + 1
// threads.
template <typename Facet, typename Brute>
void expectRandomMeshAgreesWithBruteForceOnAnyTeam(const std::vector<Facet>& facets, const std::vector<Point2>& path,
                                                   Brute brute) {
  const CutterGeometry cutters[] = {ballOf(0.7), cutterOf(kCutterFlat, 0.5, 0.0), cutterOf(kCutterTorus, 0.8, 0.3)};
  for (const CutterGeometry& c : cutters) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    std::vector<std::vector<double>> runs;
    for (int team : {1, 8, 2 * omp_get_num_procs() + 1}) {
      omp_set_num_threads(team);
      DriveFixture<Facet> f(facets, c, path, 0.01, 0.3);
      ASSERT_EQ(f.run(), kDriveDone);
      std::vector<double> flat;
      for (int i = 0; i < f.out->count; ++i) {
        const double* p = f.out->point(i);
        flat.insert(flat.end(), {f.out->params[i], p[0], p[1], p[2], double(f.out->attrs[i].kind)});
        if (team == 1 && f.out->flags[i] == 1) {
          EXPECT_NEAR(p[2], brute(c, p[0], p[1]), 1e-9) << i;
        }
      }
      expectSortedAndApart(*f.out);
      runs.push_back(flat);
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[2], runs[0]);
  }
}

// When the drive over the bumped ramp ends, no segment is left that the refinement (with the drive's
// refinement factor) would split.
template <typename Facet>
void expectRefinementLeavesNothingToRefine(const std::vector<Facet>& ramp, double factor) {
  DriveFixture<Facet> f(ramp, ballOf(0.8), {{0.0, 0.0}, {20.0, 0.0}}, 0.004, 1.0);
  ASSERT_EQ(f.run(), kDriveDone);
  expectSortedAndApart(*f.out);
  ToolPositionEngine e;
  toolEngineInit(&e);
  if constexpr (std::is_same_v<Facet, Quad>)
    toolDriveSetup(&f.tm.m, &e);
  else
    toolDriveSetupTri(&f.tm.m, &e);
  int fine = 0;
  for (int i = 1; i < f.out->count; ++i) {
    if (f.out->params[i] - f.out->params[i - 1] < f.tm.m.clearance + 1e-5) {
      ++fine;
      continue;
    }
    EXPECT_EQ(pathListKindChanges(f.out.get(), i - 1, i), 0) << i;
    EXPECT_EQ(segmentNeedsRefinement(&e, f.out.get(), &f.tm.cutter, f.tm.m.maxStep, i - 1, i, i + 1, factor), 0) << i;
    EXPECT_EQ(segmentNeedsRefinement(&e, f.out.get(), &f.tm.cutter, f.tm.m.maxStep, i, i - 1, i - 2, factor), 0) << i;
  }
  EXPECT_GT(fine, 0);  // the bump's edges were refined down to the tolerance
}

// A profile of length 90 in steps of 0.05 outgrows the sample array's first capacity: a refused allocation
// anywhere fails the drive over a tilted plane rather than ending the path early.
template <typename Facet>
void expectRefusedMemoryNeverEndsThePathEarly(std::vector<Facet> (*plane)(double alphaDeg)) {
  expectDoneOnlyWithTheWholePath(
      [plane] {
        return std::make_unique<DriveFixture<Facet>>(plane(10.0), ballOf(1.0),
                                                     std::vector<Point2>{{-45.0, -3.0}, {45.0, 3.0}}, 0.01, 0.05);
      },
      400);
}

// A sampling step below 1e-5 or not finite fails the drive over a level square instead of driving no path.
template <typename Facet>
void expectSamplingStepBelowTheLimitFails(const std::vector<Facet>& level) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double tol, step;
  } cases[] = {{"step_1e-6", 0.01, 1e-6}, {"tolerance_1e-6", 1e-6, 0.5}, {"step_nan", 0.01, nan}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriveFixture<Facet> f(level, ballOf(1.0), {{0, 0}, {5, 0}}, c.tol, c.step);
    EXPECT_EQ(f.run(), kDriveFailed);
  }
}

}  // namespace kx::testing
