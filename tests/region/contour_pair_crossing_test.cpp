/*
 * Tests contourCrossings, which writes into a caller-sized array one record for each pair of a
 * segment of contour A and a segment of contour B that cross, and returns the count or a negative
 * code. The crossings helper runs it with one guard slot past the capacity and trims the array to
 * the returned count. bruteForcePairs gives an independent count through segmentIntersect2D. The
 * cases cover identical, collinear and empty inputs, hits at a vertex of B, overflow of the
 * capacity, failed allocation, and random polylines checked against the brute count and against
 * crossingCompare order.
 */
#include "region/contour_pair_crossing.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "geom/intersect2d.h"
#include "tests/alloc_failure.h"
#include "tests/region/contour_test_util.h"

namespace kx {
namespace {

using test::Pt;

std::vector<ContourCrossing> crossings(const std::vector<Segment2D>& a, const std::vector<Segment2D>& b, int capacity,
                                       int* result) {
  // One slot more than capacity; it holds a sentinel segA of -77 that must survive, so any write
  // past capacity fails the check below.
  std::vector<ContourCrossing> r(static_cast<std::size_t>(capacity) + 1);
  r.back().segA = -77;  // guard
  *result =
      contourCrossings(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), r.data(), capacity);
  EXPECT_EQ(r.back().segA, -77);
  // Negative results (overflow or no-memory codes) leave an empty vector, so callers index rec
  // only after checking r.
  r.resize(static_cast<std::size_t>(*result > 0 ? *result : 0));
  return r;
}

// Counts the pairs for which segmentIntersect2D returns 1; the intersection point written to x is
// discarded.
int bruteForcePairs(const std::vector<Segment2D>& a, const std::vector<Segment2D>& b) {
  int n = 0;
  double x[2];
  for (const Segment2D& s : a)
    for (const Segment2D& t : b) n += segmentIntersect2D(s, t, x) == 1 ? 1 : 0;
  return n;
}

TEST(ContourCrossings, IdenticalContoursAndOverlapsGiveNone) {
  const std::vector<Segment2D> sq = test::square(0, 0, 10);
  int r = -9;
  crossings(sq, sq, 10, &r);
  EXPECT_EQ(r, 0);
  crossings({{0, 0, 10, 0}}, {{2, 0, 5, 0}}, 10, &r);
  EXPECT_EQ(r, 0);
  crossings({}, sq, 10, &r);
  EXPECT_EQ(r, 0);
}

TEST(ContourCrossings, VertexOfBMetFromBothSegments) {
  const std::vector<Segment2D> b = test::polyline({{-5, 0}, {0, 0}, {5, 1}}, false);
  int r = 0;
  // A runs vertically along x = 0 and meets B's vertex (0, 0), which ends B segment 1 and starts B
  // segment 2, so two records appear; segment numbers are 1-based.
  const auto rec = crossings({{0, -5, 0, 5}}, b, 10, &r);
  ASSERT_EQ(r, 2);
  EXPECT_EQ(rec[0].segB, 1);
  EXPECT_EQ(rec[1].segB, 2);
  for (const ContourCrossing& c : rec) {
    EXPECT_EQ(c.segA, 1);
    EXPECT_EQ(c.state, 1);
    EXPECT_NEAR(c.x, 0.0, 1e-12);
    EXPECT_NEAR(c.y, 0.0, 1e-12);
    // (0 - (-5)) / 10 = 0.5 of the way up A.
    EXPECT_NEAR(c.t, 0.5, 1e-12);  // along y: the A segment is vertical
  }
}

TEST(ContourCrossings, TouchAtAVertexStillGivesARecord) {
  // B peaks at (0, 0) just under the line A.
  const std::vector<Segment2D> b = test::polyline({{-5, -1}, {0, 0}, {5, -1}}, false);
  int r = 0;
  const auto rec = crossings({{-5, 0, 5, 0}}, b, 10, &r);
  ASSERT_GE(r, 1);
  EXPECT_EQ(rec[0].segA, 1);
  EXPECT_EQ(rec[0].segB, 1);
  EXPECT_NEAR(rec[0].x, 0.0, 1e-12);
}

// A zig-zag of 100 segments crossing the line y = 0.3 once each, away from its
// vertices.
std::vector<Segment2D> zigzag() {
  std::vector<Pt> pts;
  for (int i = 0; i <= 100; ++i) pts.push_back({static_cast<double>(i), i % 2 == 0 ? -1.0 : 1.0});
  return test::polyline(pts, false);
}

TEST(ContourCrossings, CapacityIsNeverExceeded) {
  const std::vector<Segment2D> a = zigzag();
  const std::vector<Segment2D> line = {{-1, 0.3, 101, 0.3}};
  int r = 0;
  crossings(a, line, 50, &r);
  EXPECT_EQ(r, kContourCrossingsOverflow);
  const auto rec = crossings(a, line, 100, &r);
  ASSERT_EQ(r, 100);
  EXPECT_EQ(r, bruteForcePairs(a, line));
  // Records come out in order of the A segment, one per zigzag segment, numbered from 1.
  for (int i = 0; i < r; ++i) EXPECT_EQ(rec[i].segA, i + 1);
}

TEST(ContourCrossings, MarksThatCannotBeAllocatedGiveMinusOne) {
  const std::vector<Segment2D> a = zigzag();
  const std::vector<Segment2D> line = {{-1, 0.3, 101, 0.3}};
  // While fail is in scope, contourCrossings is expected to return kContourNoMemory instead of a
  // count.
  test::FailingAllocations fail;
  int r = 0;
  crossings(a, line, 5, &r);
  EXPECT_EQ(r, kContourNoMemory);
}

TEST(ContourCrossings, RandomContoursGiveOneRecordPerCrossingPairInOrder) {
  for (const std::uint32_t seed : {5u, 11u, 123u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 50.0);
    std::vector<Pt> pa, pb;
    for (int i = 0; i < 60; ++i) pa.push_back({u(rng), u(rng)});
    for (int i = 0; i < 80; ++i) pb.push_back({u(rng), u(rng)});
    const std::vector<Segment2D> a = test::polyline(pa, false), b = test::polyline(pb, false);
    int r = 0;
    const auto rec = crossings(a, b, 10000, &r);
    EXPECT_EQ(r, bruteForcePairs(a, b)) << "seed " << seed;
    // No record may compare as coming before the one ahead of it, so the output is sorted under
    // crossingCompare.
    for (int i = 1; i < r; ++i) EXPECT_FALSE(crossingCompare(rec[i], rec[i - 1])) << "seed " << seed << " #" << i;
  }
}

}  // namespace
}  // namespace kx
