#include "collision/lift_candidates.h"

#include <gtest/gtest.h>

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
