/*
 * Checks the nearest point between a point and a triangle, and the model searches built on it.
 * triangleNearestPoint is tried on hand-made cases (interior foot, vertex, edge, collinear and
 * point-like triangles) and then against random samples taken inside random triangles. The
 * NearestPointTest fixture writes small facet files, loads each as a model whose cutter radius
 * sets the grid margin, and checks facetModelNearestPoint and triModelNearestPoint on the distance
 * bound, on the mode chosen by meshDistanceSetMode, and against a brute-force scan of every facet.
 */
#include "collision/facet_nearest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "geom/work_frames.h"
#include "tests/collision/facet_test_files.h"
#include "tests/cycle/scratch_files.h"

namespace kx {
namespace {

using testing::Corner;
using testing::TriangleCorners;
using P3 = std::array<double, 3>;

// Euclidean distance between two 3D points.
double distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(TriangleNearestPoint, FootVertexAndEdges) {
  struct Case {
    const char* name;
    std::array<double, 9> triangle;
    P3 p, q;
    double distance;
  };
  // Each row lists nine triangle coordinates, the point p, the expected nearest point q and the
  // distance; e.g. BeyondVertex goes from (6,-1,0) to the vertex (4,0,0), sqrt(4+1); BesideEdge
  // drops (3,3,0) onto the edge x+y=4 at (2,2,0), sqrt(2).
  const Case cases[] = {
      {"FootAboveInterior", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 1, 2}, {1, 1, 0}, 2.0},
      {"FootBelowInterior", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {1, 2, -3}, {1, 2, 0}, 3.0},
      {"BeyondVertex", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {6, -1, 0}, {4, 0, 0}, std::sqrt(5.0)},
      {"BesideEdge", {0, 0, 0, 4, 0, 0, 0, 4, 0}, {3, 3, 0}, {2, 2, 0}, std::sqrt(2.0)},
      {"CollinearByEdges", {0, 0, 0, 1, 0, 0, 3, 0, 0}, {2, 1, 0}, {2, 0, 0}, 1.0},
      {"PointLike", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 4}, {1, 1, 1}, 3.0},
  };
  for (const Case& c : cases) {
    double q[3];
    EXPECT_NEAR(triangleNearestPoint(c.triangle.data(), c.p.data(), q), c.distance, 1e-12) << c.name;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(q[a], c.q[static_cast<std::size_t>(a)], 1e-12) << c.name;
  }
}

TEST(TriangleNearestPoint, NoSampledPointOfTheTriangleIsNearer) {
  const unsigned seed = 6108;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-5.0, 5.0), w(0.0, 1.0);
  for (int round = 0; round < 200; ++round) {
    double t[9], p[3], q[3];
    for (double& v : t) v = u(rng);
    for (double& v : p) v = u(rng);
    const double d = triangleNearestPoint(t, p, q);
    EXPECT_NEAR(distance(p, q), d, 1e-9) << "seed " << seed << " round " << round;
    for (int s = 0; s < 300; ++s) {
      double a = w(rng), b = w(rng);
      // Reflecting (a,b) to (1-a,1-b) whenever a+b>1 keeps a, b >= 0 and a+b <= 1, so x below
      // always lies on the triangle.
      if (a + b > 1.0) a = 1.0 - a, b = 1.0 - b;
      double x[3];
      for (int k = 0; k < 3; ++k) x[k] = t[k] + a * (t[3 + k] - t[k]) + b * (t[6 + k] - t[k]);
      // The 1e-9 slack absorbs rounding in the two distance computations.
      EXPECT_GE(distance(p, x), d - 1e-9) << "seed " << seed << " round " << round;
    }
  }
}

class NearestPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetWorkFrames();
    // Mode 1 is the default for each test; TearDown puts it back to 0.
    meshDistanceSetMode(1);
  }
  void TearDown() override {
    meshDistanceSetMode(0);
    for (FacetModel& m : models_) facetModelFreeData(&m);
  }
  // A prepared model of the triangles, with a grid of margin `radius`.
  FacetModel* load(std::int32_t kind, const std::vector<TriangleCorners>& tris, double radius) {
    cutters_.push_back(CutterGeometry{});
    cutters_.back().radius = cutters_.back().cornerRadius = radius;
    models_.emplace_back();
    FacetModel* m = &models_.back();
    facetModelInit(m, kind);
    m->cutter = &cutters_.back();
    const std::string path =
        dir_.write("m" + std::to_string(models_.size()) + ".bin", testing::binaryFacetFile(1, testing::asQuads(tris)));
    EXPECT_EQ(facetModelLoad(m, path.c_str()), 0);
    EXPECT_EQ(facetModelBuildGrid(m), 1);
    return m;
  }
  testing::ScratchDir dir_;
  // The deques keep their elements in place when more are pushed back, so m->cutter and the model
  // pointers already returned stay valid.
  std::deque<CutterGeometry> cutters_;
  std::deque<FacetModel> models_;
};

TEST_F(NearestPointTest, ExactlyAtTheDistance) {
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    FacetModel* m = load(kind, {{Corner{0, 0, 0}, Corner{4, 0, 0}, Corner{0, 4, 0}}}, 3.0);
    const double p[3] = {1, 1, 2};
    double q[3] = {9, 9, 9};
    // A hit needs a distance strictly below the bound: exactly 2.0 returns 1, while 2.0 + 1e-9
    // returns 0 and writes the foot (1,1,0).
    EXPECT_EQ(facetModelNearestPoint(m, p, 2.0, q), 1) << kind;
    EXPECT_EQ(facetModelNearestPoint(m, p, 2.0 + 1e-9, q), 0) << kind;
    EXPECT_EQ((P3{q[0], q[1], q[2]}), (P3{1, 1, 0})) << kind;
  }
  FacetModel* t = load(kFacetModelTriangles, {{Corner{0, 0, 0}, Corner{4, 0, 0}, Corner{0, 4, 0}}}, 3.0);
  const double p[3] = {1, 1, 2};
  double q[3] = {9, 9, 9};
  EXPECT_EQ(triModelNearestPoint(t, p, 2.0, q), 1);
  EXPECT_EQ((P3{q[0], q[1], q[2]}), (P3{1, 1, 0}));
  // No candidate at all: far beside the model.
  const double away[3] = {50, 50, 0};
  // triModelNearestPoint returns 1 when it finds a point and 0 when there is no candidate, the
  // opposite of facetModelNearestPoint, which returns 1 here.
  EXPECT_EQ(triModelNearestPoint(t, away, 2.0, q), 0);
  EXPECT_EQ(facetModelNearestPoint(t, away, 2.0, q), 1);
}

TEST_F(NearestPointTest, FirstInCandidateOrderOrNearest) {
  // The higher triangle comes first in the order but lies farther from the point.
  const std::vector<TriangleCorners> tris = {{Corner{0, 0, 0}, Corner{4, 0, 0}, Corner{0, 4, 0}},
                                             {Corner{0, 0, 1}, Corner{4, 0, 1}, Corner{0, 4, 1}}};
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    FacetModel* m = load(kind, tris, 3.0);
    // p is 0.2 below the lower triangle and 1.2 below the upper one, both inside the bound 2; mode
    // 0 takes the upper one (z 1) and mode 1 takes the nearer one (z 0).
    const double p[3] = {1, 1, -0.2};
    double q[3];
    meshDistanceSetMode(0);
    ASSERT_EQ(facetModelNearestPoint(m, p, 2.0, q), 0);
    EXPECT_NEAR(q[2], 1.0, 1e-12) << kind;
    meshDistanceSetMode(1);
    ASSERT_EQ(facetModelNearestPoint(m, p, 2.0, q), 0);
    EXPECT_NEAR(q[2], 0.0, 1e-12) << kind;
  }
}

TEST_F(NearestPointTest, AgreesWithBruteForceWithinTheMargin) {
  const unsigned seed = 61080;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TriangleCorners> tris;
  for (int i = 0; i < 400; ++i) {
    const double x = 60.0 * u(rng), y = 60.0 * u(rng), z = 10.0 * u(rng);
    TriangleCorners t;
    for (Corner& c : t) c = {x + 3.0 * u(rng), y + 3.0 * u(rng), z + 2.0 * u(rng)};
    tris.push_back(t);
  }
  const double radius = 4.0;
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    FacetModel* m = load(kind, tris, radius);
    ASSERT_NE(m->grid, nullptr);
    for (int round = 0; round < 300; ++round) {
      // The points reach 3 beyond the facets' x and y range and 2 beyond their z range, so some
      // rounds have no facet within d.
      const double p[3] = {66.0 * u(rng) - 3.0, 66.0 * u(rng) - 3.0, 14.0 * u(rng) - 2.0};
      const double d = radius * u(rng);
      // Brute force over every facet of the model in its stored order.
      double best = std::numeric_limits<double>::infinity();
      const std::int32_t n = kind == kFacetModelTriangles ? m->mesh->count : m->quadCount;
      for (std::int32_t i = 0; i < n; ++i) {
        std::vector<std::array<double, 9>> parts;
        if (kind == kFacetModelTriangles) {
          parts.push_back(m->mesh->items[static_cast<std::size_t>(i)]);
        } else {
          double c[4][3];
          for (int k = 0; k < 4; ++k) quadFacetCorner(m->quads[i], k, c[k]);
          // A quad is split into triangles 0-1-2 and 0-2-3 for the brute-force distance.
          parts.push_back({c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]});
          parts.push_back({c[0][0], c[0][1], c[0][2], c[2][0], c[2][1], c[2][2], c[3][0], c[3][1], c[3][2]});
        }
        for (const auto& t : parts) {
          double q[3];
          const double dist = triangleNearestPoint(t.data(), p, q);
          best = std::min(best, dist);
        }
      }
      double q[3];
      const std::int32_t r = facetModelNearestPoint(m, p, d, q);
      // The search must return 0 exactly when the brute-force minimum is strictly below d, and its
      // point must then be at that minimum distance.
      ASSERT_EQ(r, best < d ? 0 : 1) << "seed " << seed << " round " << round << " kind " << kind;
      if (r == 0) {
        EXPECT_NEAR(distance(p, q), best, 1e-12) << "seed " << seed << " round " << round;
      }
      if (kind == kFacetModelTriangles && best < radius) {
        // Any facet within the margin is a candidate, so the unlimited search finds it too.
        ASSERT_EQ(triModelNearestPoint(m, p, radius, q), 1);
        EXPECT_NEAR(distance(p, q), best, 1e-12) << "seed " << seed << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace kx
