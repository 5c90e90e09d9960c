#include "cycle/tool_description_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cycle/cycle_record.h"
#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "output/event_channel.h"

namespace kx {
namespace {

std::vector<std::string> g_messages;

int keepMessage(CycleRecord*, OutputRecord* record) {
  g_messages.push_back(record->value());
  return 1;
}

class ToolDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    toolLengthSettings() = ToolLengthSettings{};
    registerEventChannel(&cycle_, 0, keepMessage, keepMessage, 1);
    messageSetLevel(nullptr, 9);
    messageSetCycle(&cycle_);
  }
  void TearDown() override {
    messageSetCycle(nullptr);
    messageSetLevel(nullptr, 3);
    freeEventChannels(&cycle_);
    toolLengthSettings() = ToolLengthSettings{};
  }
  CycleRecord cycle_;
};

CutterGeometry makeCutter(std::int16_t kind, double r, double c, double tipLength = 0.0, double shaft = 0.0) {
  CutterGeometry g;
  g.kind = kind;
  g.radius = r;
  g.cornerRadius = c;
  g.tipLength = tipLength;
  g.shaftDiameter = shaft;
  return g;
}

struct CheckCase {
  const char* name;
  CutterGeometry in;
  double allowance;
  int tipMode;
  std::int16_t kind;
  double radius, cornerRadius, bottomOffset, tipLength, shaftDiameter;
  const char* message;  // expected message id text, or null
};

TEST_F(ToolDescriptionTest, CheckToolGeometryTable) {
  const CheckCase cases[] = {
      {"ball tip mode 1", makeCutter(1, 3, 3, 10, 6), 0.5, 1, 1, 3.5, 3.5, 3.0, 6.5, 7.0, nullptr},
      {"ball tip mode 0", makeCutter(1, 3, 3, 2, 6), 0.5, 0, 1, 3.5, 3.5, 0.0, 0.0, 7.0, nullptr},
      {"flat grows into a torus", makeCutter(2, 4, 0, 5, 8), 0.2, 0, 3, 4.2, 0.2, 0.0, 4.8, 8.4, nullptr},
      {"flat with negative allowance", makeCutter(2, 4, 0, 5, 8), -0.2, 0, 2, 3.8, 0.0, 0.2, 5.0, 7.6, nullptr},
      {"torus keeps its kind", makeCutter(3, 4, 1, 5, 8), 0.5, 1, 3, 4.5, 1.5, 1.0, 3.5, 9.0, nullptr},
      {"torus shrinks to flat", makeCutter(3, 4, 0.3, 5, 8), -0.3, 0, 2, 3.7, 0.0, 0.0, 5.0, 7.4, nullptr},
      {"corner radius above radius", makeCutter(3, 2, 3, 0, 0), 0.0, 0, 3, 3.0, 3.0, 0.0, 0.0, 0.0, "329"},
      {"negative radius", makeCutter(2, 1, 0, 0, 0), -2.0, 0, 2, 0.0, 0.0, 2.0, 0.0, -4.0, "330"},
      {"other kind untouched", makeCutter(10, 4, 1, 5, 8), 0.5, 0, 10, 4.0, 1.0, 0.0, 5.0, 9.0, nullptr},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_messages.clear();
    CutterGeometry g = c.in;
    checkToolGeometry(&g, c.allowance, c.tipMode);
    EXPECT_EQ(g.kind, c.kind);
    EXPECT_NEAR(g.radius, c.radius, 1e-12);
    EXPECT_NEAR(g.cornerRadius, c.cornerRadius, 1e-12);
    EXPECT_NEAR(g.bottomOffset, c.bottomOffset, 1e-12);
    EXPECT_NEAR(g.tipLength, c.tipLength, 1e-12);
    EXPECT_NEAR(g.shaftDiameter, c.shaftDiameter, 1e-12);
    if (c.message) {
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_EQ(g_messages[0], c.message);
    } else {
      EXPECT_TRUE(g_messages.empty());
    }
  }
}

TEST_F(ToolDescriptionTest, HolderSectionsCarryTheClearance) {
  // D1 30, r 4, allowance 0.1: clearance 0.2 r = 0.8 beats 0.025 D1 = 0.75; offset 0.9.
  const CutterGeometry cutter = makeCutter(1, 4, 4);
  ToolDescription tool;
  toolDescriptionFromTool(&tool, &cutter, 0.1, 40, 20, 60, 30, 24, 1);
  EXPECT_DOUBLE_EQ(holderClearance(), 0.8);
  EXPECT_NEAR(tool.section2Diameter, 31.8, 1e-12);
  EXPECT_NEAR(tool.section1Diameter, 25.8, 1e-12);
  EXPECT_NEAR(tool.holderStart, 60 - 4 - 0.9, 1e-12);  // measured from the ball's centre
  EXPECT_NEAR(tool.section1Top, tool.holderStart + 20, 1e-12);
  EXPECT_NEAR(tool.section2Top, tool.section1Top + 40, 1e-12);
  EXPECT_EQ(tool.thickShaft, 1);
  EXPECT_EQ(tool.shaftDiameter, 8.0);
  // The lower holder corners seen from the cutter edge (radius 4 at height 0).
  const double a1 = std::atan((25.8 / 2 - 4) / tool.holderStart);
  const double a2 = std::atan((31.8 / 2 - 4) / tool.section1Top);
  EXPECT_NEAR(tool.holderAngle, std::max(a1, a2), 1e-12);

  // A larger holder diameter sets the clearance: 0.025 x 200 = 5.
  toolDescriptionFromTool(&tool, &cutter, 0.0, 40, 20, 60, 200, 24, 0);
  EXPECT_DOUBLE_EQ(holderClearance(), 5.0);
  EXPECT_NEAR(tool.section2Diameter, 210.0, 1e-12);

  // Tool-length mode: the sections carry only the allowance.
  toolLengthModeSet(1);
  toolDescriptionFromTool(&tool, &cutter, 0.1, 40, 20, 60, 30, 24, 0);
  EXPECT_NEAR(tool.section2Diameter, 30.2, 1e-12);

  // The length override replaces the clearance; the offset is twice the override (1.0).
  toolLengthOverrideSet(1e-6);
  EXPECT_EQ(toolLengthSettings().lengthOverride, 0.0001);
  toolLengthOverrideSet(0.5);
  toolDescriptionFromTool(&tool, &cutter, 0.1, 40, 20, 60, 30, 24, 0);
  EXPECT_DOUBLE_EQ(holderClearance(), 0.5);
  EXPECT_NEAR(tool.section2Diameter, 32.0, 1e-12);
}

TEST_F(ToolDescriptionTest, HolderStartByKindAndNeverNegative) {
  struct Case {
    const char* name;
    CutterGeometry cutter;
    double total, start;
  } cases[] = {
      {"ball from its centre", makeCutter(1, 3, 3), 50, 50 - 3 - 1.6},
      {"torus from its corner centre", makeCutter(3, 3, 1), 50, 50 - 1 - 1.6},
      {"flat from its tip", makeCutter(2, 3, 0), 50, 50 - 1.6},
      {"too short", makeCutter(1, 3, 3), 2, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolDescription tool;
    // Clearance 0.6, allowance 1: offset 1.6.
    toolDescriptionFromTool(&tool, &c.cutter, 1.0, 10, 10, c.total, 20, 20, 0);
    EXPECT_NEAR(tool.holderStart, c.start, 1e-12);
    EXPECT_EQ(tool.kind, c.cutter.kind);
    EXPECT_LE(tool.tipLength, tool.holderStart);
  }
}

TEST_F(ToolDescriptionTest, ShankWiderThanTheCutterWidensTheHolderAngle) {
  ToolDescription tool;
  tool.radius = 2.0;
  tool.holderStart = 30.0;
  tool.holderAngle = 0.01;
  toolDescriptionSetShank(&tool, 40.0, 10.0, 5.0, 0.0);
  EXPECT_EQ(tool.tipLength, 30.0);     // at most the holder start
  EXPECT_EQ(tool.chamferLength, 0.0);  // no room left above the tip
  EXPECT_NEAR(tool.holderAngle, std::atan(3.0 / 30.0), 1e-12);
  toolDescriptionSetShank(&tool, 10.0, 0.0, 5.0, 0.3);
  EXPECT_EQ(tool.shaftDiameter, 4.0);  // none given: the cutter diameter
  EXPECT_EQ(tool.chamferLength, 5.0);
  EXPECT_EQ(tool.taperAngle, 0.3);
}

TEST_F(ToolDescriptionTest, UpperSectionsAreNeverNarrowerThanTheOnesBelow) {
  const CutterGeometry cutter = makeCutter(1, 4, 4);
  ToolDescription tool;
  toolDescriptionFromTool(&tool, &cutter, 0.1, 40, 20, 60, 30, 24, 0);  // clearance 0.8, offset 0.9
  const double angle = tool.holderAngle;
  toolDescriptionFromLengths(&tool, 0.1, 20.0, 10.0, 10.0, 5.0);
  EXPECT_EQ(tool.section3Diameter, tool.section2Diameter);
  EXPECT_EQ(tool.section4Diameter, tool.section3Diameter);
  EXPECT_NEAR(tool.section3Top, tool.section2Top + 10.0, 1e-12);
  EXPECT_NEAR(tool.section4Top, tool.section3Top + 5.0, 1e-12);
  EXPECT_EQ(tool.holderAngle, angle);

  // A wide section 4 on a wide section 3: both corners are seen.
  toolDescriptionFromLengths(&tool, 0.1, 100.0, 10.0, 300.0, 5.0);
  EXPECT_NEAR(tool.section3Diameter, 101.8, 1e-12);
  EXPECT_NEAR(tool.section4Diameter, 301.8, 1e-12);
  const double a3 = std::atan((101.8 / 2 - 4) / tool.section2Top);
  const double a4 = std::atan((301.8 / 2 - 4) / tool.section3Top);
  EXPECT_NEAR(tool.holderAngle, std::max({angle, a3, a4}), 1e-12);
}

// Width at which the profile y(x) of the cutter across the path lies s below its top, found by
// bisection over the normal angle of the offset ellipse (another parametrisation than the code's).
double torusWidthByNormalAngle(double r, double c, double s, double theta) {
  const double d = r - c, e = d * std::sin(theta);
  auto point = [&](double phi, double& x, double& y) {
    const double w = std::sqrt(d * d * std::cos(phi) * std::cos(phi) + e * e * std::sin(phi) * std::sin(phi));
    x = d * d * std::cos(phi) / w + c * std::cos(phi);
    y = e * e * std::sin(phi) / w + c * std::sin(phi);
  };
  const double target = e + c - s;
  double lo = 0.0, hi = kPi / 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    double x, y;
    point(mid, x, y);
    (y < target ? lo : hi) = mid;
  }
  double x, y;
  point(lo, x, y);
  return 2.0 * x;
}

TEST_F(ToolDescriptionTest, ScallopWidthOfABallIsTheChordOfItsCircle) {
  const CutterGeometry ball = makeCutter(1, 5, 5);
  EXPECT_NEAR(scallopStepWidth(&ball, 0.01, 0.3), 2.0 * std::sqrt(0.0999), 1e-12);
  EXPECT_EQ(scallopStepWidth(&ball, 6.0, 0.3), 9.0);   // deeper than the radius
  EXPECT_EQ(scallopStepWidth(&ball, 4.0, 0.3), 9.0);   // the chord 9.8 is capped
  EXPECT_EQ(scallopStepWidth(&ball, -0.1, 0.3), 9.0);  // no chord at a negative height
}

TEST_F(ToolDescriptionTest, ScallopWidthOfATiltedFlatCutterLiesOnItsEllipse) {
  const CutterGeometry flat = makeCutter(2, 5, 0);
  EXPECT_EQ(scallopStepWidth(&flat, 0.01, 0.0), 9.0);
  EXPECT_EQ(scallopStepWidth(&flat, 0.5, 0.05), 9.0);  // deeper than the ellipse's half axis
  for (double theta : {0.2, 0.5, 1.0}) {
    for (double s : {0.001, 0.01, 0.05}) {
      SCOPED_TRACE("theta " + std::to_string(theta) + " s " + std::to_string(s));
      const double w = scallopStepWidth(&flat, s, theta);
      // Half axes r and r sin(theta): (w/2, e - s) lies on the ellipse.
      const double e = 5.0 * std::sin(theta), x = w / 2;
      if (w < 9.0) {
        EXPECT_NEAR(x * x / 25.0 + (e - s) * (e - s) / (e * e), 1.0, 1e-9);
      }
    }
  }
}

TEST_F(ToolDescriptionTest, ScallopWidthOfATorus) {
  // Upright to the path the torus profile is a circle of the full radius: the ball's width.
  const CutterGeometry torus = makeCutter(3, 5, 1);
  EXPECT_NEAR(scallopStepWidth(&torus, 0.01, kPi / 2), 2.0 * std::sqrt(0.0999), 1e-3);
  // Not tilted: no ellipse, the widest step.
  EXPECT_EQ(scallopStepWidth(&torus, 0.01, 0.0), 9.0);
  for (double theta : {0.1, 0.4, 0.9, 1.3}) {
    for (double s : {0.002, 0.02, 0.2}) {
      SCOPED_TRACE("theta " + std::to_string(theta) + " s " + std::to_string(s));
      const double expect = std::min(torusWidthByNormalAngle(5, 1, s, theta), 9.0);
      EXPECT_NEAR(scallopStepWidth(&torus, s, theta), expect, 5e-3 * expect);
    }
  }
}

}  // namespace
}  // namespace kx
