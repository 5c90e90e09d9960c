/*
 * Tests for building a pair of boundary surfaces from the side pieces of a section set (surface s
 * passes through the pieces of kind 2s), writing them to files and reading them back, projecting
 * points onto them, and turning the surfaces' normals into side axes. Fixtures lay pieces on a
 * cylinder of radius 40 about the z axis or on the planes z = 0 and z = 10, so every expected
 * foot, normal and parameter can be written down in closed form. Projection is checked in two
 * stages: a first pass under a bound, then a retry that steps toward a neighbouring point. The
 * side-axis tests also run under different OpenMP team sizes and compare results exactly.
 */
#include "fillet/boundary_surface.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "fillet/section_set.h"
#include "geom/vec3.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/section_fixtures.h"

namespace kx {
namespace {

using testing::addPiece;
using testing::angleBetween;
using testing::makePiece;
using testing::P3;

// Degrees to radians for the arc limits below.
constexpr double kDeg = std::numbers::pi / 180.0;

// --- fixtures ----------------------------------------------------------------------------------------

// Arc of the cylinder of radius r about the z axis at height z, m points counterclockwise from a0 to a1.
std::vector<P3> arc(double r, double z, double a0, double a1, int m) {
  std::vector<P3> pts;
  for (int j = 0; j < m; ++j) {
    // The step is (a1 - a0) / (m - 1), so the first and last points land on a0 and a1 exactly. For
    // a0 = -50, a1 = 50 degrees and m = 5 the angles are -50, -25, 0, 25 and 50. m must be at
    // least 2.
    const double a = a0 + (a1 - a0) * j / (m - 1);
    pts.push_back({r * std::cos(a), r * std::sin(a), z});
  }
  return pts;
}

// Horizontal unit direction from the z axis through p, with z dropped, which is the cylinder's
// outward normal at p. p must not lie on the z axis.
P3 radialAxis(const P3& p) {
  const double len = std::hypot(p[0], p[1]);
  return {p[0] / len, p[1] / len, 0.0};
}

std::vector<P3> radialAxes(const std::vector<P3>& pts) {
  std::vector<P3> axes;
  for (const P3& p : pts) axes.push_back(radialAxis(p));
  return axes;
}

// The far-off points in the side-axis tests sit at radius 200, five times this.
constexpr double kRadius = 40.0;

// Sides of a cylinder: kind 0 the arcs from -50 to 50 degrees, kind 2 those from 130 to 230 degrees, n
// heights from 0 to 20, m points each.
void cylinderSides(SectionSet& set, int n, int m) {
  for (int i = 0; i < n; ++i) {
    // Heights spread evenly from 0 to 20. For n = 3 they are 0, 10 and 20, so n must be at least
    // 2.
    const double z = 20.0 * i / (n - 1);
    const std::vector<P3> a = arc(kRadius, z, -50 * kDeg, 50 * kDeg, m);
    const std::vector<P3> b = arc(kRadius, z, 130 * kDeg, 230 * kDeg, m);
    // Both kinds get one piece per height in the same order, so piece i of kind 0 and of kind 2
    // share a height.
    addPiece(set, 0, makePiece(a, radialAxes(a)));
    addPiece(set, 2, makePiece(b, radialAxes(b)));
  }
}

// Straight pieces along x at height z from x0 to x1 (m points), one per y of the list.
void planeSide(SectionSet& set, int k, double z, double x0, double x1, const std::vector<double>& ys, int m) {
  for (double y : ys) {
    std::vector<P3> pts;
    // With x0 > x1 the piece runs along -x, which flips its surface's orientation (see
    // planeSurfaces).
    for (int j = 0; j < m; ++j) pts.push_back({x0 + (x1 - x0) * j / (m - 1), y, z});
    // Every point of these pieces gets the axis +z.
    addPiece(set, k, makePiece(pts, P3{0.0, 0.0, 1.0}));
  }
}

// Two planes: surface 0 on z = 0 (pieces along +x, stacked along +y: its reversed normal is -z), surface
// 1 on z = 10 (pieces along -x: reversed normal +z). Both over x in [0, 40], y in [0, 30].
void planeSurfaces(BoundarySurfacePair& pair) {
  SectionSet set;
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0, 10.0, 20.0, 30.0}, 9);
  planeSide(set, 2, 10.0, 40.0, 0.0, {0.0, 10.0, 20.0, 30.0}, 9);
  boundarySurfacesBuild(&pair, &set);
  // Later tests take the normals of both planes as fixed (-z for surface 0, +z for surface 1), so
  // a failed build stops here.
  ASSERT_EQ(pair.ok, 1);
}

std::vector<double> flat(const std::vector<P3>& pts) {
  std::vector<double> out;
  // Packs the points as consecutive x, y, z triples, the layout the projection calls take.
  for (const P3& p : pts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- building the surfaces -----------------------------------------------------------------------------

struct CylinderFit {
  double worstFoot = 0.0;    // net point to its projection
  double worstNormal = 0.0;  // reversed normal to the inward radial direction (radians)
};

// Projects the net points back onto the surfaces.
CylinderFit fitOfCylinder(int n, int m) {
  SectionSet set;
  cylinderSides(set, n, m);
  BoundarySurfacePair pair;
  boundarySurfacesBuild(&pair, &set);
  EXPECT_EQ(pair.ok, 1) << n << " x " << m;
  CylinderFit fit;
  // A failed build has already been reported by the check above. The zero fit keeps the caller
  // from indexing empty surfaces.
  if (pair.ok != 1) return fit;
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < n; ++i) {
      // Surface s is checked against the pieces of kind 2s it was built from. A foot off the point
      // would mean the surface misses its own net.
      const PathPointList* piece = sectionSetPiece(&set, 2 * s, i);
      std::vector<double> pts(3 * static_cast<std::size_t>(m)), feet(pts.size()), normals(pts.size());
      std::vector<double> params(2 * static_cast<std::size_t>(m));
      for (int j = 0; j < m; ++j) vec3Copy(pts.data() + 3 * j, piece->point(j));
      EXPECT_EQ(
          surfaceProjectPoints(pair.surfaces[s].get(), pts.data(), m, feet.data(), normals.data(), params.data(), 1.0),
          1);
      for (int j = 0; j < m; ++j) {
        const double* p = pts.data() + 3 * j;
        fit.worstFoot = std::fmax(fit.worstFoot, vec3Distance(p, feet.data() + 3 * j));
        const P3 r = radialAxis({p[0], p[1], p[2]});
        // The returned normal is the reversed Su x Sv, which points toward the axis on these arcs,
        // hence the negated radial direction.
        const double inward[3] = {-r[0], -r[1], 0.0};
        fit.worstNormal = std::fmax(fit.worstNormal, angleBetween(normals.data() + 3 * j, inward));
      }
    }
  }
  return fit;
}

TEST(BoundarySurfaceBuild, CylinderSidesPassThroughTheNetWithRadialNormals) {
  const CylinderFit coarse = fitOfCylinder(3, 5);
  const CylinderFit fine = fitOfCylinder(5, 17);
  EXPECT_LT(coarse.worstFoot, 1e-9);
  EXPECT_LT(fine.worstFoot, 1e-9);
  // u runs counterclockwise along the arc and v up the cylinder: Su x Sv points outward, its reverse in.
  EXPECT_LT(coarse.worstNormal, 0.05);
  // Going from 3 x 5 to 5 x 17 net points must cut the worst normal error by more than a factor of
  // four.
  EXPECT_LT(fine.worstNormal, coarse.worstNormal / 4.0);
}

TEST(BoundarySurfaceBuild, FilesReadBackToTheSameSurfaces) {
  testing::ScratchDir dir;
  testing::WorkingDirectory here{dir.path};
  SectionSet set;
  cylinderSides(set, 4, 9);
  BoundarySurfacePair pair;
  boundarySurfacesBuild(&pair, &set);
  ASSERT_EQ(pair.ok, 1);
  // One base name gives two files, with _1 and _2 appended for surfaces 0 and 1.
  ASSERT_EQ(boundarySurfacesWrite(&pair, "surf_nrb"), 1);
  for (int s = 0; s < 2; ++s) {
    const std::string name = s == 0 ? "surf_nrb_1.tqd" : "surf_nrb_2.tqd";
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(dir.path / name));
    std::int32_t count = 0;
    kx_SD3_nrb reader;
    RefNode* list = reader.readFile(name.c_str(), &count);
    ASSERT_EQ(count, 1);
    auto* back = static_cast<kx_SD3_nrb*>(list->payload);
    // Compares point and normal on a 5 x 5 grid of parameters 0, 0.25, ..., 1 over both
    // directions.
    for (int a = 0; a <= 4; ++a) {
      for (int b = 0; b <= 4; ++b) {
        double p0[3], n0[3], d0[3], p1[3], n1[3], d1[3];
        ASSERT_EQ(surfaceNormalAt(pair.surfaces[s].get(), a / 4.0, b / 4.0, p0, n0, d0), 1);
        ASSERT_EQ(surfaceNormalAt(back, a / 4.0, b / 4.0, p1, n1, d1), 1);
        EXPECT_LT(vec3Distance(p0, p1), 1e-6);
        EXPECT_LT(angleBetween(n0, n1), 1e-6);
      }
    }
    surfaceListDestroy(list);
  }
  // A path whose folder does not exist cannot be written and returns -1.
  EXPECT_EQ(boundarySurfacesWrite(&pair, "/nonexistent-folder/surf_nrb"), -1);
  boundarySurfacesFree(&pair);
  // After the pair is freed there is nothing to write, so the call also returns -1.
  EXPECT_EQ(boundarySurfacesWrite(&pair, "surf_nrb"), -1);
}

TEST(BoundarySurfaceBuild, WeightsMoveTheNetAlongTheAxes) {
  // Pieces on z = 0 with axes +z and weights 0.01 x: the net lies on the plane z = 0.1 x.
  SectionSet set;
  const std::vector<double> ys = {0.0, 10.0, 20.0};
  planeSide(set, 0, 0.0, 0.0, 40.0, ys, 9);
  planeSide(set, 2, 10.0, 40.0, 0.0, ys, 9);
  for (std::size_t i = 0; i < ys.size(); ++i) {
    std::vector<double> w;
    for (int j = 0; j < 9; ++j) w.push_back(0.01 * sectionSetPiece(&set, 0, static_cast<int>(i))->point(j)[0]);
    // One weight vector per piece of kind 0, one value per point of that piece.
    set.weights[0].push_back(w);
  }
  BoundarySurfacePair pair;
  boundarySurfacesBuild(&pair, &set);
  ASSERT_EQ(pair.ok, 1);
  const double p[3] = {17.0, 8.0, 1.2};
  // Length of (-0.1, 0, 1), the normal direction of the plane z = 0.1 x.
  const double len = std::sqrt(1.01);
  const double unit[3] = {-0.1 / len, 0.0, 1.0 / len};
  const double offset = vec3Dot(p, unit);  // the plane runs through the origin
  double foot[3], normal[3], params[2];
  ASSERT_EQ(surfaceProjectPoints(pair.surfaces[0].get(), p, 1, foot, normal, params, 1.0), 1);
  double expected[3];
  // Foot = p - offset * unit. For p = (17, 8, 1.2), offset = (-1.7 + 1.2) / 1.005 ≈ -0.4975,
  // giving about (16.9505, 8, 1.695), which satisfies z = 0.1 x.
  vec3AddScaled(p, -offset, unit, expected);
  EXPECT_LT(vec3Distance(foot, expected), 1e-6);
  // Su = (1, 0, 0.1), Sv = (0, 1, 0): Su x Sv runs along unit, the normal returned against it.
  const double against[3] = {-unit[0], -unit[1], -unit[2]};
  EXPECT_LT(angleBetween(normal, against), 1e-6);
}

// A named builder for a section set that boundarySurfacesBuild must reject.
struct BrokenNet {
  const char* name;
  void (*make)(SectionSet& set);
};

void noPieces(SectionSet& set) {
  // Kind 0 gets a curve list with no pieces in it.
  set.pieces[0].reset(curveListCreate(1));
  planeSide(set, 2, 0.0, 0.0, 40.0, {0.0, 10.0}, 5);
}
void onePiece(SectionSet& set) {
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0}, 5);
  planeSide(set, 2, 0.0, 0.0, 40.0, {0.0, 10.0}, 5);
}
void shorterLaterPiece(SectionSet& set) {
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0, 10.0}, 7);
  // A third piece of 4 points after two of 7.
  planeSide(set, 0, 0.0, 0.0, 40.0, {20.0}, 4);
  planeSide(set, 2, 0.0, 0.0, 40.0, {0.0, 10.0, 20.0}, 7);
}
void shorterFirstPiece(SectionSet& set) {
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0, 10.0, 20.0}, 7);
  planeSide(set, 2, 0.0, 0.0, 40.0, {0.0}, 4);
  planeSide(set, 2, 0.0, 0.0, 40.0, {10.0, 20.0}, 7);
}
void onePointPieces(SectionSet& set) {
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0, 10.0}, 5);
  for (double y : {0.0, 10.0}) addPiece(set, 2, makePiece({{0.0, y, 0.0}}, P3{0.0, 0.0, 1.0}));
}
void collapsedRows(SectionSet& set) {
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0, 10.0}, 5);
  // Three identical pieces at y = 5, so the rows of the net coincide.
  planeSide(set, 2, 0.0, 0.0, 40.0, {5.0, 5.0, 5.0}, 5);
}
void weightsShort(SectionSet& set) {
  planeSide(set, 0, 0.0, 0.0, 40.0, {0.0, 10.0}, 5);
  planeSide(set, 2, 0.0, 0.0, 40.0, {0.0, 10.0}, 5);
  // The second weight row has 4 values for a 5-point piece.
  set.weights[0] = {std::vector<double>(5, 0.1), std::vector<double>(4, 0.1)};
}

TEST(BoundarySurfaceBuild, NetsThatCannotBeInterpolatedFail) {
  const BrokenNet cases[] = {
      {"kind without pieces (status 1)", noPieces},
      {"a single piece (status -1)", onePiece},
      {"a later piece shorter than the first", shorterLaterPiece},
      {"the first piece shorter than the others", shorterFirstPiece},
      {"pieces of one point", onePointPieces},
      {"all pieces in one place", collapsedRows},
      {"weights that do not match the pieces", weightsShort},
  };
  for (const BrokenNet& c : cases) {
    SCOPED_TRACE(c.name);
    SectionSet set;
    c.make(set);
    BoundarySurfacePair pair;
    // Starting from 1 shows that the build writes 0, rather than leaving a preset value in place.
    pair.ok = 1;
    boundarySurfacesBuild(&pair, &set);
    EXPECT_EQ(pair.ok, 0);
  }
}

// --- projection ----------------------------------------------------------------------------------------

struct ProjectionCase {
  const char* name;
  std::vector<P3> points;
  // Index of the point that the first pass alone leaves without a normal, or -1 for none.
  int retried;  // index of the point that only the retry toward its neighbour finds, or -1
};

TEST(BoundarySurfaceProjection, PointsNearAPlaneGetTheirFootNormalAndParameters) {
  BoundarySurfacePair pair;
  planeSurfaces(pair);
  const ProjectionCase cases[] = {
      {"all within the first bound", {{3.0, 2.0, 0.5}, {12.5, 7.5, -0.4}, {39.0, 29.0, 0.9}}, -1},
      {"one at distance 2 (second bound)", {{3.0, 2.0, 0.5}, {12.5, 7.5, 2.0}, {39.0, 29.0, 0.9}}, -1},
      {"one beyond both bounds, its neighbour below", {{21.0, 14.0, 0.2}, {21.0, 14.0, 3.2}, {30.0, 14.0, 0.0}}, 1},
      {"the first beyond both bounds", {{8.0, 25.0, -3.2}, {8.0, 25.0, -0.1}, {9.0, 25.0, 0.0}}, 0},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.points.size());
    const std::vector<double> pts = flat(c.points);
    std::vector<double> feet(pts.size()), normals(pts.size()), params(2 * c.points.size());
    // On the plane z = 0 every point's foot is (x, y, 0) and its parameters are x / 40 and y / 30,
    // the fractions of the plane's extent.
    EXPECT_EQ(surfaceProjectPiece(&pair, 0, pts.data(), n, feet.data(), normals.data(), params.data()), 1);
    for (int i = 0; i < n; ++i) {
      const P3& p = c.points[static_cast<std::size_t>(i)];
      const double foot[3] = {p[0], p[1], 0.0};
      const double down[3] = {0.0, 0.0, -1.0};
      EXPECT_LT(vec3Distance(feet.data() + 3 * i, foot), 1e-7) << i;
      EXPECT_LT(angleBetween(normals.data() + 3 * i, down), 1e-7) << i;
      EXPECT_NEAR(params[2 * static_cast<std::size_t>(i)], p[0] / 40.0, 1e-7) << i;
      EXPECT_NEAR(params[2 * static_cast<std::size_t>(i) + 1], p[1] / 30.0, 1e-7) << i;
    }
    if (c.retried >= 0) {
      // The first pass alone leaves it without a normal.
      std::vector<double> f(pts.size()), nv(pts.size()), uv(params.size());
      // The same points through the first pass only, with bound 10.0. The retried point comes back
      // with a zero normal there, which shows that surfaceProjectPiece's retry is what supplied
      // it.
      ASSERT_EQ(surfaceProjectPoints(pair.surfaces[0].get(), pts.data(), n, f.data(), nv.data(), uv.data(), 10.0), 1);
      EXPECT_EQ(vectorsHaveZero(nv.data() + 3 * c.retried, 1), 1);
    }
  }
}

TEST(BoundarySurfaceProjection, PointsThatNeverProjectKeepAZeroNormal) {
  BoundarySurfacePair pair;
  planeSurfaces(pair);
  const std::vector<double> pts = flat({{3.0, 2.0, 0.5}, {12.0, 7.0, 50.0}});
  std::vector<double> feet(6), normals(6), params(4);
  // A point 50 above the plane is never found, so the whole call returns -1. The first point still
  // gets its normal.
  EXPECT_EQ(surfaceProjectPiece(&pair, 0, pts.data(), 2, feet.data(), normals.data(), params.data()), -1);
  EXPECT_EQ(vectorsHaveZero(normals.data(), 1), 0);
  EXPECT_EQ(vectorsHaveZero(normals.data() + 3, 1), 1);

  // The probes step along the way to the neighbour: one within 1e-5 leaves no way.
  const double p[3] = {12.0, 7.0, 3.2}, q[3] = {12.0, 7.0, 3.2 + 5e-6};
  double foot[3], normal[3], uv[2];
  EXPECT_EQ(surfaceProjectNear(pair.surfaces[0].get(), p, q, 10.0, foot, normal, uv), -1);
  const double below[3] = {12.0, 7.0, 0.0};
  // Stepping toward a point on the plane reaches the surface, and the foot is the point directly
  // below.
  EXPECT_EQ(surfaceProjectNear(pair.surfaces[0].get(), p, below, 10.0, foot, normal, uv), 1);
  EXPECT_LT(vec3Distance(foot, below), 1e-7);
}

TEST(BoundarySurfaceProjection, ZeroVectorsAreThoseWithAllComponentsBelowTheTolerance) {
  const double v[] = {1.0, 0.0, 0.0, 9e-6, -9e-6, 9e-6, 0.0, 0.0, 2e-5};
  // The first vector (1, 0, 0) is not zero. The second has every component at 9e-6 in magnitude,
  // so it counts as zero once two vectors are scanned.
  EXPECT_EQ(vectorsHaveZero(v, 1), 0);
  EXPECT_EQ(vectorsHaveZero(v, 2), 1);
  // The third vector has a component of 2e-5, so it is not zero.
  EXPECT_EQ(vectorsHaveZero(v + 6, 1), 0);
}

// --- side axes -----------------------------------------------------------------------------------------

struct VoteCase {
  const char* name;
  std::vector<P3> firstAxes;  // the present axes of the first piece of kind 0
  // +1 if every side axis ends up along its surface's reversed normal, -1 if against it.
  double sign;                // of the side axes against the reversed normals
};

TEST(BoundarySurfaceSideAxes, TheFirstPieceVotesTheOrientationOfEverySide) {
  BoundarySurfacePair pair;
  planeSurfaces(pair);
  const P3 up{0.0, 0.0, 1.0}, down{0.0, 0.0, -1.0}, across{1.0, 0.0, 0.0};
  const VoteCase cases[] = {
      {"all oppose the normals", {up, up, up, up, up}, -1.0},
      {"all follow the normals", {down, down, down, down, down}, 1.0},
      {"three of five oppose", {up, down, up, down, up}, -1.0},
      {"a tie keeps the normals", {up, down, up, down}, 1.0},
      {"perpendicular axes count for", {across, across, up, across}, 1.0},
  };
  for (const VoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SectionSet set;
    std::vector<P3> first;
    for (std::size_t i = 0; i < c.firstAxes.size(); ++i)
      first.push_back({2.0 + 5.0 * static_cast<double>(i), 4.0, 0.3});
    addPiece(set, 0, makePiece(first, c.firstAxes));
    // The later pieces carry the axis +z, yet they still follow the first piece's vote.
    addPiece(set, 0, makePiece({{5.0, 20.0, -0.2}, {9.0, 21.0, 0.1}, {15.0, 22.0, 0.0}}, up));
    addPiece(set, 2, makePiece({{5.0, 20.0, 9.5}, {9.0, 21.0, 10.2}}, up));
    ASSERT_EQ(sideAxesFromSurfaces(&set, &pair), 1);
    for (int k : {0, 2}) {
      // Surface 0's reversed normal is -z, surface 1's +z.
      const double z = (k == 0 ? -1.0 : 1.0) * c.sign;
      for (int j = 0; j < sectionSetPieceCount(&set, k); ++j) {
        const PathPointList* piece = sectionSetPiece(&set, k, j);
        for (int i = 0; i < piece->count; ++i) {
          const double expected[3] = {0.0, 0.0, z};
          EXPECT_LT(vec3Distance(piece->axis(i), expected), 1e-7) << "kind " << k << " piece " << j << " point " << i;
        }
      }
    }
  }
}

TEST(BoundarySurfaceSideAxes, APointWithoutNormalKeepsItsNeighboursAxis) {
  SectionSet sections;
  cylinderSides(sections, 4, 9);
  BoundarySurfacePair pair;
  boundarySurfacesBuild(&pair, &sections);
  ASSERT_EQ(pair.ok, 1);
  // Points at radius 200 lie far beyond every search bound.
  for (int far : {0, 2, 4}) {
    SCOPED_TRACE(far);
    SectionSet set;
    std::vector<P3> pts = arc(kRadius, 7.0, -40 * kDeg, 40 * kDeg, 5);
    const P3 outward = radialAxis(pts[static_cast<std::size_t>(far)]);
    // Only this point is moved to radius 200. Its axis has to come from a neighbour.
    pts[static_cast<std::size_t>(far)] = {200.0 * outward[0], 200.0 * outward[1], 7.0};
    addPiece(set, 0, makePiece(pts, radialAxes(pts)));
    const std::vector<P3> other = arc(kRadius, 3.0, 140 * kDeg, 220 * kDeg, 4);
    addPiece(set, 2, makePiece(other, radialAxes(other)));
    ASSERT_EQ(sideAxesFromSurfaces(&set, &pair), 1);
    const PathPointList* piece = sectionSetPiece(&set, 0, 0);
    for (int i = 0; i < piece->count; ++i) {
      EXPECT_NEAR(vec3Length(piece->axis(i)), 1.0, 1e-9) << i;
      if (i == far) continue;
      // The present axes point outward, against the reversed normals: the vote turns them back out.
      EXPECT_LT(angleBetween(piece->axis(i), radialAxis(pts[static_cast<std::size_t>(i)]).data()), 1e-3) << i;
    }
    // The neighbour is the previous point, or the next one when the far point comes first.
    const int from = far == 0 ? 1 : far - 1;
    // An exact copy of the neighbour's axis, not a recomputed one.
    EXPECT_LT(vec3Distance(piece->axis(far), piece->axis(from)), 1e-12);
  }
}

// The surfaces and their pieces' retries go side by side: the same axes on one thread, on six and as a task
// of a running team; the step beside them runs once with each.
TEST(BoundarySurfaceSideAxes, SameAxesWithAnyTeam) {
  SectionSet sections;
  cylinderSides(sections, 4, 9);
  BoundarySurfacePair pair;
  boundarySurfacesBuild(&pair, &sections);
  ASSERT_EQ(pair.ok, 1);
  // Pieces on both sides, each with a point far off that only the retries give an axis.
  const auto axesOf = [&pair](int* result) {
    SectionSet set;
    for (const int kind : {0, 2})
      for (int j = 0; j < 3; ++j) {
        // Kind 0 arcs start at -40, -15 and 10 degrees, kind 2 arcs at 140, 165 and 190. Each
        // spans 20 degrees at heights 2, 4 and 6.
        const double from = (kind == 0 ? -40.0 : 140.0) + 25.0 * j;
        std::vector<P3> pts = arc(kRadius, 2.0 + 2.0 * j, from * kDeg, (from + 20.0) * kDeg, 5);
        const P3 out = radialAxis(pts[static_cast<std::size_t>(j)]);
        // Point j of piece j is moved out to radius 200, so every piece needs the retry.
        pts[static_cast<std::size_t>(j)] = {200.0 * out[0], 200.0 * out[1], pts[static_cast<std::size_t>(j)][2]};
        addPiece(set, kind, makePiece(pts, radialAxes(pts)));
      }
    std::atomic<int> besides{0};
    *result = sideAxesFromSurfaces(&set, &pair, [&besides] { besides.fetch_add(1); });
    EXPECT_EQ(besides.load(), 1);
    std::vector<double> axes;
    for (const int kind : {0, 2})
      for (int j = 0; j < sectionSetPieceCount(&set, kind); ++j) {
        const PathPointList* piece = sectionSetPiece(&set, kind, j);
        for (int i = 0; i < piece->count; ++i) axes.insert(axes.end(), piece->axis(i), piece->axis(i) + 3);
      }
    return axes;
  };
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  int expected = 0;
  const std::vector<double> reference = axesOf(&expected);
  ASSERT_EQ(expected, 1);
  omp_set_num_threads(6);
  int result = 0;
  EXPECT_EQ(axesOf(&result), reference);
  EXPECT_EQ(result, 1);
#pragma omp parallel num_threads(3)
#pragma omp single
  {
    // Here the call runs inside a single region of a team of three, not from a serial start, and
    // must still give the same axes.
    int inner = 0;
    EXPECT_EQ(axesOf(&inner), reference);
    EXPECT_EQ(inner, 1);
  }
  // Restores the team size that the other tests expect.
  omp_set_num_threads(saved);
}

TEST(BoundarySurfaceSideAxes, APieceWithoutAnyNormalFailsAndChangesNothing) {
  BoundarySurfacePair pair;
  planeSurfaces(pair);
  SectionSet set;
  const P3 tilted{0.6, 0.0, 0.8};
  addPiece(set, 0, makePiece({{5.0, 5.0, 0.1}, {9.0, 5.0, 0.2}}, tilted));
  addPiece(set, 2, makePiece({{5.0, 5.0, 9.9}, {9.0, 5.0, 10.0}}, tilted));
  // A piece 60 to 80 above surface 1 is never projected, so the whole call fails.
  addPiece(set, 2, makePiece({{5.0, 5.0, 60.0}, {9.0, 5.0, 70.0}, {12.0, 5.0, 80.0}}, tilted));
  int besides = 0;
  EXPECT_EQ(sideAxesFromSurfaces(&set, &pair, [&besides] { ++besides; }), -1);
  EXPECT_EQ(besides, 1);
  // A null set also fails, yet the callback still runs once.
  EXPECT_EQ(sideAxesFromSurfaces(nullptr, &pair, [&besides] { ++besides; }), -1);
  EXPECT_EQ(besides, 2);
  for (int k : {0, 2})
    for (int j = 0; j < sectionSetPieceCount(&set, k); ++j) {
      const PathPointList* piece = sectionSetPiece(&set, k, j);
      // Even the pieces that could be projected keep their tilted axes exactly, so a failure
      // writes no axis.
      for (int i = 0; i < piece->count; ++i) EXPECT_EQ(vec3Distance(piece->axis(i), tilted.data()), 0.0);
    }
}

}  // namespace
}  // namespace kx
