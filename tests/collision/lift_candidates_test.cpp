#include "collision/lift_candidates.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "collision/axial_lift.h"
#include "tests/collision/lift_test_models.h"

namespace kx {
namespace {

using testing::Quad;
using testing::TestModel;
using testing::Tri;
using testing::V3;

// The wavy field with a wide level facet below it (one that covers every cell of the index).
std::vector<Tri> fieldTris(unsigned seed) {
  std::vector<Tri> tris = testing::wavyField(24, 30.0, 2.0, seed);
  const std::vector<Tri> floor = testing::levelSquareTris(-4.0, 40.0);
  tris.insert(tris.end(), floor.begin(), floor.end());
  return tris;
}

// Each pair of field triangles (a, b, c), (a, c, d) as the quad (a, b, c, d).
std::vector<Quad> fieldQuads(unsigned seed) {
  const std::vector<Tri> tris = fieldTris(seed);
  std::vector<Quad> quads;
  for (std::size_t i = 0; i + 1 < tris.size(); i += 2)
    quads.push_back(Quad{tris[i][0], tris[i][1], tris[i][2], tris[i + 1][2]});
  return quads;
}

template <class Facet>
std::vector<Facet> shuffled(std::vector<Facet> facets, unsigned seed) {
  std::mt19937 rng(seed);
  std::shuffle(facets.begin(), facets.end(), rng);
  return facets;
}

struct ModelCase {
  std::string name;
  bool quads;
  bool sorted;  // false: shuffled facets, so that the scan's stop falls anywhere in the list
  std::int16_t cutter;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class LiftCandidatesTest : public ::testing::TestWithParam<ModelCase> {};

// The lift over the gathered candidates and the lift over every facet, on seeded positions and axes
// (down, tilted, level and upward approaches, start distances short and long): the same result, lift
// and contact point, to the bit.
TEST_P(LiftCandidatesTest, SameLiftAsEveryFacet) {
  const ModelCase& c = GetParam();
  constexpr unsigned kSeed = 72;
  const CutterGeometry cutter = testing::cutterOf(c.cutter, 1.5, c.cutter == kCutterTorus ? 0.5 : 1.5);
  std::unique_ptr<TestModel> tm =
      c.quads ? std::make_unique<TestModel>(c.sorted ? fieldQuads(kSeed) : shuffled(fieldQuads(kSeed), kSeed), cutter,
                                            c.sorted)
              : std::make_unique<TestModel>(c.sorted ? fieldTris(kSeed) : shuffled(fieldTris(kSeed), kSeed), cutter,
                                            c.sorted);
  LiftCandidateIndex index;
  ASSERT_EQ(liftCandidateIndexBuild(&index, &tm->m), 1);
  LiftCandidateScratch scratch;
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> xy(-5.0, 35.0), z(-6.0, 4.0), tilt(0.0, 1.2), azimuth(0.0, 6.283185307179586);
  int lifted = 0, narrowed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double p[3] = {xy(rng), xy(rng), z(rng)};
    // Every tenth axis points down or sideways, so that no stop applies.
    const double t = trial % 10 == 0 ? 1.6 + 0.5 * tilt(rng) : tilt(rng), az = azimuth(rng);
    const double axis[3] = {std::sin(t) * std::cos(az), std::sin(t) * std::sin(az), std::cos(t)};
    const double a[3] = {-axis[0], -axis[1], -axis[2]};
    const double start = trial % 3 == 0 ? 5.0 : 40.0;
    double hAll = -1.0, hList = -1.0, cAll[3] = {0, 0, 0}, cList[3] = {0, 0, 0};
    const std::int32_t rAll = modelToolLiftWithCone(&tm->m, nullptr, 0, p, a, start, 0, &hAll, cAll);
    ASSERT_TRUE(liftCandidatesGather(index, p, axis, start, cutter.radius, &scratch));
    const std::int32_t none = 0;
    const std::int32_t* list = scratch.list.empty() ? &none : scratch.list.data();
    const std::int32_t rList = modelToolLiftWithCone(&tm->m, list, static_cast<std::int32_t>(scratch.list.size()), p, a,
                                                     start, 0, &hList, cList);
    ASSERT_TRUE(std::is_sorted(scratch.list.begin(), scratch.list.end())) << "trial " << trial;
    EXPECT_EQ(rList, rAll) << "trial " << trial;
    EXPECT_EQ(hList, hAll) << "trial " << trial;
    if (rAll == 1) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(cList[k], cAll[k]) << "trial " << trial;
    }
    lifted += rAll == 1;
    narrowed += static_cast<int>(scratch.list.size()) < tm->count() / 2;
  }
  // The table must exercise both answers and real narrowing.
  EXPECT_GT(lifted, 100);
  EXPECT_LT(lifted, 390);
  EXPECT_GT(narrowed, 300);
}

INSTANTIATE_TEST_SUITE_P(Models, LiftCandidatesTest,
                         ::testing::Values(ModelCase{"TrianglesSortedBall", false, true, kCutterBall},
                                           ModelCase{"TrianglesShuffledBall", false, false, kCutterBall},
                                           ModelCase{"TrianglesShuffledTorus", false, false, kCutterTorus},
                                           ModelCase{"TrianglesSortedFlat", false, true, kCutterFlat},
                                           ModelCase{"QuadsSortedTorus", true, true, kCutterTorus},
                                           ModelCase{"QuadsShuffledFlat", true, false, kCutterFlat}),
                         [](const ::testing::TestParamInfo<ModelCase>& p) { return p.param.name; });

// Tilted lifts across a field of tiny triangles, many just inside the cutter's reach from the axis line
// and so in cells at the edge of the searched band: the candidates still give the lift over every facet.
TEST(LiftCandidates, TiltedLiftKeepsTheFacetsAtTheEdgeOfItsReach) {
  constexpr unsigned kSeed = 815;
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), along(0.0, 30.0), tilt(0.2, 1.4),
      turn(0.0, 6.283185307179586);
  const CutterGeometry cutter = testing::ballOf(2.0);
  int lifted = 0;
  for (int k = 0; k < 60; ++k) {
    const double th = tilt(rng), ph = turn(rng);
    const double axis[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
    const double a[3] = {-axis[0], -axis[1], -axis[2]};
    const double p[3] = {unit(rng), unit(rng), unit(rng)};
    // Across the axis, level: the triangles lie off the line's plan by up to the reach.
    const double side[3] = {-std::sin(ph), std::cos(ph), 0.0};
    std::vector<Tri> tris;
    for (int j = 0; j < 300; ++j) {
      const double s = along(rng), d = (j % 2 == 0 ? 1.0 : -1.0) * (cutter.radius - 0.05 * std::fabs(unit(rng)));
      V3 q;
      for (std::size_t n = 0; n < 3; ++n) q[n] = p[n] + s * axis[n] + d * side[n];
      const double e = 1e-3;
      tris.push_back(Tri{V3{q[0] - e, q[1], q[2]}, V3{q[0] + e, q[1] + e, q[2] + e}, V3{q[0], q[1] - e, q[2] - e}});
    }
    TestModel tm(tris, cutter, false);
    LiftCandidateIndex index;
    ASSERT_EQ(liftCandidateIndexBuild(&index, &tm.m), 1);
    LiftCandidateScratch scratch;
    const double start = 40.0;
    ASSERT_TRUE(liftCandidatesGather(index, p, axis, start, cutter.radius, &scratch));
    // Every triangle the cutter can reach on its way down is a candidate.
    for (int j = 0; j < tm.count(); ++j) {
      const double* v = tm.m.mesh->items[static_cast<std::size_t>(j)].data();
      double w[3], c[3];
      for (int n = 0; n < 3; ++n) w[n] = (v[n] + v[3 + n] + v[6 + n]) / 3.0 - p[n];
      c[0] = w[1] * axis[2] - w[2] * axis[1];
      c[1] = w[2] * axis[0] - w[0] * axis[2];
      c[2] = w[0] * axis[1] - w[1] * axis[0];
      const double t = w[0] * axis[0] + w[1] * axis[1] + w[2] * axis[2];
      if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < cutter.radius && t > 0.0 && t < start) {
        ASSERT_TRUE(std::binary_search(scratch.list.begin(), scratch.list.end(), j))
            << "seed " << kSeed << " case " << k << " triangle " << j;
      }
    }
    double hAll = -1.0, hList = -1.0, cAll[3] = {0, 0, 0}, cList[3] = {0, 0, 0};
    const std::int32_t rAll = modelToolLiftWithCone(&tm.m, nullptr, 0, p, a, start, 0, &hAll, cAll);
    const std::int32_t none = 0;
    const std::int32_t rList =
        modelToolLiftWithCone(&tm.m, scratch.list.empty() ? &none : scratch.list.data(),
                              static_cast<std::int32_t>(scratch.list.size()), p, a, start, 0, &hList, cList);
    ASSERT_EQ(rList, rAll) << "seed " << kSeed << " case " << k;
    EXPECT_EQ(hList, hAll) << "seed " << kSeed << " case " << k;
    lifted += rAll == 1;
  }
  EXPECT_GT(lifted, 40);  // the sample must exercise real lifts
}

// A wall round the z axis (radius 10, 40 high, faceted finely) stands over few cells in plan: the index
// splits them by height. Lifts toward the wall from either side, tilted and level, at every height, with
// flat, ball and torus cutters: the candidates give the lift over every facet, to the bit, and take far
// fewer facets than stand over the cells in plan.
TEST(LiftCandidates, WallsSplitByHeightKeepTheLift) {
  std::vector<Tri> tris;
  constexpr int kAround = 180, kUp = 80;
  constexpr double kRadius = 10.0, kHeight = 40.0, kTwoPi = 6.283185307179586;
  for (int i = 0; i < kAround; ++i)
    for (int j = 0; j < kUp; ++j) {
      const double a0 = kTwoPi * i / kAround, a1 = kTwoPi * (i + 1) / kAround;
      const double z0 = kHeight * j / kUp, z1 = kHeight * (j + 1) / kUp;
      const V3 p00{kRadius * std::cos(a0), kRadius * std::sin(a0), z0},
          p10{kRadius * std::cos(a1), kRadius * std::sin(a1), z0};
      const V3 p01{p00[0], p00[1], z1}, p11{p10[0], p10[1], z1};
      tris.push_back(Tri{p00, p10, p11});
      tris.push_back(Tri{p00, p11, p01});
    }
  constexpr unsigned kSeed = 4711;
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const std::int16_t kind : {kCutterBall, kCutterFlat, kCutterTorus}) {
    SCOPED_TRACE(kind);
    const CutterGeometry cutter = testing::cutterOf(kind, 2.0, kind == kCutterTorus ? 0.5 : 2.0);
    TestModel tm(tris, cutter, true);
    LiftCandidateIndex index;
    ASSERT_EQ(liftCandidateIndexBuild(&index, &tm.m), 1);
    ASSERT_GT(index.layers, 4) << "the wall must fill several layers";
    LiftCandidateScratch scratch;
    int lifted = 0, narrowed = 0;
    for (int trial = 0; trial < 300; ++trial) {
      // A point near the wall, inside or outside it, and an axis pointing away from it, tilted up or down.
      const double phi = kTwoPi * unit(rng), rho = kRadius + (trial % 2 == 0 ? 1.0 : -1.0) * (0.5 + 3.0 * unit(rng));
      const double p[3] = {rho * std::cos(phi), rho * std::sin(phi), -5.0 + 50.0 * unit(rng)};
      const double out = trial % 2 == 0 ? 1.0 : -1.0, rise = -1.5 + 3.0 * unit(rng), len = std::hypot(1.0, rise);
      const double axis[3] = {out * std::cos(phi) / len, out * std::sin(phi) / len, rise / len};
      const double a[3] = {-axis[0], -axis[1], -axis[2]};
      const double start = trial % 3 == 0 ? 6.0 : 30.0;
      double hAll = -1.0, hList = -1.0, cAll[3] = {0, 0, 0}, cList[3] = {0, 0, 0};
      const std::int32_t rAll = modelToolLiftWithCone(&tm.m, nullptr, 0, p, a, start, 0, &hAll, cAll);
      ASSERT_TRUE(liftCandidatesGather(index, p, axis, start, cutter.radius, &scratch));
      const std::int32_t none = 0;
      const std::int32_t rList =
          modelToolLiftWithCone(&tm.m, scratch.list.empty() ? &none : scratch.list.data(),
                                static_cast<std::int32_t>(scratch.list.size()), p, a, start, 0, &hList, cList);
      ASSERT_EQ(rList, rAll) << "seed " << kSeed << " trial " << trial;
      EXPECT_EQ(hList, hAll) << "seed " << kSeed << " trial " << trial;
      if (rAll == 1) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(cList[k], cAll[k]) << "trial " << trial;
      }
      lifted += rAll == 1;
      // Every plan cell the lift crosses holds the wall's whole height; the reach spans a few of its 40 mm.
      narrowed += static_cast<int>(scratch.list.size()) < tm.count() / 100;
    }
    EXPECT_GT(lifted, 60);
    EXPECT_LT(lifted, 290);
    EXPECT_GT(narrowed, 50);
  }
}

// Stacked wavy fields: facets spread evenly over the plan.
std::vector<Tri> stackedFields() {
  std::vector<Tri> tris;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::vector<Tri> field = fieldTris(seed);
    for (Tri& t : field)
      for (V3& v : t) v[2] += 3.0 * seed;
    tris.insert(tris.end(), field.begin(), field.end());
  }
  return tris;
}

// A tall thin wall across the field, as a blade stands over a few rows: most facets, and most cells
// they fill, lie in one or two rows.
std::vector<Tri> wallOverFewRows() {
  std::vector<Tri> tris = fieldTris(3);
  constexpr int kAlong = 120, kUp = 120;
  for (int i = 0; i < kAlong; ++i)
    for (int j = 0; j < kUp; ++j) {
      const double x0 = 30.0 * i / kAlong, x1 = 30.0 * (i + 1) / kAlong;
      const double z0 = 0.5 * j, z1 = 0.5 * (j + 1);
      const double y = 15.0 + 0.01 * ((i + j) % 3);
      tris.push_back(Tri{V3{x0, y, z0}, V3{x1, y, z0}, V3{x1, y + 0.01, z1}});
      tris.push_back(Tri{V3{x0, y, z0}, V3{x1, y + 0.01, z1}, V3{x0, y, z1}});
    }
  return tris;
}

void expectSameIndexWhateverTheThreads(const std::vector<Tri>& tris) {
  TestModel tm(shuffled(tris, 99), testing::ballOf(1.0), false);
  ASSERT_GT(tm.count(), 20000) << "large enough for the tasks";
  auto same = [](const LiftCandidateIndex& a, const LiftCandidateIndex& b) {
    return a.facets == b.facets && a.origin[0] == b.origin[0] && a.origin[1] == b.origin[1] && a.cell == b.cell &&
           a.columns == b.columns && a.rows == b.rows && a.zOrigin == b.zOrigin && a.layerHeight == b.layerHeight &&
           a.layers == b.layers && a.cellStart == b.cellStart && a.items == b.items && a.wide == b.wide &&
           a.stopBefore == b.stopBefore;
  };
  const int threadsBefore = omp_get_max_threads();
  omp_set_num_threads(1);
  LiftCandidateIndex serial, ownTeam, inTeam;
  ASSERT_EQ(liftCandidateIndexBuild(&serial, &tm.m), 1);
  omp_set_num_threads(6);
  ASSERT_EQ(liftCandidateIndexBuild(&ownTeam, &tm.m), 1);
  int built = 0;
#pragma omp parallel num_threads(6)
#pragma omp single
  built = liftCandidateIndexBuild(&inTeam, &tm.m);
  LiftCandidateIndex inOneThread;
  int builtAlone = 0;
#pragma omp parallel if (0)
  builtAlone = liftCandidateIndexBuild(&inOneThread, &tm.m);
  omp_set_num_threads(threadsBefore);
  ASSERT_EQ(built, 1);
  ASSERT_EQ(builtAlone, 1);
  EXPECT_TRUE(same(inOneThread, serial)) << "a region of one thread";
  EXPECT_FALSE(serial.wide.empty());
  EXPECT_GT(serial.rows, 16);
  EXPECT_TRUE(same(ownTeam, serial)) << "a team of its own";
  EXPECT_TRUE(same(inTeam, serial)) << "the team it runs in";
  const std::size_t cells = serial.cellStart.size() - 1;
  for (std::size_t c = 0; c < cells; ++c)
    for (std::int32_t k = serial.cellStart[c] + 1; k < serial.cellStart[c + 1]; ++k)
      ASSERT_LT(serial.items[static_cast<std::size_t>(k - 1)], serial.items[static_cast<std::size_t>(k)])
          << "cell " << c;
  // The stopping facets by their definition, in one pass: the first lowest top before each facet.
  const double* tops = tm.m.facetMax;
  std::int32_t want = -1;
  for (std::int32_t j = 0; j < tm.count(); ++j) {
    ASSERT_EQ(serial.stopBefore[static_cast<std::size_t>(j)], want) << "facet " << j;
    ASSERT_EQ(inTeam.stopBefore[static_cast<std::size_t>(j)], want) << "facet " << j;
    if (!std::isnan(tops[3 * j + 2]) && (want < 0 || tops[3 * j + 2] < tops[3 * want + 2])) want = j;
  }
}

struct IndexCase {
  const char* name;
  std::vector<Tri> (*tris)();
};

// A large index is built by tasks: by one thread, by a team of its own, by the team it runs in or in a
// region of one thread, it is the same index, and every cell lists its facets ascending. Shuffled facets
// with some wide ones (the wavy field's floor) and some without a box in plan put facets in many cells,
// in no cell and in the list taken by every search; the wall puts most of the work in a few rows, where
// the tasks' bands of rows are cut closest.
TEST(LiftCandidates, IndexIsTheSameWhateverTheThreads) {
  for (const IndexCase& c : {IndexCase{"stacked fields", stackedFields}, IndexCase{"wall", wallOverFewRows}}) {
    SCOPED_TRACE(c.name);
    std::vector<Tri> tris = c.tris();
    const double nan = std::nan("");
    for (int k = 0; k < 5; ++k) tris.push_back(Tri{V3{nan, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}});
    expectSameIndexWhateverTheThreads(tris);
  }
}

TEST(LiftCandidates, UnusableInputs) {
  LiftCandidateIndex index;
  EXPECT_EQ(liftCandidateIndexBuild(&index, nullptr), 0);
  FacetModel empty;
  facetModelInit(&empty, kFacetModelTriangles);
  EXPECT_EQ(liftCandidateIndexBuild(&index, &empty), 0);
  LiftCandidateScratch scratch;
  const double p[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  EXPECT_FALSE(liftCandidatesGather(index, p, up, 10.0, 1.0, &scratch)) << "an unbuilt index";

  TestModel tm(testing::levelSquareTris(0.0, 5.0), testing::ballOf(1.0));
  ASSERT_EQ(liftCandidateIndexBuild(&index, &tm.m), 1);
  const double far[3] = {1e308, 0, 0};
  EXPECT_FALSE(liftCandidatesGather(index, far, up, 10.0, 1e308, &scratch)) << "a window that is not finite";
  const double nan[3] = {std::nan(""), 0, 0};
  EXPECT_FALSE(liftCandidatesGather(index, nan, up, 10.0, 1.0, &scratch));
  // Far outside the model the border cells are searched: a superset, never a miss.
  const double outside[3] = {100.0, 100.0, 0.0};
  EXPECT_TRUE(liftCandidatesGather(index, outside, up, 10.0, 1.0, &scratch));
}

}  // namespace
}  // namespace kx
