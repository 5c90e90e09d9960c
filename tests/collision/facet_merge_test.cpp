// Two models merged: the order of a stable sort of both by falling top z, every box from the corners, in
// every team.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_order.h"
#include "tests/collision/facet_loader_test_support.h"
#include "tests/collision/facet_test_files.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using namespace facet_test;

// The second file holds a's triangles followed by b's, so a merge of the two loads has to match
// one load of both: the same facets in the same order, the same per-facet bounds and the same
// model box, for triangle models and for quad models alike.
TEST_F(FacetLoaderTest, MergeEqualsOneFileHoldingBoth) {
  const std::vector<TriangleCorners> a = randomTriangles(7, 60, 0.0), b = randomTriangles(8, 40, 50.0);
  std::vector<TriangleCorners> both = a;
  both.insert(both.end(), b.begin(), b.end());
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    Model merged(kind), other(kind), single(kind);
    ASSERT_EQ(facetModelLoad(&merged.m, write("a.bin", testing::binaryFacetFile(2, testing::asQuads(a))).c_str()), 0);
    ASSERT_EQ(facetModelLoad(&other.m, write("b.bin", testing::binaryFacetFile(2, testing::asQuads(b))).c_str()), 0);
    ASSERT_EQ(facetModelLoad(&single.m, write("ab.bin", testing::binaryFacetFile(2, testing::asQuads(both))).c_str()),
              0);
    ASSERT_EQ(facetModelMerge(&merged.m, &other.m), 0);
    ASSERT_EQ(merged.count(), single.count());
    for (std::int32_t i = 0; i < merged.count(); ++i) EXPECT_EQ(merged.facet(i), single.facet(i)) << i;
    // facetMin and facetMax hold three values per facet (x, y, z), hence the bound of 3 * count.
    for (int k = 0; k < 3 * merged.count(); ++k) {
      EXPECT_EQ(merged.m.facetMin[k], single.m.facetMin[k]);
      EXPECT_EQ(merged.m.facetMax[k], single.m.facetMax[k]);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(merged.m.boxMin[k], single.m.boxMin[k]);
      EXPECT_EQ(merged.m.boxMax[k], single.m.boxMax[k]);
    }
  }
}

// Two triangle models merged: the triangles of both in the order of a stable sort of the first then the
// second by falling top z, every box from the corners; whether the inputs come sorted or not.
struct MergeCase {
  const char* name;
  // a is loaded as the merge target and b as the model merged into it.
  std::vector<TriangleCorners> a, b;
  bool flipFirst;  // the first model turned upside down in memory after its load: no longer sorted
};

TEST_F(FacetLoaderTest, MergeOrdersAsAStableSortOfBoth) {
  const std::vector<TriangleCorners> r = randomTriangles(11, 50, 0.0);
  std::vector<TriangleCorners> moved = r;  // the same tops beside the first: every key ties across models
  // Only x moves, so each triangle of moved ties on its top with its source in r, and the stable
  // order must put the r copy first.
  for (TriangleCorners& t : moved)
    for (Corner& c : t) c[0] += 200.0;
  const MergeCase cases[] = {
      {"distinct tops", r, randomTriangles(12, 30, 50.0), false},
      {"tied tops", r, moved, false},
      {"unsorted first", r, moved, true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model merged(kFacetModelTriangles), other(kFacetModelTriangles);
    ASSERT_EQ(facetModelLoad(&merged.m, write("a.stl", testing::binaryStl(c.a)).c_str()), 0);
    ASSERT_EQ(facetModelLoad(&other.m, write("b.stl", testing::binaryStl(c.b)).c_str()), 0);
    // Negating every z turns the first model's height order around after the load sorted it, so
    // the merge gets a target that is out of order.
    if (c.flipFirst)
      for (std::int32_t i = 0; i < merged.count(); ++i)
        for (int v = 0; v < 3; ++v) merged.m.mesh->items[static_cast<std::size_t>(i)][3 * v + 2] *= -1.0;
    // Built from the records as they are in memory after any flip: the first model's triangles,
    // then the other's, stable-sorted by falling top z.
    std::vector<Triangle9> expected;
    for (const Model* m : {&merged, &other})
      for (std::int32_t i = 0; i < m->count(); ++i) expected.push_back(m->m.mesh->items[static_cast<std::size_t>(i)]);
    // The top is the largest z of the three corners, held at indices 2, 5 and 8.
    auto top = [](const Triangle9& t) { return std::max({t[2], t[5], t[8]}); };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Triangle9& x, const Triangle9& y) { return top(x) > top(y); });

    ASSERT_EQ(facetModelMerge(&merged.m, &other.m), 0);
    ASSERT_EQ(merged.count(), static_cast<std::int32_t>(expected.size()));
    // lo and hi start at kInf and -kInf and take in each facet's bounds, giving the box that
    // boxMin and boxMax must equal.
    Corner lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    for (std::int32_t i = 0; i < merged.count(); ++i) {
      const Triangle9& t = merged.m.mesh->items[static_cast<std::size_t>(i)];
      EXPECT_EQ(t, expected[static_cast<std::size_t>(i)]) << i;
      for (int a = 0; a < 3; ++a) {
        // For axis a, the corners' values are t[a], t[3+a] and t[6+a]; a = 2 reads the three z
        // values.
        const double fmin = std::min({t[a], t[3 + a], t[6 + a]}), fmax = std::max({t[a], t[3 + a], t[6 + a]});
        EXPECT_EQ(merged.m.facetMin[3 * i + a], fmin) << i;
        EXPECT_EQ(merged.m.facetMax[3 * i + a], fmax) << i;
        lo[static_cast<std::size_t>(a)] = std::min(lo[static_cast<std::size_t>(a)], fmin);
        hi[static_cast<std::size_t>(a)] = std::max(hi[static_cast<std::size_t>(a)], fmax);
      }
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(merged.m.boxMin[a], lo[static_cast<std::size_t>(a)]);
      EXPECT_EQ(merged.m.boxMax[a], hi[static_cast<std::size_t>(a)]);
    }
  }
}

// A target sorted but for one pair of neighbours, wherever the pair lies (the ends, the middle, where
// a team's pieces meet), is merged as a stable sort of both, in every team.
TEST_F(FacetLoaderTest, MergeSeesAnOrderBrokenAnywhere) {
  const std::string a = write("a.stl", testing::binaryStl(randomTriangles(71, 20000, 0.0)));
  const std::string b = write("b.stl", testing::binaryStl(randomTriangles(72, 7, 30.0)));
  Model loaded(kFacetModelTriangles), other(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&loaded.m, a.c_str()), 0);
  ASSERT_EQ(facetModelLoad(&other.m, b.c_str()), 0);
  const std::int32_t n = loaded.count();
  auto top = [](const Triangle9& t) { return std::max({t[2], t[5], t[8]}); };
  const int saved = omp_get_max_threads();
  // The broken pair sits at the start, near 5/12, in the middle, near 11/12 and at the end; for n
  // = 20000 that is 1, 8333, 10000, 18333 and 19999.
  for (const std::int32_t k : {1, n * 5 / 12, n / 2, n * 11 / 12, n - 1}) {
    Model broken(kFacetModelTriangles);
    // Each k gets a fresh copy of the sorted load, so a swap made for one k never carries over to
    // the next.
    ASSERT_EQ(facetModelCopyFacets(&broken.m, &loaded.m), 0);
    auto& items = broken.m.mesh->items;
    // A strict drop means the swap really breaks the order; swapping two tied tops would leave the
    // target still sorted by key.
    ASSERT_GT(top(items[static_cast<std::size_t>(k - 1)]), top(items[static_cast<std::size_t>(k)]));
    std::swap(items[static_cast<std::size_t>(k - 1)], items[static_cast<std::size_t>(k)]);
    // The expected order starts from the broken target, so the merge must also put the swapped
    // pair back, not only interleave the other model.
    std::vector<Triangle9> expected(items.get(), items.get() + n);
    expected.insert(expected.end(), other.m.mesh->items.get(), other.m.mesh->items.get() + other.count());
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Triangle9& x, const Triangle9& y) { return top(x) > top(y); });
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(threads) + " threads, " + test::teamPlaceName(where));
        omp_set_num_threads(threads);
        Model merged(kFacetModelTriangles);
        // The merge changes its target, so every thread count and team place starts from its own
        // copy of broken.
        ASSERT_EQ(facetModelCopyFacets(&merged.m, &broken.m), 0);
        // A lambda that never ran leaves r at -9 and fails the check that follows.
        int r = -9;
        test::runAt(where, [&] { r = facetModelMerge(&merged.m, &other.m); });
        ASSERT_EQ(r, 0);
        ASSERT_EQ(merged.count(), static_cast<std::int32_t>(expected.size()));
        int wrong = 0;
        for (std::int32_t i = 0; i < merged.count(); ++i)
          wrong += merged.m.mesh->items[static_cast<std::size_t>(i)] != expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(wrong, 0);
      }
  }
  // Puts back the thread count seen at the start, which omp_set_num_threads changed for the rest
  // of the program.
  omp_set_num_threads(saved);
}

// Enough triangles that the merge runs in pieces, their tops on a coarse ladder so that keys tie within
// and across the two models: the order of a stable sort, every box from the corners, at one thread and
// at six, alone and inside a running team.
TEST_F(FacetLoaderTest, SplitMergeEqualsAStableSortInEveryTeam) {
  // Rounding each z to a whole number puts many tops on the same rung, so keys tie within each
  // model and across the two.
  auto ladder = [](unsigned seed, int n, double dx) {
    std::vector<TriangleCorners> tris = randomTriangles(seed, n, dx);
    for (TriangleCorners& t : tris)
      for (Corner& c : t) c[2] = std::round(c[2]);
    return tris;
  };
  const std::string a = write("la.stl", testing::binaryStl(ladder(31, 30000, 0.0)));
  const std::string b = write("lb.stl", testing::binaryStl(ladder(32, 21000, 40.0)));
  std::vector<Triangle9> expected;
  {
    // ma and mb exist only to build the expected order and go out of scope before the merges.
    Model ma(kFacetModelTriangles), mb(kFacetModelTriangles);
    ASSERT_EQ(facetModelLoad(&ma.m, a.c_str()), 0);
    ASSERT_EQ(facetModelLoad(&mb.m, b.c_str()), 0);
    for (const Model* m : {&ma, &mb})
      for (std::int32_t i = 0; i < m->count(); ++i) expected.push_back(m->m.mesh->items[static_cast<std::size_t>(i)]);
    std::stable_sort(expected.begin(), expected.end(), [](const Triangle9& x, const Triangle9& y) {
      // The library's own key on the nine raw doubles sets the expected order, not the local max
      // used in the other tests.
      return sortKeyTopZ(x.data()) > sortKeyTopZ(y.data());
    });
  }
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 6})
    for (const bool inTeam : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (inTeam ? " threads in a team" : " threads"));
      omp_set_num_threads(threads);
      Model merged(kFacetModelTriangles), other(kFacetModelTriangles);
      ASSERT_EQ(facetModelLoad(&merged.m, a.c_str()), 0);
      ASSERT_EQ(facetModelLoad(&other.m, b.c_str()), 0);
      int r = -9;
      // With inTeam, one thread of an already running parallel region makes the call, so the merge
      // starts inside an active team.
      if (inTeam) {
#pragma omp parallel
#pragma omp single
        r = facetModelMerge(&merged.m, &other.m);
      } else {
        r = facetModelMerge(&merged.m, &other.m);
      }
      ASSERT_EQ(r, 0);
      ASSERT_EQ(merged.count(), static_cast<std::int32_t>(expected.size()));
      Corner lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
      int wrong = 0;
      for (std::int32_t i = 0; i < merged.count(); ++i) {
        const Triangle9& t = merged.m.mesh->items[static_cast<std::size_t>(i)];
        wrong += t != expected[static_cast<std::size_t>(i)];
        for (int c = 0; c < 3; ++c) {
          const double fmin = std::min({t[c], t[3 + c], t[6 + c]}), fmax = std::max({t[c], t[3 + c], t[6 + c]});
          // Adds one for every facet and axis whose stored min or max differs from its corners.
          wrong += merged.m.facetMin[3 * i + c] != fmin || merged.m.facetMax[3 * i + c] != fmax;
          lo[static_cast<std::size_t>(c)] = std::min(lo[static_cast<std::size_t>(c)], fmin);
          hi[static_cast<std::size_t>(c)] = std::max(hi[static_cast<std::size_t>(c)], fmax);
        }
      }
      EXPECT_EQ(wrong, 0);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(merged.m.boxMin[c], lo[static_cast<std::size_t>(c)]);
        EXPECT_EQ(merged.m.boxMax[c], hi[static_cast<std::size_t>(c)]);
        // The mesh keeps a box of its own, which must match the corners as the model's box does.
        EXPECT_EQ(merged.m.mesh->boxMin[c], lo[static_cast<std::size_t>(c)]);
        EXPECT_EQ(merged.m.mesh->boxMax[c], hi[static_cast<std::size_t>(c)]);
      }
    }
  // Puts back the thread count seen at the start.
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace kx
