/*
 * Checks that the facet loader turns every supported facet file into the same facets, boxes and
 * refusals, however and wherever it runs. Each test writes bytes into a scratch file through the
 * fixture's write, loads them with facetModelLoad or facetModelLoadProfileFile into a Model, and
 * compares the result with a reference Model or with the input corners. The tests that place
 * facets first set a tool frame and call updateFrameMatrices, so every load in them uses that
 * frame. The tests that vary the OpenMP thread count save it first and restore it at the end.
 * Mirror state is created before a load and freed right after it, so no other load sees it.
 */
#include "collision/facet_loader.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/facet_file.h"
#include "collision/facet_grid.h"
#include "collision/facet_order.h"
#include "geom/alloc_hook.h"
#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "tests/collision/facet_loader_test_support.h"
#include "tests/collision/facet_test_files.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using namespace facet_test;

// The loader must choose its reader from the name alone, so each case writes the content its name
// calls for; a load of three facets shows the right reader was taken. The cases show that matching
// ignores case ("a.STL", "a.TQD") and that a longer extension ("a.stlx") or a bare "stl" does not
// match.
TEST_F(FacetLoaderTest, ReaderFollowsTheName) {
  const std::vector<TriangleCorners> tris = sampleTriangles(3);
  struct Case {
    const char* name;
    int format;  // index into kFormats of the content the name calls for
    int stl, tqd;
  };
  const Case cases[] = {{"a.stl", 2, 1, 0},        {"a.STL", 2, 1, 0}, {"a.stlx", 0, 0, 0}, {"blade", 0, 0, 0},
                        {"dir.v2/blade", 1, 0, 0}, {"a.TQD", 4, 0, 1}, {"a.tqdx", 0, 0, 0}, {"stl", 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isStlFileName(c.name), c.stl);
    EXPECT_EQ(isTqdFileName(c.name), c.tqd);
    // Names matching no reader get kFormats[0] content, the binary format 1 file.
    const std::string path = write(c.name, kFormats[c.format].bytes(tris));
    Model model(kFacetModelTriangles);
    EXPECT_EQ(facetModelLoad(&model.m, path.c_str()), kFacetLoadOk);
    EXPECT_EQ(model.count(), 3);
  }
}

// The reference is the binary format 1 load. Its sorted cyclic set equals that of the input, so no
// triangle is lost or altered beyond its starting corner.
TEST_F(FacetLoaderTest, EveryFormatGivesTheSameFacets) {
  const std::vector<TriangleCorners> tris = sampleTriangles(7);
  Model reference(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&reference.m, write("ref.bin", kFormats[0].bytes(tris)).c_str()), kFacetLoadOk);
  // cyclicSet rotates each triangle to its smallest corner and sorts the list, so this holds
  // whatever order the facets come in and whichever corner leads.
  EXPECT_EQ(cyclicSet(reference), cyclicSet(tris));
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::string path = write(f.file, f.bytes(tris));
    Model t(kFacetModelTriangles), q(kFacetModelQuads);
    ASSERT_EQ(facetModelLoad(&t.m, path.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelLoad(&q.m, path.c_str()), kFacetLoadOk);
    ASSERT_EQ(t.count(), 7);
    ASSERT_EQ(q.count(), 7);
    for (std::int32_t i = 0; i < 7; ++i) {
      // Triangles: highest corner first, so the same order and corners from every format.
      EXPECT_EQ(t.facet(i), reference.facet(i)) << i;
      // Quads: a triangle repeats its last corner; the cyclic order is the file's.
      EXPECT_EQ(q.facet(i)[3], q.facet(i)[2]) << i;
      // cyclic keeps only the first three corners, so the repeated fourth corner is ignored here.
      EXPECT_EQ(cyclic(q.facet(i)), cyclic(reference.facet(i))) << i;
    }
  }
}

TEST_F(FacetLoaderTest, BinaryRecordRules) {
  // The z values fall from a to d, so a is the highest corner in both records.
  const Corner a{0, 0, 3}, b{2, 0, 2}, c{2, 2, 1}, d{0, 2, 0};
  // p3 repeating p1 is one triangle; four distinct corners two, split at p0 and p2.
  Model two(kFacetModelTriangles);
  ASSERT_EQ(
      facetModelLoad(&two.m, write("rules.bin", testing::binaryFacetFile(1, {{a, b, c, b}, {a, b, c, d}})).c_str()),
      kFacetLoadOk);
  // The first record gives a, b, c once and the second gives it again with a, c, d, so a, b, c is
  // expected twice.
  EXPECT_EQ(cyclicSet(two), cyclicSet({{a, b, c}, {a, b, c}, {a, c, d}}));

  // z snap: 1.00000 and 1.00005 meet at the larger; 1.0 and 1.0002 stay apart.
  struct SnapCase {
    const char* name;
    double z0, z1, expect0, expect1;
  };
  // Together the cases bound the snap tolerance: it lies above 0.00005 and at or below 0.0002.
  const SnapCase snaps[] = {{"Near", 1.0, 1.00005, 1.00005, 1.00005}, {"Far", 1.0, 1.0002, 1.0, 1.0002}};
  for (const SnapCase& s : snaps) {
    Model m(kFacetModelTriangles);
    // Corner 0 at z 5 is the highest and stays first, so facet corners 1 and 2 are the ones that
    // were snapped.
    const TriangleCorners t = {Corner{0, 0, 5}, Corner{1, 0, s.z0}, Corner{0, 1, s.z1}};
    ASSERT_EQ(facetModelLoad(&m.m, write("snap.bin", testing::binaryFacetFile(1, testing::asQuads({t}))).c_str()),
              kFacetLoadOk);
    EXPECT_EQ(m.facet(0)[1][2], s.expect0) << s.name;
    EXPECT_EQ(m.facet(0)[2][2], s.expect1) << s.name;
  }

  // The highest corner comes first and the normal keeps its direction.
  const TriangleCorners low = {Corner{0, 0, 0}, Corner{4, 0, 1}, Corner{0, 4, 2}};
  Model rotated(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&rotated.m, write("rot.bin", testing::binaryFacetFile(2, testing::asQuads({low}))).c_str()),
            kFacetLoadOk);
  const std::vector<Corner> r = rotated.facet(0);
  EXPECT_EQ(r[0], low[2]);
  // The z part of the cross product (q - p) x (s - p). For low it is 4 * 4 - 0 * 0 = 16. After the
  // rotation to (low[2], low[0], low[1]) it is 0 * (-4) - (-4) * 4 = 16, so the turn kept the
  // orientation.
  auto normalZ = [](const Corner& p, const Corner& q, const Corner& s) {
    return (q[0] - p[0]) * (s[1] - p[1]) - (q[1] - p[1]) * (s[0] - p[0]);
  };
  EXPECT_GT(normalZ(low[0], low[1], low[2]), 0.0);
  EXPECT_GT(normalZ(r[0], r[1], r[2]), 0.0);
}

// A quad with one corner repeated collapses to a triangle in p0 to p2 with the repeat in p3, and
// the call returns 1. A quad of four distinct corners returns 0 and keeps its corners.
TEST_F(FacetLoaderTest, QuadCollapseRepeatsACornerInP3) {
  // bNear lies 5e-6 from b, which the P2RepeatsP1 case counts as a repeat.
  const Corner a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0}, bNear{1 + 5e-6, 0, 0};
  struct Case {
    const char* name;
    QuadCorners in;
    int result;
    QuadCorners out;
  };
  const Case cases[] = {
      {"P3RepeatsP2", {a, b, c, c}, 1, {a, b, c, c}},
      {"P3RepeatsP0", {a, b, c, a}, 1, {a, b, c, a}},
      {"P2RepeatsP1", {a, b, bNear, d}, 1, {a, b, d, bNear}},
      {"P1RepeatsP0", {a, a, c, d}, 1, {d, a, c, a}},
      {"Distinct", {a, b, c, d}, 0, {a, b, c, d}},
  };
  for (const Case& k : cases) {
    QuadFacet q{};
    for (int i = 0; i < 4; ++i) quadFacetSetCorner(q, i, k.in[static_cast<std::size_t>(i)].data());
    EXPECT_EQ(quadCollapseToTriangle(q), k.result) << k.name;
    for (int i = 0; i < 4; ++i) {
      Corner got;
      quadFacetCorner(q, i, got.data());
      EXPECT_EQ(got, k.out[static_cast<std::size_t>(i)]) << k.name << " corner " << i;
    }
  }
}

// Allocations through the hook while alive.
struct AllocationCounter {
  // A function-local static lets the hook lambda, which captures nothing, reach the counter.
  static int& calls() {
    static int n = 0;
    return n;
  }
  // Each counter starts from zero, so the count covers only its own scope.
  AllocationCounter() {
    calls() = 0;
    setAllocationHook([](std::size_t) {
      ++calls();
      return true;
    });
  }
  // Clearing the hook stops later allocations from being counted.
  ~AllocationCounter() { setAllocationHook(nullptr); }
};

// A header count the file cannot hold must be refused before anything is sized by it, and the file
// must be closed afterwards. A count of zero is a format error for triangles but kFacetLoadNoQuads
// for quads.
TEST_F(FacetLoaderTest, HeaderCountsThatTheFileCannotHold) {
  const std::vector<QuadCorners> quads = testing::asQuads(sampleTriangles(3));
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t triangles, quads;
  };
  const Case cases[] = {
      {"CountZero1", testing::binaryFacetFile(1, quads, 0), kFacetLoadFormat, kFacetLoadNoQuads},
      {"CountZero2", testing::binaryFacetFile(2, quads, 0), kFacetLoadFormat, kFacetLoadNoQuads},
      {"OneAbove1", testing::binaryFacetFile(1, quads, 4), kFacetLoadFormat, kFacetLoadFormat},
      {"OneAbove2", testing::binaryFacetFile(2, quads, 4), kFacetLoadFormat, kFacetLoadFormat},
      {"Negative", testing::binaryFacetFile(1, quads, -1000), kFacetLoadFormat, kFacetLoadFormat},
      {"Huge", testing::binaryFacetFile(1, quads, 2000000000), kFacetLoadFormat, kFacetLoadFormat},
      {"ShortRecord", testing::binaryFacetFile(1, quads).substr(0, 256 + 98 * 3 - 1), kFacetLoadFormat,
       kFacetLoadFormat},
      {"Format3", std::string("\0\0\100\100", 4) + testing::binaryFacetFile(1, quads).substr(4), kFacetLoadFormat,
       kFacetLoadFormat},
      {"TooShortForAVersion", "ab", kFacetLoadNoFile, kFacetLoadNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("count.bin", c.bytes);
    Model t(kFacetModelTriangles), q(kFacetModelQuads);
    std::int32_t rt, rq;
    int calls;
    {
      AllocationCounter count;
      rt = facetModelLoad(&t.m, path.c_str());
      rq = facetModelLoad(&q.m, path.c_str());
      // Read inside the scope, before the destructor clears the hook.
      calls = AllocationCounter::calls();
    }
    EXPECT_EQ(rt, c.triangles);
    EXPECT_EQ(rq, c.quads);
    EXPECT_EQ(calls, 0) << "nothing is sized by a refused count";
    EXPECT_EQ(t.m.mesh, nullptr);
    EXPECT_EQ(q.m.quads, nullptr);
    // Slots 1 and 2 report no open file after a refused load.
    EXPECT_EQ(facetFileOpenSize(1), -1) << "the file is closed";
    EXPECT_EQ(facetFileOpenSize(2), -1) << "the file is closed";
  }
  Model none(kFacetModelTriangles);
  EXPECT_EQ(facetModelLoad(&none.m, (dir_.path / "missing.bin").c_str()), kFacetLoadNoFile);
  // An empty path is refused like a missing file.
  EXPECT_EQ(facetModelLoad(&none.m, ""), kFacetLoadNoFile);
}

// Each profile segment becomes a flat facet, its end corner repeated to fill the facet.
TEST_F(FacetLoaderTest, ProfileFilesAsThinFacets) {
  const std::string three = write("three.prf", "X0 Y0 Z0\nX10 Y0 Z1\nX10 Y5 Z2\n");
  const std::string one = write("one.prf", "X1 Y2 Z3\n");
  Model t(kFacetModelTriangles), q(kFacetModelQuads);
  ASSERT_EQ(facetModelLoadProfileFile(&t.m, three.c_str()), kFacetLoadOk);
  ASSERT_EQ(facetModelLoadProfileFile(&q.m, three.c_str()), kFacetLoadOk);
  const Corner p0{0, 0, 0}, p1{10, 0, 1}, p2{10, 5, 2};
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(q.count(), 2);
  // Highest first: the segment up to p2, then the one up to p1.
  EXPECT_EQ(q.facet(0), (std::vector<Corner>{p1, p2, p2, p2}));
  EXPECT_EQ(q.facet(1), (std::vector<Corner>{p0, p1, p1, p1}));
  EXPECT_EQ(t.facet(0), (std::vector<Corner>{p1, p2, p2}));

  Model t1(kFacetModelTriangles), q1(kFacetModelQuads);
  ASSERT_EQ(facetModelLoadProfileFile(&t1.m, one.c_str()), kFacetLoadOk);
  EXPECT_EQ(t1.count(), 1);
  EXPECT_EQ(t1.facet(0), (std::vector<Corner>{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}));
  // A single point loads as one point triangle, but in a quad model it returns kFacetLoadNoMemory.
  EXPECT_EQ(facetModelLoadProfileFile(&q1.m, one.c_str()), kFacetLoadNoMemory);

  Model none(kFacetModelQuads);
  EXPECT_EQ(facetModelLoadProfileFile(&none.m, (dir_.path / "none.prf").c_str()), kFacetLoadNoFile);
  // No file of this name is written, yet the load succeeds with no quads, so the .tqd name is
  // passed over without opening it.
  EXPECT_EQ(facetModelLoadProfileFile(&none.m, "skipped.tqd"), kFacetLoadOk);
  EXPECT_EQ(none.m.quads, nullptr);
}

// Enough records that a binary file's triangles are placed in pieces: in every team, alone, inside a
// running team and inside a region of one thread, the facets and boxes are those of the same triangles
// read from an STL file.
TEST_F(FacetLoaderTest, BinaryFileLoadsAlikeInEveryTeam) {
  // A turned and shifted frame: placing moves every corner, and the box with them.
  const double origin[3] = {5, -3, 2}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  // The frame maps x onto y and y onto -x and shifts by origin, so placing moves every corner and
  // both boxes.
  setToolFrame(origin, x, y, z);
  // The matrices must be up to date before any load places its facets.
  ASSERT_EQ(updateFrameMatrices(), kFramesUpdated);
  // 20000 triangles are enough that a binary load is placed in pieces.
  const std::vector<TriangleCorners> tris = randomTriangles(57, 20000, 3.0);
  const std::string stl = write("same.STL", testing::binaryStl(tris));
  Model expected(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&expected.m, stl.c_str()), kFacetLoadOk);
  const std::string files[] = {write("same.bin", testing::binaryFacetFile(1, testing::asQuads(tris))),
                               write("same.3df", testing::binaryFacetFile(2, testing::asQuads(tris)))};
  // Restored at the end so later tests keep their thread count.
  const int saved = omp_get_max_threads();
  for (const std::string& file : files)
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        SCOPED_TRACE(file + ", " + std::to_string(threads) + " threads, " + test::teamPlaceName(where));
        omp_set_num_threads(threads);
        Model loaded(kFacetModelTriangles);
        int r = -9;
        // runAt runs the load at the given team place: alone, inside a running team, or inside a
        // region of one thread.
        test::runAt(where, [&] { r = facetModelLoad(&loaded.m, file.c_str()); });
        ASSERT_EQ(r, kFacetLoadOk);
        ASSERT_EQ(loaded.count(), expected.count());
        int wrong = 0;
        for (std::int32_t i = 0; i < loaded.count(); ++i)
          wrong +=
              loaded.m.mesh->items[static_cast<std::size_t>(i)] != expected.m.mesh->items[static_cast<std::size_t>(i)];
        EXPECT_EQ(wrong, 0);
        for (int c = 0; c < 3; ++c) {
          // Both the model box and the mesh box must come out alike.
          EXPECT_EQ(loaded.m.boxMin[c], expected.m.boxMin[c]);
          EXPECT_EQ(loaded.m.boxMax[c], expected.m.boxMax[c]);
          EXPECT_EQ(loaded.m.mesh->boxMin[c], expected.m.mesh->boxMin[c]);
          EXPECT_EQ(loaded.m.mesh->boxMax[c], expected.m.mesh->boxMax[c]);
        }
      }
  omp_set_num_threads(saved);
}

// Reads all four corners of a quad into an array of corners.
QuadCorners cornersOf(const QuadFacet& q) {
  QuadCorners c;
  for (int k = 0; k < 4; ++k) quadFacetCorner(q, k, c[static_cast<std::size_t>(k)].data());
  return c;
}

// The header count's records read one by one through the facet file layer's open file, mirrored when
// the mirror is on; false when the header or a record does not read or the count is not above 0.
bool readRecordsOneByOne(const std::string& path, int format, std::vector<QuadFacet>& out) {
  out.clear();
  // Each reader's open returns 1 on success for slot 1.
  if ((format == 1 ? facetFile1Open(path.c_str(), 1) : facetFile2Open(path.c_str(), 1)) != 1) return false;
  FacetFileHeader header;
  bool ok =
      (format == 1 ? facetFile1ReadHeader(1, &header) : facetFile2ReadHeader(1, &header)) == 0 && header.count > 0;
  for (std::int32_t i = 0; ok && i < header.count; ++i) {
    QuadFacet q;
    ok = (format == 1 ? facetFile1ReadRecord(1, &q) : facetFile2ReadRecord(1, &q)) == 0;
    if (!ok) break;
    // Mirrors each record when the mirror is on for slot 1, as a load would.
    if (mirrorFlag(1)) mirrorFacet(q);
    out.push_back(q);
  }
  // Closes the slot whether or not the read worked, so the next open finds it free.
  if (format == 1)
    facetFile1Close(1);
  else
    facetFile2Close(1);
  return ok;
}

// The mirror in an oblique plane while alive.
struct Mirrored {
  explicit Mirrored(bool on) {
    const double P[3] = {10, 0, 0}, n[3] = {1, 0.25, 0}, none[3] = {0, 0, 0};
    // The mirror is created only when asked for.
    if (on) mirrorTransformCreate(P, n, none, none);
  }
  ~Mirrored() { mirrorTransformFree(); }
  // Copying is deleted so mirrorTransformFree runs only once.
  Mirrored(const Mirrored&) = delete;
  Mirrored& operator=(const Mirrored&) = delete;
};

// A binary facet file read in pieces side by side gives, in every team, what reading its records one
// by one gives: the same facets in the same order, the same boxes, and the same refusals.
TEST_F(FacetLoaderTest, BinaryFileInPiecesEqualsRecordByRecord) {
  const double origin[3] = {5, -3, 2}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), kFramesUpdated);
  constexpr int kMany = 5000;  // enough for two pieces at one thread
  struct Case {
    const char* name;
    int format, records;
    std::int64_t headerCount;
    std::size_t cutBytes;
    int nanRecord;  // -1 for none
    bool mirror;
    std::int32_t triangles, quads;  // results; kFacetLoadOk: as record by record
  };
  // Cases that pass this value leave the header count to binaryFacetFile.
  const std::int64_t all = testing::kCountOfRecords;
  const Case cases[] = {
      {"Format1", 1, kMany, all, 0, -1, false, kFacetLoadOk, kFacetLoadOk},
      {"Format2", 2, kMany, all, 0, -1, false, kFacetLoadOk, kFacetLoadOk},
      {"Mirrored", 2, kMany, all, 0, -1, true, kFacetLoadOk, kFacetLoadOk},
      {"OnePiece", 1, 7, all, 0, -1, true, kFacetLoadOk, kFacetLoadOk},
      {"CountBelowTheRecords", 1, kMany, 4321, 0, -1, false, kFacetLoadOk, kFacetLoadOk},
      {"CutLastRecord", 1, kMany, all, 10, -1, false, kFacetLoadFormat, kFacetLoadFormat},
      {"NaNInAMiddleRecord", 2, kMany, all, 0, kMany / 2 + 3, false, kFacetLoadFormat, kFacetLoadFormat},
      {"NaNInTheLastRecord", 1, kMany, all, 0, kMany - 1, true, kFacetLoadFormat, kFacetLoadFormat},
      {"NaNInTheFirstRecord", 2, 7, all, 0, 0, false, kFacetLoadFormat, kFacetLoadFormat},
      {"CountZero", 2, kMany, 0, 0, -1, false, kFacetLoadFormat, kFacetLoadNoQuads},
      {"CountAboveTheFile", 1, kMany, kMany + 1, 0, -1, false, kFacetLoadFormat, kFacetLoadFormat},
  };
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = testing::binaryFacetFile(c.format, mixedQuads(17, c.records), c.headerCount);
    // Drops cutBytes from the end, cutting into the last record.
    bytes.resize(bytes.size() - c.cutBytes);
    if (c.nanRecord >= 0) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      // The offset steps 98 bytes per record index from a start that depends on the format, so the
      // NaN lands inside the chosen record.
      const std::size_t at = (c.format == 1 ? 256 : 1300) + 98 * static_cast<std::size_t>(c.nanRecord) + 2 + 8 * 7;
      std::memcpy(&bytes[at], &nan, sizeof nan);
    }
    const std::string path = write("pieces.bin", bytes);
    const Mirrored mirror(c.mirror);
    std::vector<QuadFacet> records;
    const bool readable = readRecordsOneByOne(path, c.format, records);
    // Reading record by record must refuse exactly the files the loader refuses.
    ASSERT_EQ(readable, c.triangles == kFacetLoadOk);
    // What record by record gives, written as a file whose records are taken as they are.
    Model expected[2] = {Model(kFacetModelTriangles), Model(kFacetModelQuads)};
    if (readable) {
      std::vector<QuadCorners> triangles, quads;
      // Quads are kept as read. Triangles are collapsed: one triangle with p2 repeated in p3, or
      // two triangles split at p0 and p2, as in the binary record rules.
      for (QuadFacet q : records) {
        quads.push_back(cornersOf(q));
        const bool one = quadCollapseToTriangle(q) == 1;
        const QuadCorners k = cornersOf(q);
        triangles.push_back({k[0], k[1], k[2], k[2]});
        if (!one) triangles.push_back({k[0], k[2], k[3], k[3]});
      }
      // Turns the slot 1 mirror flag off so the records, already mirrored, are not mirrored again
      // while the expected models load; then sets it to 1.
      mirrorSetFlag(1, 0);
      ASSERT_EQ(facetModelLoad(&expected[0].m, write("t.bin", testing::binaryFacetFile(1, triangles)).c_str()), 0);
      ASSERT_EQ(facetModelLoad(&expected[1].m, write("q.bin", testing::binaryFacetFile(1, quads)).c_str()), 0);
      mirrorSetFlag(1, 1);
    }
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces)
        for (int kind = 0; kind < 2; ++kind) {
          SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where) + (kind ? ", quads" : ""));
          omp_set_num_threads(threads);
          Model loaded(kind == 0 ? kFacetModelTriangles : kFacetModelQuads);
          int r = -9;
          test::runAt(where, [&] { r = facetModelLoad(&loaded.m, path.c_str()); });
          ASSERT_EQ(r, kind == 0 ? c.triangles : c.quads);
          if (r == kFacetLoadOk) {
            EXPECT_EQ(facetsDiffering(loaded, expected[kind]), 0);
          } else {
            // A refused load leaves the model with no facets.
            EXPECT_EQ(loaded.count(), 0);
          }
        }
  }
  omp_set_num_threads(saved);
}

// An STL file placed in pieces: in every team the box is that of the placed triangles' vertices, and
// the triangles are those of a load by one thread.
TEST_F(FacetLoaderTest, StlFilePlacedInPiecesKeepsItsBox) {
  const double origin[3] = {-7, 4, 1}, x[3] = {0, -1, 0}, y[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), kFramesUpdated);
  // 40000 triangles shifted by -20 in x, enough to be placed in pieces.
  const std::string path = write("pieces.stl", testing::binaryStl(randomTriangles(61, 40000, -20.0)));
  const int saved = omp_get_max_threads();
  // The reference load runs with one thread.
  omp_set_num_threads(1);
  Model one(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&one.m, path.c_str()), kFacetLoadOk);
  for (const int threads : {1, 6})
    for (const test::TeamPlace where : test::kTeamPlaces) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + test::teamPlaceName(where));
      omp_set_num_threads(threads);
      Model loaded(kFacetModelTriangles);
      int r = -9;
      test::runAt(where, [&] { r = facetModelLoad(&loaded.m, path.c_str()); });
      ASSERT_EQ(r, kFacetLoadOk);
      // Rebuilds the box from every loaded corner; the model box must equal it exactly, so merging
      // the pieces' boxes loses nothing.
      double lo[3], hi[3];
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<double>::infinity();
        hi[a] = -lo[a];
      }
      for (std::int32_t i = 0; i < loaded.count(); ++i)
        for (const Corner& c : loaded.facet(i))
          for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[static_cast<std::size_t>(a)]);
            hi[a] = std::max(hi[a], c[static_cast<std::size_t>(a)]);
          }
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(loaded.m.boxMin[a], lo[a]) << a;
        EXPECT_EQ(loaded.m.boxMax[a], hi[a]) << a;
      }
      EXPECT_EQ(facetsDiffering(loaded, one), 0);
    }
  omp_set_num_threads(saved);
}

// A mirror job reads every facet format in the mirror image, before the frames take it into the calculation frame:
// under the mirror a file loads as the same file reflected by hand loads without one, facet for facet in the loaders'
// order, with the same box. The STL files keep their winding counter-clockwise from outside, as a modeller's
// reflected copy does (two corners exchanged where the mirror turns the orientation); the others keep their corner
// order, as a surface reflected control point by control point converts.
TEST_F(FacetLoaderTest, EveryFormatReadsTheMirrorImage) {
  const double origin[3] = {5, -3, 2}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), kFramesUpdated);
  struct Plane {
    Corner point, normal;
  };
  struct Case {
    const char* name;
    std::vector<Plane> planes;
    double tol;  // an oblique plane's reflection rounds, and the STL files hold it as floats
  };
  const Case cases[] = {
      {"AcrossY", {{{0, 0, 0}, {0, 1, 0}}}, 0.0},
      {"AcrossZ", {{{0, 0, 0}, {0, 0, 2}}}, 0.0},
      {"TwoPlanes", {{{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 1}}}, 0.0},
      {"Oblique", {{{10, 0, 0}, {1, 0.25, 0}}}, 1e-5},
  };
  const std::vector<TriangleCorners> tris = sampleTriangles(9);
  for (const Case& c : cases) {
    // Reflects p in each plane in turn: p - 2 (p - P).n / (n.n) n. With AcrossY, (1, 2, 3) gives
    // dn 2 and nn 1, so y becomes 2 - 4 = -2.
    const auto reflect = [&c](Corner p) {
      for (const Plane& pl : c.planes) {
        double dn = 0.0, nn = 0.0;
        for (std::size_t a = 0; a < 3; ++a) {
          dn += (p[a] - pl.point[a]) * pl.normal[a];
          nn += pl.normal[a] * pl.normal[a];
        }
        for (std::size_t a = 0; a < 3; ++a) p[a] -= 2.0 * dn / nn * pl.normal[a];
      }
      return p;
    };
    // One plane reverses the orientation; two planes restore it.
    const bool turns = c.planes.size() == 1;
    for (const Format& f : kFormats) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      const bool stl = isStlFileName(f.file) != 0;
      std::vector<TriangleCorners> image;
      for (const TriangleCorners& t : tris) {
        TriangleCorners r = {reflect(t[0]), reflect(t[1]), reflect(t[2])};
        // For STL only, two corners are swapped when the orientation turns, keeping the winding
        // counter-clockwise.
        if (stl && turns) std::swap(r[1], r[2]);
        image.push_back(r);
      }
      const std::string original = write(f.file, f.bytes(tris));
      const std::string reflected = write(std::string("image_") + f.file, f.bytes(image));
      for (const std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
        SCOPED_TRACE(kind == kFacetModelTriangles ? "triangles" : "quads");
        Model want(kind), got(kind);
        ASSERT_EQ(facetModelLoad(&want.m, reflected.c_str()), kFacetLoadOk);
        const Corner none = {0, 0, 0};
        // With one plane, the second is passed as a zero point and a zero normal.
        const Plane& second = c.planes.size() > 1 ? c.planes[1] : Plane{none, none};
        ASSERT_TRUE(mirrorTransformCreate(c.planes[0].point.data(), c.planes[0].normal.data(), second.point.data(),
                                          second.normal.data()));
        ASSERT_EQ(mirrorOrientation(), turns ? -1 : 1);
        const std::int32_t r = facetModelLoad(&got.m, original.c_str());
        // The mirror is freed before the checks, so a failing ASSERT cannot leave it on for later
        // loads.
        mirrorTransformFree();
        ASSERT_EQ(r, kFacetLoadOk);
        ASSERT_EQ(got.count(), want.count());
        for (std::int32_t i = 0; i < want.count(); ++i) {
          const std::vector<Corner> a = got.facet(i), b = want.facet(i);
          for (std::size_t k = 0; k < a.size(); ++k)
            for (std::size_t d = 0; d < 3; ++d)
              ASSERT_NEAR(a[k][d], b[k][d], c.tol) << "facet " << i << " corner " << k;
        }
        for (int a = 0; a < 3; ++a) {
          EXPECT_NEAR(got.m.boxMin[a], want.m.boxMin[a], c.tol) << a;
          EXPECT_NEAR(got.m.boxMax[a], want.m.boxMax[a], c.tol) << a;
        }
      }
    }
  }
}

TEST_F(FacetLoaderTest, CheckGridsStayWithinThirtyCells) {
  const std::vector<TriangleCorners> tris = randomTriangles(3, 200, 0.0);
  // Cutter radius 0.5 feeds the reach in the grid cell widths below.
  Model model(kFacetModelQuads, 0.5);
  // The triangles span x from 0 to 84 and y from 0 to 34.
  ASSERT_EQ(facetModelLoad(&model.m, write("c.bin", testing::binaryFacetFile(1, testing::asQuads(tris))).c_str()), 0);
  struct Case {
    const char* name;
    double length, angle;
    int rows, columns;  // the model spans about 84 x 34
  };
  // With WideReach, 20.5 gives cells of 41: three columns cover 84 in x and one row covers 34 in
  // y.
  const Case cases[] = {
      {"TinyReachCapped", 0.0, 0.0, 30, 30},
      {"WideReach", 20.0, kPi / 2, 1, 3},  // w = 20.5: cells of 41
      {"AngleCappedAtRightAngle", 20.0, 3.0, 1, 3},
  };
  for (const Case& c : cases) {
    IndexGridPtr grid(facetModelBuildCheckGrid(&model.m, c.length, c.angle));
    ASSERT_TRUE(grid) << c.name;
    EXPECT_EQ(grid->rows, c.rows) << c.name;
    EXPECT_EQ(grid->columns, c.columns) << c.name;
  }
  Model empty(kFacetModelQuads);
  // A model with no facets gets no grid.
  EXPECT_EQ(facetModelBuildCheckGrid(&empty.m, 1.0, 0.1), nullptr);
}

}  // namespace
}  // namespace kx
