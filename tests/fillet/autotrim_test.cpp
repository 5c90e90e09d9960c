#include "fillet/autotrim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fillet/boundary_quad.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "model/tqd_tokenizer.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/loop_fixtures.h"

namespace kx {
namespace {

using testing::circlePoints;
using testing::closedLoop;
using testing::Pt;
using testing::stadiumPoints;

// --- the moving lookup -------------------------------------------------------------------------------

PathListPtr listWithParams(const std::vector<double>& params) {
  PathListPtr list(pathListAlloc(static_cast<int>(params.size()), false));
  for (std::size_t i = 0; i < params.size(); ++i) {
    list->points[i] = {static_cast<double>(i), std::sin(static_cast<double>(i)), 0.5 * static_cast<double>(i)};
    list->params[i] = params[i];
    list->attrs[i] = PointAttr{};
  }
  list->count = static_cast<int>(params.size());
  return list;
}

// Every lookup, in any order, gives the index and the very point of the scan from the first point.
TEST(PathParamCursor, FindsWhatTheScanFinds) {
  const struct {
    const char* name;
    std::vector<double> params;
  } lists[] = {
      {"ascending", {0, 0.5, 1.25, 2, 3.5, 4, 4.00001, 6, 7.5, 8}},
      {"repeated parameters", {0, 1, 1, 1, 2, 2.000001, 3, 3, 4}},
      {"descending", {8, 7, 5, 4, 2, 1, 0}},
      {"zigzag", {0, 2, 1, 3, 2.5, 5, 4, 6}},
      {"single point", {2}},
  };
  const unsigned seed = 9401;
  std::mt19937 rng(seed);
  for (const auto& l : lists) {
    PathListPtr list = listWithParams(l.params);
    const auto [lo, hi] = std::minmax_element(l.params.begin(), l.params.end());
    std::vector<std::vector<double>> sweeps(3);
    for (int k = 0; k <= 400; ++k) sweeps[0].push_back(*lo - 0.5 + (*hi - *lo + 1.0) * k / 400.0);
    sweeps[1].assign(sweeps[0].rbegin(), sweeps[0].rend());
    std::uniform_real_distribution<double> u(*lo - 0.5, *hi + 0.5);
    for (int k = 0; k < 400; ++k) sweeps[2].push_back(u(rng));
    for (double p : l.params) sweeps[2].insert(sweeps[2].end(), {p, p - 1e-5, p + 0.999e-5, p - 2e-5});
    for (const auto& sweep : sweeps) {
      PathParamCursor cursor(list.get());
      for (double t : sweep) {
        double a[3] = {-1, -1, -1}, b[3] = {-1, -1, -1};
        const int expected = pathListPointAtParam(list.get(), t, a);
        ASSERT_EQ(cursor.pointAt(t, b), expected) << l.name << " t " << t << " seed " << seed;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(a[i], b[i]) << l.name << " t " << t << " seed " << seed;
      }
    }
  }
}

// --- local radius -----------------------------------------------------------------------------------

// The three points lie h apart along the arc, so the circle through them with h taken as the half chord
// is R + h^2 / (3 R) to leading order: exactly (h^2 + d^2) / (2 d) with the arc's sagitta
// d = R (1 - cos(h / R)). A circle of circumference below 10 takes h from it.
TEST(LocalRadius, CirclesGiveTheirRadius) {
  for (const double r : {3.0, 20.0, 0.8}) {
    PathListPtr loop = closedLoop(circlePoints(r, 2000));
    const double length = 2.0 * std::acos(-1.0) * r;
    const double step = length / 2000;
    const double h = length < 10.0 ? 0.1 * length : 1.0;
    const double d = r * (1.0 - std::cos(h / r));
    const double expected = (h * h + d * d) / (2.0 * d);
    EXPECT_NEAR(expected, r + h * h / (3.0 * r), 0.01 * h * h / r);
    for (int i = 200; i < 1800; i += 97) {
      double got = 0.0;
      ASSERT_EQ(localRadius(loop.get(), loop->params[i], &got), 1) << r;
      // The interpolated ends lie on chords, inside the circle by at most the sagitta of a step.
      EXPECT_NEAR(got, expected, 4.0 * step * step / d) << r;
    }
  }
}

// Right-angled V of two legs: the circle through the corner and the points h along each leg has radius
// 3 h / (2 sqrt 2); h = 1, or a tenth of the length when the curve is shorter than 10.
TEST(LocalRadius, StepIsATenthOfAShortCurve) {
  const struct {
    double leg;
    double h;
  } cases[] = {{2.0, 0.4}, {4.9, 0.98}, {5.0, 1.0}, {8.0, 1.0}};
  for (const auto& c : cases) {
    PathListPtr v(pathListCreate(3, false));
    const double pts[3][3] = {{c.leg, 0, 0}, {0, 0, 0}, {0, c.leg, 0}};
    for (int i = 0; i < 3; ++i) pathListAppend(v.get(), c.leg * i, pts[i], PointAttr{}, nullptr, 0);
    double r = 0.0;
    ASSERT_EQ(localRadius(v.get(), c.leg, &r), 1) << c.leg;
    EXPECT_NEAR(r, 3.0 * c.h / (2.0 * std::sqrt(2.0)), 1e-12) << c.leg;
    // A point whose neighbourhood leaves the curve has no radius.
    EXPECT_EQ(localRadius(v.get(), 0.5 * c.h, &r), 0) << c.leg;
  }
}

TEST(LocalRadius, StraightStretchHasNone) {
  PathListPtr loop = closedLoop(stadiumPoints(3.0, 8.0, 0.05, 0.05));
  double r = -1.0;
  // (0, -3): the middle of the lower side, whose parameter is 8.
  EXPECT_EQ(localRadius(loop.get(), 8.0, &r), 0);
  EXPECT_EQ(r, -1.0);
}

// --- one loop ---------------------------------------------------------------------------------------

constexpr double kR = 3.0;
constexpr double kHalf = 8.0;

bool onHalfCircle(const double* p, double sign) {
  const double c[3] = {sign * kHalf, 0.0, p[2]};
  return sign * p[0] >= kHalf - 1e-9 && std::fabs(vec3Distance(p, c) - kR) < 1e-9;
}

// Points within the radius step of a loop's ends have no radius, so loops start on a side, as the fillet
// loops do. Starts at either side, near and far from the turns.
const int kStarts[] = {60, 160, 250, 560, 700, 780};

// Started anywhere on a side, the loop's turns are found on its half circles, and with the moving lookups
// the same points as radius by radius.
TEST(LoopTurns, StadiumTurnsLieOnTheHalfCircles) {
  for (const int shift : kStarts) {
    PathListPtr loop = closedLoop(stadiumPoints(kR, kHalf, 0.05, 0.05, shift));
    const int n = loop->count;
    int brute = -1;
    double best = 0.0;
    for (int i = 0; i < n; ++i) {
      double r;
      if (localRadius(loop.get(), loop->params[i], &r) && (brute < 0 || r < best)) {
        brute = i;
        best = r;
      }
    }
    const int s = loopSharpestPoint(loop.get());
    ASSERT_EQ(s, brute) << shift;
    const double sign = loop->point(s)[0] > 0 ? 1.0 : -1.0;
    EXPECT_TRUE(onHalfCircle(loop->point(s), sign)) << shift;
    int ahead, behind;
    sharpRegion(loop.get(), s, &ahead, &behind);
    EXPECT_TRUE(onHalfCircle(loop->point(ahead), sign)) << shift;
    EXPECT_TRUE(onHalfCircle(loop->point(behind), sign)) << shift;
    // The region reaches nearly round the half circle (radius 3, sides of 16): past 80 of its 180 degrees.
    EXPECT_GT(vec3Distance(loop->point(ahead), loop->point(behind)), 2.0 * kR * std::sin(0.8 * std::acos(0.0)))
        << shift;
    const int m = (ahead + behind) / 2;
    const int s2 = oppositeSharpestPoint(loop.get(), m);
    ASSERT_GE(s2, 0) << shift;
    EXPECT_TRUE(onHalfCircle(loop->point(s2), -sign)) << shift;
  }
}

TEST(LoopTurns, FarthestPoint) {
  PathListPtr circle = closedLoop(circlePoints(5.0, 40));
  for (const int m : {0, 3, 25}) EXPECT_EQ(farthestPoint(circle.get(), m), (m + 20) % 40) << m;
  PathListPtr same = closedLoop(std::vector<Pt>(6, Pt{1, 2, 3}));
  EXPECT_EQ(farthestPoint(same.get(), 4), 4);
}

struct CornerCheck {
  double x;  // expected |x|
  double xTolerance;
};

// For edge factor 0.5 the station lies where the sides' distance to the camber, r each, first falls below
// the distance walked from the tip: just after the straight sides begin.
TEST(LoopCornerPoints, EdgeFactorHalfPutsCornersWhereTheSidesBegin) {
  for (const int shift : kStarts) {
    PathListPtr loop = closedLoop(stadiumPoints(kR, kHalf, 0.05, 0.05, shift));
    double c[4][3];
    ASSERT_EQ(loopCornerPoints(loop.get(), c, 0.5), 1) << shift;
    for (int k = 0; k < 4; ++k) {
      // The camber walked is a little longer than its run along x: a corner may lie just on the arc.
      EXPECT_NEAR(std::fabs(c[k][1]), kR, 1e-4) << shift << " corner " << k;
      EXPECT_LE(std::fabs(c[k][0]), kHalf + 0.01) << shift << " corner " << k;
      EXPECT_GT(std::fabs(c[k][0]), kHalf - 0.15) << shift << " corner " << k;
    }
    // 0 and 3 at the first turn, 1 and 2 at the second; 0 and 1 on one side, 2 and 3 on the other.
    EXPECT_GT(c[0][0] * c[3][0], 0.0) << shift;
    EXPECT_GT(c[1][0] * c[2][0], 0.0) << shift;
    EXPECT_LT(c[0][0] * c[1][0], 0.0) << shift;
    EXPECT_GT(c[0][1] * c[1][1], 0.0) << shift;
    EXPECT_GT(c[2][1] * c[3][1], 0.0) << shift;
    EXPECT_LT(c[0][1] * c[2][1], 0.0) << shift;
  }
}

// Edge factor 0: the first camber step at which the normal plane cuts both sides, which start at the
// ends of the sharp regions; the corners stay on the half circles.
TEST(LoopCornerPoints, EdgeFactorZeroPutsCornersAtTheFirstCut) {
  PathListPtr loop = closedLoop(stadiumPoints(kR, kHalf, 0.05, 0.05, 90));
  const int n = loop->count;
  const int s = loopSharpestPoint(loop.get());
  int a, b;
  sharpRegion(loop.get(), s, &a, &b);
  double c[4][3];
  ASSERT_EQ(loopCornerPoints(loop.get(), c, 0.0), 1);
  const double first = std::min(std::fabs(loop->point(a)[0]), std::fabs(loop->point(b)[0]));
  for (const int k : {0, 3}) {
    const double sign = c[k][0] > 0 ? 1.0 : -1.0;
    EXPECT_TRUE(std::fabs(c[k][0]) > kHalf && std::fabs(vec3Distance(c[k], Pt{sign * kHalf, 0, 0}.data()) - kR) < 0.01)
        << k;
    EXPECT_LE(std::fabs(c[k][0]), first + 1e-9) << k;
    EXPECT_GT(std::fabs(c[k][0]), first - 0.12) << k;
  }
  EXPECT_LT(c[0][1] * c[3][1], 0.0);
  for (const int k : {1, 2}) EXPECT_GT(std::fabs(c[k][0]), kHalf) << k;
  (void)n;
}

TEST(LoopCornerPoints, NoStationOrNoTurnFails) {
  PathListPtr loop = closedLoop(stadiumPoints(kR, kHalf, 0.05, 0.05));
  double c[4][3];
  EXPECT_EQ(loopCornerPoints(loop.get(), c, 1e6), -2);
  std::vector<Pt> line;
  for (int i = 0; i < 50; ++i) line.push_back({0.1 * i, 0, 0});
  PathListPtr straight = closedLoop(line);
  // Out and back along a line: the far end turns, the rest has no radius; only the ends are looked at.
  PathListPtr flat(pathListCreate(50, false));
  for (int i = 0; i < 50; ++i)
    pathListAppend(flat.get(), 0.1 * i, line[static_cast<std::size_t>(i)].data(), {}, nullptr, 0);
  EXPECT_EQ(loopCornerPoints(flat.get(), c, 0.5), -1);
  (void)straight;
}

TEST(CornersKeepOrder, PairsFollowTheLastCornerOfBoundaryZero) {
  const double corners[4][3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  const struct {
    const char* name;
    double last[3];
    bool swapped;
  } cases[] = {{"near corner 0", {1.1, 0, 0}, false}, {"near corner 2", {2.9, 0, 0}, true}, {"tie", {2, 0, 0}, false}};
  for (const auto& cs : cases) {
    PolylinePtr b0(polylineFromPoints(cs.last, 1));
    double c[4][3];
    std::copy(&corners[0][0], &corners[0][0] + 12, &c[0][0]);
    cornersKeepOrder(c, b0.get());
    const int expected[4] = {cs.swapped ? 3 : 1, cs.swapped ? 4 : 2, cs.swapped ? 1 : 3, cs.swapped ? 2 : 4};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k][0], expected[k]) << cs.name << " " << k;
  }
}

// --- the family of loops ------------------------------------------------------------------------------

// Nested stadiums r = 3, 3.5, .. at one height; every other one turned half round with its coarsely
// sampled (so sharper-looking) half circle, so that the first turn is found at alternating ends.
CurveListPtr stadiumFamily(int levels, bool repeatFirst = false) {
  CurveListPtr list(curveListCreate(levels + 1));
  for (int k = 0; k < levels; ++k) {
    std::vector<Pt> pts = stadiumPoints(kR + 0.5 * k, kHalf, 0.05, 0.2, 100 + 17 * k);
    if (k % 2 == 1)
      for (Pt& p : pts) p = {-p[0], -p[1], p[2]};
    PathListPtr loop = closedLoop(pts);
    curveListAppendCopy(list.get(), loop.get());
    if (k == 0 && repeatFirst) curveListAppendCopy(list.get(), loop.get());
  }
  return list;
}

struct Contour {
  std::string label;
  std::string colour;
  std::vector<std::array<double, 6>> segments;  // x0, x1, y0, y1, z0, z1
};

double numberOf(const std::string& pair, int which) {
  const std::size_t slash = pair.find('/');
  return std::stod(which == 0 ? pair.substr(0, slash) : pair.substr(slash + 1));
}

// The contours of the file through the exchange-format reader.
std::vector<Contour> readContours(const char* name, TqdFileHeader* header) {
  std::vector<Contour> out;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return out;
  EXPECT_EQ(tqdCheckHeader(f, header), 1);
  TqdStatement st;
  int r;
  while ((r = tqdTokenize(f, &st)) == 1) {
    // The tokenizer takes the kind letter off the names.
    if (st.kind == 'o' && st.name == "Contour") {
      out.emplace_back();
      out.back().label = st.label;
      if (st.arguments.size() == 1 && st.arguments[0].name == "rgb") out.back().colour = st.arguments[0].value;
    }
    if (st.kind == 'o' && st.name == "L" && !out.empty() && st.arguments.size() == 3) {
      std::array<double, 6> s{};
      for (int a = 0; a < 3; ++a) {
        s[static_cast<std::size_t>(2 * a)] = numberOf(st.arguments[static_cast<std::size_t>(a)].value, 0);
        s[static_cast<std::size_t>(2 * a + 1)] = numberOf(st.arguments[static_cast<std::size_t>(a)].value, 1);
      }
      out.back().segments.push_back(s);
    }
  }
  EXPECT_EQ(r, 0);
  std::fclose(f);
  return out;
}

class AutotrimFamily : public ::testing::Test {
 protected:
  void TearDown() override { resetWorkFrames(); }
  testing::ScratchDir dir;
  testing::WorkingDirectory here{dir.path};
};

TEST_F(AutotrimFamily, FourBoundariesOneCornerPerLoopSmoothedAndWritten) {
  const int levels = 6;
  CurveListPtr family = stadiumFamily(levels);
  // The fixture does what it says: the first turn is found at alternating ends.
  for (int k = 0; k + 1 < levels; ++k) {
    const PathPointList* l0 = family->curves[k].get();
    const PathPointList* l1 = family->curves[k + 1].get();
    EXPECT_LT(l0->point(loopSharpestPoint(l0))[0] * l1->point(loopSharpestPoint(l1))[0], 0.0) << k;
  }
  // Model coordinates lie 10, 20, 30 off the calc frame's.
  const double origin[3] = {10, 20, 30}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), 1);

  BoundaryQuad quad;
  autotrimBoundaries(&quad, family.get(), 0.5);
  EXPECT_EQ(quad.flag, 1);
  int quadrants = 0;
  for (int k = 0; k < 4; ++k) {
    const Polyline3D* b = quad.curves[k].get();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->count, 51) << k;
    const double sx = b->point(0)[0] > 0 ? 1.0 : -1.0, sy = b->point(0)[1] > 0 ? 1.0 : -1.0;
    quadrants |= 1 << ((sx > 0 ? 1 : 0) + (sy > 0 ? 2 : 0));
    // One corner per loop in order: from the innermost loop's corner out to the outermost's, staying
    // at the start of that straight side.
    EXPECT_NEAR(sy * b->point(0)[1], kR, 1e-6) << k;
    EXPECT_NEAR(sy * b->point(50)[1], kR + 0.5 * (levels - 1), 1e-6) << k;
    for (int i = 0; i < 51; ++i) {
      EXPECT_NEAR(sx * b->point(i)[0], kHalf - 0.07, 0.1) << k << " point " << i;
      EXPECT_EQ(b->point(i)[2], 0.0);
      if (i > 0) {
        EXPECT_GT(sy * (b->point(i)[1] - b->point(i - 1)[1]), 0.0) << k << " point " << i;
      }
    }
  }
  EXPECT_EQ(quadrants, 15);

  TqdFileHeader header;
  const std::vector<Contour> contours = readContours("autotrim.tqd", &header);
  EXPECT_EQ(header.fileKind, "temporary");
  EXPECT_EQ(header.writerLine, "kxRvt7");
  ASSERT_EQ(contours.size(), 4u);
  const char* colours[4] = {"255/0/0", "0/255/0", "0/0/255", "255/0/255"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(contours[static_cast<std::size_t>(k)].label, std::to_string(k + 1));
    EXPECT_EQ(contours[static_cast<std::size_t>(k)].colour, colours[k]);
    const Polyline3D* b = quad.curves[k].get();
    ASSERT_EQ(contours[static_cast<std::size_t>(k)].segments.size(), 50u) << k;
    for (int i = 0; i < 50; ++i) {
      const auto& s = contours[static_cast<std::size_t>(k)].segments[static_cast<std::size_t>(i)];
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(s[static_cast<std::size_t>(2 * a)], b->point(i)[a] + origin[a], 5e-7);
        EXPECT_NEAR(s[static_cast<std::size_t>(2 * a + 1)], b->point(i + 1)[a] + origin[a], 5e-7);
      }
    }
  }
  boundaryQuadFree(&quad);
}

TEST_F(AutotrimFamily, TwoEqualLoopsGiveFiniteBoundaries) {
  CurveListPtr family = stadiumFamily(4, true);
  BoundaryQuad quad;
  autotrimBoundaries(&quad, family.get(), 0.5);
  EXPECT_EQ(quad.flag, 1);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(quad.curves[k]->count, 51);
    for (int i = 0; i < 51; ++i)
      for (int a = 0; a < 3; ++a) ASSERT_TRUE(std::isfinite(quad.curves[k]->point(i)[a])) << k << " " << i;
  }
}

TEST_F(AutotrimFamily, FailuresLeaveTheFlagClearAndStillWriteFourContours) {
  CurveListPtr empty(curveListCreate(1));
  CurveListPtr unreachable = stadiumFamily(3);
  CurveListPtr single = stadiumFamily(1);
  const struct {
    const char* name;
    const CurveList* list;
    double edgeFactor;
  } cases[] = {{"no loop", empty.get(), 0.5},
               {"no station", unreachable.get(), 1e6},
               {"one loop: one corner, no spline", single.get(), 0.5}};
  for (const auto& c : cases) {
    std::remove("autotrim.tqd");
    BoundaryQuad quad;
    quad.flag = 1;
    autotrimBoundaries(&quad, c.list, c.edgeFactor);
    EXPECT_EQ(quad.flag, 0) << c.name;
    TqdFileHeader header;
    const std::vector<Contour> contours = readContours("autotrim.tqd", &header);
    EXPECT_EQ(contours.size(), 4u) << c.name;
  }
}

TEST(BoundaryContoursWrite, UnopenableFileIsReported) {
  BoundaryQuad quad;
  EXPECT_EQ(boundaryContoursWrite(&quad, "/nonexistent-folder/autotrim.tqd"), -1);
}

}  // namespace
}  // namespace kx
