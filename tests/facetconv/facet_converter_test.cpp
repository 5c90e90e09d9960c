/*
 * Drives facetConvertFile, the per-record surfaceRecordFacets and the module entry points with
 * exchange files written into scratch folders, then reads the output back byte by byte and through
 * the facet model loader. Each test builds its input from the exchange header plus fixture surface
 * objects and converts it. It then either loads the result as quads or triangles, or checks that a
 * failure left the folder as it was. Geometry checks compare facets with trim polygons and with
 * the analytic forms of a plane, a quarter cylinder and a saddle; file checks pin the 256-byte
 * header and the 98-byte records. Ceiling tests replay surfaceRecordFacets in record order to
 * predict the converter's result, and tests that change the OpenMP thread count save it first and
 * restore it at the end.
 */
#include "facetconv/facet_converter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_convert.h"
#include "collision/facetconv_abi.h"
#include "collision/le_bytes.h"
#include "cycle/run_setup.h"
#include "facetconv/facet_writer.h"
#include "geom/tolerances.h"
#include "model/surface_record_reader.h"
#include "platform/platform.h"
#include "tests/cycle/scratch_files.h"
#include "tests/facetconv/facet_test_support.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::distanceToPolygonEdges;
using testing::distanceToTriangle;
using testing::insidePolygon;
using testing::LoadedModel;
using testing::Polygon;
using testing::Triangle;
using testing::Vec3;

// Sample file with the nested faces described at the first test; the module tests also use it to
// compare the module's output with a direct conversion.
const std::string kTwoFaces = std::string(KX_TEST_DATA_DIR) + "/two_faces.tqd";

// Whole file as a string, so outputs can be compared byte for byte.
std::string readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Half the length of the edge cross product; summing these gives the faceted area that the area
// checks compare.
double triangleArea(const Triangle& t) {
  return 0.5 * testing::norm(testing::cross(testing::sub(t[1], t[0]), testing::sub(t[2], t[0])));
}

// A scratch folder with an exchange file of the given objects and an output name.
struct Job {
  testing::ScratchDir dir;
  std::string input;
  std::string output;
  // Only the input is written; the output path is just a name in the same folder, so the folder's
  // entry count shows whether a run left anything behind.
  explicit Job(const std::string& objects) {
    input = dir.write("in.tqd", testing::kExchangeHeader + objects);
    output = (dir.path / "out.3df").string();
  }
  bool outputExists() const { return fs::exists(output); }
  // Nothing but the input: no output, no temporary file.
  bool onlyInput() const { return std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()) == 1; }
};

// A flat patch with corners at 0 and 10 in x and y at z = 0, so trim loops in 0..10 land inside
// its domain and the 20..30 square used further down falls outside it.
SurfaceRecordNet plane10() { return test::makeBilinear(10.0, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}); }

// Corners in counterclockwise order; for example square(1, 9) is an 8 by 8 square of area 64.
Polygon square(double a, double b) { return {{a, a}, {b, a}, {b, b}, {a, b}}; }

// ---- the trimmed area ----

// The sample's faces: the square 1..9 with the hole 3..7, and the island 4..6 inside the hole.
TEST(FacetConverter, SquareWithHoleCoversExactlyTheTrimmedArea) {
  testing::ScratchDir dir;
  const std::string out = (dir.path / "faces.3df").string();
  // A facet length of 0 leaves only the tolerance to drive refinement.
  ASSERT_EQ(facetConvertFile(kTwoFaces.c_str(), 0.01, 0.0, out.c_str()), kFacetConvOk);
  LoadedModel model(out, kFacetModelQuads);
  ASSERT_EQ(model.result, kFacetLoadOk);
  const Polygon outer = square(1, 9), hole = square(3, 7), island = square(4, 6);
  // Shoelace formula over the closed loop; the modulo joins the last corner back to the first.
  auto shoelace = [](const Polygon& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
      a += p[i][0] * p[(i + 1) % p.size()][1] - p[(i + 1) % p.size()][0] * p[i][1];
    return 0.5 * std::fabs(a);
  };
  // Worked: the outer square has area 64, the hole 16 and the island 4, so the kept area is 64 -
  // 16 + 4 = 52.
  const double expected = shoelace(outer) - shoelace(hole) + shoelace(island);
  double area = 0;
  for (const Triangle& t : model.triangles()) {
    area += triangleArea(t);
    // A facet's centroid lies inside the facet, so testing the centroid against the nested loops
    // tells which region the facet covers.
    const double cx = (t[0][0] + t[1][0] + t[2][0]) / 3, cy = (t[0][1] + t[1][1] + t[2][1]) / 3;
    const bool inRegion =
        (insidePolygon(outer, cx, cy) && !insidePolygon(hole, cx, cy)) || insidePolygon(island, cx, cy);
    EXPECT_TRUE(inRegion) << cx << " " << cy;
    // The plane runs x along u and y along v: Su x Sv is +z.
    EXPECT_GT(testing::cross(testing::sub(t[1], t[0]), testing::sub(t[2], t[0]))[2], 0.0);
  }
  // Relative bound: the facets tile the region exactly, so only rounding may separate the two
  // sums.
  EXPECT_NEAR(area, expected, 1e-9 * expected);
}

// A record with an offset is faceted at that distance along Su x Sv (+z for this plane).
TEST(FacetConverter, OffsetRecordIsFacetedAtItsOffset) {
  // Both signs are tried, so a facet placed at the absolute offset or on the wrong side would fail
  // the z check.
  for (double offset : {2.5, -0.75}) {
    SCOPED_TRACE(offset);
    Job job(testing::surfaceObject(plane10(), {{square(1, 9)}}, offset));
    ASSERT_EQ(facetConvertFile(job.input.c_str(), 0.01, 0.0, job.output.c_str()), kFacetConvOk);
    LoadedModel model(job.output, kFacetModelQuads);
    ASSERT_EQ(model.result, kFacetLoadOk);
    double area = 0;
    for (const Triangle& t : model.triangles()) {
      area += triangleArea(t);
      for (const Vec3& p : t) EXPECT_NEAR(p[2], offset, 1e-12);
    }
    // The trim square is 8 by 8 at any offset, because an offset copy of a plane keeps its size,
    // so the area stays 64.
    EXPECT_NEAR(area, 64.0, 64e-9);
  }
}

struct TrimCase {
  const char* name;
  Polygon loop;
};

// n points evenly spaced counterclockwise; with n = 40 the edges are chords that cross the grid
// lines at many slopes. Centred at (5, 5) with radius 3.5, the loop spans 1.5..8.5 and stays
// inside the plane.
Polygon circle(double cx, double cy, double r, int n) {
  Polygon p;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * kPi * k / n;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// Square -3..3 rotated by 0.5 radians about its centre and moved to (5, 5); its corners lie 3 *
// sqrt(2), about 4.24, from the centre, so the loop stays inside the 0..10 plane.
Polygon slantedSquare() {
  Polygon p;
  const double c = std::cos(0.5), s = std::sin(0.5);
  for (const auto& q : square(-3, 3)) p.push_back({5 + c * q[0] - s * q[1], 5 + s * q[0] + c * q[1]});
  return p;
}

// Lets gtest print a case by its name in failure messages.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class SlantedTrims : public ::testing::TestWithParam<TrimCase> {};

// Trim edges off the grid lines are met by quartering: the facets hug the region within the tolerance
// on both sides.
TEST_P(SlantedTrims, FacetsAndRegionLieWithinToleranceOfEachOther) {
  const double tol = 0.05;
  const Polygon& loop = GetParam().loop;
  Job job(testing::surfaceObject(plane10(), {{loop}}));
  ASSERT_EQ(facetConvertFile(job.input.c_str(), tol, 0.0, job.output.c_str()), kFacetConvOk);
  LoadedModel model(job.output, kFacetModelQuads);
  ASSERT_EQ(model.result, kFacetLoadOk);
  const std::vector<Triangle> tris = model.triangles();
  // First direction: each vertex lies inside the loop or within tol of one of its edges.
  for (const Triangle& t : tris)
    for (const Vec3& p : t)
      EXPECT_TRUE(insidePolygon(loop, p[0], p[1]) || distanceToPolygonEdges(loop, p[0], p[1]) <= tol)
          << p[0] << " " << p[1];
  // Boxes first: only triangles within tol of a sample's box can hold it.
  std::vector<std::array<double, 4>> boxes;
  // Each box is the triangle's bounding box widened by tol on every side.
  for (const Triangle& t : tris)
    boxes.push_back({std::min({t[0][0], t[1][0], t[2][0]}) - tol, std::max({t[0][0], t[1][0], t[2][0]}) + tol,
                     std::min({t[0][1], t[1][1], t[2][1]}) - tol, std::max({t[0][1], t[1][1], t[2][1]}) + tol});
  int samples = 0;
  // A 100 by 100 grid of cell centres over the plane; about 3800 fall inside the circle (area near
  // pi * 3.5^2 of 100) and 3600 inside the square, well above the 1000 checked at the end.
  for (double x = 0.05; x < 10; x += 0.1)
    for (double y = 0.05; y < 10; y += 0.1) {
      if (!insidePolygon(loop, x, y)) continue;
      ++samples;
      double best = 1e300;
      // Stops at the first triangle found within tol; a sample that no box covers keeps best at
      // 1e300 and fails.
      for (std::size_t k = 0; k < tris.size() && best > tol; ++k)
        if (x >= boxes[k][0] && x <= boxes[k][1] && y >= boxes[k][2] && y <= boxes[k][3])
          best = std::min(best, distanceToTriangle({x, y, 0}, tris[k]));
      EXPECT_LE(best, tol) << x << " " << y;
    }
  // Guards against a loop that misses the plane and would leave the sample check with nothing to
  // test.
  EXPECT_GT(samples, 1000);
}

// The name generator turns each case into a test name, so names may hold only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Loops, SlantedTrims,
                         ::testing::Values(TrimCase{"circle", circle(5, 5, 3.5, 40)},
                                           TrimCase{"slanted_square", slantedSquare()}),
                         [](const ::testing::TestParamInfo<TrimCase>& p) { return std::string(p.param.name); });

// ---- surfaces against their analytic form ----

constexpr double kRadius = 5.0, kHeight = 2.0, kLength = 1.0;

// The quarter cylinder as its rational quadratic (weights 1, sqrt(2)/2, 1), written out here.
Vec3 cylinderAt(double u, double v) {
  // t runs 0..1 across the quarter; the weights put the middle control point at (R, R). Worked: at
  // t = 0.5, b0 = b2 = 0.25, b1 = sqrt(2)/4, about 0.354, and d is about 0.854, so x = y = R *
  // 0.604 / 0.854, about 0.707 R: the 45 degree point on the circle of radius R.
  const double t = u / kLength, w = test::kHalfSqrt2;
  const double b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t) * w, b2 = t * t, d = b0 + b1 + b2;
  return {kRadius * (b0 + b1) / d, kRadius * (b1 + b2) / d, kHeight * v / kLength};
}

// The parameters of a point on the cylinder: t by bisection on the angle, which grows with t.
std::array<double, 2> cylinderParams(const Vec3& p) {
  // An angle in 0..pi/2 for points on the quarter; atan2 handles x = 0 at the far end.
  const double angle = std::atan2(p[1], p[0]);
  double lo = 0, hi = kLength;
  // 80 halvings shrink the bracket by 2^-80, far below double spacing, so t comes out to full
  // precision.
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    const Vec3 q = cylinderAt(mid, 0);
    (std::atan2(q[1], q[0]) < angle ? lo : hi) = mid;
  }
  // v follows linearly from the height, inverting z = kHeight * v / kLength.
  return {0.5 * (lo + hi), p[2] / kHeight * kLength};
}

// z = x y over [-1, 1]^2, x along u and y along v.
Vec3 saddleAt(double u, double v) {
  // u in 0..kLength maps to x in -1..1; for example u = kLength / 2 gives x = 0.
  const double x = -1 + 2 * u / kLength, y = -1 + 2 * v / kLength;
  return {x, y, x * y};
}
// Inverse of saddleAt on x and y; z is not needed because the surface is a graph over the plane.
std::array<double, 2> saddleParams(const Vec3& p) { return {(p[0] + 1) / 2 * kLength, (p[1] + 1) / 2 * kLength}; }

struct SurfaceCase {
  const char* name;
  SurfaceRecordNet (*net)();
  Vec3 (*at)(double, double);
  std::array<double, 2> (*params)(const Vec3&);
  double (*offSurface)(const Vec3&);  // distance of a point from the analytic surface
  // Whether the four-corner parameter trim is applied to the net.
  bool trimmed;
  double tol;
  // 0 means no edge-length limit; the length check runs only when it is positive.
  double facetLength;
};

SurfaceRecordNet cylinderNet() { return test::makeQuarterCylinder(kRadius, kHeight, kLength); }
SurfaceRecordNet saddleNet() { return test::makeSaddle(kLength); }
double offCylinder(const Vec3& p) { return std::fabs(std::hypot(p[0], p[1]) - kRadius); }
double offSaddle(const Vec3& p) { return std::fabs(p[2] - p[0] * p[1]); }

void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

class SurfaceWithinTolerance : public ::testing::TestWithParam<SurfaceCase> {};

// Every vertex lies on the surface; the surface at each facet's parameter centroid and edge
// midpoints lies within the tolerance of the facet; no edge is longer than the facet length.
TEST_P(SurfaceWithinTolerance, FacetsFollowTheAnalyticSurface) {
  const SurfaceCase& c = GetParam();
  // A quadrilateral inside the unit parameter square of both nets, with slanted edges.
  const Polygon trim = {{0.1, 0.2}, {0.9, 0.05}, {0.8, 0.9}, {0.2, 0.7}};
  Job job(testing::surfaceObject(
      c.net(), c.trimmed ? std::vector<std::vector<Polygon>>{{trim}} : std::vector<std::vector<Polygon>>{}));
  ASSERT_EQ(facetConvertFile(job.input.c_str(), c.tol, c.facetLength, job.output.c_str()), kFacetConvOk);
  // As quads: the triangle loader's z snap would move the vertices.
  LoadedModel model(job.output, kFacetModelQuads);
  ASSERT_EQ(model.result, kFacetLoadOk);
  const std::vector<Triangle> tris = model.triangles();
  ASSERT_GT(tris.size(), 0u);
  double worst = 0, longest = 0;
  for (const Triangle& t : tris) {
    std::array<double, 2> uv[3];
    for (int k = 0; k < 3; ++k) {
      // Vertices are points on the surface, so they sit on it up to rounding, not merely within
      // tol.
      EXPECT_LE(c.offSurface(t[k]), 1e-9);
      // Parameters are recovered from each vertex, because the loaded model keeps only points.
      uv[k] = c.params(t[k]);
      // Kept pieces reach past the trim by at most a piece: tol in space, tol / 2 in these parameters
      // (the surface moves at least 2 per parameter unit).
      if (c.trimmed) {
        EXPECT_TRUE(insidePolygon(trim, uv[k][0], uv[k][1]) ||
                    distanceToPolygonEdges(trim, uv[k][0], uv[k][1]) <= c.tol / 2);
      }
      longest = std::max(longest, testing::norm(testing::sub(t[k], t[(k + 1) % 3])));
    }
    // Barycentric weights of the centroid and the three edge midpoints; the surface is evaluated
    // at the interpolated parameters, not at the interpolated points.
    const double probes[4][3] = {{1. / 3, 1. / 3, 1. / 3}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
    for (const auto& w : probes) {
      const double u = w[0] * uv[0][0] + w[1] * uv[1][0] + w[2] * uv[2][0];
      const double v = w[0] * uv[0][1] + w[1] * uv[1][1] + w[2] * uv[2][1];
      worst = std::max(worst, distanceToTriangle(c.at(u, v), t));
    }
  }
  // A tiny relative slack covers rounding in the distance computation.
  EXPECT_LE(worst, c.tol * (1 + 1e-9));
  if (c.facetLength > 0) {
    EXPECT_LE(longest, c.facetLength * (1 + 1e-9));
  }
}

// The cylinder at two tolerances, trimmed and not, and with a 0.3 length limit; the saddle adds a
// surface that curves in two directions.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, SurfaceWithinTolerance,
    ::testing::Values(
        SurfaceCase{"cylinder_tol_0_1", cylinderNet, cylinderAt, cylinderParams, offCylinder, false, 0.1, 0},
        SurfaceCase{"cylinder_tol_0_001", cylinderNet, cylinderAt, cylinderParams, offCylinder, false, 0.001, 0},
        SurfaceCase{"trimmed_cylinder_tol_0_1", cylinderNet, cylinderAt, cylinderParams, offCylinder, true, 0.1, 0},
        SurfaceCase{"trimmed_cylinder_tol_0_001", cylinderNet, cylinderAt, cylinderParams, offCylinder, true, 0.001, 0},
        SurfaceCase{"cylinder_facet_length_0_3", cylinderNet, cylinderAt, cylinderParams, offCylinder, false, 0.1, 0.3},
        SurfaceCase{"trimmed_cylinder_facet_length_0_3", cylinderNet, cylinderAt, cylinderParams, offCylinder, true,
                    0.1, 0.3},
        SurfaceCase{"saddle_tol_0_01", saddleNet, saddleAt, saddleParams, offSaddle, false, 0.01, 0}),
    [](const ::testing::TestParamInfo<SurfaceCase>& p) { return std::string(p.param.name); });

// ---- the file written ----

// Read back byte by byte and through both loaders: the count, box and records written.
void fileHoldsTheTrianglesWritten(const std::string& objects, double tol, double facetLength) {
  // One object per case, so the file should hold exactly that record's facets.
  Job job(objects);
  SurfaceRecordList list;
  // Here 1 means the read succeeded; the single object must give exactly one record.
  ASSERT_EQ(surfaceRecordListReadFile(job.input.c_str(), &list), 1);
  ASSERT_EQ(list.records.size(), 1u);
  FacetSettings settings;
  settings.tolerance = tol;
  settings.facetLength = facetLength;
  std::vector<FacetTriangle> written;
  // The core faceting of that record is the reference the file must match in order and in value.
  ASSERT_EQ(surfaceRecordFacets(list.records[0], settings, written), kFacetConvOk);
  ASSERT_EQ(facetConvertFile(job.input.c_str(), tol, facetLength, job.output.c_str()), kFacetConvOk);

  const std::string bytes = readBytes(job.output);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = written.size();
  ASSERT_GT(n, 0u);
  // A 256-byte header plus 98 bytes per facet: 2 flag bytes and four 24-byte points. Worked: 10
  // facets give 256 + 980 = 1236 bytes.
  ASSERT_EQ(bytes.size(), 256 + 98 * n);
  // Header layout checked here: a float 1.0 at 0, the box min at 4 and max at 28, the same pair
  // again at 52 and 76, the box centre at 100, a 4x4 identity of doubles at 124 and the facet
  // count as int32 at 252.
  EXPECT_EQ(readF32LE(b), 1.0f);
  EXPECT_EQ(readI32LE(b + 252), static_cast<std::int32_t>(n));
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const FacetTriangle& t : written)
    for (const auto& p : t.p)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(readF64LE(b + 4 + 8 * a), lo[a]);
    EXPECT_EQ(readF64LE(b + 28 + 8 * a), hi[a]);
    EXPECT_EQ(readF64LE(b + 52 + 8 * a), lo[a]);
    EXPECT_EQ(readF64LE(b + 76 + 8 * a), hi[a]);
    EXPECT_EQ(readF64LE(b + 100 + 8 * a), 0.5 * (lo[a] + hi[a]));
  }
  // i / 4 == i % 4 picks the diagonal of the 4x4 matrix stored row by row: i = 0, 5, 10 and 15.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(readF64LE(b + 124 + 8 * i), i / 4 == i % 4 ? 1.0 : 0.0) << i;
  for (std::size_t k = 0; k < n; ++k) {
    // Record k starts after the header, at 256 + 98k.
    const unsigned char* r = b + 256 + 98 * k;
    // Both flag bytes are zero.
    EXPECT_EQ(r[0] | r[1], 0);
    // Each triangle is written as a quad whose fourth corner repeats the third, hence min(c, 2);
    // values must be bit-equal to the core's.
    for (int c = 0; c < 4; ++c)
      for (int a = 0; a < 3; ++a)
        ASSERT_EQ(readF64LE(r + 2 + 24 * c + 8 * a), written[k].p[std::min(c, 2)][a]) << k << " " << c;
  }

  LoadedModel quads(job.output, kFacetModelQuads);
  ASSERT_EQ(quads.result, kFacetLoadOk);
  EXPECT_EQ(quads.count(), static_cast<std::int32_t>(n));
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(quads.m.boxMin[a], lo[a]);
    EXPECT_EQ(quads.m.boxMax[a], hi[a]);
  }
  // The loader orders the facets by their top: compare as sorted lists.
  std::vector<Triangle> expected, loaded = quads.triangles();
  for (const FacetTriangle& t : written)
    expected.push_back({Vec3{t.p[0][0], t.p[0][1], t.p[0][2]}, Vec3{t.p[1][0], t.p[1][1], t.p[1][2]},
                        Vec3{t.p[2][0], t.p[2][1], t.p[2][2]}});
  std::sort(expected.begin(), expected.end());
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, expected);

  // The triangle loader must also accept the file and agree on the count; its vertices are not
  // compared.
  LoadedModel triangles(job.output, kFacetModelTriangles);
  ASSERT_EQ(triangles.result, kFacetLoadOk);
  EXPECT_EQ(triangles.count(), static_cast<std::int32_t>(n));
}

TEST(FacetConverter, FileHoldsTheTrianglesWritten) {
  struct Case {
    const char* name;
    std::string objects;
    double tol, facetLength;
  };
  // The second writes records in several blocks, each encoded in pieces.
  const Case cases[] = {
      {"trimmed cylinder", testing::surfaceObject(cylinderNet(), {{{{0.1, 0.2}, {0.9, 0.05}, {0.8, 0.9}}}}), 0.05, 0.0},
      {"plane of many facets", testing::surfaceObject(plane10()), 0.05, 0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileHoldsTheTrianglesWritten(c.objects, c.tol, c.facetLength);
  }
}

// ---- results ----

struct ResultCase {
  const char* name;
  std::string objects;  // after the header; "-" for no input file, "!" for a file that is no exchange file
  double tol;
  double facetLength;
  int result;
  // Facet ceiling passed to the converter; the default is the library's own ceiling.
  std::size_t maxFacets = kFacetConvMaxFacets;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

SurfaceRecordNet withOrder31() {
  // Points are laid flat at x = i, y = j, z = 0; the case expects the order of 31 to be refused.
  SurfaceRecordNet n = test::makeNet(31, 2, 31, 2, 1.0);
  for (int i = 0; i < 31; ++i)
    for (int j = 0; j < 2; ++j) test::setPoint(n, i, j, i, j, 0);
  return n;
}
SurfaceRecordNet withDecreasingKnots() {
  SurfaceRecordNet n = test::makeNet(2, 2, 3, 2, 1.0);
  // 0.7 followed by 0.4 makes the knot vector decrease.
  n.knotsU = {0, 0, 0.7, 0.4, 1};
  return n;
}
SurfaceRecordNet withZeroWeight() {
  SurfaceRecordNet n = cylinderNet();
  // Puts a zero weight into the rational net.
  n.weights[2] = 0.0;
  return n;
}
SurfaceRecordNet withEmptyDomain() {
  SurfaceRecordNet n = plane10();
  // All v knots are equal, so the v parameter span is zero.
  n.knotsV = {3, 3, 3, 3};
  return n;
}

class ConversionResults : public ::testing::TestWithParam<ResultCase> {};

// Every failure gives its code and writes nothing: no output, no temporary file.
TEST_P(ConversionResults, FailuresWriteNothing) {
  const ResultCase& c = GetParam();
  // The marker cases start from an empty object list; their input is then removed or overwritten
  // below.
  Job job(c.objects == "-" || c.objects == "!" ? "" : c.objects);
  if (c.objects == "-") fs::remove(job.input);
  if (c.objects == "!") job.dir.write("in.tqd", "solid not an exchange file\n");
  EXPECT_EQ(facetConvertFile(job.input.c_str(), c.tol, c.facetLength, job.output.c_str(), c.maxFacets), c.result);
  EXPECT_FALSE(job.outputExists());
  // Only the input remains, or nothing when the input was removed: a failure leaves no output and
  // no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(job.dir.path), fs::directory_iterator()), c.objects == "-" ? 0 : 1);
}

// An untrimmed plane object, reused by the cases that vary only the tolerance or the facet length.
const std::string kPlane = testing::surfaceObject(plane10());
const double kNaN = std::nan("");

// Cases grouped by result code: unreadable files give bad input, nothing kept gives no facets,
// invalid nets or settings give bad surface, and settings that are too fine for a ceiling of 5000
// give too many. Worked: a facet length of 1e-6 on the 10 by 10 plane needs on the order of (10 /
// 1e-6)^2 = 1e14 squares.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionResults,
    ::testing::Values(
        ResultCase{"no_input", "-", 0.1, 0, kFacetConvBadInput},
        ResultCase{"not_an_exchange_file", "!", 0.1, 0, kFacetConvBadInput},
        ResultCase{"object_cut_short", kPlane.substr(0, kPlane.size() / 2), 0.1, 0, kFacetConvBadInput},
        ResultCase{"trim_loop_of_two_points", testing::surfaceObject(plane10(), {{{{1, 1}, {5, 5}}}}), 0.1, 0,
                   kFacetConvBadInput},
        ResultCase{"no_surface", "", 0.1, 0, kFacetConvNoFacets},
        ResultCase{"trim_outside_the_domain", testing::surfaceObject(plane10(), {{square(20, 30)}}), 0.1, 0,
                   kFacetConvNoFacets},
        ResultCase{"order_31", testing::surfaceObject(withOrder31()), 0.1, 0, kFacetConvBadSurface},
        ResultCase{"decreasing_knots", testing::surfaceObject(withDecreasingKnots()), 0.1, 0, kFacetConvBadSurface},
        ResultCase{"zero_weight", testing::surfaceObject(withZeroWeight()), 0.1, 0, kFacetConvBadSurface},
        ResultCase{"empty_domain", testing::surfaceObject(withEmptyDomain()), 0.1, 0, kFacetConvBadSurface},
        ResultCase{"tolerance_zero", kPlane, 0.0, 0, kFacetConvBadSurface},
        ResultCase{"tolerance_negative", kPlane, -0.1, 0, kFacetConvBadSurface},
        ResultCase{"tolerance_nan", kPlane, kNaN, 0, kFacetConvBadSurface},
        ResultCase{"tolerance_infinite", kPlane, HUGE_VAL, 0, kFacetConvBadSurface},
        ResultCase{"facet_length_nan", kPlane, 0.1, kNaN, kFacetConvBadSurface},
        ResultCase{"facet_length_past_the_ceiling", kPlane, 0.1, 1e-6, kFacetConvTooMany, 5000},
        ResultCase{"tolerance_past_the_ceiling", testing::surfaceObject(cylinderNet()), 1e-14, 0, kFacetConvTooMany,
                   5000},
        ResultCase{"trim_tolerance_past_the_ceiling", testing::surfaceObject(plane10(), {{circle(5, 5, 3.5, 40)}}),
                   1e-9, 0, kFacetConvTooMany, 5000}),
    [](const ::testing::TestParamInfo<ResultCase>& p) { return std::string(p.param.name); });

// Two identical cylinders give twice one count, so the total is even and the ceiling must count
// across surfaces, not per surface.
TEST(FacetConverter, CeilingCountsEveryFacetOfTheFile) {
  Job job(testing::surfaceObject(cylinderNet()) + testing::surfaceObject(cylinderNet()));
  ASSERT_EQ(facetConvertFile(job.input.c_str(), 0.01, 0.0, job.output.c_str()), kFacetConvOk);
  LoadedModel model(job.output, kFacetModelQuads);
  const auto both = static_cast<std::size_t>(model.count());
  ASSERT_EQ(both % 2, 0u);
  // The first run's output is removed, so onlyInput can show that the failing run leaves nothing.
  fs::remove(job.output);
  // One below the total fails and the total itself succeeds: the ceiling is the largest count
  // allowed.
  EXPECT_EQ(facetConvertFile(job.input.c_str(), 0.01, 0.0, job.output.c_str(), both - 1), kFacetConvTooMany);
  EXPECT_TRUE(job.onlyInput());
  EXPECT_EQ(facetConvertFile(job.input.c_str(), 0.01, 0.0, job.output.c_str(), both), kFacetConvOk);
}

// The surfaces are faceted side by side, the ceiling still counts them in order: for every ceiling, at one
// thread and at six, the result is the one that faceting them one after the other gives, a bad surface
// behind the others included. In the second file the first plane keeps a corner of a grid refined over all
// of it: side by side, the surfaces ask the ceiling for more than they keep, and some are faceted again.
TEST(FacetConverter, CeilingActsAsIfSurfacesCameInOrder) {
  struct Case {
    const char* name;
    std::string objects;
    double tol, facetLength;
  };
  const std::string bad = testing::surfaceObject(withOrder31());
  const Case cases[] = {
      {"mixed",
       testing::surfaceObject(plane10()) + testing::surfaceObject(cylinderNet()) +
           testing::surfaceObject(cylinderNet(), {{{{0.1, 0.2}, {0.9, 0.05}, {0.8, 0.9}}}}) +
           testing::surfaceObject(plane10(), {{circle(5, 5, 3.5, 40)}}) + bad,
       0.02, 0.0},
      {"corner kept", testing::surfaceObject(plane10(), {{square(1, 3)}}) + kPlane + kPlane + bad, 0.02, 0.6},
  };
  // The thread count is global OpenMP state; it is restored after the cases.
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(c.objects);
    SurfaceRecordList list;
    ASSERT_EQ(surfaceRecordListReadFile(job.input.c_str(), &list), 1);
    FacetSettings settings;
    settings.tolerance = c.tol;
    settings.facetLength = c.facetLength;
    // Reference result: facets the records one by one, passing the running total in madeBefore so
    // that each call checks the same ceiling, and stops at the first failing record.
    const auto inOrder = [&](std::size_t ceiling) {
      FacetSettings s = settings;
      s.maxFacets = ceiling;
      for (const SurfaceRecord& record : list.records) {
        std::vector<FacetTriangle> out;
        if (const int rc = surfaceRecordFacets(record, s, out); rc != kFacetConvOk) return rc;
        s.madeBefore += out.size();
      }
      return kFacetConvOk;
    };
    // Ceilings about the counts before and after each good surface.
    std::vector<std::size_t> ceilings = {0, 1};
    std::size_t before = 0;
    // Covers every record but the last, which is the bad one in both files. Worked: a first
    // surface of 100 facets adds the ceilings 50, 99 and 100.
    for (std::size_t k = 0; k + 1 < list.records.size(); ++k) {
      std::vector<FacetTriangle> out;
      ASSERT_EQ(surfaceRecordFacets(list.records[k], settings, out), kFacetConvOk);
      ASSERT_GT(out.size(), 0u);
      for (const std::size_t at : {before + out.size() / 2, before + out.size() - 1, before + out.size()})
        ceilings.push_back(at);
      before += out.size();
    }
    // No ceiling here exceeds the good surfaces' total and the bad surface comes last, so every
    // run fails and no output may appear.
    for (const std::size_t ceiling : ceilings) {
      const int expected = inOrder(ceiling);
      for (const int threads : {1, 6}) {
        // One thread and six must both give the in-order result.
        omp_set_num_threads(threads);
        EXPECT_EQ(facetConvertFile(job.input.c_str(), c.tol, c.facetLength, job.output.c_str(), ceiling), expected)
            << "ceiling " << ceiling << ", " << threads << " threads";
        EXPECT_FALSE(job.outputExists());
      }
    }
    // With a ceiling equal to the good surfaces' total, every good surface fits and the bad one
    // decides the result.
    EXPECT_EQ(inOrder(before), kFacetConvBadSurface);
  }
  omp_set_num_threads(saved);
}

// The grid of a surface is refined side by side: the file is the same byte for byte at one thread and
// at six, trimmed or not, one surface or two, with or without a facet length.
TEST(FacetConverter, FileIsTheSameAtEveryThreadCount) {
  struct Case {
    const char* name;
    std::string objects;
    double tol, facetLength;
  };
  const Case cases[] = {
      {"trimmed cylinder", testing::surfaceObject(cylinderNet(), {{{{0.1, 0.2}, {0.9, 0.05}, {0.8, 0.9}}}}), 0.01, 0.1},
      {"two cylinders", testing::surfaceObject(cylinderNet()) + testing::surfaceObject(cylinderNet()), 0.01, 0.15},
      {"plane by length", testing::surfaceObject(plane10()), 0.01, 0.3},
  };
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(c.objects);
    // Bytes of the one-thread run and of the six-thread run.
    std::string bytes[2];
    for (int run = 0; run < 2; ++run) {
      omp_set_num_threads(run == 0 ? 1 : 6);
      ASSERT_EQ(facetConvertFile(job.input.c_str(), c.tol, c.facetLength, job.output.c_str()), kFacetConvOk);
      bytes[run] = readBytes(job.output);
      // Removed so the next run writes a fresh file.
      fs::remove(job.output);
    }
    EXPECT_GT(bytes[0].size(), 256u + 98u * 1000u) << "enough facets for the points and cells to be split";
    EXPECT_EQ(bytes[0], bytes[1]);
  }
  omp_set_num_threads(saved);
}

TEST(FacetConverter, UnwritableOutputLeavesNothing) {
  Job job(kPlane);
  // A parent folder that does not exist cannot be written.
  const std::string into = (job.dir.path / "no_such_folder" / "out.3df").string();
  EXPECT_EQ(facetConvertFile(job.input.c_str(), 0.1, 0.0, into.c_str()), kFacetConvNoOutput);
  // An empty output name is refused the same way.
  EXPECT_EQ(facetConvertFile(job.input.c_str(), 0.1, 0.0, ""), kFacetConvNoOutput);
  // A folder in the output's place: the temporary file is written, the rename fails and it goes.
  fs::create_directory(job.output);
  // The child keeps the folder non-empty, so the rename cannot replace it.
  fs::create_directory(job.output + "/keep");
  EXPECT_EQ(facetConvertFile(job.input.c_str(), 0.1, 0.0, job.output.c_str()), kFacetConvNoOutput);
  // Only the input and the folder remain, so the temporary file was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(job.dir.path), fs::directory_iterator()), 2);
}

// An older, longer output is replaced whole by a conversion and left as it was by a failed one.
TEST(FacetConverter, OldOutputIsReplacedOrKept) {
  Job fresh(kPlane);
  ASSERT_EQ(facetConvertFile(fresh.input.c_str(), 0.1, 0.0, fresh.output.c_str()), kFacetConvOk);
  const std::string expected = readBytes(fresh.output);
  // Filler three times longer than a good output plus 17 bytes, so a leftover tail from writing in
  // place would show.
  const std::string old(expected.size() * 3 + 17, '\xab');
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed conversion" : "conversion");
    // An empty object list fails with no facets, which leaves the old output in place to be
    // checked.
    Job job(fails ? std::string("") : kPlane);
    job.dir.write("out.3df", old);
    EXPECT_EQ(facetConvertFile(job.input.c_str(), 0.1, 0.0, job.output.c_str()),
              fails ? kFacetConvNoFacets : kFacetConvOk);
    EXPECT_EQ(readBytes(job.output), fails ? old : expected);
    // Input and output only: no temporary file is left in either case.
    EXPECT_EQ(std::distance(fs::directory_iterator(job.dir.path), fs::directory_iterator()), 2);
  }
}

// Truncated and mutated files: a negative result or a file that loads; never a crash.
TEST(FacetConverter, HostileInputGivesAResultOrAValidFile) {
  const std::string good = testing::kExchangeHeader +
                           testing::surfaceObject(cylinderNet(), {{{{0.1, 0.2}, {0.9, 0.05}, {0.8, 0.9}}}}) +
                           testing::surfaceObject(plane10(), {{square(1, 9), square(3, 7)}});
  testing::ScratchDir dir;
  const std::string out = (dir.path / "out.3df").string();
  // A fixed seed keeps the mutations the same on every run; it is printed with each failure so a
  // case can be replayed.
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  int converted = 0, refused = 0;
  // Each check rewrites the input and removes the old output, so an output found afterwards can
  // only come from this run.
  auto check = [&](const std::string& bytes, const std::string& what) {
    const std::string in = dir.write("in.tqd", bytes);
    fs::remove(out);
    // A ceiling of 200000 bounds the work that a mutated number could ask for.
    const int r = facetConvertFile(in.c_str(), 0.05, 0.0, out.c_str(), 200000);
    if (r == kFacetConvOk) {
      ++converted;
      LoadedModel model(out, kFacetModelQuads);
      EXPECT_EQ(model.result, kFacetLoadOk) << what << " (seed " << seed << ")";
    } else {
      ++refused;
      // Failures are negative codes.
      EXPECT_LT(r, 0) << what;
      EXPECT_FALSE(fs::exists(out)) << what;
    }
  };
  // About 60 prefixes of the file, the empty one first; the step 1 + size / 60 stays positive for
  // any size.
  for (std::size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 60) check(good.substr(0, cut), "cut");
  // Characters that form numbers, brackets, separators and blanks, plus a control byte and a high
  // byte; sizeof - 1 drops the terminating NUL.
  const char alphabet[] = "0123456789.-+e[]()/{}xyzhoLPn \n\t\x01\xff";
  for (int round = 0; round < 120; ++round) {
    std::string bytes = good;
    // 1 to 4 single-byte replacements at random positions.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = alphabet[rng() % (sizeof alphabet - 1)];
    check(bytes, "round " + std::to_string(round));
  }
  // Both outcomes must occur, showing that the mutations neither all break the file nor all leave
  // it harmless.
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
}

// ---- through the modules ----

class ModuleTest : public ::testing::Test {
 protected:
  // Declared first so it is built before out_ and direct_, whose initializers read its path;
  // members initialize in declaration order.
  testing::ScratchDir dir_;
  std::string out_ = (dir_.path / "module.3df").string();
  std::string direct_ = (dir_.path / "direct.3df").string();
};

TEST_F(ModuleTest, BothModulesWriteWhatTheCoreWrites) {
  // The module is loaded at run time as a shared library from the build's output folder.
  platform::LibraryHandle lib = platform::libraryLoad(KX_OUT_DIR "/tqd3dfmt.dll");
  ASSERT_NE(lib, nullptr) << platform::libraryError();
  auto entry3 = reinterpret_cast<KxFacetTqdFile3Fn>(platform::librarySymbol(lib, facetconv_abi::kEntry3Name));
  ASSERT_NE(entry3, nullptr);
  EXPECT_EQ(platform::librarySymbol(lib, facetconv_abi::kEntryName), nullptr);  // each exports only its entry
  // A configuration path that does not exist and a facet length of 0.5 still convert; the result
  // must equal a direct conversion with the same tolerance and length.
  EXPECT_EQ(entry3(kTwoFaces.c_str(), 0.02, "no/such/zrfctr.cfg", 0.5, out_.c_str(), facetconv_abi::kFacetConvMode, 0),
            0);
  // The library is freed before the outputs are read; only the files matter from here on.
  platform::libraryFree(lib);
  ASSERT_EQ(facetConvertFile(kTwoFaces.c_str(), 0.02, 0.5, direct_.c_str()), kFacetConvOk);
  EXPECT_EQ(readBytes(out_), readBytes(direct_));
  LoadedModel model(out_, kFacetModelQuads);
  EXPECT_EQ(model.result, kFacetLoadOk);

  fs::remove(out_);
  fs::remove(direct_);
  // The second module goes through convertTqdToFacetFile with the output folder; its file must
  // equal a direct conversion at tolerance 0.02 with no facet length.
  ASSERT_EQ(convertTqdToFacetFile(kTwoFaces.c_str(), out_.c_str(), KX_OUT_DIR, 0.02), 0);
  ASSERT_EQ(facetConvertFile(kTwoFaces.c_str(), 0.02, 0.0, direct_.c_str()), kFacetConvOk);
  EXPECT_EQ(readBytes(out_), readBytes(direct_));
}

TEST_F(ModuleTest, FailuresThroughTheModuleLeaveNoFile) {
  Job order31(testing::surfaceObject(withOrder31()));
  const std::string missing = (dir_.path / "missing.tqd").string();
  // A missing input and an order-31 surface must both fail through the module without leaving the
  // output.
  for (const std::string& in : {missing, order31.input}) {
    SCOPED_TRACE(in);
    EXPECT_LT(convertTqdToFacetFile(in.c_str(), out_.c_str(), KX_OUT_DIR, 0.02), 0);
    EXPECT_FALSE(fs::exists(out_));
  }
  // The core's result code comes through the module unchanged.
  EXPECT_EQ(convertTqdToFacetFile(order31.input.c_str(), out_.c_str(), KX_OUT_DIR, 0.02), kFacetConvBadSurface);
}

// The sample blade of examples/ converts with its unit configurations beside it.
TEST_F(ModuleTest, ExampleBladeConverts) {
  const std::string blade = KX_SOURCE_DIR "/examples/blade.tqd";
  // Both unit configurations must exist beside the sample.
  for (const char* unit : {"metric.cfg", "inch.cfg"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(KX_SOURCE_DIR) / "examples" / "cfg" / unit / "zrfctr.cfg")) << unit;
  platform::LibraryHandle lib = platform::libraryLoad(KX_OUT_DIR "/tqd3dfmt.dll");
  ASSERT_NE(lib, nullptr);
  auto entry3 = reinterpret_cast<KxFacetTqdFile3Fn>(platform::librarySymbol(lib, facetconv_abi::kEntry3Name));
  ASSERT_NE(entry3, nullptr);
  const std::string cfg = KX_SOURCE_DIR "/examples/cfg/metric.cfg/zrfctr.cfg";
  // Converted with the metric configuration at tolerance 0.01 and facet length 2.0.
  EXPECT_EQ(entry3(blade.c_str(), 0.01, cfg.c_str(), 2.0, out_.c_str(), facetconv_abi::kFacetConvMode, 0), 0);
  platform::libraryFree(lib);
  LoadedModel model(out_, kFacetModelQuads);
  ASSERT_EQ(model.result, kFacetLoadOk);
  // More than 100 facets shows the blade produced a full model.
  EXPECT_GT(model.count(), 100);
}

}  // namespace
}  // namespace kx
