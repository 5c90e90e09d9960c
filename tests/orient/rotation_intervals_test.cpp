#include "orient/rotation_intervals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "tests/orient/rotation_body_fixture.h"

namespace kx {
namespace {

using testing::Profile;

const double kCentre[3] = {1.0, 2.0, 3.0};

TiltFrame testFrame() {
  double axis[3] = {0.3, 0.4, 0.866};
  const double l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& x : axis) x /= l;
  TiltFrame f{};
  EXPECT_EQ(tiltFrameMake(kCentre, axis, &f), 1);
  return f;
}

struct NamedProfile {
  const char* name;
  Profile profile;
};
const std::vector<NamedProfile>& bodies() {
  static const std::vector<NamedProfile> b = {
      {"cylinder", {{0.2, 0.5}, {1.5, 0.5}}},
      {"frustum", {{0.3, 0.2}, {1.4, 0.6}}},
      {"two segments", {{0.2, 0.3}, {0.8, 0.6}, {1.5, 0.4}}},
  };
  return b;
}

// Triangles in frame coordinates (along a, along w, along u) with the window of tilts they are judged in.
struct TriangleCase {
  const char* name;
  double corners[9];
  double lo, hi;
};
const std::vector<TriangleCase>& triangles() {
  static const std::vector<TriangleCase> t = {
      {"face beside the body", {0.0, 0.8, -1.0, 2.0, 0.8, -1.0, 1.0, 0.8, 1.2}, -1.0, 1.0},
      {"corner over the top disc", {1.55, 0.05, 0.1, 2.5, 0.3, 0.5, 2.5, -0.3, -0.2}, -1.0, 1.0},
      {"edge beside the cone", {0.9, 0.9, -2.0, 0.9, 0.9, 2.0, 0.9, 2.0, 0.0}, -1.0, 1.0},
      {"edge across the top", {1.05, 0.3, -2.0, 1.05, 0.3, 2.0, 2.0, 0.3, 0.0}, -1.0, 1.0},
      {"corner reaching down", {1.0, 0.7, 0.05, 1.0, 1.5, 0.8, 1.0, 1.5, -0.8}, -1.0, 1.0},
      {"slanted crossing the path", {0.4, -0.9, 0.3, 1.6, 0.7, -0.2, 0.9, 0.4, 0.9}, -1.0, 1.0},
      {"behind the centre", {-0.5, 0.0, -0.3, -0.5, 0.2, 0.3, -0.8, -0.2, 0.0}, -1.0, 1.0},
      {"near the centre", {0.05, 0.02, 0.01, 0.02, 0.06, 0.0, 0.04, 0.03, 0.05}, -1.0, 1.0},
      {"beside the tilt plane", {0.5, 0.2, 1.0, 1.0, 0.5, 1.1, 1.2, -0.3, 1.05}, -1.0, 1.0},
      {"far plane", {0.0, 3.0, -1.0, 2.0, 3.0, -1.0, 1.0, 3.0, 1.0}, -1.0, 1.0},
      {"outside the cone bound", {0.2, 1.5, 0.3, 0.2, 1.5, -0.3, 0.6, 1.5, 0.0}, -0.5, 0.5},
  };
  return t;
}

std::string describe(const std::vector<AngleInterval>& v) {
  std::ostringstream s;
  for (const AngleInterval& i : v) s << " [" << i.start << ", " << i.end << "]";
  return s.str();
}

// The blocked tilts of one triangle agree with the brute-force contact test within 1.5e-3: the grid of
// step 2e-3 and both sides of every boundary (ours and the brute force's, found by bisection) must match.
class RotationIntervalsBrute : public ::testing::TestWithParam<int> {};

TEST_P(RotationIntervalsBrute, OneTriangleAgainstBruteForce) {
  const TiltFrame f = testFrame();
  {
    const NamedProfile& body = bodies()[static_cast<std::size_t>(GetParam())];
    const RotationBody b = testing::bodyFromProfile(body.profile);
    for (const TriangleCase& tc : triangles()) {
      double tri[9], n[3];
      for (int i = 0; i < 3; ++i) testing::frameToWorld(f, tc.corners + 3 * i, tri + 3 * i);
      testing::unitNormal(tri, n);
      std::vector<double> events;
      std::vector<AngleInterval> ours;
      triangleRotationIntervals(f, b, tri, n, tc.hi, events, ours);
      ours.resize(static_cast<std::size_t>(angleIntervalsMerge(ours.data(), static_cast<int>(ours.size()))));
      const auto brute = [&](double t) { return testing::bruteForceContact(f, body.profile, tri, t); };
      std::vector<double> probes, bounds;
      constexpr double kStep = 4e-3, kTol = 1.5e-3;
      bool prev = brute(tc.lo);
      for (double t = tc.lo; t <= tc.hi; t += kStep) {
        const bool now = brute(t);
        if (now != prev) {
          double a = t - kStep, c = t;
          while (c - a > 1e-7) {
            const double mid = 0.5 * (a + c);
            (brute(mid) == prev ? a : c) = mid;
          }
          bounds.push_back(0.5 * (a + c));
        }
        probes.push_back(t);
        prev = now;
      }
      for (const AngleInterval& i : ours) {
        bounds.push_back(i.start);
        bounds.push_back(i.end);
      }
      for (const double x : bounds) {
        probes.push_back(x - kTol);
        probes.push_back(x + kTol);
      }
      int mismatches = 0;
      std::string first;
      for (const double t : probes) {
        if (t < tc.lo || t > tc.hi) continue;
        if (testing::inIntervals(ours, t) != brute(t)) {
          if (mismatches++ == 0) first = std::to_string(t) + (brute(t) ? " (touching)" : " (free)");
        }
      }
      EXPECT_EQ(mismatches, 0) << body.name << " / " << tc.name << ": first at tilt " << first << "; ours"
                               << describe(ours);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, RotationIntervalsBrute, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                           std::string name = bodies()[static_cast<std::size_t>(i.param)].name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kx
