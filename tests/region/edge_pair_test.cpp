/*
 * Checks the edge pair classifier and its helpers on two-edge graphs built with the shared
 * fixture: a table of named cases, degenerate and failing inputs, edges whose input edge has been
 * replaced, and random integer pairs checked against exact tests. Each pair is classified only
 * after contourGraphPrepareForQueries, because an unprepared graph makes the classifier fail. The
 * result is a bit set: 1 and 2 mean the first edge's from and to end lies on the second edge, 4
 * and 8 the same for the second edge on the first, and 16 a proper crossing whose point is written
 * out. The box tests cover perimeter ordering, chord alternation, snapping and chord contacts on
 * an axis-aligned box.
 */
#include "region/edge_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "region/graph_prepare.h"
#include "tests/region/region_fixture.h"

namespace kx {
namespace {

// One table row: the two edges, the expected bit set and, only when that set holds 16, the
// expected crossing point; the point is ignored otherwise.
struct PairCase {
  const char* name;
  double e1[4];  // from x, y, to x, y
  double e2[4];
  int code;
  double point[2];  // the meeting point when code has 16
};

// Example: RisingAcrossHorizontal meets y = 1.5 on the line y = x / 2 at x = 3, giving 16 and (3,
// 1.5); HorizontalOnOneLine gets 2 for e1's end (3, 1) on e2 and 8 for e2's end (2, 1) on e1.
const PairCase kPairCases[] = {
    {"CornerTouchThroughSharedEnd", {0, 0, 1, 1}, {1, 1, 2, 0}, 6, {0, 0}},
    {"RisingCrossesFalling", {0, 0, 4, 4}, {0, 4, 4, 0}, 16, {2, 2}},
    {"FallingCrossesRising", {4, 0, 0, 4}, {4, 4, 0, 0}, 16, {2, 2}},
    {"EndOnTheOtherEdge", {0, 0, 4, 4}, {1, 3, 2, 2}, 8, {0, 0}},
    {"RisingAcrossHorizontal", {0, 0, 4, 2}, {1, 1.5, 6, 1.5}, 16, {3, 1.5}},
    {"HorizontalAcrossRising", {1, 1.5, 6, 1.5}, {4, 2, 0, 0}, 16, {3, 1.5}},
    {"RisingAcrossVertical", {0, 0, 4, 2}, {1, -5, 1, 5}, 16, {1, 0.5}},
    {"RisingEndingOnHorizontal", {0, 0, 2, 1}, {-1, 1, 5, 1}, 2, {0, 0}},
    {"HorizontalAcrossVertical", {0, 1, 4, 1}, {3, 0, 3, 7}, 16, {3, 1}},
    {"VerticalTouchingHorizontalEnd", {3, 0, 3, 7}, {0, 7, 4, 7}, 2, {0, 0}},
    {"CollinearRisingOverlap", {0, 0, 4, 4}, {2, 2, 6, 6}, 2 | 4, {0, 0}},
    {"CollinearRisingContained", {0, 0, 6, 3}, {4, 2, 2, 1}, 4 | 8, {0, 0}},
    {"HorizontalOnOneLine", {0, 1, 3, 1}, {5, 1, 2, 1}, 2 | 8, {0, 0}},
    {"VerticalOnOneLine", {2, 0, 2, 3}, {2, 1, 2, 2}, 4 | 8, {0, 0}},
    {"TwoPointsTogether", {1, 1, 1, 1}, {1, 1, 1, 1}, 15, {0, 0}},
    {"PointOnSlopedEdge", {1, 1, 1, 1}, {0, 0, 2, 2}, 1 | 2, {0, 0}},
    {"PointOnHorizontalEdge", {0, 1, 3, 1}, {2, 1, 2, 1}, 4 | 8, {0, 0}},
    {"PointBesideSlopedEdge", {0, 0, 2, 2}, {1.5, 0.5, 1.5, 0.5}, 0, {0, 0}},
    {"BoxesApart", {0, 0, 1, 1}, {2, 0, 3, 1}, 0, {0, 0}},
    {"TwoRisingCrossing", {0, 0, 8, 4}, {0, 1, 8, 2}, 16, {8.0 / 3.0, 4.0 / 3.0}},
    {"TwoFallingCrossing", {0, 4, 8, 0}, {0, 3, 8, 2}, 16, {8.0 / 3.0, 8.0 / 3.0}},
    {"TwoRisingApart", {0, 0, 8, 4}, {0, 1, 8, 5}, 0, {0, 0}},
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class EdgePair : public ::testing::TestWithParam<PairCase> {};

TEST_P(EdgePair, ContactBitsAndPoint) {
  const PairCase& c = GetParam();
  test::EdgeSet s;
  ContourEdge* e1 = s.edge(c.e1[0], c.e1[1], c.e1[2], c.e1[3]);
  ContourEdge* e2 = s.edge(c.e2[0], c.e2[1], c.e2[2], c.e2[3]);
  ASSERT_EQ(contourGraphPrepareForQueries(s.graph(), 1), kGraphOk);
  double out[2] = {-99, -99};
  const int code = edgePairClassify(e1, e2, out);
  EXPECT_EQ(code, c.code);
  if (code & kContactMeet) {
    EXPECT_NEAR(out[0], c.point[0], 1e-12);
    EXPECT_NEAR(out[1], c.point[1], 1e-12);
  } else {
    // The sentinel must survive, so any case without 16 proves the classifier left the output
    // untouched.
    EXPECT_EQ(out[0], -99.0);  // written only with 16
  }
  // The roles of the two edges exchange the bits.
  double back[2];
  // Exchanging the arguments must give the table code with its edge pairs exchanged, so each row
  // also checks the reversed call without a second table entry.
  EXPECT_EQ(edgePairClassify(e2, e1, back), contactBitsSwapEdges(c.code));
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgePair, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& p) { return std::string(p.param.name); });

// Two horizontal edges would only cross at a point by mistake: that is a failure.
TEST(EdgePairClassify, MissingRecordsFail) {
  test::EdgeSet s;
  ContourEdge* a = s.edge(0, 0, 2, 2);
  ContourEdge* b = s.edge(0, 2, 2, 0);
  double out[2];
  // A missing partner edge is reported as a failure, not as no contact.
  EXPECT_EQ(edgePairClassify(a, nullptr, out), kContactFailed);
  EXPECT_EQ(edgePairClassify(a, b, out), kContactFailed);  // not prepared: no side caches
  ContourEdge* far = s.edge(5, 5, 6, 6);
  EXPECT_EQ(edgePairClassify(a, far, out), kContactNone);  // boxes apart: nothing else is read
}

TEST(ContactBits, SwapAndLeftRight) {
  const struct {
    int code, swapped;
  } swaps[] = {{0, 0}, {-1, -1}, {1, 4}, {2, 8}, {6, 9}, {15, 15}, {16, 16}, {1 | 16, 4 | 16}, {12, 3}};
  for (const auto& c : swaps) EXPECT_EQ(contactBitsSwapEdges(c.code), c.swapped) << c.code;
  const struct {
    int code, mask, fromTo;
  } lr[] = {{1, 0, 1},  {1, 1, 2}, {2, 1, 1},   {3, 1, 3}, {4, 2, 8},   {8, 2, 4},
            {5, 3, 10}, {5, 2, 9}, {16, 3, 16}, {0, 3, 0}, {-2, 3, -2}, {4, 1, 4}};
  for (const auto& c : lr) {
    EXPECT_EQ(contactBitsLeftRightToFromTo(c.code, c.mask), c.fromTo) << c.code << " mask " << c.mask;
  }
}

TEST(BoxBoundary, PerimeterOrderSnapAndAlternation) {
  const double lo[2] = {0, 0}, hi[2] = {4, 2};
  const CoordRefBox box = test::refBox(&lo[0], &lo[1], &hi[0], &hi[1]);
  // Counter-clockwise from the lower left corner.
  const double ring[8][2] = {{0, 0}, {1, 0}, {4, 0}, {4, 1}, {4, 2}, {2, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      // The compare must return -1, 0 or 1 by ring position for every ordered pair, including each
      // point against itself.
      EXPECT_EQ(boxPerimeterCompare(ring[i], ring[j], box), i < j ? -1 : (i > j ? 1 : 0)) << i << " " << j;
    }
  }
  // The chords 1-5 and 3-7 interleave around the perimeter, 1-3 and 5-7 do not, and chords sharing
  // an end count as not alternating.
  EXPECT_EQ(chordsAlternate(ring[1], ring[5], ring[3], ring[7], box), 1);
  EXPECT_EQ(chordsAlternate(ring[1], ring[3], ring[5], ring[7], box), 0);
  EXPECT_EQ(chordsAlternate(ring[1], ring[5], ring[1], ring[7], box), 0);  // a shared point
  double p[2] = {5, 1};
  // (5, 1) lies right of the box and is moved onto x = 4; a point on an edge and one strictly
  // inside are left where they are and reported apart.
  EXPECT_EQ(pointSnapToBox(p, box), kSnapMoved);
  EXPECT_EQ(p[0], 4.0);
  double q[2] = {0, 1};
  EXPECT_EQ(pointSnapToBox(q, box), kSnapOnBound);
  double r[2] = {1, 1};
  EXPECT_EQ(pointSnapToBox(r, box), kSnapInside);
}

TEST(BoxBoundary, ChordContacts) {
  const double lo[2] = {0, 0}, hi[2] = {4, 2};
  const CoordRefBox box = test::refBox(&lo[0], &lo[1], &hi[0], &hi[1]);
  // Keeps only the on-bounds bits of the point's box code, the form boxChordContact reads for each
  // chord end.
  auto code = [&](const double* p) { return pointBoxCode(box, 1, p) & kPosOnBounds; };
  // The same corner.
  const double c[2] = {4, 2}, a0[2] = {1, 1}, b0[2] = {3, 1};
  std::uint32_t ca[2] = {code(a0), code(c)}, cb[2] = {code(b0), code(c)};
  // Both chords end at the corner (4, 2), so each to end lies on the other chord: 2 for the first,
  // 8 for the second.
  EXPECT_EQ(boxChordContact(a0, c, ca, b0, c, cb), 2 | 8);
  // Points at one x on the bottom line.
  const double p[2] = {2, 0}, q[2] = {2, 0};
  ca[1] = code(p);
  cb[1] = code(q);
  EXPECT_EQ(boxChordContact(a0, p, ca, b0, q, cb), 2 | 8);
  // A sub-chord along the bottom line holds the other chain's point.
  const double s0[2] = {1, 0}, s1[2] = {3, 0};
  const std::uint32_t cs[2] = {code(s0), code(s1)};
  const double t1[2] = {2.5, 0};
  const std::uint32_t ct[2] = {code(b0), code(t1)};
  // The second chord's end (2.5, 0) lies on the bottom sub-chord from x = 1 to 3, giving 8; at x =
  // 3.5 it lies beyond it and nothing is reported.
  EXPECT_EQ(boxChordContact(s0, s1, cs, b0, t1, ct), 8);
  const double t2[2] = {3.5, 0};
  const std::uint32_t ct2[2] = {code(b0), code(t2)};
  EXPECT_EQ(boxChordContact(s0, s1, cs, b0, t2, ct2), 0);
}

// A meeting point comes from the input edges the pieces descend from, clipped to the pieces'
// common box: here the pieces' input edges are replaced by other edges of the graph.
TEST(EdgePairClassify, InputEdgeDecidesTheMeetingPoint) {
  {
    test::EdgeSet s;
    ContourEdge* piece = s.edge(0, 0, 4, 4);
    ContourEdge* h = s.edge(1, 2, 3, 2);
    ContourEdge* input = s.edge(0, -1.5, 4, 2.5);
    ASSERT_EQ(contourGraphPrepareForQueries(s.graph(), 1), kGraphOk);
    double out[2] = {0, 0};
    EXPECT_EQ(edgePairClassify(piece, h, out), kContactMeet);  // crossing (2, 2) inside the box
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 2.0);
    piece->links->sideCache->inputEdge = input;  // its line meets y = 2 at x = 3.5
    // Clamped to the box bound x = 3, which is h's right end.
    EXPECT_EQ(edgePairClassify(piece, h, out), kContactTo2);
    EXPECT_EQ(edgePairClassify(h, piece, out), kContactTo1);
  }
  {
    test::EdgeSet s;
    ContourEdge* rising = s.edge(0, 0, 4, 4);
    ContourEdge* falling = s.edge(1, 3, 3, 1);
    ContourEdge* input = s.edge(-1, 1, 2, 4);  // through (1, 3), falling's start
    ASSERT_EQ(contourGraphPrepareForQueries(s.graph(), 1), kGraphOk);
    double out[2] = {0, 0};
    EXPECT_EQ(edgePairClassify(rising, falling, out), kContactMeet);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 2.0);
    rising->links->sideCache->inputEdge = input;
    // The replaced input line y = x + 2 meets falling's line y = 4 - x at (1, 3), which is
    // falling's from end, so the meeting is reported as that end rather than the crossing (2, 2).
    EXPECT_EQ(edgePairClassify(rising, falling, out), kContactFrom2);
  }
}

// Exact integer facts of two segments: the ends lying on the other segment, and whether they
// cross properly.
long long orient(const double* a, const double* b, const double* c) {
  // The random cases use integer coordinates, so rounding is exact and the cross product is
  // computed without floating error.
  const long long ax = std::llround(a[0]), ay = std::llround(a[1]);
  const long long bx = std::llround(b[0]), by = std::llround(b[1]);
  const long long cx = std::llround(c[0]), cy = std::llround(c[1]);
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Collinear with the segment and within its bounding box; this also handles a zero-length segment,
// which matches only its own point.
bool onSegment(const double* p, const double* a, const double* b) {
  return orient(a, b, p) == 0 && std::fmin(a[0], b[0]) <= p[0] && p[0] <= std::fmax(a[0], b[0]) &&
         std::fmin(a[1], b[1]) <= p[1] && p[1] <= std::fmax(a[1], b[1]);
}

TEST(EdgePairClassify, RandomIntegerPairsAgreeWithExactTests) {
  const unsigned seed = 31337;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> u(0, 6);
  int crossings = 0, touches = 0;
  // Coordinates from 0 to 6 make shared ends, collinear overlaps and zero-length edges common, not
  // just proper crossings.
  for (int k = 0; k < 3000; ++k) {
    double c[8];
    for (double& v : c) v = u(rng);
    const double* a0 = c;
    const double* a1 = c + 2;
    const double* b0 = c + 4;
    const double* b1 = c + 6;
    int bits = 0;
    if (onSegment(a0, b0, b1)) bits |= 1;
    if (onSegment(a1, b0, b1)) bits |= 2;
    if (onSegment(b0, a0, a1)) bits |= 4;
    if (onSegment(b1, a0, a1)) bits |= 8;
    const long long o1 = orient(a0, a1, b0), o2 = orient(a0, a1, b1);
    const long long o3 = orient(b0, b1, a0), o4 = orient(b0, b1, a1);
    const bool proper = ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
    test::EdgeSet s;
    ContourEdge* e1 = s.edge(a0[0], a0[1], a1[0], a1[1]);
    ContourEdge* e2 = s.edge(b0[0], b0[1], b1[0], b1[1]);
    ASSERT_EQ(contourGraphPrepareForQueries(s.graph(), 1), kGraphOk);
    double out[2];
    const int code = edgePairClassify(e1, e2, out);
    const std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(k) + ": (" +
                             std::to_string(c[0]) + "," + std::to_string(c[1]) + ")-(" + std::to_string(c[2]) + "," +
                             std::to_string(c[3]) + ") vs (" + std::to_string(c[4]) + "," + std::to_string(c[5]) +
                             ")-(" + std::to_string(c[6]) + "," + std::to_string(c[7]) + ")";
    // Any end lying on the other segment takes precedence: the classifier must then return exactly
    // those bits and no 16, even when the segments also cross.
    if (bits) {
      ++touches;
      ASSERT_EQ(code, bits) << what;
    } else if (proper) {
      ++crossings;
      ASSERT_EQ(code, kContactMeet) << what;
      // The exact rational crossing.
      const double d = (a1[0] - a0[0]) * (b1[1] - b0[1]) - (a1[1] - a0[1]) * (b1[0] - b0[0]);
      const double t = ((b0[0] - a0[0]) * (b1[1] - b0[1]) - (b0[1] - a0[1]) * (b1[0] - b0[0])) / d;
      EXPECT_NEAR(out[0], a0[0] + t * (a1[0] - a0[0]), 6e-9) << what;
      EXPECT_NEAR(out[1], a0[1] + t * (a1[1] - a0[1]), 6e-9) << what;
    } else {
      ASSERT_EQ(code, 0) << what;
    }
  }
  // Both kinds must occur often enough for the run to exercise each branch; changing the seed or
  // range can break these counts.
  EXPECT_GT(crossings, 100);
  EXPECT_GT(touches, 100);
}

}  // namespace
}  // namespace kx
