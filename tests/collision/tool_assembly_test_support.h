// The fixture and outline helpers shared by the tool assembly's tests: a part and tool, scratch obstacle
// and contour files, and the state put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "collision/tool_assembly.h"
#include "geom/tolerances.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/facet_test_files.h"
#include "tests/collision/lift_test_models.h"
#include "tests/collision/poly_test_support.h"

namespace kx::assembly_test {

// Prepended to every contour body by contours(); the corrupt file at the failure test copies only
// its first line.
inline const std::string kContourHeader =
    "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n";

// The smallest number of equal steps around a circle of radius r whose chords stay within t of it.
inline std::int64_t smallestSteps(double r, double t) {
  // Counts steps up from 1 until the sagitta r(1 − cos(π/n)) falls within t: r = 15.26 and t =
  // 0.05 give 39.
  for (std::int64_t n = 1;; ++n)
    if (r - r * std::cos(kPi / static_cast<double>(n)) <= t) return n;
}

inline ToolProfilePtr outline(const std::vector<std::array<double, 4>>& segs, std::uint16_t kind = kProfileKindHolder) {
  ToolProfilePtr p(toolProfileCreate(static_cast<int>(segs.size())));
  // One segment per array, each of the given kind; every append must return 1.
  for (const auto& s : segs) EXPECT_EQ(toolProfileAppendSegment(p.get(), s.data(), kind), 1);
  return p;
}

// Distance of a float vertex from the z axis.
inline double radiusOf(const float* v) { return std::hypot(static_cast<double>(v[0]), static_cast<double>(v[1])); }

class ToolAssemblyTest : public testing::PolyFileTest {
 public:
  // Drops any assembly left over and resets the part model, revolve tolerances and tilt. The
  // part's clearance 0.1 is the minimum that the clearance tests trace.
  void SetUp() override {
    PolyFileTest::SetUp();
    toolAssemblyFree();
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    collisionSetTiltAngle(0.3);
    part_.m.clearance = 0.1;
  }
  void TearDown() override {
    toolAssemblyFree();
    // Variants are reset so that a switch set by one test cannot reach the next.
    toolAssemblyVariants() = ToolAssemblyVariants{};
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    PolyFileTest::TearDown();
  }
  std::string obstacle(const char* name) {
    // A one-facet STL lying flat at height 50.
    return dir_.write(name, testing::asciiStl({{{{-5, -5, 50}, {5, -5, 50}, {0, 5, 50}}}}));
  }
  std::string contours(const std::string& body, const char* name = "tool.tqd") {
    return dir_.write(name, kContourHeader + body);
  }
  static std::string contour(const char* name, double x, double height) {
    // One vertical line at radius x from 0 to height; to_string prints six decimals.
    return std::string("oContour[") + name + "]()\n{\n  oL( x[" + std::to_string(x) + "/" + std::to_string(x) +
           "] y[0/" + std::to_string(height) + "] )\n}\n";
  }
  bool anyMessageStartsWith(const std::string& prefix) const {
    for (const std::string& m : messages())
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // A level square at height 0 with a ball cutter of radius 3.
  testing::TestModel part_{testing::levelSquareTris(0.0), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
};

}  // namespace kx::assembly_test
