// Links about X around a box part, checked with the real tool-assembly model and re-checked by brute
// force: every emitted position and the moves between them are free whenever a link reports success.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "collision/tool_assembly.h"
#include "macro/retract_resolve.h"
#include "tests/collision/assembly_test_tool.h"
#include "tests/collision/brute_force_check.h"
#include "tests/macro/box_part.h"
#include "tests/macro/emit_test_support.h"

namespace kx {
namespace {

using test::V3;

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kHalfX = 40.0, kHalfYZ = 15.0;

struct Stop {
  V3 p, axis;
};

// Tool points 3.5 off four faces of the box, the axis along the face normal.
const std::vector<Stop> kStops = {
    {{-20.0, 0.0, kHalfYZ + 3.5}, {0.0, 0.0, 1.0}},
    {{0.0, -kHalfYZ - 3.5, 4.0}, {0.0, -1.0, 0.0}},
    {{20.0, 2.0, -kHalfYZ - 3.5}, {0.0, 0.0, -1.0}},
    {{-10.0, kHalfYZ + 3.5, -3.0}, {0.0, 1.0, 0.0}},
};

struct Sent {
  V3 p, axis;
  int type;
  bool operator==(const Sent&) const = default;
};

class LinksAroundABox : public test::EmitTest {
 protected:
  void SetUp() override {
    test::EmitTest::SetUp();
    toolAssemblyFree();
    collisionSetPartModelParams(0, 0.0, 0.01);
    collisionSetRevolveTolerances(0.0, 0.0);
    part_.m.clearance = 0.1;
    settings_.clearancePlane = 150.0;
    settings_.safetyDistance = 5.0;
    settings_.cutterRadius = 3.0;
    settings_.linkMode = 2;
  }
  void TearDown() override {
    toolAssemblyFree();
    omp_set_num_threads(threads_);
    test::EmitTest::TearDown();
  }

  // The approach to the first stop, the links between the stops and the final retract, on a model built
  // for a team of `threads`; the results of the calls and what went out.
  std::vector<Sent> run(int threads, double arcStepDegrees, std::vector<int>* results) {
    omp_set_num_threads(threads);
    EXPECT_EQ(toolAssemblyBuildFromToolData(&part_.m, &td_, 0.2, 0.3), 1);
    settings_.macro.macroInAngle = arcStepDegrees * kDeg;
    rec_.events.clear();
    emitterStateResetForTest();
    const Stop* from = nullptr;
    for (const Stop& s : kStops) {
      results->push_back(retractResolveCollision(&part_.m, settings_, from ? from->p.data() : nullptr, s.p.data(),
                                                 from ? from->axis.data() : s.axis.data(), s.axis.data(), 0.0));
      from = &s;
    }
    results->push_back(retractResolveCollision(&part_.m, settings_, from->p.data(), nullptr, from->axis.data(),
                                               from->axis.data(), 0.0));
    std::vector<Sent> out;
    const std::vector<V3> pts = rec_.points(), axes = rec_.pointAxes();
    const std::vector<test::EmitEvent> types = rec_.of(test::EmitEvent::kPoint);
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i], axes[i], types[i].i});
    return out;
  }

  static bool collides(const V3& p, const V3& a, double reach) {
    return testing::collidesWithBoxAboutX(p, a, kHalfX, kHalfYZ, reach);
  }

  testing::TestModel part_{testing::boxAboutX(kHalfX, kHalfYZ, 2), testing::ballOf(3.0)};
  ToolDescription td_ = testing::assemblyTestTool();
  FiveAxisSettings settings_;
  int threads_ = omp_get_max_threads();
};

TEST_F(LinksAroundABox, SuccessfulLinksAreFreeByBruteForce) {
  std::vector<int> results;
  const std::vector<Sent> stream = run(1, 10.0, &results);
  ASSERT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1}));
  ASSERT_GT(stream.size(), 10u);
  for (const Stop& s : kStops)
    EXPECT_TRUE(std::any_of(stream.begin(), stream.end(), [&](const Sent& x) { return x.p == s.p; }));
  const double reach = testing::assemblyReach();
  ASSERT_GT(reach, 100.0);
  const double step = 0.5 * part_.cutter.radius;
  int samples = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    EXPECT_FALSE(collides(stream[i].p, stream[i].axis, reach)) << "position " << i;
    if (i == 0) continue;
    const Sent &a = stream[i - 1], &b = stream[i];
    const int n = static_cast<int>(test::dist(a.p, b.p) / step) + 1;
    for (int k = 1; k < n; ++k) {
      const double t = static_cast<double>(k) / n;
      V3 p, ax;
      for (int c = 0; c < 3; ++c) {
        p[c] = a.p[c] + t * (b.p[c] - a.p[c]);
        ax[c] = a.axis[c] + t * (b.axis[c] - a.axis[c]);
      }
      const double len = test::norm(ax);
      ASSERT_GT(len, 0.1) << "no reversal between two moves";
      for (double& c : ax) c /= len;
      ++samples;
      ASSERT_FALSE(collides(p, ax, reach)) << "move into position " << i << " at " << t;
    }
  }
  EXPECT_GT(samples, 100);
}

// The same stream whatever the team the model was built for; an arc step of 0 is refused and the
// default of 10 degrees taken, which gives the stream of 10 degrees.
TEST_F(LinksAroundABox, SameStreamAtOneAndEightThreadsAndForARefusedStep) {
  std::vector<int> r1, r8, r0;
  const std::vector<Sent> one = run(1, 10.0, &r1);
  const std::vector<Sent> eight = run(8, 10.0, &r8);
  const std::vector<Sent> refused = run(8, 0.0, &r0);
  EXPECT_EQ(r1, r8);
  EXPECT_EQ(r1, r0);
  EXPECT_TRUE(one == eight);
  EXPECT_TRUE(one == refused);
  EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
}  // namespace kx
