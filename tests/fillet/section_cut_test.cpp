#include "fillet/section_cut.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fillet/boundary_quad.h"
#include "fillet/section_set.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/vec3.h"
#include "tests/fillet/box_blade_loops.h"
#include "tests/fillet/loop_fixtures.h"

namespace kx {
namespace {

using testing::boxLevelPoints;
using testing::boxLevelRadius;
using testing::boxLoops;
using testing::boxQuad;
using testing::closedLoop;
using testing::kBoundaryX;
using testing::outwardAxis;
using testing::Pt;

constexpr double kSame = 1e-9;

bool near(const double* a, const double* b) { return vec3Distance(a, b) < kSame; }

// Where boundary k crosses level z.
Pt crossingOf(int k, double z) {
  const double r = boxLevelRadius(z);
  switch (k) {
    case 0:
      return {-kBoundaryX, -r, z};
    case 1:
      return {kBoundaryX, -r, z};
    case 2:
      return {kBoundaryX, r, z};
    default:
      return {-kBoundaryX, r, z};
  }
}
// The loop walked once round from crossing 0 back to it: every loop point in order, each crossing between
// the ends of the segment it lies on.
std::vector<Pt> expectedWalk(const std::vector<Pt>& pts, double z) {
  const int n = static_cast<int>(pts.size());
  int segmentEnd[4];
  for (int k = 0; k < 4; ++k) {
    const Pt c = crossingOf(k, z);
    segmentEnd[k] = -1;
    for (int i = 1; i <= n; ++i) {
      const Pt& a = pts[static_cast<std::size_t>(i - 1)];
      const Pt& b = pts[static_cast<std::size_t>(i % n)];
      // On the segment, not at one of its ends.
      const double along = vec3Distance(a.data(), c.data()) + vec3Distance(c.data(), b.data());
      if (std::fabs(along - vec3Distance(a.data(), b.data())) < 1e-9 && !near(a.data(), c.data()) &&
          !near(b.data(), c.data()))
        segmentEnd[k] = i;
    }
    EXPECT_GE(segmentEnd[k], 1) << "fixture: crossing " << k << " on a segment";
  }
  std::vector<Pt> round;  // the loop's points with the crossings in place
  int startAt = 0;
  for (int i = 0; i <= n; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (segmentEnd[k] != i) continue;
      if (k == 0) startAt = static_cast<int>(round.size());
      round.push_back(crossingOf(k, z));
    }
    if (i < n) round.push_back(pts[static_cast<std::size_t>(i)]);
  }
  std::vector<Pt> walk;
  const int m = static_cast<int>(round.size());
  for (int s = 0; s <= m; ++s) walk.push_back(round[static_cast<std::size_t>((startAt + s) % m)]);
  return walk;
}

struct SplitCase {
  const char* name;
  double z;
  double rightStep;
  int shift;  // turns the loop's start: into a side or a turn, so that another piece runs through it
};

const SplitCase kSplitCases[] = {
    {"start_in_the_first_turn", 0.0, 0.5, 0},   {"start_in_the_first_side", 1.0, 0.5, 12},
    {"start_in_the_second_side", 2.0, 0.3, 60}, {"start_just_past_a_crossing", 0.0, 0.5, 1},
    {"start_in_the_second_turn", 3.0, 0.2, -4},
};

class PathSplitFourTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PathSplitFourTest, PiecesRunOnceRoundTheLoop) {
  const SplitCase& c = GetParam();
  const std::vector<Pt> pts = boxLevelPoints(c.z, 0.5, c.rightStep, c.shift);
  PathListPtr loop = closedLoop(pts, outwardAxis);
  BoundaryQuad quad;
  boxQuad(quad, 5.0);
  CurveListPtr pieces(curveListCreate(4));
  ASSERT_EQ(pathSplitFour(&quad, loop.get(), pieces.get()), 1);
  ASSERT_EQ(pieces->count, 4);

  std::vector<Pt> joined;
  for (int k = 0; k < 4; ++k) {
    const PathPointList* piece = pieces->curves[k].get();
    ASSERT_GE(piece->count, 2);
    EXPECT_TRUE(near(piece->point(0), crossingOf(k, c.z).data())) << "piece " << k << " starts at its crossing";
    EXPECT_TRUE(near(piece->point(piece->count - 1), crossingOf((k + 1) % 4, c.z).data())) << "piece " << k;
    EXPECT_DOUBLE_EQ(piece->params[0], 0.0);
    for (int i = 0; i < piece->count; ++i) {
      // The axes lean outward by the point's side of the blade, at the crossings as everywhere on a side.
      const Pt p{piece->point(i)[0], piece->point(i)[1], piece->point(i)[2]};
      EXPECT_TRUE(near(piece->axis(i), outwardAxis(p).data())) << "piece " << k << " point " << i;
      EXPECT_EQ(piece->flags[i], 1);
      if (i > 0) {
        EXPECT_GE(vec3Distance(piece->point(i - 1), piece->point(i)), 1e-5) << "no point repeats";
        EXPECT_NEAR(piece->params[i] - piece->params[i - 1], vec3Distance(piece->point(i - 1), piece->point(i)), 1e-12);
      }
      if (!joined.empty() && vec3Distance(joined.back().data(), piece->point(i)) < 1e-5) continue;
      joined.push_back(p);
    }
  }
  const std::vector<Pt> walk = expectedWalk(pts, c.z);
  ASSERT_EQ(joined.size(), walk.size());
  for (std::size_t i = 0; i < walk.size(); ++i)
    EXPECT_TRUE(near(joined[i].data(), walk[i].data())) << "joined point " << i;
}

INSTANTIATE_TEST_SUITE_P(BoxBlade, PathSplitFourTest, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

// Whether a piece can be cut where both its crossings lie on one segment: on a loop whose first side is a
// single segment, the piece from the crossing at its smaller parameter to the other holds only that other.
TEST(PathSplitFour, RefusalsLeaveThePiecesAsTheyWere) {
  BoundaryQuad quad;
  boxQuad(quad, 5.0);
  BoundaryQuad reversed;  // the same curves met the other way round
  for (int k = 0; k < 4; ++k) reversed.curves[k] = testing::boxBoundary((5 - k) % 4, 5.0);
  reversed.flag = 1;
  BoundaryQuad incomplete;
  boxQuad(incomplete, 5.0);
  incomplete.flag = 0;

  PathListPtr fine = closedLoop(boxLevelPoints(1.0));
  // Both sides single segments: crossings 0 and 1 on one, 2 and 3 on the other.
  PathListPtr coarse = closedLoop(boxLevelPoints(1.0, 12.0, 0.5));
  PathListPtr single(pathListCreate(4, true));
  const double p[3] = {0.0, -3.5, 1.0};
  pathListAppend(single.get(), 0.0, p, PointAttr{}, nullptr, 0);
  PathListPtr noAxes(pathListCreate(256, false));
  for (const Pt& q : boxLevelPoints(1.0)) pathListAppend(noAxes.get(), 0.0, q.data(), PointAttr{}, nullptr, 0);
  pathListParamByChord(noAxes.get());

  const struct {
    const char* name;
    const BoundaryQuad* quad;
    const PathPointList* path;
    int result;
  } cases[] = {
      {"fine loop", &quad, fine.get(), 1},
      {"both crossings of a piece on one segment", &quad, coarse.get(), -1},
      {"the same segment met from its far crossing first: the piece runs round", &reversed, coarse.get(), 1},
      {"one point: no segment to cross", &quad, single.get(), -1},
      {"no axes", &quad, noAxes.get(), -1},
      {"quad flag clear", &incomplete, fine.get(), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurveListPtr pieces(curveListCreate(8));
    PathListPtr before = closedLoop(boxLevelPoints(0.0));
    curveListAppendCopy(pieces.get(), before.get());
    EXPECT_EQ(pathSplitFour(c.quad, c.path, pieces.get()), c.result);
    EXPECT_EQ(pieces->count, c.result == 1 ? 5 : 1);
  }
}

// Round a coarsely sampled convex turn every piece keeps the loop's points beside its crossings: a piece
// that let its first crossing stand in for the next loop point would cut the corner there and reach inside
// the loop's own chords. A circle of n points, cut by four radial boundaries at fractions of segments.
TEST(PathSplitFour, PiecesKeepTheLoopPointsBesideTheCrossings) {
  constexpr double kR = 8.0;
  constexpr int kN = 12;
  const double segment = 2.0 * M_PI / kN;
  const struct {
    const char* name;
    double start;     // the loop's first point, in segments from angle 0
    double where[4];  // the boundaries' angles, in segments
  } cases[] = {
      {"crossings mid-segment", 0.0, {0.5, 3.5, 6.5, 9.5}},
      {"crossings near the segments' starts", 0.0, {0.1, 3.1, 6.1, 9.1}},
      {"crossings near the segments' ends", 0.0, {0.9, 3.9, 6.9, 9.9}},
      {"a piece through the loop's start", 2.0, {0.4, 3.3, 6.2, 9.6}},
      {"pieces of one and of many segments", 0.0, {0.3, 1.6, 8.5, 10.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Pt> pts = testing::circlePoints(kR, kN, c.start * segment);
    PathListPtr loop = closedLoop(pts, [](const Pt& p) {
      const double len = std::hypot(p[0], p[1]);
      return Pt{p[0] / len, p[1] / len, 0.0};
    });
    BoundaryQuad quad;
    for (int k = 0; k < 4; ++k) {
      const double a = c.where[k] * segment;
      const double ends[6] = {0.5 * kR * std::cos(a), 0.5 * kR * std::sin(a), 0.0,
                              1.5 * kR * std::cos(a), 1.5 * kR * std::sin(a), 0.0};
      quad.curves[k].reset(polylineFromPoints(ends, 2));
    }
    quad.flag = 1;
    CurveListPtr pieces(curveListCreate(4));
    ASSERT_EQ(pathSplitFour(&quad, loop.get(), pieces.get()), 1);
    ASSERT_EQ(pieces->count, 4);
    std::vector<bool> kept(pts.size(), false);
    // No piece comes nearer the centre than the loop's chords do.
    const double inner = kR * std::cos(0.5 * segment) - 1e-9;
    for (int k = 0; k < 4; ++k) {
      const PathPointList* piece = pieces->curves[k].get();
      for (int i = 0; i < piece->count; ++i) {
        for (std::size_t v = 0; v < pts.size(); ++v) kept[v] = kept[v] || near(piece->point(i), pts[v].data());
        if (i == 0) continue;
        double mid[3];
        vec3LinearCombination(0.5, piece->point(i - 1), 0.5, piece->point(i), mid);
        EXPECT_GE(std::hypot(mid[0], mid[1]), inner) << "piece " << k << " segment " << i;
      }
    }
    for (std::size_t v = 0; v < pts.size(); ++v) EXPECT_TRUE(kept[v]) << "loop point " << v;
  }
}

// The crossing's axis turns between its segment's end axes in proportion to its place on the segment.
TEST(PathCrossing, AxisTurnsAlongItsSegment) {
  PathListPtr path(pathListCreate(4, true));
  const double a[3] = {0.0, 0.0, 0.0}, b[3] = {2.0, 0.0, 0.0}, c[3] = {2.0, 2.0, 0.0};
  const double up[3] = {0.0, 0.0, 1.0}, side[3] = {0.0, 1.0, 0.0};
  pathListAppend(path.get(), 0.0, a, PointAttr{}, up, 0);
  pathListAppend(path.get(), 2.0, b, PointAttr{}, side, 0);
  pathListAppend(path.get(), 4.0, c, PointAttr{}, side, 0);
  const double boundaryPoints[6] = {0.5, -1.0, 0.0, 0.5, 1.0, 0.0};
  PolylinePtr boundary(polylineFromPoints(boundaryPoints, 2));
  PathCrossing crossing;
  ASSERT_EQ(pathCrossingFind(boundary.get(), path.get(), &crossing), 1);
  EXPECT_EQ(crossing.index, 1);
  EXPECT_NEAR(crossing.param, 0.5, 1e-12);
  EXPECT_NEAR(crossing.point[0], 0.5, 1e-12);
  ASSERT_EQ(pathCrossingAxis(path.get(), &crossing), 1);
  // A quarter of the way from up to side: 22.5 degrees.
  EXPECT_NEAR(crossing.axis[2], std::cos(M_PI / 8), 1e-12);
  EXPECT_NEAR(crossing.axis[1], std::sin(M_PI / 8), 1e-12);
}

// One piece set of every loop that can be cut, in the loops' order, keyed by the loop's index.
TEST(SectionSetBuild, LoopsThatCannotBeCutAreLeftOut) {
  CurveListPtr loops = boxLoops(6);
  PathListPtr coarse = closedLoop(boxLevelPoints(2.0, 12.0, 0.5));
  pathListCopy(loops->curves[2].get(), coarse.get());
  loops->curves[4]->count = 1;
  BoundaryQuad quad;
  boxQuad(quad, 6.0);
  SectionSet set;
  sectionSetBuild(&set, loops.get(), &quad);
  EXPECT_EQ(set.ok, 0);
  const std::vector<int> kept = {0, 1, 3, 5};
  for (int k = 0; k < kSectionKinds; ++k) {
    ASSERT_EQ(sectionSetPieceCount(&set, k), 4);
    for (int j = 0; j < 4; ++j) {
      const int i = kept[static_cast<std::size_t>(j)];
      EXPECT_EQ(set.pieces[k]->keys[j], i);
      EXPECT_EQ(set.pieces[k]->values[j], static_cast<double>(i));
      const PathPointList* piece = sectionSetPiece(&set, k, j);
      EXPECT_TRUE(near(piece->point(0), crossingOf(k, i).data())) << "kind " << k << " loop " << i;
    }
  }
  sectionSetBuild(&set, loops.get(), nullptr);
  EXPECT_EQ(set.ok, 0);
  EXPECT_EQ(sectionSetPieceCount(&set, 0), 0);
}

void expectSameSet(const SectionSet& a, const SectionSet& b) {
  for (int k = 0; k < kSectionKinds; ++k) {
    ASSERT_EQ(sectionSetPieceCount(&a, k), sectionSetPieceCount(&b, k));
    for (int j = 0; j < sectionSetPieceCount(&a, k); ++j) {
      const PathPointList* p = sectionSetPiece(&a, k, j);
      const PathPointList* q = sectionSetPiece(&b, k, j);
      ASSERT_EQ(p->count, q->count);
      EXPECT_EQ(a.pieces[k]->keys[j], b.pieces[k]->keys[j]);
      for (int i = 0; i < p->count; ++i) {
        ASSERT_EQ(p->points[i], q->points[i]) << "kind " << k << " piece " << j << " point " << i;
        ASSERT_EQ(p->axes[i], q->axes[i]);
        ASSERT_EQ(p->params[i], q->params[i]);
      }
    }
  }
}

// The same pieces whatever the team, also with more threads than processors: no thread's pieces lost.
TEST(SectionSetBuild, SameSetWithAnyTeam) {
  CurveListPtr loops(curveListCreate(40));
  for (int j = 0; j < 40; ++j) {
    PathListPtr loop = closedLoop(boxLevelPoints(0.1 * j, 0.1, 0.05 + 0.01 * (j % 7), 37 * j), outwardAxis);
    curveListAppendCopy(loops.get(), loop.get());
  }
  BoundaryQuad quad;
  boxQuad(quad, 5.0);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  SectionSet reference;
  sectionSetBuild(&reference, loops.get(), &quad);
  ASSERT_EQ(reference.ok, 1);
  ASSERT_EQ(sectionSetPieceCount(&reference, 3), 40);
  for (const int team : {2, 8, 2 * omp_get_num_procs() + 3}) {
    SCOPED_TRACE(team);
    omp_set_num_threads(team);
    SectionSet set;
    sectionSetBuild(&set, loops.get(), &quad);
    EXPECT_EQ(set.ok, 1);
    expectSameSet(reference, set);
  }
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace kx
