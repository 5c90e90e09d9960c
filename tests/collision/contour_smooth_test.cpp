#include "collision/contour_smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cycle/cycle_parameters_setup.h"
#include "geom/error_trace.h"
#include "geom/tolerances.h"
#include "platform/debug_switch.h"
#include "settings/cycle_parameters.h"
#include "tests/cycle/scratch_files.h"

namespace kx {
namespace {

using Contour = std::vector<Segment2D>;

// Segments joining the points in turn (closed: back to the first).
Contour polyline(const std::vector<std::pair<double, double>>& p, bool closed) {
  Contour c;
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    c.push_back({p[i].first, p[i].second, p[i + 1].first, p[i + 1].second});
  if (closed) c.push_back({p.back().first, p.back().second, p.front().first, p.front().second});
  return c;
}

// Distance from (x, y) to the nearest segment of the contour.
double distanceTo(const Contour& c, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  for (const Segment2D& s : c) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double t = std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(x - s.x1 - t * dx, y - s.y1 - t * dy));
  }
  return best;
}

double shoelace(const Contour& c) {
  double a = 0.0;
  for (const Segment2D& s : c) a += s.x1 * s.y2 - s.x2 * s.y1;
  return 0.5 * a;
}

void expectJoined(const Contour& c) {
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    EXPECT_NEAR(c[i].x2, c[i + 1].x1, 1e-9) << i;
    EXPECT_NEAR(c[i].y2, c[i + 1].y1, 1e-9) << i;
  }
}

class ContourSmoothTest : public ::testing::Test {
 protected:
  Contour smooth(const Contour& in, double d, int side, int* result = nullptr,
                 ContourOffsetStep step = contourOffsetOnce) {
    Contour out(4 * in.size());
    const int r = contourSmoothFillet(in.data(), static_cast<int>(in.size()), d, out.data(), side, step);
    if (result) *result = r;
    out.resize(static_cast<std::size_t>(std::max(r, 0)));
    return out;
  }
};

// A convex corner is cut by a chamfer that touches the circle of radius d about the corner at its
// middle; over a right angle its ends lie d / cos(pi/8) from the corner.
const double kChamferEnd = 1.0 / std::cos(kPi / 8);

// Every segment's middle at distance d from the input, every vertex between d and a chamfer end.
void expectOffsetBy(const Contour& in, const Contour& out, double d) {
  auto vertexOk = [&](double x, double y) {
    const double dist = distanceTo(in, x, y);
    return dist > d - 1e-9 && dist < d * kChamferEnd + 1e-9;
  };
  EXPECT_TRUE(vertexOk(out.front().x1, out.front().y1));
  for (const Segment2D& s : out) {
    EXPECT_TRUE(vertexOk(s.x2, s.y2)) << s.x2 << "," << s.y2;
    EXPECT_NEAR(distanceTo(in, 0.5 * (s.x1 + s.x2), 0.5 * (s.y1 + s.y2)), d, 1e-9) << s.x2 << "," << s.y2;
  }
}

TEST_F(ContourSmoothTest, OpenLShapeOffsetToEitherSide) {
  const Contour L = polyline({{0, 0}, {10, 0}, {10, 10}}, false);
  struct Case {
    int side;
    int segments;
    bool inside;
  } cases[] = {{1, 2, true}, {-1, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    int r = 0;
    const Contour out = smooth(L, 1.0, c.side, &r);
    ASSERT_EQ(r, c.segments);
    expectJoined(out);
    expectOffsetBy(L, out, 1.0);
    // Left of the travel lies inside the turn: there every vertex is exactly d away.
    for (const Segment2D& s : out) {
      EXPECT_EQ(s.x2 < 10.0 && s.y2 > 0.0, c.inside) << s.x2 << "," << s.y2;
      if (c.inside) {
        EXPECT_NEAR(distanceTo(L, s.x2, s.y2), 1.0, 1e-9);
      }
    }
  }
}

TEST_F(ContourSmoothTest, ClosedSquareInwardsAndOutwards) {
  // Counter-clockwise: its left side is the inside.
  const Contour square = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  for (double d : {1.0, 2.5}) {
    SCOPED_TRACE(d);
    int r = 0;
    const Contour in = smooth(square, d, 1, &r);
    ASSERT_EQ(r, 4);
    expectJoined(in);
    EXPECT_NEAR(shoelace(in), (10 - 2 * d) * (10 - 2 * d), 1e-9);
    for (const Segment2D& s : in) {
      EXPECT_NEAR(std::max(std::fabs(s.x2 - 5), std::fabs(s.y2 - 5)), 5 - d, 1e-9);
      EXPECT_NEAR(distanceTo(square, s.x2, s.y2), d, 1e-9);
    }
    const Contour out = smooth(square, d, -1, &r);
    ASSERT_EQ(r, 8);  // four sides, four chamfers
    expectJoined(out);
    EXPECT_NEAR(out.back().x2, out.front().x1, 1e-9);
    EXPECT_NEAR(out.back().y2, out.front().y1, 1e-9);
    expectOffsetBy(square, out, d);
    // The square of side 10 + 2d less four right-angled corners of height (sqrt 2 - 1) d.
    const double h = (std::sqrt(2.0) - 1) * d;
    EXPECT_NEAR(std::fabs(shoelace(out)), (10 + 2 * d) * (10 + 2 * d) - 4 * h * h, 1e-9);
  }
}

// An injected offset step that fails above a step size and records every step it is asked for.
struct StepLog {
  static inline double failAbove = 0.0;
  static inline std::vector<std::pair<double, double>> calls;  // (s, D)
  static inline std::vector<double> done;
  static int step(Segment2D* contour, int* count, int, int, double s, double D) {
    calls.emplace_back(s, D);
    if (!(s <= failAbove)) return -1;
    done.push_back(s);
    for (int i = 0; i < *count; ++i) contour[i].y1 += s;  // some visible change
    return *count;
  }
  static void reset(double limit) {
    failAbove = limit;
    calls.clear();
    done.clear();
  }
};

TEST(ContourOffsetHalving, HalvesDownToTheSmallestStep) {
  const double d = 4.0;
  struct Case {
    const char* name;
    double failAbove;
    int result;
    std::size_t steps;  // successful steps
  } cases[] = {
      {"one step", d, 3, 1},           {"two halves", d / 2, 3, 2},          {"quarters", d / 4 + 1e-9, 3, 4},
      {"down to d/32", d / 32, 3, 32}, {"below d/32", d / 32 - 1e-3, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepLog::reset(c.failAbove);
    Contour contour(12, Segment2D{0, 0, 1, 0});
    int count = 3;
    EXPECT_EQ(contourOffsetHalving(contour.data(), &count, 12, 1, d, d / 32, d, StepLog::step), c.result);
    EXPECT_EQ(StepLog::done.size(), c.steps);
    if (c.result > 0) {
      // The steps taken add up to the whole offset, each with the rest of it as its total.
      double sum = 0.0;
      for (double s : StepLog::done) sum += s;
      EXPECT_DOUBLE_EQ(sum, d);
      double rest = d;
      for (const auto& [s, D] : StepLog::calls)
        if (s <= c.failAbove) {
          EXPECT_DOUBLE_EQ(D, rest);
          rest -= s;
        }
      EXPECT_DOUBLE_EQ(contour[0].y1, d);
    }
    for (const auto& call : StepLog::calls) EXPECT_GE(call.first, d / 32);
  }
}

TEST(ContourOffsetHalving, EndsForAVanishingSmallestStep) {
  // A smallest step within the 1e-5 slack of 0 once halved without end.
  for (double d : {0.0, 1e-6, 3e-4, -1.0, std::nan("")}) {
    SCOPED_TRACE(d);
    StepLog::reset(-std::numeric_limits<double>::infinity());
    Contour contour(8, Segment2D{0, 0, 1, 0});
    int count = 2;
    EXPECT_EQ(contourOffsetHalving(contour.data(), &count, 8, 1, d, d / 32, d, StepLog::step), -1);
    EXPECT_LE(StepLog::calls.size(), 63u);
  }
}

// An injected step whose result has one segment at the full distance (under n / 3.5).
int thinAtFullDistance(Segment2D*, int* count, int, int, double s, double D) {
  StepLog::calls.emplace_back(s, D);
  if (std::fabs(s - 2.0) < 1e-12) *count = 1;
  return *count;
}
// An injected step that opens a closed contour at the full distance.
int opensAtFullDistance(Segment2D* contour, int* count, int, int, double s, double D) {
  StepLog::calls.emplace_back(s, D);
  if (std::fabs(s - 2.0) < 1e-12) contour[*count - 1].x2 += 50.0;
  return *count;
}

TEST_F(ContourSmoothTest, SuspiciousResultIsRetriedWithASmallerDistance) {
  const Contour closed = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const Contour open = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}}, false);
  struct Case {
    const char* name;
    const Contour* in;
    double d;
    ContourOffsetStep step;
    std::vector<double> steps;
    int result;
  } cases[] = {
      {"too few segments", &closed, 2.0, thinAtFullDistance, {2.0, 1.99}, 4},
      {"closed contour opened", &closed, 2.0, opensAtFullDistance, {2.0, 1.99}, 4},
      {"open contour stays open", &open, 2.0, opensAtFullDistance, {2.0}, 4},
      {"no retry at 0.01", &closed, 0.01, thinAtFullDistance, {0.01}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepLog::reset(0.0);
    int r = 0;
    const Contour out = smooth(*c.in, c.d, 1, &r, c.step);
    EXPECT_EQ(r, c.result);
    ASSERT_EQ(StepLog::calls.size(), c.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(StepLog::calls[i].first, c.steps[i], 1e-12);
    // The retry starts again from the input.
    if (c.steps.size() == 2) {
      EXPECT_EQ(out.back().x2, c.in->back().x2);
    }
  }
}

TEST_F(ContourSmoothTest, BadInputFails) {
  const Contour one = polyline({{0, 0}, {1, 0}}, false);
  int r = 0;
  smooth(one, 1.0, 1, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(contourSmoothFillet(nullptr, 3, 1.0, nullptr, 1), -1);
}

TEST(ContourOffsetOnce, ResultBeyondTheContoursRoomFailsAndLeavesItAsItWas) {
  const Contour square = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  for (int side : {1, -1}) {
    SCOPED_TRACE(side);
    Contour c = square;
    int count = 4;
    // Room for the four input segments only: the outward offset needs eight.
    const int r = contourOffsetOnce(c.data(), &count, 4, side, 1.0, 1.0);
    if (side == 1) {
      EXPECT_EQ(r, 4);
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(count, 4);
      EXPECT_EQ(c[0].x1, 0.0);
      EXPECT_EQ(c[2].y2, 10.0);
    }
  }
  Contour c = square;
  Contour out(2);
  EXPECT_EQ(closedContourOffset(4, c.data(), 1.0, out.data(), 2, 1, 1.0), -1);
}

TEST(ContourOffsetOnce, OffsetThatFailsItsChecksIsNotUsed) {
  // A U 4 wide offset inwards by 3 comes back flagged after every retry: the step fails and the
  // contour stays as it was.
  const Contour u = polyline({{0, 10}, {0, 0}, {4, 0}, {4, 10}}, false);
  Contour c = u;
  int count = 3;
  EXPECT_EQ(contourOffsetOnce(c.data(), &count, 3 * 8, 1, 3.0, 3.0), -1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(c[0].x1, 0.0);
  EXPECT_EQ(c[2].x2, 4.0);
}

TEST(ContourSmoothParts, ShortLeadCount) {
  // Leading lengths 0.5, 1, 2, 4: the running lengths 0.5, 1.5, 3.5, 7.5 against 0.3 s.
  const Contour c = polyline({{0, 0}, {0.5, 0}, {1.5, 0}, {3.5, 0}, {7.5, 0}}, false);
  struct Case {
    double s;
    int k;
  } cases[] = {{1.0, 0}, {2.0, 1}, {5.1, 2}, {12.0, 3}, {30.0, 4}, {-10.0, 0}};
  for (const Case& k : cases) EXPECT_EQ(contourShortLeadCount(4, c.data(), k.s), k.k) << k.s;
}

TEST(ContourSmoothParts, LoopsTooLongAgainstTheKeptPolygon) {
  // The kept polygon: a 10 x 10 square, first point repeated, length 40.
  const double kept[] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
  struct Case {
    const char* name;
    std::vector<double> loopSides;  // squares of these sides on the stack
    int result;
  } cases[] = {
      {"no loops", {}, 0},
      {"exactly 0.4", {2.0, 2.0}, 0},
      {"above 0.4", {2.0, 2.01}, 1},
      {"one long loop", {5.0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointArrayStack* stack = pointArrayStackCreate();
    ASSERT_NE(stack, nullptr);
    for (double a : c.loopSides) {
      const double loop[] = {0, 0, a, 0, a, a, 0, a};  // without the repeated first point
      ASSERT_EQ(pointArrayStackPush(stack, loop, 4), 1);
    }
    EXPECT_EQ(offsetLoopsTooLong(5, kept, stack), c.result);
    EXPECT_EQ(pointArrayStackIsEmpty(stack), 1);
    pointArrayStackFree(stack);
  }
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The debug switch file, the temporary folder and the working directory of one dump test, each its own
// scratch folder; the switch and "*TMP_DIR" are restored at the end.
class ContourSmoothDebugDump : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(cycleParametersForSetup().tmpDir, kTextFieldSize, "%s", tmp_.path.c_str());
    errTraceRearmSwitch();
  }
  void TearDown() override {
    cycleParametersForSetup().tmpDir[0] = '\0';
    errTraceRearmSwitch();
  }
  void debugSwitch(bool on) {
    switchFile_.write("switch.info", on ? "DEBUG=1\n" : "DEBUG=0\n");
    errTraceRearmSwitch();
  }
  // Calls with the caller's state (null: none) until the count has gone past the dumped call.
  static void callsPastTheDump(ContourSmoothState* state, int calls = kContourDumpCall + 11) {
    const Contour two = polyline({{0, 0}, {1.5, -2.25}, {3, 0.125}}, false);
    Contour out(8);
    StepLog::reset(std::numeric_limits<double>::infinity());
    for (int call = 0; call < calls; ++call)
      contourSmoothFillet(two.data(), 2, 0.75, out.data(), -1, StepLog::step, state);
  }

  testing::ScratchDir cwd_, tmp_, switchFile_;
  testing::WorkingDirectory inCwd_{cwd_.path};
  testing::EnvironmentValue switchEnv_{platform::kDebugSwitchEnv, (switchFile_.path / "switch.info").c_str()};
};

// With the switch on, the 29th call of the caller's count writes its input into the temporary folder,
// and no other call does; nothing lands in the working directory.
TEST_F(ContourSmoothDebugDump, The29thCallWritesProblemBndIntoTheTemporaryFolder) {
  debugSwitch(true);
  const Contour one = polyline({{0, 0}, {1, 0}}, false);
  const Contour two = polyline({{0, 0}, {1.5, -2.25}, {3, 0.125}}, false);
  ContourSmoothState state;
  for (int call = 1; call < kContourDumpCall; ++call) {
    Contour out(4);
    contourSmoothFillet(one.data(), 1, 1.0, out.data(), 1, contourOffsetOnce, &state);
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_.path / kContourDumpFile));
  StepLog::reset(std::numeric_limits<double>::infinity());
  Contour out(8);
  contourSmoothFillet(two.data(), 2, 0.75, out.data(), -1, StepLog::step, &state);
  EXPECT_EQ(readFile(tmp_.path / kContourDumpFile),
            "**BND -1 0.750000\n"
            "X0.000000 Y0.000000 Z0\n"
            "X1.500000 Y-2.250000 Z0\n"
            "X3.000000 Y0.125000 Z0\n"
            "**END\n");
  EXPECT_FALSE(std::filesystem::exists(cwd_.path / kContourDumpFile));
  std::filesystem::remove(tmp_.path / kContourDumpFile);
  for (int call = 0; call < 40; ++call) contourSmoothFillet(two.data(), 2, 0.75, out.data(), -1, StepLog::step, &state);
  EXPECT_FALSE(std::filesystem::exists(tmp_.path / kContourDumpFile));
  EXPECT_EQ(state.callCount, kContourDumpCall + 41);
}

// No file without the switch; no count and no file without a state; and the count is the caller's: a
// new state dumps at its own 29th call whatever calls came before in the process.
TEST_F(ContourSmoothDebugDump, NothingIsWrittenUnlessTheSwitchAsks) {
  const std::filesystem::path dumped = tmp_.path / kContourDumpFile;
  debugSwitch(false);
  ContourSmoothState off;
  callsPastTheDump(&off);
  EXPECT_EQ(off.callCount, kContourDumpCall + 12);
  EXPECT_FALSE(std::filesystem::exists(dumped));
  debugSwitch(true);
  callsPastTheDump(nullptr);
  EXPECT_FALSE(std::filesystem::exists(dumped));
  ContourSmoothState late;
  callsPastTheDump(&late, kContourDumpCall - 1);
  EXPECT_FALSE(std::filesystem::exists(dumped));
  callsPastTheDump(&late, 1);
  EXPECT_TRUE(std::filesystem::exists(dumped));
  EXPECT_TRUE(std::filesystem::is_empty(cwd_.path));
}

// Without "*TMP_DIR" the dump goes to the system's temporary folder.
TEST_F(ContourSmoothDebugDump, WithoutATemporaryFolderKeywordTheSystemOneIsTaken) {
  testing::ScratchDir system;
  testing::EnvironmentValue tmpdir("TMPDIR", system.path.c_str());
  cycleParametersForSetup().tmpDir[0] = '\0';
  EXPECT_EQ(contourDumpPath("x.bnd"), (system.path / "x.bnd").string());
  debugSwitch(true);
  ContourSmoothState state;
  callsPastTheDump(&state);
  EXPECT_TRUE(std::filesystem::exists(system.path / kContourDumpFile));
  EXPECT_TRUE(std::filesystem::is_empty(cwd_.path));
  std::snprintf(cycleParametersForSetup().tmpDir, kTextFieldSize, "%s/", tmp_.path.c_str());
  EXPECT_EQ(contourDumpPath("x.bnd"), (tmp_.path / "x.bnd").string());
}

TEST(ContourSmoothDump, EmptyContourAndUnwritableFile) {
  testing::ScratchDir dir;
  const std::filesystem::path file = dir.path / "empty.bnd";
  contourDumpBnd(file.c_str(), 0, 2.0, 1, nullptr);
  EXPECT_EQ(readFile(file), "**BND 1 2.000000\n**END\n");
  contourDumpBnd((dir.path / "no" / "such" / "x.bnd").c_str(), 0, 2.0, 1, nullptr);  // nothing, no crash
}

}  // namespace
}  // namespace kx
