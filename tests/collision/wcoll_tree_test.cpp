#include "collision/wcoll_tree.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collision/tri_tri_intersect.h"
#include "geom/alloc_hook.h"
#include "geom/error_trace.h"
#include "geom/tolerances.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using Triangle = std::array<float, 9>;
using PairSet = std::set<std::pair<int, int>>;

using ListPtr = FloatTriangleListPtr;
using ModelPtr = WcollModelPtr;
using PairsPtr = PairListPtr;

ListPtr makeList(const std::vector<Triangle>& tris) {
  ListPtr list(floatTriangleListCreate(static_cast<int>(tris.size())));
  for (const Triangle& t : tris) EXPECT_GT(floatTriangleListAppend(list.get(), t.data()), 0);
  return list;
}

// Side wall of a cylinder about z (radius r, from z0 to z1), two triangles per strip, in strip order.
std::vector<Triangle> cylinder(double r, double z0, double z1, int strips) {
  std::vector<Triangle> out;
  for (int i = 0; i < strips; ++i) {
    const double a0 = 2 * kPi * i / strips, a1 = 2 * kPi * (i + 1) / strips;
    const auto x = [&](double a) { return static_cast<float>(r * std::cos(a)); };
    const auto y = [&](double a) { return static_cast<float>(r * std::sin(a)); };
    const float lo = static_cast<float>(z0), hi = static_cast<float>(z1);
    out.push_back({x(a0), y(a0), lo, x(a1), y(a1), lo, x(a1), y(a1), hi});
    out.push_back({x(a0), y(a0), lo, x(a1), y(a1), hi, x(a0), y(a0), hi});
  }
  return out;
}

// Small random triangles scattered in a cube of the given size.
std::vector<Triangle> randomMesh(int count, double size, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> where(0.0, size), offset(-0.6, 0.6);
  std::vector<Triangle> out;
  for (int i = 0; i < count; ++i) {
    const double c[3] = {where(rng), where(rng), where(rng)};
    Triangle t;
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) t[static_cast<std::size_t>(3 * v + k)] = static_cast<float>(c[k] + offset(rng));
    out.push_back(t);
  }
  return out;
}

// A proper rotation from random axes (Gram-Schmidt).
Mat4 randomRotation(std::mt19937& rng) {
  std::normal_distribution<double> g;
  double x[3], y[3], z[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = g(rng);
    y[k] = g(rng);
  }
  const double lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  for (double& v : x) v /= lx;
  const double d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
  for (int k = 0; k < 3; ++k) y[k] -= d * x[k];
  const double ly = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
  for (double& v : y) v /= ly;
  z[0] = x[1] * y[2] - x[2] * y[1];
  z[1] = x[2] * y[0] - x[0] * y[2];
  z[2] = x[0] * y[1] - x[1] * y[0];
  Mat4 m;
  mat4FromAxes(x, y, z, m);
  return m;
}

// The triangle placed as the tree places it, computed here: p R (row vectors) + t.
void place(const Triangle& t, const Mat4& r, const float* tr, double* out) {
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) {
      double s = r.m[12 + c];
      for (int k = 0; k < 3; ++k) s += static_cast<double>(t[static_cast<std::size_t>(3 * v + k)]) * r.m[4 * k + c];
      out[3 * v + c] = s + static_cast<double>(tr[c]);
    }
}

PairSet bruteForce(const std::vector<Triangle>& a, const WcollModelView& pa, const std::vector<Triangle>& b,
                   const WcollModelView& pb) {
  std::vector<std::array<double, 9>> qa(a.size()), qb(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) place(a[i], pa.rotation, pa.translation, qa[i].data());
  for (std::size_t j = 0; j < b.size(); ++j) place(b[j], pb.rotation, pb.translation, qb[j].data());
  PairSet out;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j)
      if (triTriIntersect(qa[i].data(), qb[j].data())) out.insert({static_cast<int>(i), static_cast<int>(j)});
  return out;
}

// All pairs of a query, checking that none repeats.
PairSet collideAll(const WcollModelView& a, const WcollModelView& b, int* result = nullptr) {
  PairsPtr pairs(pairListCreate(16));
  const int r = wcollCollide(&a, &b, 1, pairs.get());
  if (result) *result = r;
  PairSet out;
  for (int i = 0; i < pairs->count; ++i) {
    const IndexPair& p = pairs->items[static_cast<std::size_t>(i)];
    EXPECT_TRUE(out.insert({p.first, p.second}).second) << "pair repeated: " << p.first << ", " << p.second;
  }
  EXPECT_EQ(r, out.empty() ? 0 : 1);
  return out;
}

TEST(WcollModel, NodeCountsAndTheShapeOfFiveTriangles) {
  EXPECT_EQ(wcollNodeCapacity(1), 2);
  EXPECT_EQ(wcollNodeCapacity(2), 3);
  EXPECT_EQ(wcollNodeCapacity(5), 11);
  EXPECT_EQ(wcollNodeCapacity(8), 15);
  const ListPtr list = makeList(randomMesh(5, 3.0, 1));
  const ModelPtr model(wcollModelCreate(list.get()));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->nodeCapacity, 11);
  const WcollNode* n = model->nodes;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(n[i].left, nullptr);
    EXPECT_EQ(n[i].right, nullptr);
    EXPECT_EQ(n[i].triangle, i);
  }
  // Levels: (0,1) (2,3) (4,-); then (5,6) (7,-); then the root (8,9).
  const int expect[6][2] = {{0, 1}, {2, 3}, {4, -1}, {5, 6}, {7, -1}, {8, 9}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(n[5 + k].left, &n[expect[k][0]]) << "node " << 5 + k;
    EXPECT_EQ(n[5 + k].right, expect[k][1] < 0 ? nullptr : &n[expect[k][1]]) << "node " << 5 + k;
  }
  EXPECT_EQ(model->root, &n[10]);
  EXPECT_EQ(model->boxesCurrent, 0);
  // The root box holds every vertex.
  for (const Triangle& t : randomMesh(5, 3.0, 1))
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(model->root->box[c], t[static_cast<std::size_t>(3 * v + c)]);
        EXPECT_GE(model->root->box[c + 3], t[static_cast<std::size_t>(3 * v + c)]);
      }

  const ListPtr one = makeList(randomMesh(1, 3.0, 2));
  const ModelPtr single(wcollModelCreate(one.get()));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->nodeCapacity, 2);
  EXPECT_EQ(single->root, &single->nodes[0]);
  EXPECT_EQ(collideAll(*single, *single), (PairSet{{0, 0}}));
}

// After a refit every node's box is the tightest float box around its placed triangles, each bound
// the float at or beyond the double it rounds: over both builds, odd counts (nodes with one child),
// and rotation rows that place coordinates just off zero (signed zeros) and past the float range.
TEST(WcollModel, RefitBoxesAreTheTightestFloatBoundsOfTheirTriangles) {
  struct Case {
    const char* name;
    double turn;       // about x, radians
    double offset[3];  // the rotation's translation row
  } cases[] = {
      {"identity", 0.0, {0.0, 0.0, 0.0}},
      {"turned", 0.7, {0.3, -2.5, 11.0}},
      {"just off zero", 0.0, {-1e-50, 1e-50, -1e-300}},
      {"past the float range", 1.1, {3.4028234e38, -3.4028234e38, 1e39}},
  };
  std::vector<Triangle> tris = cylinder(3.0, -1.0, 2.0, 7);  // 14, with a vertex on the axis's zero
  tris.push_back({0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
  const ListPtr list = makeList(tris);
  for (const Case& c : cases) {
    Mat4 r;
    mat4Identity(r);
    r.at(1, 1) = r.at(2, 2) = std::cos(c.turn);
    r.at(1, 2) = std::sin(c.turn);
    r.at(2, 1) = -std::sin(c.turn);
    for (int k = 0; k < 3; ++k) r.at(3, k) = c.offset[k];
    for (const bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (topDown ? ", top-down" : ", pairwise"));
      ModelPtr model(topDown ? wcollModelCreateTopDown(list.get()) : wcollModelCreate(list.get()));
      ASSERT_NE(model, nullptr);
      wcollModelSetRotation(model.get(), &r);
      wcollModelRefit(model.get());
      const float zero[3] = {0.0f, 0.0f, 0.0f};
      int nodes = 0;
      const auto check = [&](const auto& self, const WcollNode* node, double lo[3], double hi[3]) -> void {
        ++nodes;
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::numeric_limits<double>::infinity();
          hi[k] = -lo[k];
        }
        if (!node->left && !node->right) {
          double q[9];
          place(tris[static_cast<std::size_t>(node->triangle)], r, zero, q);
          for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k) {
              lo[k] = std::min(lo[k], q[3 * v + k]);
              hi[k] = std::max(hi[k], q[3 * v + k]);
            }
        }
        for (const WcollNode* child : {node->left, node->right}) {
          if (!child) continue;
          double clo[3], chi[3];
          self(self, child, clo, chi);
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], clo[k]);
            hi[k] = std::max(hi[k], chi[k]);
          }
        }
        const float inf = std::numeric_limits<float>::infinity();
        for (int k = 0; k < 3; ++k) {
          EXPECT_LE(static_cast<double>(node->box[k]), lo[k]);
          EXPECT_GT(static_cast<double>(std::nextafter(node->box[k], inf)), lo[k]);
          EXPECT_GE(static_cast<double>(node->box[k + 3]), hi[k]);
          EXPECT_LT(static_cast<double>(std::nextafter(node->box[k + 3], -inf)), hi[k]);
        }
      };
      double lo[3], hi[3];
      check(check, model->root, lo, hi);
      EXPECT_EQ(nodes, topDown ? 2 * 15 - 1 : wcollNodeCapacity(15));
    }
  }
}

TEST(WcollModel, CreationFailuresAreTraced) {
  const ListPtr list = makeList(randomMesh(4, 3.0, 3));
  errTraceSet(-9, "elsewhere", 1);
  const ListPtr empty(floatTriangleListCreate(3));
  EXPECT_EQ(wcollModelCreate(nullptr), nullptr);
  EXPECT_EQ(errTraceRecord().code, 0) << "no record for a null list";
  EXPECT_EQ(wcollModelCreate(empty.get()), nullptr);
  EXPECT_EQ(errTraceRecord().code, 0) << "no record for an empty list";
  struct Case {
    int allowed, line;
  } cases[] = {{0, 1686}, {1, 1704}};
  for (const Case& c : cases) {
    static int remaining;
    remaining = c.allowed;
    setAllocationHook([](std::size_t) { return remaining-- > 0; });
    WcollModel* m = wcollModelCreate(list.get());
    setAllocationHook(nullptr);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(errTraceRecord().code, -1);
    EXPECT_EQ(errTraceRecord().line, c.line);
    EXPECT_STREQ(errTraceRecord().file, "wcolldetect");
  }
}

// The 10,000-triangle mesh and its tree are built once for the suite: the queries only read them.
class PlacedQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixedTris_ = randomMesh(10000, 12.0, 77);
    fixedList_ = makeList(fixedTris_);
    fixed_.reset(wcollModelCreate(fixedList_.get()));
  }
  static void TearDownTestSuite() {
    fixed_.reset();
    fixedList_.reset();
    fixedTris_.clear();
  }
  void SetUp() override {
    movableTris_ = cylinder(1.0, 0.0, 3.0, 16);
    movableList_ = makeList(movableTris_);
    movable_.reset(wcollModelCreate(movableList_.get()));
    ASSERT_NE(fixed_, nullptr);
    ASSERT_NE(movable_, nullptr);
  }
  void placeMovable(std::mt19937& rng, WcollModelView* m) {
    std::uniform_real_distribution<double> where(1.0, 11.0);
    const Mat4 r = randomRotation(rng);
    wcollModelSetTranslation(m, static_cast<float>(where(rng)), static_cast<float>(where(rng)),
                             static_cast<float>(where(rng)));
    wcollModelSetRotation(m, &r);
    wcollModelRefit(m);
  }
  static inline std::vector<Triangle> fixedTris_;
  static inline ListPtr fixedList_;
  static inline ModelPtr fixed_;
  std::vector<Triangle> movableTris_;
  ListPtr movableList_;
  ModelPtr movable_;
};

TEST_F(PlacedQueries, AllPairsEqualBruteForce) {
  const unsigned seed = 2026;
  std::mt19937 rng(seed);
  int nonEmpty = 0;
  for (int trial = 0; trial < 4; ++trial) {
    placeMovable(rng, movable_.get());
    const PairSet expect = bruteForce(fixedTris_, *fixed_, movableTris_, *movable_);
    EXPECT_EQ(collideAll(*fixed_, *movable_), expect) << "seed " << seed << " trial " << trial;
    nonEmpty += !expect.empty();
  }
  EXPECT_GE(nonEmpty, 2) << "placements should hit the mesh";
}

TEST_F(PlacedQueries, FirstContactModeAndListsThatCannotGrow) {
  std::mt19937 rng(5);
  PairSet all;
  do {
    placeMovable(rng, movable_.get());
    all = collideAll(*fixed_, *movable_);
  } while (all.size() < 5);
  PairsPtr pairs(pairListCreate(4));
  pairs->count = 2;  // not cleared by the query
  EXPECT_EQ(wcollCollide(fixed_.get(), movable_.get(), 0, pairs.get()), 1);
  ASSERT_EQ(pairs->count, 3);
  EXPECT_EQ(all.count({pairs->items[2].first, pairs->items[2].second}), 1u);
  EXPECT_EQ(wcollCollide(fixed_.get(), movable_.get(), 0, nullptr), 1);
  EXPECT_EQ(wcollCollide(fixed_.get(), movable_.get(), 1, nullptr), 1);
  // A full list that cannot grow stops the query after the first contact.
  PairsPtr full(pairListCreate(3));
  full->count = 3;
  setAllocationHook([](std::size_t) { return false; });
  const int result = wcollCollide(fixed_.get(), movable_.get(), 1, full.get());
  setAllocationHook(nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(full->count, 3);
  // Far away: nothing, and the list is left as it was.
  wcollModelSetTranslation(movable_.get(), 100.f, 100.f, 100.f);
  pairs->count = 1;
  EXPECT_EQ(wcollCollide(fixed_.get(), movable_.get(), 1, pairs.get()), 0);
  EXPECT_EQ(wcollCollide(fixed_.get(), movable_.get(), 0, pairs.get()), 0);
  EXPECT_EQ(pairs->count, 1);
}

TEST_F(PlacedQueries, StaleBoxesReboundedThroughTheRotationGiveTheRefittedAnswers) {
  std::mt19937 rng(8);
  for (int trial = 0; trial < 4; ++trial) {
    placeMovable(rng, movable_.get());
    const PairSet refitted = collideAll(*fixed_, *movable_);
    // A fresh model: boxes fitted to the identity, the rotation set but not refitted.
    const ModelPtr stale(wcollModelCreate(movableList_.get()));
    wcollModelSetTranslation(stale.get(), movable_->translation[0], movable_->translation[1], movable_->translation[2]);
    wcollModelSetRotation(stale.get(), &movable_->rotation);
    EXPECT_EQ(stale->boxesCurrent, 0);
    EXPECT_EQ(collideAll(*fixed_, *stale), refitted) << "trial " << trial;
    EXPECT_EQ(collideAll(*stale, *fixed_).size(), refitted.size()) << "trial " << trial;
  }
}

// The gate before a refit: placed anywhere, also with boxes left from a refit at another rotation, a
// placement whose triangles touch the mesh is never turned away; placements out in the open are.
TEST_F(PlacedQueries, MayMeetNeverTurnsAwayATouchingPlacement) {
  const unsigned seed = 44;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> where(-8.0, 20.0);
  int touching = 0, turnedAway = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const Mat4 before = randomRotation(rng), r = randomRotation(rng);
    wcollModelSetRotation(movable_.get(), &before);
    wcollModelRefit(movable_.get());
    wcollModelSetTranslation(movable_.get(), static_cast<float>(where(rng)), static_cast<float>(where(rng)),
                             static_cast<float>(where(rng)));
    wcollModelSetRotation(movable_.get(), &r);
    const int gate = wcollMayMeet(fixed_.get(), movable_.get());
    wcollModelRefit(movable_.get());
    const bool touches = !bruteForce(fixedTris_, *fixed_, movableTris_, *movable_).empty();
    if (touches) {
      EXPECT_EQ(gate, 1) << "seed " << seed << " trial " << trial;
    }
    touching += touches;
    turnedAway += gate == 0;
  }
  EXPECT_GE(touching, 5);
  EXPECT_GE(turnedAway, 5);
  EXPECT_EQ(wcollMayMeet(nullptr, movable_.get()), 1);
  EXPECT_EQ(wcollMayMeet(fixed_.get(), nullptr), 1);
}

TEST_F(PlacedQueries, TopDownAndBottomUpTreesAgree) {
  wcollBuildSettings().topDown = 1;
  const ModelPtr topDown(wcollModelCreate(fixedList_.get()));
  wcollBuildSettings().topDown = 0;
  ASSERT_NE(topDown, nullptr);
  EXPECT_NE(topDown->root, &topDown->nodes[topDown->nodeCapacity - 1]) << "a different shape";
  std::mt19937 rng(13);
  for (int trial = 0; trial < 6; ++trial) {
    placeMovable(rng, movable_.get());
    EXPECT_EQ(collideAll(*topDown, *movable_), collideAll(*fixed_, *movable_)) << "trial " << trial;
  }
}

// The first contact, every contact in order and the bare answer of a spatially split tree are those
// of the pairwise tree over the same list, on either side of the query, on seeded placements.
TEST_F(PlacedQueries, TopDownTreesReportThePairwiseTreesContacts) {
  const ModelPtr fixedTopDown(wcollModelCreateTopDown(fixedList_.get()));
  const ModelPtr movableTopDown(wcollModelCreateTopDown(movableList_.get()));
  ASSERT_NE(fixedTopDown, nullptr);
  ASSERT_NE(movableTopDown, nullptr);
  EXPECT_EQ(fixedTopDown->topDown, 1);
  EXPECT_EQ(fixed_->topDown, 0);
  auto pairsOf = [](const WcollModelView& a, const WcollModelView& b, int all, int* result) {
    PairsPtr pairs(pairListCreate(8));
    *result = wcollCollide(&a, &b, all, pairs.get());
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < pairs->count; ++i) out.emplace_back(pairs->items[i].first, pairs->items[i].second);
    return out;
  };
  const unsigned seed = 72;
  std::mt19937 rng(seed);
  int hits = 0;
  for (int trial = 0; trial < 40; ++trial) {
    placeMovable(rng, movable_.get());
    WcollModelView placedTopDown = *movableTopDown;
    wcollModelSetTranslation(&placedTopDown, movable_->translation[0], movable_->translation[1],
                             movable_->translation[2]);
    wcollModelSetRotation(&placedTopDown, &movable_->rotation);
    wcollModelRefit(&placedTopDown);
    for (int all : {0, 1}) {
      int expectResult = 0;
      const auto expect = pairsOf(*fixed_, *movable_, all, &expectResult);
      struct Side {
        const char* what;
        const WcollModelView& a;
        const WcollModelView& b;
      };
      for (const Side& side :
           {Side{"fixed split", *fixedTopDown, *movable_}, Side{"movable split", *fixed_, placedTopDown},
            Side{"both split", *fixedTopDown, placedTopDown}}) {
        int result = -1;
        EXPECT_EQ(pairsOf(side.a, side.b, all, &result), expect)
            << side.what << " all " << all << " seed " << seed << " trial " << trial;
        EXPECT_EQ(result, expectResult) << side.what << " trial " << trial;
        EXPECT_EQ(wcollCollide(&side.a, &side.b, all, nullptr), expectResult) << side.what << " trial " << trial;
      }
      hits += all == 1 && expect.size() > 1;
    }
  }
  EXPECT_GE(hits, 10) << "placements should meet the mesh in several triangles";
}

TEST_F(PlacedQueries, OneThreadAndEightGiveTheSamePairs) {
  const int placements = 24;
  std::vector<Mat4> rotations;
  std::vector<std::array<float, 3>> translations;
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> where(1.0, 11.0);
  for (int i = 0; i < placements; ++i) {
    rotations.push_back(randomRotation(rng));
    translations.push_back(
        {static_cast<float>(where(rng)), static_cast<float>(where(rng)), static_cast<float>(where(rng))});
  }
  std::vector<PairSet> serial(placements), parallel(placements);
  auto run = [&](WcollModel* own, int i, std::vector<PairSet>& out) {
    const auto k = static_cast<std::size_t>(i);
    wcollModelSetTranslation(own, translations[k][0], translations[k][1], translations[k][2]);
    wcollModelSetRotation(own, &rotations[k]);
    wcollModelRefit(own);
    PairsPtr pairs(pairListCreate(8));
    wcollCollide(fixed_.get(), own, 1, pairs.get());
    for (int p = 0; p < pairs->count; ++p)
      out[k].insert(
          {pairs->items[static_cast<std::size_t>(p)].first, pairs->items[static_cast<std::size_t>(p)].second});
  };
  for (int i = 0; i < placements; ++i) run(movable_.get(), i, serial);
#pragma omp parallel num_threads(8)
  {
    // Each thread places its own movable model against the one shared fixed tree.
    const ModelPtr own(wcollModelCreate(movableList_.get()));
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < placements; ++i) run(own.get(), i, parallel);
  }
  EXPECT_EQ(serial, parallel);
}

// A large top-down tree is built by tasks: whether by one thread, by a team of its own or by the team
// it runs in, it is the same tree, node for node, and a sound one (every triangle in one leaf whose box
// holds it; every inner box the union of its children's; every inner node's first leaf the smallest
// below it). Repeated triangles give equal centroids, whose order rests on the tie-break alone.
TEST(WcollModel, TopDownTreeIsTheSameWhateverTheThreads) {
  std::vector<Triangle> tris = randomMesh(30000, 40.0, 5);
  for (int i = 0; i < 3000; ++i) tris.push_back(tris[static_cast<std::size_t>(7 * i)]);
  const ListPtr list = makeList(tris);
  const int n = list->count;
  // A node as indices, so that trees in different arrays compare.
  using Flat = std::vector<std::array<float, 9>>;
  auto flatten = [](const WcollModel& m) {
    Flat out;
    for (int i = 0; i < 2 * m.tris->count - 1; ++i) {
      const WcollNode& node = m.nodes[i];
      const auto index = [&](const WcollNode* p) { return p ? static_cast<float>(p - m.nodes) : -1.0f; };
      out.push_back({index(node.left), index(node.right), static_cast<float>(node.triangle), node.box[0], node.box[1],
                     node.box[2], node.box[3], node.box[4], node.box[5]});
    }
    return out;
  };
  const int threadsBefore = omp_get_max_threads();
  omp_set_num_threads(1);
  const ModelPtr serial(wcollModelCreateTopDown(list.get()));
  omp_set_num_threads(6);
  const ModelPtr ownTeam(wcollModelCreateTopDown(list.get()));
  ModelPtr inTeam;
#pragma omp parallel num_threads(6)
#pragma omp single
  inTeam.reset(wcollModelCreateTopDown(list.get()));
  omp_set_num_threads(threadsBefore);
  ASSERT_NE(serial, nullptr);
  ASSERT_NE(ownTeam, nullptr);
  ASSERT_NE(inTeam, nullptr);
  EXPECT_EQ(serial->root, &serial->nodes[0]);
  const Flat expect = flatten(*serial);
  EXPECT_TRUE(flatten(*ownTeam) == expect) << "a team of its own";
  EXPECT_TRUE(flatten(*inTeam) == expect) << "the team it runs in";

  std::vector<int> seen(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < 2 * n - 1; ++i) {
    const WcollNode& node = serial->nodes[i];
    if (!node.left) {
      ASSERT_EQ(node.right, nullptr) << "node " << i;
      ASSERT_TRUE(node.triangle >= 0 && node.triangle < n) << "node " << i;
      ++seen[static_cast<std::size_t>(node.triangle)];
      const Triangle& t = tris[static_cast<std::size_t>(node.triangle)];
      for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) {
          EXPECT_LE(node.box[c], t[static_cast<std::size_t>(3 * v + c)]) << "leaf " << i;
          EXPECT_GE(node.box[c + 3], t[static_cast<std::size_t>(3 * v + c)]) << "leaf " << i;
        }
      continue;
    }
    ASSERT_NE(node.right, nullptr) << "node " << i;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(node.box[c], std::min(node.left->box[c], node.right->box[c])) << "node " << i;
      EXPECT_EQ(node.box[c + 3], std::max(node.left->box[c + 3], node.right->box[c + 3])) << "node " << i;
    }
    EXPECT_EQ(node.triangle, std::min(node.left->triangle, node.right->triangle)) << "node " << i;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n) << "every triangle in exactly one leaf";
}

// Every node of a top-down tree as bits (children as indices), so that trees in different arrays compare
// and NaN boxes compare equal to themselves.
std::vector<std::array<std::uint32_t, 9>> topDownNodes(const WcollModel& m) {
  std::vector<std::array<std::uint32_t, 9>> out;
  for (int i = 0; i < 2 * m.tris->count - 1; ++i) {
    const WcollNode& node = m.nodes[i];
    const auto index = [&](const WcollNode* p) { return p ? static_cast<std::uint32_t>(p - m.nodes) : ~0u; };
    std::array<std::uint32_t, 9> flat{index(node.left), index(node.right), static_cast<std::uint32_t>(node.triangle)};
    std::memcpy(flat.data() + 3, node.box, sizeof node.box);
    out.push_back(flat);
  }
  return out;
}

// Large ranges are split by the team (their centroid box and their median in pieces): alone, in a running
// team and in a region of one, at 1 and 6 threads, the tree is the one of the one-thread build, node by
// node. The split's order is total (centroid, then triangle), so the items on each side of every split are
// fixed whatever selection runs; the inputs press on its ties, on centroids without a value, and on a
// sample of the range that lies far from its median.
TEST(WcollModel, TopDownTreeSplitInPiecesIsTheOneThreadTree) {
  constexpr int kPeriod = 80;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Input {
    const char* name;
    std::vector<Triangle> tris;
  };
  std::vector<Input> inputs;
  inputs.push_back({"random", randomMesh(40000, 60.0, 11)});
  {
    // Five shapes about three centres, over and over: ties on every axis.
    const std::vector<Triangle> base = randomMesh(5, 2.0, 12);
    std::vector<Triangle> tris;
    for (int i = 0; i < 24000; ++i) {
      Triangle t = base[static_cast<std::size_t>(i % 5)];
      const float shift = static_cast<float>(i % 3) * 4.0f;
      for (int v = 0; v < 3; ++v) t[static_cast<std::size_t>(3 * v)] += shift;
      tris.push_back(t);
    }
    inputs.push_back({"equal centroids", tris});
  }
  {
    std::vector<Triangle> tris = randomMesh(30000, 60.0, 13);
    for (std::size_t i = 0; i < tris.size(); i += 3) tris[i][(i / 3) % 9] = nan;
    inputs.push_back({"NaN centroids", tris});
  }
  {
    // Every kPeriod-th triangle, from the middle of the first period on, far out along the widest axis.
    std::vector<Triangle> tris = randomMesh(255 * kPeriod, 60.0, 14);
    for (std::size_t i = kPeriod / 2; i < tris.size(); i += kPeriod)
      for (int v = 0; v < 3; ++v) tris[i][static_cast<std::size_t>(3 * v)] += 1000.0f + static_cast<float>(i);
    inputs.push_back({"periodic outliers", tris});
  }
  const int threadsBefore = omp_get_max_threads();
  for (const Input& input : inputs) {
    const ListPtr list = makeList(input.tris);
    omp_set_num_threads(1);
    const ModelPtr serial(wcollModelCreateTopDown(list.get()));
    ASSERT_NE(serial, nullptr) << input.name;
    const auto expect = topDownNodes(*serial);
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        omp_set_num_threads(threads);
        ModelPtr model;
        test::runAt(where, [&] { model.reset(wcollModelCreateTopDown(list.get())); });
        omp_set_num_threads(threadsBefore);
        ASSERT_NE(model, nullptr) << input.name;
        EXPECT_EQ(model->root, &model->nodes[0]);
        EXPECT_TRUE(topDownNodes(*model) == expect)
            << input.name << ", " << threads << " threads, " << test::teamPlaceName(where);
      }
  }
  omp_set_num_threads(threadsBefore);
}

// Boxes are rounded outward: two triangles that touch exactly at a coordinate that is
// not a float are still found. Round to nearest puts the fixed top at 1 and the movable
// bottom at 1 + 2^-23 here, and the contact is lost.
TEST(WcollCollide, TouchAtACoordinateBetweenFloatsIsFound) {
  const ListPtr below = makeList({{0, 0, 1, 1, 0, 1, 0, 1, 1}});
  const ListPtr above = makeList({{0.2f, 0.2f, 1, 0.4f, 0.2f, 2, 0.2f, 0.4f, 2}});
  const ModelPtr fixed(wcollModelCreate(below.get()));
  const ModelPtr movable(wcollModelCreate(above.get()));
  Mat4 shiftFixed, shiftMovable;
  mat4Identity(shiftFixed);
  mat4Identity(shiftMovable);
  shiftFixed.at(3, 2) = std::ldexp(1.0, -24) - std::ldexp(1.0, -30);
  shiftMovable.at(3, 2) = std::ldexp(1.0, -24) + std::ldexp(1.0, -30);
  wcollModelSetRotation(fixed.get(), &shiftFixed);
  wcollModelRefit(fixed.get());
  wcollModelSetTranslation(movable.get(), 0, 0, -std::ldexp(1.0f, -29));
  wcollModelSetRotation(movable.get(), &shiftMovable);
  wcollModelRefit(movable.get());
  // Independent check that the placed triangles do touch (the lowest vertex lies on the face).
  double p[9], q[9];
  place({0, 0, 1, 1, 0, 1, 0, 1, 1}, shiftFixed, fixed->translation, p);
  place({0.2f, 0.2f, 1, 0.4f, 0.2f, 2, 0.2f, 0.4f, 2}, shiftMovable, movable->translation, q);
  ASSERT_EQ(q[2], p[2]);
  ASSERT_EQ(triTriIntersect(p, q), 1);
  EXPECT_EQ(collideAll(*fixed, *movable), (PairSet{{0, 0}}));
  EXPECT_EQ(collideAll(*movable, *fixed), (PairSet{{0, 0}}));
}

// The gate bounds the movable model's own box through its rotation, rounds that outward to floats, adds
// the translation and rounds outward again. The rotation stretches x by 1 + 2^-26, so the rotated x bounds
// 1 + 2^-26 and 2 + 2^-25 are no floats, and each shift carries one side across a float: the placed box
// ends on the float the two steps give (a fixed box ending there meets it, one a float farther off does
// not); rounding only the sum, or rounding to nearest, would end it a float further in.
TEST(WcollMayMeet, RotatedBoundIsRoundedOutwardBeforeTheTranslation) {
  struct Case {
    const char* name;
    float shift;      // translation in x
    float fixedX[2];  // the fixed triangle's x extent
    int meets;
  } cases[] = {
      {"low side on its bound", 0x1p-23f - 0x1p-27f, {0.0f, 1.0f}, 1},
      {"low side a float off", 0x1p-23f - 0x1p-27f, {0.0f, 0x1.fffffep-1f}, 0},
      {"high side on its bound", 0x1p-26f - 0x1p-22f, {0x1.000002p+1f, 3.0f}, 1},
      {"high side a float off", 0x1p-26f - 0x1p-22f, {0x1.000004p+1f, 3.0f}, 0},
  };
  const ListPtr movableList = makeList({{1, 0, 0, 2, 0, 0, 1.5f, 1, 0}});
  const ModelPtr movable(wcollModelCreate(movableList.get()));
  ASSERT_NE(movable, nullptr);
  Mat4 stretch;
  mat4Identity(stretch);
  stretch.at(0, 0) = 1.0 + 0x1p-26;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ListPtr fixedList = makeList({{c.fixedX[0], -1, -1, c.fixedX[1], 2, 0, c.fixedX[0], 2, 1}});
    const ModelPtr fixed(wcollModelCreate(fixedList.get()));
    ASSERT_NE(fixed, nullptr);
    wcollModelSetTranslation(movable.get(), c.shift, 0, 0);
    wcollModelSetRotation(movable.get(), &stretch);
    EXPECT_EQ(wcollMayMeet(fixed.get(), movable.get()), c.meets);
  }
}

// A cylinder of n strips against a plane: free wherever the exact cylinder clears it, in
// contact wherever it reaches deeper than the faceting band r (1 - cos(pi / n)).
TEST(WcollCollide, FacetedCylinderAgainstAPlaneFollowsTheClosedForm) {
  const double r = 2.0, h = 5.0;
  const int strips = 24;
  const ListPtr tool = makeList(cylinder(r, 0.0, h, strips));
  const ListPtr floor = makeList({{-50, -50, 0, 50, -50, 0, 0, 50, 0}});
  const ModelPtr plane(wcollModelCreate(floor.get()));
  const ModelPtr cyl(wcollModelCreate(tool.get()));
  const double band = r * (1 - std::cos(kPi / strips));
  for (int tiltStep = 0; tiltStep <= 6; ++tiltStep) {
    const double tilt = tiltStep * kPi / 12;  // axis tilted about x by 0 .. 90 degrees
    Mat4 rot;
    mat4Rotation(1, tilt, rot);
    // Lowest point of the exact cylinder above its placed origin: min over the base and top rims.
    const double lowest = std::min(-r * std::sin(tilt), h * std::cos(tilt) - r * std::sin(tilt));
    for (double clearance : {0.05, 0.001, -band - 0.001, -band - 0.05, -0.5}) {
      const double z = clearance - lowest;
      wcollModelSetTranslation(cyl.get(), 0, 0, static_cast<float>(z));
      wcollModelSetRotation(cyl.get(), &rot);
      wcollModelRefit(cyl.get());
      EXPECT_EQ(wcollCollide(plane.get(), cyl.get(), 0, nullptr), clearance > 0 ? 0 : 1)
          << "tilt " << tiltStep * 15 << " clearance " << clearance;
    }
  }
}

}  // namespace
}  // namespace kx
