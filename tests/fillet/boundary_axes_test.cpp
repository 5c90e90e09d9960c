#include "fillet/boundary_axes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cycle/cycle_parameters.h"
#include "geom/curve_list.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/vec3.h"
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
    CycleParameters& p = cycleParameters();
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
