/*
 * Tests the 2D tool-outline routines: appending segments with a kind, closing to the axis,
 * trimming the axis ends, merging collinear segments, shifting, offsetting, the widest angle and
 * joining outlines. Most cases build an outline with outline(), run one operation, compare the
 * segments and check that the box still fits the end points. Allocation failures are forced by
 * installing blockAll, which reads the shared gBlocked counter. Each test sets that counter first
 * and removes the hook right after the call under test, then checks that a failing call left the
 * outline as it was.
 */
#include "collision/tool_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/tolerances.h"

namespace kx {
namespace {

struct Seg {
  double x1, y1, x2, y2;
};
using Segs = std::vector<Seg>;

// Builds an outline in the given order with one kind for every segment. Each append is expected to
// return 1, even for segments the profile drops as too short.
ToolProfilePtr outline(const Segs& segs, std::uint16_t kind = kProfileKindHolder) {
  ToolProfilePtr p(toolProfileCreate(0));
  for (const Seg& s : segs) {
    const double a[4] = {s.x1, s.y1, s.x2, s.y2};
    EXPECT_EQ(toolProfileAppendSegment(p.get(), a, kind), 1);
  }
  return p;
}

Segs segsOf(const ToolProfile2D* p) {
  Segs out;
  // Copies only the first count segments; kinds and the box are not copied, so tests check those
  // on their own.
  for (int i = 0; i < p->count; ++i) out.push_back({p->segs[i].x1, p->segs[i].y1, p->segs[i].x2, p->segs[i].y2});
  return out;
}

std::string describe(const Segs& s) {
  std::string out;
  for (const Seg& g : s)
    out += "(" + std::to_string(g.x1) + "," + std::to_string(g.y1) + ")-(" + std::to_string(g.x2) + "," +
           std::to_string(g.y2) + ") ";
  return out;
}

// The size check is fatal, so the loop never indexes past either vector; on failure the whole
// outline is printed.
void expectSegs(const ToolProfile2D* p, const Segs& want, double tol = 1e-12) {
  const Segs got = segsOf(p);
  ASSERT_EQ(got.size(), want.size()) << describe(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x1, want[i].x1, tol) << i << ": " << describe(got);
    EXPECT_NEAR(got[i].y1, want[i].y1, tol) << i << ": " << describe(got);
    EXPECT_NEAR(got[i].x2, want[i].x2, tol) << i << ": " << describe(got);
    EXPECT_NEAR(got[i].y2, want[i].y2, tol) << i << ": " << describe(got);
  }
}

// The two ends of a segment as (x, y) pairs, start first, so callers can loop over them with
// structured bindings.
std::array<std::pair<double, double>, 2> endsOf(const Segment2D& s) { return {{{s.x1, s.y1}, {s.x2, s.y2}}}; }

// The box holds exactly the end points: every one inside, every side touched by one.
void expectBoxFitsEndPoints(const ToolProfile2D* p) {
  // An empty outline keeps an inverted box, low x at DBL_MAX and high y at -DBL_MAX, so any point
  // lies outside it.
  if (p->count == 0) {
    EXPECT_EQ(p->box[0], DBL_MAX);
    EXPECT_EQ(p->box[3], -DBL_MAX);
    return;
  }
  // touched[k] records whether some end point lies exactly on side k, in the order low x, low y,
  // high x, high y. Exact equality is expected because the box is built from the end points
  // themselves.
  bool touched[4] = {};
  for (int i = 0; i < p->count; ++i)
    for (const auto& [x, y] : endsOf(p->segs[i])) {
      EXPECT_TRUE(x >= p->box[0] && x <= p->box[2] && y >= p->box[1] && y <= p->box[3]);
      touched[0] |= x == p->box[0];
      touched[1] |= y == p->box[1];
      touched[2] |= x == p->box[2];
      touched[3] |= y == p->box[3];
    }
  for (bool t : touched) EXPECT_TRUE(t) << "a side of the box touches no end point";
}

// Each segment must start within 1e-9 of the previous one's end; an outline of zero or one segment
// passes.
void expectChain(const ToolProfile2D* p) {
  for (int i = 1; i < p->count; ++i) {
    EXPECT_NEAR(p->segs[i].x1, p->segs[i - 1].x2, 1e-9) << "segment " << i << ": " << describe(segsOf(p));
    EXPECT_NEAR(p->segs[i].y1, p->segs[i - 1].y2, 1e-9) << "segment " << i << ": " << describe(segsOf(p));
  }
}

// ---- the outline operations ----

struct OpCase {
  // Serves as the gtest parameter name and as PrintTo output, so it must be unique and use only
  // letters, digits and underscores.
  const char* what;
  Segs input;
  // Return value is compared with result; operations that return nothing are wrapped to return 0.
  std::function<int(ToolProfile2D*)> op;
  int result;
  Segs want;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.what; }

class ToolProfileOps : public ::testing::TestWithParam<OpCase> {};

// Every operation case also checks the box afterwards, so an operation that moves, adds or drops
// segments must keep the box fitted.
TEST_P(ToolProfileOps, GiveTheOutline) {
  const OpCase& c = GetParam();
  ToolProfilePtr p = outline(c.input);
  EXPECT_EQ(c.op(p.get()), c.result);
  expectSegs(p.get(), c.want);
  expectBoxFitsEndPoints(p.get());
}

int append(ToolProfile2D* p, Seg s) {
  const double a[4] = {s.x1, s.y1, s.x2, s.y2};
  return toolProfileAppendSegment(p, a, kProfileKindHolder);
}

// toolProfileTrimAxisEnds gives no result, so the wrapper returns 0 to match the cases' result
// field.
int trim(ToolProfile2D* p) {
  toolProfileTrimAxisEnds(p);
  return 0;
}

// An open rectangle: a foot along y = 0 out to x = 5, up to y = 10 and back to the axis, so it
// starts and ends on x = 0.
const Segs kBox = {{0, 0, 5, 0}, {5, 0, 5, 10}, {5, 10, 0, 10}};

// The expected outlines trace each rule. Closing adds a horizontal segment from the axis to a
// first start that is off the axis and from a last end back to the axis, so (5,0)-(5,10) gains
// (0,0)-(5,0) and (5,10)-(0,10). Trimming drops a horizontal foot and the closing segment only
// when both outer ends lie on the axis. Merging joins runs in one direction and returns 1, but
// keeps a reversal and returns 0. Shifting adds to every y.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolProfileOps,
    ::testing::
        Values(
            OpCase{"short_segment_both_ways_skipped",
                   {},
                   [](ToolProfile2D* p) {
                     // dx is 9e-6 and dy is -1e-5, both tiny, so the segment is dropped, yet the
                     // call still reports 1.
                     return append(p, {1, 1, 1.000009, 0.99999});
                   },
                   1,
                   {}},
            OpCase{"segment_long_in_one_direction_kept",
                   {},
                   [](ToolProfile2D* p) {
                     // Same dx, but dy is 1e-4: one direction long enough keeps the segment.
                     return append(p, {1, 1, 1.000009, 1.0001});
                   },
                   1,
                   {{1, 1, 1.000009, 1.0001}}},
            OpCase{"close_to_axis_keeps_a_closed_outline", kBox, toolProfileCloseToAxis, 1, kBox},
            OpCase{"close_to_axis_adds_both_ends",
                   {{5, 0, 5, 10}},
                   toolProfileCloseToAxis,
                   1,
                   {{0, 0, 5, 0}, {5, 0, 5, 10}, {5, 10, 0, 10}}},
            OpCase{"close_to_axis_adds_the_missing_end",
                   {{0, 2, 5, 2}, {5, 2, 5, 8}},
                   toolProfileCloseToAxis,
                   1,
                   {{0, 2, 5, 2}, {5, 2, 5, 8}, {5, 8, 0, 8}}},
            OpCase{"trim_removes_a_horizontal_foot_and_the_top", kBox, trim, 0, {{5, 0, 5, 10}}},
            OpCase{"trim_keeps_a_sloped_foot",
                   {{0, 0, 5, 2}, {5, 2, 5, 10}, {5, 10, 0, 10}},
                   trim,
                   0,
                   {{0, 0, 5, 2}, {5, 2, 5, 10}}},
            OpCase{"trim_needs_both_ends_on_the_axis",
                   {{0, 0, 5, 0}, {5, 0, 5, 10}},
                   trim,
                   0,
                   {{0, 0, 5, 0}, {5, 0, 5, 10}}},
            OpCase{"trim_leaves_a_single_segment", {{0, 0, 0, 10}}, trim, 0, {{0, 0, 0, 10}}},
            OpCase{"merge_joins_segments_in_line",
                   {{0, 0, 2, 0}, {2, 0, 5, 0}, {5, 0, 5, 10}},
                   toolProfileMergeCollinear,
                   1,
                   {{0, 0, 5, 0}, {5, 0, 5, 10}}},
            OpCase{
                "merge_runs_on_from_the_merged_segment",
                {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}, {3, 3, 3, 5}, {3, 5, 3, 9}},
                toolProfileMergeCollinear,
                1,
                {{0, 0, 3, 3}, {3, 3, 3, 9}}},
            OpCase{
                "merge_keeps_corners_and_reversals",
                {{0, 0, 5, 0}, {5, 0, 2, 0}, {2, 0, 2, 4}},
                toolProfileMergeCollinear,
                0,
                {{0, 0, 5, 0}, {5, 0, 2, 0}, {2, 0, 2, 4}}},
            OpCase{
                "shift_moves_every_height",
                kBox,
                [](ToolProfile2D* p) {
                  // Adds 2.5 to every y and leaves x alone; the box must follow.
                  toolProfileShift(p, 2.5);
                  return 0;
                },
                0,
                {{0, 2.5, 5, 2.5}, {5, 2.5, 5, 12.5}, {5, 12.5, 0, 12.5}}}),
    [](const ::testing::TestParamInfo<OpCase>& p) { return std::string(p.param.what); });

// The box covers both segments: x from 0 to 8 and y from 10 to 30.
TEST(ToolProfile, BoxAfterTwoAppends) {
  ToolProfilePtr p = outline({{0, 10, 5, 10}, {5, 10, 8, 30}});
  EXPECT_EQ(p->box[0], 0.0);
  EXPECT_EQ(p->box[1], 10.0);
  EXPECT_EQ(p->box[2], 8.0);
  EXPECT_EQ(p->box[3], 30.0);
}

TEST(ToolProfile, GrowsKeepingEverySegmentAndKind) {
  // Created with 1, the capacity reads 3, so 200 appends must grow the arrays, and segments and
  // kinds have to move together.
  ToolProfilePtr p(toolProfileCreate(1));
  ASSERT_EQ(p->capacity, 3);
  for (int i = 0; i < 200; ++i) {
    const double s[4] = {double(i), 0, double(i + 1), 1};
    // Kinds cycle 1, 2, 3, so a kind that slipped against its segment would show.
    ASSERT_EQ(toolProfileAppendSegment(p.get(), s, static_cast<std::uint16_t>(i % 3 + 1)), 1);
  }
  ASSERT_EQ(p->count, 200);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(p->segs[i].x1, double(i));
    EXPECT_EQ(p->kinds[i], i % 3 + 1);
  }
  // For 200 segments the copy's capacity is 210, unlike the source's. Its segments must match
  // exactly (tolerance 0), and so must its kinds.
  ToolProfilePtr copy(toolProfileCopy(p.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->capacity, 210);
  expectSegs(copy.get(), segsOf(p.get()), 0.0);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(copy->kinds[i], p->kinds[i]);
}

// Number of allocations blockAll still lets through; every call decrements it, so each test sets
// it before installing the hook.
int gBlocked = 0;
// Lets gBlocked allocations through, then fails every one.
bool blockAll(std::size_t) { return gBlocked-- > 0; }

TEST(ToolProfile, FailedGrowthLeavesTheOutlineAsItWas) {
  ToolProfilePtr p = outline({{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}});
  // Zero means the very next allocation fails; the test expects both the fourth append and the
  // copy to need one.
  gBlocked = 0;
  setAllocationHook(blockAll);
  const double s[4] = {0, 1, 0, 5};
  EXPECT_EQ(toolProfileAppendSegment(p.get(), s, kProfileKindHolder), -1);
  EXPECT_EQ(toolProfileCopy(p.get()), nullptr);
  setAllocationHook(nullptr);
  expectSegs(p.get(), {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}});
  // The top of the box stays at 1: the failed append of a segment up to 5 did not widen it.
  EXPECT_EQ(p->box[3], 1.0);
  // A null outline is refused with -1.
  EXPECT_EQ(toolProfileAppendSegment(nullptr, s, 1), -1);
}

// The expected values count only each segment's second end (x2, y2) and follow acos(|y| / distance
// from the origin). So (3, 4) gives acos(0.8) and (3, -4) gives the same, while a first end such
// as (3, 0) in all_ends_on_the_axis adds nothing. An end at the origin is left out, and an empty
// outline gives 0.
TEST(ToolProfile, MaxAngleIsTheWidestEndPointSeenFromTheToolPoint) {
  struct Case {
    const char* what;
    Segs segs;
    double want;
  };
  const Case cases[] = {
      {"empty", {}, 0.0},
      {"all_ends_on_the_axis", {{3, 0, 0, 5}, {4, 5, 0, 9}}, 0.0},
      {"three_four_five", {{0, 4, 3, 4}}, std::acos(4.0 / 5.0)},
      {"below_the_tool_point_counts_by_its_height", {{0, -1, 3, -4}}, std::acos(4.0 / 5.0)},
      {"end_at_the_tool_point_left_out", {{2, 0, 0, 0}}, 0.0},
      {"widest_of_several", {{0, 10, 10, 10}, {10, 10, 1, 20}}, kPi / 4.0},
      {"beside_the_tool_point", {{0, 1, 2, 0}}, kPi / 2.0},
  };
  for (const Case& c : cases) {
    ToolProfilePtr p = outline(c.segs);
    EXPECT_NEAR(toolProfileMaxAngle(p.get()), c.want, 1e-12) << c.what;
  }
  EXPECT_EQ(toolProfileMaxAngle(nullptr), 0.0);
}

// ---- offset ----

// Distance from a point to a segment.
double distanceTo(double x, double y, const Segment2D& s) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  // t is the projection onto the segment's line clamped to [0, 1], so the distance is to the
  // segment and not to the whole line.
  const double t = std::fmax(0.0, std::fmin(1.0, ((x - s.x1) * dx + (y - s.y1) * dy) / (dx * dx + dy * dy)));
  return std::hypot(x - s.x1 - t * dx, y - s.y1 - t * dy);
}

// Smallest distance over all segments; an empty outline gives DBL_MAX.
double distanceTo(double x, double y, const ToolProfile2D* p) {
  double best = DBL_MAX;
  for (int i = 0; i < p->count; ++i) best = std::fmin(best, distanceTo(x, y, p->segs[i]));
  return best;
}

TEST(ToolProfile, OffsetMovesARectangularHolderOutwardsByTheDistance) {
  // Holder from the axis at height 10 out to radius 10, up to 30, back to the axis.
  const Segs holder = {{0, 10, 10, 10}, {10, 10, 10, 30}, {10, 30, 0, 30}};
  struct Case {
    double distance;
    double xMax, yMin, yMax;
  };
  // Outwards by 2 the box reaches x 12 and y from 8 to 32; inwards by 2 it shrinks to x 8 and y
  // from 12 to 28.
  for (const Case c : {Case{2.0, 12.0, 8.0, 32.0}, Case{-2.0, 8.0, 12.0, 28.0}}) {
    ToolProfilePtr original = outline(holder);
    ToolProfilePtr p = outline(holder);
    // Marks the middle segment as shank, so the check below sees every offset segment take the
    // first segment's kind.
    p->kinds[1] = kProfileKindShank;
    ASSERT_EQ(toolProfileOffset(p.get(), c.distance), 1) << c.distance;
    EXPECT_NEAR(p->box[2], c.xMax, 1e-9) << c.distance;
    EXPECT_NEAR(p->box[1], c.yMin, 1e-9) << c.distance;
    EXPECT_NEAR(p->box[3], c.yMax, 1e-9) << c.distance;
    expectBoxFitsEndPoints(p.get());
    expectChain(p.get());
    // An inward offset keeps the same distance on the other side, so checks use |distance|.
    const double d = std::fabs(c.distance);
    for (int i = 0; i < p->count; ++i) {
      EXPECT_EQ(p->kinds[i], kProfileKindHolder) << "every kind becomes the first one's";
      const Segment2D& s = p->segs[i];
      // Straight joins: a vertex lies d from the outline, or d sqrt 2 at a mitred right-angled corner.
      for (const auto& [x, y] : endsOf(s)) {
        const double dist = distanceTo(x, y, original.get());
        EXPECT_TRUE(std::fabs(dist - d) < 1e-9 || std::fabs(dist - d * std::sqrt(2.0)) < 1e-9)
            << c.distance << ": vertex (" << x << "," << y << ") at " << dist;
      }
      // Every point of the offset keeps at least d from the original.
      EXPECT_GE(distanceTo((s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, original.get()), d - 1e-9);
    }
  }
}

// A null or empty outline returns 0 and is not offset.
TEST(ToolProfile, OffsetOfNothingIsZeroAndAFailedOffsetKeepsTheOutline) {
  EXPECT_EQ(toolProfileOffset(nullptr, 1.0), 0);
  ToolProfilePtr empty = outline({});
  EXPECT_EQ(toolProfileOffset(empty.get(), 1.0), 0);

  const Segs holder = {{0, 10, 10, 10}, {10, 10, 10, 30}, {10, 30, 0, 30}};
  ToolProfilePtr p = outline(holder);
  gBlocked = 0;
  setAllocationHook(blockAll);
  // With every allocation refused the offset reports -1, and the segments and the box keep their
  // old values.
  EXPECT_EQ(toolProfileOffset(p.get(), 2.0), -1);
  setAllocationHook(nullptr);
  expectSegs(p.get(), holder);
  EXPECT_EQ(p->box[2], 10.0);
}

TEST(ToolProfile, OffsetThatFailsItsChecksIsNotUsed) {
  // A U 4 wide offset inwards by 3: every attempt ends within 0.9 d of the far leg, and the last one
  // comes back flagged. The outline keeps its shape instead of taking a clearance it does not have.
  const Segs u = {{0, 10, 0, 0}, {0, 0, 4, 0}, {4, 0, 4, 10}};
  ToolProfilePtr p = outline(u);
  // The offset reports -1 and the U keeps its segments unchanged.
  EXPECT_EQ(toolProfileOffset(p.get(), -3.0), -1);
  expectSegs(p.get(), u);
}

// ---- join ----

TEST(ToolProfile, JoinCutsTheLastSegmentDownToTheNextStart) {
  struct Case {
    const char* what;
    Segs acc, part, want;
  };
  // In the sloped case the accumulator's closing segment is dropped. Its rising segment
  // (4,0)-(8,20) passes the part's start height 10 at x = 4 + 4 * 10 / 20 = 6, and the part's
  // first segment then starts there as (6,10)-(9,10). An empty accumulator takes the part closed
  // to the axis at both ends.
  const Case cases[] = {
      {"rising_last_segment_ends_at_the_next_start_height",
       {{0, 0, 5, 0}, {5, 0, 5, 20}, {5, 20, 0, 20}},
       {{0, 10, 8, 10}, {8, 10, 8, 30}, {8, 30, 0, 30}},
       {{0, 0, 5, 0}, {5, 0, 5, 10}, {5, 10, 8, 10}, {8, 10, 8, 30}, {8, 30, 0, 30}}},
      {"sloped_last_segment_cut_where_it_passes_that_height",
       {{0, 0, 4, 0}, {4, 0, 8, 20}, {8, 20, 0, 20}},
       {{0, 10, 9, 10}, {9, 10, 9, 30}, {9, 30, 0, 30}},
       {{0, 0, 4, 0}, {4, 0, 6, 10}, {6, 10, 9, 10}, {9, 10, 9, 30}, {9, 30, 0, 30}}},
      {"next_start_higher_connects_straight",
       {{0, 0, 5, 0}, {5, 0, 5, 20}, {5, 20, 0, 20}},
       {{0, 20, 8, 20}, {8, 20, 8, 30}, {8, 30, 0, 30}},
       {{0, 0, 5, 0}, {5, 0, 5, 20}, {5, 20, 8, 20}, {8, 20, 8, 30}, {8, 30, 0, 30}}},
      {"into_an_empty_outline", {}, {{4, 0, 4, 9}}, {{0, 0, 4, 0}, {4, 0, 4, 9}, {4, 9, 0, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The part gets the head kind, and it is saved so the test can show the join leaves it
    // unchanged.
    ToolProfilePtr acc = outline(c.acc), part = outline(c.part, kProfileKindHead);
    const Segs partBefore = segsOf(part.get());
    EXPECT_EQ(toolProfileJoin(acc.get(), part.get()), 1);
    expectSegs(acc.get(), c.want);
    expectBoxFitsEndPoints(acc.get());
    expectSegs(part.get(), partBefore);
  }
}

TEST(ToolProfile, JoinedAssemblyIsOneChainFromAxisToAxis) {
  // Shank, holder and head as the builders make them, and a part whose start lies above the holder's foot.
  const Segs shank = {{5, 20, 6, 25}, {6, 25, 6, 40}};
  const Segs holder = {{0, 40, 15, 40}, {15, 40, 20, 60}, {20, 60, 20, 100}};
  const Segs head = {{0, 100, 30, 100}, {30, 100, 40, 120}, {40, 120, 40, 200}};
  const Segs low = {{0, 50, 3, 50}, {3, 50, 3, 260}};
  ToolProfilePtr acc = outline({});
  // After every join the whole outline must be one chain that starts and ends on the axis (x
  // within 1e-5). This holds even though the shank starts off the axis and low starts above the
  // holder's foot.
  for (const Segs* part : {&shank, &holder, &head, &low}) {
    ToolProfilePtr next = outline(*part);
    ASSERT_EQ(toolProfileJoin(acc.get(), next.get()), 1);
    ASSERT_GT(acc->count, 0);
    expectChain(acc.get());
    EXPECT_LT(std::fabs(acc->segs[0].x1), 1e-5) << describe(segsOf(acc.get()));
    EXPECT_LT(std::fabs(acc->segs[acc->count - 1].x2), 1e-5) << describe(segsOf(acc.get()));
  }
  // Joining nothing succeeds and changes nothing; a null accumulator fails with -1.
  EXPECT_EQ(toolProfileJoin(acc.get(), nullptr), 1);
  EXPECT_EQ(toolProfileJoin(nullptr, acc.get()), -1);
}

TEST(ToolProfile, FailedJoinLeavesTheAccumulatorAsItWas) {
  const Segs before = {{0, 0, 5, 0}, {5, 0, 5, 20}, {5, 20, 0, 20}};
  ToolProfilePtr acc = outline(before), part = outline({{0, 10, 8, 10}, {8, 10, 8, 30}});
  int r = -1;
  // Allows one more allocation on each attempt until the join succeeds, so the allocations inside
  // the join fail one after another. Every failing attempt must return -1 and leave the
  // accumulator as it was; 50 only caps the loop.
  for (int allowed = 0; allowed < 50 && r != 1; ++allowed) {
    gBlocked = allowed;
    setAllocationHook(blockAll);
    r = toolProfileJoin(acc.get(), part.get());
    setAllocationHook(nullptr);
    if (r != 1) {
      EXPECT_EQ(r, -1);
      expectSegs(acc.get(), before);
    }
  }
  EXPECT_EQ(r, 1) << "enough memory lets the join through";
}

}  // namespace
}  // namespace kx
