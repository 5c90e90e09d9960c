/*
 * Builds small path lists by hand and checks the drive marking routines on them. The tests cover
 * how runs of non-gap points are measured and found, and how a point inserted below a run is
 * lifted to its neighbours' height. They also cover how steep moves, short runs and kind 12 points
 * are turned into gaps. Each fixture places points along x with the parameter equal to x, and
 * kinds are read back as a space-separated string in which the gap kind prints as 2.
 */
#include "collision/drive_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "geom/tolerances.h"

namespace kx {
namespace {

// One fixture point: its plan x, which is also its parameter, its height z and its kind.
struct P {
  double x, z;
  std::uint8_t kind;
};

// Points along x (parameter x) with the given heights and kinds.
PathListPtr listOf(const std::vector<P>& points) {
  PathListPtr list(pathListCreate(static_cast<int>(points.size()) + 1, true));
  for (const P& p : points) {
    const double q[3] = {p.x, 0.0, p.z};
    PointAttr attr;
    attr.kind = p.kind;
    // The parameter is p.x itself, so a run's parameter span equals its plan length in every
    // fixture here.
    pathListAppend(list.get(), p.x, q, attr, nullptr, 1);
  }
  return list;
}

std::string kindsOf(const PathPointList& list) {
  std::string s;
  for (int i = 0; i < list.count; ++i) s += std::to_string(list.attrs[i].kind) + " ";
  return s;
}

TEST(DriveMarks, RunsStopAtGaps) {
  // Kinds are 0, 1, 0, 2, 0, 0 at x 0, 1, 3, 4, 6, 7. Point 3 is the only gap, so the kind 1 point
  // still belongs to the first run.
  PathListPtr l = listOf({{0, 0, 0}, {1, 0, 1}, {3, 0, 0}, {4, 0, 2}, {6, 0, 0}, {7, 0, 0}});
  int last = -1;
  // Going backwards from point 2, the run reaches point 0, a plan length of 3 - 0 = 3.
  EXPECT_DOUBLE_EQ(runPlanLengthTo(l.get(), 2, -1, &last), 3.0);
  EXPECT_EQ(last, 0);
  EXPECT_DOUBLE_EQ(runPlanLengthTo(l.get(), 4, 1, &last), 1.0);
  EXPECT_EQ(last, 5);
  // Starting on the gap gives length 0, with last set to the point just before the start.
  EXPECT_DOUBLE_EQ(runPlanLengthTo(l.get(), 3, 1, &last), 0.0);
  EXPECT_EQ(last, 2);  // an empty run
  int first = -1;
  ASSERT_EQ(nextUsableRun(l.get(), 0, &first, &last), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  ASSERT_EQ(nextUsableRun(l.get(), 3, &first, &last), 1);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 5);
  // Index 6 is past the last point, so no further run is found.
  EXPECT_EQ(nextUsableRun(l.get(), 6, &first, &last), 0);
}

// A point placed between points 2 (x 2) and 3 (x 4) of a list whose runs before and after them are 2 long.
TEST(DriveMarks, ContactHeightLiftsDeepRefinements) {
  const struct {
    const char* name;
    double z2, z3;
    std::uint8_t k2, k3;
    double newX, newZ, radius;
    int lifted;
    double expectZ;
  } cases[] = {
      {"interpolated", 0.0, 2.0, 0, 0, 2.5, -5.0, 1.0, 1, 0.5},
      {"clamped_to_segment", 0.0, 2.0, 0, 0, 5.0, -5.0, 1.0, 1, 2.0},
      {"within_radius_stays", 0.0, 2.0, 0, 0, 3.0, 0.0, 1.0, 0, 0.0},
      {"just_below_radius_band", 0.0, 0.0, 0, 0, 3.0, -1.0 - 2e-5, 1.0, 1, 0.0},
      {"right_is_gap", 0.0, 9.0, 0, kKindGap, 3.0, -5.0, 1.0, 1, 0.0},
      {"left_is_gap", 9.0, 3.0, kKindGap, 0, 3.0, -5.0, 1.0, 1, 3.0},
      {"both_gaps", 0.0, 0.0, kKindGap, kKindGap, 3.0, -5.0, 1.0, 0, -5.0},
      {"runs_too_short", 0.0, 0.0, 0, 0, 3.0, -50.0, 30.0, 0, -50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Points 2 and 3 take each case's heights and kinds. Point 5 is a gap, so the run after point
    // 3 spans x 4 to 6 and the run before point 2 spans x 0 to 2.
    PathListPtr l = listOf({{0, 0, 0}, {1, 0, 0}, {2, c.z2, c.k2}, {4, c.z3, c.k3}, {6, 0, 0}, {7, 0, kKindGap}});
    double position[3] = {c.newX, 0.0, c.newZ};
    // The point is inserted before index 3. In the interpolated case, x 2.5 between z 0 at x 2 and
    // z 2 at x 4 gives 0.5. A gap neighbour hands the height over to the other neighbour, and a
    // point at most the radius below stays where it is.
    EXPECT_EQ(boundaryContactHeight(l.get(), 3, position, c.radius), c.lifted);
    EXPECT_DOUBLE_EQ(position[2], c.lifted ? c.expectZ : c.newZ);
  }
  // The run after i counts when the one before i - 1 is empty; a point over a vertical segment has no
  // plan interpolation.
  PathListPtr l = listOf({{0, 0, kKindGap}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  double position[3] = {1.5, 0.0, -3.0};
  EXPECT_EQ(boundaryContactHeight(l.get(), 2, position, 1.0), 1);
  PathListPtr vertical = listOf({{0, 0, 0}, {1, 0, 0}, {1, -4, 0}});
  double below[3] = {1.0, 0.0, -9.0};
  EXPECT_EQ(boundaryContactHeight(vertical.get(), 2, below, 1.0), 0);
}

// x positions and heights: a plateau run, a near-vertical drop at x = 5 and a floor run.
std::vector<P> cliff(bool gapBefore, bool gapAfter) {
  std::vector<P> p;
  // Plateau: indices 0 to 10 at x 0 to 5 and z 0. With gapBefore, index 4 (x 2) is a gap.
  for (int k = 0; k <= 10; ++k) p.push_back({0.5 * k, 0.0, std::uint8_t(gapBefore && k == 4 ? kKindGap : 0)});
  // Floor: indices 11 to 21 at x 5.01 to 10.01 and z -5, a drop of 5 over 0.01 in plan. With
  // gapAfter, index 19 (x 9.01) is a gap.
  for (int k = 0; k <= 10; ++k) p.push_back({5.01 + 0.5 * k, -5.0, std::uint8_t(gapAfter && k == 8 ? kKindGap : 0)});
  return p;
}

TEST(DriveMarks, SteepMovesBreakTheirRuns) {
  const struct {
    const char* name;
    bool gapBefore, gapAfter;
    double radius;
    int firstGap, lastGap;  // the range that becomes gaps besides the fixture's own
  } cases[] = {
      {"run_before_from_a_gap", true, false, 1.0, 5, 10},
      {"run_before_too_short", true, false, 7.0, -1, -1},
      {"run_after_up_to_a_gap", false, true, 1.0, 11, 18},
      {"runs_reach_both_ends", false, false, 1.0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<P> points = cliff(c.gapBefore, c.gapAfter);
    PathListPtr l = listOf(points);
    steepMoveMarking(l.get(), c.radius);
    for (int i = 0; i < l->count; ++i) {
      // Expected gaps are the fixture's own plus the case's range. For example, 5 to 10 runs from
      // just past the gap at index 4 up to the top of the drop.
      const bool gap = points[static_cast<std::size_t>(i)].kind == kKindGap || (i >= c.firstGap && i <= c.lastGap);
      EXPECT_EQ(l->attrs[i].kind, gap ? kKindGap : kKindNormal) << i;
    }
  }
  // A drop of 80 degrees is not steep enough.
  std::vector<P> mild = cliff(true, false);
  // Moves the floor so the drop of 5 spans 5 / tan 80°, about 0.88 in plan.
  const double foot = 5.0 + 5.0 / std::tan(80.0 * kPi / 180.0);
  for (std::size_t k = 11; k < mild.size(); ++k) mild[k].x = foot + 0.5 * static_cast<double>(k - 11);
  PathListPtr l = listOf(mild);
  steepMoveMarking(l.get(), 1.0);
  EXPECT_EQ(kindsOf(*l), "0 0 0 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
}

TEST(DriveMarks, ShortRunsBecomeGapsUnlessReachedAndLeftDownwards) {
  const struct {
    const char* name;
    std::vector<P> points;
    const char* kinds;
  } cases[] = {
      {"short_run_between_gaps",
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 2}, {1.01, 0, 0}, {1.02, 0, 0}, {2, 0, 2}, {2.5, 0, 0}, {3, 0, 0}},
       "0 0 2 2 2 2 0 0 "},
      {"long_enough",
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 2}, {1.01, 0, 0}, {1.1, 0, 0}, {2, 0, 2}, {2.5, 0, 0}, {3, 0, 0}},
       "0 0 2 0 0 2 0 0 "},
      {"single_point_at_the_end", {{0, 0, 0}, {1, 0, 2}, {2, 0, 0}, {3, 0, 0}}, "2 2 0 0 "},
      {"steep_in_and_out", {{0, 9, 2}, {0.01, 0, 0}, {0.02, -9, 2}}, "2 0 2 "},
      {"steep_in_gentle_out", {{0, 9, 2}, {0.01, 0, 0}, {1.0, 0, 2}}, "2 2 2 "},
      {"whole_list", {{0, 0, 0}, {0.01, 0, 0}}, "0 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathListPtr l = listOf(c.points);
    shortRunGapMarking(l.get(), 0.4);  // runs shorter than 0.08 in parameter
    EXPECT_EQ(kindsOf(*l), c.kinds);
  }
}

TEST(DriveMarks, HoldKindCleanup) {
  const struct {
    const char* name;
    std::vector<P> points;
    const char* kinds;
  } cases[] = {
      {"between_gaps", {{0, 0, 2}, {1, 0, 12}, {2, 0, 12}, {3, 0, 2}}, "2 2 2 2 "},
      {"at_the_ends", {{0, 0, 12}, {1, 0, 12}}, "2 2 "},
      {"beside_a_much_higher_point", {{0, 10.5, 0}, {1, 0, 12}, {2, 0, 2}}, "0 0 2 "},
      {"beside_a_face_contact", {{0, 10.5, 1}, {1, 0, 12}, {2, 0, 2}}, "1 0 2 "},
      {"not_high_enough", {{0, 9.5, 0}, {1, 0, 12}, {2, 0, 2}}, "0 2 2 "},
      {"beside_a_lower_point", {{0, 0, 2}, {1, 0, 12}, {2, -20, 0}}, "2 2 0 "},
      {"cleared_point_clears_the_next", {{0, 30, 0}, {1, 15, 12}, {2, 0, 12}, {3, -1, 0}}, "0 0 0 0 "},
      {"a_held_neighbour_is_no_normal_point", {{0, 30, 12}, {1, 0, 12}, {2, -1, 0}}, "2 2 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathListPtr l = listOf(c.points);
    // Neighbours are judged left to right on already updated kinds. In
    // cleared_point_clears_the_next, point 1 sits 15 below point 0 and loses kind 12; point 2, 15
    // below point 1, then loses it too. A neighbour 10.5 higher clears a point, while one 9.5
    // higher does not.
    holdKindCleanup(l.get());
    EXPECT_EQ(kindsOf(*l), c.kinds);
  }
}

}  // namespace
}  // namespace kx
