#include "fillet/boundary_axes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cycle/cycle_parameters_setup.h"
#include "geom/curve_list.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"
#include "tests/cycle/scratch_files.h"
#include "tests/fillet/box_blade_loops.h"
#include "tests/fillet/loop_fixtures.h"
#include "tests/fillet/section_fixtures.h"

namespace kx {
namespace {

using testing::boxBoundaryList;
using testing::boxLevelPoints;
using testing::boxLevelRadius;
using testing::boxLoops;
using testing::closedLoop;
using testing::kBoundaryX;
using testing::outwardAxis;
using testing::Pt;

constexpr double kChordTol = 0.01;
constexpr double kTop = 6.0;  // the boundary curves reach above every level used here

TEST(BoundarySectionIndices, SectionTable) {
  const struct {
    int n, complete, entries, invert;
    std::vector<int> expected;
  } cases[] = {
      {3, 1, 0, 0, {0, 1, 2}},  // five asked, three there: every loop a section
      {3, 0, 0, 0, {0, 1, 2}},
      {10, 0, 0, 0, {0, 4, 8, 9}},  // the step of 4 overshoots: capped at the last loop
      {11, 0, 0, 0, {0, 5, 10}},
      {11, 1, 0, 0, {0, 2, 4, 6, 8, 10}},
      {10, 0, 2, 0, {0, 4, 7, 9}},  // capped below the entry loops, then the last loop
      {10, 0, 2, 1, {0, 7}},        // inverted steps with entry loops: one section less
      {4, 0, 2, 0, {0, 1, 3}},
      {4, 0, 3, 0, {}},  // one loop besides the entry loops
      {3, 0, 1, 1, {}},
      {2, 1, 0, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boundarySectionIndices(c.n, c.complete, c.entries, c.invert), c.expected)
        << c.n << " loops, complete " << c.complete << ", " << c.entries << " entry loops, invert " << c.invert;
  }
}

CurveListPtr deepCopy(const CurveList* list) {
  CurveListPtr copy(curveListCreate(list->count));
  for (int i = 0; i < list->count; ++i)
    curveListInsertCopy(copy.get(), list->curves[i].get(), i, list->values[i], list->keys[i]);
  return copy;
}

void expectSamePath(const PathPointList* a, const PathPointList* b) {
  ASSERT_EQ(a->count, b->count);
  ASSERT_EQ(a->hasAxes(), b->hasAxes());
  for (int i = 0; i < a->count; ++i) {
    ASSERT_EQ(a->points[i], b->points[i]) << "point " << i;
    ASSERT_EQ(a->params[i], b->params[i]) << "point " << i;
    if (a->hasAxes()) {
      ASSERT_EQ(a->axes[i], b->axes[i]) << "point " << i;
      ASSERT_EQ(a->flags[i], b->flags[i]) << "point " << i;
    }
  }
}

void expectSameList(const CurveList* a, const CurveList* b) {
  ASSERT_EQ(a->count, b->count);
  for (int i = 0; i < a->count; ++i) {
    SCOPED_TRACE(::testing::Message() << "path " << i);
    EXPECT_EQ(a->values[i], b->values[i]);
    EXPECT_EQ(a->keys[i], b->keys[i]);
    expectSamePath(a->curves[i].get(), b->curves[i].get());
  }
}

class BoundaryAxesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetCycleParameters(); }
  void TearDown() override { resetCycleParameters(); }
  testing::ScratchDir dir_;
  testing::WorkingDirectory here_{dir_.path};
};

// Every refusal comes before any change: the paths stay as they were and no surface file is written.
TEST_F(BoundaryAxesTest, RefusalsLeaveThePaths) {
  const struct {
    const char* name;
    int loops;
    int lenct;
    int entries;
    int invert;
    int curves;
    int emptyLoop;
    int coarseLoop;
  } cases[] = {
      {"two loops", 2, 5, 0, 0, 4, -1, -1},
      {"*IPOL_LENCT 1", 5, 1, 0, 0, 4, -1, -1},
      {"*IPOL_LENCT -3", 5, -3, 0, 0, 4, -1, -1},
      {"three boundary curves", 5, 5, 0, 0, 3, -1, -1},
      {"an empty first section", 5, 5, 0, 0, 4, 0, -1},
      {"a section that cannot be cut", 5, 5, 0, 0, 4, -1, 2},
      {"entry loops leave one section", 3, 5, 2, 0, 4, -1, -1},
      {"inverted steps with an entry loop leave one section", 3, 5, 1, 1, 4, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CycleParameters& p = cycleParametersForSetup();
    p.ipolLenct = static_cast<std::int16_t>(c.lenct);
    p.entryPathCt = static_cast<std::int16_t>(c.entries);
    p.invertStep = static_cast<std::int16_t>(c.invert);
    CurveListPtr loops = boxLoops(c.loops);
    if (c.emptyLoop >= 0) loops->curves[c.emptyLoop]->count = 0;
    if (c.coarseLoop >= 0) {
      PathListPtr coarse = closedLoop(boxLevelPoints(c.coarseLoop, 12.0, 0.5), outwardAxis);
      pathListCopy(loops->curves[c.coarseLoop].get(), coarse.get());
    }
    PolylineListPtr curves = boxBoundaryList(kTop);
    if (c.curves == 3) {
      polylineListFree(curves->next->next->next);
      curves->next->next->next = nullptr;
    }
    CurveListPtr before = deepCopy(loops.get());
    EXPECT_EQ(boundarySurfaceAxes(loops.get(), curves.get(), nullptr, 1, 1, kChordTol), -1);
    expectSameList(before.get(), loops.get());
    EXPECT_FALSE(std::filesystem::exists(dir_.path / "surf_nrb_1.tqd"));
    resetCycleParameters();
  }
}

// A side point of level z lies on y = -+r with |x| <= 5.75: 0 for the first side, 2 for the second, -1
// for a point of a turn.
int sideOf(const double* p) {
  const double r = boxLevelRadius(p[2]);
  if (std::fabs(p[0]) > kBoundaryX + 1e-9) return -1;
  if (std::fabs(p[1] + r) < 1e-9) return 0;
  if (std::fabs(p[1] - r) < 1e-9) return 2;
  return -1;
}

// Loops round a box blade with flat sides: the sides of all levels lie on two planes, so the side axes
// are the planes' normals (leaning outward, as the loops' own axes did), the flat side pieces keep their
// points (a count below two from a piece without bends leaves it), and the turns are joined between them.
TEST_F(BoundaryAxesTest, FlatSidedLoopsTakeThePlanesNormals) {
  const int n = 5;
  CurveListPtr loops = boxLoops(n);
  CurveListPtr before = deepCopy(loops.get());
  // Given from another one round: the construction orders them along the first section.
  PolylineListPtr curves = boxBoundaryList(kTop, {2, 3, 0, 1});
  ASSERT_EQ(boundarySurfaceAxes(loops.get(), curves.get(), nullptr, 1, 1, kChordTol), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_.path / "surf_nrb_1.tqd"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path / "surf_nrb_2.tqd"));
  ASSERT_EQ(loops->count, n);
  const double s = std::sqrt(1.25);
  const double normals[3][3] = {{0.0, 1.0 / s, 0.5 / s}, {}, {0.0, 1.0 / s, -0.5 / s}};
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(::testing::Message() << "loop " << j);
    const PathPointList* loop = loops->curves[j].get();
    const PathPointList* original = before->curves[j].get();
    const double z = j;
    ASSERT_TRUE(loop->hasAxes());
    // Closed, from a side's start at a boundary round to it, with the four piece ends flagged.
    const double* start = loop->point(0);
    EXPECT_NEAR(std::fabs(start[0]), kBoundaryX, 1e-9);
    EXPECT_NEAR(std::fabs(start[1]), boxLevelRadius(z), 1e-9);
    EXPECT_LT(vec3Distance(loop->point(loop->count - 1), start), 1e-9);
    int flagged = 0;
    for (int i = 0; i < loop->count; ++i) flagged += loop->flags[i] != 0;
    EXPECT_EQ(flagged, 4);
    for (int i = 0; i < loop->count; ++i) {
      const double* p = loop->point(i);
      const double* a = loop->axis(i);
      EXPECT_NEAR(vec3Length(a), 1.0, 1e-9) << "point " << i;
      const int side = sideOf(p);
      // A turn's first chord skips the loop point its crossing stands in for: off the loop by a sagitta.
      EXPECT_LT(testing::distanceToPoints(original, p), side < 0 ? 0.02 : 1e-9) << "point " << i << " on the loop";
      if (side < 0) continue;
      EXPECT_NEAR(std::fabs(vec3Dot(a, normals[side])), 1.0, 1e-6) << "point " << i;
      const Pt q{p[0], p[1], p[2]};
      EXPECT_GT(vec3Dot(a, outwardAxis(q).data()), 0.0) << "point " << i;
    }
    // Every side point of the original loop is still there but the first past each side's start, for
    // which the crossing there stands in (the sides run toward +x at y < 0, toward -x at y > 0).
    for (int i = 0; i < original->count; ++i) {
      const double* q = original->point(i);
      if (sideOf(q) < 0 || std::fabs((q[1] < 0.0 ? -q[0] : q[0]) - 5.5) < 1e-9) continue;
      bool found = false;
      for (int k = 0; k < loop->count && !found; ++k) found = vec3Distance(loop->point(k), q) < 1e-9;
      EXPECT_TRUE(found) << "side point " << i << " kept";
    }
  }
}

// A loop that cannot be cut comes back as it was at its place; the others are rebuilt.
TEST_F(BoundaryAxesTest, LoopThatCannotBeCutStaysAtItsPlace) {
  CurveListPtr loops = boxLoops(5);
  PathListPtr coarse = closedLoop(boxLevelPoints(1.0, 12.0, 0.5), outwardAxis);
  pathListCopy(loops->curves[1].get(), coarse.get());
  loops->curves[1]->flags[2] = 1;
  CurveListPtr before = deepCopy(loops.get());
  PolylineListPtr curves = boxBoundaryList(kTop);
  ASSERT_EQ(boundarySurfaceAxes(loops.get(), curves.get(), nullptr, 1, 1, kChordTol), 1);
  ASSERT_EQ(loops->count, 5);
  EXPECT_EQ(loops->values[1], before->values[1]);
  EXPECT_EQ(loops->keys[1], before->keys[1]);
  expectSamePath(loops->curves[1].get(), before->curves[1].get());
  for (const int j : {0, 2, 3, 4}) {
    const double start[3] = {-kBoundaryX, -boxLevelRadius(j), static_cast<double>(j)};
    EXPECT_LT(vec3Distance(loops->curves[j]->point(0), start), 1e-9) << "loop " << j << " rebuilt";
  }
}

std::vector<std::string>& sentTexts() {
  static std::vector<std::string> texts;
  return texts;
}
int keepText(const char* text) {
  sentTexts().emplace_back(text);
  return 1;
}

// A surface file that cannot be written (a folder of its name) is said once, and the axes are those of a
// run that wrote it: the files go out beside the side axes.
TEST_F(BoundaryAxesTest, UnwrittenSurfaceFileIsSaidAndTheAxesStay) {
  CurveListPtr written = boxLoops(5);
  PolylineListPtr curves = boxBoundaryList(kTop);
  ASSERT_EQ(boundarySurfaceAxes(written.get(), curves.get(), nullptr, 1, 1, kChordTol), 1);
  std::filesystem::remove(dir_.path / "surf_nrb_1.tqd");
  std::filesystem::create_directory(dir_.path / "surf_nrb_1.tqd");
  CurveListPtr loops = boxLoops(5);
  sentTexts().clear();
  setMessageSink(keepText);
  EXPECT_EQ(boundarySurfaceAxes(loops.get(), curves.get(), nullptr, 1, 1, kChordTol), 1);
  setMessageSink(nullptr);
  ASSERT_EQ(sentTexts().size(), 1u);
  EXPECT_NE(sentTexts()[0].find("* Error: file not written: surf_nrb"), std::string::npos) << sentTexts()[0];
  expectSameList(written.get(), loops.get());
}

// The same paths from a team of one and of eight.
TEST_F(BoundaryAxesTest, SameResultWithAnyTeam) {
  CurveListPtr reference;
  const int saved = omp_get_max_threads();
  for (const int team : {1, 8}) {
    omp_set_num_threads(team);
    CurveListPtr loops(curveListCreate(12));
    for (int j = 0; j < 12; ++j) {
      PathListPtr loop = closedLoop(boxLevelPoints(0.4 * j, 0.1, 0.05 + 0.02 * (j % 3), 11 * j), outwardAxis);
      curveListAppendCopy(loops.get(), loop.get());
    }
    PolylineListPtr curves = boxBoundaryList(kTop);
    EXPECT_EQ(boundarySurfaceAxes(loops.get(), curves.get(), nullptr, -1, 1, kChordTol), 1);
    if (!reference) {
      reference = std::move(loops);
    } else {
      expectSameList(reference.get(), loops.get());
    }
  }
  omp_set_num_threads(saved);
}

TEST(PiecesJoin, SkipsRepeatedPointsAndFlagsThePieceEnd) {
  PathListPtr path(pathListCreate(8, true));
  PathListPtr piece(pathListCreate(8, true));
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 0, 5e-6}, d[3] = {2, 0, 0};
  const double up[3] = {0, 0, 1};
  pathListAppend(path.get(), 3.0, a, PointAttr{}, up, 0);
  pathListAppend(path.get(), 4.0, b, PointAttr{}, up, 0);
  for (const double* p : {c, d}) pathListAppend(piece.get(), 7.0, p, PointAttr{2, 0}, up, 0);
  ASSERT_EQ(piecesJoin(path.get(), piece.get()), 1);
  ASSERT_EQ(path->count, 3);
  EXPECT_EQ(path->points[2][0], 2.0);
  EXPECT_EQ(path->params[2], 0.0);
  EXPECT_EQ(path->flags[2], 1);
  EXPECT_EQ(path->attrs[2].code, 2);
}

}  // namespace
}  // namespace kx
