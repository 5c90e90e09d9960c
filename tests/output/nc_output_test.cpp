/*
 * Tests the NC output writer. Path points become move records on events 31 and 32, with a tool-tip
 * shift and set flags only for changed coordinates. Layers are sent on event 12 by move kind, and
 * feed and spindle choices go out as parameter records on event 10. It also covers the job header
 * (under a comma locale too), contours, macro points and sending from OpenMP threads. The fixture
 * resets the module state and work frames, captures seven events, binds the capture cycle with
 * ncSetCycle, then calls ncOutputReset. TearDown unbinds and resets again. take() turns the
 * captured records into short strings and clears the log.
 */
#include "output/nc_output.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cycle/parameter_hooks.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "output/nc_feed.h"
#include "output/number_format.h"
#include "tests/output/record_capture.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

using test::Captured;

std::string num(double v) {
  char t[kOutputNumberSize];
  // Uses the writer's own formatter, so expected strings follow the current decimals.
  return formatOutputNumber(t, v);
}

// What one record says, compact enough to compare whole sequences.
std::string describe(const Captured& c) {
  const OutputRecord& r = c.record;
  const unsigned code = r.code();
  std::string s = std::to_string(c.eventId) + ":" + std::to_string(code);
  // Events 0 and 10 show name=value and event 12 shows the layer name, so an empty name still
  // leaves a trailing space, as in "12:5004 ".
  if (c.eventId == 0 || c.eventId == 10) return s + " " + r.name() + "=" + r.value();
  if (c.eventId == 12) return s + " " + r.text(OutputRecord::kLayerName);
  return s;
}

class NcOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ncOutputStateInit();
    resetWorkFrames();
    ASSERT_EQ(updateFrameMatrices(), 1);
    c_.listen({0, 10, 12, 31, 32, 36, 41});
    ncSetCycle(&c_.cycle);
    ncOutputReset();
  }
  void TearDown() override {
    ncSetCycle(nullptr);
    ncOutputStateInit();
    resetWorkFrames();
    setOutputDecimals(6);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const Captured& c : c_.log.records) out.push_back(describe(c));
    c_.log.records.clear();
    return out;
  }
  // The move records (event 31) since the last take, as (code, x, y, z, flags).
  const OutputRecord& lastMove() const {
    // Searches backwards, so the newest event-31 record is returned.
    for (auto it = c_.log.records.rbegin(); it != c_.log.records.rend(); ++it)
      if (it->eventId == 31) return it->record;
    // A static record lets the function return a reference after reporting the failure.
    static OutputRecord none;
    ADD_FAILURE() << "no move record";
    return none;
  }
  void header(double feed = 1000, double reduced = 400, double spindle = 2000) {
    NcToolSettings t;
    t.cuttingFeed = feed;
    t.reducedFeed = reduced;
    t.plungeFeed = 200;
    t.spindleSpeed = spindle;
    // The plunge feed is always 200; the header's records are dropped so tests see only what
    // follows.
    ncJobHeader(t);
    c_.log.records.clear();
  }
  test::CaptureCycle c_;
};

void point(double x, double y, double z, int kind) {
  const double p[3] = {x, y, z};
  ncPathPoint(p, kind);
}

void axis(double i, double j, double k) {
  const double a[3] = {i, j, k};
  ncSetToolAxis(a);
}

// Regression: the first job of a process sent its first point at the tool centre, the later ones at
// the tip, so the same job gave other records after another job had run.
TEST_F(NcOutputTest, FirstPointOfEveryJobIsShiftedWithEveryFlag) {
  // An orthonormal frame whose z axis (0, 0.8, 0.6) differs from the NC frame's.
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 0.6, -0.8}, z[3] = {0, 0.8, 0.6};
  for (int job = 0; job < 3; ++job) {
    SCOPED_TRACE("job " + std::to_string(job + 1));
    if (job == 2) {
      // A tool frame whose z axis differs from the NC frame's changes nothing either.
      setToolFrame(o, x, y, z);
      ASSERT_EQ(updateFrameMatrices(), 1);
    }
    // A tip shift of 2, set before the reset, applies again in each job.
    ncSetToolTip(1, 2.0, nullptr);
    // The reset makes the next point the job's first; take() drops earlier records.
    ncOutputReset();
    take();
    point(1, 2, 3, 0);
    const OutputRecord first = lastMove();
    EXPECT_EQ(take(), (std::vector<std::string>{"10:301 tr=5X", "31:3109", "32:4019"}));
    // z 3 minus the 2 shift along the axis (0, 0, 1) gives 1.
    EXPECT_EQ(first.f64(OutputRecord::kZ), 1.0);  // 2 back along the axis (0, 0, 1)
    for (std::size_t flag : {OutputRecord::kXSet, OutputRecord::kYSet, OutputRecord::kZSet, OutputRecord::kISet,
                             OutputRecord::kJSet, OutputRecord::kKSet})
      EXPECT_EQ(first.u32(flag), 1u);
    // The second point: an ordinary move with only what changed.
    point(4, 2, 3, 0);
    const OutputRecord second = lastMove();
    EXPECT_EQ(take(), (std::vector<std::string>{"31:3107", "32:4016"}));
    EXPECT_EQ(second.u32(OutputRecord::kXSet), 1u);
    EXPECT_EQ(second.u32(OutputRecord::kYSet), 0u);
    EXPECT_EQ(second.u32(OutputRecord::kZSet), 0u);
    ncJobEnd();
  }
}

TEST_F(NcOutputTest, HeldRapidPointIsReleasedBeforeTheNextPointWithItsOwnAxis) {
  point(0, 0, 50, 0);
  take();
  // A point in a layer-128 layer is held: nothing is sent at 714.
  ncLayerBegin(128, 0.0, 0.0);
  axis(0, 1, 0);
  point(10, 0, 50, 0);
  EXPECT_TRUE(take().empty());
  ncLayerEnd(128, 0.0, 0.0);
  axis(1, 0, 0);
  // Before this point goes out, the held one is released: records 0 and 1 are the held pair, and 2
  // and 3 are the new point's.
  point(10, 0, 40, 1);
  ASSERT_EQ(c_.log.records.size(), 4u);
  const OutputRecord& held = c_.log.records[0].record;
  EXPECT_EQ(held.code(), 3109u);
  EXPECT_EQ(held.f64(OutputRecord::kX), 10.0);
  EXPECT_EQ(held.f64(OutputRecord::kJ), 1.0);  // the axis it had when it arrived
  const OutputRecord& next = c_.log.records[2].record;
  EXPECT_EQ(next.code(), 3118u);
  EXPECT_EQ(next.f64(OutputRecord::kI), 1.0);
}

TEST_F(NcOutputTest, PointHeldAtTheJobEndGoesOutInsideALinkLayer) {
  c_.setVar("ppJobID", "12");
  ncLayerBegin(128);
  point(1, 2, 3, 0);
  ncJobEnd();
  // The held point is wrapped in a link layer, 5001 before and 5002 after its move pair.
  EXPECT_EQ(take(),
            (std::vector<std::string>{"12:5001 link", "31:3107", "32:4016", "12:5002 link", "12:5002 ", "12:5004 "}));
}

TEST_F(NcOutputTest, JobEndNumberedLayerOnlyForAPositiveJobId) {
  // Zero, negative, non-numeric and overflowing ids all give no numbered layer; the sequence ends
  // with 5004 and a 301 tr=5X0 record.
  for (const char* id : {"0", "-3", "abc", "99999999999999999999"}) {
    SCOPED_TRACE(id);
    c_.setVar("ppJobID", id);
    point(1, 2, 3, 0);
    ncJobEnd();
    EXPECT_EQ(take(), (std::vector<std::string>{"10:301 tr=5X", "31:3109", "32:4019", "12:5004 ", "10:301 tr=5X0"}));
    // Reset so each row's point is the job's first again.
    ncOutputReset();
  }
}

TEST_F(NcOutputTest, LayersByMoveKind) {
  ncLayerBegin(1);
  ncLayerEnd(1);
  for (int round = 0; round < 3; ++round) {
    ncLayerBegin(64);
    // Three rounds of 64 give a single link pair; begin 7 and end 32 then add nothing.
    ncLayerEnd(64);
  }
  ncLayerBegin(7);
  ncLayerEnd(32);
  const std::vector<std::string> once = {"12:5001 3dPath", "12:5002 3dPath", "12:5001 link", "12:5002 link"};
  EXPECT_EQ(take(), once);
  EXPECT_EQ(c_.log.records.size(), 0u);
  ncOutputReset();
  ncLayerBegin(64);
  ncLayerEnd(64);
  // After ncOutputReset the link layer is sent again.
  EXPECT_EQ(take(), (std::vector<std::string>{"12:5001 link", "12:5002 link"}));
}

TEST_F(NcOutputTest, FlushSendsTheModeSwitchOnlyInSplineAndPolygonFormats) {
  for (int format : {0, 1, 2, 3}) {
    SCOPED_TRACE(format);
    ncSetSplineMode(format);
    ncFlushPath();
    // Formats 1 and 2 send NCmode literal then standard; 0 and 3 send nothing.
    const bool sends = format == 1 || format == 2;
    const std::vector<std::string> expected =
        sends ? std::vector<std::string>{"0:111 NCmode=literal", "0:111 NCmode=standard"} : std::vector<std::string>{};
    EXPECT_EQ(take(), expected);
  }
}

TEST_F(NcOutputTest, AuxContourOfThreePointsInNcCoordinates) {
  // Unit scale 2 halves every coordinate: the first point (2, 4, 6) gives x 1, and the third
  // point's z of 18 gives 9.
  scaleCalcUnits(2.0);
  const double pts[9] = {2, 4, 6, 8, 10, 12, 14, 16, 18};
  ncSendAuxContour(pts, 3, "contour", "note", "u");
  // A contour with no points sends nothing, so all six codes come from the first contour.
  ncSendAuxContour(pts, 0, "empty", nullptr, nullptr);
  std::vector<unsigned> codes;
  for (const Captured& c : c_.log.records) {
    EXPECT_EQ(c.eventId, 41u);
    codes.push_back(c.record.code());
  }
  // The first point goes out as 3103, then each point as 3113, so records 1 and 4 are the first
  // and third points.
  EXPECT_EQ(codes, (std::vector<unsigned>{3001, 3103, 3113, 3113, 3113, 3002}));
  EXPECT_EQ(c_.log.records[1].record.f64(OutputRecord::kPointX), 1.0);
  EXPECT_EQ(c_.log.records[5 - 1].record.f64(OutputRecord::kPointZ), 9.0);
}

TEST_F(NcOutputTest, MacroPointsAndMarks) {
  const double p[3] = {1, 2, 3};
  ncSendMacroPoint(p, 1);
  ncSendMacroPoint(p, 0);
  ncSendLayerMark113();
  ncBeginRmatLayer("r1");
  // Macro point kind 1 gives 3113 and kind 0 gives 3103 on event 36; the marks and the rmat layer
  // go on event 12.
  EXPECT_EQ(take(), (std::vector<std::string>{"36:3113", "36:3103", "12:5005 ", "12:5001 rmat"}));
  // With no cycle bound, nothing is sent and ncJobEnd returns 0.
  ncSetCycle(nullptr);
  ncSendMacroPoint(p, 1);
  ncSendLayerMark114();
  ncLayerBegin(1);
  EXPECT_EQ(ncJobEnd(), 0);
  EXPECT_TRUE(take().empty());
}

// --- feeds -------------------------------------------------------------------------------------

TEST_F(NcOutputTest, FeedSelection) {
  // The reduced feed of 400 against the base 1000 gives the factor 0.4.
  const std::string reduced = "FX*" + num(0.4);
  struct Case {
    const char* name;
    double from[3], to[3];
    bool forced;
    double plungeAngle;
    std::vector<std::string> before;  // records before the move records
  } cases[] = {
      {"level move", {0, 0, 10}, {5, 0, 10}, false, 0.1, {}},
      {"plunge along the axis", {0, 0, 10}, {0, 0, 0}, false, 0.1, {"10:301 aliasUse=FZ", "10:301 tr=FZ"}},
      {"steep move", {0, 0, 10}, {5, 0, 0}, false, 45, {"10:301 aliasUse=reducedFeedrate", "10:301 tr=" + reduced}},
      {"steep but within the angle", {0, 0, 10}, {5, 0, 0}, false, 10, {}},
      {"forced reduced feed",
       {0, 0, 10},
       {5, 0, 10},
       true,
       0.1,
       {"10:301 aliasUse=reducedFeedrate", "10:301 tr=" + reduced}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset in full per row, then the header with cutting feed 1000, reduced 400, plunge 200.
    ncOutputStateInit();
    ncSetCycle(&c_.cycle);
    ncOutputReset();
    header();
    ncSetPlungeAngle(c.plungeAngle);
    point(c.from[0], c.from[1], c.from[2], 1);
    // Forcing applies to the next move only after the first point is placed.
    ncForceReducedFeed(c.forced ? 1.0 : 0.0);
    take();
    point(c.to[0], c.to[1], c.to[2], 1);
    std::vector<std::string> got = take();
    ASSERT_GE(got.size(), 2u);
    // Drops the last two records, the move's 31/32 pair, leaving only the feed records.
    got.resize(got.size() - 2);  // the move records
    EXPECT_EQ(got, c.before);
  }
}

TEST_F(NcOutputTest, PlungeThenLevelMoveReturnsToTheBaseFeed) {
  header();
  point(0, 0, 10, 1);
  point(0, 0, 0, 1);
  take();
  point(5, 0, 0, 1);
  const std::vector<std::string> got = take();
  // After the plunge's FZ, a level move switches back to FX.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2),
            (std::vector<std::string>{"10:301 aliasUse=FX", "10:301 tr=FX"}));
}

TEST_F(NcOutputTest, FeedMoveShorterThanTheToleranceIsDropped) {
  header();
  point(0, 0, 10, 0);
  take();
  // A move of 0.000009 is below the tolerance, so it is dropped and the last move kind stays the
  // first point's 0.
  point(0, 0, 10.000009, 1);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(ncOutputState().lastMoveKind, 0);
}

TEST_F(NcOutputTest, AutomaticFeed) {
  header();
  ncSetAutoFeed(1, 0.0);
  point(0, 0, 10, 1);
  point(5, 0, 10, 1);
  EXPECT_EQ(ncOutputState().autoFeedOn, 0);  // a radius of 0 switches it off
  take();
  // Radius 10: a 90 degree axis turn over a 5 mm move gives 5 / (10 pi/2 + 5) of the feed.
  ncSetAutoFeed(1, 10.0);
  axis(1, 0, 0);
  point(10, 0, 10, 1);
  // 5 / (15.708 + 5) × 1000 gives about 241.45.
  const double feed = 5.0 / (10.0 * kPi / 2 + 5.0) * 1000.0;
  const std::vector<std::string> got = take();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "10:301 FX=" + num(feed));
  EXPECT_EQ(got[1], "10:301 tr=FX");
}

// A base feed of 0 used to divide by zero and send "inf" or "nan" to the host.
TEST_F(NcOutputTest, BaseFeedZeroGivesNoNonFiniteFactor) {
  // Base and reduced feed 0; the pushed 500 still gives the clearance alias and a plain tr=FX,
  // with no factor.
  header(0.0, 0.0);
  ncPushFeed(500, 7);
  point(0, 0, 10, 1);
  for (const Captured& c : c_.log.records) {
    const std::string v = c.record.value();
    EXPECT_EQ(v.find("inf"), std::string::npos) << v;
    EXPECT_EQ(v.find("nan"), std::string::npos) << v;
  }
  const std::vector<std::string> got = take();
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{"10:301 tr=5X", "10:301 aliasUse=clearanceFeedrate", "10:301 tr=FX"}));
}

TEST_F(NcOutputTest, FeedStackSaveAndRestore) {
  header();
  ncSetFeedStackMode(2);
  // Alias 7 with feed 500 against the base 1000 gives FX*0.5; got[0] is the first point's tr=5X.
  ncPushFeed(500, 7);
  point(0, 0, 10, 1);
  std::vector<std::string> got = take();
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 3),
            (std::vector<std::string>{"10:301 aliasUse=clearanceFeedrate", "10:301 tr=FX*" + num(0.5)}));
  // One pop brings back FX on the next move, and a second pop on the empty stack gives -1.
  EXPECT_EQ(ncPopFeed(), 1);
  point(5, 0, 10, 1);
  got = take();
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2),
            (std::vector<std::string>{"10:301 aliasUse=FX", "10:301 tr=FX"}));
  EXPECT_EQ(ncPopFeed(), -1);
  ncFeedOutput(0);  // mode 2: nothing unless forced
  EXPECT_TRUE(take().empty());
}

TEST_F(NcOutputTest, StackLimitsAndUnknownAliases) {
  header();
  ncSetFeedStackMode(1);
  // kStackDepth pushes fill the stack, the next gives -1, and alias kFeedAliasCount is out of
  // range.
  for (int i = 0; i < kStackDepth; ++i) ASSERT_EQ(ncPushFeed(100.0 + i, 1), 1) << i;
  EXPECT_EQ(ncPushFeed(1.0, 1), -1);
  EXPECT_EQ(ncPushFeed(1.0, kFeedAliasCount), -1);
  // With the spindle stack full, both spindle calls give -1.
  for (int i = 0; i < kStackDepth; ++i) ASSERT_EQ(spindleStackPush(1.0, 0), 1);
  EXPECT_EQ(ncSetSpindleSpeed(3000, 1), -1);
  EXPECT_EQ(ncSetSpindleSpeed(3000, -1), -1);
}

TEST_F(NcOutputTest, SpindleSpeedAsAFactorOfTheBase) {
  header();
  // A tiny speed is accepted but sends nothing.
  EXPECT_EQ(ncSetSpindleSpeed(0.000001, 1), 1);
  EXPECT_TRUE(take().empty());
  // 3000 against the base 2000 gives S*1.5 under alias 1, finalPathSpindleSpeed.
  EXPECT_EQ(ncSetSpindleSpeed(3000, 1), 1);
  EXPECT_EQ(take(), (std::vector<std::string>{"10:301 aliasUse=finalPathSpindleSpeed", "10:301 tr=S*" + num(1.5)}));
  EXPECT_EQ(ncPopSpindleSpeed(), 1);
  EXPECT_EQ(take(), (std::vector<std::string>{"10:301 aliasUse=S", "10:301 tr=S"}));
  EXPECT_EQ(ncPopSpindleSpeed(), -1);
}

TEST_F(NcOutputTest, JobHeaderSequence) {
  NcToolSettings t;
  t.toolNumber = 7;
  t.cuttingFeed = 1000;
  t.plungeFeed = 200;
  t.spindleSpeed = 2000;
  t.spindleDirection = 2;
  t.clearanceDistance = 5;
  t.clearancePlane = 100;
  // Reduced feed 0 and the tiny leading-edge feed and slot keyword get no alias definition; the
  // ramp keyword's "250.50" goes out as written.
  t.reducedFeed = 0;
  t.fullSectionFeed = 300;
  t.clearanceFeed = 9999;
  t.leadingEdgeFeed = 0.000009;
  t.springPathSpindleSpeed = 2500;
  c_.cycle.keywordList = variableListSet(c_.cycle.keywordList, "*RAMP_FEEDRATE", "250.50", 0);
  c_.cycle.keywordList = variableListSet(c_.cycle.keywordList, "*SLOT_FEEDRATE", "0.000001", 0);
  // With no offset, the clearance plane 100 also becomes the retract plane.
  ASSERT_EQ(clearancePlaneOffset(), 0.0);  // no definition-mode run has set a retract plane
  ncJobHeader(t);
  const std::vector<std::string> expected = {
      "10:301 cycleFct=kxCycle",
      "10:301 arg=F:clearancePlane:=100.0000",
      "10:301 CPLANE=" + num(100),
      "10:301 arg=F:retractPlane:=100.0000",
      "10:301 RPLANE=" + num(100),
      "10:301 arg=F:clearanceDistance:=5.0000",
      "10:301 CDIST=" + num(5),
      "10:301 T=7",
      "10:301 aliasDef=FX,FX," + num(1000) + ",1",
      "10:301 aliasDef=FZ,FZ," + num(200) + ",1",
      "10:301 aliasDef=fullSectionFeedrate,FX," + num(300) + ",1",
      "10:301 aliasDef=clearanceFeedrate,FX," + num(9999) + ",1",
      "10:301 aliasDef=rampFeedrate,FX,250.50,1",
      "10:301 aliasDef=S,S," + num(2000) + ",1",
      "10:301 aliasDef=springPathSpindleSpeed,S," + num(2500) + ",1",
      "10:301 aliasUse=S",
      "10:301 S=" + num(2000),
      "10:301 SR=counterClockwise",
      "10:301 tr=S",
      "10:301 tr=SR",
      "10:301 FX=" + num(1000),
      "10:301 FZ=" + num(200),
      "10:301 aliasUse=FX",
      "10:301 tr=FX",
  };
  EXPECT_EQ(take(), expected);
  // The reduced feed falls back to the base feed: a steep move keeps it.
  EXPECT_EQ(ncOutputState().reducedFeed, 1000.0);
}

// The job header under a host's comma locale: every number keeps its point, in the plane arguments as in
// the values and alias definitions (a comma would add a field to "name,alias,value,1").
class NcJobHeaderCommaLocale : public testing::CommaLocaleTest {
 protected:
  void SetUp() override {
    testing::CommaLocaleTest::SetUp();
    // Stops if the locale fixture skipped or failed, so nothing touches an unset locale.
    if (IsSkipped() || HasFatalFailure()) return;
    ncOutputStateInit();
    resetWorkFrames();
    ASSERT_EQ(updateFrameMatrices(), 1);
    // Only parameters and messages are captured; the header uses no other events.
    c_.listen({0, 10});
    ncSetCycle(&c_.cycle);
    ncOutputReset();
  }
  void TearDown() override {
    ncSetCycle(nullptr);
    ncOutputStateInit();
    resetWorkFrames();
    // The locale fixture's TearDown comes last, after the module state is reset.
    testing::CommaLocaleTest::TearDown();
  }
  test::CaptureCycle c_;
};

TEST_F(NcJobHeaderCommaLocale, NumbersKeepTheirPoint) {
  NcToolSettings t;
  t.toolNumber = 12;
  t.cuttingFeed = 1000.5;
  t.plungeFeed = 200.25;
  t.spindleSpeed = 2000.75;
  // Direction 1 gives clockwise, where 2 gave counterClockwise.
  t.spindleDirection = 1;
  t.clearanceDistance = 2.25;
  t.clearancePlane = 100.5;
  t.reducedFeed = 400.125;
  t.finalPathSpindleSpeed = 1500.5;
  ASSERT_EQ(clearancePlaneOffset(), 0.0);
  ncJobHeader(t);
  std::vector<std::string> got;
  for (const Captured& c : c_.log.records) got.push_back(describe(c));
  const std::vector<std::string> expected = {
      "10:301 cycleFct=kxCycle",
      "10:301 arg=F:clearancePlane:=100.5000",
      "10:301 CPLANE=100.5",
      "10:301 arg=F:retractPlane:=100.5000",
      "10:301 RPLANE=100.5",
      "10:301 arg=F:clearanceDistance:=2.2500",
      "10:301 CDIST=2.25",
      "10:301 T=12",
      "10:301 aliasDef=FX,FX,1000.5,1",
      "10:301 aliasDef=FZ,FZ,200.25,1",
      "10:301 aliasDef=reducedFeedrate,FX,400.125,1",
      "10:301 aliasDef=S,S,2000.75,1",
      "10:301 aliasDef=finalPathSpindleSpeed,S,1500.5,1",
      "10:301 aliasUse=S",
      "10:301 S=2000.75",
      "10:301 SR=clockwise",
      "10:301 tr=S",
      "10:301 tr=SR",
      "10:301 FX=1000.5",
      "10:301 FZ=200.25",
      "10:301 aliasUse=FX",
      "10:301 tr=FX",
  };
  EXPECT_EQ(got, expected);
}

TEST_F(NcOutputTest, SpindleAliasOfTheLastJobCarriesIntoTheNextHeader) {
  header();
  // Alias 2 (springPathSpindleSpeed) is still in use when the job ends.
  ncSetSpindleSpeed(3000, 2);
  ncJobEnd();
  ncOutputReset();
  take();
  NcToolSettings t;
  t.spindleDirection = 1;
  ncJobHeader(t);
  std::vector<std::string> got = take();
  // A header with default settings keeps using the last job's spindle alias.
  EXPECT_NE(std::find(got.begin(), got.end(), "10:301 aliasUse=springPathSpindleSpeed"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "10:301 SR=clockwise"), got.end());
}

// --- threads -----------------------------------------------------------------------------------

std::atomic<int> g_listenerMessages{0};

int messageFromListener(CycleRecord*, OutputRecord* record, void*) {
  // Sends a message on event 0 while the dispatch of the contour's 3001 record is still running.
  if (record->code() == 3001) {
    messageSend(500, "from a listener");
    g_listenerMessages.fetch_add(1);
  }
  return 1;
}

TEST_F(NcOutputTest, ContoursAndMessagesFromParallelThreadsStayWhole) {
  addEventListener(&c_.cycle, 41, messageFromListener, nullptr, nullptr, nullptr);
  g_listenerMessages = 0;
  constexpr int kContours = 64, kPoints = 10;
  std::vector<double> pts(3 * kPoints);
  // Coordinates 0 to 29 fill the 10 points.
  for (int i = 0; i < 3 * kPoints; ++i) pts[i] = i;
#pragma omp parallel for num_threads(8) schedule(dynamic)
  for (int k = 0; k < kContours; ++k) {
    // Appended rather than "c" + std::to_string(k): GCC 12 warns falsely (-Wrestrict) on that form in Release.
    std::string name = "c";
    name += std::to_string(k);
    ncSendAuxContour(pts.data(), kPoints, name.c_str(), nullptr, nullptr);
    messageSend(600 + k, "loop");
  }
  EXPECT_EQ(g_listenerMessages.load(), kContours);
  int contours = 0, messages = 0;
  const auto& recs = c_.log.records;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].eventId == 0) {
      ++messages;
      continue;
    }
    ASSERT_EQ(recs[i].record.code(), 3001u) << i;
    // Begin, first point, kPoints points, end: contiguous apart from the listener's own message.
    std::size_t j = i + 1;
    // The listener's message can only come right after its 3001; a message anywhere else inside a
    // contour fails the code checks.
    if (recs[j].eventId == 0) {
      ++messages;
      ++j;
    }
    ASSERT_LE(j + kPoints + 1, recs.size());
    EXPECT_EQ(recs[j].record.code(), 3103u);
    for (int p = 1; p <= kPoints; ++p) EXPECT_EQ(recs[j + p].record.code(), 3113u);
    EXPECT_EQ(recs[j + kPoints + 1].record.code(), 3002u);
    // i lands on the 3002 record, and the loop's ++i moves past it.
    i = j + kPoints + 1;
    ++contours;
  }
  EXPECT_EQ(contours, kContours);
  // Each contour gives a listener message and a loop message: 128 in all.
  EXPECT_EQ(messages, 2 * kContours);
}

}  // namespace
}  // namespace kx
