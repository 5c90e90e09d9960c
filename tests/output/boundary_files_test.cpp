/*
 * Tests the step that reads a geometry source of contour blocks and writes boundary, profile,
 * synchronisation and inclination contours as point files named after the process id. The fixture
 * writes a source into a scratch directory, points the record's sourceGeometry variable at it (PCF
 * mode) and calls writeBoundaryFiles. Each test then compares the whole set of files in the
 * temporary directory, fields of the record and the captured messages. A second group drives the
 * file functions (bndFileOpen, the bndWrite calls, bndFileClose) through a BoundaryFileState to
 * check arc sampling, mapping to world coordinates and mirroring. Work frames and the mirror
 * transform are shared global state, so SetUp and TearDown reset both.
 */
#include "output/boundary_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "platform/platform.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// The header the reader expects before a geometry body: SourcesThatGiveNoFiles shows that another
// third line gives 0 and another first line gives -1, so the header is prepended to every golden
// body.
const std::string kGeometryHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n";

// Reads in binary so the "\n" line ends the step writes compare byte for byte with the expected
// strings.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The step names each file "<process id>.<extension>", so expected names and paths are built the
// same way.
std::string pidName(const std::string& ext) { return std::to_string(platform::processId()) + "." + ext; }

// One contour block as the geometry source lays it out: the type, the contour and its elements.
std::string block(const std::string& type, const std::string& label, const std::string& elements) {
  // The type line decides which file a block goes to; an unknown type ("surface") writes nothing
  // even with a known label.
  return "{\n  v3Dtype(" + type + ")\n  oContour[" + label + "]()\n" + elements + "}\n";
}

// Two chained lines: the second gives only its end, so it starts where the first ended.
const std::string kTwoLines = "  oL( x[0/10] y[0/0] z[5/5] )\n  oL( x[/10] y[/10] )\n";
// Three points, not four: the second line starts where the first ended, so (10, 0, 5) is written
// once, and it keeps z 5 because it gives no z.
const std::string kTwoLinePoints =
    "X0.000000 Y0.000000 Z5.000000\nX10.000000 Y0.000000 Z5.000000\n"
    "X10.000000 Y10.000000 Z5.000000\n";
// Synchronisation writes each element as a start (lower-case letters) and end (upper-case) pair,
// so the shared point (10, 0, 5) appears on both lines.
const std::string kTwoLinePairs =
    "x0.000000 y0.000000 z5.000000 X10.000000 Y0.000000 Z5.000000\n"
    "x10.000000 y0.000000 z5.000000 X10.000000 Y10.000000 Z5.000000\n";
// A single line from (1, 3, 0) to (2, 4, 0), small enough to repeat in several blocks of one
// source.
const std::string kOneLine = "  oL( x[1/2] y[3/4] z[0/0] )\n";
const std::string kOneLinePoints = "X1.000000 Y3.000000 Z0.000000\nX2.000000 Y4.000000 Z0.000000\n";

// A cycle record of its own, a scratch temporary directory and a geometry source beside it.
class BoundaryFilesTest : public ::testing::Test {
 protected:
  // The frames and mirror are reset first so points are written unmapped; messages are routed to
  // messages_ so they are counted apart from the run's own record.
  void SetUp() override {
    resetWorkFrames();
    mirrorTransformFree();
    messages_.listen(0);
    messageSetCycle(&messages_.cycle);
    messageSetLevel(nullptr, 3);
    tempDir_ = scratch_.path / "tmp";
    fs::create_directories(tempDir_);
    Common3dParams& p = capture_.cycle.params;
    p.tempDirectory = tempDir_.string();
    // Arcs step by 10 degrees unless a test changes it, which fixes the point counts of the arc
    // tables.
    p.circularMacroSegmentAngle = 10.0;
    // PCF mode takes the source from the record's variable, set by run, not from geoSource.
    p.geoSource = "result.tqd";  // the output geometry: never read in PCF mode
    capture_.cycle.pcfMode = 1;
  }
  // The message cycle is detached before messages_ goes away, and the globals are reset so the
  // next test starts from the identity.
  void TearDown() override {
    messageSetCycle(nullptr);
    resetWorkFrames();
    mirrorTransformFree();
  }
  // Writes the source and runs the step on it.
  int run(const std::string& bytes) {
    // Each call rewrites source.tqd, so one test can run several sources in turn; the file lists
    // of earlier runs stay in the directory unless the test removes them.
    std::string path = scratch_.write("source.tqd", bytes);
    capture_.setVar("sourceGeometry", path.c_str());
    return writeBoundaryFiles(&capture_.cycle);
  }
  int runGeometry(const std::string& body) { return run(kGeometryHeader + body); }
  // Every file of the temporary directory with its content.
  std::map<std::string, std::string> tempFiles() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(tempDir_)) out[e.path().filename().string()] = readFile(e.path());
    return out;
  }
  // The text of each message record, whose leading id (such as "9999,") or "kind N" part the tests
  // look for.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : messages_.log.records) out.push_back(r.record.value());
    return out;
  }

  testing::ScratchDir scratch_;
  fs::path tempDir_;
  test::CaptureCycle capture_;   // the record of the run, in PCF mode
  test::CaptureCycle messages_;  // receives the messages
};

// One golden source and the exact files it must leave; files are keyed by extension and turned
// into process-id names in the test.
struct GoldenCase {
  const char* what;
  std::string body;
  std::map<std::string, std::string> files;  // by extension
  // Number of messages expected, one for each contour that could not be written.
  std::size_t messages = 0;                  // contours dropped
};

// Lets gtest print the case by its name instead of its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.what; }

class BoundaryGolden : public BoundaryFilesTest, public ::testing::WithParamInterface<GoldenCase> {};

// Every golden source succeeds with 1; the exact map equality catches stray files as well as wrong
// contents.
TEST_P(BoundaryGolden, WritesExactlyTheseFiles) {
  const GoldenCase& c = GetParam();
  EXPECT_EQ(runGeometry(c.body), 1);
  std::map<std::string, std::string> expected;
  for (const auto& [ext, text] : c.files) expected[pidName(ext)] = text;
  EXPECT_EQ(tempFiles(), expected);
  EXPECT_EQ(messages().size(), c.messages);
}

// Profiles go to prf then pr2 and a third is dropped with one message; synchronisations number on
// within snc, while a segment adds its own "**SYN 1" to the same file in either order;
// inclinations are written with PRF headers into trc. Names that are not numbers leave the
// coordinate as it was, and the names must stay valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundaryGolden,
    ::testing::Values(
        GoldenCase{"boundary_chain",
                   block("boundary", "boundary", kTwoLines),
                   {{"bnd", "**BND 1\n" + kTwoLinePoints + "**END\n"}}},
        GoldenCase{"two_boundaries_share_one_file",
                   block("boundary", "boundary", kTwoLines) + block("boundary", "boundary", kOneLine),
                   {{"bnd", "**BND 1\n" + kTwoLinePoints + "**END\n**BND 2\n" + kOneLinePoints + "**END\n"}}},
        GoldenCase{
            "third_profile_is_written_nowhere",
            block("profile", "", kTwoLines) + block("profile", "profile", kOneLine) + block("profile", "", kTwoLines),
            {{"prf", "**PRF 1\n" + kTwoLinePoints + "**END\n"}, {"pr2", "**PRF 2\n" + kOneLinePoints + "**END\n"}},
            1},
        GoldenCase{"synchronisation_pairs",
                   block("synch", "synch", kTwoLines),
                   {{"snc", "**SYN 1\n" + kTwoLinePairs + "**END\n"}}},
        GoldenCase{"two_synchronisations_count_on",
                   block("synch", "synch", kOneLine) + block("synch", "synch", kOneLine),
                   {{"snc",
                     "**SYN 1\nx1.000000 y3.000000 z0.000000 X2.000000 Y4.000000 Z0.000000\n**END\n"
                     "**SYN 2\nx1.000000 y3.000000 z0.000000 X2.000000 Y4.000000 Z0.000000\n**END\n"}}},
        // Both kinds share the file: the segment contour is added, not written over the other.
        GoldenCase{
            "segment_after_synchronisation_keeps_both",
            block("synch", "synch", kTwoLines) + block("segment", "segment", kOneLine),
            {{"snc", "**SYN 1\n" + kTwoLinePairs +
                         "**END\n**SYN 1\nx1.000000 y3.000000 z0.000000 X2.000000 Y4.000000 Z0.000000\n**END\n"}}},
        GoldenCase{"synchronisation_after_segment_keeps_both",
                   block("segment", "segment", kOneLine) + block("synch", "synch", kTwoLines),
                   {{"snc", "**SYN 1\nx1.000000 y3.000000 z0.000000 X2.000000 Y4.000000 Z0.000000\n**END\n**SYN 1\n" +
                                kTwoLinePairs + "**END\n"}}},
        GoldenCase{"inclination",
                   block("inclination", "inclination", kOneLine) + block("inclination", "", kOneLine),
                   {{"trc", "**PRF 1\n" + kOneLinePoints + "**END\n**PRF 2\n" + kOneLinePoints + "**END\n"}}},
        GoldenCase{"point_and_unknown_types_write_nothing",
                   block("point", "point", kOneLine) + block("surface", "boundary", kOneLine),
                   {}},
        // The element names are not numbers: they keep the previous coordinates.
        GoldenCase{"names_that_are_no_numbers_keep_the_coordinates",
                   block("boundary", "boundary", "  oL( x[1/2] y[1/2] z[1/2] )\n  oL( x[a/5] y[nan/b] z[/inf] )\n"),
                   {{"bnd",
                     "**BND 1\nX1.000000 Y1.000000 Z1.000000\nX2.000000 Y2.000000 Z2.000000\n"
                     "X5.000000 Y2.000000 Z2.000000\n**END\n"}}},
        GoldenCase{"elements_of_other_names_and_methods_ignored",
                   block("boundary", "boundary", "  oQ( x[7/7] )\n  mnote(text)\n" + kOneLine),
                   {{"bnd", "**BND 1\n" + kOneLinePoints + "**END\n"}}}),
    [](const ::testing::TestParamInfo<GoldenCase>& p) { return std::string(p.param.what); });

// Full paths land in the record's temp file slots; with an empty temporary directory the bare name
// is used, so the file is created in the working directory.
TEST_F(BoundaryFilesTest, NamesGoIntoTheRecordAndWithoutDirectoryIntoTheWorkingFolder) {
  EXPECT_EQ(runGeometry(block("boundary", "boundary", kOneLine) + block("synch", "synch", kOneLine)), 1);
  const Common3dParams& p = capture_.cycle.params;
  EXPECT_EQ(std::string(p.tempFiles[kTempFileBnd]), (tempDir_ / pidName("bnd")).string());
  EXPECT_EQ(std::string(p.tempFiles[kTempFileSnc]), (tempDir_ / pidName("snc")).string());
  EXPECT_EQ(p.synchronisationFileOpened, 1);

  // WorkingDirectory switches the current directory for this scope only, so the bare name resolves
  // inside work.path.
  testing::ScratchDir work;
  testing::WorkingDirectory cwd(work.path);
  capture_.cycle.params.tempDirectory.clear();
  EXPECT_EQ(runGeometry(block("profile", "", kOneLine)), 1);
  EXPECT_EQ(std::string(p.tempFiles[kTempFilePrf]), pidName("prf"));
  EXPECT_EQ(readFile(work.path / pidName("prf")), "**PRF 1\n" + kOneLinePoints + "**END\n");
  // This second run writes no synchronisation, so the flag is set back to 0 rather than kept from
  // the first run.
  EXPECT_EQ(p.synchronisationFileOpened, 0) << "the flag tells of this run's files";
}

// Values before the blocks set surface and depth; a side of compensation inside a boundary block
// is ignored, so the preset 5 survives.
TEST_F(BoundaryFilesTest, ValuesOfTheSourceGoIntoTheRecord) {
  Common3dParams& p = capture_.cycle.params;
  p.sideOfCompensation = 5;
  EXPECT_EQ(runGeometry("vsurface(2.5)\nvdepth(-4)\n" +
                        block("boundary", "boundary", "  vsideOfCompensation(rightOfContour)\n" + kOneLine)),
            1);
  EXPECT_EQ(p.surface, 2.5);
  EXPECT_EQ(p.depth, -4.0);
  EXPECT_EQ(p.sideOfCompensation, 5) << "the side belongs to profiles only";

  struct SideCase {
    const char* value;
    int side;
  };
  // Each case presets 7, so "middle" staying 7 shows that an unknown side leaves the field alone,
  // while right gives 1 and left gives 0.
  for (const SideCase& c : {SideCase{"rightOfContour", 1}, SideCase{"leftOfContour", 0}, SideCase{"middle", 7}}) {
    p.sideOfCompensation = 7;
    EXPECT_EQ(runGeometry(block("profile", "", std::string("  vsideOfCompensation(") + c.value + ")\n")), 1);
    EXPECT_EQ(p.sideOfCompensation, c.side) << c.value;
  }

  // A point block writes no file but fills the start point and sets its flag.
  EXPECT_EQ(p.startPointGiven, 0);
  EXPECT_EQ(runGeometry(block("point", "point", "  oP( x[1.5] y[-2] z[3] )\n")), 1);
  EXPECT_EQ(p.startPointGiven, 1);
  EXPECT_EQ(p.startPoint[0], 1.5);
  EXPECT_EQ(p.startPoint[1], -2.0);
  EXPECT_EQ(p.startPoint[2], 3.0);
}

// A wrong third header line gives 0, a wrong first line or a missing source gives -1; none of the
// three writes a file or a message.
TEST_F(BoundaryFilesTest, SourcesThatGiveNoFiles) {
  const std::string boundary = block("boundary", "boundary", kOneLine);
  EXPECT_EQ(run("Karvelo Data Exchange File\ntQD-Version: 1.0\nSurfaces\nw\n" + boundary), 0);
  EXPECT_EQ(run("Some Other File\ntQD-Version: 1.0\nGeometry\nw\n" + boundary), -1);
  capture_.setVar("sourceGeometry", (scratch_.path / "absent.tqd").c_str());
  EXPECT_EQ(writeBoundaryFiles(&capture_.cycle), -1);
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_TRUE(messages().empty());
}

// Outside PCF mode the record's geoSource is read and the sourceGeometry variable is not used.
TEST_F(BoundaryFilesTest, OutsidePcfModeTheGeometryNameIsRead) {
  std::string path = scratch_.write("named.tqd", kGeometryHeader + block("boundary", "boundary", kOneLine));
  capture_.cycle.pcfMode = 0;
  capture_.cycle.params.geoSource = path;
  capture_.setVar("sourceGeometry", "elsewhere.tqd");
  EXPECT_EQ(writeBoundaryFiles(&capture_.cycle), 1);
  EXPECT_EQ(readFile(tempDir_ / pidName("bnd")), "**BND 1\n" + kOneLinePoints + "**END\n");
}

// A syntax error ends the reading: what came before stays, the open file is ended, the run is told once.
TEST_F(BoundaryFilesTest, SyntaxErrorEndsTheReadingAndIsReported) {
  // The backquote in x[...] is the syntax error: the line before it is written and the file is
  // closed with "**END", while the element after it is never read, so no point (9, 9) appears.
  EXPECT_EQ(runGeometry("{\n  v3Dtype(boundary)\n" + kOneLine + "  oL( x[`] )\n  oL( x[/9] y[/9] )\n}\n"), -1);
  EXPECT_EQ(tempFiles(),
            (std::map<std::string, std::string>{{pidName("bnd"), "**BND 1\n" + kOneLinePoints + "**END\n"}}));
  ASSERT_EQ(messages().size(), 1u);
  // A single message with id 9999 that names the source file.
  EXPECT_EQ(messages()[0].rfind("9999,", 0), 0u) << messages()[0];
  EXPECT_NE(messages()[0].find("source.tqd"), std::string::npos) << messages()[0];
}

// Neither file can be created in a missing directory: the inclination (kind 5) and the
// synchronisation (kind 3) each give one message in block order, and the flag stays 0.
TEST_F(BoundaryFilesTest, DroppedContoursAreReported) {
  // The directory does not exist: the file cannot be created, the next block tries again.
  capture_.cycle.params.tempDirectory = (scratch_.path / "missing").string();
  EXPECT_EQ(runGeometry(block("inclination", "", kOneLine) + block("synch", "synch", kOneLine)), 1);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_NE(messages()[0].find("kind 5"), std::string::npos) << messages()[0];
  EXPECT_NE(messages()[1].find("kind 3"), std::string::npos) << messages()[1];
  EXPECT_EQ(capture_.cycle.params.synchronisationFileOpened, 0);

  messages_.log.records.clear();
  capture_.cycle.params.tempDirectory = tempDir_.string();
  // Of four profiles two are written (prf and pr2) and the other two give one message each, kind
  // 2.
  EXPECT_EQ(runGeometry(block("profile", "", kOneLine) + block("profile", "", kOneLine) +
                        block("profile", "", kOneLine) + block("profile", "", kOneLine)),
            1);
  ASSERT_EQ(messages().size(), 2u) << "one message for each profile past the second";
  EXPECT_NE(messages()[0].find("kind 2"), std::string::npos) << messages()[0];
}

// A name the record cannot hold whole would be cut into the name of another file.
TEST_F(BoundaryFilesTest, DirectoryTooLongForTheNameGivesNoFile) {
  // The full name is directory + '/' + extra characters + '/' + "<pid>.bnd", so its length is
  // fixed + extra; at extra = limit - fixed it is exactly 255 and is accepted, one more gives no
  // file.
  const std::size_t limit = 255;  // characters a temporary file name may have
  const std::size_t fixed = tempDir_.string().size() + 2 + pidName("bnd").size();  // two '/' and "<pid>.bnd"
  // Keeps extra at three or more, so the padding directory always has a name.
  ASSERT_LT(fixed, limit - 2);
  for (std::size_t extra : {limit - fixed, limit - fixed + 1}) {
    messages_.log.records.clear();
    fs::path dir = tempDir_ / std::string(extra, 'd');
    fs::create_directories(dir);
    capture_.cycle.params.tempDirectory = dir.string();
    EXPECT_EQ(runGeometry(block("boundary", "boundary", kOneLine)), 1);
    std::vector<std::string> inDir;
    for (const auto& e : fs::directory_iterator(dir)) inDir.push_back(e.path().filename().string());
    const char* name = capture_.cycle.params.tempFiles[kTempFileBnd];
    if (extra == limit - fixed) {
      EXPECT_EQ(std::string(name).size(), limit);
      EXPECT_EQ(inDir, std::vector<std::string>{pidName("bnd")});
      EXPECT_TRUE(messages().empty());
    } else {
      // An empty slot, with one kind 1 message and an empty directory, instead of a name cut short
      // at the limit.
      EXPECT_STREQ(name, "") << "nothing for the run's end to remove";
      EXPECT_TRUE(inDir.empty());
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_NE(messages()[0].find("kind 1"), std::string::npos) << messages()[0];
    }
  }
}

// ---- points ----

struct Point {
  double x, y, z;
};

// Keeps only lines of the "X.. Y.. Z.." form: headers, "**END" and lower-case pair lines fail the
// scan and are skipped.
std::vector<Point> pointsOf(const std::string& text) {
  std::vector<Point> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Point p{};
    if (std::sscanf(line.c_str(), "X%lf Y%lf Z%lf", &p.x, &p.y, &p.z) == 3) out.push_back(p);
  }
  return out;
}

// Writes one arc through the file functions of the step and reads its points back.
std::vector<Point> arcPoints(CycleRecord& cycle, char direction, const double* s, const double* e, const double* c) {
  // Opens a boundary file, writes one arc and closes it, then reads the points back; an open that
  // does not return 1 gives an empty list.
  BoundaryFileState state;
  state.cycle = &cycle;
  if (bndFileOpen(state, kBndBoundary) != 1) return {};
  bndWriteArc(state, direction, s, e, c);
  bndFileClose(state);
  return pointsOf(readFile(cycle.params.tempFiles[kTempFileBnd]));
}

struct ArcCase {
  const char* what;
  char direction;
  double radius;
  double stepAngle;
  double startDegrees, endDegrees;
  // Positive for counter-clockwise; the expected point count includes both the start and the end.
  double sweepDegrees;  // signed
  std::size_t points;
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.what; }

class BoundaryArcs : public BoundaryFilesTest, public ::testing::WithParamInterface<ArcCase> {};

// The points lie on the circle, begin at the start, end at the end and turn the given way through the sweep.
TEST_P(BoundaryArcs, FollowTheCircle) {
  const ArcCase& c = GetParam();
  const double cx = 3.0, cy = -2.0, z = 7.0;
  auto at = [&](double deg, double zz) {
    return Point{cx + c.radius * std::cos(deg * kPi / 180.0), cy + c.radius * std::sin(deg * kPi / 180.0), zz};
  };
  Point s = at(c.startDegrees, -100.0), e = at(c.endDegrees, z);  // the plane is the end's
  const double sv[3] = {s.x, s.y, s.z}, ev[3] = {e.x, e.y, e.z}, centre[2] = {cx, cy};
  capture_.cycle.params.circularMacroSegmentAngle = c.stepAngle;
  std::vector<Point> pts = arcPoints(capture_.cycle, c.direction, sv, ev, centre);
  ASSERT_EQ(pts.size(), c.points);
  // The files print six decimals, so positions can differ by rounding that grows with the radius.
  const double tol = 2e-6 * std::fmax(1.0, c.radius);  // six decimals
  EXPECT_NEAR(pts.front().x, s.x, tol);
  EXPECT_NEAR(pts.front().y, s.y, tol);
  EXPECT_NEAR(pts.back().x, e.x, tol);
  EXPECT_NEAR(pts.back().y, e.y, tol);
  double turned = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_NEAR(std::hypot(pts[i].x - cx, pts[i].y - cy), c.radius, tol) << i;
    EXPECT_EQ(pts[i].z, z) << i;
    if (i == 0) continue;
    const double ax = pts[i - 1].x - cx, ay = pts[i - 1].y - cy, bx = pts[i].x - cx, by = pts[i].y - cy;
    const double step = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    EXPECT_GT(step * c.sweepDegrees, 0.0) << "point " << i << " turns the wrong way";
    turned += step;
  }
  EXPECT_NEAR(turned * 180.0 / kPi, c.sweepDegrees, 1e-6);
}

// 90 degrees at 10 per step is 9 steps and 10 points; '-' from 10 to 100 degrees goes clockwise
// through -270, 27 steps and 28 points; radius 2000 steps by 1 degree, 91 points; a zero step
// angle over 1 degree gives 18 steps and 19 points.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundaryArcs,
    ::testing::Values(ArcCase{"quarter_counter_clockwise", '+', 10.0, 10.0, 10.0, 100.0, 90.0, 10},
                      ArcCase{"no_direction_is_counter_clockwise", '\0', 10.0, 10.0, 0.0, 90.0, 90.0, 10},
                      ArcCase{"minus_goes_the_other_way_round", '-', 10.0, 10.0, 10.0, 100.0, -270.0, 28},
                      ArcCase{"minus_quarter_clockwise", '-', 10.0, 10.0, 100.0, 10.0, -90.0, 10},
                      ArcCase{"negative_step_angle_counts_by_magnitude", '+', 10.0, -10.0, 0.0, 90.0, 90.0, 10},
                      ArcCase{"half_circle", '+', 5.0, 30.0, 0.0, 180.0, 180.0, 7},
                      ArcCase{"large_radius_steps_ten_times_finer", '+', 2000.0, 10.0, 0.0, 90.0, 90.0, 91},
                      ArcCase{"zero_step_angle_takes_the_smallest_step", '+', 10.0, 0.0, 0.0, 1.0, 1.0, 19}),
    [](const ::testing::TestParamInfo<ArcCase>& p) { return std::string(p.param.what); });

// A start 5e-5 from the centre gives almost no radius, and the arc writes no point line at all.
TEST_F(BoundaryFilesTest, ArcStartingAtItsCentreWritesNothing) {
  const double c[2] = {1.0, 1.0};
  const double s[3] = {1.0 + 5e-5, 1.0, 0.0}, e[3] = {11.0, 1.0, 0.0};
  EXPECT_TRUE(arcPoints(capture_.cycle, '+', s, e, c).empty());
}

// In oA the three values of x and y are start, end and centre; o[-] turns clockwise, so 270
// degrees at 10 per step give 28 points and the second point lies at -10 degrees, below the x
// axis.
TEST_F(BoundaryFilesTest, ArcElementOfTheSourceUsesItsCentreAndDirection) {
  // From (10, 0) to (0, 10) round the origin, clockwise: three quarters of the circle at 10 degrees.
  EXPECT_EQ(runGeometry(block("boundary", "boundary", "  oA( x[10/0/0] y[0/10/0] z[0/0] o[-] )\n")), 1);
  std::vector<Point> pts = pointsOf(readFile(tempDir_ / pidName("bnd")));
  ASSERT_EQ(pts.size(), 28u);
  EXPECT_NEAR(pts[1].x, 10.0 * std::cos(-10.0 * kPi / 180.0), 1e-6);
  EXPECT_LT(pts[1].y, 0.0);
}

// A small radius gets no more lines than its length holds at the geometric tolerance.
TEST_F(BoundaryFilesTest, SmallArcsTakeNoMoreLinesThanTheirLengthHolds) {
  // The bound is the half circle's length pi r over 1e-5 plus the two end points: for r = 0.0002
  // that is 62.8, cut to 62, plus 2, so at most 64 points.
  capture_.cycle.params.circularMacroSegmentAngle = 0.0;  // the finest step
  for (double radius : {0.0002, 0.002, 0.009}) {
    const double s[3] = {radius, 0.0, 0.0}, e[3] = {-radius, 0.0, 0.0}, c[2] = {0.0, 0.0};
    const std::vector<Point> pts = arcPoints(capture_.cycle, '+', s, e, c);
    ASSERT_GE(pts.size(), 2u) << radius;
    EXPECT_LE(pts.size(), static_cast<std::size_t>(kPi * radius / 1e-5) + 2) << radius;
  }
}

// 600 half circles of radius 1e6 would write a million lines: the file goes once it passes its bound,
// the kind's later contours follow it, other kinds are written.
TEST_F(BoundaryFilesTest, ManyLargeArcsDropTheirFile) {
  // A data file of 600 half circles of radius 1e6; at both step angles the bnd file is dropped
  // once it passes its line bound and the later boundary block is dropped too (two kind 1
  // messages), while the profile is written.
  const std::string arcs = readFile(fs::path(KX_TEST_DATA_DIR) / "fuzz" / "boundary-arcs-600.tqd");
  ASSERT_FALSE(arcs.empty());
  for (double angle : {0.0, 1.0}) {
    SCOPED_TRACE(angle);
    messages_.log.records.clear();
    for (const auto& e : fs::directory_iterator(tempDir_)) fs::remove(e.path());
    capture_.cycle.params.circularMacroSegmentAngle = angle;
    EXPECT_EQ(run(arcs + block("boundary", "boundary", kOneLine) + block("profile", "", kOneLine)), 1);
    EXPECT_EQ(tempFiles(),
              (std::map<std::string, std::string>{{pidName("prf"), "**PRF 1\n" + kOneLinePoints + "**END\n"}}));
    EXPECT_STREQ(capture_.cycle.params.tempFiles[kTempFileBnd], "") << "nothing for the computation to read";
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_NE(messages()[0].find("kind 1"), std::string::npos) << messages()[0];
    EXPECT_NE(messages()[1].find("kind 1"), std::string::npos) << messages()[1];
  }
}

// Seeded mutations of a valid source: every file left behind is whole (header, point lines with
// finite numbers, "**END") and within the line bound, whatever the result.
TEST_F(BoundaryFilesTest, MutatedSourcesLeaveWholeFiles) {
  // A valid source that exercises arcs, profiles, synchronisation and a point; the fixed seed
  // makes each round repeatable from the printed trace.
  const std::string good = kGeometryHeader + "vsurface(2)\n" +
                           block("boundary", "boundary", kTwoLines + "  oA( x[10/0/0] y[10/0/0] o[-] )\n") +
                           block("profile", "", "  oA( x[5/-5/0] y[0/0/0] z[1/1] )\n" + kOneLine) +
                           block("synch", "synch", kTwoLines) + block("point", "point", "  oP( x[1] y[2] z[3] )\n");
  const unsigned seed = 7032;
  std::mt19937 rng(seed);
  const std::string alphabet = "oALP()[]{}/-+.e0123456789xyzv \n";
  int written = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    // One to four edits per round: one in five is any byte, the others come from the alphabet; one
    // in three inserts, the rest overwrite.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Edits start after the header, so each round is still read as geometry and reaches the
      // contour parser.
      const std::size_t at = kGeometryHeader.size() + rng() % (bytes.size() - kGeometryHeader.size());
      const char c = rng() % 5 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
      if (rng() % 3 == 0)
        bytes.insert(at, 1, c);
      else
        bytes[at] = c;
    }
    SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed));
    for (const auto& e : fs::directory_iterator(tempDir_)) fs::remove(e.path());
    const int r = run(bytes);
    // A mutated source may fail, but only with -1; then every file left must still be whole: a
    // "**" header, "**END\n" last, no printed nan or inf, and no more point lines than
    // kBndMaxFileLines.
    ASSERT_TRUE(r == 1 || r == -1) << r;
    for (const auto& [name, text] : tempFiles()) {
      ++written;
      ASSERT_EQ(text.rfind("**", 0), 0u) << name;
      ASSERT_GE(text.size(), 6u) << name;
      ASSERT_EQ(text.substr(text.size() - 6), "**END\n") << name;
      ASSERT_EQ(text.find("nan"), std::string::npos) << name;
      ASSERT_EQ(text.find("inf"), std::string::npos) << name;
      std::istringstream lines(text);
      long points = 0;
      for (std::string line; std::getline(lines, line);) points += line.rfind("**", 0) == 0 ? 0 : 1;
      ASSERT_LE(points, kBndMaxFileLines) << name;
    }
  }
  // Proves the file checks above ran on at least one file.
  EXPECT_GT(written, 0);
}

// Points are written in world coordinates: the tool frame applied, the mirror undone when it covers them.
TEST_F(BoundaryFilesTest, PointsAreMappedToWorldAndUnmirrored) {
  // The tool frame maps x to (0, 1, 0) and y to (-1, 0, 0); with calc units scaled by 2, the point
  // (4, 6, 8) becomes (2, 3, 4) and then world (2, -1, 6).
  const double origin[3] = {5.0, -3.0, 2.0};
  const double xAxis[3] = {0.0, 1.0, 0.0}, yAxis[3] = {-1.0, 0.0, 0.0}, zAxis[3] = {0.0, 0.0, 1.0};
  setToolFrame(origin, xAxis, yAxis, zAxis);
  ASSERT_EQ(updateFrameMatrices(), 1);
  scaleCalcUnits(2.0);
  const double P[3] = {0.0, 3.0, 0.0}, n[3] = {1.0, 1.0, 0.0}, none[3] = {0.0, 0.0, 0.0};
  // The mirror plane passes through (0, 3, 0) with normal (1, 1, 0).
  ASSERT_NE(mirrorTransformCreate(P, n, none, none), nullptr);

  const double calc[3] = {4.0, 6.0, 8.0};
  // Calc divided by its scale, then x along (0,1,0), y along (-1,0,0), plus the origin.
  const double world[3] = {5.0 - 3.0, -3.0 + 2.0, 2.0 + 4.0};
  // Reflected in the plane through P with normal n/|n|.
  const double d = ((world[0] - P[0]) * n[0] + (world[1] - P[1]) * n[1]) / 2.0;
  // d = ((2 - 0) + (-1 - 3)) / 2 = -1, where 2 is |n| squared, so the mirrored point is (2 + 2, -1
  // + 2, 6) = (4, 1, 6).
  const double mirrored[3] = {world[0] - 2.0 * d * n[0], world[1] - 2.0 * d * n[1], world[2]};

  struct Case {
    std::uint8_t flag;
    const double* expected;
  };
  // With flag 0 the world point is written; with flag 4 the mirrored point is written.
  for (const Case& c : {Case{0, world}, Case{4, mirrored}}) {
    mirrorSetFlag(4, c.flag);
    BoundaryFileState state;
    state.cycle = &capture_.cycle;
    ASSERT_EQ(bndFileOpen(state, kBndSynch), 1);
    bndWritePair(state, calc, calc);
    bndFileClose(state);
    double p[6];
    std::string text = readFile(capture_.cycle.params.tempFiles[kTempFileSnc]);
    ASSERT_EQ(
        std::sscanf(text.c_str(), "**SYN 1\nx%lf y%lf z%lf X%lf Y%lf Z%lf", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]),
        6)
        << text;
    // Both the start (x y z) and end (X Y Z) of the pair were the same calc point, so both halves
    // match the same expected point.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], c.expected[i % 3], 1e-6) << "flag " << int(c.flag) << " " << i;
  }
}

// Writes and a close without an open file do nothing; opening the none and point kinds reports 1
// but opens no file.
TEST_F(BoundaryFilesTest, FileFunctionsWithoutAnOpenFileDoNothing) {
  BoundaryFileState state;
  state.cycle = &capture_.cycle;
  const double p[3] = {1, 2, 3}, c[2] = {0, 0};
  bndWriteSegment(state, p, p);
  bndWritePair(state, p, p);
  bndWriteArc(state, '+', p, p, c);
  bndFileClose(state);
  EXPECT_EQ(bndFileOpen(state, kBndNone), 1);
  EXPECT_EQ(bndFileOpen(state, kBndPoint), 1);
  EXPECT_EQ(state.file, nullptr);
  EXPECT_TRUE(tempFiles().empty());
}

class BoundaryFilesCommaLocale : public testing::CommaLocaleTest {};

// Under a comma-decimal locale the source's "1.25" must still read as 1.25 and the output must use
// points; this fixture does not run BoundaryFilesTest's SetUp, hence its own directory, record and
// frame reset.
TEST_F(BoundaryFilesCommaLocale, NumbersAreReadAndWrittenWithAPoint) {
  testing::ScratchDir dir;
  test::CaptureCycle capture;
  capture.cycle.params.tempDirectory = dir.path.string();
  capture.cycle.params.geoSource =
      dir.write("source.tqd", kGeometryHeader + "vsurface(1.25)\n" +
                                  block("boundary", "boundary", "  oL( x[0.5/1.5] y[0/0.25] z[-1.75/-1.75] )\n"));
  resetWorkFrames();
  EXPECT_EQ(writeBoundaryFiles(&capture.cycle), 1);
  EXPECT_EQ(capture.cycle.params.surface, 1.25);
  EXPECT_EQ(readFile(dir.path / pidName("bnd")),
            "**BND 1\nX0.500000 Y0.000000 Z-1.750000\nX1.500000 Y0.250000 Z-1.750000\n**END\n");
}

}  // namespace
}  // namespace kx
