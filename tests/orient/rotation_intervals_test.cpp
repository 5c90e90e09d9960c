#include "orient/rotation_intervals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "orient/angle_windows.h"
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
      {"beside the widest circle", {0.5, -0.5, 0.55, 1.3, 0.0, 0.55, 0.5, 0.5, 0.55}, -1.0, 1.0},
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

// A body with its obstacle triangles, their normals and a box tree over them (leaves of `leafSize`
// consecutive triangles under one root); items hold the leaves' triangles in walk order.
struct Scene {
  RotationBody body;
  std::vector<double> tris, normals;
  std::vector<std::unique_ptr<BoxTreeNode>> nodes;
};

void finishScene(Scene& s, std::size_t leafSize) {
  const std::size_t n = s.tris.size() / 9;
  s.normals.resize(3 * n);
  for (std::size_t i = 0; i < n; ++i) testing::unitNormal(s.tris.data() + 9 * i, s.normals.data() + 3 * i);
  const auto boxOf = [&](BoxTreeNode& node, std::size_t from, std::size_t to) {
    for (int a = 0; a < 3; ++a) {
      node.box[a] = 1e300;
      node.box[a + 3] = -1e300;
    }
    for (std::size_t i = from; i < to; ++i)
      for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 3; ++a) {
          const double x = s.tris[9 * i + 3 * static_cast<std::size_t>(c) + static_cast<std::size_t>(a)];
          node.box[a] = std::min(node.box[a], x);
          node.box[a + 3] = std::max(node.box[a + 3], x);
        }
  };
  s.nodes.push_back(std::make_unique<BoxTreeNode>());
  BoxTreeNode* root = s.nodes.back().get();
  boxOf(*root, 0, n);
  for (std::size_t from = 0; from < n; from += leafSize) {
    const std::size_t to = std::min(n, from + leafSize);
    s.nodes.push_back(std::make_unique<BoxTreeNode>());
    BoxTreeNode* leaf = s.nodes.back().get();
    boxOf(*leaf, from, to);
    for (std::size_t i = from; i < to; ++i) {
      leaf->indices.push_back(static_cast<std::int32_t>(i));
      s.body.items.push_back(static_cast<std::int32_t>(i));
    }
    root->children.push_back(leaf);
  }
  s.body.lastItem = static_cast<std::int32_t>(s.body.items.size()) - 1;
  s.body.triangles = s.tris.data();
  s.body.normals = s.normals.data();
  s.body.root = root;
}

void addFrameTriangle(Scene& s, const TiltFrame& f, const double* frameCorners) {
  for (int i = 0; i < 3; ++i) {
    double p[3];
    testing::frameToWorld(f, frameCorners + 3 * i, p);
    s.tris.insert(s.tris.end(), p, p + 3);
  }
}

class RotationSearch : public ::testing::Test {
 protected:
  void SetUp() override { resetRotationIntervalState(); }
  void TearDown() override { resetRotationIntervalState(); }
  static void axisOf(const TiltFrame& f, double* axis) {
    for (int i = 0; i < 3; ++i) axis[i] = f.a[i];
  }
};

TEST_F(RotationSearch, EmptyListsAnswerTheWindow) {
  const double windows[][2] = {{-1.0, 1.0}, {0.3, 0.3}, {-3.0, -2.0}, {0.0, 3.0}, {-kPi, kPi}};
  const double axis[3] = {0.6, 0.0, 0.8};
  for (const auto& w : windows) {
    double lo = 9.0, hi = 9.0;
    ASSERT_EQ(rotationCollisionIntervals(kCentre, axis, w[0], w[1], &lo, &hi), 1) << w[0] << " " << w[1];
    EXPECT_EQ(lo, w[0]);
    EXPECT_EQ(hi, w[1]);
  }
}

// Regression: with one merged interval left the answer read a start that was never written.
TEST_F(RotationSearch, EverythingBlockedAnswersNoGap) {
  const TiltFrame f = testFrame();
  double axis[3];
  axisOf(f, axis);
  // A body without triangles still merges the touching window pieces of an empty window.
  Scene empty;
  empty.body = testing::bodyFromProfile(bodies()[0].profile);
  finishScene(empty, 4);
  setRotationBodyList(1, &empty.body);
  double lo = 7.0, hi = 7.0;
  EXPECT_EQ(rotationCollisionIntervals(kCentre, axis, 0.25, 0.25, &lo, &hi), 0);
  EXPECT_EQ(lo, 7.0);
  EXPECT_EQ(hi, 7.0);
  // A plane across the cylinder at 1.0 of its 1.5 blocks every tilt of the window (the top rim stays
  // above it up to a tilt of about 0.84).
  Scene cut;
  cut.body = testing::bodyFromProfile(bodies()[0].profile);
  const double plane[9] = {1.0, -5.0, -5.0, 1.0, 5.0, -5.0, 1.0, 0.0, 5.0};
  addFrameTriangle(cut, f, plane);
  finishScene(cut, 4);
  for (const int walk : {1, 0}) {
    lo = hi = 7.0;
    setRotationBodyTreeWalk(walk);
    setRotationBodyList(1, &cut.body);
    EXPECT_EQ(rotationCollisionIntervals(kCentre, axis, -0.3, 0.3, &lo, &hi), 0) << "walk " << walk;
    EXPECT_EQ(lo, 7.0);
    // The same plane leaves the window's ends free when the window is wide enough.
    ASSERT_EQ(rotationCollisionIntervals(kCentre, axis, -1.5, 1.5, &lo, &hi), 1) << "walk " << walk;
    EXPECT_EQ(lo, -1.5);
    EXPECT_GT(hi, -1.5);
    EXPECT_LT(hi, -0.3);
  }
}

// Regression: an axis along z has no tilt axis; the frame divided by zero and the answer was NaN.
TEST_F(RotationSearch, VerticalAxisAnswersNoGap) {
  const double axes[][3] = {{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, {1e-13, -1e-13, 1.0}};
  Scene s;
  s.body = testing::bodyFromProfile(bodies()[1].profile);
  finishScene(s, 4);
  setRotationBodyList(0, &s.body);
  for (const auto& a : axes) {
    double lo = 5.0, hi = 5.0;
    EXPECT_EQ(rotationCollisionIntervals(kCentre, a, -1.0, 1.0, &lo, &hi), 0);
    EXPECT_EQ(lo, 5.0);
    EXPECT_EQ(hi, 5.0);
  }
}

// The first free gap of the whole search against the brute-force first contact, through both walks.
TEST_F(RotationSearch, FirstGapAgainstBruteForce) {
  const TiltFrame f = testFrame();
  double axis[3];
  axisOf(f, axis);
  for (std::size_t bi = 0; bi < bodies().size(); ++bi) {
    Scene s;
    s.body = testing::bodyFromProfile(bodies()[bi].profile);
    const TriangleCase& face = triangles()[0];
    addFrameTriangle(s, f, face.corners);
    finishScene(s, 4);
    double firstContact = face.hi;
    for (double t = face.lo; t <= face.hi; t += 1e-3)
      if (testing::bruteForceContact(f, bodies()[bi].profile, s.tris.data(), t)) {
        firstContact = t;
        break;
      }
    ASSERT_GT(firstContact, face.lo + 0.1) << bodies()[bi].name;
    ASSERT_LT(firstContact, face.hi - 0.1) << bodies()[bi].name;
    setRotationBodyList(2, &s.body);
    for (const int walk : {1, 0}) {
      setRotationBodyTreeWalk(walk);
      double lo = 0.0, hi = 0.0;
      ASSERT_EQ(rotationCollisionIntervals(kCentre, axis, face.lo, face.hi, &lo, &hi), 1);
      EXPECT_EQ(lo, face.lo) << bodies()[bi].name;
      EXPECT_NEAR(hi, firstContact, 1.5e-3) << bodies()[bi].name << " walk " << walk;
    }
  }
}

// Free runs of the brute-force contact over [lo, hi]: grid steps of 4e-3, each change of state bisected.
std::vector<std::pair<double, double>> bruteFreeRuns(const TiltFrame& f, const Profile& body, const double* tri,
                                                     double lo, double hi) {
  const auto touching = [&](double t) { return testing::bruteForceContact(f, body, tri, t); };
  std::vector<std::pair<double, double>> runs;
  constexpr double kStep = 4e-3;
  bool prev = touching(lo);
  if (!prev) runs.emplace_back(lo, hi);
  for (double t = lo + kStep;; t += kStep) {
    const double x = std::min(t, hi);
    const bool now = touching(x);
    if (now != prev) {
      double a = x - kStep, c = x;
      while (c - a > 1e-7) {
        const double mid = 0.5 * (a + c);
        (touching(mid) == prev ? a : c) = mid;
      }
      const double edge = 0.5 * (a + c);
      if (now)
        runs.back().second = edge;
      else
        runs.emplace_back(edge, hi);
    }
    prev = now;
    if (x >= hi) break;
  }
  return runs;
}

// Regression: only tilts within the window's upper end either way were examined, so the part of a window
// reaching further down than up came back free ([-1, 0.35] answered [-1, -0.35], all of it blocked).
// The first free gap of asymmetric windows against the brute-force contact.
TEST_F(RotationSearch, AsymmetricWindowsAgainstBruteForce) {
  const TiltFrame f = testFrame();
  double axis[3];
  axisOf(f, axis);
  const double windows[][2] = {{-1.0, 0.35}, {-1.1, -0.2}, {-0.25, 1.1}, {0.3, 1.2}, {-0.7, 0.05}};
  constexpr double kTol = 1.5e-3, kAll[2] = {-1.1, 1.2};
  int judged = 0, blockedFarSide = 0;
  for (const NamedProfile& body : bodies()) {
    for (const TriangleCase& tc : triangles()) {
      Scene s;
      s.body = testing::bodyFromProfile(body.profile);
      addFrameTriangle(s, f, tc.corners);
      finishScene(s, 4);
      setRotationBodyList(0, &s.body);
      const auto all = bruteFreeRuns(f, body.profile, s.tris.data(), kAll[0], kAll[1]);
      for (const auto& w : windows) {
        SCOPED_TRACE(std::string(body.name) + " / " + tc.name + " in [" + std::to_string(w[0]) + ", " +
                     std::to_string(w[1]) + "]");
        std::vector<std::pair<double, double>> runs;
        for (const auto& [a, c] : all)
          if (std::max(a, w[0]) < std::min(c, w[1])) runs.emplace_back(std::max(a, w[0]), std::min(c, w[1]));
        // The search closes gaps narrower than 0.02: judge only where no run lies near that width.
        const auto wide =
            std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.second - r.first > 0.03; });
        if (std::any_of(runs.begin(), wide, [](const auto& r) { return r.second - r.first > 0.015; })) continue;
        ++judged;
        // Blocked tilts farther from 0 than the window's nearer end: the ones that went unexamined.
        const double near = std::min(std::fabs(w[0]), std::fabs(w[1])), farEnd = w[0] < -near ? w[0] : w[1];
        const double farFrom = farEnd < 0.0 ? farEnd : near, farTo = farEnd < 0.0 ? -near : farEnd;
        double freeFar = 0.0;
        for (const auto& [a, c] : runs) freeFar += std::max(0.0, std::min(c, farTo) - std::max(a, farFrom));
        blockedFarSide += freeFar < farTo - farFrom - 0.01;
        double lo = 9.0, hi = 9.0;
        const int r = rotationCollisionIntervals(kCentre, axis, w[0], w[1], &lo, &hi);
        if (wide == runs.end()) {
          EXPECT_EQ(r, 0) << "free gap [" << lo << ", " << hi << "]";
          continue;
        }
        ASSERT_EQ(r, 1);
        EXPECT_NEAR(lo, wide->first, wide->first == w[0] ? 0.0 : kTol);
        EXPECT_NEAR(hi, wide->second, wide->second == w[1] ? 0.0 : kTol);
      }
    }
  }
  EXPECT_GT(judged, 100);
  EXPECT_GT(blockedFarSide, 10) << "the table must block tilts beyond the window's nearer end";
}

// The B window search with the rotation intervals on narrows windows that reach further below the B value
// than above it to tilts that are free by the brute-force contact.
TEST_F(RotationSearch, BWindowSearchKeepsOnlyFreeTilts) {
  const TiltFrame f = testFrame();
  double axis[3];
  axisOf(f, axis);
  const double b0 = std::acos(axis[2]), c0 = std::atan2(axis[1], axis[0]);
  setRotationIntervalSearch(1);
  int blockedFarSide = 0;  // blocked tilts farther below the B value than the window reaches above it
  for (const NamedProfile& body : bodies()) {
    for (const TriangleCase& tc : triangles()) {
      SCOPED_TRACE(std::string(body.name) + " / " + tc.name);
      Scene s;
      s.body = testing::bodyFromProfile(body.profile);
      addFrameTriangle(s, f, tc.corners);
      finishScene(s, 4);
      setRotationBodyList(0, &s.body);
      for (const auto& w : {std::pair{-1.0, 0.35}, std::pair{-0.6, 0.4}, std::pair{-1.1, 0.1}}) {
        AxisAngleEntry e;
        e.b = b0;
        e.c = c0;
        e.bLower = b0 + w.first;
        e.bUpper = b0 + w.second;
        for (double t = w.first; t < -w.second; t += 0.01)
          if (testing::bruteForceContact(f, body.profile, s.tris.data(), t)) {
            ++blockedFarSide;
            break;
          }
        if (angleWindowSampleB(e, kCentre) != 1) continue;
        for (double b = e.bLower + 1.5e-3; b < e.bUpper - 1.5e-3; b += 0.02)
          EXPECT_FALSE(testing::bruteForceContact(f, body.profile, s.tris.data(), b - b0))
              << "B " << b << " in [" << e.bLower << ", " << e.bUpper << "]";
      }
    }
  }
  EXPECT_GT(blockedFarSide, 3);
}

// Regression: the fixed list of 20,000 intervals was appended to without a bound. A needle passes
// 20,500 specks around the tilt circle, each blocking its own narrow interval.
TEST_F(RotationSearch, MoreIntervalsThanTheListHoldsAnswersNoGap) {
  const TiltFrame f = testFrame();
  double axis[3];
  axisOf(f, axis);
  Scene s;
  s.body = testing::bodyFromProfile({{0.9, 1e-5}, {1.1, 1e-5}});
  constexpr int kSpecks = 20500;
  for (int i = 0; i < kSpecks; ++i) {
    const double th = -3.1 + 6.2 * i / kSpecks, c = std::cos(th), sn = std::sin(th);
    const double speck[9] = {c, sn, -5e-6, c, sn, 5e-6, c - 1e-5 * sn, sn + 1e-5 * c, -5e-6};
    addFrameTriangle(s, f, speck);
  }
  finishScene(s, 64);
  setRotationBodyList(0, &s.body);
  std::vector<AngleInterval> roomy(40000);
  int count = 0;
  ASSERT_EQ(rotationBlockedIntervals(kCentre, axis, -kPi, kPi, roomy.data(), 40000, &count), 1);
  EXPECT_GT(count, kAngleIntervalCapacity);  // the scene really needs more room than the list has
  double lo = 3.0, hi = 3.0;
  EXPECT_EQ(rotationCollisionIntervals(kCentre, axis, -kPi, kPi, &lo, &hi), 0);
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(hi, 3.0);
}

// The box-tree walk and the walk over items give the same list on random scenes (windows of lo >= 0).
TEST_F(RotationSearch, TreeWalkMatchesFlatWalk) {
  const TiltFrame f = testFrame();
  double axis[3];
  axisOf(f, axis);
  int scenesBlocking = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ua(-0.5, 2.5), uw(-3.0, 3.0), uu(-2.0, 2.0), small(-0.1, 0.1);
    Scene s;
    s.body = testing::bodyFromProfile(bodies()[seed % 3].profile);
    std::vector<std::array<double, 9>> tris(60);
    for (auto& t : tris) {
      const double base[3] = {ua(rng), uw(rng), uu(rng)};
      for (int c = 0; c < 3; ++c)
        for (int a = 0; a < 3; ++a) t[static_cast<std::size_t>(3 * c + a)] = base[a] + small(rng);
    }
    // Sorted along u so that the leaves' boxes lie apart across the tilt plane.
    std::sort(tris.begin(), tris.end(), [](const auto& x, const auto& y) { return x[2] < y[2]; });
    for (const auto& t : tris) addFrameTriangle(s, f, t.data());
    finishScene(s, 8);
    setRotationBodyList(seed % 3, &s.body);
    std::vector<AngleInterval> viaTree(kAngleIntervalCapacity), viaItems(kAngleIntervalCapacity);
    int nTree = 0, nItems = 0;
    const double lo = 0.02 * seed, hi = kPi;
    setRotationBodyTreeWalk(1);
    ASSERT_EQ(rotationBlockedIntervals(kCentre, axis, lo, hi, viaTree.data(), kAngleIntervalCapacity, &nTree), 1);
    setRotationBodyTreeWalk(0);
    ASSERT_EQ(rotationBlockedIntervals(kCentre, axis, lo, hi, viaItems.data(), kAngleIntervalCapacity, &nItems), 1);
    ASSERT_EQ(nTree, nItems) << "seed " << seed;
    scenesBlocking += nTree != 2 || viaTree[0].end != lo || viaTree[1].start != hi;
    for (int i = 0; i < nTree; ++i) {
      EXPECT_EQ(viaTree[static_cast<std::size_t>(i)].start, viaItems[static_cast<std::size_t>(i)].start)
          << "seed " << seed;
      EXPECT_EQ(viaTree[static_cast<std::size_t>(i)].end, viaItems[static_cast<std::size_t>(i)].end) << "seed " << seed;
    }
    resetRotationIntervalState();
  }
  EXPECT_GE(scenesBlocking, 4);  // the comparison must see blocked tilts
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
