/*
 * Tests building kx_SD3_nrb surfaces from grids and records, writing them as text, and reading
 * them back. Surfaces come from the grid-interpolation constructor, from setUpNet with stored
 * control points, or from a SurfaceRecord. write and writeFile turn them into text, and readFile
 * and surfaceRecordListReadFile turn that text back into surfaces or records. Round trips compare
 * knots, control points, evaluated points, trim classifications and loop areas. Written text read
 * a second time must write the same text again, including for malformed and randomly mutated trim
 * loops.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "model/nurbs_surface.h"
#include "model/surface_record_reader.h"
#include "region/region_node.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

std::string tempPath(const std::string& name) {
  // The process id in the name keeps concurrent test processes that share TempDir from overwriting
  // each other's files.
  return ::testing::TempDir() + "nurbs_io_" + name + "_" + std::to_string(::getpid());
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Text written by write() into a temporary stream, and the result.
std::string written(kx_SD3_nrb& s, int* result, bool untrimmed = false) {
  // The writer needs a FILE*. The tmpfile is written, rewound and read back byte by byte, so the
  // text is exactly what was written, even when the write is refused.
  std::FILE* f = std::tmpfile();
  *result = untrimmed ? s.writeUntrimmed(f) : s.write(f);
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

// Point in knot parameters.
bool pointAt(kx_SD3_nrb& s, double u, double v, double* out) {
  const double knot[2] = {u, v};
  double span[2];
  // evaluateAt takes span parameters, so the knot point is converted first; a non-zero status from
  // either step gives false.
  if (s.knotToSpanParameters(knot, 0, span, nullptr) != 0) return false;
  EvalRequest r;
  if (s.evaluateAt(r, kEvalPoint, 0, span) != 0) return false;
  for (int k = 0; k < 3; ++k) out[k] = r.result(1, 3)[k];
  return true;
}

// A bicubic 4 x 4 net with implicit knots: point (i, j) = (i, j, i * j), weight 1 + (i + j) / 4.
std::unique_ptr<kx_SD3_nrb> bicubic(bool rational) {
  auto s = std::make_unique<kx_SD3_nrb>();
  // Four points of degree 3 in each direction make one span with eight clamped knots, written as
  // four 0s and four 1s.
  const DirectionDescriptor d{4, 3, 0, 0, 0};
  EXPECT_EQ(s->setUpNet(rational ? 1u : 0u, d, d), 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double w = rational ? 1.0 + (i + j) / 4.0 : 1.0;
      // Stored points are homogeneous, with coordinates multiplied by the weight; point (3, 2) has
      // weight 1 + 5 / 4 = 2.25.
      const double p[4] = {i * w, j * w, i * j * w, w};
      EXPECT_EQ(s->setStoredControlPoint(i, j, p), 0);
    }
  return s;
}

RegionHandle* regionOf(const std::vector<std::vector<double>>& polygons) {
  std::vector<const double*> p;
  std::vector<int> n;
  for (const auto& poly : polygons) {
    p.push_back(poly.data());
    // Each polygon is a flat x, y list, so it has half as many points as values.
    n.push_back(static_cast<int>(poly.size() / 2));
  }
  int status = 0;
  // The status is ignored. release leaves the region owned by no smart pointer, and the callers
  // hand it to attachTrimRegion.
  return trimRegionFromPolygons(p.data(), n.data(), static_cast<int>(p.size()), &status).release();
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  // Searching again from at + 1 also counts overlapping matches.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// --- grid constructor ------------------------------------------------------------------------------

TEST(NurbsSurfaceGrid, PassesThroughEveryPointOfANonSquareGrid) {
  // Rows of evenly spaced points on z = x y / 10: every parameterisation is uniform here.
  const int m = 3, n = 5;
  // Point (i, j) sits at index i * n + j, so there are m rows of n points, and row i lies at y =
  // 2i.
  std::vector<double> x, y, z;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      x.push_back(j);
      y.push_back(2.0 * i);
      z.push_back(0.2 * i * j);
    }
  const double* grid[3] = {x.data(), y.data(), z.data()};
  const std::int32_t methods[2] = {1, 1}, ends[4] = {0, 0, 0, 0};
  int status = -9;
  kx_SD3_nrb s(grid, 3, m, n, methods, ends, &status);
  ASSERT_EQ(status, 0);
  // With end conditions 0 each direction has two control points more than data points: n + 2 = 7
  // along u and m + 2 = 5 along v.
  EXPECT_EQ(s.extendedCountU(), n + 2);  // u runs along a row
  EXPECT_EQ(s.extendedCountV(), m + 2);
  const double u0 = s.knotValueU(0), u1 = s.knotValueU(s.knotCountU() - 1);
  const double v0 = s.knotValueV(0), v1 = s.knotValueV(s.knotCountV() - 1);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      double p[3];
      // Neighbouring points are equally far apart along rows and along columns. Chord-length
      // parameters are therefore the uniform fractions j / (n - 1) and i / (m - 1) of the knot
      // range.
      ASSERT_TRUE(pointAt(s, u0 + (u1 - u0) * j / (n - 1), v0 + (v1 - v0) * i / (m - 1), p));
      const auto k = static_cast<std::size_t>(i * n + j);
      EXPECT_NEAR(p[0], x[k], 1e-9) << i << "," << j;
      EXPECT_NEAR(p[1], y[k], 1e-9) << i << "," << j;
      EXPECT_NEAR(p[2], z[k], 1e-9) << i << "," << j;
    }
}

TEST(NurbsSurfaceGrid, ClosedRowsWithinTheToleranceOnly) {
  struct Case {
    const char* name;
    double gap;
    bool closed;
  };
  // 5e-7 must count as closed and 1e-5 as open, so the closure tolerance lies between the two.
  for (const Case& c : {Case{"closed", 5e-7, true}, Case{"gap 1e-5", 1e-5, false}}) {
    const int m = 5, n = 8;
    std::vector<double> x, y, z;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        // j % (n - 1) gives the last column angle 0, the same point as the first, so every row
        // closes; only the last point of row 2 is moved by gap.
        const double a = 2.0 * kPi * (j % (n - 1)) / (n - 1);
        x.push_back(std::cos(a) + (i == 2 && j == n - 1 ? c.gap : 0.0));
        y.push_back(std::sin(a));
        z.push_back(i);
      }
    const double* grid[3] = {x.data(), y.data(), z.data()};
    const std::int32_t methods[2] = {1, 1}, ends[4] = {0, 0, 0, 0};
    int status = -9;
    kx_SD3_nrb s(grid, 3, m, n, methods, ends, &status);
    ASSERT_EQ(status, 0) << c.name;
    // A closed direction has unclamped knots; an open one repeats its first knot.
    EXPECT_EQ(s.knotValueU(0) < s.knotValueU(s.degreeU), c.closed) << c.name;
    // The rows lie at different z, so v never closes and its first knot is repeated in both cases.
    EXPECT_EQ(s.knotValueV(0), s.knotValueV(s.degreeV)) << c.name;
  }
}

TEST(NurbsSurfaceGrid, StatusOfBadGrids) {
  // Arrays of twelve values fit grids up to 3 x 4, and ramp makes x and z differ from point to
  // point.
  const std::vector<double> a(12, 1.0), zero(12, 0.0), ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::int32_t methods[2] = {1, 1}, ends[4] = {0, 0, 0, 0};
  struct Case {
    const char* name;
    int dim, m, n;
    bool zeroWeight;
    int status;
  };
  // Fewer than two rows or columns, dimension 2 and a zero weight give -1. No rows or dimension 5
  // give 1, and dimension 4 reads the fourth array as weights.
  for (const Case& c :
       {Case{"m 1", 3, 1, 4, false, -1}, Case{"n 1", 3, 4, 1, false, -1}, Case{"m 0", 3, 0, 4, false, 1},
        Case{"dim 5", 5, 3, 4, false, 1}, Case{"dim 2", 2, 3, 4, false, -1}, Case{"zero weight", 4, 3, 4, true, -1},
        Case{"weights", 4, 3, 4, false, 0}}) {
    const double* grid[5] = {ramp.data(), a.data(), ramp.data(), c.zeroWeight ? zero.data() : a.data(), a.data()};
    int status = -9;
    kx_SD3_nrb s(grid, c.dim, c.m, c.n, methods, ends, &status);
    EXPECT_EQ(status, c.status) << c.name;
    // A refused grid leaves no buffer and no extended count.
    if (status != 0) {
      EXPECT_EQ(s.getBuffer(1), nullptr) << c.name;
      EXPECT_EQ(s.extendedCountU(), 0) << c.name;
    }
  }
}

// A point repeated in every row: chord-length parameters make the row system singular and the grid is
// refused; uniform parameters interpolate it.
TEST(NurbsSurfaceGrid, RepeatedPointInTheRowsIsRefusedUnderChordLengths) {
  // Points 1 and 2 of each row coincide, so one chord has length 0 and two chord-length parameters
  // are equal.
  const double row[5] = {0, 1, 1, 2, 3};
  const int m = 3, n = 5;
  std::vector<double> x, y, z;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      x.push_back(row[j]);
      y.push_back(i);
      z.push_back(0.5 * i);
    }
  const double* grid[3] = {x.data(), y.data(), z.data()};
  const std::int32_t ends[4] = {0, 0, 0, 0};
  for (const std::int32_t method : {0, 1}) {
    const std::int32_t methods[2] = {method, 0};  // across the rows uniform: only the rows decide
    int status = -9;
    kx_SD3_nrb s(grid, 3, m, n, methods, ends, &status);
    EXPECT_EQ(status, method == 0 ? 0 : -1) << "method " << method;
    if (status != 0) {
      EXPECT_EQ(s.getBuffer(1), nullptr);
      EXPECT_EQ(s.extendedCountU(), 0);
    }
  }
}

// --- writer ---------------------------------------------------------------------------------------

TEST(NurbsSurfaceWrite, BicubicWithImplicitKnots) {
  auto s = bicubic(false);
  int r = 0;
  const std::string text = written(*s, &r);
  // write returns the number of control points written, 16 for this net.
  EXPECT_EQ(r, 16);
  // The expected text is a header block, then two knot blocks of eight knots each, then one oPset
  // per u index i holding the points (i, j, i * j) at eight decimals.
  std::string want = "oBsplSrf\n(\n  order[4/4]\n  rational[false]\n  trimmed[false]\n  offset[0]\n  nco[4]\n)\n{\n";
  for (char dir : {'U', 'V'}) {
    want += std::string("  oKnots[") + dir + "]( nco[8] )\n  {\n    vmultiplicity(1)\n";
    for (int k = 0; k < 8; ++k) want += k < 4 ? "    vknot(0.00000000)\n" : "    vknot(1.00000000)\n";
    want += "  }\n";
  }
  for (int i = 0; i < 4; ++i) {
    want += "  oPset[" + std::to_string(i) + "]( nco[4] )\n  {\n";
    for (int j = 0; j < 4; ++j)
      want += "    oP( x[" + std::to_string(i) + ".00000000] y[" + std::to_string(j) + ".00000000] z[" +
              std::to_string(i * j) + ".00000000] )\n";
    want += "  }\n";
  }
  want += "}\n";
  EXPECT_EQ(text, want);
}

TEST(NurbsSurfaceWrite, RationalPointsAreDividedByTheirWeight) {
  auto s = bicubic(true);
  int r = 0;
  const std::string text = written(*s, &r);
  EXPECT_EQ(r, 16);
  EXPECT_NE(text.find("  rational[true]\n"), std::string::npos);
  EXPECT_EQ(countOf(text, " h["), 16);
  // Point (3, 2): weight 2.25, written as it lies in space.
  EXPECT_NE(text.find("    oP( x[3.00000000] y[2.00000000] z[6.00000000] h[2.25000000] )\n"), std::string::npos);
}

// Fixed notation as std::to_chars gives it: the writer's numbers are byte for byte the same whatever
// the host's locale, for hostile magnitudes, signed zeros and values that round at the last decimal.
class NurbsSurfaceWriteLocale : public testing::CommaLocaleTest {};

// Eight decimals in fixed notation exactly as std::to_chars writes them, which does not depend on
// the locale.
std::string toCharsFixed(double value, int decimals) {
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buffer, r.ptr);
}

TEST_F(NurbsSurfaceWriteLocale, NumbersAreFixedDecimalsAsToCharsWritesThem) {
  std::mt19937 rng(71);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 15);
  // Signed zeros, values on the rounding edge of the eighth decimal, and very large and very small
  // magnitudes.
  const double special[] = {-0.0,        0.0,    0.000000005, -0.000000005,
                            0.123456785, 2.5e-9, 1e15 + 0.5,  -123456789.987654321};
  auto s = std::make_unique<kx_SD3_nrb>();
  const DirectionDescriptor d{4, 3, 0, 0, 0};
  ASSERT_EQ(s->setUpNet(1u, d, d), 0);
  int k = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j, ++k) {
      const double w = 0.25 + std::fabs(mantissa(rng));
      double p[4];
      // The first eight points take x from special; the other coordinates are random, with
      // exponents from -12 to 15.
      for (int c = 0; c < 3; ++c) p[c] = k < 8 && c == 0 ? special[k] : mantissa(rng) * std::pow(10.0, exponent(rng));
      for (int c = 0; c < 3; ++c) p[c] *= w;
      p[3] = w;
      ASSERT_EQ(s->setStoredControlPoint(i, j, p), 0);
    }
  int r = 0;
  const std::string text = written(*s, &r);
  ASSERT_EQ(r, 16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double p[4];
      // The expected line divides the values read back by controlPoint instead of using special[],
      // because multiplying by w and dividing again need not return the same double.
      ASSERT_EQ(s->controlPoint(i, j, p), 0);
      const std::string line = "    oP( x[" + toCharsFixed(p[0] / p[3], 8) + "] y[" + toCharsFixed(p[1] / p[3], 8) +
                               "] z[" + toCharsFixed(p[2] / p[3], 8) + "] h[" + toCharsFixed(p[3], 8) + "] )\n";
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
  // No comma appears anywhere, so the fixture's comma-decimal locale never reached the numbers.
  EXPECT_EQ(text.find(','), std::string::npos);
}

TEST(NurbsSurfaceWrite, TrimObjectsAndRegionKinds) {
  auto s = bicubic(false);
  // A square and a triangle form one face with two contours of 4 and 3 points.
  s->attachTrimRegion(regionOf({{0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9}, {0.4, 0.4, 0.4, 0.6, 0.6, 0.5}}));
  int r = 0;
  std::string text = written(*s, &r);
  EXPECT_EQ(r, 16);
  EXPECT_NE(text.find("  trimmed[true]\n"), std::string::npos);
  EXPECT_NE(text.find("  oTrim[0]\n  (\n    type[surface]\n    nco[2]\n  )\n  {\n    oContour[0]( nco[4] )\n"),
            std::string::npos);
  EXPECT_NE(text.find("    oContour[1]( nco[3] )\n"), std::string::npos);
  // There is one oL per edge of a closed contour: 4 + 3 = 7.
  EXPECT_EQ(countOf(text, "oL("), 7);
  EXPECT_EQ(countOf(text, "oTrim["), 1);

  // Untrimmed writing leaves the region with the surface.
  RegionHandle* region = s->trimRegion();
  text = written(*s, &r, true);
  EXPECT_EQ(r, 16);
  EXPECT_NE(text.find("  trimmed[false]\n"), std::string::npos);
  EXPECT_EQ(text.find("oTrim"), std::string::npos);
  EXPECT_EQ(s->trimRegion(), region);

  // A region covering the whole plane trims nothing, so it is written as untrimmed.
  s->attachTrimRegion(new RegionHandle(regionCreateFace(nullptr, nullptr, kRegionWholePlane)));
  text = written(*s, &r);
  EXPECT_EQ(r, 16);
  EXPECT_NE(text.find("  trimmed[false]\n"), std::string::npos);

  // An empty region cannot be said in the format: refused before anything is written.
  s->attachTrimRegion(new SimpleFaceHandle(nullptr, 0));
  text = written(*s, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(text, "");
}

TEST(NurbsSurfaceWrite, FileHeaderAndUnopenableFile) {
  auto s = bicubic(false);
  const std::string path = tempPath("header");
  EXPECT_EQ(s->writeFile(path.c_str()), 16);
  const std::string text = slurp(path);
  // rfind at position 0 checks only that the file begins with the header and the surface keyword.
  EXPECT_EQ(
      text.rfind("Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n\nvprecision(8)\n\n\n"
                 "oBsplSrf\n",
                 0),
      0u);
  // Lines end in a bare newline.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::remove(path.c_str());
  // A path in a directory that does not exist cannot be opened, so both writers return -1.
  EXPECT_EQ(s->writeFile("/nonexistent-dir/x.tqd"), -1);
  EXPECT_EQ(s->writeFileUntrimmed("/nonexistent-dir/x.tqd"), -1);
}

// --- round trip -----------------------------------------------------------------------------------

struct RoundTrip {
  std::string name;
  std::function<std::unique_ptr<kx_SD3_nrb>()> make;
  std::vector<std::vector<double>> polygons;  // trim polygons in span parameters (none: untrimmed)
  // The number of faces the read region must have; 0 means untrimmed.
  int faces;
};

std::unique_ptr<kx_SD3_nrb> gridSurface(bool closed, bool rational) {
  const int m = 4, n = 7;
  std::vector<double> x, y, z, w;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      // The angles span the whole circle when closed, so the last column repeats the first, and
      // 0.7 of it when open.
      const double a = 2.0 * kPi * j / (n - 1) * (closed ? 1.0 : 0.7);
      // j % (n - 1) gives the last column the weight of the first, so a closed row repeats the
      // same weighted point.
      const double weight = rational ? 1.0 + 0.1 * (i + j % (n - 1)) : 1.0;
      x.push_back((2.0 + 0.3 * i) * std::cos(a) * weight);
      y.push_back((2.0 + 0.2 * i) * std::sin(a) * weight);
      z.push_back(1.5 * i * weight);
      w.push_back(weight);
    }
  const double* grid[4] = {x.data(), y.data(), z.data(), w.data()};
  const std::int32_t methods[2] = {1, 1}, ends[4] = {0, 0, 0, 0};
  int status = -9;
  // Dimension 4 makes the constructor read w as weights, with x, y and z premultiplied by them.
  auto s = std::make_unique<kx_SD3_nrb>(grid, rational ? 4 : 3, m, n, methods, ends, &status);
  EXPECT_EQ(status, 0);
  return s;
}

// Knots 0 0 0 3e-7 ...: a span shorter than six decimals can hold.
std::unique_ptr<kx_SD3_nrb> nearKnots() {
  auto s = std::make_unique<kx_SD3_nrb>();
  const DirectionDescriptor u{5, 2, 0, 0, 0}, v{3, 2, 0, 0, 0};
  EXPECT_EQ(s->setUpNet(6, u, v), 0);
  // Five points of degree 2 need eight knots in u. The inner knots 3e-7 and 0.5 make three spans,
  // the first only 3e-7 long; v has a single span.
  const double ku[8] = {0, 0, 0, 3e-7, 0.5, 1, 1, 1}, kv[6] = {0, 0, 0, 1, 1, 1};
  for (int k = 0; k < 8; ++k) s->setKnotU(k, ku[k]);
  for (int k = 0; k < 6; ++k) s->setKnotV(k, kv[k]);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j) {
      const double p[3] = {i + 0.1 * j, j - 0.2 * i, 0.3 * i * j};
      EXPECT_EQ(s->setStoredControlPoint(i, j, p), 0);
    }
  return s;
}

double loopArea(const RegionHandle& region, int face, int loop) {
  std::unique_ptr<double*[]> p;
  // The sum runs over consecutive point pairs, which needs the closing point to be repeated; the
  // absolute value ignores orientation. A loop without points gives area 0.
  const int n = region.loopPoints(face, loop, &p);
  double a = 0;
  for (int k = 0; k + 1 < n; ++k) a += p[k][0] * p[k + 1][1] - p[k + 1][0] * p[k][1];
  return std::fabs(a) / 2;
}

TEST(NurbsSurfaceRoundTrip, WriteThenReadWithBothReaders) {
  // The square covers u from 0.1 to 2.9 and v from 0.1 to 0.9, the hole lies inside it, and the
  // island lies inside the hole.
  const std::vector<double> square = {0.1, 0.1, 2.9, 0.1, 2.9, 0.9, 0.1, 0.9};
  const std::vector<double> hole = {1.2, 0.3, 1.8, 0.3, 1.8, 0.7, 1.2, 0.7};
  const std::vector<double> island = {1.4, 0.4, 1.6, 0.4, 1.6, 0.6, 1.4, 0.6};
  const std::vector<double> left = {0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9};
  const std::vector<double> right = {2.1, 0.1, 2.9, 0.1, 2.5, 0.9};
  const std::vector<RoundTrip> cases = {
      {"open grid", [] { return gridSurface(false, false); }, {}, 0},
      {"closed grid", [] { return gridSurface(true, false); }, {}, 0},
      {"rational grid", [] { return gridSurface(false, true); }, {}, 0},
      {"full domain", [] { return gridSurface(false, false); }, {{0, 0, 4, 0, 4, 1, 0, 1}}, 1},
      {"square with hole", [] { return gridSurface(false, false); }, {square, hole}, 1},
      {"two faces", [] { return gridSurface(false, true); }, {left, right}, 2},
      {"island in hole", [] { return gridSurface(false, false); }, {square, hole, island}, 2},
      {"knots 3e-7 apart", nearKnots, {}, 0},
  };
  std::mt19937 random(7);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<kx_SD3_nrb> s = c.make();
    if (!c.polygons.empty()) s->attachTrimRegion(regionOf(c.polygons));
    const std::string path = tempPath("roundtrip");
    // writeFile returns the number of control points, extendedCountU times extendedCountV.
    ASSERT_EQ(s->writeFile(path.c_str()), s->extendedCountU() * s->extendedCountV());

    std::int32_t count = 0;
    // readFile returns a RefNode list whose payloads are kx_SD3_nrb; surfaceListDestroy below
    // frees it.
    RefNode* list = s->readFile(path.c_str(), &count);
    ASSERT_EQ(count, 1);
    auto* back = static_cast<kx_SD3_nrb*>(list->payload);
    ASSERT_EQ(back->knotCountU(), s->knotCountU());
    ASSERT_EQ(back->knotCountV(), s->knotCountV());
    EXPECT_EQ(back->spansU, s->spansU);
    EXPECT_EQ(back->isRational(), s->isRational());
    // Knots must agree to 1e-8, within the eight decimals the writer keeps, which is also what
    // keeps the 3e-7 span apart.
    for (int k = 0; k < s->knotCountU(); ++k) EXPECT_NEAR(back->knotValueU(k), s->knotValueU(k), 1e-8);
    for (int k = 0; k < s->knotCountV(); ++k) EXPECT_NEAR(back->knotValueV(k), s->knotValueV(k), 1e-8);
    for (int i = 0; i < s->extendedCountU(); ++i)
      for (int j = 0; j < s->extendedCountV(); ++j) {
        // Initialised with weight 1; the weight is compared only for rational nets.
        double a[4] = {0, 0, 0, 1}, b[4] = {0, 0, 0, 1};
        ASSERT_EQ(s->controlPoint(i, j, a), 0);
        ASSERT_EQ(back->controlPoint(i, j, b), 0);
        for (int k = 0; k < (s->isRational() ? 4 : 3); ++k) EXPECT_NEAR(a[k], b[k], 1e-7) << i << "," << j;
      }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::array<double, 3>> inside;  // knot u, v and the original region's answer
    for (int t = 0; t < 20; ++t) {
      // Random span parameters over the whole domain are converted to knot parameters, so both
      // surfaces are evaluated at the same knot point even if their span layouts differ.
      const double span[2] = {unit(random) * s->spansU, unit(random) * s->spansV};
      double knot[2];
      ASSERT_EQ(s->spanToKnotParameters(span, 0, knot, nullptr), 0);
      double a[3], b[3];
      ASSERT_TRUE(pointAt(*s, knot[0], knot[1], a));
      ASSERT_TRUE(pointAt(*back, knot[0], knot[1], b));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-7);
      if (c.faces > 0) {
        double backSpan[2];
        // The read surface maps the knot point into its own span parameters before classifying it.
        ASSERT_EQ(back->knotToSpanParameters(knot, 0, backSpan, nullptr), 0);
        const int inA = s->trimRegion()->classifyPoint(span), inB = back->trimRegion()->classifyPoint(backSpan);
        if (inA != 0) inside.push_back({knot[0], knot[1], static_cast<double>(inA)});
        // Points with a zero classification on either side are skipped; a positive value counts as
        // inside in the record check below.
        if (inA != 0 && inB != 0) {
          EXPECT_EQ(inA, inB) << span[0] << "," << span[1];
        }
      }
    }
    if (c.faces == 0) {
      EXPECT_EQ(back->trimRegion(), nullptr);
    } else {
      ASSERT_NE(back->trimRegion(), nullptr);
      const RegionHandle& a = *s->trimRegion();
      const RegionHandle& b = *back->trimRegion();
      ASSERT_EQ(b.faceCount(), a.faceCount());
      for (int f = 0; f < a.faceCount(); ++f)
        for (int l = 0; loopArea(a, f, l) > 0; ++l) EXPECT_NEAR(loopArea(b, f, l), loopArea(a, f, l), 1e-7);
    }
    surfaceListDestroy(list);

    SurfaceRecordList records;
    ASSERT_EQ(surfaceRecordListReadFile(path.c_str(), &records), 1);
    ASSERT_EQ(records.records.size(), 1u);
    const SurfaceRecord& rec = records.records[0];
    std::vector<int> faces;
    for (const TrimLoop& loop : rec.loops)
      if (faces.empty() || faces.back() != loop.face) faces.push_back(loop.face);
    EXPECT_EQ(static_cast<int>(faces.size()), c.faces);
    for (int f = 0; f < c.faces; ++f) EXPECT_EQ(faces[static_cast<std::size_t>(f)], f);
    // Each point the original region classified must get the same inside or outside answer from
    // the record's trim test.
    for (const auto& q : inside) EXPECT_EQ(pointInTrimRegion(rec, q[0], q[1]), q[2] > 0) << q[0] << "," << q[1];
    std::remove(path.c_str());
  }
}

// --- readFile -------------------------------------------------------------------------------------

std::string surfaceText(kx_SD3_nrb& s) {
  int r = 0;
  return written(s, &r);
}

TEST(NurbsSurfaceReadFile, SurfacesInFileOrderAndAllOrNothing) {
  auto a = bicubic(false);
  auto b = bicubic(true);
  std::string second = surfaceText(*b);
  // The reader must accept an indented keyword with its bracket on the same line.
  second.replace(0, std::string("oBsplSrf\n").size(), "  oBsplSrf(\n");  // indented, bracket glued
  std::string pipe = surfaceText(*a);
  // An object of another type between the surfaces is skipped, so the count is 2 and not 3.
  pipe.replace(0, 8, "oPipeSrf");
  const std::string header = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\n";
  const std::string path = tempPath("readfile");

  spit(path, header + surfaceText(*a) + pipe + second);
  std::int32_t count = 0;
  kx_SD3_nrb reader;
  RefNode* list = reader.readFile(path.c_str(), &count);
  ASSERT_EQ(count, 2);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_FALSE(static_cast<kx_SD3_nrb*>(list->payload)->isRational());
  EXPECT_TRUE(static_cast<kx_SD3_nrb*>(list->next->payload)->isRational());
  surfaceListDestroy(list);

  std::string broken = surfaceText(*a);
  // One unreadable count in the second surface refuses the whole file, the good first surface
  // included: the list is null and the count -1.
  broken.replace(broken.find("nco[4]"), 6, "nco[x]");
  spit(path, header + surfaceText(*a) + broken);
  count = 0;
  EXPECT_EQ(reader.readFile(path.c_str(), &count), nullptr);
  EXPECT_EQ(count, -1);

  std::remove(path.c_str());
  // A missing file gives the same null list and -1.
  EXPECT_EQ(reader.readFile(path.c_str(), &count), nullptr);
  EXPECT_EQ(count, -1);
}

// A record is validated where it is read: a zero weight or decreasing knots refuse the whole file, as
// an unreadable object does, rather than reach the evaluators.
TEST(NurbsSurfaceReadFile, RefusesRecordsNoEvaluatorCanTrust) {
  auto b = bicubic(true);
  const std::string header = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\n";
  const std::string good = surfaceText(*b);
  std::string zeroWeight = good;
  // The first h[1.00000000] belongs to point (0, 0), whose weight is 1 + 0 / 4 = 1.
  zeroWeight.replace(zeroWeight.find(" h[1.00000000]"), 14, " h[0.00000000]");
  std::string decreasing = good;
  // The first 1 knot becomes 0.5 and then the first 0 knot becomes 0.7, so the U knots read 0.7 0
  // 0 0 0.5 1 1 1.
  decreasing.replace(decreasing.find("vknot(1.00000000)"), 17, "vknot(0.50000000)");
  decreasing.replace(decreasing.find("vknot(0.00000000)"), 17, "vknot(0.70000000)");
  const std::string path = tempPath("readfile_invalid");
  kx_SD3_nrb reader;
  std::int32_t count = 0;
  spit(path, header + good);
  RefNode* list = reader.readFile(path.c_str(), &count);
  EXPECT_EQ(count, 1);
  surfaceListDestroy(list);
  for (const std::string& bad : {zeroWeight, decreasing}) {
    // The bad surface follows a good one, so the refusal shows that nothing of the file is kept.
    spit(path, header + good + bad);
    count = 0;
    EXPECT_EQ(reader.readFile(path.c_str(), &count), nullptr);
    EXPECT_EQ(count, -1);
  }
  std::remove(path.c_str());
}

// The text the surfaces of a file write (each behind "#"), or "refused" when the file or a write is.
std::string rewritten(const std::string& path) {
  std::int32_t count = 0;
  kx_SD3_nrb reader;
  RefNode* list = reader.readFile(path.c_str(), &count);
  if (count < 0) return "refused";
  std::string text;
  for (RefNode* n = list; n; n = n->next) {
    int r = 0;
    text += '#';
    text += written(*static_cast<kx_SD3_nrb*>(n->payload), &r);
    // A refused write replaces everything collected so far with the marker.
    if (r < 0) text = "refused";
    if (r < 0) break;
  }
  surfaceListDestroy(list);
  return text;
}

const std::string kExchangeHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\n";

// What the first reading writes reads back into the same text: the region of the file's loops is
// normalised once, where it is built, not by the write and the second reading.
std::string rewrittenTwice(const std::string& source, std::string* first) {
  *first = rewritten(source);
  if (*first == "refused") return *first;
  std::string body;
  // The text begins with '#', so at starts at 1. Each step takes the text up to the next '#' or
  // the end and skips the '#' itself, and an empty first text gives an empty body.
  for (std::size_t at = 1; at <= first->size();) {
    const std::size_t next = std::min(first->find('#', at), first->size());
    body += first->substr(at, next - at);
    at = next + 1;
  }
  const std::string path = tempPath("rewritten");
  // The bodies are written back under the exchange header and read a second time.
  spit(path, kExchangeHeader + body);
  const std::string second = rewritten(path);
  std::remove(path.c_str());
  return second;
}

TEST(NurbsSurfaceRoundTrip, OddTrimLoopsReadWrittenAndReadAgainGiveTheSameText) {
  for (const char* name : {"surface-o1-zero-area-face", "surface-o1-self-crossing-loop", "surface-o1-no-area-trim",
                           "surface-o2-pinched-loop"}) {
    SCOPED_TRACE(name);
    std::string first;
    const std::string second = rewrittenTwice(std::string(KX_TEST_DATA_DIR) + "/fuzz/" + name + ".tqd", &first);
    EXPECT_EQ(second, first);
  }
}

// Seeded mutations of the trim objects of a valid surface: whatever the loops become, the text the
// first reading writes is the text the second reading writes.
TEST(NurbsSurfaceRoundTrip, MutatedTrimLoopsRewriteTheSameText) {
  // std::to_string writes six decimals, so 1 appears as 1.000000.
  auto line = [](double x0, double x1, double y0, double y1) {
    return "      oL( x[" + std::to_string(x0) + "/" + std::to_string(x1) + "] y[" + std::to_string(y0) + "/" +
           std::to_string(y1) + "] )\n";
  };
  auto square = [&](double a, double b) {
    // The four edges of the axis-aligned square from (a, a) to (b, b).
    return line(a, b, a, a) + line(b, b, a, b) + line(b, a, b, b) + line(a, a, b, a);
  };
  // An order-2 net over knots 0 to 10 in both directions, flat except for the corner at (10, 10),
  // which has z 1.
  const std::string net =
      "oBsplSrf\n(\n  order[2/2]\n  rational[false]\n  trimmed[true]\n  offset[0]\n  nco[2]\n)\n{\n"
      "  oKnots[U]( nco[4] )\n  {\n    vmultiplicity(1)\n    vknot(0)\n    vknot(0)\n    vknot(10)\n    vknot(10)\n  "
      "}\n"
      "  oKnots[V]( nco[4] )\n  {\n    vmultiplicity(1)\n    vknot(0)\n    vknot(0)\n    vknot(10)\n    vknot(10)\n  "
      "}\n"
      "  oPset[0]( nco[2] )\n  {\n    oP( x[0] y[0] z[0] )\n    oP( x[0] y[10] z[0] )\n  }\n"
      "  oPset[1]( nco[2] )\n  {\n    oP( x[10] y[0] z[0] )\n    oP( x[10] y[10] z[1] )\n  }\n";
  // Trim 0 is the square from 1 to 9 with the hole from 3 to 7; trim 1 is the island from 4 to 6
  // inside the hole.
  const std::string trims =
      "  oTrim[0]\n  (\n    type[surface]\n    nco[2]\n  )\n  {\n    oContour[0]( nco[4] )\n    {\n" + square(1, 9) +
      "    }\n    oContour[1]( nco[4] )\n    {\n" + square(3, 7) +
      "    }\n  }\n  oTrim[1]\n  (\n    type[surface]\n    nco[1]\n  )\n  {\n"
      "    oContour[0]( nco[4] )\n    {\n" +
      square(4, 6) + "    }\n  }\n}\n";
  const std::string source = tempPath("mutated");
  spit(source, kExchangeHeader + net + trims);
  // The unmutated file must be accepted, otherwise every round would only compare refusals.
  ASSERT_NE(rewritten(source), "refused") << net + trims;
  const unsigned seed = 7033;
  std::mt19937 rng(seed);
  const std::string alphabet = "0123456789.-/ ";
  int rewritten = 0;
  for (int round = 0; round < 400; ++round) {
    std::string mutated = trims;
    // Each round makes one to four edits. One in eight writes an arbitrary byte and the others a
    // digit, point, minus, slash or space; one in three inserts instead of overwriting.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % mutated.size();
      const char c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
      if (rng() % 3 == 0)
        mutated.insert(at, 1, c);
      else
        mutated[at] = c;
    }
    spit(source, kExchangeHeader + net + mutated);
    std::string first;
    const std::string second = rewrittenTwice(source, &first);
    // Both readings must agree whether the text is accepted or refused, and the round, seed and
    // mutated text are printed so a failure can be replayed.
    ASSERT_EQ(second, first) << "round " << round << " seed " << seed << "\n" << mutated;
    if (first != "refused") ++rewritten;
  }
  std::remove(source.c_str());
  // At least 50 of the 400 rounds must be accepted, so the test covers rewriting and not only
  // refusal.
  EXPECT_GT(rewritten, 50);
}

TEST(NurbsSurfaceRecord, TrimLoopsAreSplitAtKnotLinesAndMappedToSpans) {
  SurfaceRecord rec;
  // Order 2 in both directions: three u points over knots 0 0 0.5 1 1 make two spans of knot
  // length 0.5, and v has one span of length 1.
  rec.net.orderU = rec.net.orderV = 2;
  rec.net.countU = 3;
  rec.net.countV = 2;
  rec.net.knotsU = {0, 0, 0.5, 1, 1};
  rec.net.knotsV = {0, 0, 1, 1};
  rec.net.points = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 3, 0, 0, 3, 1, 0};
  TrimLoop loop;
  // A square from 0.2 to 0.8 in knot parameters; its edges at v = 0.2 and v = 0.8 cross the inner
  // knot u = 0.5.
  loop.points = {0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8};
  rec.loops.push_back(loop);
  int status = -9;
  kx_SD3_nrb s(&rec, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(s.trimRegion(), nullptr);
  ASSERT_EQ(s.trimRegion()->faceCount(), 1);
  std::unique_ptr<double*[]> p;
  const int n = s.trimRegion()->loopPoints(0, 0, &p);
  EXPECT_EQ(n, 7);  // two edges split at u = 0.5, closing point repeated
  for (int k = 0; k + 1 < n; ++k) {
    // Span parameters: the knot line u = 0.5 is span boundary 1; no edge crosses it.
    EXPECT_FALSE(std::min(p[k][0], p[k + 1][0]) < 1.0 - 1e-12 && std::max(p[k][0], p[k + 1][0]) > 1.0 + 1e-12);
  }
  EXPECT_NEAR(loopArea(*s.trimRegion(), 0, 0), 1.2 * 0.6, 1e-12);  // u 0.2..0.8 is 0.4..1.6 in spans

  // A failing record leaves nothing behind.
  rec.net.knotsU = {0, 0, 0.5, 0.2, 1};
  kx_SD3_nrb bad(&rec, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(bad.trimRegion(), nullptr);
  EXPECT_EQ(bad.getBuffer(1), nullptr);
}

}  // namespace
}  // namespace kx
