/*
 * Checks the axis-blending helpers against closed-form expectations built from `tilted` and
 * `smoothstep7`. The helpers are the oriented angle in a plane, the seventh-order smooth step,
 * turning a vector toward another, blending a piece's inner axes from its two end axes, blending
 * the turn pieces of a two-loop `SectionSet`, and a loop's turn sense about x. Pieces come from
 * the fixture helpers `makePiece` and `addPiece`. Inner axes start as placeholders, so every inner
 * value the tests compare was written by the blend.
 */
#include "fillet/turn_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fillet/plane_axis.h"
#include "fillet/section_set.h"
#include "geom/path_list.h"
#include "geom/vec3.h"
#include "tests/fillet/section_fixtures.h"

namespace kx {
namespace {

using testing::addPiece;
using testing::angleBetween;
using testing::makePiece;
using testing::P3;

constexpr double kPi = std::numbers::pi;

// The direction at in-plane angle a (in the y-z plane) tilted by g toward +x.
P3 tilted(double a, double g) { return {std::sin(g), std::cos(g) * std::cos(a), std::cos(g) * std::sin(a)}; }

// The textbook 7th-order smoothstep.
double smoothstep7(double u) { return u * u * u * u * (35.0 + u * (-84.0 + u * (70.0 - 20.0 * u))); }

// Points along y with uneven steps, so that shares of the parameter differ from shares of the index.
std::vector<P3> unevenPoints() {
  // The steps sum to 12 over 8 intervals, so index 2 sits at a parameter share of 3.5 / 12 ≈ 0.29
  // but an index share of 2 / 8 = 0.25. A blend by index instead of by parameter would fail the
  // comparisons.
  const double steps[] = {1.0, 2.5, 0.5, 3.0, 1.0, 2.0, 0.25, 1.75};
  // Every point has x = 5, so the piece runs along +y, square to the x axis the blend turns about.
  std::vector<P3> pts = {{5.0, 0.0, 0.0}};
  for (double s : steps) pts.push_back({5.0, pts.back()[1] + s, 0.0});
  return pts;
}

// --- the oriented angle ----------------------------------------------------------------------------------

TEST(TurnBlendAngle, TheOrientedAngleCarriesTheFirstDirectionOntoTheSecond) {
  // Two planes through the origin with opposite normals along x; the sense of the oriented angle
  // follows the normal.
  Plane plus{0.0, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  Plane minus{0.0, {0.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}};
  // A positive turn about +x carries y toward z (right hand); about -x it carries y toward -z.
  for (double a : {0.0, 1.1, -2.5}) {
    // Turns past pi (3.5, 5.5) show the angle is reported in [0, 2pi), not as the smaller angle.
    // For example 5.5 about +x reads 5.5, and about -x reads 2pi - 5.5 ≈ 0.78.
    for (double theta : {0.3, 2.0, 3.5, 5.5}) {
      SCOPED_TRACE(::testing::Message() << "start " << a << " turn " << theta);
      const P3 p0 = tilted(a, 0.0), p1 = tilted(a + theta, 0.0);
      EXPECT_NEAR(planeOrientedAngle(&plus, p0.data(), p1.data()), theta, 1e-9);
      EXPECT_NEAR(planeOrientedAngle(&minus, p0.data(), p1.data()), 2.0 * kPi - theta, 1e-9);
    }
    const P3 p = tilted(a, 0.0);
    // Equal directions give 0, not 2pi.
    EXPECT_NEAR(planeOrientedAngle(&plus, p.data(), p.data()), 0.0, 1e-7);
  }
}

TEST(TurnBlendAngle, TheSmoothStepRunsFromZeroToOneWithFlatEnds) {
  EXPECT_EQ(smoothStepUnit(0.0), 0.0);
  EXPECT_EQ(smoothStepUnit(1.0), 1.0);
  // Inside (0, 1) the step matches the polynomial to rounding.
  for (double u : {0.1, 0.25, 0.5, 0.8}) EXPECT_NEAR(smoothStepUnit(u), smoothstep7(u), 1e-14);
  const double h = 1e-4;
  // Near 0 the polynomial behaves like 35u^4. At h = 1e-4 that is 3.5e-15, so the slope estimate
  // is 3.5e-11, under the 1e-10 bound; a smooth step with a nonzero end slope would fail here.
  EXPECT_LT(smoothStepUnit(h) / h, 1e-10);
  EXPECT_LT((1.0 - smoothStepUnit(1.0 - h)) / h, 1e-10);
}

TEST(TurnBlendAngle, TurningTowardADirectionStopsAtIt) {
  const double e[3] = {1.0, 0.0, 0.0};
  double v[3] = {0.0, 1.0, 0.0};
  // Turning +y by 0.5 toward e = +x gives (sin 0.5, cos 0.5, 0). A negative amount turns away from
  // e, toward -x.
  vectorTurnToward(e, v, 0.5);
  EXPECT_LT(vec3Distance(v, tilted(0.0, 0.5).data()), 1e-12);
  double w[3] = {0.0, 1.0, 0.0};
  vectorTurnToward(e, w, -0.5);
  EXPECT_LT(vec3Distance(w, tilted(0.0, -0.5).data()), 1e-12);
  double x[3] = {0.0, 1.0, 0.0};
  // The angle from +y to e is only pi/2, so asking for 2.0 leaves v exactly on e rather than
  // passing it.
  vectorTurnToward(e, x, 2.0);  // beyond the quarter turn to e itself
  EXPECT_LT(vec3Distance(x, e), 1e-12);
}

// --- blending one piece --------------------------------------------------------------------------------

struct BlendCase {
  const char* name;
  int dir;       // e = +x for 1, -x for 0
  double a;      // in-plane angle of the first axis
  double theta;  // turn about e from the first in-plane direction to the last
  // Tilts of the first and last axis toward e; the blend is expected to move between them linearly
  // in the parameter share.
  double g0, g1;
  // Nonzero makes the share pass through the smooth step first.
  int smooth;
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class PieceAxesBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(PieceAxesBlend, TurnsAboutTheAxisAndTiltsLinearly) {
  const BlendCase& c = GetParam();
  // A turn of theta about -x is one of -theta about +x.
  const double s = c.dir != 0 ? 1.0 : -1.0;
  // With dir 0, e is -x, so turns and tilts measured about e are negated when written in +x terms.
  const P3 first = tilted(c.a, s * c.g0), last = tilted(c.a + s * c.theta, s * c.g1);
  const std::vector<P3> pts = unevenPoints();
  // Placeholder inner axes along +y; the loop below checks that all of them were replaced.
  std::vector<P3> axes(pts.size(), P3{0.0, 1.0, 0.0});
  axes.front() = first;
  axes.back() = last;
  PathListPtr piece = makePiece(pts, axes);
  ASSERT_EQ(pieceAxesBlend(piece.get(), c.dir, c.smooth), 1);

  const int n = piece->count;
  // The end axes must come back bit for bit unchanged.
  EXPECT_EQ(vec3Distance(piece->axis(0), first.data()), 0.0);
  EXPECT_EQ(vec3Distance(piece->axis(n - 1), last.data()), 0.0);
  Plane plane{0.0, {0.0, 0.0, 0.0}, {s, 0.0, 0.0}};
  for (int i = 1; i < n - 1; ++i) {
    SCOPED_TRACE(i);
    // Share of the parameter, not of the index. For the point at index 2 this is 3.5 / 12.
    double u = piece->params[i] / piece->params[n - 1];
    if (c.smooth) u = smoothstep7(u);
    const double g = u * c.g1 + (1.0 - u) * c.g0;
    // The in-plane angle advances by u * theta from the first axis, and the tilt follows the
    // linear blend g.
    const P3 expected = tilted(c.a + s * u * c.theta, s * g);
    EXPECT_LT(vec3Distance(piece->axis(i), expected.data()), 1e-9);
    EXPECT_NEAR(vec3Length(piece->axis(i)), 1.0, 1e-12);
    // `planeAngle` against the plane with normal s * x reads back the tilt g.
    EXPECT_NEAR(planeAngle(&plane, piece->axis(i)), g, 1e-9);
  }

  // The same blend on an explicit array.
  std::vector<double> vectors(3 * pts.size(), 0.0);
  // Only the two ends of the flat array are filled. `vectorArrayBlend` takes the parameters from
  // `piece` and must reproduce the piece's axes.
  vec3Copy(vectors.data(), first.data());
  vec3Copy(vectors.data() + 3 * (n - 1), last.data());
  ASSERT_EQ(vectorArrayBlend(vectors.data(), piece.get(), c.dir, c.smooth), 1);
  for (int i = 0; i < n; ++i) EXPECT_LT(vec3Distance(vectors.data() + 3 * i, piece->axis(i)), 1e-12) << i;
}

// Cases cover a zero turn, turns past pi, both signs of e, tilts at either end and the smooth
// share.
INSTANTIATE_TEST_SUITE_P(Table, PieceAxesBlend,
                         ::testing::Values(BlendCase{"SameInPlaneDirection", 1, 0.7, 0.0, 0.4, -0.9, 0},
                                           BlendCase{"QuarterTurn", 1, 0.0, kPi / 2, 0.0, 0.0, 0},
                                           BlendCase{"QuarterTurnTheLongWayAboutMinusX", 0, 0.0, 3 * kPi / 2, 0.0, 0.0,
                                                     0},
                                           BlendCase{"ThirdQuadrantWithTilts", 1, 1.0, 4.0, 0.2, -0.3, 0},
                                           BlendCase{"FourthQuadrantSmooth", 0, -2.0, 5.5, -0.5, 0.6, 1},
                                           BlendCase{"HalfTurn", 1, 0.3, kPi, 0.1, 0.1, 0},
                                           BlendCase{"SecondQuadrantSmooth", 1, 2.0, 2.2, 0.0, 0.5, 1}),
                         [](const ::testing::TestParamInfo<BlendCase>& p) { return std::string(p.param.name); });

TEST(PieceAxesBlendEnds, WithSmoothTheTurnStartsAndEndsAtRest) {
  std::vector<P3> pts;
  // 101 evenly spaced points, so the first and last steps are each 1% of the parameter.
  for (int i = 0; i <= 100; ++i) pts.push_back({0.0, 0.1 * i, 0.0});
  for (int smooth : {0, 1}) {
    std::vector<P3> axes(pts.size(), P3{0.0, 1.0, 0.0});
    axes.back() = tilted(2.0, 0.4);
    PathListPtr piece = makePiece(pts, axes);
    ASSERT_EQ(pieceAxesBlend(piece.get(), 1, smooth), 1);
    const double total = angleBetween(piece->axis(0), piece->axis(100));
    const double start = angleBetween(piece->axis(0), piece->axis(1));
    const double end = angleBetween(piece->axis(99), piece->axis(100));
    // With the smooth step the first share is about 35 * 0.01^4 = 3.5e-7 of the turn, under 1e-5.
    // The linear share is 0.01, above 1e-3.
    if (smooth) {
      EXPECT_LT(start, 1e-5 * total);
      EXPECT_LT(end, 1e-5 * total);
    } else {
      EXPECT_GT(start, 1e-3 * total);
      EXPECT_GT(end, 1e-3 * total);
    }
  }
}

TEST(PieceAxesBlendEnds, AnEndAlongTheAxisOnlyTilts) {
  const std::vector<P3> pts = unevenPoints();
  std::vector<P3> axes(pts.size(), P3{0.0, 0.0, 1.0});
  // The first axis lies on e itself, so it has no in-plane direction; the expected axes keep
  // in-plane angle 0 and only lower the tilt from pi/2 to 0.
  axes.front() = {1.0, 0.0, 0.0};
  axes.back() = tilted(0.0, 0.0);
  PathListPtr piece = makePiece(pts, axes);
  ASSERT_EQ(pieceAxesBlend(piece.get(), 1, 0), 1);
  const int n = piece->count;
  for (int i = 1; i < n - 1; ++i) {
    const double u = piece->params[i] / piece->params[n - 1];
    EXPECT_LT(vec3Distance(piece->axis(i), tilted(0.0, (1.0 - u) * kPi / 2).data()), 1e-9) << i;
  }
  // A list from `pathListAlloc` with nothing appended is refused with -1.
  PathListPtr bare(pathListAlloc(3, false));
  EXPECT_EQ(pieceAxesBlend(bare.get(), 1, 0), -1);
}

// --- blending the turns of a set ------------------------------------------------------------------------

// Two loops: sides with their own end axes, turns whose axes the blend must replace.
void twoLoops(SectionSet& set) {
  // Loops at z = 0 and z = 5. `tw` shifts the side end axes of the second loop, so a turn joined
  // to the wrong loop would show.
  for (int j = 0; j < 2; ++j) {
    const double z = 5.0 * j;
    const double tw = 0.1 * j;
    addPiece(set, 0,
             makePiece({{0, 0, z}, {10, 0, z}, {20, 0, z}},
                       {tilted(0.2 + tw, 0.1), tilted(0.5, 0.0), tilted(0.9 + tw, -0.2)}));
    // Turn pieces get a uniform +x axis that the blend is expected to overwrite.
    addPiece(set, 1, makePiece({{20, 0, z}, {22, 2, z}, {23, 5, z}, {22, 8, z}, {20, 10, z}}, P3{1, 0, 0}));
    addPiece(set, 2,
             makePiece({{20, 10, z}, {10, 10, z}, {0, 10, z}},
                       {tilted(2.5 - tw, 0.3), tilted(3.0, 0.0), tilted(3.6 + tw, 0.1)}));
    addPiece(set, 3, makePiece({{0, 10, z}, {-2, 8, z}, {-3, 4, z}, {-2, 1, z}, {0, 0, z}}, P3{1, 0, 0}));
  }
}

TEST(TurnAxesBlend, EachTurnJoinsTheSideBeforeToTheSideAfter) {
  for (int continuation : {0, 1}) {
    for (int dir : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "continuation " << continuation << " dir " << dir);
      SectionSet set;
      twoLoops(set);
      set.continuation = continuation;
      ASSERT_EQ(turnAxesBlend(&set, dir, 0), 1);
      for (int j = 0; j < 2; ++j) {
        const PathPointList* side0 = sectionSetPiece(&set, 0, j);
        const PathPointList* side2 = sectionSetPiece(&set, 2, j);
        // With continuation, the turn after side 2 in loop 0 leads into side 0 of loop 1;
        // otherwise into side 0 of its own loop.
        const int after = continuation && j == 0 ? 1 : j;
        const PathPointList* nextSide0 = sectionSetPiece(&set, 0, after);
        const PathPointList* turns[2] = {sectionSetPiece(&set, 1, j), sectionSetPiece(&set, 3, j)};
        // Sides have three points, so index 2 is a side's last axis.
        const double* from[2] = {side0->axis(2), side2->axis(2)};
        const double* to[2] = {side2->axis(0), nextSide0->axis(0)};
        for (int t = 0; t < 2; ++t) {
          const PathPointList* turn = turns[t];
          EXPECT_EQ(vec3Distance(turn->axis(0), from[t]), 0.0) << j << " " << t;
          EXPECT_EQ(vec3Distance(turn->axis(turn->count - 1), to[t]), 0.0) << j << " " << t;
          // The inner axes are the blend between those ends.
          std::vector<P3> ends(static_cast<std::size_t>(turn->count), P3{0, 0, 1});
          std::vector<P3> pts;
          for (int i = 0; i < turn->count; ++i)
            pts.push_back({turn->point(i)[0], turn->point(i)[1], turn->point(i)[2]});
          ends.front() = {from[t][0], from[t][1], from[t][2]};
          ends.back() = {to[t][0], to[t][1], to[t][2]};
          PathListPtr expected = makePiece(pts, ends);
          pieceAxesBlend(expected.get(), dir, 0);
          for (int i = 0; i < turn->count; ++i)
            EXPECT_LT(vec3Distance(turn->axis(i), expected->axis(i)), 1e-12) << j << " " << t << " " << i;
        }
      }
    }
  }
}

TEST(TurnAxesBlend, WeightsAndVectorsOfTheSidesCarryOnAcrossTheTurns) {
  for (int smooth : {0, 1}) {
    SCOPED_TRACE(smooth);
    SectionSet set;
    twoLoops(set);
    set.continuation = 1;
    for (int j = 0; j < 2; ++j) {
      set.weights[0].push_back({0.1 + j, 0.2, 0.3 + j});
      set.weights[2].push_back({0.7 - j, 0.5, 0.4 - j});
      set.vectors[0].push_back({0, 1, 0, 0, 1, 0, 0, 0.6 + j * 0.2, 0.8 - j * 0.2});
      set.vectors[2].push_back({0, -0.6, 0.8, 0, -1, 0, 0, -0.8, -0.6});
    }
    // Weights and vectors exist only on sides 0 and 2 before the blend; the asserts show turns 1
    // and 3 gain both.
    ASSERT_EQ(turnAxesBlend(&set, 1, smooth), 1);
    ASSERT_TRUE(sectionSetHasWeights(&set, 1));
    ASSERT_TRUE(sectionSetHasWeights(&set, 3));
    ASSERT_TRUE(sectionSetHasVectors(&set, 1));
    ASSERT_TRUE(sectionSetHasVectors(&set, 3));
    for (int j = 0; j < 2; ++j) {
      for (int k : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "loop " << j << " kind " << k);
        const int after = k == 3 && j == 0 ? 1 : j;
        const std::vector<double>& wPrev = set.weights[k - 1][static_cast<std::size_t>(j)];
        // (k + 1) % 4 wraps turn 3 onto side 0. For loop 0 and kind 1: wPrev.back() = 0.3 and
        // wNext.front() = 0.7, so a turn point halfway along the chord gets 0.5.
        const std::vector<double>& wNext = set.weights[(k + 1) % 4][static_cast<std::size_t>(after)];
        const PathPointList* turn = sectionSetPiece(&set, k, j);
        // Chord lengths of the turn, measured here.
        double length = 0.0;
        std::vector<double> t = {0.0};
        // Chord lengths are summed here from the turn's own points, independently of the piece's
        // stored parameters.
        for (int i = 1; i < turn->count; ++i) t.push_back(length += vec3Distance(turn->point(i - 1), turn->point(i)));
        for (int i = 0; i < turn->count; ++i) {
          double u = t[static_cast<std::size_t>(i)] / length;
          if (smooth) u = smoothstep7(u);
          EXPECT_NEAR(set.weights[k][static_cast<std::size_t>(j)][static_cast<std::size_t>(i)],
                      u * wNext.front() + (1.0 - u) * wPrev.back(), 1e-12)
              << i;
        }
        const std::vector<double>& v = set.vectors[k][static_cast<std::size_t>(j)];
        const std::vector<double>& vPrev = set.vectors[k - 1][static_cast<std::size_t>(j)];
        const std::vector<double>& vNext = set.vectors[(k + 1) % 4][static_cast<std::size_t>(after)];
        // Each vector set holds three vectors (nine numbers). The turn starts at the previous
        // side's last vector, at offset 6, and ends at the next side's first vector.
        EXPECT_EQ(vec3Distance(v.data(), vPrev.data() + 6), 0.0);
        EXPECT_EQ(vec3Distance(v.data() + 3 * (turn->count - 1), vNext.data()), 0.0);
        // Only unit length is checked for the inner turn vectors.
        for (int i = 1; i + 1 < turn->count; ++i) EXPECT_NEAR(vec3Length(v.data() + 3 * i), 1.0, 1e-12) << i;
      }
    }
  }
}

TEST(TurnAxesBlend, WeightsOnOneSideOnlyAreNotCarried) {
  SectionSet set;
  twoLoops(set);
  set.weights[0] = {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}};
  ASSERT_EQ(turnAxesBlend(&set, 1, 0), 1);
  // Side 2 has no weights, so neither turn receives any.
  EXPECT_TRUE(set.weights[1].empty());
  EXPECT_TRUE(set.weights[3].empty());
  // After `sectionSetFree` the pieces and weights are gone and `weightScale` reads 10.0.
  sectionSetFree(&set);
  EXPECT_EQ(sectionSetPieceCount(&set, 0), 0);
  EXPECT_TRUE(set.weights[0].empty());
  EXPECT_EQ(set.weightScale, 10.0);
}

// The sense of a loop about the x axis from its geometry alone: a circle round the blade's axis in a plane
// x = const or tilted from it, either way round; a loop in a plane along x has none.
TEST(LoopTurnSense, TheWayALoopGoesRoundTheXAxis) {
  struct Case {
    const char* name;
    double tiltDeg;  // the loop's plane turned about y away from x = const
    bool reversed;
    bool alongX;  // the loop lies in the plane z = 0 instead
    // 1 for a loop going from +y toward +z, 0 for the reverse, -1 when the loop does not go round
    // x.
    int sense;
  };
  const Case cases[] = {
      {"from +y toward +z", 0.0, false, false, 1},          {"from +y toward -z", 0.0, true, false, 0},
      {"tilted, from +y toward +z", 40.0, false, false, 1}, {"tilted, from +y toward -z", 40.0, true, false, 0},
      {"in a plane along x", 0.0, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A closed list with room for 64 points, filled with 48.
    PathListPtr loop(pathListCreate(64, true));
    const double tilt = c.tiltDeg * std::numbers::pi / 180.0;
    for (int k = 0; k < 48; ++k) {
      const double a = (c.reversed ? -1.0 : 1.0) * 2.0 * std::numbers::pi * k / 48.0;
      const double u = 7.0 * std::cos(a), v = 4.0 * std::sin(a);
      // (x, y, z): the ellipse's first axis along y, its second along z tilted toward x.
      double p[3] = {100.0 + v * std::sin(tilt), u + 3.0, v * std::cos(tilt) - 2.0};
      // In the plane z = 0 the normal is +z, square to x, so no sense is expected.
      if (c.alongX) p[0] = 100.0 + u, p[1] = v, p[2] = 0.0;
      // Every point gets the same axis +z, so the sense can only come from the positions.
      const double axis[3] = {0.0, 0.0, 1.0};
      pathListAppend(loop.get(), k, p, PointAttr{}, axis, 0);
    }
    EXPECT_EQ(loopTurnSense(loop.get()), c.sense);
  }
  // A null loop gives -1.
  EXPECT_EQ(loopTurnSense(nullptr), -1);
}

}  // namespace
}  // namespace kx
