/*
 * Tests the tool contour reader by writing a header plus a statement body into a scratch file,
 * reading it with readToolContours, and flattening the linked Profile list into plain Contour
 * values that are compared point by point to within 1e-12. Messages reach a capture cycle that the
 * fixture installs, so each test can check how many messages a reading sent and what they say.
 * Further tests cover the three status outcomes, arc stepping through toolContourAddArc, a
 * thousand seeded file mutations, mirrored and world-frame mapping, and toolContourParseVector.
 */
#include "collision/tool_contour_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

// Every body written through write() gets this prefix; a file with a different first block reads
// as kToolContoursFailed, as TellsContoursNoneAndFailureApart shows.
const std::string kHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n";

struct Pt {
  double x, y, z;
};

struct Contour {
  std::string name;
  std::vector<Pt> points;
};

// Follows the next links in list order; a profile whose z array is null gives z 0 for each point,
// so 2D and 3D contours compare alike.
std::vector<Contour> contoursOf(const Profile* list) {
  std::vector<Contour> out;
  for (const Profile* p = list; p; p = p->next) {
    Contour c{p->fileName, {}};
    for (int i = 0; i < p->count; ++i) c.points.push_back({p->points[i][0], p->points[i][1], p->z ? p->z[i] : 0.0});
    out.push_back(c);
  }
  return out;
}

// Text dump of every contour, streamed into failing assertions so a mismatch shows the whole
// reading.
std::string describe(const std::vector<Contour>& cs) {
  std::string s;
  for (const Contour& c : cs) {
    s += c.name + ":";
    for (const Pt& p : c.points)
      s += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
    s += "\n";
  }
  return s;
}

// The ASSERTs on sizes end the check before any index would run past the shorter vector; names
// must match exactly.
void expectContours(const std::vector<Contour>& got, const std::vector<Contour>& want) {
  ASSERT_EQ(got.size(), want.size()) << describe(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    ASSERT_EQ(got[i].points.size(), want[i].points.size()) << describe(got);
    for (std::size_t k = 0; k < got[i].points.size(); ++k) {
      EXPECT_NEAR(got[i].points[k].x, want[i].points[k].x, 1e-12) << describe(got);
      EXPECT_NEAR(got[i].points[k].y, want[i].points[k].y, 1e-12) << describe(got);
      EXPECT_NEAR(got[i].points[k].z, want[i].points[k].z, 1e-12) << describe(got);
    }
  }
}

class ToolContourTest : public ::testing::Test {
 public:
  // Routes messages to capture_ at level 3 and resets the shared contour frame, so a world-mode
  // frame read by one test never maps the next test's points.
  void SetUp() override {
    capture_.listen(0);
    messageSetCycle(&capture_.cycle);
    messageSetLevel(nullptr, 3);
    toolContourFrame() = ToolContourFrame{};
  }
  // Detaches the cycle before capture_ is destroyed and frees any mirror transform, which would
  // otherwise reverse later readings.
  void TearDown() override {
    messageSetCycle(nullptr);
    mirrorTransformFree();
    toolContourFrame() = ToolContourFrame{};
  }
  // The name defaults to tool.tqd, so each read() overwrites the same file in the scratch
  // directory.
  std::string write(const std::string& body, const char* name = "tool.tqd") { return dir_.write(name, kHeader + body); }
  // Keeps the path in path_ so a test can check that a message names the file; tolerance 0.01 and
  // world flag 0 unless given.
  ProfilePtr read(const std::string& body, int* status, double tol = 0.01, int worldFlag = 0) {
    path_ = write(body);
    return ProfilePtr(readToolContours(path_.c_str(), tol, worldFlag, status));
  }
  // Record values in the order they were captured; tests clear capture_.log.records when they need
  // a fresh count.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const test::Captured& c : capture_.log.records) out.push_back(c.record.value());
    return out;
  }

  testing::ScratchDir dir_;
  test::CaptureCycle capture_;
  std::string path_;
};

// ---- what the reader makes of the statements ----

struct ReadCase {
  const char* what;
  std::string body;
  std::vector<Contour> want;
};

// Lets gtest print a case by its label instead of dumping its body and points.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ToolContourReadTable : public ToolContourTest, public ::testing::WithParamInterface<ReadCase> {};

// Status starts at 99 so a reader that never writes it fails the check; none of these bodies may
// send a message, not even the ones with unreadable numbers.
TEST_P(ToolContourReadTable, GivesTheContours) {
  int status = 99;
  ProfilePtr list = read(GetParam().body, &status);
  expectContours(contoursOf(list.get()), GetParam().want);
  EXPECT_EQ(status, GetParam().want.empty() ? kToolContoursNone : kToolContoursRead);
  EXPECT_TRUE(messages().empty());
}

// Only the end point of each element after the first is appended, so the start 99 in the
// later_elements case is ignored. In the no-number case abc, nan, inf and 1e999 each leave the
// previous coordinate, giving x 10 throughout and y 5, 7, 9, 9. Labels longer than the name field
// keep kProfileFileNameChars - 1 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolContourReadTable,
    ::testing::Values(
        ReadCase{"one_line_gives_two_points",
                 "oContour[Holder]()\n{\n  oL( x[0/10] y[0/5] z[1/2] )\n}\n",
                 {{"Holder", {{0, 0, 1}, {10, 5, 2}}}}},
        ReadCase{"later_elements_add_their_end_points",
                 "oContour[Holder]()\n{\n  oL( x[0/10] y[0/0] )\n  oL( x[10/10] y[0/8] )\n  oL( x[99/4] y[99/8] )\n}\n",
                 {{"Holder", {{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {4, 8, 0}}}}},
        ReadCase{"missing_axes_continue_from_the_previous_end",
                 "oContour[Holder]()\n{\n  oL( x[0/10] y[0/5] )\n  oL( x[10/20] )\n}\n",
                 {{"Holder", {{0, 0, 0}, {10, 5, 0}, {20, 5, 0}}}}},
        ReadCase{"text_that_is_no_number_keeps_the_coordinate",
                 "oContour[Holder]()\n{\n  oL( x[0/10] y[0/5] )\n  oL( x[10/abc] y[5/7] )\n"
                 "  oL( x[10/nan] y[7/9] )\n  oL( x[10/inf] y[9/1e999] )\n}\n",
                 {{"Holder", {{0, 0, 0}, {10, 5, 0}, {10, 7, 0}, {10, 9, 0}, {10, 9, 0}}}}},
        ReadCase{"arc_below_the_smallest_radius_adds_nothing",
                 "oContour[Holder]()\n{\n  oL( x[0/10] y[0/0] )\n  oA( x[10/10/10.00005] y[0/0.00002/0] )\n}\n",
                 {{"Holder", {{0, 0, 0}, {10, 0, 0}}}}},
        ReadCase{"contours_in_file_order_with_their_labels",
                 "oContour[Extension]()\n{\n  oL( x[1/2] y[0/0] )\n}\n"
                 "oContour[Holder]()\n{\n  oL( x[3/4] y[0/1] )\n}\n",
                 {{"Extension", {{1, 0, 0}, {2, 0, 0}}}, {"Holder", {{3, 0, 0}, {4, 1, 0}}}}},
        ReadCase{"elements_outside_a_contour_and_other_objects_ignored",
                 "oL( x[0/10] y[0/5] )\noPoint( x[1] )\nvsomething(3)\n"
                 "oContour[Head]()\n{\n  oCircle( r[5] )\n  oL( x[0/1] y[0/1] )\n}\noL( x[7/8] )\n",
                 {{"Head", {{0, 0, 0}, {1, 1, 0}}}}},
        ReadCase{"contour_without_points_gives_no_profile", "oContour[Holder]()\n{\n}\n", {}},
        ReadCase{"contour_left_open_at_the_end_is_dropped",
                 "oContour[A]()\n{\n  oL( x[0/1] y[0/1] )\n}\noContour[B]()\n{\n  oL( x[0/1] y[0/1] )\n",
                 {{"A", {{0, 0, 0}, {1, 1, 0}}}}},
        ReadCase{"new_contour_discards_the_current_one",
                 "oContour[A]()\n{\n  oL( x[0/1] y[0/1] )\noContour[B]()\n  oL( x[0/2] y[0/2] )\n}\n",
                 {{"B", {{0, 0, 0}, {2, 2, 0}}}}},
        ReadCase{"long_label_is_cut_to_the_name_field",
                 "oContour[" + std::string(300, 'n') + "]()\n{\n  oL( x[0/1] y[0/1] )\n}\n",
                 {{std::string(kProfileFileNameChars - 1, 'n'), {{0, 0, 0}, {1, 1, 0}}}}}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.what); });

// Both contours get the same fit values: fitLow is the surface 12.5 and fitHigh is 12.5 - 2 =
// 10.5.
TEST_F(ToolContourTest, SurfaceAndDepthGiveTheFitValues) {
  int status = 0;
  ProfilePtr list = read(
      "vsurface(12.5)\nvdepth(2)\noContour[Holder]()\n{\n  oL( x[0/1] y[0/1] )\n}\n"
      "oContour[Head]()\n{\n  oL( x[0/1] y[0/1] )\n}\n",
      &status);
  ASSERT_TRUE(list && list->next);
  for (const Profile* p = list.get(); p; p = p->next) {
    EXPECT_DOUBLE_EQ(p->fitLow, 12.5);
    EXPECT_DOUBLE_EQ(p->fitHigh, 10.5);
  }
}

// ---- the three outcomes ----

TEST_F(ToolContourTest, TellsContoursNoneAndFailureApart) {
  // A missing file and a wrong header both give null with kToolContoursFailed; a readable file
  // without any oContour gives null with kToolContoursNone.
  int status = 99;
  EXPECT_EQ(readToolContours((dir_.path / "missing.tqd").c_str(), 0.01, 0, &status), nullptr);
  EXPECT_EQ(status, kToolContoursFailed);

  const std::string wrong = dir_.write("wrong.tqd", "Some Other File\n1.0\nGeometry\nx\n");
  status = 99;
  EXPECT_EQ(readToolContours(wrong.c_str(), 0.01, 0, &status), nullptr);
  EXPECT_EQ(status, kToolContoursFailed);

  status = 99;
  EXPECT_EQ(read("oOther()\n", &status), nullptr);
  EXPECT_EQ(status, kToolContoursNone);

  status = 99;
  EXPECT_NE(read("oContour[H]()\n{\n  oL( x[0/1] y[0/1] )\n}\n", &status), nullptr);
  EXPECT_EQ(status, kToolContoursRead);
  EXPECT_TRUE(messages().empty()) << "only a syntax error is reported by the reader";
}

// The stray backtick in Head's element is the syntax error: Holder, finished before it, stays in
// the returned list although the status is Failed.
TEST_F(ToolContourTest, SyntaxErrorKeepsTheContoursBeforeItFailsAndSendsOneMessage) {
  int status = 99;
  ProfilePtr list = read(
      "oContour[Holder]()\n{\n  oL( x[0/1] y[0/1] )\n}\noContour[Head]()\n{\n  oL( x[0/1] `y[0/1] )\n}\n", &status);
  expectContours(contoursOf(list.get()), {{"Holder", {{0, 0, 0}, {1, 1, 0}}}});
  EXPECT_EQ(status, kToolContoursFailed);
  const std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 1u);
  // The message must begin with this error prefix and byte position and must contain the file's
  // path.
  EXPECT_EQ(m[0].rfind("9999,error 11 at byte ", 0), 0u) << m[0];
  EXPECT_NE(m[0].find(path_), std::string::npos) << m[0];
}

// ---- arcs ----

struct ArcRun {
  std::vector<Pt> points;
};

// Wraps one element in a contour named Arc; a reading without a profile gives no points instead of
// indexing an empty vector.
ArcRun readArc(ToolContourTest& t, const std::string& element, double tol) {
  int status = 0;
  ProfilePtr list = t.read("oContour[Arc]()\n{\n  " + element + "\n}\n", &status, tol);
  std::vector<Contour> cs = contoursOf(list.get());
  return {cs.empty() ? std::vector<Pt>{} : cs[0].points};
}

// The sagitta of the chord a-b on the circle of radius r.
double sagitta(const Pt& a, const Pt& b, double r) {
  const double half = std::hypot(b.x - a.x, b.y - a.y) / 2.0;
  return r - std::sqrt(r * r - half * half);
}

TEST_F(ToolContourTest, HalfCircleLiesOnTheCircleWithinTheChordTolerance) {
  // Start (10, 0), end (-10, 0), centre at the origin, height rising from 0 to 3.
  const ArcRun arc = readArc(*this, "oA( x[10/-10/0] y[0/0/0] z[0/3] )", 0.01);
  // Step 2 acos(0.999) = 0.0894 rad: 35 whole steps fit into pi, then the end point.
  ASSERT_EQ(arc.points.size(), 37u);
  EXPECT_DOUBLE_EQ(arc.points.front().x, 10.0);
  EXPECT_DOUBLE_EQ(arc.points.back().x, -10.0);
  EXPECT_DOUBLE_EQ(arc.points.back().y, 0.0);
  // Each point lies on radius 10 within 1e-9 and on the +y side, and each chord's sagitta stays
  // within the 0.01 tolerance.
  for (std::size_t i = 0; i < arc.points.size(); ++i) {
    const Pt& p = arc.points[i];
    EXPECT_NEAR(std::hypot(p.x, p.y), 10.0, 1e-9) << i;
    EXPECT_GE(p.y, -1e-12) << "counter-clockwise from +x to -x runs through +y, point " << i;
    EXPECT_DOUBLE_EQ(p.z, 3.0) << "every arc point takes the end's height";
    if (i > 0) {
      EXPECT_LE(sagitta(arc.points[i - 1], p, 10.0), 0.01 + 1e-9) << i;
    }
  }
}

TEST_F(ToolContourTest, ArcDirectionFollowsTheSignOfO) {
  struct Case {
    const char* o;
    double ySign;
  };
  // An empty o and o[+] run counter-clockwise, so the inner points have y > 0; o[-] and o[-cw] run
  // clockwise. Only the inner points are checked because both ends lie at y = 0.
  for (const Case c : {Case{"", 1.0}, Case{"o[+]", 1.0}, Case{"o[-]", -1.0}, Case{"o[-cw]", -1.0}}) {
    const ArcRun arc = readArc(*this, std::string("oA( x[10/-10/0] y[0/0/0] ") + c.o + " )", 0.5);
    ASSERT_GT(arc.points.size(), 3u) << c.o;
    for (std::size_t i = 1; i + 1 < arc.points.size(); ++i)
      EXPECT_GT(arc.points[i].y * c.ySign, 0.0) << c.o << " " << i;
  }
  // A quarter clockwise from +x to +y goes the long way round: three quarters of the circle.
  const ArcRun longWay = readArc(*this, "oA( x[10/0/0] y[0/10/0] o[-] )", 0.001);
  // Sums the signed turn between successive position vectors as atan2(cross, dot), so clockwise
  // steps add negative angles; -1.5 pi is three quarters clockwise.
  double swept = 0.0;
  for (std::size_t i = 1; i < longWay.points.size(); ++i)
    swept += std::atan2(longWay.points[i - 1].x * longWay.points[i].y - longWay.points[i - 1].y * longWay.points[i].x,
                        longWay.points[i - 1].x * longWay.points[i].x + longWay.points[i - 1].y * longWay.points[i].y);
  EXPECT_NEAR(swept, -1.5 * kPi, 1e-9);
}

TEST_F(ToolContourTest, ArcStepIsBoundedWhateverTheTolerance) {
  // Zero and negative tolerances must not give endless steps, and 25 exceeds the diameter 20.
  for (double tol : {0.0, -1.0, 25.0}) {
    Point3ListPtr points(point3ListCreate(10));
    EXPECT_EQ(toolContourAddArc(points.get(), tol, 10, 0, -10, 0, 0, 0, 0, 0, '+'), 1);
    // Steps of at least 0.001 rad over pi, plus the start point; a tolerance beyond the diameter takes one step.
    EXPECT_LE(points->count, 3143) << tol;
    EXPECT_GE(points->count, 2) << tol;
  }
}

// A small radius gets no steps shorter than the geometric tolerance, whatever the chord tolerance.
TEST_F(ToolContourTest, SmallArcsTakeNoStepBelowTheGeometricTolerance) {
  // For radius 0.0002 the bound is pi * 0.0002 / 1e-5 = 62.8, so at most 62 + 2 = 64 points.
  for (double radius : {0.0002, 0.002, 0.009}) {
    Point3ListPtr points(point3ListCreate(10));
    ASSERT_EQ(toolContourAddArc(points.get(), 0.0, radius, 0, -radius, 0, 0, 0, 0, 0, '+'), 1);
    const int n = points->count;
    // The half circle's length over 1e-5, plus the start point and the short last chord.
    EXPECT_LE(n, static_cast<int>(kPi * radius / 1e-5) + 2) << radius;
    // The last chord is skipped because it may be shorter than 1e-5; turn times radius is the arc
    // length between neighbours.
    for (int i = 1; i + 1 < n; ++i) {
      const auto& a = points->items[i - 1];
      const auto& b = points->items[i];
      const double turn = std::atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]);
      EXPECT_GE(turn * radius, 1e-5 * (1 - 1e-9)) << radius << " " << i;
    }
    // The end point is stored exactly, not as the result of an angle step.
    EXPECT_EQ(points->items[n - 1][0], -radius);
  }
}

// 600 half circles of radius 1e6 ask for 1.9 million points: the reading stops at its bound with
// one message and reports the failure.
TEST_F(ToolContourTest, ManyLargeArcsAreRefusedWithAMessage) {
  const std::string path = std::string(KX_TEST_DATA_DIR) + "/fuzz/holder-arcs-600.tqd";
  int status = 99;
  ProfilePtr list(readToolContours(path.c_str(), 0.01, 0, &status));
  EXPECT_EQ(status, kToolContoursFailed);
  // The file's single contour never closes, so no list comes back even though part of it was read.
  EXPECT_EQ(list, nullptr) << "the one contour was not finished";
  const std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("holder-arcs-600.tqd"), std::string::npos) << m[0];

  // A holder well within the bound still reads: 30 such arcs.
  std::string body = "oContour[Holder]()\n{\n";
  // Thirty copies of the same arc element; together they must give more than 90000 points and
  // still stay inside the bound that the 600-arc file passes.
  for (int k = 0; k < 30; ++k) body += "oA(x[1e6/1e6/0]y[0/0/0])\n";
  ProfilePtr fine = read(body + "}\n", &status);
  EXPECT_EQ(status, kToolContoursRead);
  ASSERT_NE(fine, nullptr);
  EXPECT_GT(fine->count, 30 * 3000);
}

// Seeded mutations of a valid holder file: each reading ends with a status that agrees with its
// result, and every point it gives is finite.
TEST_F(ToolContourTest, MutatedFilesGiveAConsistentResult) {
  // The valid file combines fit values, lines, a clockwise arc, empty start entries such as
  // x[/20], and two contours, so mutations hit every kind of statement.
  const std::string good =
      "vsurface(5)\nvdepth(1)\noContour[Holder]()\n{\n  oL( x[0/10] y[0/0] z[0/0] )\n"
      "  oA( x[10/20/15] y[0/0/0] o[-] )\n  oL( x[/20] y[/30] )\n}\n"
      "oContour[Head]()\n{\n  oA( x[5/-5/0] y[0/0/0] )\n  oL( x[-5/-5] y[0/9] )\n}\n";
  const unsigned seed = 7031;
  std::mt19937 rng(seed);
  const std::string alphabet = "oAL()[]{}/-+.e0123456789xyz \n";
  int whole = 0, failed = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string bytes = good;
    // One to four edits per round: one character in five is a random byte, the rest come from the
    // alphabet; one edit in three inserts, the others overwrite.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % bytes.size();
      const char c = rng() % 5 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
      if (rng() % 3 == 0)
        bytes.insert(at, 1, c);
      else
        bytes[at] = c;
    }
    // Cleared each round so the message check below sees only this round's messages.
    capture_.log.records.clear();
    int status = 99;
    ProfilePtr list = read(bytes, &status, 0.01);
    SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed));
    // Read must come with a list and None without one; only Failed may send messages. A failed
    // reading can still return the contours finished before the error, so the point check below
    // runs for every status.
    ASSERT_TRUE(status == kToolContoursRead || status == kToolContoursNone || status == kToolContoursFailed);
    if (status == kToolContoursRead) {
      EXPECT_NE(list, nullptr);
    }
    if (status == kToolContoursNone) {
      EXPECT_EQ(list, nullptr);
    }
    if (status != kToolContoursFailed) {
      EXPECT_TRUE(messages().empty());
    }
    (status == kToolContoursFailed ? failed : whole) += 1;
    for (const Profile* p = list.get(); p; p = p->next) {
      ASSERT_GE(p->count, 1);
      for (int i = 0; i < p->count; ++i) {
        ASSERT_TRUE(std::isfinite(p->points[i][0]) && std::isfinite(p->points[i][1]) && std::isfinite(p->z[i])) << i;
      }
    }
  }
  // Both outcomes must occur, so a change of seed, alphabet or file needs this rechecked.
  EXPECT_GT(whole, 0);
  EXPECT_GT(failed, 0);
}

// ---- mapping ----

TEST_F(ToolContourTest, MirrorWithNegativeOrientationReversesEveryContour) {
  // A plane through the origin with normal +x gives orientation -1.
  const double origin[3] = {0, 0, 0}, normal[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  ASSERT_NE(mirrorTransformCreate(origin, normal, none, none), nullptr);
  ASSERT_EQ(mirrorOrientation(), -1);
  const std::string body = "oContour[H]()\n{\n  oL( x[1/2] y[0/0] )\n  oL( x[2/2] y[0/3] )\n}\n";
  int status = 0;
  // With flag 5 set the reader reverses each contour's point order; the coordinates come out
  // unchanged in both readings.
  mirrorSetFlag(5, 1);
  expectContours(contoursOf(read(body, &status).get()), {{"H", {{2, 3, 0}, {2, 0, 0}, {1, 0, 0}}}});
  mirrorSetFlag(5, 0);
  expectContours(contoursOf(read(body, &status).get()), {{"H", {{1, 0, 0}, {2, 0, 0}, {2, 3, 0}}}});
}

TEST_F(ToolContourTest, ContourFrameAppliesOnlyInWorldMode) {
  // Axes turned a quarter about z, origin (1, 2, 3): (10, 0, 0) lies at (1, 12, 3).
  const std::string body = "vCs_o(1,2,3)\nvCs_x(0,1,0)\nvCs_y(-1,0,0)\noContour[H]()\n{\n  oL( x[0/10] y[0/0] )\n}\n";
  int status = 0;
  expectContours(contoursOf(read(body, &status, 0.01, 1).get()), {{"H", {{1, 2, 3}, {1, 12, 3}}}});
  // World flag 0 ignores the frame statements and keeps the file's own coordinates.
  expectContours(contoursOf(read(body, &status, 0.01, 0).get()), {{"H", {{0, 0, 0}, {10, 0, 0}}}});
}

TEST(ToolContourParseVector, StoresWhatItFinds) {
  struct Case {
    const char* text;
    int result;
    double want[3];
  };
  // Returns 1 when three comma-separated fields are present and -1 when there are fewer, with any
  // fields found stored either way. A field that is not a finite number leaves its slot at the
  // sentinel 9, so ",," returns 1 and changes nothing.
  const Case cases[] = {
      {"1,2,3", 1, {1, 2, 3}}, {" -1.5 , 2e1 ,0", 1, {-1.5, 20, 0}},
      {"4,5", -1, {4, 5, 9}},  {"7", -1, {7, 9, 9}},
      {"a,2,3", 1, {9, 2, 3}}, {"1,nan,3", 1, {1, 9, 3}},
      {"", -1, {9, 9, 9}},     {",,", 1, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    double v[3] = {9, 9, 9};
    EXPECT_EQ(toolContourParseVector(c.text, v), c.result) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], c.want[i]) << c.text << " component " << i;
  }
}

}  // namespace
}  // namespace kx
