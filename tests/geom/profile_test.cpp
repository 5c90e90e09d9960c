/*
 * Exercises the profile module: a 2D polyline whose parameters are cumulative XY lengths, with
 * optional heights per vertex. Profiles come either from a caller's array, which profileCreate
 * keeps without owning, or from makeProfile, which hands a heap copy over to the profile. The
 * tests then check evaluation, reversal, tangents, 3D length, conversion to segments, matching
 * against a contact boundary, construction from a segment or a point record, and the bounding
 * boxes laid along the parameter. The one test that installs an allocation hook removes it before
 * it ends, so later tests allocate normally.
 */
#include "geom/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision/contact_boundary.h"
#include "geom/alloc_hook.h"
#include "macro/macro_path.h"

namespace kx {
namespace {

// A profile owning its points, with heights when given.
ProfilePtr makeProfile(const std::vector<Point2>& pts, const std::vector<double>& z = {}) {
  // profileCreate stores the pointer it is given, as CreateSetsParametersByXYLength shows, so the
  // array must be allocated first and handed over by profileAdoptPoints afterwards; moving it
  // before the call would leave nothing to pass.
  auto points = std::make_unique<Point2[]>(pts.size());
  std::copy(pts.begin(), pts.end(), points.get());
  ProfilePtr p(profileCreate(points.get(), static_cast<int>(pts.size()), 'p'));
  profileAdoptPoints(p.get(), std::move(points));
  if (!z.empty()) {
    // Every caller here gives one height per vertex, matching pts.
    p->z = std::make_unique<double[]>(z.size());
    std::copy(z.begin(), z.end(), p->z.get());
  }
  return p;
}

// Parameters are running XY lengths: |(0,0)-(3,4)| = 5, then 5 + |(3,4)-(3,10)| = 5 + 6 = 11.
TEST(Profile, CreateSetsParametersByXYLength) {
  const Point2 pts[3] = {{0, 0}, {3, 4}, {3, 10}};
  ProfilePtr p(profileCreate(pts, 3, 'p'));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params[0], 0.0);
  EXPECT_EQ(p->params[1], 5.0);
  EXPECT_EQ(p->params[2], 11.0);
  EXPECT_EQ(p->paramStart, 0.0);
  EXPECT_EQ(p->paramEnd, 11.0);
  EXPECT_EQ(p->points, pts);  // the caller's array, not owned
  EXPECT_EQ(p->ownsPoints, 0u);
  EXPECT_EQ(p->fileName[0], '\0');
  // A profile with no points is refused.
  EXPECT_EQ(profileCreate(pts, 0, 'p'), nullptr);
  // A hook that returns false makes every allocation fail, so create returns null; the hook is
  // cleared on the next lines before anything else allocates.
  setAllocationHook([](std::size_t) { return false; });
  EXPECT_EQ(profileCreate(pts, 3, 'p'), nullptr);
  setAllocationHook(nullptr);
}

// Cases trace the 0..5..11 parameters: t = 8 lies halfway along segment 1, (8-5)/6 = 0.5, giving
// (3,7) and height (10+22)/2 = 16. t = 5 sits on the shared vertex and reports segment 0. A
// shortfall of 5e-6 before the start is still accepted, while 2e-5 past either end returns -1.
TEST(Profile, Evaluate) {
  ProfilePtr p = makeProfile({{0, 0}, {3, 4}, {3, 10}}, {0, 10, 22});
  struct Case {
    double t;
    int index;
    double x, y, z;
  } cases[] = {
      {8, 1, 3, 7, 16},     {11, 1, 3, 10, 22}, {11.00002, -1, 0, 0, 0}, {-0.000005, 0, 0, 0, 0},
      {-2e-5, -1, 0, 0, 0}, {5, 0, 3, 4, 10},   {2.5, 0, 1.5, 2, 5},
  };
  for (const Case& c : cases) {
    // Sentinels make unwritten outputs visible, but failing cases skip the checks.
    double q[2] = {-9, -9}, z = -9;
    EXPECT_EQ(profileEvaluate(p.get(), c.t, q, &z), c.index) << c.t;
    if (c.index < 0) continue;
    EXPECT_NEAR(q[0], c.x, 1e-9) << c.t;
    EXPECT_NEAR(q[1], c.y, 1e-9) << c.t;
    EXPECT_NEAR(z, c.z, 1e-9) << c.t;
  }
  // Without heights z is not written; all vertices in one place give the last one.
  ProfilePtr flat = makeProfile({{1, 1}, {1, 1}, {1, 1.000001}});
  double q[2], z = 42;
  EXPECT_EQ(profileEvaluate(flat.get(), 0.000003, q, &z), 2);
  EXPECT_EQ(q[1], 1.000001);
  EXPECT_EQ(z, 42);
}

// Reversed vertices (3,10), (3,4), (0,0) have segment lengths 6 and 5, so the parameters become 0,
// 6, 11, i.e. 11 minus the old ones in reverse order; the heights are reversed with them.
TEST(Profile, ReverseMirrorsParametersInTheRange) {
  ProfilePtr p = makeProfile({{0, 0}, {3, 4}, {3, 10}}, {1, 2, 3});
  profileReverse(p.get());
  EXPECT_EQ(p->params[0], 0.0);
  EXPECT_EQ(p->params[1], 6.0);
  EXPECT_EQ(p->params[2], 11.0);
  EXPECT_EQ(p->points[0][1], 10.0);
  EXPECT_EQ(p->points[2][0], 0.0);
  EXPECT_EQ(p->z[0], 3.0);
  double q[2];
  // At t = 6 the point is the end of the new first segment, the old middle vertex (3,4).
  EXPECT_EQ(profileEvaluate(p.get(), 6.0, q, nullptr), 0);  // the end of segment 0
  EXPECT_EQ(q[0], 3.0);
  EXPECT_EQ(q[1], 4.0);
}

// Tangents are unit vectors of the segment at t: (3,4)/5 = (0.6, 0.8). At paramEnd there is no
// following segment, hence -1.
TEST(Profile, Tangent) {
  double d[2];
  ProfilePtr two = makeProfile({{0, 0}, {3, 4}});
  EXPECT_EQ(profileTangent(two.get(), two->paramEnd, d), -1);
  ASSERT_EQ(profileTangent(two.get(), 0.0, d), 1);
  EXPECT_NEAR(d[0], 0.6, 1e-12);
  EXPECT_NEAR(d[1], 0.8, 1e-12);
  // Parameters are 0, 0, 2, 4, so t = 3 falls in the segment from (2,0) to (2,2), whose direction
  // is (0,1).
  ProfilePtr three = makeProfile({{0, 0}, {0, 0}, {2, 0}, {2, 2}});
  ASSERT_EQ(profileTangent(three.get(), 0.0, d), 1);  // coincident next vertex skipped
  EXPECT_NEAR(d[0], 1.0, 1e-12);
  ASSERT_EQ(profileTangent(three.get(), 3.0, d), 1);
  EXPECT_NEAR(d[1], 1.0, 1e-12);
  ASSERT_EQ(profileTangent(three.get(), -5.0, d), 1);  // clamped to the start
  EXPECT_NEAR(d[0], 1.0, 1e-12);
  // With every vertex coincident there is no direction at all.
  ProfilePtr still = makeProfile({{1, 1}, {1, 1}});
  EXPECT_EQ(profileTangent(still.get(), 0.0, d), -1);
}

// sqrt(3^2 + 4^2 + 12^2) = 13; without heights the 3D length equals the XY length 5 + 6 = 11.
TEST(Profile, Length3DAndSegments) {
  ProfilePtr p = makeProfile({{0, 0}, {3, 4}}, {0, 12});
  EXPECT_DOUBLE_EQ(profileLength3D(p.get()), 13.0);
  ProfilePtr flat = makeProfile({{0, 0}, {3, 4}, {3, 10}});
  EXPECT_DOUBLE_EQ(profileLength3D(flat.get()), 11.0);
  // The same triangle at scales whose squares leave the doubles: 13 times the scale still.
  for (const double scale : {1e154, 1e300, 1e-170}) {
    // At 1e154 the square of 12e154 exceeds the double range, at 1e-170 the squares fall below it;
    // the 1e-15 relative bound therefore requires a result that does not depend on plain squares.
    ProfilePtr far = makeProfile({{0, 0}, {3 * scale, 4 * scale}}, {0, 12 * scale});
    EXPECT_NEAR(profileLength3D(far.get()) / (13 * scale), 1.0, 1e-15) << scale;
  }
  int n = -1;
  // Three vertices give two segments; segment 1 runs from (3,4) to (3,10).
  auto segs = profileToSegments(flat.get(), 1, &n);
  ASSERT_TRUE(segs);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(segs[1].x1, 3.0);
  EXPECT_EQ(segs[1].y2, 10.0);
}

TEST(Profile, MatchBoundary) {
  // The square (0,0) (1,0) (1,1) (0,1) as a closed contour of four segments.
  ContactBoundary b;
  // The square built here runs counterclockwise; c[4] repeats c[0] so segment 3 closes the
  // contour.
  b.segmentCount = 4;
  b.segments = std::make_unique<Segment2D[]>(4);
  const Point2 c[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  for (int j = 0; j < 4; ++j) b.segments[j] = {c[j][0], c[j][1], c[j + 1][0], c[j + 1][1]};
  struct Case {
    const char* name;
    std::vector<Point2> pts;
    int result;
  } cases[] = {
      {"forward closed", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 1},
      {"forward open", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
      {"backward closed", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, -1},
      // Four vertices backwards: vertex 0 stands for the missing vertex 4.
      {"backward open", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, -1},
      {"other points", {{0, 0}, {1, 0}, {2, 2}, {0, 1}}, 0},
      {"too few vertices", {{0, 0}, {1, 0}, {1, 1}}, 0},
  };
  // Forward runs give 1 and backward runs give -1, whether or not the profile repeats its first
  // vertex; a stray vertex or too few vertices give 0.
  for (const Case& k : cases) {
    ProfilePtr p = makeProfile(k.pts);
    EXPECT_EQ(profileMatchBoundary(p.get(), b), k.result) << k.name;
  }
  // A default boundary paired with a one-point profile is reported as a forward match.
  ContactBoundary none;
  ProfilePtr one = makeProfile({{5, 5}});
  EXPECT_EQ(profileMatchBoundary(one.get(), none), 1);
}

TEST(Profile, FromSegmentAndPointRecord) {
  const double p0[3] = {1, 2, 3}, p1[3] = {4, 6, 9};
  // Parameters ignore the height: paramEnd is the XY length |(3,4)| = 5, while the z rise of 6
  // appears only in the heights.
  ProfilePtr s(profileFromSegment(p0, p1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(s->ownsPoints, 1u);
  EXPECT_EQ(s->paramEnd, 5.0);
  EXPECT_EQ(s->z[1], 9.0);
  EXPECT_EQ(s->kind, 'p');

  // Record points are (i, 0, 10+i). Mode 1 reverses them, so the first vertex becomes (2,0) with
  // height 12; the parameter range is 2 in either mode.
  MacroPath rec;
  rec.capacity = rec.count = 3;
  rec.points = std::make_unique<std::array<double, 3>[]>(3);
  for (int i = 0; i < 3; ++i) rec.points[i] = {double(i), 0, 10.0 + i};
  for (int mode : {0, 1}) {
    rec.mode = mode;
    ProfilePtr p(profileFromPointRecord(&rec));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count, 3);
    EXPECT_EQ(p->points[0][0], mode == 1 ? 2.0 : 0.0);
    EXPECT_EQ(p->z[0], mode == 1 ? 12.0 : 10.0);
    EXPECT_EQ(p->paramEnd, 2.0);
  }
}

// Along the x axis the parameter equals x, so bin j covers x from j*step to min((j+1)*step, 10);
// the box is stored as xmin, ymin, xmax, ymax, each widened by the margin. A step of 3 gives
// ceil(10/3) = 4 bins, the last one clipped at 10.
TEST(ProfileBins, StraightProfileSteps) {
  ProfilePtr p = makeProfile({{0, 0}, {4, 0}, {10, 0}});
  struct Case {
    double step;
    int count;
  } cases[] = {{2.5, 4}, {3.0, 4}, {20.0, 1}, {0.0, 10}};  // a step below 1e-5 counts as 1
  for (const Case& c : cases) {
    std::unique_ptr<ProfileBins> bins(profileBuildBins(p.get(), 0.1, nullptr, 0, c.step));
    ASSERT_TRUE(bins) << c.step;
    ASSERT_EQ(bins->count, c.count) << c.step;
    const double step = c.step < 1e-5 ? 1.0 : c.step;
    for (int j = 0; j < c.count; ++j) {
      const XYBox& b = bins->bins[j];
      EXPECT_NEAR(b[0], j * step - 0.1, 1e-9) << c.step << " bin " << j;
      EXPECT_NEAR(b[2], std::min((j + 1) * step, 10.0) + 0.1, 1e-9) << c.step << " bin " << j;
      EXPECT_NEAR(b[1], -0.1, 1e-12);
      EXPECT_NEAR(b[3], 0.1, 1e-12);
    }
  }
  // Intervals restrict the range to their span; a negative margin counts as 0.
  const ParamInterval iv[2] = {{2, 3}, {5, 7}};
  ParamIntervalList list;
  list.count = 2;
  list.intervals = std::make_unique<ParamInterval[]>(2);
  std::copy(iv, iv + 2, list.intervals.get());
  // With a margin of -1 treated as 0, the bins span exactly the union 2..7 of the intervals, split
  // into two boxes.
  std::unique_ptr<ProfileBins> bins(profileBuildBins(p.get(), -1.0, &list, 2.5));
  ASSERT_TRUE(bins);
  ASSERT_EQ(bins->count, 2);
  EXPECT_NEAR(bins->bins[0][0], 2.0, 1e-12);
  EXPECT_NEAR(bins->bins[1][2], 7.0, 1e-12);

  // A profile of a single point yields no bins.
  ProfilePtr one = makeProfile({{0, 0}});
  EXPECT_EQ(profileBuildBins(one.get(), 0, nullptr, 0, 1.0), nullptr);
}

// On a winding profile every point of a bin's parameter range lies in its box.
TEST(ProfileBins, BoxesCoverTheProfile) {
  std::vector<Point2> pts;
  // 201 vertices along a wave that doubles back in y, so boxes must follow the actual extent and
  // not only the end points.
  for (int i = 0; i <= 200; ++i) pts.push_back({0.1 * i + std::sin(0.3 * i), 3.0 * std::cos(0.17 * i)});
  ProfilePtr p = makeProfile(pts);
  const double step = 2.7, margin = 0.05;
  std::unique_ptr<ProfileBins> bins(profileBuildBins(p.get(), margin, nullptr, 0, step));
  ASSERT_TRUE(bins);
  // The 1e-9 keeps an exact multiple of the step from adding an empty bin.
  ASSERT_EQ(bins->count, static_cast<int>(std::ceil(p->paramEnd / step - 1e-9)));
  for (double t = 0.0; t <= p->paramEnd; t += 0.001) {
    // t/step picks the bin; t = paramEnd would land one past the last bin, hence the clamp.
    const int j = std::min(static_cast<int>(t / step), bins->count - 1);
    double q[2];
    ASSERT_GE(profileEvaluate(p.get(), t, q, nullptr), 0);
    const XYBox& b = bins->bins[j];
    // The point must lie inside the box shrunk by the margin, i.e. the box is the tight bound plus
    // the margin.
    ASSERT_TRUE(q[0] >= b[0] + margin - 1e-9 && q[0] <= b[2] - margin + 1e-9 && q[1] >= b[1] + margin - 1e-9 &&
                q[1] <= b[3] - margin + 1e-9)
        << "t " << t << " bin " << j;
  }
}

}  // namespace
}  // namespace kx
