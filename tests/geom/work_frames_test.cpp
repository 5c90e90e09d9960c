/*
 * Tests the global work-frame state: tool and NC frames set with setToolFrame and setNcFrame,
 * matrices built by updateFrameMatrices, a calc scale set by scaleCalcUnits, and the conversions
 * between world, calc and NC coordinates. The scale must be set after the update, because the
 * update puts calcScale back to 1. Random, non-orthonormal frames are checked against
 * pointToFrameCoords, which works apart from the Mat4 code. The poly frame is checked separately,
 * including that a failed set leaves the identity.
 */
#include "geom/work_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "geom/vec3.h"
#include "tests/geom/geom_expect.h"

namespace kx {
namespace {

using test::expectVec;

const double kO[3] = {0, 0, 0}, kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class WorkFramesTest : public ::testing::Test {
 protected:
  // The frames are globals shared by every test, so they are reset on both sides to keep one
  // test's frames out of the next.
  void SetUp() override { resetWorkFrames(); }
  void TearDown() override { resetWorkFrames(); }
};

// Random right-handed, non-orthonormal frames with a spread of scales.
struct RandomFrame {
  double origin[3], x[3], y[3], z[3];
  // Axes are unit directions scaled by 2, 1.5 and 1, with ±0.5 noise on each component, so they
  // are neither unit nor orthogonal; origins lie within ±50.
  explicit RandomFrame(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 3; ++i) {
      origin[i] = 50.0 * u(rng);
      x[i] = (i == 0 ? 2.0 : 0.0) + 0.5 * u(rng);
      y[i] = (i == 1 ? 1.5 : 0.0) + 0.5 * u(rng);
      z[i] = (i == 2 ? 1.0 : 0.0) + 0.5 * u(rng);
    }
  }
  // Coordinates of p in this frame, by the 3x3 route (independent of Mat4).
  void coords(const double* p, double* out) const {
    // The three axes are packed X, then Y, then Z, as the 3×3 route takes them.
    const double axes[9] = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
    // A fatal failure here returns only from coords, not from the calling test.
    ASSERT_EQ(pointToFrameCoords(p, origin, axes, out), 0);
  }
};

TEST_F(WorkFramesTest, DefaultFramesScaleIntoCalcAndBack) {
  setToolFrame(kO, kX, kY, kZ);
  setNcFrame(kO, kX, kY, kZ);
  ASSERT_EQ(updateFrameMatrices(), 1);
  // With both frames equal to the world, calc is the world times 25: (1, 2, 3) becomes (25, 50,
  // 75).
  scaleCalcUnits(25.0);
  double p[3] = {1, 2, 3};
  worldToCalc(p);
  expectVec(p, 25, 50, 75);
  double q[3] = {p[0], p[1], p[2]};
  // calcToNc removes the scale again, so the same calc point is (1, 2, 3) in NC, just as
  // calcToWorld gives.
  calcToNc(p);
  expectVec(p, 1, 2, 3);
  calcToWorld(q);
  expectVec(q, 1, 2, 3);
  EXPECT_EQ(workFrames().framesValid, 1);
  EXPECT_EQ(toolFrameEqualsNcFrame(), 1);
}

TEST_F(WorkFramesTest, ToolFrameOriginIsTheCalcOriginAndUpdateResetsTheScale) {
  const double origin[3] = {0, 0, 10};
  setToolFrame(origin, kX, kY, kZ);
  setNcFrame(kO, kX, kY, kZ);
  // This scale comes before the update, so the update drops it back to 1.
  scaleCalcUnits(4.0);
  ASSERT_EQ(updateFrameMatrices(), 1);
  EXPECT_EQ(workFrames().calcScale, 1.0);
  double p[3] = {0, 0, 10};
  worldToCalc(p);
  expectVec(p, 0, 0, 0);
  EXPECT_EQ(toolFrameEqualsNcFrame(), 0);
  // The tool frame's calc origin is the world point (0, 0, 10), and the NC frame is the world.
  double c[3] = {0, 0, 0};
  calcToNc(c);
  expectVec(c, 0, 0, 10);
}

TEST_F(WorkFramesTest, RandomFramesAgreeWithFrameCoordinates) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE("seed 1234, trial " + std::to_string(trial));
    RandomFrame tool(rng), nc(rng);
    setToolFrame(tool.origin, tool.x, tool.y, tool.z);
    setNcFrame(nc.origin, nc.x, nc.y, nc.z);
    ASSERT_EQ(updateFrameMatrices(), 1);
    const double scale = 25.0;
    scaleCalcUnits(scale);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    const double world[3] = {u(rng), u(rng), u(rng)};

    double calc[3] = {world[0], world[1], world[2]}, expectCalc[3];
    worldToCalc(calc);
    tool.coords(world, expectCalc);
    // Calc coordinates are the scale times the tool-frame coordinates of the same world point.
    expectVec(calc, scale * expectCalc[0], scale * expectCalc[1], scale * expectCalc[2], 1e-8);

    double back[3] = {calc[0], calc[1], calc[2]};
    calcToWorld(back);
    expectVec(back, world[0], world[1], world[2], 1e-9);

    double ncPoint[3] = {calc[0], calc[1], calc[2]}, expectNc[3];
    calcToNc(ncPoint);
    nc.coords(world, expectNc);
    // NC coordinates of the calc point equal the NC-frame coordinates of the world point, with the
    // scale taken out.
    expectVec(ncPoint, expectNc[0], expectNc[1], expectNc[2], 1e-8);

    // A direction: the difference of two points, without origin or scale.
    double v[3] = {u(rng), u(rng), u(rng)}, w2[3], c1[3], c2[3];
    vec3AddScaled(world, 1.0, v, w2);
    tool.coords(world, c1);
    tool.coords(w2, c2);
    double vc[3] = {v[0], v[1], v[2]};
    worldVectorToCalc(vc);
    // The expected difference has no scale factor, so worldVectorToCalc maps directions without
    // the calc scale.
    expectVec(vc, c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2], 1e-9);
    double n1[3], n2[3];
    nc.coords(world, n1);
    nc.coords(w2, n2);
    calcVectorToNc(vc);
    expectVec(vc, n2[0] - n1[0], n2[1] - n1[1], n2[2] - n1[2], 1e-9);

    // The calc z axis in NC coordinates, as a unit vector.
    double axis[3], zTip[3], expectAxis[3];
    // The tool z axis is mapped into the NC frame and normalized, so the expected value is the
    // unit NC difference between tool origin and tool origin + z.
    ASSERT_EQ(calcToolAxisInNc(axis), 1);
    vec3AddScaled(tool.origin, 1.0, tool.z, zTip);
    nc.coords(tool.origin, n1);
    nc.coords(zTip, n2);
    vec3Sub(n2, n1, expectAxis);
    vec3Scale(1.0 / vec3Length(expectAxis), expectAxis, expectAxis);
    expectVec(axis, expectAxis[0], expectAxis[1], expectAxis[2], 1e-9);
  }
}

TEST_F(WorkFramesTest, ToolAxisOfNoLengthIsReported) {
  setToolFrame(kO, kX, kY, kZ);
  setNcFrame(kO, kX, kY, kZ);
  ASSERT_EQ(updateFrameMatrices(), 1);
  scaleCalcUnits(1e6);  // the unit step of calc is then 1e-6 long in NC
  double axis[3];
  // When the length is too small the call returns -1 and leaves the unnormalized (0, 0, 1e-6) in
  // axis.
  EXPECT_EQ(calcToolAxisInNc(axis), -1);
  expectVec(axis, 0, 0, 1e-6, 1e-15);
}

struct BadFrameCase {
  const char* name;
  double x[3], y[3], z[3];
  bool toolFrame;  // else the NC frame is the bad one
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

class BadFrames : public WorkFramesTest, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadFrames, MakeTheUpdateFailAndTheFramesInvalid) {
  const BadFrameCase& c = GetParam();
  // A valid update first: a failed one must take the flag back.
  ASSERT_EQ(updateFrameMatrices(), 1);
  if (c.toolFrame) {
    setToolFrame(kO, c.x, c.y, c.z);
  } else {
    setNcFrame(kO, c.x, c.y, c.z);
  }
  EXPECT_EQ(updateFrameMatrices(), -1);
  EXPECT_EQ(workFrames().framesValid, 0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The cases cover parallel X and Y, a zero Z, and NaN or infinite components, including one only
// in Y; each is named by its name field.
INSTANTIATE_TEST_SUITE_P(WorkFrames, BadFrames,
                         ::testing::Values(BadFrameCase{"ParallelToolXY", {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, true},
                                           BadFrameCase{"ParallelNcXY", {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, false},
                                           BadFrameCase{"ZeroToolZ", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, true},
                                           BadFrameCase{"NaNToolX", {kNaN, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
                                           BadFrameCase{"InfNcZ", {0, 0, 0}, {0, 1, 0}, {0, 0, kInf}, false},
                                           BadFrameCase{"NaNNcYOnly", {1, 0, 0}, {0, 1, kNaN}, {0, 0, 1}, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(WorkFramesTest, ZAxesDifferOnlyByTheZAxis) {
  struct Case {
    const char* name;
    double origin[3], x[3], y[3], z[3];
    int differ;
  } cases[] = {
      {"same", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
      {"other origin", {5, -3, 8}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
      {"other x and y", {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 0},
      {"z within 1e-5", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 9e-6, 1}, 0},
      {"z off by 1e-5", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e-5, 0, 1}, 1},
      {"tilted z", {0, 0, 0}, {1, 0, 0}, {0, 0.6, -0.8}, {0, 0.8, 0.6}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setNcFrame(kO, kX, kY, kZ);
    setToolFrame(c.origin, c.x, c.y, c.z);
    EXPECT_EQ(frameZAxesDiffer(), c.differ);
  }
}

TEST_F(WorkFramesTest, SpareTransformsLeaveVectorsUnchanged) {
  double v[3] = {1.5, -2, 7};
  spareVectorTransform1(v);
  spareVectorTransform2(v);
  // Tolerance 0: both transforms must leave every component exactly as it was.
  expectVec(v, 1.5, -2, 7, 0.0);
}

TEST_F(WorkFramesTest, PolyFrameMapsWorldPointsIntoTheFrame) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-20.0, 20.0);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("seed 99, trial " + std::to_string(trial));
    RandomFrame f(rng);
    // A valid poly frame returns 0, and mapping the world point rebuilt from the frame coordinates
    // c must give c back.
    ASSERT_EQ(setPolyFrame(f.origin, f.x, f.y, f.z), 0);
    // World point of frame coordinates c: origin + c.x X + c.y Y + c.z Z.
    const double c[3] = {u(rng), u(rng), u(rng)};
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = f.origin[i] + c[0] * f.x[i] + c[1] * f.y[i] + c[2] * f.z[i];
    polyFrameMapPoint(p);
    expectVec(p, c[0], c[1], c[2], 1e-9);
  }
}

// A job variable "nan,0,0" read through must not map every vertex to NaN.
TEST_F(WorkFramesTest, NonFinitePolyFrameIsSingularAndLeavesTheIdentity) {
  const double shift[3] = {0, 0, 5};
  // The valid shifted frame would move (1, 2, 3) to (1, 2, −2), so an unchanged point below shows
  // the failed set left the identity rather than the old frame.
  ASSERT_EQ(setPolyFrame(shift, kX, kY, kZ), 0);
  const double nanX[3] = {kNaN, 0, 0}, infO[3] = {kInf, 0, 0}, flatZ[3] = {1, 0, 0};
  struct Case {
    const char* name;
    const double *o, *x, *z;
  } cases[] = {{"NaN axis", kO, nanX, kZ}, {"infinite origin", infO, kX, kZ}, {"x equals z", kO, kX, flatZ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A NaN axis, an infinite origin and an X equal to Z each return -1.
    EXPECT_EQ(setPolyFrame(c.o, c.x, kY, c.z), -1);
    double p[3] = {1, 2, 3};
    polyFrameMapPoint(p);
    expectVec(p, 1, 2, 3, 0.0);
  }
}

}  // namespace
}  // namespace kx
