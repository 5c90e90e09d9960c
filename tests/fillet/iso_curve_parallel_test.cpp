// The tracer on the sample job's blade: the first contact of each probe against a dense brute-force
// sampling of the sweep, the bucket grid against all facets, and the lists at 1 and 8 threads, alone,
// eight at once and as tasks of one team.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "fillet/fillet_state.h"
#include "fillet/iso_curve.h"
#include "geom/tolerances.h"
#include "tests/fillet/iso_curve_fixtures.h"

namespace kx {
namespace {

using namespace iso_test;

constexpr double kR = 4.0;
constexpr double kRing = 104.0;
constexpr double kTop = 60.0;
// Edges are sampled at a spacing whose sagitta is the clearance (0.008).
constexpr double kReachTol = 0.01;

const Blade& sampleBlade() {
  static const Blade blade(sampleBladeTriangles(24), kR);
  return blade;
}

// Restores the thread count of the process after a test that sets it.
class ThreadCount {
 public:
  ThreadCount() : saved_(omp_get_max_threads()) {}
  ~ThreadCount() { omp_set_num_threads(saved_); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  int saved_;
};

class IsoCurveSampleBlade : public ::testing::Test {
 protected:
  void SetUp() override { resetFilletState(); }
  void TearDown() override { resetFilletState(); }
};

// The ball's centre on the ring at angle theta.
void ringCentre(double z, double theta, double* c) {
  c[0] = kRing * std::cos(theta);
  c[1] = kRing * std::sin(theta);
  c[2] = z;
}

// The first angle (turned from the start in the sense) at which the ball meets a triangle, by samples of
// 0.05 degrees and bisection; -1 when none within the turn.
double bruteFirstContact(const std::vector<Tri>& tris, double z, double a0, int sense, double turn) {
  std::vector<Tri> near;
  for (const Tri& t : tris)
    if (std::fmin(std::fmin(t[2], t[5]), t[8]) <= z + kR && std::fmax(std::fmax(t[2], t[5]), t[8]) >= z - kR)
      near.push_back(t);
  auto hits = [&](double d) {
    double c[3];
    ringCentre(z, a0 + sense * d, c);
    return meshDistance(c, near) < kR;
  };
  const double step = 0.05 * kPi / 180.0;
  for (double d = step; d <= turn; d += step) {
    if (!hits(d)) continue;
    double lo = d - step, hi = d;
    while (hi - lo > 1e-12) {
      const double mid = 0.5 * (lo + hi);
      (hits(mid) ? hi : lo) = mid;
    }
    return hi;
  }
  return -1.0;
}

TEST_F(IsoCurveSampleBlade, ProbeMeetsTheBladeWhereBruteForceDoes) {
  const Blade& blade = sampleBlade();
  RadialBucketGridPtr grid = blade.grid();
  for (const double z : {-43.0, -39.5, -20.0, 0.0, 17.0, 34.0, 38.0, 41.5, 43.5})
    for (const int dir : {1, -1}) {
      const std::string what = "z " + std::to_string(z) + " dir " + std::to_string(dir);
      RotationalProbe probe;
      probeSetupRotational(&probe, &kRing, dir, 0);
      const double a0 = std::atan2(probe.start[1], probe.start[0]);
      const double want = bruteFirstContact(blade.tris, z, a0, probe.sense, 2 * kIsoProbeHalfAngle);
      ASSERT_GT(want, 0.0) << what;
      for (const RadialBucketGrid* g :
           {static_cast<const RadialBucketGrid*>(nullptr), static_cast<const RadialBucketGrid*>(grid.get())}) {
        RotationalProbe p = probe;
        DropCutterWorkspace work;
        double out[3], contact[3];
        ASSERT_EQ(probeContactRotational(&p, g, &blade.model, z, out, contact, work), 1) << what;
        double got;
        sweepAngleFromStart(a0, std::atan2(out[1], out[0]), probe.sense, &got);
        EXPECT_NEAR(kRing * got, kRing * want, 2 * kReachTol) << what << (g ? " grid" : "");
        EXPECT_NEAR(std::hypot(out[0], out[1]), kRing, 1e-9) << what;
        EXPECT_EQ(out[2], z) << what;
        // The touched point lies on the blade at the ball's radius.
        EXPECT_NEAR(vec3Distance(out, contact), kR, kReachTol) << what;
        EXPECT_LT(meshDistance(contact, blade.tris), 1e-9) << what;
        EXPECT_GT(meshDistance(out, blade.tris), kR - kReachTol) << what;
      }
    }
}

PathListPtr traceSample(int dir, bool withGrid, double ring = kRing, TraceTeam* team = nullptr) {
  const Blade& blade = sampleBlade();
  RadialBucketGridPtr grid = withGrid ? blade.grid() : nullptr;
  PlatformPtr p = cylinderPlatform({{ring, kTop}, {ring, -kTop}});
  PathListPtr l = newList();
  EXPECT_EQ(isoCurveTraceRotational(l.get(), p.get(), &blade.model, grid.get(), dir, team), 1);
  return l;
}

TEST_F(IsoCurveSampleBlade, GridGivesTheSamePointsAsAllFacets) {
  for (const int dir : {1, -1}) {
    PathListPtr all = traceSample(dir, false), cells = traceSample(dir, true);
    expectSameList(*all, *cells, "dir " + std::to_string(dir));
    int contacts = 0;
    for (int i = 0; i < all->count; ++i) contacts += all->attrs[i].kind == kKindNormal;
    EXPECT_GT(contacts, 80) << dir;
  }
}

TEST_F(IsoCurveSampleBlade, SameListAtOneAndEightThreads) {
  ThreadCount keep;
  Blade box(boxTriangles(kBoxLo, kBoxHi), kR);
  PlatformPtr plane = planePlatform(kRing, 50.0, kTop, -kTop);
  for (const int dir : {1, -1}) {
    std::vector<PathListPtr> lists[2];
    for (int run = 0; run < 2; ++run) {
      omp_set_num_threads(run == 0 ? 1 : 8);
      lists[run].push_back(traceSample(dir, false));
      lists[run].push_back(traceSample(dir, true));
      PathListPtr l = newList();
      EXPECT_EQ(isoCurveTracePlanar(l.get(), plane.get(), &box.model, dir), 1);
      lists[run].push_back(std::move(l));
    }
    for (std::size_t k = 0; k < lists[0].size(); ++k)
      expectSameList(*lists[0][k], *lists[1][k], "dir " + std::to_string(dir) + " case " + std::to_string(k));
  }
}

// Eight half-curves traced at once in one team (the tracers' stations then run as its tasks), each
// equal to the same trace run alone.
TEST_F(IsoCurveSampleBlade, EightTracesAtOnceEqualTracesAlone) {
  ThreadCount keep;
  omp_set_num_threads(8);
  struct Case {
    int dir;
    bool grid;
    double ring;
  };
  std::vector<Case> cases;
  for (const int dir : {1, -1})
    for (const bool grid : {false, true})
      for (const double ring : {kRing, kRing + 2.5}) cases.push_back({dir, grid, ring});
  std::vector<PathListPtr> alone, together(cases.size());
  for (const Case& c : cases) alone.push_back(traceSample(c.dir, c.grid, c.ring));
  const int n = static_cast<int>(cases.size());
#pragma omp parallel for num_threads(8) schedule(static, 1)
  for (int k = 0; k < n; ++k) {
    const Case& c = cases[static_cast<std::size_t>(k)];
    together[static_cast<std::size_t>(k)] = traceSample(c.dir, c.grid, c.ring);
  }
  for (std::size_t k = 0; k < cases.size(); ++k) expectSameList(*alone[k], *together[k], "case " + std::to_string(k));
}

// The refinement takes the stations in as it goes: each station (every whole step along the meridian,
// and its end) stays in the list once, in order, the refined points between them, and every point lies at
// its parameter's height on the meridian.
TEST_F(IsoCurveSampleBlade, StationsStayInOrderWithTheRefinedPointsBetween) {
  ThreadCount keep;
  const double step = sampleBlade().model.maxStep;
  const double end = 2.0 * kTop;
  ASSERT_GT(step, 0.0);
  std::vector<double> stations;
  for (int k = 0; k * step < end; ++k) stations.push_back(k * step);
  stations.push_back(end);
  for (const int threads : {1, 8})
    for (const int dir : {1, -1}) {
      omp_set_num_threads(threads);
      PathListPtr l = traceSample(dir, true);
      const std::string what = std::to_string(threads) + " threads, dir " + std::to_string(dir);
      ASSERT_GT(l->count, static_cast<int>(stations.size())) << what;
      std::size_t next = 0;
      for (int i = 0; i < l->count; ++i) {
        const double t = l->params[i];
        if (i > 0) {
          EXPECT_LT(l->params[i - 1], t) << what << " at " << i;
        }
        EXPECT_NEAR(l->point(i)[2], kTop - t, 1e-9) << what << " at " << i;
        if (next < stations.size() && std::fabs(t - stations[next]) < 1e-9) ++next;
      }
      EXPECT_EQ(next, stations.size()) << what;
    }
}

// Traces as tasks of one team that count their station samples in flight, each equal to the same trace
// alone on one thread.
TEST_F(IsoCurveSampleBlade, TracesOfOneTeamEqualTracesOnOneThread) {
  ThreadCount keep;
  struct Case {
    int dir;
    double ring;
  };
  std::vector<Case> cases;
  for (const int dir : {1, -1})
    for (const double ring : {kRing, kRing + 2.5, kRing + 6.0}) cases.push_back({dir, ring});
  const int n = static_cast<int>(cases.size());
  omp_set_num_threads(1);
  std::vector<PathListPtr> alone;
  for (const Case& c : cases) alone.push_back(traceSample(c.dir, true, c.ring));
  for (const int threads : {2, 6}) {
    omp_set_num_threads(threads);
    std::vector<PathListPtr> together(cases.size());
    TraceTeam team;
#pragma omp parallel
#pragma omp single
    for (int k = 0; k < n; ++k) {
#pragma omp task default(shared) firstprivate(k)
      {
        const Case& c = cases[static_cast<std::size_t>(k)];
        together[static_cast<std::size_t>(k)] = traceSample(c.dir, true, c.ring, &team);
      }
    }
    for (std::size_t k = 0; k < cases.size(); ++k)
      expectSameList(*alone[k], *together[k], std::to_string(threads) + " threads, case " + std::to_string(k));
    // Every sample counted in was counted out again.
    EXPECT_EQ(team.pending.load(), 0) << threads;
  }
}

}  // namespace
}  // namespace kx
