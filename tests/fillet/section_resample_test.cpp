#include "fillet/section_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fillet/section_set.h"
#include "geom/path_list.h"
#include "geom/vec3.h"
#include "tests/fillet/section_fixtures.h"

namespace kx {
namespace {

using testing::addPiece;
using testing::makePiece;
using testing::P3;

// Arc of radius r about the origin in the plane z = 0 from angle 0 to sweep, m points, radial axes.
PathListPtr arcPiece(double r, double sweep, int m) {
  std::vector<P3> pts, axes;
  for (int i = 0; i < m; ++i) {
    const double a = sweep * i / (m - 1);
    pts.push_back({r * std::cos(a), r * std::sin(a), 0.0});
    axes.push_back({std::cos(a), std::sin(a), 0.0});
  }
  return makePiece(pts, axes);
}

TEST(PieceResample, EvenStepsWithBothEndsKept) {
  for (const int n : {2, 3, 7, 50}) {
    SCOPED_TRACE(n);
    PathListPtr original = arcPiece(5.0, 2.0, 40);
    PathListPtr piece = arcPiece(5.0, 2.0, 40);
    ASSERT_EQ(pieceResample(piece.get(), n), 1);
    ASSERT_EQ(piece->count, n);
    const double first = original->params[0], last = original->params[original->count - 1];
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(piece->params[i], first + (last - first) * i / (n - 1), 1e-12);
      EXPECT_LT(testing::distanceToPoints(original.get(), piece->point(i)), 1e-12);
      EXPECT_NEAR(vec3Length(piece->axis(i)), 1.0, 1e-12);
      EXPECT_EQ(piece->flags[i], 1);
      EXPECT_EQ(piece->attrs[i].code, 0);
    }
    EXPECT_EQ(piece->points[0], original->points[0]);
    EXPECT_EQ(piece->points[n - 1], original->points[original->count - 1]);
    EXPECT_EQ(piece->axes[0], original->axes[0]);
    EXPECT_EQ(piece->axes[n - 1], original->axes[original->count - 1]);
  }
}

// The count for chord error c keeps every original point of an arc within c of the resampled piece.
TEST(PieceSampleCount, ResampledArcsStayWithinTheTolerance) {
  for (const double r : {2.0, 5.0, 20.0}) {
    for (const double c : {0.01, 0.05, 0.2}) {
      SCOPED_TRACE(::testing::Message() << "radius " << r << " tolerance " << c);
      const double sweep = 2.5;
      const int m = static_cast<int>(std::ceil(r * sweep / 0.01)) + 1;
      PathListPtr original = arcPiece(r, sweep, m);
      PathListPtr piece = arcPiece(r, sweep, m);
      const int n = pieceSampleCount(piece.get(), c);
      ASSERT_GE(n, 2);
      // Chords of the sagitta c are 2 sqrt(2 r c - c^2) long: no more than four times that many are needed.
      EXPECT_LE(n, 4.0 * r * sweep / (2.0 * std::sqrt(2.0 * r * c - c * c)) + 2.0);
      ASSERT_EQ(pieceResample(piece.get(), n), 1);
      double worst = 0.0;
      for (int i = 0; i < original->count; ++i)
        worst = std::fmax(worst, testing::distanceToPoints(piece.get(), original->point(i)));
      EXPECT_LE(worst, c);
    }
  }
}

TEST(PieceSampleCount, BendsWithoutFiniteRadius) {
  // A right-angled corner far tighter than half the tolerance: still a finite count.
  PathListPtr corner = makePiece({{0.0, 0.0, 0.0}, {0.5, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.5, 0.0}, {1.0, 1.0, 0.0}},
                                 P3{0.0, 0.0, 1.0});
  const int n = pieceSampleCount(corner.get(), 1.0);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 3);
  // Straight: no finite radius anywhere, a count of 1.
  PathListPtr straight = makePiece({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {3.0, 0.0, 0.0}}, P3{0, 0, 1});
  EXPECT_EQ(pieceSampleCount(straight.get(), 0.01), 1);
  // Two points: no point with neighbours on both sides.
  PathListPtr two = makePiece({{0.0, 0.0, 0.0}, {3.0, 0.0, 0.0}}, P3{0, 0, 1});
  EXPECT_EQ(pieceSampleCount(two.get(), 0.01), 0);
  EXPECT_EQ(pieceSampleCount(straight.get(), 0.0), 0);
}

// Counts 0 and 1 come from pieces without bends: the piece stays as it is (it used to be emptied, or
// divided by zero for 1).
TEST(PieceResample, CountBelowTwoLeavesThePiece) {
  for (const int n : {-1, 0, 1}) {
    PathListPtr original = arcPiece(5.0, 1.0, 9);
    PathListPtr piece = arcPiece(5.0, 1.0, 9);
    EXPECT_EQ(pieceResample(piece.get(), n), 0);
    ASSERT_EQ(piece->count, original->count);
    for (int i = 0; i < piece->count; ++i) {
      EXPECT_EQ(piece->points[i], original->points[i]);
      EXPECT_EQ(piece->params[i], original->params[i]);
    }
  }
  PathListPtr noAxes(pathListCreate(4, false));
  const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
  pathListAppend(noAxes.get(), 0.0, p, PointAttr{}, nullptr, 0);
  pathListAppend(noAxes.get(), 1.0, q, PointAttr{}, nullptr, 0);
  EXPECT_EQ(pieceResample(noAxes.get(), 5), -1);
  EXPECT_EQ(noAxes->count, 2);
}

// Turns get twice the points of the tightest turn; sides the count of the tightest side.
TEST(SectionSetSampleCounts, TightestPiecePerKindTurnsDoubled) {
  SectionSet set;
  for (int k = 0; k < kSectionKinds; ++k) {
    addPiece(set, k, arcPiece(20.0, 0.5, 60));
    addPiece(set, k, arcPiece(3.0, 2.0, 80));
  }
  const int tight = pieceSampleCount(sectionSetPiece(&set, 0, 1), 0.01);
  EXPECT_GT(tight, pieceSampleCount(sectionSetPiece(&set, 0, 0), 0.01));
  int counts[4];
  ASSERT_EQ(sectionSetSampleCounts(&set, counts, 0.01), 1);
  EXPECT_EQ(counts[0], tight);
  EXPECT_EQ(counts[2], tight);
  EXPECT_EQ(counts[1], 2 * tight);
  EXPECT_EQ(counts[3], 2 * tight);
  ASSERT_EQ(sectionSetResampleSides(&set, 4), 1);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(sectionSetPiece(&set, 0, j)->count, 4);
    EXPECT_EQ(sectionSetPiece(&set, 1, j)->count, 2);
    EXPECT_EQ(sectionSetPiece(&set, 2, j)->count, 4);
    EXPECT_EQ(sectionSetPiece(&set, 3, j)->count, 2);
  }
}

}  // namespace
}  // namespace kx
