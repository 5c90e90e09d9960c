// Two files loaded into one model: the second's failure, its z shift, reads side by side, and the first
// file kept for one later load.
#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "tests/collision/facet_loader_test_support.h"
#include "tests/collision/facet_test_files.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using namespace facet_test;

TEST_F(FacetLoaderTest, PairKeepsTheFirstFileWhenTheSecondFails) {
  const std::vector<TriangleCorners> tris = sampleTriangles(6);
  const std::vector<TriangleCorners> first(tris.begin(), tris.begin() + 4), second(tris.begin() + 4, tris.end());
  const std::string one = write("one.bin", testing::binaryFacetFile(1, testing::asQuads(first)));
  const std::string two = write("two.stl", testing::asciiStl(second));
  const std::string both = write("both.tqd", testing::polyhedronFile(tris));
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    SCOPED_TRACE(kind);
    clearMessages();
    Model pair(kind), single(kind);
    ASSERT_EQ(facetModelLoadPair(&pair.m, one.c_str(), two.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelLoad(&single.m, both.c_str()), kFacetLoadOk);
    ASSERT_EQ(pair.count(), single.count());
    for (std::int32_t i = 0; i < pair.count(); ++i) EXPECT_EQ(cyclic(pair.facet(i)), cyclic(single.facet(i))) << i;
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(pair.m.boxMin[a], single.m.boxMin[a]);
      EXPECT_EQ(pair.m.boxMax[a], single.m.boxMax[a]);
    }
    EXPECT_TRUE(messages().empty());

    Model kept(kind);
    const std::string missing = (dir_.path / "missing.stl").string();
    EXPECT_EQ(facetModelLoadPair(&kept.m, one.c_str(), missing.c_str()), kFacetLoadNoFile);
    EXPECT_EQ(kept.count(), 4);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "333," + missing);
    clearMessages();
    Model failed(kind);
    EXPECT_EQ(facetModelLoadPair(&failed.m, missing.c_str(), one.c_str()), kFacetLoadNoFile);
    EXPECT_EQ(failed.count(), 0);
  }
}

// A z shift moves the second file's facets; the merged box holds them without a prepare step.
TEST_F(FacetLoaderTest, PairWithZShiftBoxesEveryFacet) {
  const std::string box = std::string(KX_TEST_DATA_DIR) + "/fuzz/pair-zshift-quad-box.tqd";
  struct ShiftReset {
    ~ShiftReset() { facetLoaderSetPairZShift(0.0); }
  } reset;
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    for (double dz : {7.5, -3.0}) {
      SCOPED_TRACE(std::string(kind == kFacetModelTriangles ? "triangles" : "quads") + " dz " + std::to_string(dz));
      facetLoaderSetPairZShift(dz);
      Model pair(kind);
      ASSERT_EQ(facetModelLoadPair(&pair.m, box.c_str(), box.c_str()), kFacetLoadOk);
      ASSERT_GT(pair.count(), 0);
      Corner lo = pair.facet(0)[0], hi = lo;
      for (std::int32_t i = 0; i < pair.count(); ++i)
        for (const Corner& c : pair.facet(i))
          for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
          }
      // The file is a flat square at z = 0: the pair spans 0 and dz.
      EXPECT_EQ(lo[2], std::min(0.0, dz));
      EXPECT_EQ(hi[2], std::max(0.0, dz));
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(pair.m.boxMin[a], lo[a]) << a;
        EXPECT_EQ(pair.m.boxMax[a], hi[a]) << a;
      }
    }
  }
}

// Two binary facet files of one format as a pair, large enough for their reads to overlap if they ran
// side by side: each read whole, as one file holding both.
TEST_F(FacetLoaderTest, PairOfTwoBinaryFilesOfOneFormat) {
  const std::vector<TriangleCorners> a = randomTriangles(41, 4000, 0.0), b = randomTriangles(42, 3000, 50.0);
  std::vector<TriangleCorners> both = a;
  both.insert(both.end(), b.begin(), b.end());
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    const std::string one = write("one.bin", testing::binaryFacetFile(format, testing::asQuads(a)));
    const std::string two = write("two.bin", testing::binaryFacetFile(format, testing::asQuads(b)));
    const std::string single = write("ab.bin", testing::binaryFacetFile(format, testing::asQuads(both)));
    Model pair(kFacetModelTriangles), whole(kFacetModelTriangles);
    ASSERT_EQ(facetModelLoadPair(&pair.m, one.c_str(), two.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelLoad(&whole.m, single.c_str()), kFacetLoadOk);
    expectSameFacets(pair, whole);
  }
}

// The pair load keeps its first file for one later load of that file, which then gives what reading it
// would have given, even when the file has changed since (which shows that it was not read). Only a
// triangle pair keeps, only for the armed name, only once, and nothing after the end.
TEST_F(FacetLoaderTest, PairHandsItsFirstFileToOneLaterLoad) {
  const std::string other =
      write("other.bin", testing::binaryFacetFile(2, testing::asQuads(randomTriangles(5, 30, 90.0))));
  const std::vector<TriangleCorners> before = randomTriangles(3, 70, 0.0), after = randomTriangles(4, 50, 0.0);
  struct Case {
    const char* name;
    const char* file;  // the pair's first file
    std::int32_t pairKind;
    const char* armed;  // the name the reuse is armed for; null: the first file
    bool ended;         // the reuse ended before the later loads
    bool taken;         // the first later load gives the file as the pair read it
  };
  const Case cases[] = {
      {"STL", "part.stl", kFacetModelTriangles, nullptr, false, true},
      {"binary", "part.3df", kFacetModelTriangles, nullptr, false, true},
      {"polyhedron keeps nothing", "part.tqd", kFacetModelTriangles, nullptr, false, false},
      {"quads keep nothing", "part.stl", kFacetModelQuads, nullptr, false, false},
      {"another name", "part.stl", kFacetModelTriangles, "elsewhere.stl", false, false},
      {"ended", "part.stl", kFacetModelTriangles, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Format* format = nullptr;
    for (const Format& f : kFormats)
      if (std::string(f.file) == c.file) format = &f;
    ASSERT_NE(format, nullptr);
    const std::string part = (dir_.path / c.file).string();
    Model changed(kFacetModelTriangles), asRead(kFacetModelTriangles);
    write(c.file, format->bytes(after));
    ASSERT_EQ(facetModelLoad(&changed.m, part.c_str()), kFacetLoadOk);
    write(c.file, format->bytes(before));
    ASSERT_EQ(facetModelLoad(&asRead.m, part.c_str()), kFacetLoadOk);
    FacetLoadReuse reuse(c.armed ? c.armed : part.c_str());
    Model pair(c.pairKind);
    ASSERT_EQ(facetModelLoadPair(&pair.m, part.c_str(), other.c_str()), kFacetLoadOk);
    write(c.file, format->bytes(after));
    if (c.ended) reuse.end();
    Model otherLoad(kFacetModelTriangles), first(kFacetModelTriangles), second(kFacetModelTriangles);
    ASSERT_EQ(facetModelLoad(&otherLoad.m, other.c_str()), kFacetLoadOk);
    EXPECT_EQ(otherLoad.count(), 30);
    ASSERT_EQ(facetModelLoad(&first.m, part.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelLoad(&second.m, part.c_str()), kFacetLoadOk);
    expectSameFacets(first, c.taken ? asRead : changed);
    expectSameFacets(second, changed);
  }
}

// Two binary facet files as a pair, read side by side in every team, give what loading one after the
// other and merging gives; the first failure in file order is the one reported, and a failed second file
// leaves the first file's facets.
TEST_F(FacetLoaderTest, BinaryPairSideBySideEqualsOneAfterTheOther) {
  std::string bad = testing::binaryFacetFile(2, mixedQuads(23, 5000));
  const double inf = std::numeric_limits<double>::infinity();
  std::memcpy(&bad[1300 + 98 * 2600 + 2], &inf, sizeof inf);
  const std::string a = write("a.bin", testing::binaryFacetFile(1, mixedQuads(21, 5000)));
  const std::string b = write("b.3df", testing::binaryFacetFile(2, mixedQuads(22, 4500)));
  const std::string small = write("s.bin", testing::binaryFacetFile(2, mixedQuads(24, 5)));
  const std::string broken = write("bad.3df", bad);
  const std::string missing = (dir_.path / "missing.bin").string();
  struct Case {
    const std::string *first, *second;
    std::int32_t result;
    bool firstKept;  // after a failed second file
  };
  const Case cases[] = {
      {&a, &b, kFacetLoadOk, false},
      {&small, &a, kFacetLoadOk, false},
      {&a, &a, kFacetLoadOk, false},
      {&broken, &a, kFacetLoadFormat, false},
      {&broken, &missing, kFacetLoadFormat, false},
      {&a, &broken, kFacetLoadFormat, true},
      {&missing, &broken, kFacetLoadNoFile, false},
  };
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.first + " + " + *c.second);
    Model expected(kFacetModelTriangles), second(kFacetModelTriangles);
    if (c.result == kFacetLoadOk) {
      ASSERT_EQ(facetModelLoad(&expected.m, c.first->c_str()), kFacetLoadOk);
      ASSERT_EQ(facetModelLoad(&second.m, c.second->c_str()), kFacetLoadOk);
      ASSERT_EQ(facetModelMerge(&expected.m, &second.m), 0);
    } else if (c.firstKept) {
      ASSERT_EQ(facetModelLoad(&expected.m, c.first->c_str()), kFacetLoadOk);
    }
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where));
        omp_set_num_threads(threads);
        clearMessages();
        Model pair(kFacetModelTriangles);
        int r = -9;
        test::runAt(where, [&] { r = facetModelLoadPair(&pair.m, c.first->c_str(), c.second->c_str()); });
        ASSERT_EQ(r, c.result);
        if (r == kFacetLoadOk || c.firstKept) {
          EXPECT_EQ(facetsDiffering(pair, expected), 0);
        } else {
          EXPECT_EQ(pair.count(), 0);
        }
        EXPECT_EQ(messages().size(), c.firstKept ? 1u : 0u);
      }
  }
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace kx
