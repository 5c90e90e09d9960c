// Whole runs of path emission around a box part, with the real tool-assembly model and re-checked by
// brute force: whenever the emission reports success, every emitted position and the moves between them
// are free of the holder and head, and the stream does not depend on the team the model was built for.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "collision/tool_assembly.h"
#include "macro/emitter_state.h"
#include "macro/path_emission.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/macro/box_part.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::V3;

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kHalfX = 40.0, kHalfYZ = 15.0;
// The ball of radius 3 resting on a face: its tool point 3 off the face.
constexpr double kOnFace = kHalfYZ + 3.0;

struct Sent {
  V3 p, axis;
  int type;
  bool operator==(const Sent&) const = default;
};

// A pass along x at the height with the axis, from x0 to x1 in steps of 4.
PathListPtr pass(double x0, double x1, double y, double z, const V3& axis) {
  const int n = static_cast<int>(std::fabs(x1 - x0) / 4.0) + 1;
  PathListPtr list(pathListCreate(n, true));
  for (int i = 0; i < n; ++i) {
    const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
    const V3 p{x0 + t * (x1 - x0), y, z};
    pathListAppend(list.get(), t * std::fabs(x1 - x0), p.data(), PointAttr{}, axis.data(), 0);
  }
  return list;
}

struct RunCase {
  const char* name;
  std::int16_t linkMode;
  double arcStepDegrees;
  bool oppositeSides;
};

class EmissionAroundABox : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    toolAssemblyFree();
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    part_.m.clearance = 0.1;
    part_.m.lowestHeight = -1000.0;
    part_.m.highestHeight = 1000.0;
    s_.safetyDistance = 5.0;
    s_.safetyMaxDistance = 10.0;
    s_.cutterRadius = 3.0;
    s_.stepMax = 4.0;
    s_.nearLinkTries = 1;
    s_.macro.macroCountA = s_.macro.macroCountB = 20;
    s_.macro.macroReturn = 0;
    s_.macro.macroStartDistance = s_.macro.macroEndDistance = 2.0;
  }
  void TearDown() override {
    toolAssemblyFree();
    omp_set_num_threads(threads_);
    test::EmitTest::TearDown();
  }

  // One run: emitReset, the paths (last first, as the driver hands them), emitFinish; the results and what
  // went out.
  std::vector<Sent> run(const RunCase& c, int threads, std::vector<int>* results) {
    omp_set_num_threads(threads);
    toolAssemblyFree();
    EXPECT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.3), 1);
    s_.linkMode = c.linkMode;
    s_.clearancePlane = c.linkMode == 0 ? 100.0 : 150.0;  // a height over the plane, else a radius about X
    s_.macro.macroInAngle = c.arcStepDegrees * kDeg;
    rec_.events.clear();
    emitterStateResetForTest();
    emitReset();
    const V3 up{0.0, 0.0, 1.0}, down{0.0, 0.0, -1.0};
    std::vector<PathListPtr> paths;
    paths.push_back(pass(-20.0, 20.0, c.oppositeSides ? -4.0 : -12.0, kOnFace, up));
    if (c.oppositeSides) {
      paths.push_back(pass(20.0, -20.0, 2.0, -kOnFace, down));
    } else {
      paths.push_back(pass(20.0, -20.0, -4.0, kOnFace, up));  // near the first one's end
      paths.push_back(pass(-20.0, 20.0, 12.0, kOnFace, up));  // not near
    }
    for (PathListPtr& p : paths) results->push_back(emitPath(p.get(), s_, &part_.m));
    results->push_back(emitFinish(s_, &part_.m));
    std::vector<Sent> out;
    const std::vector<V3> pts = rec_.points(), axes = rec_.pointAxes();
    const std::vector<test::EmitEvent> types = rec_.of(test::EmitEvent::kPoint);
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i], axes[i], types[i].i});
    return out;
  }

  static void expectFree(const std::vector<Sent>& stream, double step) {
    const double reach = testing::assemblyReach();
    ASSERT_GT(reach, 100.0);
    auto collides = [&](const V3& p, const V3& a) {
      return testing::collidesWithBoxAboutX(p, a, kHalfX, kHalfYZ, reach);
    };
    for (std::size_t i = 0; i < stream.size(); ++i) {
      EXPECT_FALSE(collides(stream[i].p, stream[i].axis)) << "position " << i;
      if (i == 0) continue;
      const Sent &a = stream[i - 1], &b = stream[i];
      const int n = static_cast<int>(test::dist(a.p, b.p) / step) + 1;
      for (int k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / n;
        V3 p, ax;
        for (int j = 0; j < 3; ++j) {
          p[j] = a.p[j] + t * (b.p[j] - a.p[j]);
          ax[j] = a.axis[j] + t * (b.axis[j] - a.axis[j]);
        }
        const double len = test::norm(ax);
        ASSERT_GT(len, 0.1) << "no reversal between two moves";
        for (double& x : ax) x /= len;
        ASSERT_FALSE(collides(p, ax)) << "move into position " << i << " at " << t;
      }
    }
  }

  testing::TestModel part_{testing::boxAboutX(kHalfX, kHalfYZ, 2), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
  FiveAxisSettings s_;
  int threads_ = omp_get_max_threads();
};

TEST_F(EmissionAroundABox, SuccessfulRunsAreFreeByBruteForceAndTheSameAtEightThreads) {
  const RunCase cases[] = {{"cylinder_opposite_sides", 2, 10.0, true},
                           {"cylinder_refused_arc_step", 2, 0.0, true},
                           {"plane_on_top", 0, 10.0, false}};
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> r1, r8;
    const std::vector<Sent> one = run(c, 1, &r1);
    const std::vector<Sent> eight = run(c, 8, &r8);
    EXPECT_EQ(r1, r8);
    EXPECT_TRUE(one == eight);
    for (std::size_t k = 0; k + 1 < r1.size(); ++k) EXPECT_EQ(r1[k], 1) << "path " << k;
    ASSERT_EQ(r1.back(), 0);
    ASSERT_GT(one.size(), 10u);
    // The links took the forms asked for: near links traced over the top, the others through the
    // clearance, and the final retract.
    EXPECT_EQ(rec_.count(test::EmitEvent::kLayerMark, 114), c.oppositeSides ? 0 : 1);
    EXPECT_GE(rec_.count(test::EmitEvent::kLayerBegin, 64), 1);
    expectFree(one, 0.5 * part_.cutter.radius);
  }
}

}  // namespace
}  // namespace kx
