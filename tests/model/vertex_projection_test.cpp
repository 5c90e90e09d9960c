#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "model/closest_point.h"
#include "model/nurbs_surface.h"
#include "model/polyline_curve.h"
#include "model/spatial_grid.h"
#include "tests/model/closest_point_fixtures.h"
#include "tests/model/surface_from_record.h"
#include "tests/nurbs/surface_fixtures.h"
#include "tests/team_places.h"

namespace kx {
namespace {

constexpr int kData = 15;
constexpr double kUntouched = -555.0;

// A polyline of the points with 15 data values per vertex, all set to kUntouched.
std::unique_ptr<kx_CD3_p1> polylineOf(const std::vector<std::array<double, 3>>& points) {
  auto line = std::make_unique<kx_CD3_p1>(static_cast<int>(points.size()), kData);
  for (int k = 0; k < line->vertexCount(); ++k) {
    const auto& p = points[static_cast<std::size_t>(k)];
    EXPECT_EQ(line->setVertexPoint(k, p[0], p[1], p[2]), 0);
    for (int d = 0; d < kData; ++d) line->vertex(k)->data[d] = kUntouched;
  }
  return line;
}

// Seeded points within reach of the surface: along the normal of random surface points.
std::vector<std::array<double, 3>> pointsNear(kx_S_D3& s, int n, double reach, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, s.spansU), v(0.0, s.spansV), h(-reach, reach);
  std::vector<std::array<double, 3>> out;
  EvalRequest r;
  for (int k = 0; k < n; ++k) {
    const double uv[2] = {u(gen), v(gen)};
    s.evaluateAt(r, 0x0003, 0, uv);
    const double t = h(gen);
    std::array<double, 3> p{};
    for (int a = 0; a < 3; ++a) p[static_cast<std::size_t>(a)] = r.result(1, 3)[a] + t * r.result(0, 3)[a];
    out.push_back(p);
  }
  return out;
}

// Everything a projection writes into the vertices.
struct Snapshot {
  std::vector<double> data;
  std::vector<std::int32_t> results;
  std::vector<std::uint32_t> flags;
  bool operator==(const Snapshot& o) const {
    return results == o.results && flags == o.flags && data.size() == o.data.size() &&
           std::memcmp(data.data(), o.data.data(), data.size() * sizeof(double)) == 0;
  }
};

Snapshot snapshot(const kx_CD3_p1& line) {
  Snapshot s;
  for (int k = 0; k < line.vertexCount(); ++k) {
    const VertexRecord* v = line.vertex(k);
    s.data.insert(s.data.end(), v->data, v->data + kData);
    s.results.push_back(v->result);
    s.flags.push_back(v->vertexFlags);
  }
  return s;
}

int project(kx_S_D3& s, const double* bound, kx_CD3_p1& line) {
  kx_CD3_p1* lines[1] = {&line};
  return s.projectPoints(bound, lines, 1);
}

TEST(VertexProjection, GridAndExhaustivePathsAgreeOnAFullDomainTrim) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  ASSERT_EQ(s->setFullDomainTrim(), 0);
  const auto points = pointsNear(*s, 60, 0.7, 11);
  auto viaGrid = polylineOf(points);
  auto exhaustive = polylineOf(points);
  const double bound = 0.8 * 0.8;
  const int found = project(*s, &bound, *viaGrid);
  ASSERT_EQ(project(*s, nullptr, *exhaustive), 60);
  EXPECT_GT(found, 50);
  int compared = 0;
  for (int k = 0; k < 60; ++k) {
    const VertexRecord* g = viaGrid->vertex(k);
    const VertexRecord* e = exhaustive->vertex(k);
    EXPECT_NE(e->vertexFlags & 0x1u, 0u);
    EXPECT_EQ(g->vertexFlags & 0x1u, 0u) << "the bounded search keeps no flag";
    if (g->result == 0) continue;
    ++compared;
    EXPECT_EQ(g->result, s->tag + 1);
    for (int d = 0; d < 6; ++d) EXPECT_NEAR(g->data[d], e->data[d], 1e-9) << "vertex " << k << " value " << d;
    EXPECT_EQ(e->result, 0) << "the exhaustive search leaves the result word";
  }
  EXPECT_EQ(compared, found);
}

TEST(VertexProjection, SameResultsForAnyThreadCountAndNesting) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  test::trimWith(*s, {{0, 0, 3, 0, 3, 2, 0, 2}, {1.2, 0.6, 1.8, 0.6, 1.8, 1.4, 1.2, 1.4}});
  const auto a = pointsNear(*s, 40, 0.6, 3), b = pointsNear(*s, 25, 0.6, 4);
  const double bound = 0.5;
  const int savedThreads = omp_get_max_threads();
  const int savedLevels = omp_get_max_active_levels();
  for (const bool bounded : {true, false}) {
    std::vector<Snapshot> seen;
    for (const int threads : {1, 2, 4}) {
      for (const int levels : {1, 4}) {
        omp_set_num_threads(threads);
        omp_set_max_active_levels(levels);
        auto la = polylineOf(a), lb = polylineOf(b);
        kx_CD3_p1* lines[2] = {la.get(), lb.get()};
        EXPECT_GT(s->projectPoints(bounded ? &bound : nullptr, lines, 2), 40);
        EXPECT_EQ(omp_get_max_active_levels(), levels) << "nesting restored";
        Snapshot both = snapshot(*la);
        const Snapshot second = snapshot(*lb);
        both.data.insert(both.data.end(), second.data.begin(), second.data.end());
        both.results.insert(both.results.end(), second.results.begin(), second.results.end());
        both.flags.insert(both.flags.end(), second.flags.begin(), second.flags.end());
        seen.push_back(both);
      }
    }
    for (std::size_t k = 1; k < seen.size(); ++k)
      EXPECT_TRUE(seen[k] == seen[0]) << "run " << k << " bound " << bounded;
  }
  omp_set_num_threads(savedThreads);
  omp_set_max_active_levels(savedLevels);
  EXPECT_EQ(s->stateWord() & kGeoTrimEvaluated, 0u) << "trim vertex data released";
}

// With a bound, polylines projected together (their vertices one loop of the team) answer as each one
// projected alone, one thread or several.
TEST(VertexProjection, BoundedPolylinesTogetherAnswerAsAlone) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const std::vector<std::vector<std::array<double, 3>>> sets = {pointsNear(*s, 30, 0.6, 7), pointsNear(*s, 1, 0.6, 8),
                                                                pointsNear(*s, 45, 0.6, 9)};
  const double bound = 0.5;
  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(1);
  std::vector<Snapshot> alone;
  int aloneFound = 0;
  for (const auto& points : sets) {
    auto line = polylineOf(points);
    kx_CD3_p1* lines[1] = {line.get()};
    aloneFound += s->projectPoints(&bound, lines, 1);
    alone.push_back(snapshot(*line));
  }
  ASSERT_GT(aloneFound, 40);
  for (const int threads : {1, 6}) {
    omp_set_num_threads(threads);
    std::vector<std::unique_ptr<kx_CD3_p1>> owned;
    std::vector<kx_CD3_p1*> lines;
    for (const auto& points : sets) {
      owned.push_back(polylineOf(points));
      lines.push_back(owned.back().get());
    }
    EXPECT_EQ(s->projectPoints(&bound, lines.data(), static_cast<int>(lines.size())), aloneFound) << threads;
    for (std::size_t k = 0; k < sets.size(); ++k)
      EXPECT_TRUE(snapshot(*owned[k]) == alone[k]) << "polyline " << k << ", " << threads << " threads";
  }
  omp_set_num_threads(savedThreads);
}

// A bounded projection run as one task of a busy running team (a step beside others) spreads its vertices
// over the team and answers as on one thread.
TEST(VertexProjection, BoundedProjectionInsideARunningTeam) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const auto points = pointsNear(*s, 60, 0.6, 11);
  const double bound = 0.5;
  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(1);
  auto alone = polylineOf(points);
  kx_CD3_p1* one[1] = {alone.get()};
  const int found = s->projectPoints(&bound, one, 1);
  ASSERT_GT(found, 30);
  omp_set_num_threads(savedThreads);
  auto inTeam = polylineOf(points);
  kx_CD3_p1* lines[1] = {inTeam.get()};
  int teamFound = -9;
#pragma omp parallel num_threads(4)
#pragma omp single
  {
#pragma omp task
    {
      volatile double sum = 0.0;
      for (int i = 0; i < 200000; ++i) sum = sum + std::sqrt(static_cast<double>(i));
    }
#pragma omp task default(shared)
    teamFound = s->projectPoints(&bound, lines, 1);
  }
  EXPECT_EQ(teamFound, found);
  EXPECT_TRUE(snapshot(*inTeam) == snapshot(*alone));
}

// Records the deepest active nesting level its evaluations ran at.
class LevelRecordingNurbs : public kx_SD3_nrb {
 public:
  int evaluate(EvalRequest& request) override {
    const int level = omp_get_active_level();
    int seen = deepest.load();
    while (level > seen && !deepest.compare_exchange_weak(seen, level)) {
    }
    return kx_SD3_nrb::evaluate(request);
  }
  std::atomic<int> deepest{0};
};

// The projection called at the top level or from every thread of an active outer team (as the
// fillet layer's loops call it), at 1, 2 and 8 threads, with one active level (the default: an
// inner region inside the team is inactive) or two: the answers of a plain serial run, no
// evaluation deeper than the caller's nesting allows, and the setting left as the caller set it,
// also as seen inside the team.
TEST(VertexProjection, SameAnswersFromAnyTeamAndNesting) {
  auto s = test::surfaceFromRecord<LevelRecordingNurbs>(test::makeRandomBicubic(1.0));
  test::trimWith(*s, {{0, 0, 3, 0, 3, 2, 0, 2}, {1.2, 0.6, 1.8, 0.6, 1.8, 1.4, 1.2, 1.4}});
  const auto a = pointsNear(*s, 40, 0.6, 5), b = pointsNear(*s, 25, 0.6, 6);
  const double bound = 0.5;
  // Parallel callers prepare the trim vertex data before their loop.
  TrimVertexDataScope data;
  ASSERT_EQ(data.prepare(*s), 0);
  auto run = [&](bool bounded) {
    auto la = polylineOf(a), lb = polylineOf(b);
    kx_CD3_p1* lines[2] = {la.get(), lb.get()};
    Snapshot both;
    both.results.push_back(s->projectPoints(bounded ? &bound : nullptr, lines, 2));
    for (const auto* line : {la.get(), lb.get()}) {
      const Snapshot one = snapshot(*line);
      both.data.insert(both.data.end(), one.data.begin(), one.data.end());
      both.results.insert(both.results.end(), one.results.begin(), one.results.end());
      both.flags.insert(both.flags.end(), one.flags.begin(), one.flags.end());
    }
    return both;
  };
  struct Case {
    const char* name;
    int threads;
    bool fromTeam;  // each thread of an outer team of `threads` projects its own polylines
    int levels;
  };
  const Case cases[] = {{"1 thread", 1, false, 1},
                        {"2 threads", 2, false, 1},
                        {"8 threads", 8, false, 1},
                        {"8 threads, two levels", 8, false, 2},
                        {"team of 2", 2, true, 1},
                        {"team of 8", 8, true, 1},
                        {"team of 8, two levels", 8, true, 2}};
  const int savedThreads = omp_get_max_threads();
  const int savedLevels = omp_get_max_active_levels();
  for (const bool bounded : {true, false}) {
    omp_set_num_threads(1);
    omp_set_max_active_levels(1);
    const Snapshot serial = run(bounded);
    ASSERT_GT(serial.results[0], 40) << bounded;
    for (const Case& c : cases) {
      omp_set_num_threads(c.threads);
      omp_set_max_active_levels(c.levels);
      const int copies = c.fromTeam ? c.threads : 1;
      std::vector<Snapshot> got(static_cast<std::size_t>(copies));
      std::vector<int> levelsSeen(static_cast<std::size_t>(copies), -1);
      s->deepest = 0;
      if (c.fromTeam) {
#pragma omp parallel num_threads(copies)
        {
          const auto t = static_cast<std::size_t>(omp_get_thread_num());
          got[t] = run(bounded);
          levelsSeen[t] = omp_get_max_active_levels();
        }
      } else {
        got[0] = run(bounded);
        levelsSeen[0] = omp_get_max_active_levels();
      }
      for (int t = 0; t < copies; ++t) {
        EXPECT_TRUE(got[static_cast<std::size_t>(t)] == serial) << c.name << ", thread " << t << ", bound " << bounded;
        EXPECT_EQ(levelsSeen[static_cast<std::size_t>(t)], c.levels) << c.name << ", thread " << t;
      }
      EXPECT_EQ(omp_get_max_active_levels(), c.levels) << c.name;
      EXPECT_LE(s->deepest.load(), c.levels) << c.name << ": a level the caller did not allow";
    }
  }
  omp_set_num_threads(savedThreads);
  omp_set_max_active_levels(savedLevels);
}

// The quarter cylinder of radius 10 and height 10 (u along the arc from the x axis, v up), trimmed by
// a loop as an outside file may give it: closed by repeating its first corner, its side on the seam at
// u = -0.0, started at corner `start`. The region stays unprepared: the first point query merges the
// repeated corner into the first one, freeing it, and turns the zeros into +0.0.
constexpr double kCylinderRadius = 10.0;
constexpr double kTrimCorners[4][2] = {{-0.0, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {-0.0, 0.9}};

std::unique_ptr<kx_SD3_nrb> cylinderWithRepeatedCorner(int start) {
  auto s = test::surfaceFromRecord(test::makeQuarterCylinder(kCylinderRadius, 10.0, 1.0));
  std::vector<double> loop;
  for (int k = 0; k <= 4; ++k)
    loop.insert(loop.end(), kTrimCorners[(start + k) % 4], kTrimCorners[(start + k) % 4] + 2);
  SimpleFaceHandle face(loop.data(), 5);
  auto region = std::make_unique<RegionHandle>();
  region->take(face);
  s->attachTrimRegion(region.release());
  return s;
}

// Beside corner k of the loop: 2 degrees into the arc edge that leaves it, 0.4 beyond the trimmed
// height, 1 outside the radius. The nearest point of the trimmed cylinder lies on that arc at the
// point's angle, at squared distance 1 + 0.4^2; the straight edge at the corner ends at the corner.
struct CornerProbe {
  std::array<double, 3> point;
  double v;      // of the nearest point
  double angle;  // of the nearest point about the axis
};

CornerProbe probeBesideCorner(kx_S_D3& s, int k) {
  EvalRequest r;
  EXPECT_GE(s.evaluateAt(r, kEvalPoint, 0, kTrimCorners[k]), 0);
  const double* c = r.result(1, 3);
  const double angle = std::atan2(c[1], c[0]) + (kTrimCorners[k][0] < 0.5 ? 2.0 : -2.0) * kDegToRad;
  const double z = c[2] + (kTrimCorners[k][1] < 0.5 ? -0.4 : 0.4), reach = kCylinderRadius + 1.0;
  return {{reach * std::cos(angle), reach * std::sin(angle), z}, kTrimCorners[k][1], angle};
}

// Projected on a fresh surface whose region is unprepared before the call, the answer is that of a
// surface whose region a point query prepared first: at 1, 3, 4 and 8 threads, alone, from one thread
// of a running team and inside a region of one thread, with a bound and without. The first points sit
// beside the corners, the repeated one first: it is projected first on one thread.
TEST(VertexProjection, UnpreparedTrimRegionAnswersAsPreparedAtAnyThreadCount) {
  const double bound = 2.0 * 2.0;
  const int savedThreads = omp_get_max_threads();
  for (int start = 0; start < 4; ++start) {
    auto ahead = cylinderWithRepeatedCorner(start);
    std::vector<CornerProbe> probes;
    std::vector<std::array<double, 3>> points;
    for (int k = 0; k < 4; ++k) {
      probes.push_back(probeBesideCorner(*ahead, (start + k) % 4));
      points.push_back(probes.back().point);
    }
    const auto near = pointsNear(*ahead, 40, 1.5, 21);
    points.insert(points.end(), near.begin(), near.end());
    const double inside[2] = {0.5, 0.5};
    ASSERT_EQ(ahead->trimRegion()->classifyPoint(inside), kPointInside);
    for (const bool bounded : {false, true}) {
      SCOPED_TRACE("loop from corner " + std::to_string(start) + (bounded ? ", bounded" : ", no bound"));
      omp_set_num_threads(1);
      auto expectedLine = polylineOf(points);
      const int expectedCount = project(*ahead, bounded ? &bound : nullptr, *expectedLine);
      ASSERT_EQ(expectedCount, static_cast<int>(points.size()));
      const Snapshot expected = snapshot(*expectedLine);
      // The bounded search takes the patch untrimmed: only the full search knows the trim.
      for (std::size_t k = 0; k < probes.size() && !bounded; ++k) {
        const double* d = expectedLine->vertex(static_cast<int>(k))->data;
        EXPECT_NEAR(d[0], 1.0 + 0.4 * 0.4, 1e-9) << "corner probe " << k;
        EXPECT_NEAR(d[2], probes[k].v, 1e-9) << "corner probe " << k;
        EXPECT_NEAR(std::atan2(d[4], d[3]), probes[k].angle, 1e-6) << "corner probe " << k;
      }
      for (const int threads : {1, 3, 4, 8}) {
        for (const test::TeamPlace where : test::kTeamPlaces) {
          SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where));
          omp_set_num_threads(threads);
          auto s = cylinderWithRepeatedCorner(start);
          const ContourGraph* graph = s->trimRegion()->contourGraph();
          ASSERT_EQ(graph->queryReady.load(), 0u);
          ASSERT_EQ(listCount(graph->vertices), 5) << "the repeated corner is a vertex of its own";
          auto line = polylineOf(points);
          // Without a bound, a caller inside a running team attaches the trim vertex data first.
          TrimVertexDataScope data;
          if (!bounded && where == test::TeamPlace::kInTeam) {
            ASSERT_EQ(data.prepare(*s), 0);
          }
          int count = -9;
          test::runAt(where, [&] { count = project(*s, bounded ? &bound : nullptr, *line); });
          EXPECT_EQ(count, expectedCount);
          EXPECT_TRUE(snapshot(*line) == expected);
        }
      }
    }
  }
  omp_set_num_threads(savedThreads);
}

TEST(VertexProjection, RepeatedCallsAndSeveralSurfaces) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const auto points = pointsNear(*s, 30, 0.5, 8);
  const double bound = 0.36;
  {
    auto line = polylineOf(points);
    const int first = project(*s, &bound, *line);
    const Snapshot once = snapshot(*line);
    EXPECT_EQ(project(*s, &bound, *line), first);
    EXPECT_TRUE(snapshot(*line) == once);
  }
  {
    auto line = polylineOf(points);
    ASSERT_EQ(project(*s, nullptr, *line), 30);
    const Snapshot once = snapshot(*line);
    EXPECT_EQ(project(*s, nullptr, *line), 30);
    EXPECT_TRUE(snapshot(*line) == once) << "each stored distance is already at most the new one";
  }
  // Two parallel planes, z = 0 and z = 1: every vertex keeps the nearer, whichever comes first.
  auto low = test::planeGrid(2, 5.0);
  auto high = test::planeGrid(2, 5.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double q[3] = {5.0 * i, 5.0 * j, 1.0};
      ASSERT_EQ(high->setStoredControlPoint(i, j, q), 0);
    }
  std::vector<std::array<double, 3>> between;
  for (int k = 0; k < 11; ++k) between.push_back({1.0 + 0.7 * k, 9.0 - 0.5 * k, -0.2 + 0.13 * k});
  for (const bool lowFirst : {true, false}) {
    auto line = polylineOf(between);
    ASSERT_EQ(project(lowFirst ? *low : *high, nullptr, *line), 11);
    ASSERT_EQ(project(lowFirst ? *high : *low, nullptr, *line), 11);
    for (int k = 0; k < 11; ++k) {
      const double z = between[static_cast<std::size_t>(k)][2];
      const double* d = line->vertex(k)->data;
      EXPECT_NEAR(d[0], std::min(z * z, (1 - z) * (1 - z)), 1e-12) << k;
      EXPECT_NEAR(d[5], z < 0.5 ? 0.0 : 1.0, 1e-12) << k;
    }
  }
}

TEST(VertexProjection, EdgeVertices) {
  // Outside the grid's box: result word 0, data untouched; a polyline of one vertex.
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const double bound = 0.25;
  auto line = polylineOf({{100.0, 100.0, 100.0}});
  line->vertex(0)->result = 77;
  EXPECT_EQ(project(*s, &bound, *line), 0);
  EXPECT_EQ(line->vertex(0)->result, 0);
  for (int d = 0; d < kData; ++d) EXPECT_EQ(line->vertex(0)->data[d], kUntouched);
  auto one = polylineOf(pointsNear(*s, 1, 0.3, 1));
  EXPECT_EQ(project(*s, &bound, *one), 1);
  EXPECT_NE(one->vertex(0)->data[0], kUntouched);

  // Nearest point on a collapsed edge: code 2, a negative word, then a unit normal.
  auto sphere = test::surfaceFromRecord(test::makeSphereOctant(10.0, 1.0));
  const double reach = 1.0;
  auto pole = polylineOf({{0.0, 0.0, 10.5}});
  EXPECT_EQ(project(*sphere, &reach, *pole), 1);
  const VertexRecord* v = pole->vertex(0);
  EXPECT_EQ(v->result, -(sphere->tag + 1));
  EXPECT_EQ(v->vertexFlags & 0x10000u, 0u) << "the normal was recomputed";
  EXPECT_NEAR(v->data[0], 0.25, 1e-12);
  EXPECT_NEAR(vec3Length(v->data + 12), 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(v->data[14]), 1.0, 1e-9);
  auto poleAll = polylineOf({{0.0, 0.0, 10.5}});
  EXPECT_EQ(project(*sphere, nullptr, *poleAll), 1);
  EXPECT_EQ(poleAll->vertex(0)->vertexFlags, 0x1u);
  EXPECT_NEAR(std::fabs(poleAll->vertex(0)->data[14]), 1.0, 1e-9);

  // A nearer result kept from another surface stays as it is, its pending normal included: it
  // names parameters of that surface, not of this one.
  auto kept = polylineOf({{1.0, 1.0, 0.5}});
  VertexRecord* k = kept->vertex(0);
  k->vertexFlags = 0x10001u;
  const double other[15] = {0.01, 0.3, 0.7, 1.0, 1.0, 0.4};
  std::memcpy(k->data, other, sizeof other);
  EXPECT_EQ(project(*s, nullptr, *kept), 1);
  EXPECT_EQ(k->vertexFlags, 0x10001u);
  EXPECT_EQ(std::memcmp(k->data, other, sizeof other), 0);

  // A bound of 0 on a plane: only points on it are found.
  auto plane = test::planeGrid(3, 2.0);
  const double zero = 0.0;
  auto onAndOff = polylineOf({{1.0, 3.0, 0.0}, {1.0, 3.0, 0.1}, {6.0, 6.0, 0.0}});
  EXPECT_EQ(project(*plane, &zero, *onAndOff), 2);
  EXPECT_NEAR(onAndOff->vertex(0)->data[0], 0.0, 1e-20);
  EXPECT_EQ(onAndOff->vertex(1)->result, 0);
  EXPECT_NE(onAndOff->vertex(2)->result, 0);
}

TEST(VertexProjection, PatchGridHoldsEveryElementUnderItsGrownBox) {
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  const double margin = 0.5;
  std::int32_t count = 0;
  auto grid = s->buildPatchGrid(&margin, &count);
  ASSERT_NE(grid, nullptr);
  std::int32_t listed = 0;
  SurfaceElement* list = s->elementList(nullptr, &listed);
  surfaceElementListFree(list);
  EXPECT_EQ(count, listed);
  // Every point within the margin of the surface finds, in its cell, every element whose box
  // it lies in once grown by the margin.
  for (const auto& p : pointsNear(*s, 20, 0.5, 2)) {
    int entries = 0;
    for (const GeoTabEntry* e = grid->itemsAt(p.data()); e; e = e->next) {
      EXPECT_EQ(e->payloadA, nullptr);
      ++entries;
    }
    EXPECT_GT(entries, 0);
  }
  auto flat = test::planeGrid(2, 1.0);
  EXPECT_EQ(flat->buildPatchGrid(nullptr, &count) != nullptr, true);
  EXPECT_EQ(count, 4 + 8);
}

// A bicubic net of nu x nv spans whose x and y are stretched, so that long thin patches split.
SurfaceRecordNet stretchedBicubic(int nu, int nv, double sx, double sy, unsigned seed) {
  SurfaceRecordNet n = test::makeNet(4, 4, nu + 3, nv + 3, 1.0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (int i = 0; i < nu + 3; ++i)
    for (int j = 0; j < nv + 3; ++j)
      test::setPoint(n, i, j, sx * (i + jitter(rng)), sy * (j + jitter(rng)), 2.0 * jitter(rng));
  return n;
}

// The element list as a run at one thread builds it: every field, and each grid cell's entries
// as element ordinals.
struct ElementDump {
  std::vector<double> values;
  std::vector<std::int64_t> words;
  bool operator==(const ElementDump& o) const {
    return words == o.words && values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
  }
};

ElementDump dumpElements(kx_S_D3& s, double margin) {
  ElementDump d;
  double box[6];
  std::int32_t count = -1;
  SurfaceElement* list = s.elementList(box, &count);
  d.words.push_back(count);
  d.values.insert(d.values.end(), box, box + 6);
  for (const SurfaceElement* e = list; e; e = e->next) {
    d.words.insert(d.words.end(), {e->index[0], e->index[1], e->index[2], e->flags});
    d.words.push_back(e->owner == &s ? 1 : 0);
    d.words.push_back(e->trimEdge ? 1 : 0);
    d.values.insert(d.values.end(), e->rect, e->rect + 4);
    d.values.insert(d.values.end(), e->box, e->box + 6);
  }
  surfaceElementListFree(list);
  std::int32_t elements = -1;
  auto grid = s.buildPatchGrid(&margin, &elements);
  d.words.push_back(elements);
  if (!grid) return d;
  const std::int32_t* cells = grid->cellsPerAxis();
  for (std::int32_t k = 0; k < cells[2]; ++k)
    for (std::int32_t j = 0; j < cells[1]; ++j)
      for (std::int32_t i = 0; i < cells[0]; ++i) {
        const std::int32_t at[3] = {i, j, k};
        const GeoTabCell* cell = grid->cellAt(at);
        d.words.push_back(cell ? cell->count : -1);
        for (const GeoTabEntry* e = cell ? cell->head : nullptr; e; e = e->next) {
          // The grid's own copy of the list: the entry's position in it.
          const auto* element = static_cast<const SurfaceElement*>(e->payloadB);
          std::int64_t position = 0;
          while (element && element->prev) {
            element = element->prev;
            ++position;
          }
          d.words.push_back(position);
        }
      }
  return d;
}

// Elements are built in parallel: the list and the grid are those of a serial (one-thread) run,
// for plain, rational, split and trimmed surfaces, at any team size and from every thread of an
// outer team. The patch elements tile the domain in (i, j) order.
TEST(VertexProjection, ParallelElementBuildGivesTheSerialList) {
  struct Case {
    const char* name;
    std::unique_ptr<kx_SD3_nrb> surface;
  };
  std::vector<Case> cases;
  cases.push_back({"bicubic", test::surfaceFromRecord(test::makeRandomBicubic(1.0))});
  cases.push_back({"split along u", test::surfaceFromRecord(stretchedBicubic(9, 7, 9.0, 1.0, 3))});
  cases.push_back({"split along v", test::surfaceFromRecord(stretchedBicubic(4, 12, 0.8, 11.0, 4))});
  cases.push_back({"rational", test::surfaceFromRecord(test::makeQuarterCylinder(2.0, 30.0, 1.0))});
  cases.push_back({"trimmed", test::surfaceFromRecord(stretchedBicubic(9, 7, 9.0, 1.0, 5))});
  test::trimWith(*cases.back().surface, {{0, 0, 9, 0, 9, 7, 0, 7}, {2.2, 1.6, 6.8, 1.6, 6.8, 5.4, 2.2, 5.4}});
  const int savedThreads = omp_get_max_threads();
  const int savedLevels = omp_get_max_active_levels();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    kx_SD3_nrb& s = *c.surface;
    omp_set_num_threads(1);
    const ElementDump serial = dumpElements(s, 0.5);
    ASSERT_GT(serial.words[0], 0);
    // Patch and sub-patch elements: in patch order, each patch covered once by its rectangles.
    double box[6];
    std::int32_t count = 0;
    SurfaceElement* list = s.elementList(box, &count);
    std::vector<double> covered(static_cast<std::size_t>(s.spansU * s.spansV), 0.0);
    std::int64_t last = -1;
    int subPatches = 0;
    for (const SurfaceElement* e = list; e; e = e->next) {
      // Trim edges carry index (-1, -1, -1) and an edge.
      if (e->trimEdge || (e->index[2] != kElementPatch && e->index[2] != kElementSubPatch)) continue;
      subPatches += e->index[2] == kElementSubPatch;
      const std::int64_t patch = std::int64_t{e->index[0]} * s.spansV + e->index[1];
      EXPECT_GE(patch, last);
      last = patch;
      covered[static_cast<std::size_t>(patch)] += (e->rect[2] - e->rect[0]) * (e->rect[3] - e->rect[1]);
    }
    surfaceElementListFree(list);
    for (double area : covered) EXPECT_DOUBLE_EQ(area, 1.0);
    if (std::string(c.name).find("split") != std::string::npos) {
      EXPECT_GT(subPatches, 0);
    }
    for (const int threads : {2, 3, 8}) {
      omp_set_num_threads(threads);
      EXPECT_TRUE(dumpElements(s, 0.5) == serial) << threads << " threads";
    }
    omp_set_max_active_levels(2);
    std::vector<ElementDump> fromTeam(4);
#pragma omp parallel num_threads(4)
    fromTeam[static_cast<std::size_t>(omp_get_thread_num())] = dumpElements(s, 0.5);
    for (const ElementDump& d : fromTeam) EXPECT_TRUE(d == serial) << "from an outer team";
    omp_set_max_active_levels(savedLevels);
  }
  omp_set_num_threads(savedThreads);
}

TEST(VertexProjection, FailuresReleaseEverything) {
  for (const bool trimmed : {false, true}) {
    for (const bool bounded : {false, true}) {
      auto s = test::surfaceFromRecord<test::FailingNurbs>(test::makeRandomBicubic(1.0));
      if (trimmed) {
        ASSERT_EQ(s->setFullDomainTrim(), 0);
      }
      const auto points = pointsNear(*s, 40, 0.5, 6);
      auto line = polylineOf(points);
      auto other = polylineOf(points);
      kx_CD3_p1* lines[2] = {line.get(), other.get()};
      const double bound = 0.5;
      s->calls = 0;
      s->failAfter = -1;
      ASSERT_GE(s->projectPoints(bounded ? &bound : nullptr, lines, 2), 0) << "no failure yet";
      const int needed = s->calls;
      // Fail in the middle of the vertex loop.
      s->calls = 0;
      s->failAfter = needed / 2;
      EXPECT_EQ(s->projectPoints(bounded ? &bound : nullptr, lines, 2), -1) << trimmed << bounded;
      EXPECT_EQ(s->stateWord() & kGeoTrimEvaluated, 0u);
      // The surface survived every segment curve it was lent to.
      s->failAfter = -1;
      EXPECT_GT(s->projectPoints(bounded ? &bound : nullptr, lines, 2), 0);
    }
  }
  auto s = test::surfaceFromRecord(test::makeRandomBicubic(1.0));
  kx_CD3_p1* none[1] = {nullptr};
  EXPECT_EQ(s->projectPoints(nullptr, none, 1), -1);
  EXPECT_EQ(s->projectPoints(nullptr, none, 0), 0);
  kx_CD3_p1 noData(3, 0);
  kx_CD3_p1* lines[1] = {&noData};
  EXPECT_EQ(s->projectPoints(nullptr, lines, 1), -1);
  const double negative = -1.0;
  auto line = polylineOf({{0.5, 0.5, 0.5}});
  EXPECT_EQ(project(*s, &negative, *line), -1);
}

}  // namespace
}  // namespace kx
