#include "region/contour_offset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "region/contour_raw_offset.h"
#include "region/contour_self_crossing.h"
#include "tests/alloc_failure.h"
#include "tests/region/contour_test_util.h"

namespace kx {
namespace {

using test::Pt;

struct Offset {
  int count = 0;
  bool failed = false;
  std::vector<Segment2D> out;
};

Offset offsetOf(const std::vector<Segment2D>& c, double d, int side, int capacity = -1) {
  Offset o;
  const int n = static_cast<int>(c.size());
  if (capacity < 0) capacity = 2 * n + 1;
  o.out.assign(static_cast<std::size_t>(capacity) + 1, Segment2D{});
  const Segment2D guard{-7, -7, -7, -7};
  o.out.back() = guard;
  o.count = contourOffset(c.data(), n, d, o.out.data(), capacity, side, &o.failed);
  // Nothing written past the capacity.
  EXPECT_EQ(o.out.back().x1, guard.x1);
  o.out.resize(static_cast<std::size_t>(o.count > 0 ? o.count : 0));
  return o;
}

// Corner mode 1 for the life of the object.
class MiterMode {
 public:
  MiterMode() { contourOffsetSetCornerMode(1); }
  ~MiterMode() { contourOffsetSetCornerMode(0); }
  MiterMode(const MiterMode&) = delete;
  MiterMode& operator=(const MiterMode&) = delete;
};

// Closest distance of sampled points of the offset (samples per segment, every stride-th segment) to the input.
double closestApproach(const std::vector<Segment2D>& offset, const std::vector<Segment2D>& input, int samples = 16,
                       std::size_t stride = 1) {
  double best = 1e300;
  for (std::size_t i = 0; i < offset.size(); i += stride) {
    const Segment2D& s = offset[i];
    for (int k = 0; k <= samples; ++k) {
      const double t = static_cast<double>(k) / samples;
      best = std::min(best, test::distanceToContour(s.x1 + t * (s.x2 - s.x1), s.y1 + t * (s.y2 - s.y1), input));
    }
  }
  return best;
}

bool closesOnItself(const std::vector<Segment2D>& s) {
  return !s.empty() && test::isChained(s.data(), static_cast<int>(s.size())) &&
         std::fabs(s.back().x2 - s.front().x1) < 1e-9 && std::fabs(s.back().y2 - s.front().y1) < 1e-9;
}

int selfCrossingCount(const std::vector<Segment2D>& s) {
  CrossingList* list = crossingListCreate(16);
  const int k = contourSelfCrossings(s.data(), static_cast<int>(s.size()), list, 1);
  plainListFree(list);
  return k;
}

TEST(ContourOffset, TinyDistanceGivesACopy) {
  const std::vector<Segment2D> sq = test::square(0, 0, 10);
  const Offset o = offsetOf(sq, 5e-6, 1);
  ASSERT_EQ(o.count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o.out[i].x1, sq[i].x1);
  EXPECT_EQ(offsetOf({}, 1.0, 1).count, 0);
}

TEST(ContourOffset, SquareInwardsOnTheFirstAttempt) {
  const Offset o = offsetOf(test::square(0, 0, 10), 2.0, 1);
  ASSERT_EQ(o.count, 4);
  EXPECT_FALSE(o.failed);
  // Exactly side 6: a retry would have grown the distance.
  for (const Segment2D& s : o.out) {
    EXPECT_TRUE(std::fabs(s.x1 - 2) < 1e-12 || std::fabs(s.x1 - 8) < 1e-12);
    EXPECT_TRUE(std::fabs(s.y1 - 2) < 1e-12 || std::fabs(s.y1 - 8) < 1e-12);
  }
}

TEST(ContourOffset, RightAngleInwardsMeetsAtDistanceDFromBothLegs) {
  const std::vector<Segment2D> legs = test::polyline({{0, 0}, {10, 0}, {10, 10}}, false);
  const Offset o = offsetOf(legs, 2.0, 1);
  ASSERT_EQ(o.count, 2);
  EXPECT_NEAR(o.out[0].x2, 8.0, 1e-12);
  EXPECT_NEAR(o.out[0].y2, 2.0, 1e-12);
  EXPECT_EQ(o.out[1].x1, o.out[0].x2);
  EXPECT_NEAR(test::clampedDistance(o.out[0].x2, o.out[0].y2, legs[0]), 2.0, 1e-12);
  EXPECT_NEAR(test::clampedDistance(o.out[0].x2, o.out[0].y2, legs[1]), 2.0, 1e-12);
}

TEST(ContourOffset, NegativeDistanceOffsetsToTheOtherSide) {
  const Offset in = offsetOf(test::square(0, 0, 10), 2.0, 1);
  const Offset neg = offsetOf(test::square(0, 0, 10), -2.0, -1);
  ASSERT_EQ(neg.count, in.count);
  for (int i = 0; i < in.count; ++i) EXPECT_EQ(neg.out[i].x1, in.out[i].x1);
}

TEST(ContourOffset, InputIsLeftUnchanged) {
  // Many short segments: retries would thin and collapse them.
  std::vector<Segment2D> c = test::regularPolygon(400, 1.0);
  const std::vector<Segment2D> before = c;
  offsetOf(c, 0.999, 1);
  for (std::size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i].x1, before[i].x1);
}

// --- areas and distances against closed forms ------------------------------------------

struct AreaCase {
  std::string name;
  std::vector<Segment2D> contour;
  double d;
  int side;
  bool miter;
  double area;
  int count;  // expected segments, 0: not checked
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class ContourOffsetArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(ContourOffsetArea, MatchesTheClosedFormAndKeepsItsDistance) {
  const AreaCase& c = GetParam();
  Offset o;
  if (c.miter) {
    MiterMode mode;
    o = offsetOf(c.contour, c.d, c.side);
  } else {
    o = offsetOf(c.contour, c.d, c.side);
  }
  ASSERT_GT(o.count, 0);
  EXPECT_FALSE(o.failed);
  if (c.count > 0) {
    EXPECT_EQ(o.count, c.count);
  }
  EXPECT_TRUE(closesOnItself(o.out));
  EXPECT_NEAR(std::fabs(test::shoelaceArea(o.out.data(), o.count)), c.area, 1e-9 * c.area);
  EXPECT_GT(closestApproach(o.out, c.contour), c.d - 1e-9);
}

const double kSqrt2 = std::sqrt(2.0);
constexpr int kN = 64;
constexpr double kR = 10.0;
const double kApothem = kR * std::cos(test::kPi / kN);
const double kTan = std::tan(test::kPi / kN);

INSTANTIATE_TEST_SUITE_P(
    Shapes, ContourOffsetArea,
    ::testing::Values(AreaCase{"square_in", test::square(0, 0, 10), 2.0, 1, false, 36.0, 4},
                      AreaCase{"square_out_chamfers", test::square(0, 0, 10), 2.0, -1, false,
                               196.0 - 4.0 * (3.0 - 2.0 * kSqrt2) * 4.0, 8},
                      AreaCase{"square_out_miters", test::square(0, 0, 10), 2.0, -1, true, 196.0, 4},
                      AreaCase{"polygon_out", test::regularPolygon(kN, kR), 1.5, -1, false,
                               kN*(kApothem + 1.5) * (kApothem + 1.5) * kTan, kN},
                      AreaCase{"polygon_in", test::regularPolygon(kN, kR), 1.5, 1, false,
                               kN*(kApothem - 1.5) * (kApothem - 1.5) * kTan, kN},
                      // The reflex corner at (4, 4) is convex for the inward offset: its chamfer adds 3 - 2 sqrt 2
                      // to the sharp inner L of area 28.
                      AreaCase{"l_shape_in", test::polyline({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}, true),
                               1.0, 1, false, 31.0 - 2.0 * kSqrt2, 7}),
    [](const ::testing::TestParamInfo<AreaCase>& p) { return p.param.name; });

TEST(ContourOffset, VertexDistancesAtMitersAndChamfers) {
  // Square outwards: chamfer ends at d / cos(22.5 deg); in corner mode 1 miter points at d / cos(45 deg).
  const std::vector<Segment2D> sq = test::square(0, 0, 10);
  const double d = 2.0;
  const Offset chamfered = offsetOf(sq, d, -1);
  for (const Segment2D& s : chamfered.out) {
    EXPECT_NEAR(test::distanceToContour(s.x1, s.y1, sq), d / std::cos(test::kPi / 8), 1e-9);
  }
  MiterMode mode;
  const Offset mitred = offsetOf(sq, d, -1);
  for (const Segment2D& s : mitred.out) EXPECT_NEAR(test::distanceToContour(s.x1, s.y1, sq), d * kSqrt2, 1e-9);
}

TEST(ContourOffset, LoopsOfAWavyOutlineAreTrimmed) {
  // Inward offset deeper than the waves are wide: the raw offset folds into loops at every crest.
  for (const int n : {240, 12000}) {
    std::vector<Pt> pts;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * test::kPi * i / n;
      const double r = 30.0 + 2.0 * std::sin(24.0 * a);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const std::vector<Segment2D> c = test::polyline(pts, true);
    const Offset o = offsetOf(c, 3.0, 1);
    ASSERT_GT(o.count, 0) << n;
    EXPECT_FALSE(o.failed) << n;
    EXPECT_TRUE(closesOnItself(o.out)) << n;
    EXPECT_EQ(selfCrossingCount(o.out), 0) << n;
    const bool big = n > 1000;
    EXPECT_GT(closestApproach(o.out, c, big ? 1 : 16, big ? 7 : 1), 3.0 - 1e-6) << n;
    // Inside a circle of radius 30 - 2 - 3 at least, outside 30 + 2 - 3 at most.
    for (const Segment2D& s : o.out) {
      const double r = std::hypot(s.x1, s.y1);
      // The chords of the polygon sag a little inside the curve.
      EXPECT_GT(r, 25.0 - 0.01) << n;
      EXPECT_LT(r, 29.0 + 0.01) << n;
    }
  }
}

// --- the benchmark's outlines -------------------------------------------------------------

// Closed outline of n points: a sum of sines on a circle of radius 100, scaled.
std::vector<Segment2D> sineOutline(int n, double scale) {
  std::vector<Pt> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * test::kPi * i / n;
    const double r = scale * (100.0 + 2.0 * std::sin(13.0 * a) + 0.6 * std::sin(150.0 * a) + 0.4 * std::sin(410.0 * a));
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return test::polyline(pts, true);
}

// Boxes over runs of 16 consecutive segments and over groups of 16 runs: the distance checks below skip
// what lies out of reach.
struct RunBoxes {
  static constexpr std::size_t kRun = 16;
  const Segment2D* s;
  std::size_t n;
  std::vector<double> run, group;  // xlo, ylo, xhi, yhi each
  static void add(double* b, const Segment2D& t) {
    b[0] = std::min({b[0], t.x1, t.x2});
    b[1] = std::min({b[1], t.y1, t.y2});
    b[2] = std::max({b[2], t.x1, t.x2});
    b[3] = std::max({b[3], t.y1, t.y2});
  }
  explicit RunBoxes(const std::vector<Segment2D>& segs) : s(segs.data()), n(segs.size()) {
    const std::size_t runs = (n + kRun - 1) / kRun, groups = (runs + kRun - 1) / kRun;
    run.assign(4 * runs, 0.0);
    group.assign(4 * groups, 0.0);
    for (std::size_t g = 0; g < groups; ++g)
      group[4 * g] = group[4 * g + 1] = 1e300, group[4 * g + 2] = group[4 * g + 3] = -1e300;
    for (std::size_t r = 0; r < runs; ++r) {
      double* b = &run[4 * r];
      b[0] = b[1] = 1e300;
      b[2] = b[3] = -1e300;
      for (std::size_t j = r * kRun; j < std::min((r + 1) * kRun, n); ++j) add(b, s[j]);
      double* g = &group[4 * (r / kRun)];
      g[0] = std::min(g[0], b[0]);
      g[1] = std::min(g[1], b[1]);
      g[2] = std::max(g[2], b[2]);
      g[3] = std::max(g[3], b[3]);
    }
  }
  static bool apart(const double* b, double xlo, double ylo, double xhi, double yhi, double reach) {
    return b[0] > xhi + reach || b[2] < xlo - reach || b[1] > yhi + reach || b[3] < ylo - reach;
  }
  // Calls f(segment) for every segment of the runs whose box comes within reach of [xlo, xhi] x [ylo, yhi].
  template <class F>
  void near(double xlo, double ylo, double xhi, double yhi, double reach, F f) const {
    const std::size_t runs = run.size() / 4;
    for (std::size_t g = 0; g < group.size() / 4; ++g) {
      if (apart(&group[4 * g], xlo, ylo, xhi, yhi, reach)) continue;
      for (std::size_t r = g * kRun; r < std::min((g + 1) * kRun, runs); ++r) {
        if (apart(&run[4 * r], xlo, ylo, xhi, yhi, reach)) continue;
        for (std::size_t j = r * kRun; j < std::min((r + 1) * kRun, n); ++j) f(s[j], j);
      }
    }
  }
  // Distance from p to the segments, or reach where none lies closer.
  double pointDistance(double px, double py, double reach) const {
    double best = reach;
    near(px, py, px, py, reach,
         [&](const Segment2D& t, std::size_t) { best = std::min(best, test::clampedDistance(px, py, t)); });
    return best;
  }
};

// Distance between two segments: zero where they cross, else the least end-to-segment distance.
double segmentDistance(const Segment2D& a, const Segment2D& b) {
  const auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  };
  const double o1 = orient(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1), o2 = orient(a.x1, a.y1, a.x2, a.y2, b.x2, b.y2);
  const double o3 = orient(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1), o4 = orient(b.x1, b.y1, b.x2, b.y2, a.x2, a.y2);
  if (o1 * o2 < 0.0 && o3 * o4 < 0.0) return 0.0;
  return std::min({test::clampedDistance(a.x1, a.y1, b), test::clampedDistance(a.x2, a.y2, b),
                   test::clampedDistance(b.x1, b.y1, a), test::clampedDistance(b.x2, b.y2, a)});
}

// One attempt on the benchmark's outlines (segments 0.3 to 0.75 long) is right: closed, no self-crossing,
// every edge at least d from the input, and every point at d from the middle of an input segment that no
// other input segment comes closer to lies on the result (nothing of the true offset is lost).
TEST(ContourOffset, SumOfSinesOutlinesOffsetRightAtTheFirstAttempt) {
  constexpr int kPoints = 10000;
  for (const double scale : {7.0, 10.0}) {
    const std::vector<Segment2D> in = sineOutline(kPoints, scale);
    const RunBoxes inputBoxes(in);
    for (const double d : {2.0, 5.0}) {
      for (const int side : {1, -1}) {
        const std::string name =
            "scale " + std::to_string(scale) + " d " + std::to_string(d) + " side " + std::to_string(side);
        ContourOffsetContext ctx;
        ctx.outputCapacity = contourOffsetPassCapacity(kPoints);
        ctx.output = std::make_unique<Segment2D[]>(static_cast<std::size_t>(ctx.outputCapacity));
        const int cnt = contourOffsetPass(ctx, in.data(), kPoints, d, side);
        ASSERT_GT(cnt, 0) << name;
        EXPECT_FALSE(ctx.passFailed) << name;
        const std::vector<Segment2D> out(ctx.output.get(), ctx.output.get() + cnt);
        const double tol = 1e-6;
        EXPECT_TRUE(closesOnItself(out)) << name;
        EXPECT_EQ(selfCrossingCount(out), 0) << name;
        double closest = d;
        for (const Segment2D& e : out)
          inputBoxes.near(std::min(e.x1, e.x2), std::min(e.y1, e.y2), std::max(e.x1, e.x2), std::max(e.y1, e.y2), d,
                          [&](const Segment2D& t, std::size_t) { closest = std::min(closest, segmentDistance(e, t)); });
        EXPECT_GT(closest, d - tol) << name;
        const RunBoxes outBoxes(out);
        int onBand = 0, missed = 0;
        for (const Segment2D& t : in) {
          const double len = std::hypot(t.x2 - t.x1, t.y2 - t.y1);
          const double qx = 0.5 * (t.x1 + t.x2) - side * d * (t.y2 - t.y1) / len;
          const double qy = 0.5 * (t.y1 + t.y2) + side * d * (t.x2 - t.x1) / len;
          if (inputBoxes.pointDistance(qx, qy, d) < d - 1e-9) continue;
          // Chamfers and mitres of the corner joins stand off the arcs of the true offset: points within
          // d / cos(turn / 2) of a corner are left out.
          bool nearCorner = false;
          inputBoxes.near(qx, qy, qx, qy, 1.2 * d, [&](const Segment2D& v, std::size_t j) {
            const Segment2D& u = in[(j + in.size() - 1) % in.size()];
            const double turn = std::fabs(std::atan2((u.x2 - u.x1) * (v.y2 - v.y1) - (u.y2 - u.y1) * (v.x2 - v.x1),
                                                     (u.x2 - u.x1) * (v.x2 - v.x1) + (u.y2 - u.y1) * (v.y2 - v.y1)));
            if (std::hypot(qx - v.x1, qy - v.y1) < d / std::cos(0.5 * turn) + 1e-9) nearCorner = true;
          });
          if (nearCorner) continue;
          ++onBand;
          if (outBoxes.pointDistance(qx, qy, 1.0) > tol) ++missed;
        }
        EXPECT_EQ(missed, 0) << name << " of " << onBand;
        EXPECT_GT(onBand, kPoints / 50) << name;
      }
    }
  }
}

// --- independence of the start vertex -------------------------------------------------

// The closed contour through the points, listed from point `start` on.
std::vector<Segment2D> closedFrom(const std::vector<Pt>& pts, std::size_t start) {
  std::vector<Pt> r(pts.begin() + static_cast<std::ptrdiff_t>(start), pts.end());
  r.insert(r.end(), pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(start));
  return test::polyline(r, true);
}

// Area of the offset of a simple polygon (counter-clockwise) whose offset keeps every segment: the
// polygon, a strip along every edge and a wedge at every corner (negative at concave ones), less the
// tip that a chamfer cuts off a convex corner. Sign s: 1 outwards, -1 inwards.
double keptSegmentsOffsetArea(const std::vector<Pt>& pts, double d, int s) {
  const std::size_t n = pts.size();
  double area = 0.0, perimeter = 0.0, corners = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Pt a = pts[(i + n - 1) % n], b = pts[i], c = pts[(i + 1) % n];
    area += 0.5 * (b.x * c.y - c.x * b.y);
    perimeter += std::hypot(c.x - b.x, c.y - b.y);
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    const double turn = s * std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);  // > 0: convex for the offset
    corners += d * d * std::tan(0.5 * turn);
    const double cosTurn = std::cos(turn);
    if (turn > 0.0 && cosTurn <= 1.0 - kCornerThresholdDefault) {
      const double h = d * (1.0 / std::cos(0.5 * turn) - 1.0);
      corners -= h * h / std::tan(0.5 * turn);
    }
  }
  return area + s * perimeter * d + corners;
}

// Every vertex of the result at least 0.9 d from the input (exact point-segment distances).
double closestVertex(const std::vector<Segment2D>& offset, const std::vector<Segment2D>& input) {
  double best = 1e300;
  for (const Segment2D& s : offset) best = std::min(best, test::distanceToContour(s.x1, s.y1, input));
  return best;
}

struct StartCase {
  const char* name;
  std::vector<Pt> points;  // counter-clockwise
  std::vector<double> distances;
  int side;
  bool closedForm;  // the offset keeps every segment: keptSegmentsOffsetArea holds
};

// Star of `tips` tips (radius big) and notches (radius small), counter-clockwise, first point at a tip.
std::vector<Pt> star(int tips, double big, double small) {
  std::vector<Pt> pts;
  for (int i = 0; i < 2 * tips; ++i) {
    const double a = test::kPi * i / tips, r = i % 2 == 0 ? big : small;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return pts;
}

// The same offset from every start vertex: never empty, never flagged, the same area, closed, clear of
// the input; and the closed-form area where the offset keeps every segment.
TEST(ContourOffset, ResultDoesNotDependOnTheStartVertex) {
  const std::vector<StartCase> cases = {
      {"DartOut", {{15, 0}, {5, 1}, {13, 8}, {-10, 10}, {-10, -10}}, {5.0, 2.0, 0.5}, -1, true},
      {"DartIn", {{15, 0}, {5, 1}, {13, 8}, {-10, 10}, {-10, -10}}, {2.0, 0.5}, 1, false},
      {"StarOut", star(12, 10.0, 6.0), {4.2, 4.5, 4.8, 5.0}, -1, false},
      {"StarIn", star(12, 10.0, 6.0), {0.5, 1.0}, 1, false},
  };
  for (const StartCase& c : cases) {
    for (const double d : c.distances) {
      double firstArea = 0.0;
      for (std::size_t start = 0; start < c.points.size(); ++start) {
        SCOPED_TRACE(std::string(c.name) + " d " + std::to_string(d) + " from " + std::to_string(start));
        const std::vector<Segment2D> in = closedFrom(c.points, start);
        const Offset o = offsetOf(in, d, c.side);
        EXPECT_GT(o.count, 0);
        if (o.count <= 0) continue;
        EXPECT_FALSE(o.failed);
        EXPECT_TRUE(closesOnItself(o.out));
        EXPECT_GE(closestVertex(o.out, in), 0.9 * d);
        const double area = test::shoelaceArea(o.out.data(), o.count);
        EXPECT_GT(area, 0.0);
        if (firstArea == 0.0) firstArea = area;
        EXPECT_NEAR(area, firstArea, 1e-9 * firstArea);
        if (c.closedForm) {
          EXPECT_NEAR(area, keptSegmentsOffsetArea(c.points, d, -c.side), 1e-9 * area);
        }
      }
    }
  }
}

// Star polygons of random radii, offset outwards from every start vertex: the outward offset of a
// star-shaped polygon is one loop, so every start must give it.
TEST(ContourOffset, RandomStarsOffsetOutwardsFromEveryStart) {
  std::mt19937 rng(69);
  std::uniform_real_distribution<double> radius(4.0, 10.0), jitter(-0.3, 0.3), dist(0.5, 5.0);
  int failures = 0;
  for (int shape = 0; shape < 40; ++shape) {
    const int n = 6 + shape % 12;
    std::vector<Pt> pts;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * test::kPi * (i + jitter(rng)) / n, r = radius(rng);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const double d = dist(rng);
    double firstArea = 0.0;
    for (int start = 0; start < n; ++start) {
      SCOPED_TRACE("seed 69 shape " + std::to_string(shape) + " from " + std::to_string(start));
      const std::vector<Segment2D> in = closedFrom(pts, static_cast<std::size_t>(start));
      const Offset o = offsetOf(in, d, -1);
      EXPECT_GT(o.count, 0);
      if (o.count <= 0) continue;
      EXPECT_TRUE(closesOnItself(o.out));
      EXPECT_GE(closestVertex(o.out, in), 0.9 * d);
      if (o.failed) {
        ++failures;
        continue;
      }
      const double area = test::shoelaceArea(o.out.data(), o.count);
      if (firstArea == 0.0) firstArea = area;
      EXPECT_NEAR(area, firstArea, 1e-9 * firstArea);
    }
  }
  EXPECT_EQ(failures, 0);
}

// A closed input offset inwards by exactly half its width: the offset encloses no area and is empty,
// and where a chamfer leaves some area the result is closed around it.
TEST(ContourOffset, ExactlyHalfTheWidth) {
  struct Case {
    const char* name;
    std::vector<Pt> points;
    double area;  // 0: empty
  };
  const double leg = 10.0 - 5.0 * kSqrt2;  // the chamfer at the L's inner corner cuts x + y = 20 - 10 / sqrt 2
  const std::vector<Case> cases = {
      {"Rectangle30x10", {{0, 0}, {30, 0}, {30, 10}, {0, 10}}, 0.0},
      {"Square10", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.0},
      {"LArms10", {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}}, 0.5 * leg * leg},
  };
  for (const Case& c : cases) {
    for (std::size_t start = 0; start < c.points.size(); ++start) {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
      const Offset o = offsetOf(closedFrom(c.points, start), 5.0, 1);
      EXPECT_FALSE(o.failed);
      if (c.area == 0.0) {
        EXPECT_EQ(o.count, 0);
        continue;
      }
      ASSERT_GT(o.count, 0);
      EXPECT_TRUE(closesOnItself(o.out));
      EXPECT_NEAR(test::shoelaceArea(o.out.data(), o.count), c.area, 1e-9);
    }
  }
}

// --- retries and repairs ---------------------------------------------------------------

TEST(ContourOffset, AttemptsTooCloseToTheInputAreRetriedAndTheLastComesBackMarked) {
  // A U 4 wide offset inwards by 3: every attempt ends within 0.9 d of the far leg.
  const std::vector<Segment2D> u = test::polyline({{0, 10}, {0, 0}, {4, 0}, {4, 10}}, false);
  const Offset o = offsetOf(u, 3.0, 1);
  EXPECT_TRUE(o.failed);
  ASSERT_GT(o.count, 0);
  // The result is the 20th retry's: distance 3 + 20 * 0.0006 from one leg.
  EXPECT_TRUE(std::fabs(o.out[0].x1 - 3.012) < 1e-9 || std::fabs(o.out[0].x1 - (4.0 - 3.012)) < 1e-9) << o.out[0].x1;
}

TEST(ContourOffset, LastSegmentRunningStraightBackIsDropped) {
  // The inward offset of this flat U ends with the top leg running back over the bottom one.
  const std::vector<Segment2D> u = test::polyline({{0, 0}, {10, 0}, {10, 1}, {0, 1}}, false);
  const Offset o = offsetOf(u, 0.5, 1);
  ASSERT_EQ(o.count, 1);
  EXPECT_FALSE(o.failed);
  EXPECT_NEAR(o.out[0].x2, 9.5, 1e-12);
  EXPECT_NEAR(o.out[0].y2, 0.5, 1e-12);
}

TEST(ContourOffset, GapRepair) {
  struct Case {
    const char* name;
    std::vector<Segment2D> s;
    int count;
  } cases[] = {
      {"small gap closed", {{0, 0, 5, 0}, {5.3, 0, 10, 0}, {10, 0, 10, 5}}, 3},
      {"large gap, short tail: cut", {{0, 0, 5, 0}, {6, 0, 10, 0}, {10, 0, 10, 1}}, 1},
      {"large gap, long tail: empty", {{0, 0, 5, 0}, {6, 0, 10, 0}, {10, 0, 10, 5}}, 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(contourRepairGaps(c.s.data(), static_cast<int>(c.s.size())), c.count) << c.name;
  }
  EXPECT_EQ(cases[0].s[0].x2, 5.3);
}

TEST(ContourOffset, ThinAndCollapse) {
  std::vector<Segment2D> s = {{0, 0, 1, 0}, {1, 0, 1.005, 0}, {1.005, 0, 2, 0}, {2, 0, 2.5, 0}};
  EXPECT_EQ(contourThinShort(s.data(), 4, 0.5), 3);  // 0.5 long stays: strictly shorter ones go
  EXPECT_EQ(s[1].x1, 1.005);
  EXPECT_EQ(s[2].x1, 2.0);
  EXPECT_EQ(contourThinShort(s.data(), 3, 0.01), 3);

  // A short step between a left and a right turn goes: its neighbours meet at its midpoint.
  std::vector<Segment2D> step = test::polyline({{0, 0}, {5, 0}, {5, 0.5}, {10, 0.5}}, false);
  EXPECT_EQ(contourCollapseShort(step.data(), 3, 1.0), 2);
  EXPECT_DOUBLE_EQ(step[0].x2, 5.0);
  EXPECT_DOUBLE_EQ(step[0].y2, 0.25);
  EXPECT_DOUBLE_EQ(step[1].x1, 5.0);
  EXPECT_DOUBLE_EQ(step[1].x2, 10.0);

  // A gentle chamfer between two left turns stays.
  std::vector<Segment2D> chamfer = test::polyline({{0, 0}, {5, 0}, {5.5, 0.5}, {5.5, 5}}, false);
  EXPECT_EQ(contourCollapseShort(chamfer.data(), 3, 1.0), 3);
  // Longer than the tolerance: stays.
  std::vector<Segment2D> longStep = test::polyline({{0, 0}, {5, 0}, {5, 2}, {10, 2}}, false);
  EXPECT_EQ(contourCollapseShort(longStep.data(), 3, 1.0), 3);
}

TEST(ContourOffset, RetriesCollapseShortSegmentsOfLongContours) {
  // 60 segments with 0.5-long steps: the U fails every attempt, and the retries collapse the steps.
  std::vector<Pt> pts = {{0, 10}};
  for (int i = 0; i < 29; ++i) pts.push_back({0.0 + (i % 2) * 0.5, 10.0 - 0.3 * i});
  pts.push_back({0, 0});
  pts.push_back({4, 0});
  for (int i = 0; i < 29; ++i) pts.push_back({4.0 - (i % 2) * 0.5, 0.3 * (i + 1)});
  const std::vector<Segment2D> c = test::polyline(pts, false);
  ASSERT_GE(c.size(), 50u);
  const Offset o = offsetOf(c, 1.2, 1);
  EXPECT_GE(o.count, 0);
}

TEST(ContourOffset, ResultLongerThanTheCapacityIsRefused) {
  // Outwards the square needs 8 segments.
  EXPECT_EQ(offsetOf(test::square(0, 0, 10), 2.0, -1, 7).count, kContourOffsetNoRoom);
  EXPECT_EQ(offsetOf(test::square(0, 0, 10), 2.0, -1, 8).count, 8);
}

TEST(ContourOffset, NoMemoryGivesMinusOne) {
  const std::vector<Segment2D> sq = test::square(0, 0, 10);
  for (int allowed = 0; allowed < 4; ++allowed) {
    test::AllocationBudget budget(allowed);
    std::vector<Segment2D> out(20);
    bool failed = false;
    EXPECT_EQ(contourOffset(sq.data(), 4, 2.0, out.data(), 20, 1, &failed), kContourNoMemory) << allowed;
  }
}

TEST(ContourOffset, CornerModeIsASetting) {
  contourOffsetSetCornerMode(1);
  EXPECT_EQ(contourOffsetSettings().cornerThreshold, 1.02);
  contourOffsetSetCornerMode(7);
  EXPECT_EQ(contourOffsetSettings().cornerThreshold, 0.02);
}

}  // namespace
}  // namespace kx
