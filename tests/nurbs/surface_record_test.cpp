/*
 * Checks the two surface-record checks against one rational quarter-cylinder net. The first test
 * confirms that fixture and a random bicubic pass surfaceRecordIsValid, then applies each spoiling
 * lambda to its own copy of the good record and expects a refusal. The second test shows that
 * surfaceRecordNetFits compares array lengths with counts under a given order bound: it accepts a
 * zero weight that surfaceRecordNetIsValid refuses, and fails once the weights array is one short.
 */
#include "nurbs/surface_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the net is set; offset and trim loops keep their default values.
SurfaceRecord recordOf(const SurfaceRecordNet& net) {
  SurfaceRecord r;
  r.net = net;
  return r;
}

// One validation for every reader: each spoiled record is refused, the fixtures it starts from pass.
TEST(SurfaceRecordValid, RefusesWhatNoEvaluatorCanTrust) {
  struct Case {
    const char* name;
    std::function<void(SurfaceRecord&)> spoil;
  };
  const Case cases[] = {
      {"order1", [](SurfaceRecord& r) { r.net.orderU = 1; }},
      {"order31", [](SurfaceRecord& r) { r.net.orderV = 31; }},
      {"fewer_points_than_order", [](SurfaceRecord& r) { r.net.countU = 2; }},
      {"knots_short", [](SurfaceRecord& r) { r.net.knotsV.pop_back(); }},
      {"points_short", [](SurfaceRecord& r) { r.net.points.resize(r.net.points.size() - 3); }},
      {"weights_short", [](SurfaceRecord& r) { r.net.weights.pop_back(); }},
      {"decreasing_knots", [](SurfaceRecord& r) { r.net.knotsU[1] = 0.5; }},
      {"nan_knot", [](SurfaceRecord& r) { r.net.knotsV[3] = kNaN; }},
      {"empty_domain", [](SurfaceRecord& r) { r.net.knotsU.assign(r.net.knotsU.size(), 2.0); }},
      {"nan_point", [](SurfaceRecord& r) { r.net.points[4] = kNaN; }},
      {"infinite_point", [](SurfaceRecord& r) { r.net.points[0] = HUGE_VAL; }},
      {"zero_weight", [](SurfaceRecord& r) { r.net.weights[1] = 0.0; }},
      {"negative_weight", [](SurfaceRecord& r) { r.net.weights[2] = -1.0; }},
      {"nan_weight", [](SurfaceRecord& r) { r.net.weights[0] = kNaN; }},
      {"nan_offset", [](SurfaceRecord& r) { r.offset = kNaN; }},
      {"nan_trim_point",
       [](SurfaceRecord& r) {
         // One trim loop holding a NaN among its six coordinates.
         r.loops.push_back(TrimLoop{{0, 0, 1, kNaN, 0, 1}, 0});
       }},
  };
  const SurfaceRecord good = recordOf(test::makeQuarterCylinder(1.0, 1.0, 1.0));
  // Several cases spoil entries of the weights array, so the fixture must be rational; ASSERT
  // stops the test otherwise.
  ASSERT_TRUE(good.net.isRational());
  EXPECT_TRUE(surfaceRecordIsValid(good));
  EXPECT_TRUE(surfaceRecordIsValid(recordOf(test::makeRandomBicubic(1.0))));
  for (const Case& c : cases) {
    // Each case spoils a fresh copy, so every refusal comes from that case's single change.
    SurfaceRecord r = good;
    c.spoil(r);
    EXPECT_FALSE(surfaceRecordIsValid(r)) << c.name;
  }
}

// The evaluators' guard only measures arrays against counts: values are not its business, the order
// bound is the caller's.
TEST(SurfaceRecordValid, FitsChecksArraysAgainstCountsOnly) {
  SurfaceRecordNet net = test::makeQuarterCylinder(1.0, 1.0, 1.0);
  EXPECT_TRUE(surfaceRecordNetFits(net, kNurbsMaxOrder));
  // A bound one below the net's U order makes the check fail.
  EXPECT_FALSE(surfaceRecordNetFits(net, net.orderU - 1));
  net.weights[0] = 0.0;
  // A zero weight still fits, because only lengths are measured.
  EXPECT_TRUE(surfaceRecordNetFits(net, kNurbsMaxOrder));
  EXPECT_FALSE(surfaceRecordNetIsValid(net));
  net.weights.pop_back();
  EXPECT_FALSE(surfaceRecordNetFits(net, kNurbsMaxOrder));
}

}  // namespace
}  // namespace kx
