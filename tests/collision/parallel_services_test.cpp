// The services the fillet layer calls from its parallel loops give the serial answers at 1, 2 and 8
// threads, each call alone or inside an inactive inner region of the outer team (nesting off: every
// outer thread reports thread number 0 there).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collision/assembly_check.h"
#include "collision/rotational_drop.h"
#include "collision/tool_assembly.h"
#include "collision/tool_drive.h"
#include "collision/tool_drive_tri.h"
#include "collision/tool_engine_tri.h"
#include "geom/tolerances.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/drive_test_base.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/tri_drop_support.h"

namespace kx {
namespace {

using testing::Quad;
using testing::TestModel;
using testing::Tri;
using testing::V3;

// One way of running the calls: the size of the outer team, and whether each call is made from
// inside a second, inner parallel region.
struct Team {
  int threads;
  bool nested;
};
// Every thread count appears once plain and once nested, so the six entries cover 1, 2 and 8
// threads both ways.
const Team kTeams[] = {{1, false}, {2, false}, {8, false}, {1, true}, {2, true}, {8, true}};

std::string nameOf(const Team& t) { return std::to_string(t.threads) + (t.nested ? " threads nested" : " threads"); }

// Up to 12 numbers per call, compared exactly.
using Answer = std::array<double, 12>;

// answer(i) for every i in an outer team; with nested, each call made by thread 0 of an inner region of
// 2, which nesting off leaves inactive inside an outer team of more than one thread.
template <class Fn>
std::vector<Answer> answersIn(const Team& team, int n, Fn answer) {
  // The vector is sized before the region and each iteration writes only its own slot, so threads
  // share no element and no reallocation happens inside the loop.
  std::vector<Answer> out(static_cast<std::size_t>(n));
  // The limit of one active level makes the inner region of 2 inactive whenever the outer team has
  // more than one thread; the caller's limit is put back after the loop.
  const int savedLevels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
#pragma omp parallel for num_threads(team.threads) schedule(dynamic, 5)
  for (int i = 0; i < n; ++i) {
    if (team.nested) {
#pragma omp parallel num_threads(2)
      // Only thread 0 of the inner region calls. With an outer team of 1 the inner region can be
      // active and have two threads, and this guard still makes each answer be written exactly
      // once.
      if (omp_get_thread_num() == 0) out[static_cast<std::size_t>(i)] = answer(i);
    } else {
      out[static_cast<std::size_t>(i)] = answer(i);
    }
  }
  omp_set_max_active_levels(savedLevels);
  return out;
}

template <class Fn>
void expectSerialAnswers(int n, Fn answer) {
  // The reference answers come from plain calls on the calling thread, made once before any team
  // runs.
  std::vector<Answer> serial;
  for (int i = 0; i < n; ++i) serial.push_back(answer(i));
  for (const Team& team : kTeams) {
    const std::vector<Answer> got = answersIn(team, n, answer);
    int differ = 0, first = -1;
    for (int i = 0; i < n; ++i)
      if (got[static_cast<std::size_t>(i)] != serial[static_cast<std::size_t>(i)]) {
        ++differ;
        if (first < 0) first = i;
      }
    // The message gives every slot of the first differing call as serial/got, so a failure shows
    // which numbers moved.
    std::string firstPair;
    if (first >= 0)
      for (int k = 0; k < 12; ++k)
        firstPair += " " + std::to_string(serial[static_cast<std::size_t>(first)][static_cast<std::size_t>(k)]) + "/" +
                     std::to_string(got[static_cast<std::size_t>(first)][static_cast<std::size_t>(k)]);
    EXPECT_EQ(differ, 0) << nameOf(team) << ", first at call " << first << " (serial/got):" << firstPair;
  }
}

class ParallelServices : public testing::DriveTest {};

// The full, lite and translated checks, the hit class, the free height and the tilt search.
TEST_F(ParallelServices, AssemblyCheck) {
  // Any assembly left from earlier is freed so the build below starts from none; it is freed again
  // at the end.
  toolAssemblyFree();
  collisionSetPartModelParams(0, 0.0, 0.01);
  collisionSetRevolveTolerances(0.0, 0.0);
  // A level square of half-width 60 at z = 0, under a ball of radius 3.
  TestModel part(testing::levelSquareTris(0.0, 60.0), testing::ballOf(3.0));
  part.m.clearance = 0.1;
  const ToolDescription td = testing::assemblyTestTool();
  ASSERT_EQ(toolAssemblyBuildFromToolData(&part.m, &td, 0.2, 0.6), 1);  // coarse outlines: fast checks
  const int n = 240;
  int free = 0;
  auto answer = [](int i) {
    // The tilt runs through [0, 1.3) radians and repeats every 89 calls, the plan radius repeats
    // every 233, and the height climbs 0.4 per call from -75. For example, i = 100 gives a tilt of
    // about 0.161, r = 6.0 and z = -35.
    const double tilt = 1.3 * (i % 89) / 89.0, az = 0.41 * i, r = 0.06 * (i % 233);
    const double p[3] = {r * std::cos(az), r * std::sin(az), -75.0 + 0.4 * i};
    const double axis[3] = {std::sin(tilt) * std::cos(az), std::sin(tilt) * std::sin(az), std::cos(tilt)};
    Answer a{};
    // The out-parameters start at -1, so a call that leaves them unchanged gives -1 in both the
    // serial and the parallel answers.
    int triangle = -1;
    a[0] = collisionCheckToolAssembly(p, axis, &triangle);
    a[1] = triangle;
    a[2] = a[0] < 0 ? collisionLastHitClass() : -1;  // a free answer leaves the thread's last class
    a[3] = collisionCheckToolAssemblyLite(p, axis, nullptr);
    int cls = -1;
    a[4] = collisionCheckAssemblyTranslated(p, 1, &cls);
    a[5] = cls;
    double dz = 0.0;
    a[6] = collisionFindFreeHeight(p, &dz);
    a[7] = dz;
    // The tilt search runs only on every sixth call, 40 of the 240. Its result goes in slot 8 and
    // the axis it writes back goes in slots 9 to 11; on the other calls those slots stay zero.
    if (i % 6 == 0) {
      double tilted[3] = {axis[0], axis[1], axis[2]};
      a[8] = collisionAvoidByTilt(p, tilted, 1, 0);
      std::copy(tilted, tilted + 3, a.begin() + 9);
    }
    return a;
  };
  // The serial pass must find between 24 and 216 free answers out of 240, so both outcomes are
  // compared across threads.
  for (int i = 0; i < n; ++i) free += answer(i)[0] == 1;
  EXPECT_GT(free, n / 10);
  EXPECT_LT(free, n - n / 10);
  expectSerialAnswers(n, answer);
  toolAssemblyFree();
}

// Packs the return code, position, contact, flag and attribute fields into slots 0 to 9; slots 10
// and 11 stay zero.
Answer placed(std::int32_t code, const ProfileWorkItem& item) {
  Answer a{};
  a[0] = code;
  std::copy(item.position, item.position + 3, a.begin() + 1);
  std::copy(item.contact, item.contact + 3, a.begin() + 4);
  a[7] = item.flag;
  a[8] = item.attrCode;
  a[9] = item.attrKind;
  return a;
}

// toolPlacePoint over a quad model and toolPlacePointTri over a triangle model, each call with the
// engine its thread copied from the drive's set-up.
TEST_F(ParallelServices, ToolPlacement) {
  // A fixed seed gives the same 300 quads on every run. Each corner's height is drawn on its own
  // in [-1, 3].
  std::mt19937 rng(6301);
  std::uniform_real_distribution<double> pos(0.0, 10.0), size(0.2, 2.0), z(-1.0, 3.0);
  std::vector<Quad> quads;
  for (int i = 0; i < 300; ++i) {
    const double x = pos(rng), y = pos(rng), sx = size(rng), sy = size(rng);
    quads.push_back(Quad{V3{x, y, z(rng)}, V3{x + sx, y, z(rng)}, V3{x + sx, y + sy, z(rng)}, V3{x, y + sy, z(rng)}});
  }
  const int n = 300;
  // The plan points come from the same generator after the quads, so they are fixed too.
  std::vector<std::array<double, 2>> plan(static_cast<std::size_t>(n));
  for (auto& q : plan) q = {pos(rng), pos(rng)};
  auto itemAt = [&](int i) {
    ProfileWorkItem item;
    item.plan[0] = plan[static_cast<std::size_t>(i)][0];
    item.plan[1] = plan[static_cast<std::size_t>(i)][1];
    return item;
  };
  // Each model is tried with a ball of radius 0.7 and a torus of radius 0.9 and corner 0.3.
  for (const CutterGeometry& c : {testing::ballOf(0.7), testing::cutterOf(kCutterTorus, 0.9, 0.3)}) {
    SCOPED_TRACE(c.kind);
    {
      SCOPED_TRACE("quads");
      TestModel qm(quads, c);
      qm.m.lowestHeight = kEngineLowestHeight;
      qm.m.highestHeight = kEngineHighestHeight;
      ToolPositionEngine setUp;
      toolEngineInit(&setUp);
      toolDriveSetup(&qm.m, &setUp);
      expectSerialAnswers(n, [&](int i) {
        // Each call works on its own copy of the set-up engine, so calls never share engine state
        // and setUp is only read.
        ToolPositionEngine e = setUp;
        ProfileWorkItem item = itemAt(i);
        const std::int32_t code = toolPlacePoint(&e, &item, &qm.m);
        return placed(code, item);
      });
    }
    {
      SCOPED_TRACE("triangles");
      TestModel tm(testing::randomTris(6302, 400), c);
      tm.m.lowestHeight = kEngineLowestHeight;
      tm.m.highestHeight = kEngineHighestHeight;
      ToolPositionEngine setUp;
      toolEngineInit(&setUp);
      toolDriveSetupTri(&tm.m, &setUp);
      expectSerialAnswers(n, [&](int i) {
        ToolPositionEngine e = setUp;
        ProfileWorkItem item = itemAt(i);
        const std::int32_t code = toolPlacePointTri(&e, &item, &tm.m);
        return placed(code, item);
      });
    }
  }
}

// Drops on models of clearance 0 and 0.3 interleaved, each call with a workspace of its own, and the
// single-triangle sweep at the model's step.
TEST_F(ParallelServices, RotationalDrop) {
  std::mt19937 rng(6311);
  std::uniform_real_distribution<double> unit(0.0, 1.0), offset(-4.0, 4.0);
  // The triangles lie about a ring of radius rho = 20 at height z0 = 1.5. Each centre is within 3
  // (R + 1) of the ring, radially and in height, and each corner is offset by up to 4 in every
  // coordinate.
  const double R = 2.0, rho = 20.0, z0 = 1.5;
  std::vector<std::array<double, 9>> tris(150);
  for (auto& t : tris) {
    const double a = 2 * kPi * unit(rng), r = rho + (R + 1) * (2 * unit(rng) - 1);
    const double cz = z0 + (R + 1) * (2 * unit(rng) - 1);
    for (int k = 0; k < 3; ++k) {
      t[static_cast<std::size_t>(3 * k)] = r * std::cos(a) + offset(rng);
      t[static_cast<std::size_t>(3 * k + 1)] = r * std::sin(a) + offset(rng);
      t[static_cast<std::size_t>(3 * k + 2)] = cz + offset(rng);
    }
  }
  // Sorted by highest corner, descending and stable, as the loaders leave them; the models below
  // keep this order (sorted false), so they hold the facets in the same order as tris.
  std::stable_sort(tris.begin(), tris.end(), [](const auto& a, const auto& b) {
    return std::max({a[2], a[5], a[8]}) > std::max({b[2], b[5], b[8]});
  });
  std::vector<Tri> asTris;
  for (const auto& t : tris) asTris.push_back(Tri{V3{t[0], t[1], t[2]}, V3{t[3], t[4], t[5]}, V3{t[6], t[7], t[8]}});
  // The two models have the same facets and differ only in clearance.
  TestModel fine(asTris, testing::ballOf(R), false), coarse(asTris, testing::ballOf(R), false);
  fine.m.clearance = 0.0;
  coarse.m.clearance = 0.3;
  const int n = 120;
  int hits = 0;
  auto answer = [&](int i) {
    // Each sweep starts and ends at angle 0.53 i on the ring. The sense flips every call and the
    // model every two calls (i = 0, 1 fine; 2, 3 coarse), so each model sees both senses.
    const double from = 0.53 * i;
    RotationalSweep sweep;
    sweep.start[0] = sweep.end[0] = rho * std::cos(from);
    sweep.start[1] = sweep.end[1] = rho * std::sin(from);
    sweep.ringRadius = rho;
    sweep.sense = i % 2 == 0 ? 1 : -1;
    // Taken before the drop, so the single-triangle sweep starts from these values whatever the
    // drop leaves in sweep.
    const RotationalSweep single = sweep;
    const FacetModel& m = (i / 2) % 2 == 0 ? fine.m : coarse.m;
    // A fresh workspace for each call, so nothing carries over between calls or threads.
    DropCutterWorkspace work;
    Answer a{};
    a[0] = facetModelDropCutter(&m, &sweep, z0, nullptr, 0, &a[1], work);
    std::copy(work.last.point, work.last.point + 3, a.begin() + 4);
    RotationalContact c;
    const auto& t = tris[static_cast<std::size_t>(i) % tris.size()];
    // The single-triangle sweep cycles through the 150 triangles, using the edge step of the
    // model's clearance.
    a[7] = sweepBallOnTriangle(t.data(), &single, R, z0, dropCutterEdgeStep(R, m.clearance), &a[8], &c);
    a[11] = c.point[0];
    return a;
  };
  for (int i = 0; i < n; ++i) hits += answer(i)[0] == 1;
  // At least 30 of the 120 serial drops must hit, so the comparison covers contacts.
  EXPECT_GT(hits, n / 4);
  expectSerialAnswers(n, answer);
}

}  // namespace
}  // namespace kx
