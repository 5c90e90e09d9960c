// Outlines revolved about the tool axis, and faceted models converted to float triangles in the order of
// their grid walk.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/tool_assembly.h"
#include "tests/collision/facet_loader_test_support.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/tool_assembly_test_support.h"

namespace kx {
namespace {

using namespace assembly_test;

// ---- revolution ----

struct RevolveCase {
  const char* name;
  std::vector<std::array<double, 4>> segs;
  double tol;
};

class RevolveTest : public ToolAssemblyTest, public ::testing::WithParamInterface<RevolveCase> {};

// Every vertex lies on the circle of its outline point, every chord within the tolerance of its circle,
// one step fewer would not, and each segment closes its circle.
TEST_P(RevolveTest, VerticesOnTheirCirclesChordsWithinTheTolerance) {
  const RevolveCase& c = GetParam();
  ToolProfilePtr p = outline(c.segs);
  FloatTriangleListPtr tris(toolProfileRevolve(p.get(), c.tol));
  ASSERT_NE(tris, nullptr);
  std::int64_t expected = 0;
  for (const auto& s : c.segs) {
    const double r = std::max(s[0], s[2]);
    if (r > 0.0) expected += 2 * smallestSteps(r, c.tol);
  }
  ASSERT_EQ(tris->count, expected);
  std::int32_t at = 0;
  for (const auto& s : c.segs) {
    const double r = std::max(s[0], s[2]);
    if (r <= 0.0) continue;
    const std::int64_t n = smallestSteps(r, c.tol);
    for (std::int64_t k = 0; k < n; ++k, at += 2) {
      const auto& a = tris->items[static_cast<std::size_t>(at)];
      const auto& b = tris->items[static_cast<std::size_t>(at + 1)];
      // (P1, P2, P1') and (P1', P2, P2').
      EXPECT_NEAR(radiusOf(&a[0]), s[0], 1e-4);
      EXPECT_NEAR(a[2], s[1], 1e-4);
      EXPECT_NEAR(radiusOf(&a[3]), s[2], 1e-4);
      EXPECT_NEAR(a[5], s[3], 1e-4);
      EXPECT_NEAR(radiusOf(&a[6]), s[0], 1e-4);
      EXPECT_NEAR(radiusOf(&b[6]), s[2], 1e-4);
      EXPECT_NEAR(b[8], s[3], 1e-4);
      // The chord of the wider end (P1 P1' or P2 P2') keeps its sagitta within the tolerance.
      const bool firstWider = s[0] > s[2];
      const float* from = firstWider ? &a[0] : &a[3];
      const float* to = firstWider ? &a[6] : &b[6];
      const double chord = std::hypot(static_cast<double>(to[0] - from[0]), static_cast<double>(to[1] - from[1]));
      const double rr = std::max(s[0], s[2]);
      const double sagitta = rr - std::sqrt(std::max(0.0, rr * rr - chord * chord / 4.0));
      EXPECT_LE(sagitta, c.tol + 1e-5) << "step " << k;
    }
    // Back at the start after the last step.
    const auto& last = tris->items[static_cast<std::size_t>(at - 1)];
    EXPECT_NEAR(last[6], s[2], 1e-3);
    EXPECT_NEAR(last[7], 0.0, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Outlines, RevolveTest,
                         ::testing::Values(RevolveCase{"Disc20", {{0, 0, 20, 0}, {20, 0, 20, 5}}, 0.01},
                                           RevolveCase{"Cone", {{2, 0, 8, 6}}, 0.05},
                                           RevolveCase{"Stepped", {{5, 0, 5, 3}, {5, 3, 9, 3}, {9, 3, 9, 8}}, 0.2},
                                           RevolveCase{"CoarseSmall", {{0.4, 0, 0.4, 1}}, 0.3},
                                           RevolveCase{"FromAxis", {{0, 0, 0, 4}, {0, 4, 6, 4}}, 0.01}),
                         [](const ::testing::TestParamInfo<RevolveCase>& i) { return std::string(i.param.name); });

TEST_F(ToolAssemblyTest, RevolutionEdgeCases) {
  {
    SCOPED_TRACE("x from 0 to 20 at 0.01: 100 steps, 200 triangles");
    ToolProfilePtr p = outline({{0, 0, 20, 0}, {20, 0, 20, 1}});
    FloatTriangleListPtr t(toolProfileRevolve(p.get(), 0.01));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 400);
  }
  {
    SCOPED_TRACE("a segment on the axis gives none; r = 0 and r < tol / 2 run clean");
    ToolProfilePtr p = outline({{0, 0, 0, 10}, {0.001, 10, 0.001, 12}});
    FloatTriangleListPtr t(toolProfileRevolve(p.get(), 0.01));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 0);
  }
  {
    SCOPED_TRACE("an outline without height gives an empty list");
    ToolProfilePtr p = outline({{0, 5, 20, 5}});
    FloatTriangleListPtr t(toolProfileRevolve(p.get(), 0.01));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 0);
    ToolProfilePtr none(toolProfileCreate(3));
    FloatTriangleListPtr e(toolProfileRevolve(none.get(), 0.01));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->count, 0);
  }
  {
    SCOPED_TRACE("kind-3 segments take their own tolerance");
    collisionSetPartModelParams(0, 0.0, 0.5);
    ToolProfilePtr p = outline({{10, 0, 10, 5}}, kProfileKindShank);
    FloatTriangleListPtr t(toolProfileRevolve(p.get(), 0.01));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 2 * smallestSteps(10.0, 0.5));
  }
  {
    SCOPED_TRACE("a radius whose steps pass the ceiling gives null, not a huge allocation");
    ToolProfilePtr p = outline({{1e12, 0, 1e12, 5}});
    EXPECT_EQ(toolProfileRevolve(p.get(), 0.0001), nullptr);
  }
}

TEST_F(ToolAssemblyTest, ToleranceBelowTheFloorRevolvesAtTheFloorWithAMessage) {
  ToolProfilePtr p = outline({{3, 0, 3, 2}});
  FloatTriangleListPtr reference(toolProfileRevolve(p.get(), kRevolveTolFloor));
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->count, 2 * smallestSteps(3.0, kRevolveTolFloor));
  EXPECT_TRUE(messages().empty());
  for (double tol : {0.0, -0.05, 0.00005}) {
    SCOPED_TRACE(tol);
    clearMessages();
    FloatTriangleListPtr t(toolProfileRevolve(p.get(), tol));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, reference->count);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(anyMessageStartsWith("9999,* Revolve tolerance raised to 0.0001")) << messages()[0];
  }
}

TEST_F(ToolAssemblyTest, FacetModelsConvertEveryFacetOnce) {
  // Quads split in two; a grid lists a facet in many cells, still taken once.
  testing::TestModel quads(testing::levelSquareQuad(2.0), testing::ballOf(1.0));
  FloatTriangleListPtr q(facetModelToFloatTriangles(&quads.m));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->count, 2);
  const std::vector<testing::Tri> field = testing::wavyField(8, 40.0, 2.0, 7);
  testing::TestModel mesh(field, testing::ballOf(4.0));
  ASSERT_EQ(facetModelBuildGrid(&mesh.m), 1);
  ASSERT_NE(mesh.m.grid, nullptr);
  FloatTriangleListPtr t(facetModelToFloatTriangles(&mesh.m));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, static_cast<std::int32_t>(field.size()));
  std::multiset<std::array<float, 9>> want, got;
  for (std::int32_t i = 0; i < mesh.m.mesh->count; ++i) {
    std::array<float, 9> f{};
    for (int k = 0; k < 9; ++k)
      f[static_cast<std::size_t>(k)] =
          static_cast<float>(mesh.m.mesh->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
    want.insert(f);
  }
  for (std::int32_t i = 0; i < t->count; ++i) got.insert(t->items[static_cast<std::size_t>(i)]);
  EXPECT_EQ(want, got);
}

// An obstacle file's triangles are the floats nearest to its loaded corners, in a box that is the box of
// those floats, at any thread count: the file holds doubles that no float holds, more than one task's
// worth.
TEST_F(ToolAssemblyTest, FacetFileTrianglesAreTheNearestFloatsInTheirOwnBox) {
  const unsigned seed = 5;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<testing::TriangleCorners> tris;
  for (int i = 0; i < 9000; ++i) {
    const double x = 60.0 * u(rng), y = 40.0 * u(rng), z = 10.0 * u(rng);
    testing::TriangleCorners t;
    for (testing::Corner& c : t) c = {x + u(rng), y + u(rng), z + u(rng)};
    tris.push_back(t);
  }
  const std::string path = dir_.write("obstacle.3df", testing::binaryFacetFile(2, testing::asQuads(tris)));
  facet_test::Model loaded(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&loaded.m, path.c_str()), kFacetLoadOk);
  ASSERT_EQ(loaded.count(), static_cast<std::int32_t>(tris.size()));
  // The rounding is only stored and compared as floats here: nothing widens it again.
  std::multiset<std::array<float, 9>> want;
  const float inf = std::numeric_limits<float>::infinity();
  std::array<float, 6> box = {inf, inf, inf, -inf, -inf, -inf};
  for (std::int32_t i = 0; i < loaded.count(); ++i) {
    std::array<float, 9> f{};
    for (std::size_t k = 0; k < 9; ++k) {
      f[k] = static_cast<float>(loaded.m.mesh->items[static_cast<std::size_t>(i)][k]);
      box[k % 3] = std::min(box[k % 3], f[k]);
      box[k % 3 + 3] = std::max(box[k % 3 + 3], f[k]);
    }
    want.insert(f);
  }
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 6}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, seed " + std::to_string(seed));
    omp_set_num_threads(threads);
    std::int32_t status = -9;
    const FloatTriangleListPtr list(facetFileToFloatTriangles(path.c_str(), 0.0, 1.0, &status));
    EXPECT_EQ(status, kFacetLoadOk);
    ASSERT_NE(list, nullptr);
    const std::multiset<std::array<float, 9>> got(list->items.get(), list->items.get() + list->count);
    EXPECT_EQ(got, want);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(list->boxMin[a], box[static_cast<std::size_t>(a)]) << a;
      EXPECT_EQ(list->boxMax[a], box[static_cast<std::size_t>(a) + 3]) << a;
    }
  }
  omp_set_num_threads(saved);
}

std::vector<std::int32_t> sortedIndices(std::vector<std::int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The walk over a built grid: each facet at its first cell, row after row, ascending within a cell.
std::vector<std::int32_t> gridWalk(const FacetModel& m) {
  std::vector<std::int32_t> order;
  std::vector<bool> taken(static_cast<std::size_t>(m.mesh->count), false);
  for (int row = 0; row < m.grid->rows; ++row)
    for (int col = 0; col < m.grid->columns; ++col) {
      const IndexCell& cell = m.grid->at(row, col);
      for (std::int32_t k = 0; k < cell.count; ++k) {
        const std::int32_t i = cell.items[static_cast<std::size_t>(k)];
        if (taken[static_cast<std::size_t>(i)]) continue;
        taken[static_cast<std::size_t>(i)] = true;
        order.push_back(i);
      }
    }
  return order;
}

TEST_F(ToolAssemblyTest, GridOrderIsTheWalkOverTheBuiltGridAtAnyThreadCount) {
  // A wavy field in unsorted order (the walk reorders it) past the size that is split into tasks, with
  // reaches that list a facet in one cell or in several.
  const std::vector<testing::Tri> field = testing::wavyField(100, 40.0, 2.0, 11);
  for (const double radius : {4.0, 0.7, 0.0}) {
    SCOPED_TRACE(radius);
    testing::TestModel mesh(field, testing::ballOf(radius), false);
    ASSERT_EQ(facetModelBuildGrid(&mesh.m), 1);
    ASSERT_NE(mesh.m.grid, nullptr);
    const std::vector<std::int32_t> walk = gridWalk(mesh.m);
    ASSERT_EQ(walk.size(), field.size());
    ASSERT_NE(walk, sortedIndices(walk));
    const int saved = omp_get_max_threads();
    for (const int threads : {1, 6}) {
      omp_set_num_threads(threads);
      std::vector<std::int32_t> order;
      EXPECT_TRUE(facetModelGridOrder(&mesh.m, order));
      EXPECT_EQ(order, walk) << threads << " threads";
      // Inside a running team and inside a region of one thread.
      std::vector<std::int32_t> inTeam, inOne;
#pragma omp parallel
#pragma omp single
      facetModelGridOrder(&mesh.m, inTeam);
#pragma omp parallel num_threads(1)
      facetModelGridOrder(&mesh.m, inOne);
      EXPECT_EQ(inTeam, walk) << threads << " threads";
      EXPECT_EQ(inOne, walk) << threads << " threads";
    }
    omp_set_num_threads(saved);
  }
  testing::TestModel empty(std::vector<testing::Tri>{}, testing::ballOf(1.0));
  std::vector<std::int32_t> untouched{7};
  EXPECT_FALSE(facetModelGridOrder(&empty.m, untouched));
  EXPECT_EQ(untouched, std::vector<std::int32_t>{7});
}

}  // namespace
}  // namespace kx
