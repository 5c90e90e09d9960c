#include "collision/drop_cutter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision/box_drop.h"
#include "collision/cone_section.h"
#include "geom/tolerances.h"
#include "tests/collision/triangle_soup.h"

namespace kx {
namespace {

enum class Shape { Ball, Flat, Torus };

const char* shapeName(Shape s) { return s == Shape::Ball ? "Ball" : s == Shape::Flat ? "Flat" : "Torus"; }

constexpr double kR = 2.0;       // cutter radius
constexpr double kCorner = 0.5;  // torus corner radius

FacetContact contactFor(Shape shape, const double tri[3][3], double px, double py) {
  FacetContact c;
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) c.vertices[k][a] = tri[k][a];
  c.position[0] = px;
  c.position[1] = py;
  c.bestHeight = -1e9;
  if (shape == Shape::Torus) {
    c.radius = kR - kCorner;
    c.ringRadius = kR - kCorner;
    c.cornerRadius = kCorner;
  } else {
    c.radius = kR;
  }
  return c;
}

std::int32_t drop(Shape shape, FacetContact* c) {
  switch (shape) {
    case Shape::Ball:
      return dropBallOnTriangle(c);
    case Shape::Flat:
      return dropFlatOnTriangle(c);
    case Shape::Torus:
      return dropTorusOnTriangle(c);
  }
  return 0;
}

// Height of the reference point when the cutter touches the single point (plan offset delta, z):
// the cutter's own outline, independent of the kernels.
double touchHeight(Shape shape, double delta, double z) {
  switch (shape) {
    case Shape::Ball:
      return delta < kR ? z + std::sqrt(kR * kR - delta * delta) : -1e9;
    case Shape::Flat:
      return delta < kR ? z : -1e9;
    case Shape::Torus: {
      const double R1 = kR - kCorner;
      if (delta <= R1) return z + kCorner;
      const double g = delta - R1;
      return g < kCorner ? z + std::sqrt(kCorner * kCorner - g * g) : -1e9;
    }
  }
  return -1e9;
}

// A large triangle in the plane z = x tan(alpha) around the axis: the face decides.
TEST(DropOnTriangle, TiltedPlaneHasTheClosedFormHeight) {
  for (double deg : {0.0, 10.0, 30.0, 45.0, 60.0, 80.0}) {
    const double a = deg * kPi / 180.0, tn = std::tan(a);
    const double tri[3][3] = {{-20, -20, -20 * tn}, {20, -20, 20 * tn}, {0, 30, 0}};
    const double expected[3] = {kR / std::cos(a), kR * tn, (kR - kCorner) * tn + kCorner / std::cos(a)};
    for (Shape s : {Shape::Ball, Shape::Flat, Shape::Torus}) {
      SCOPED_TRACE(std::string(shapeName(s)) + " at " + std::to_string(deg));
      FacetContact c = contactFor(s, tri, 0.0, 0.0);
      EXPECT_EQ(drop(s, &c), 2);
      EXPECT_NEAR(c.bestHeight, expected[static_cast<int>(s)], 1e-9);
      if (s != Shape::Ball) {
        EXPECT_EQ(c.contactKind, kContactPoint);
      } else {
        EXPECT_EQ(c.contactKind, kContactNone);
      }
    }
  }
}

// Level face: flat at the plane height under the axis, torus at the plane height + corner radius.
TEST(DropOnTriangle, LevelFace) {
  const double tri[3][3] = {{-10, -10, 1.5}, {10, -10, 1.5}, {0, 10, 1.5}};
  FacetContact flat = contactFor(Shape::Flat, tri, 0.5, 0.25);
  EXPECT_EQ(dropFlatOnTriangle(&flat), 2);
  EXPECT_DOUBLE_EQ(flat.bestHeight, 1.5);
  EXPECT_EQ(flat.contactKind, kContactPoint);
  EXPECT_DOUBLE_EQ(flat.contactPoint[0], 0.5);
  EXPECT_DOUBLE_EQ(flat.contactPoint[1], 0.25);
  FacetContact torus = contactFor(Shape::Torus, tri, 0.5, 0.25);
  EXPECT_EQ(dropTorusOnTriangle(&torus), 2);
  EXPECT_DOUBLE_EQ(torus.bestHeight, 1.5 + kCorner);
}

// A vertical wall x = 1 with a level top edge at z = 3: only that edge gives the height. The
// kind is the one of the last test that found a contact: the flat's inclined edges (kind 1) come
// after the top edge, the torus's lowest vertex (under its flat part, kind 2) after every edge.
TEST(DropOnTriangle, VerticalWallTouchesByItsTopEdge) {
  const double tri[3][3] = {{1, -5, 3}, {1, 5, 3}, {1, 0, -3}};
  struct Case {
    Shape shape;
    double height;
    std::int32_t kind;
    double contactX;  // the flat part of the torus touches at the axis point
  } cases[] = {{Shape::Ball, 3 + std::sqrt(3.0), kContactNone, 1.0},
               {Shape::Flat, 3.0, kContactPoint, 1.0},
               {Shape::Torus, 3.0 + kCorner, kContactFlat, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(shapeName(k.shape));
    FacetContact c = contactFor(k.shape, tri, 0.0, 0.0);
    EXPECT_EQ(drop(k.shape, &c), 1);
    EXPECT_NEAR(c.bestHeight, k.height, 1e-12);
    EXPECT_EQ(c.contactKind, k.kind);
    EXPECT_DOUBLE_EQ(c.contactPoint[0], k.contactX);
    EXPECT_DOUBLE_EQ(c.contactPoint[1], 0.0);
    EXPECT_DOUBLE_EQ(c.contactPoint[2], 3.0);
  }
  // The torus beyond its flat part: the tube over the edge.
  FacetContact c = contactFor(Shape::Torus, tri, -0.25, 0.0);  // delta 1.25 - ring 1.5 < 0: flat part
  EXPECT_EQ(dropTorusOnTriangle(&c), 1);
  EXPECT_NEAR(c.bestHeight, 3.0 + kCorner, 1e-12);
  c = contactFor(Shape::Torus, tri, -0.8, 0.0);  // delta 1.8: tube, g = 0.3
  EXPECT_EQ(dropTorusOnTriangle(&c), 1);
  EXPECT_NEAR(c.bestHeight, 3.0 + std::sqrt(kCorner * kCorner - 0.09), 1e-12);
}

// Brute force: the highest touch over dense samples of the face and its edges.
TEST(DropOnTriangle, AgreesWithDenseSampling) {
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> xy(-2.5, 2.5), zz(0.0, 1.5);
  for (int round = 0; round < 60; ++round) {
    double tri[3][3];
    for (auto& v : tri) {
      v[0] = xy(rng);
      v[1] = xy(rng);
      v[2] = zz(rng);
    }
    // Keep away from the level and steep face thresholds and from tiny triangles.
    double e1[3], e2[3], n[3];
    for (int a = 0; a < 3; ++a) {
      e1[a] = tri[1][a] - tri[0][a];
      e2[a] = tri[2][a] - tri[0][a];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 0.5 || std::fabs(n[2]) / len < 0.05 || std::fabs(n[2]) / len > 0.999) continue;
    for (Shape s : {Shape::Ball, Shape::Flat, Shape::Torus}) {
      SCOPED_TRACE(std::string(shapeName(s)) + " round " + std::to_string(round) + " seed " + std::to_string(seed));
      double best = -1e9;
      auto sample = [&](double u, double v) {
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = tri[0][a] + u * e1[a] + v * e2[a];
        const double delta = std::hypot(p[0], p[1]);
        if (std::fabs(delta - kR) < 1e-6) return;
        best = std::max(best, touchHeight(s, delta, p[2]));
      };
      const int grid = 300;
      for (int i = 0; i <= grid; ++i)
        for (int j = 0; i + j <= grid; ++j) sample(double(i) / grid, double(j) / grid);
      const int edge = 20000;
      for (int i = 0; i <= edge; ++i) {
        const double t = double(i) / edge;
        sample(t, 0.0);
        sample(0.0, t);
        sample(1.0 - t, t);
      }
      FacetContact c = contactFor(s, tri, 0.0, 0.0);
      const std::int32_t result = drop(s, &c);
      if (best < -1e8) {
        EXPECT_EQ(result, 0);
        continue;
      }
      ASSERT_NE(result, 0);
      EXPECT_GE(c.bestHeight, best - 1e-9);
      EXPECT_LE(c.bestHeight, best + 2e-3);
    }
  }
}

TEST(DropOnTriangle, VertexReachThreshold) {
  for (double gap : {2e-7, 0.5e-7}) {
    SCOPED_TRACE(gap);
    const double tri[3][3] = {{kR - gap, 0, 0}, {10, 0, -5}, {10, 1, -5}};
    FacetContact c = contactFor(Shape::Ball, tri, 0.0, 0.0);
    const std::int32_t result = dropBallOnTriangle(&c);
    if (gap > 1e-7) {
      EXPECT_EQ(result, 1);
      EXPECT_DOUBLE_EQ(c.bestHeight, std::sqrt(kR * kR - (kR - gap) * (kR - gap)));
      EXPECT_EQ(c.contactPoint[0], kR - gap);
    } else {
      EXPECT_EQ(result, 0);
    }
  }
}

// Two triangles at one height: the ball keeps the first contact, flat and torus take the later.
TEST(DropOnTriangle, EqualHeightsTies) {
  const double a[3][3] = {{1, 0, 0}, {9, -1, -5}, {9, 1, -5}};
  const double b[3][3] = {{0, 1, 0}, {-1, 9, -5}, {1, 9, -5}};
  for (Shape s : {Shape::Ball, Shape::Torus}) {
    SCOPED_TRACE(shapeName(s));
    FacetContact c = contactFor(s, a, 0.0, 0.0);
    ASSERT_EQ(drop(s, &c), 1);
    const double first = c.bestHeight;
    for (int k = 0; k < 3; ++k)
      for (int x = 0; x < 3; ++x) c.vertices[k][x] = b[k][x];
    EXPECT_EQ(drop(s, &c), s == Shape::Ball ? 0 : 1);
    EXPECT_EQ(c.bestHeight, first);
    EXPECT_EQ(c.contactPoint[1], s == Shape::Ball ? 0.0 : 1.0);
  }
  // Flat: level edges at z = 0 on either side of the axis.
  const double fa[3][3] = {{1, -3, 0}, {1, 3, 0}, {5, 0, -5}};
  const double fb[3][3] = {{-1, -3, 0}, {-1, 3, 0}, {-5, 0, -5}};
  FacetContact c = contactFor(Shape::Flat, fa, 0.0, 0.0);
  ASSERT_EQ(dropFlatOnTriangle(&c), 1);
  EXPECT_EQ(c.contactKind, kContactFlat);
  EXPECT_EQ(c.contactPoint[0], 1.0);
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < 3; ++x) c.vertices[k][x] = fb[k][x];
  EXPECT_EQ(dropFlatOnTriangle(&c), 1);
  EXPECT_EQ(c.bestHeight, 0.0);
  EXPECT_EQ(c.contactPoint[0], -1.0);
}

// The disc holds only the upper end of an inclined edge: it rests on that end point.
TEST(DropOnTriangle, FlatDiscOnUpperEndOfInclinedEdge) {
  const double tri[3][3] = {{1, 0, 1}, {5, 0, -3}, {5, 1, -3}};
  FacetContact c = contactFor(Shape::Flat, tri, 0.0, 0.0);
  EXPECT_EQ(dropFlatOnTriangle(&c), 1);
  EXPECT_DOUBLE_EQ(c.bestHeight, 1.0);
  EXPECT_EQ(c.contactKind, kContactPoint);
  EXPECT_EQ(c.contactPoint[0], 1.0);
}

TEST(ConeSection, NoSurfaceContactForInvertedOrCylinder) {
  const double tri[3][3] = {{1.5, 0, 0}, {2.5, 1, 0}, {2.5, -1, 0}};
  for (double b : {1.0, 1.0 + 5e-6, 0.5}) {
    FacetContact c = contactFor(Shape::Flat, tri, 0.0, 0.0);
    c.contactKind = 7;
    EXPECT_EQ(dropConeSectionOnTriangle(&c, 1.0, b, 0.0, 2.0), 0);
    EXPECT_EQ(c.contactKind, kContactNone);
    EXPECT_EQ(c.bestHeight, -1e9);
  }
}

// Cone from radius 1 at height 0 to radius 3 at height 2 (45 degrees).
TEST(ConeSection, VertexEdgeAndTopDisc) {
  // A vertex inside the band: the cone's surface there lies delta - 1 above the tip.
  const double v[3][3] = {{2.0, 0, 5}, {9, 9, -20}, {9, 8, -20}};
  FacetContact c = contactFor(Shape::Flat, v, 0.0, 0.0);
  EXPECT_EQ(dropConeSectionOnTriangle(&c, 1.0, 3.0, 0.0, 2.0), 1);
  EXPECT_NEAR(c.bestHeight, 5.0 - 1.0, 1e-12);
  EXPECT_EQ(c.contactKind, kContactPoint);

  // An inclined edge crossing the band: brute force along the three edges (vertices included).
  const double e[3][3] = {{-0.5, 2.0, 1.0}, {3.5, 0.5, -1.0}, {30, 30, -50}};
  FacetContact d = contactFor(Shape::Flat, e, 0.0, 0.0);
  const std::int32_t hit = dropConeSectionOnTriangle(&d, 1.0, 3.0, 0.0, 2.0);
  double best = -1e9;
  for (int k = 0; k < 3; ++k) {
    const double* A = e[k];
    const double* B = e[(k + 1) % 3];
    for (int i = 0; i <= 200000; ++i) {
      const double t = i / 200000.0;
      const double x = A[0] + t * (B[0] - A[0]), y = A[1] + t * (B[1] - A[1]), z = A[2] + t * (B[2] - A[2]);
      const double delta = std::hypot(x, y);
      if (delta > 1.0 && delta < 3.0) best = std::max(best, z - (delta - 1.0));
    }
  }
  ASSERT_EQ(hit, 1);
  EXPECT_NEAR(d.bestHeight, best, 1e-6);
  EXPECT_EQ(d.contactKind, kContactPoint);

  // A level plane wider than the cone: the top disc rests on it, the tip d below.
  const double p[3][3] = {{-50, -50, 0.5}, {50, -50, 0.5}, {0, 50, 0.5}};
  FacetContact f = contactFor(Shape::Flat, p, 0.25, 0.5);
  EXPECT_EQ(dropConeSectionOnTriangle(&f, 1.0, 3.0, 0.0, 2.0), 1);
  EXPECT_DOUBLE_EQ(f.bestHeight, 0.5 - 2.0);
  EXPECT_EQ(f.contactPoint[0], 0.25);
  EXPECT_EQ(f.contactPoint[1], 0.5);
}

TEST(BoxDrop, HeightsUnderTheCentreAndReach) {
  const double lo[3] = {-1, -1, -4}, hi[3] = {1, 1, 2};
  double p[3] = {0.5, 0, -100};
  EXPECT_EQ(dropBallOnBox(lo, hi, kR, p), 1);
  EXPECT_EQ(p[2], 2 + kR);
  p[2] = -100;
  EXPECT_EQ(dropFlatOnBox(lo, hi, kR, p), 1);
  EXPECT_EQ(p[2], 2);
  p[2] = -100;
  EXPECT_EQ(dropTorusOnBox(lo, hi, kR, kCorner, p), 1);
  EXPECT_EQ(p[2], 2 + kCorner);
  // Beside the box by 1.5 in x: the outlines at that offset.
  double q[3] = {2.5, 0, -100};
  EXPECT_EQ(dropBallOnBox(lo, hi, kR, q), 1);
  EXPECT_DOUBLE_EQ(q[2], 2 + std::sqrt(kR * kR - 1.5 * 1.5));
  q[2] = -100;
  EXPECT_EQ(dropTorusOnBox(lo, hi, kR, kCorner, q), 1);
  EXPECT_DOUBLE_EQ(q[2], 2 + kCorner);  // within the flat part
  // Beyond the radius from the corner (2, 2) away: no hit for any shape, p unchanged.
  double far[3] = {1 + 1.5, 1 + 1.5, -100};
  EXPECT_EQ(dropBallOnBox(lo, hi, kR, far), 0);
  EXPECT_EQ(dropFlatOnBox(lo, hi, kR, far), 0);
  EXPECT_EQ(dropTorusOnBox(lo, hi, kR, kCorner, far), 0);
  EXPECT_EQ(far[2], -100);
}

using Mesh = testing::TriangleSoup;

Mesh randomMesh(int n, unsigned seed) { return testing::randomTriangleSoup(n, seed, 1.0, 5.0); }

double dropOne(Shape s, const Mesh& m, int i, double x, double y, double best) {
  double tri[3][3];
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) tri[k][a] = m.tri[static_cast<std::size_t>(9 * i + 3 * k + a)];
  FacetContact c = contactFor(s, tri, x, y);
  c.bestHeight = best;
  drop(s, &c);
  return c.bestHeight;
}

CutterGeometry cutterOf(Shape s) {
  CutterGeometry g;
  g.kind = s == Shape::Ball ? kCutterBall : s == Shape::Flat ? kCutterFlat : kCutterTorus;
  g.radius = kR;
  g.cornerRadius = s == Shape::Ball ? kR : s == Shape::Flat ? 0.0 : kCorner;
  return g;
}

// Box scan then the hit boxes' triangles, highest box first, until a box lies below the best.
double dropByBoxes(Shape s, const Mesh& m, const BoxSet& set, BoxHitList* hits, double x, double y) {
  const CutterGeometry g = cutterOf(s);
  const double point[2] = {x, y};
  const std::int32_t n = dropCutterOnBoxes(&set, hits, nullptr, static_cast<std::int32_t>(m.lo.size() / 3), &g, point);
  double best = -1e9;
  if (n < 0) return std::nan("");
  for (int i = 0; i < n; ++i) {
    if (hits->entries[static_cast<std::size_t>(i)].height < best) break;
    best = dropOne(s, m, hits->entries[static_cast<std::size_t>(i)].box, x, y, best);
  }
  return best;
}

TEST(BoxDrop, ScanRouteEqualsBruteForce) {
  const int n = 10000;
  const Mesh m = randomMesh(n, 777);
  BoxSet set;
  boxSetInit(&set, m.lo.data(), m.hi.data(), nullptr, nullptr);
  BoxHitList* hits = boxHitListCreate(kBoxHitCapacity);
  ASSERT_NE(hits, nullptr);
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> pos(0.0, 100.0);
  for (int q = 0; q < 40; ++q) {
    const double x = pos(rng), y = pos(rng);
    for (Shape s : {Shape::Ball, Shape::Flat, Shape::Torus}) {
      SCOPED_TRACE(std::string(shapeName(s)) + " query " + std::to_string(q));
      double brute = -1e9;
      for (int i = 0; i < n; ++i) brute = dropOne(s, m, i, x, y, brute);
      const double viaBoxes = dropByBoxes(s, m, set, hits, x, y);
      EXPECT_EQ(viaBoxes, brute);
      // Sorted highest first, each box at or above what its triangle gives.
      for (int i = 0; i < hits->count; ++i) {
        const BoxHit& h = hits->entries[static_cast<std::size_t>(i)];
        if (i > 0) {
          EXPECT_GE(hits->entries[static_cast<std::size_t>(i - 1)].height, h.height);
        }
        EXPECT_GE(h.height, dropOne(s, m, h.box, x, y, -1e9) - 1e-12);
      }
    }
  }
  boxHitListFree(hits);
}

TEST(BoxDrop, SameAnswersOnOneAndEightThreads) {
  const Mesh m = randomMesh(10000, 31);
  BoxSet set;
  boxSetInit(&set, m.lo.data(), m.hi.data(), nullptr, nullptr);
  const int queries = 64;
  auto run = [&](int threads) {
    std::vector<double> out(queries * 3);
#pragma omp parallel num_threads(threads)
    {
      BoxHitList* hits = boxHitListCreate(kBoxHitCapacity);
#pragma omp for schedule(dynamic, 1)
      for (int q = 0; q < queries; ++q)
        for (int s = 0; s < 3; ++s)
          out[static_cast<std::size_t>(3 * q + s)] =
              hits ? dropByBoxes(static_cast<Shape>(s), m, set, hits, 1.5 * q, 100.0 - 1.5 * q) : -2e9;
      boxHitListFree(hits);
    }
    return out;
  };
  const std::vector<double> one = run(1), eight = run(8);
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(std::memcmp(&one[i], &eight[i], sizeof(double)), 0) << i;
}

TEST(BoxDrop, OverflowAndIndexList) {
  // 3001 boxes under the cutter.
  const int n = kBoxHitCapacity + 1;
  std::vector<double> lo, hi;
  for (int i = 0; i < n; ++i) {
    const double l[3] = {-0.5, -0.5, 0.0}, h[3] = {0.5, 0.5, i * 0.001};
    lo.insert(lo.end(), l, l + 3);
    hi.insert(hi.end(), h, h + 3);
  }
  BoxSet set;
  boxSetInit(&set, lo.data(), hi.data(), nullptr, nullptr);
  BoxHitList* hits = boxHitListCreate(kBoxHitCapacity);
  ASSERT_NE(hits, nullptr);
  const CutterGeometry g = cutterOf(Shape::Flat);
  const double point[2] = {0.0, 0.0};
  EXPECT_EQ(dropCutterOnBoxes(&set, hits, nullptr, n - 1, &g, point), kBoxHitCapacity);
  EXPECT_EQ(hits->complete, 1);
  EXPECT_EQ(hits->entries[0].box, n - 2);  // the highest first
  EXPECT_EQ(hits->lastPosition, -1);
  EXPECT_EQ(dropCutterOnBoxes(&set, hits, nullptr, n, &g, point), -1);
  EXPECT_EQ(hits->complete, 0);

  const std::int32_t index[] = {5, 2, 9};
  EXPECT_EQ(dropCutterOnBoxes(&set, hits, index, 3, &g, point), 3);
  EXPECT_EQ(hits->lastPosition, 2);
  EXPECT_EQ(hits->lastBox, 9);
  EXPECT_EQ(hits->entries[0].box, 9);
  EXPECT_EQ(hits->entries[2].box, 2);
  boxHitListFree(hits);
}

// The bound of a triangle's box lies above every contact a kernel finds on the triangle, and is -infinity
// only where no kernel finds one. Triangles from slivers to 40 mm, steep and level, and positions near the
// cutter's reach of a vertex, where the outline is steepest.
TEST(BoxDrop, BoundLiesAboveEveryKernelContact) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> unit(0.0, 1.0), pos(-20.0, 20.0);
  int contacts = 0, unreachable = 0;
  for (int n = 0; n < 6000; ++n) {
    const double size = std::pow(10.0, -2.0 + 3.6 * unit(rng));
    double tri[3][3];
    for (auto& v : tri)
      for (double& c : v) c = pos(rng) * 0.05 + size * (unit(rng) - 0.5);
    if (n % 5 == 1) tri[1][2] = tri[2][2] = tri[0][2];  // level
    if (n % 5 == 2) {                                   // vertical wall
      tri[2][0] = tri[1][0];
      tri[2][1] = tri[1][1];
    }
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min({tri[0][a], tri[1][a], tri[2][a]});
      hi[a] = std::max({tri[0][a], tri[1][a], tri[2][a]});
    }
    // Half the positions at about the radius from a vertex (within 1e-6 of it for a few), half anywhere.
    const double* v = tri[n % 3];
    const double turn = 2.0 * 3.14159265358979323846 * unit(rng);
    const double gap = n % 7 == 0 ? 1e-6 * (2.0 * unit(rng) - 1.0) : 0.05 * (2.0 * unit(rng) - 1.0);
    const double dist = (n % 2 == 0 ? kR : kR - kCorner) + gap;
    const double point[2] = {n % 4 < 2 ? v[0] + dist * std::cos(turn) : lo[0] + pos(rng) * 0.2,
                             n % 4 < 2 ? v[1] + dist * std::sin(turn) : lo[1] + pos(rng) * 0.2};
    for (Shape s : {Shape::Ball, Shape::Flat, Shape::Torus}) {
      SCOPED_TRACE(std::string(shapeName(s)) + " triangle " + std::to_string(n));
      const CutterGeometry g = cutterOf(s);
      const double bound = cutterBoxBound(lo, hi, &g, point);
      ASSERT_LT(bound, std::numeric_limits<double>::infinity());
      FacetContact c = contactFor(s, tri, point[0], point[1]);
      const bool touches = drop(s, &c) > 0;
      if (bound == -std::numeric_limits<double>::infinity()) {
        ++unreachable;
        EXPECT_FALSE(touches);
      }
      if (!touches) continue;
      ++contacts;
      EXPECT_LT(c.bestHeight, bound);
    }
  }
  EXPECT_GT(contacts, 5000);
  EXPECT_GT(unreachable, 1000);
}

// The bound stays within its slack of the closed form where the box's top is under the axis or beside it,
// and there is none for a cutter kind without a box drop or for a position that is not a number.
TEST(BoxDrop, BoundIsTightAndOnlyForBallFlatAndTorus) {
  const double lo[3] = {-1, -1, -4}, hi[3] = {1, 1, 2};
  const double under[2] = {0.5, 0.0}, beside[2] = {2.5, 0.0}, far[2] = {2.5, 2.5};
  const struct {
    Shape shape;
    double under, beside;  // closed-form heights
  } cases[] = {{Shape::Ball, 2 + kR, 2 + std::sqrt(kR * kR - 1.5 * 1.5)},
               {Shape::Flat, 2, 2},
               {Shape::Torus, 2 + kCorner, 2 + kCorner}};
  for (const auto& c : cases) {
    SCOPED_TRACE(shapeName(c.shape));
    const CutterGeometry g = cutterOf(c.shape);
    const double a = cutterBoxBound(lo, hi, &g, under), b = cutterBoxBound(lo, hi, &g, beside);
    EXPECT_GT(a, c.under);
    EXPECT_LT(a, c.under + 1e-4);
    EXPECT_GT(b, c.beside);
    EXPECT_LT(b, c.beside + 1e-4);
    EXPECT_EQ(cutterBoxBound(lo, hi, &g, far), -std::numeric_limits<double>::infinity());
    const double nan[2] = {std::nan(""), 0.0};
    EXPECT_EQ(cutterBoxBound(lo, hi, &g, nan), std::numeric_limits<double>::infinity());
  }
  CutterGeometry cone = cutterOf(Shape::Ball);
  cone.kind = kCutterTapered;
  EXPECT_EQ(cutterBoxBound(lo, hi, &cone, under), std::numeric_limits<double>::infinity());
}

TEST(TorusSlopePoint, FindsTheSlopeOrNone) {
  const double r = 0.5, R1 = 1.5;
  double x0 = -1.0;
  // The tube's slope grows from 0 at its bottom to vertical at its outer rim: any k >= 0 has a point.
  for (double delta : {0.0, 0.7, 1.7}) {
    for (double k : {0.2, 1.0, 3.0, 100.0, 1000.0}) {
      double x = -1.0;
      ASSERT_EQ(torusSlopePoint(&x, r, R1, delta, k), 0) << delta << " " << k;
      // Numerical slope of the depth along x matches k; near the outer rim with steps that
      // stay inside it.
      const double rim = std::sqrt((r + R1) * (r + R1) - delta * delta);
      ASSERT_LT(x, rim) << delta << " " << k;
      const double h = std::min(1e-6, 1e-3 * (rim - x));
      const double slope = (torusDepth(x + h, r, R1, delta) - torusDepth(x - h, r, R1, delta)) / (2 * h);
      EXPECT_NEAR(slope, k, 1e-4 * (1 + k)) << delta << " " << k;
    }
  }
  // A nearly vertical line touches within 1e-6 of the rim, and is still found.
  ASSERT_EQ(torusSlopePoint(&x0, r, R1, 0.7, 1e5), 0);
  const double rim = std::sqrt((r + R1) * (r + R1) - 0.49);
  EXPECT_LT(x0, rim);
  EXPECT_GT(x0, rim - 1e-6);
  // A level line rests on the flat bottom's chord end, or beyond the ring on the closest approach.
  ASSERT_EQ(torusSlopePoint(&x0, r, R1, 0.7, 0.0), 0);
  EXPECT_NEAR(x0, std::sqrt(R1 * R1 - 0.49), 1e-15);
  ASSERT_EQ(torusSlopePoint(&x0, r, R1, 1.7, 0.0), 0);
  EXPECT_EQ(x0, 0.0);
  EXPECT_EQ(torusSlopePoint(&x0, r, R1, R1 + r, 1.0), -1);  // the line only grazes the rim
  double x = 0.0;
  EXPECT_EQ(torusSlopePoint(&x, r, R1, 0.7, -1.0), -1);  // a falling slope never matches
  EXPECT_EQ(torusDepth(5.0, r, R1, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(torusDepth(R1, r, R1, 0.0), -r);
}

TEST(ContactSlopeCheck, Table) {
  CutterGeometry flat = cutterOf(Shape::Flat), ball = cutterOf(Shape::Ball), torus = cutterOf(Shape::Torus);
  const double p1[3] = {0, 0, 0};
  const double below[3] = {0, 0, -2};                           // straight below the centre: s = 1
  const double side[3] = {2, 0, 0};                             // level: s = 0
  const double diag[3] = {std::sqrt(2.0), 0, -std::sqrt(2.0)};  // 45 degrees
  EXPECT_EQ(contactSlopeCheck(&flat, p1, below, 0, 0), 0);
  CutterGeometry sharp = torus;
  sharp.cornerRadius = 0.0;
  EXPECT_EQ(contactSlopeCheck(&sharp, p1, below, 0, 0), 0);
  EXPECT_EQ(contactSlopeCheck(&ball, p1, below, 10, 0), 1);
  EXPECT_EQ(contactSlopeCheck(&ball, p1, side, 80, 0), -1);
  EXPECT_EQ(contactSlopeCheck(&ball, p1, diag, 30, 0), -1);  // cos 30 > sin 45
  EXPECT_EQ(contactSlopeCheck(&ball, p1, diag, 60, 0), 1);
  EXPECT_EQ(contactSlopeCheck(&ball, p1, diag, 60, 40), 1);  // cos 40 >= s
  EXPECT_EQ(contactSlopeCheck(&ball, p1, diag, 60, 50), -1);
  // Torus: the tube centre sits R - r out towards the contact; the contact below it at r.
  const double tube[3] = {kR - kCorner, 0, -kCorner};
  EXPECT_EQ(contactSlopeCheck(&torus, p1, tube, 10, 0), 1);
}

TEST(TaperedCone, SetupTable) {
  struct Case {
    const char* name;
    std::int16_t kind;
    double radius, corner, angle, height;
    double tangentRadius, tangentHeight, upperRadius;
  };
  const double s45 = std::sqrt(0.5);
  const Case cases[] = {
      {"FlatNoTaper", kCutterFlat, 3, 0, 0, 10, 3, 0, 3},
      {"Flat45", kCutterFlat, 3, 0, 45, 10, 3, 0, 13},
      {"Ball45", kCutterBall, 2, 2, 45, 10, 2 * s45, -2 * s45, 2 * s45 + 10 + 2 * s45},
      {"Torus45", kCutterTorus, 3, 1, 45, 5, 2 + s45, -s45, 2 + s45 + 5 + s45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutterGeometry g;
    g.kind = c.kind;
    g.radius = c.radius;
    g.cornerRadius = c.corner;
    g.taperAngle = c.angle;
    g.tipLength = c.height;
    g.tapered = 1;
    taperedConeSetup(&g);
    const TaperedConeParams& p = taperedConeParams();
    EXPECT_EQ(p.tapered, 1);
    EXPECT_EQ(p.angle, c.angle);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.heightAgain, c.height);
    EXPECT_NEAR(p.tangentRadius, c.tangentRadius, 1e-12);
    EXPECT_NEAR(p.tangentHeight, c.tangentHeight, 1e-12);
    EXPECT_NEAR(p.upperRadius, c.upperRadius, 1e-12);
    EXPECT_NEAR(p.radiusExcess, c.upperRadius - c.radius, 1e-12);
  }
}

}  // namespace
}  // namespace kx
