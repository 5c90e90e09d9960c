/*
 * Tests the builders that turn a tool description, or a named contour in a contour file, into 2D
 * outlines. An outline is a list of segments in radius (x) and height (y), each with a kind tag.
 * Holder and head outlines start at the axis, and shank steps can be put in front of an existing
 * holder outline in place. Contour outlines are scaled by the unit factor, shifted to a base
 * height, and closed to the axis at both ends. The tests also cover the shank width rule, global
 * overrides, mirror state and allocation failures injected through an allocation hook, which must
 * leave earlier outlines untouched.
 */
#include "collision/tool_profile_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "collision/tool_contour_reader.h"
#include "cycle/cycle_parameters_setup.h"
#include "cycle/message_cycle.h"
#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "settings/cycle_parameters.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

// Header lines that every contour file written by these tests starts with.
const std::string kHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n";

struct Seg {
  double x1, y1, x2, y2;
};
using Segs = std::vector<Seg>;

// Renders every segment with its kind, attached to failed expectations so the whole outline is
// visible.
std::string describe(const ToolProfile2D* p) {
  std::string out;
  for (int i = 0; i < p->count; ++i) {
    const Segment2D& g = p->segs[i];
    out += "(" + std::to_string(g.x1) + "," + std::to_string(g.y1) + ")-(" + std::to_string(g.x2) + "," +
           std::to_string(g.y2) + ")k" + std::to_string(p->kinds[i]) + " ";
  }
  return out;
}

// Checks count, endpoints within tol and kinds. A single kind in kinds applies to every segment;
// otherwise there is one kind per segment.
void expectOutline(const ToolProfile2D* p, const Segs& want, const std::vector<std::uint16_t>& kinds,
                   double tol = 1e-9) {
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, static_cast<int>(want.size())) << describe(p);
  for (int i = 0; i < p->count; ++i) {
    const Segment2D& g = p->segs[i];
    const Seg& w = want[static_cast<std::size_t>(i)];
    EXPECT_NEAR(g.x1, w.x1, tol) << i << ": " << describe(p);
    EXPECT_NEAR(g.y1, w.y1, tol) << i << ": " << describe(p);
    EXPECT_NEAR(g.x2, w.x2, tol) << i << ": " << describe(p);
    EXPECT_NEAR(g.y2, w.y2, tol) << i << ": " << describe(p);
    EXPECT_EQ(p->kinds[i], kinds.size() == 1 ? kinds[0] : kinds[static_cast<std::size_t>(i)]) << i;
  }
}

// Ball cutter of radius 5, cutting length 20, shank 12 over a transition of 5, holder from 40:
// section 1 is 30 wide up to 60, section 2 40 wide up to 100; the head 60 then 80 wide, 120 and 200.
ToolDescription tool() {
  // Widths are diameters, while outlines carry radii: section 1 at 30 appears as x 15.
  ToolDescription td;
  td.kind = kCutterBall;
  td.radius = 5.0;
  td.cornerRadius = 5.0;
  td.holderStart = 40.0;
  td.tipLength = 20.0;
  td.shaftDiameter = 12.0;
  td.chamferLength = 5.0;
  td.section1Diameter = 30.0;
  td.section1Top = 60.0;
  td.section2Diameter = 40.0;
  td.section2Top = 100.0;
  td.section3Diameter = 60.0;
  td.section3Top = 120.0;
  td.section4Diameter = 80.0;
  td.section4Top = 200.0;
  return td;
}

TEST(ToolProfileBuilders, HolderAndHeadFromTheToolDescription) {
  const ToolDescription td = tool();
  ToolProfilePtr holder(holderProfileFromTool(&td));
  // Section 1 gives only the flat base from the axis at 40. Section 2 then widens from radius 15
  // at 40 to 20 at 60 and runs straight up to 100. A null description yields no outline.
  expectOutline(holder.get(), {{0, 40, 15, 40}, {15, 40, 20, 60}, {20, 60, 20, 100}}, {kProfileKindHolder});
  ToolProfilePtr head(headProfileFromTool(&td));
  expectOutline(head.get(), {{0, 100, 30, 100}, {30, 100, 40, 120}, {40, 120, 40, 200}}, {kProfileKindHead});
  EXPECT_EQ(holderProfileFromTool(nullptr), nullptr);
}

TEST(ToolProfileBuilders, ShankWiderThanCutter) {
  struct Case {
    const char* what;
    std::int16_t kind;
    double radius, corner, length, shank, angle, allowance;
    int want;
  };
  // Without a cone the cutter is a cylinder of 2 (r - a); a flat cutter under a cone of 45 degrees is
  // 2 (r + L + a) wide at the top of its cutting length.
  const Case cases[] = {
      {"cylinder_inside_the_shank", kCutterBall, 5, 5, 20, 10.002, 0, 0, 1},
      {"cylinder_within_the_margin", kCutterBall, 5, 5, 20, 10.0005, 0, 0, 0},
      {"allowance_shrinks_both", kCutterBall, 5, 5, 20, 12, 0, 0.5, 1},
      {"allowance_cancels_without_a_cone", kCutterFlat, 5, 0, 20, 10.0005, 0, 0.5, 0},
      {"torus_cylinder", kCutterTorus, 5, 1, 20, 10.002, 0, 0, 1},
      {"flat_cone_inside", kCutterFlat, 5, 0, 10, 30.002, 45, 0, 1},
      {"flat_cone_reaches_the_shank", kCutterFlat, 5, 0, 10, 30.0005, 45, 0, 0},
      {"flat_cone_with_allowance", kCutterFlat, 5, 0, 10, 2 * (5 + 10.5 - 0.5) + 1.002, 45, 0.5, 1},
  };
  // Each case starts from the base tool and overrides only the cutter fields.
  for (const Case& c : cases) {
    ToolDescription td = tool();
    td.kind = c.kind;
    td.radius = c.radius;
    td.cornerRadius = c.corner;
    td.tipLength = c.length;
    td.shaftDiameter = c.shank;
    td.taperAngle = c.angle;
    EXPECT_EQ(shankWiderThanCutter(&td, c.allowance), c.want) << c.what;
  }
}

// A ball of radius 5 under a cone of -10 degrees: narrower than its own diameter at the top of the cutting length.
ToolDescription backTaperedTool(int thickShaft) {
  ToolDescription td = tool();
  td.taperAngle = -10.0;
  td.tipLength = 10.0;
  td.shaftDiameter = 8.0;
  td.thickShaft = thickShaft;
  return td;
}

TEST(ToolProfileBuilders, ShankOutlineOnlyWhenTheShankIsNeeded) {
  struct Case {
    const char* what;
    ToolDescription td;
    int status;
    Segs want;
  };
  // A 9 shaft has radius 4.5, below the cutter radius 5.
  ToolDescription thin = tool();
  thin.shaftDiameter = 9.0;
  ToolDescription thinThick = thin;
  thinThick.thickShaft = 1;
  // For the base tool the transition runs from the cutter radius 5 at 20 to the shaft radius 6 at
  // 25, then straight to the holder at 40. With the back taper and the thick flag, the shank of
  // radius 4 starts at 15, the 10 cutting length plus the 5 transition, and has no step.
  const Case cases[] = {
      {"transition_step_then_cylinder", tool(), kOutlineBuilt, {{5, 20, 6, 25}, {6, 25, 6, 40}}},
      {"shank_narrower_than_the_cutter", thin, kOutlineNone, {}},
      {"thick_flag_does_not_skip_the_width_test", thinThick, kOutlineNone, {}},
      {"back_taper_needs_the_thick_flag", backTaperedTool(0), kOutlineNone, {}},
      {"back_taper_with_the_thick_flag", backTaperedTool(1), kOutlineBuilt, {{4, 15, 4, 40}}},
  };
  for (const Case& c : cases) {
    // 99 is never a valid status, so the check proves the builder wrote one.
    int status = 99;
    ToolProfilePtr p(shankProfileFromTool(&c.td, 0, 0.0, &status));
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status == kOutlineBuilt) {
      SCOPED_TRACE(c.what);
      expectOutline(p.get(), c.want, {kProfileKindShank});
    } else {
      EXPECT_EQ(p, nullptr) << c.what;
    }
  }
}

TEST(ToolProfileBuilders, CutterOverrideBuildsTheShankWhateverTheWidth) {
  ToolDescription td = tool();
  td.shaftDiameter = 9.0;
  // The override is global; with a diameter of 4 the step starts at radius 2 even though the 9
  // shaft is narrower than the cutter.
  cutterOutlineOverride().diameterSet = 1;
  cutterOutlineOverride().diameter = 4.0;
  int status = 0;
  ToolProfilePtr p(shankProfileFromTool(&td, 0, 0.0, &status));
  // Reset right after the call so the global override cannot reach any later test.
  cutterOutlineOverride() = CutterOutlineOverride{};
  EXPECT_EQ(status, kOutlineBuilt);
  expectOutline(p.get(), {{2, 20, 4.5, 25}, {4.5, 25, 4.5, 40}}, {kProfileKindShank});
}

TEST(ToolProfileBuilders, ShankStepsGoInFrontOfTheHolder) {
  struct Case {
    const char* what;
    double diameter;
    int tapered;
    double angle;
    Segs want;
  };
  // The holder outline without its first segment, which runs from the axis; the prepended steps
  // end in a flat from 6 to 15 at 40 in its place, so three holder segments become five.
  const Segs holderTail = {{15, 40, 20, 60}, {20, 60, 20, 100}};
  auto with = [&](Segs front) {
    front.insert(front.end(), holderTail.begin(), holderTail.end());
    return front;
  };
  const Case cases[] = {
      {"shank_diameter_when_none_given", 0.0, 0, 0.0, with({{6, 20, 6, 25}, {6, 25, 6, 40}, {6, 40, 15, 40}})},
      {"step_from_the_given_diameter", 10.0, 0, 0.0, with({{5, 20, 6, 25}, {6, 25, 6, 40}, {6, 40, 15, 40}})},
      // A cone of 45 degrees widens the diameter 10 by twice the cutting length.
      {"tapered_cutter_widens_the_step", 10.0, 1, 45.0, with({{25, 20, 6, 25}, {6, 25, 6, 40}, {6, 40, 15, 40}})},
      {"cone_angle_without_the_tapered_flag", 10.0, 0, 45.0, with({{5, 20, 6, 25}, {6, 25, 6, 40}, {6, 40, 15, 40}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolDescription td = tool();
    td.cornerRadius = 0.0;
    td.taperAngle = c.angle;
    ToolProfile2D* holder = holderProfileFromTool(&td);
    // The steps are inserted into the holder record itself, which stays owned by holder and is
    // freed below.
    ToolProfile2D* result = toolProfilePrependShank(holder, &td, c.diameter, c.tapered);
    EXPECT_EQ(result, holder) << "the holder record carries the steps";
    expectOutline(result, c.want, {kProfileKindHolder});
    toolProfileFree(result);
  }
}

TEST(ToolProfileBuilders, ShankStepsAloneOrNotAtAll) {
  ToolDescription td = tool();
  // With no holder the steps come back alone in a new outline tagged as holder.
  ToolProfilePtr steps(toolProfilePrependShank(nullptr, &td, 10.0, 0));
  expectOutline(steps.get(), {{5, 20, 6, 25}, {6, 25, 6, 40}}, {kProfileKindHolder});

  // A holder reaching below the cutter's top keeps its shape.
  ToolProfilePtr low(toolProfileCreate(5));
  const double seg[4] = {0, 10, 20, 10};
  // A single flat at height 10, below the cutter top at 20, so nothing is inserted.
  ASSERT_EQ(toolProfileAppendSegment(low.get(), seg, kProfileKindHolder), 1);
  EXPECT_EQ(toolProfilePrependShank(low.get(), &td, 10.0, 0), low.get());
  expectOutline(low.get(), {{0, 10, 20, 10}}, {kProfileKindHolder});

  // Cutting length up to the holder, no transition: nothing to put in front.
  td.tipLength = 40.0;
  td.chamferLength = 0.0;
  ToolProfilePtr holder(holderProfileFromTool(&td));
  EXPECT_EQ(toolProfilePrependShank(holder.get(), &td, 10.0, 0), holder.get());
  // Still the three holder segments: no step was added.
  EXPECT_EQ(holder->count, 3);
}

// ---- outlines from contour files ----

class ContourOutlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages go to capture_ so tests can count them; TearDown detaches the cycle and undoes the
    // unit factor and mirror changes.
    capture_.listen(0);
    messageSetCycle(&capture_.cycle);
    messageSetLevel(nullptr, 3);
  }
  void TearDown() override {
    messageSetCycle(nullptr);
    setUnitFactor(1.0);
    mirrorTransformFree();
  }
  // A file of one contour per entry: name and points, each point joined to the next by an L element.
  std::string file(const std::vector<std::pair<std::string, std::vector<std::pair<double, double>>>>& contours,
                   const std::string& tail = "") {
    std::string body;
    for (const auto& [name, pts] : contours) {
      body += "oContour[" + name + "]()\n{\n";
      // std::to_string writes six decimals, so each L element is written with values such as
      // 10.000000.
      for (std::size_t i = 1; i < pts.size(); ++i)
        body += "  oL( x[" + std::to_string(pts[i - 1].first) + "/" + std::to_string(pts[i].first) + "] y[" +
                std::to_string(pts[i - 1].second) + "/" + std::to_string(pts[i].second) + "] )\n";
      body += "}\n";
    }
    // Every call writes the same tool.tqd in the scratch directory and returns its path.
    return dir_.write("tool.tqd", kHeader + body + tail);
  }
  std::size_t messageCount() const { return capture_.log.records.size(); }

  testing::ScratchDir dir_;
  test::CaptureCycle capture_;
};

TEST_F(ContourOutlineTest, HolderContourBecomesAnOutlineFromTheAxisAtTheBaseHeight) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> points;
    double unit;
    Segs want;
  };
  // The base height is 40 and the lowest point is moved onto it: the axis case shifts by 40 - 5 =
  // 35, so y 25 lands at 60. Points below their predecessor are raised, narrowing points widened,
  // negative x mirrored, and collinear points merged. With unit 25, y 3 and 5 become 75 and 125
  // before the shift to 40 and 90.
  const Case cases[] = {
      {"moved_to_the_base_height_and_closed_to_the_axis",
       {{10, 0}, {10, 20}, {20, 20}, {20, 50}},
       1.0,
       {{0, 40, 10, 40}, {10, 40, 10, 60}, {10, 60, 20, 60}, {20, 60, 20, 90}, {20, 90, 0, 90}}},
      {"point_below_its_predecessor_raised",
       {{10, 0}, {10, 20}, {15, 15}, {20, 30}},
       1.0,
       {{0, 40, 10, 40}, {10, 40, 10, 60}, {10, 60, 15, 60}, {15, 60, 20, 70}, {20, 70, 0, 70}}},
      {"narrowing_point_widened",
       {{10, 0}, {20, 10}, {12, 30}},
       1.0,
       {{0, 40, 10, 40}, {10, 40, 20, 50}, {20, 50, 20, 70}, {20, 70, 0, 70}}},
      {"drawn_left_of_the_axis",
       {{-10, 0}, {-20, 10}, {-20, 30}},
       1.0,
       {{0, 40, 10, 40}, {10, 40, 20, 50}, {20, 50, 20, 70}, {20, 70, 0, 70}}},
      {"starting_on_the_axis", {{0, 5}, {10, 5}, {10, 25}}, 1.0, {{0, 40, 10, 40}, {10, 40, 10, 60}, {10, 60, 0, 60}}},
      {"collinear_points_merged",
       {{10, 0}, {10, 5}, {10, 20}},
       1.0,
       {{0, 40, 10, 40}, {10, 40, 10, 60}, {10, 60, 0, 60}}},
      {"inch_unit_factor_scales_before_the_move",
       {{1, 3}, {1, 5}},
       25.0,
       {{0, 40, 25, 40}, {25, 40, 25, 90}, {25, 90, 0, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An Extension contour comes first so the builder has to select Holder by name.
    const std::string path = file({{"Extension", {{50, 0}, {60, 0}}}, {"Holder", c.points}});
    setUnitFactor(c.unit);
    int status = 99;
    // Every segment gets the kind passed in, 7 here.
    ToolProfilePtr p(toolProfileFromContourFile(path.c_str(), "Holder", 0.01, 40.0, 7, &status));
    EXPECT_EQ(status, kOutlineBuilt);
    expectOutline(p.get(), c.want, {7});
  }
}

TEST_F(ContourOutlineTest, ArcContourStaysOnItsCircle) {
  // A flared holder foot: a quarter circle round (20, 0) from (10, 0) clockwise up to (20, 10).
  const std::string path =
      dir_.write("tool.tqd", kHeader + "oContour[Holder]()\n{\n  oA( x[10/20/20] y[0/10/0] o[-] )\n}\n");
  ToolProfilePtr p(toolProfileFromContourFile(path.c_str(), "Holder", 0.01, 0.0, kProfileKindHolder));
  ASSERT_TRUE(p);
  // The arc is split into many chords; the first segment, from the axis, and the last, closing at
  // the top, are not on the circle and are excluded.
  ASSERT_GT(p->count, 10);
  for (int i = 1; i + 1 < p->count; ++i) {
    const Segment2D& s = p->segs[i];
    EXPECT_NEAR(std::hypot(s.x1 - 20.0, s.y1), 10.0, 1e-9) << i;
    EXPECT_NEAR(std::hypot(s.x2 - 20.0, s.y2), 10.0, 1e-9) << i;
  }
  const Segment2D& top = p->segs[p->count - 1];
  EXPECT_NEAR(top.x1, 20.0, 1e-12);
  EXPECT_NEAR(top.y1, 10.0, 1e-12);
  // The top segment closes the outline back to the axis exactly at x 0.
  EXPECT_EQ(top.x2, 0.0);
}

TEST_F(ContourOutlineTest, NoOutlineWithoutTheNamedContour) {
  const std::string path = file({{"holder", {{10, 0}, {10, 5}}}, {"Holder2", {{10, 0}, {10, 5}}}});
  // Matching is exact and case-sensitive: holder and Holder2 do not match, and empty or null names
  // find nothing.
  for (const char* name : {"Holder", "", static_cast<const char*>(nullptr)}) {
    int status = 99;
    EXPECT_EQ(toolProfileFromContourFile(path.c_str(), name, 0.01, 0.0, 1, &status), nullptr);
    EXPECT_EQ(status, kOutlineNone) << (name ? name : "null");
  }
  const std::string none = dir_.write("none.tqd", kHeader + "oOther()\n");
  int status = 99;
  EXPECT_EQ(toolProfileFromContourFile(none.c_str(), "Holder", 0.01, 0.0, 1, &status), nullptr);
  EXPECT_EQ(status, kOutlineNone);
  // A missing contour is not an error and sends no message.
  EXPECT_EQ(messageCount(), 0u);
}

TEST_F(ContourOutlineTest, FileThatCannotBeReadToItsEndFails) {
  int status = 99;
  EXPECT_EQ(toolProfileFromContourFile((dir_.path / "missing.tqd").c_str(), "Holder", 0.01, 0.0, 1, &status), nullptr);
  EXPECT_EQ(status, kOutlineFailed);
  // An unreadable file fails without a message.
  EXPECT_EQ(messageCount(), 0u) << "the caller names the file it could not read";

  // The holder is complete before the syntax error, and still no outline comes of it.
  const std::string broken = file({{"Holder", {{10, 0}, {10, 5}}}}, "oX( a b )\n");
  status = 99;
  EXPECT_EQ(toolProfileFromContourFile(broken.c_str(), "Holder", 0.01, 0.0, 1, &status), nullptr);
  EXPECT_EQ(status, kOutlineFailed);
  // A syntax error fails the whole read with one message, even though the holder contour before it
  // was complete.
  EXPECT_EQ(messageCount(), 1u);
}

// Counts down with each allocation request; allowSome lets exactly gAllowed through because of the
// post-decrement.
int gAllowed = 0;
// Lets gAllowed allocations through, then fails every one.
bool allowSome(std::size_t) { return gAllowed-- > 0; }

TEST_F(ContourOutlineTest, LackOfMemoryIsAFailureNeverAMissingContour) {
  const std::string path = file({{"Holder", {{10, 0}, {10, 20}, {20, 20}, {20, 50}}}});
  int status = 0;
  // Raises the allowed count one at a time until the build succeeds, so every earlier allocation
  // point fails once.
  for (int allowed = 0; allowed < 100 && status != kOutlineBuilt; ++allowed) {
    gAllowed = allowed;
    setAllocationHook(allowSome);
    status = 99;
    ToolProfilePtr p(toolProfileFromContourFile(path.c_str(), "Holder", 0.01, 0.0, 1, &status));
    // Removed straight after the call so the expectations and later tests allocate normally.
    setAllocationHook(nullptr);
    // An output appears exactly when the status is built, and status none never occurs under
    // memory failure.
    EXPECT_EQ(p != nullptr, status == kOutlineBuilt) << allowed;
    EXPECT_TRUE(status == kOutlineBuilt || status == kOutlineFailed) << allowed << ": " << status;
  }
  EXPECT_EQ(status, kOutlineBuilt);
}

TEST(ToolProfileBuilders, ShankStepsWithoutMemoryLeaveTheHolder) {
  const ToolDescription td = tool();
  ToolProfilePtr holder(holderProfileFromTool(&td));
  ToolProfile2D* result = nullptr;
  for (int allowed = 0; allowed < 50 && !result; ++allowed) {
    gAllowed = allowed;
    setAllocationHook(allowSome);
    result = toolProfilePrependShank(holder.get(), &td, 10.0, 0);
    setAllocationHook(nullptr);
    if (!result) {
      SCOPED_TRACE(allowed);
      // A failed insertion must leave the three holder segments exactly as they were.
      expectOutline(holder.get(), {{0, 40, 15, 40}, {15, 40, 20, 60}, {20, 60, 20, 100}}, {kProfileKindHolder});
    }
  }
  ASSERT_EQ(result, holder.get());
  EXPECT_EQ(holder->count, 5) << "two steps in front of the three holder segments";
}

TEST_F(ContourOutlineTest, MirrorFlagIsOffWhileReadingAndRestoredAfter) {
  const double origin[3] = {0, 0, 0}, normal[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  ASSERT_NE(mirrorTransformCreate(origin, normal, none, none), nullptr);
  // Flag 5 set on the mirror makes the orientation -1, which must not flip the x values read from
  // the file.
  mirrorSetFlag(5, 1);
  ASSERT_EQ(mirrorOrientation(), -1);
  const std::string path = file({{"Holder", {{10, 0}, {10, 20}}}});
  ToolProfilePtr p(toolProfileFromContourFile(path.c_str(), "Holder", 0.01, 0.0, 1));
  expectOutline(p.get(), {{0, 0, 10, 0}, {10, 0, 10, 20}, {10, 20, 0, 20}}, {1});
  // The flag is switched off while reading and restored to 1 afterwards.
  EXPECT_EQ(mirrorFlag(5), 1);
}

// ---- the part-model option ----

TEST(ToolProfileBuilders, PartModelOptionOutlinesAreChainsOfTheCutterAndShank) {
  ToolDescription td = tool();
  // Every radius is 0.5 less, half the 1.0 passed: cutter 5 becomes 4.5 and shank 6 becomes 5.5.
  ToolProfilePtr cutter(cutterProfileFromTool(&td, 1.0));
  expectOutline(cutter.get(), {{0, 0, 4.5, 0}, {4.5, 0, 4.5, 20}, {4.5, 20, 5.5, 25}, {5.5, 25, 5.5, 40}},
                {kProfileKindShank});

  td.taperAngle = 45.0;
  // The cone widens from radius 5 at 0 to 25 at 20, then the transition steps back in to the shank
  // radius 6 at 25.
  ToolProfilePtr cone(taperedCutterProfile(&td, 0.0));
  expectOutline(cone.get(), {{0, 0, 5, 0}, {5, 0, 25, 20}, {25, 20, 6, 25}, {6, 25, 6, 40}}, {kProfileKindShank});

  td = tool();
  ToolProfile2D* holder = holderProfileFromTool(&td);
  ToolProfile2D* withCutter = toolProfilePrependShankCylinder(holder, &td);
  ASSERT_EQ(withCutter, holder);
  // The four cutter and shank segments carry kind 3 and the three holder segments keep kind 1,
  // with 6 to 15 at 40 replacing the holder's segment from the axis.
  expectOutline(withCutter,
                {{0, 5, 5, 5},
                 {5, 5, 5, 20},
                 {5, 20, 6, 25},
                 {6, 25, 6, 40},
                 {6, 40, 15, 40},
                 {15, 40, 20, 60},
                 {20, 60, 20, 100}},
                {3, 3, 3, 3, 1, 1, 1});
  toolProfileFree(withCutter);
}

}  // namespace
}  // namespace kx
