#include "collision/facet_loader.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_file.h"
#include "collision/facet_grid.h"
#include "collision/facet_order.h"
#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "tests/alloc_failure.h"
#include "tests/collision/facet_test_files.h"
#include "tests/collision/poly_test_support.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using testing::Corner;
using testing::QuadCorners;
using testing::TriangleCorners;

// Float-exact triangles with distinct tops, no two corners of one within 0.0001 in z, the highest
// corner at varying places.
std::vector<TriangleCorners> sampleTriangles(int n) {
  std::vector<TriangleCorners> out;
  for (int i = 0; i < n; ++i) {
    const double x = 1.5 * i, top = 10.0 - 0.75 * i;
    TriangleCorners t = {Corner{x, 0.25, top}, Corner{x + 1.0, 0.5, top - 0.5}, Corner{x + 0.25, 1.75, top - 0.25}};
    std::rotate(t.begin(), t.begin() + i % 3, t.end());
    out.push_back(t);
  }
  return out;
}

// A model of its own with a cutter, freed at the end.
struct Model {
  FacetModel m;
  CutterGeometry cutter;
  explicit Model(std::int32_t kind, double radius = 1.0) {
    facetModelInit(&m, kind);
    cutter.radius = cutter.cornerRadius = radius;
    m.cutter = &cutter;
  }
  ~Model() { facetModelFreeData(&m); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  std::int32_t count() const { return m.kind == kFacetModelTriangles ? (m.mesh ? m.mesh->count : 0) : m.quadCount; }
  // Facet i as its corners (three for a triangle, four for a quad).
  std::vector<Corner> facet(std::int32_t i) const {
    std::vector<Corner> out;
    if (m.kind == kFacetModelTriangles) {
      const auto& t = m.mesh->items[static_cast<std::size_t>(i)];
      for (int v = 0; v < 3; ++v) out.push_back({t[3 * v], t[3 * v + 1], t[3 * v + 2]});
    } else {
      for (int k = 0; k < 4; ++k) {
        Corner c;
        quadFacetCorner(m.quads[i], k, c.data());
        out.push_back(c);
      }
    }
    return out;
  }
};

// The triangle (first three corners) started at its smallest corner: one form per cyclic order.
std::vector<Corner> cyclic(std::vector<Corner> f) {
  f.resize(3);
  std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
  return f;
}

std::vector<std::vector<Corner>> cyclicSet(const Model& model) {
  std::vector<std::vector<Corner>> out;
  for (std::int32_t i = 0; i < model.count(); ++i) out.push_back(cyclic(model.facet(i)));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::vector<Corner>> cyclicSet(const std::vector<TriangleCorners>& tris) {
  std::vector<std::vector<Corner>> out;
  for (const TriangleCorners& t : tris) out.push_back(cyclic({t.begin(), t.end()}));
  std::sort(out.begin(), out.end());
  return out;
}

class FacetLoaderTest : public testing::PolyFileTest {
 protected:
  void SetUp() override {
    PolyFileTest::SetUp();
    resetWorkFrames();
  }
  void TearDown() override {
    facetFileReset();
    PolyFileTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& bytes) { return dir_.write(name, bytes); }
};

struct Format {
  const char* name;
  const char* file;
  std::function<std::string(const std::vector<TriangleCorners>&)> bytes;
};

const Format kFormats[] = {
    {"Binary1", "part.bin", [](const auto& t) { return testing::binaryFacetFile(1, testing::asQuads(t)); }},
    {"Binary2", "part.3df", [](const auto& t) { return testing::binaryFacetFile(2, testing::asQuads(t)); }},
    {"AsciiStl", "part.stl", [](const auto& t) { return testing::asciiStl(t); }},
    {"BinaryStl", "part.STL", [](const auto& t) { return testing::binaryStl(t); }},
    {"Polyhedron", "part.tqd", [](const auto& t) { return testing::polyhedronFile(t); }},
};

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
    const std::string path = write(c.name, kFormats[c.format].bytes(tris));
    Model model(kFacetModelTriangles);
    EXPECT_EQ(facetModelLoad(&model.m, path.c_str()), kFacetLoadOk);
    EXPECT_EQ(model.count(), 3);
  }
}

TEST_F(FacetLoaderTest, EveryFormatGivesTheSameFacets) {
  const std::vector<TriangleCorners> tris = sampleTriangles(7);
  Model reference(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&reference.m, write("ref.bin", kFormats[0].bytes(tris)).c_str()), kFacetLoadOk);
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
      EXPECT_EQ(cyclic(q.facet(i)), cyclic(reference.facet(i))) << i;
    }
  }
}

TEST_F(FacetLoaderTest, BinaryRecordRules) {
  const Corner a{0, 0, 3}, b{2, 0, 2}, c{2, 2, 1}, d{0, 2, 0};
  // p3 repeating p1 is one triangle; four distinct corners two, split at p0 and p2.
  Model two(kFacetModelTriangles);
  ASSERT_EQ(
      facetModelLoad(&two.m, write("rules.bin", testing::binaryFacetFile(1, {{a, b, c, b}, {a, b, c, d}})).c_str()),
      kFacetLoadOk);
  EXPECT_EQ(cyclicSet(two), cyclicSet({{a, b, c}, {a, b, c}, {a, c, d}}));

  // z snap: 1.00000 and 1.00005 meet at the larger; 1.0 and 1.0002 stay apart.
  struct SnapCase {
    const char* name;
    double z0, z1, expect0, expect1;
  };
  const SnapCase snaps[] = {{"Near", 1.0, 1.00005, 1.00005, 1.00005}, {"Far", 1.0, 1.0002, 1.0, 1.0002}};
  for (const SnapCase& s : snaps) {
    Model m(kFacetModelTriangles);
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
  auto normalZ = [](const Corner& p, const Corner& q, const Corner& s) {
    return (q[0] - p[0]) * (s[1] - p[1]) - (q[1] - p[1]) * (s[0] - p[0]);
  };
  EXPECT_GT(normalZ(low[0], low[1], low[2]), 0.0);
  EXPECT_GT(normalZ(r[0], r[1], r[2]), 0.0);
}

TEST_F(FacetLoaderTest, QuadCollapseRepeatsACornerInP3) {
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
  static int& calls() {
    static int n = 0;
    return n;
  }
  AllocationCounter() {
    calls() = 0;
    setAllocationHook([](std::size_t) {
      ++calls();
      return true;
    });
  }
  ~AllocationCounter() { setAllocationHook(nullptr); }
};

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
      calls = AllocationCounter::calls();
    }
    EXPECT_EQ(rt, c.triangles);
    EXPECT_EQ(rq, c.quads);
    EXPECT_EQ(calls, 0) << "nothing is sized by a refused count";
    EXPECT_EQ(t.m.mesh, nullptr);
    EXPECT_EQ(q.m.quads, nullptr);
    EXPECT_EQ(facetFileOpenSize(1), -1) << "the file is closed";
    EXPECT_EQ(facetFileOpenSize(2), -1) << "the file is closed";
  }
  Model none(kFacetModelTriangles);
  EXPECT_EQ(facetModelLoad(&none.m, (dir_.path / "missing.bin").c_str()), kFacetLoadNoFile);
  EXPECT_EQ(facetModelLoad(&none.m, ""), kFacetLoadNoFile);
}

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
  EXPECT_EQ(facetModelLoadProfileFile(&q1.m, one.c_str()), kFacetLoadNoMemory);

  Model none(kFacetModelQuads);
  EXPECT_EQ(facetModelLoadProfileFile(&none.m, (dir_.path / "none.prf").c_str()), kFacetLoadNoFile);
  EXPECT_EQ(facetModelLoadProfileFile(&none.m, "skipped.tqd"), kFacetLoadOk);
  EXPECT_EQ(none.m.quads, nullptr);
}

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

// Facets highest first; per-facet and model boxes from the corners; every facet in exactly the grid
// cells its box, widened by the margin, meets.
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectPrepared(const Model& model, double margin) {
  const FacetModel& m = model.m;
  const std::int32_t n = model.count();
  ASSERT_GT(n, 0);
  Corner lo = model.facet(0)[0], hi = lo;
  double previousTop = kInf;
  for (std::int32_t i = 0; i < n; ++i) {
    Corner flo = model.facet(i)[0], fhi = flo;
    for (const Corner& c : model.facet(i))
      for (std::size_t a = 0; a < 3; ++a) {
        flo[a] = std::min(flo[a], c[a]);
        fhi[a] = std::max(fhi[a], c[a]);
        lo[a] = std::min(lo[a], c[a]);
        hi[a] = std::max(hi[a], c[a]);
      }
    EXPECT_LE(fhi[2], previousTop) << "facet " << i;
    previousTop = fhi[2];
    for (std::size_t a = 0; a < 3; ++a) {
      EXPECT_EQ(m.facetMin[3 * i + static_cast<std::int32_t>(a)], flo[a]) << i;
      EXPECT_EQ(m.facetMax[3 * i + static_cast<std::int32_t>(a)], fhi[a]) << i;
    }
  }
  for (std::size_t a = 0; a < 3; ++a) {
    EXPECT_EQ(m.boxMin[a], lo[a]);
    EXPECT_EQ(m.boxMax[a], hi[a]);
  }
  ASSERT_NE(m.grid, nullptr);
  const IndexGrid& g = *m.grid;
  EXPECT_GE(g.rows * g.columns, 300);
  EXPECT_LE(g.rows * g.columns, 500);
  const double cw = (hi[0] - lo[0]) / g.columns, rh = (hi[1] - lo[1]) / g.rows;
  constexpr double kSlack = 1e-9;  // the random boxes never come this close to a cell edge
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) {
      const IndexCell& cell = g.at(r, c);
      std::vector<bool> listed(static_cast<std::size_t>(n), false);
      for (int k = 0; k < cell.count; ++k) listed[static_cast<std::size_t>(cell.items[k])] = true;
      // Cells on the rim reach out to everything beyond the grid.
      const double x0 = c == 0 ? -kInf : lo[0] + c * cw, x1 = c == g.columns - 1 ? kInf : lo[0] + (c + 1) * cw;
      const double y0 = r == 0 ? -kInf : lo[1] + r * rh, y1 = r == g.rows - 1 ? kInf : lo[1] + (r + 1) * rh;
      for (std::int32_t i = 0; i < n; ++i) {
        const double* fl = m.facetMin + 3 * i;
        const double* fh = m.facetMax + 3 * i;
        const bool meets = fl[0] - margin < x1 - kSlack && fh[0] + margin > x0 + kSlack &&
                           fl[1] - margin < y1 - kSlack && fh[1] + margin > y0 + kSlack;
        const bool apart = fl[0] - margin > x1 + kSlack || fh[0] + margin < x0 - kSlack ||
                           fl[1] - margin > y1 + kSlack || fh[1] + margin < y0 - kSlack;
        if (meets) {
          EXPECT_TRUE(listed[static_cast<std::size_t>(i)]) << "facet " << i << " cell " << r << "," << c;
        }
        if (apart) {
          EXPECT_FALSE(listed[static_cast<std::size_t>(i)]) << "facet " << i << " cell " << r << "," << c;
        }
      }
    }
}

std::vector<TriangleCorners> randomTriangles(unsigned seed, int n, double dx) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TriangleCorners> out;
  for (int i = 0; i < n; ++i) {
    const double x = dx + 80.0 * u(rng), y = 30.0 * u(rng), z = 20.0 * u(rng);
    TriangleCorners t;
    for (Corner& c : t)
      c = {static_cast<float>(x + 4.0 * u(rng)), static_cast<float>(y + 4.0 * u(rng)),
           static_cast<float>(z + 3.0 * u(rng))};
    out.push_back(t);
  }
  return out;
}

TEST_F(FacetLoaderTest, LoadedMergedAndPreparedModelsKeepTheirInvariants) {
  const unsigned seed = 50102;
  const std::vector<TriangleCorners> tris = randomTriangles(seed, 120, 0.0);
  for (const Format& f : kFormats) {
    for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
      SCOPED_TRACE(std::string(f.name) + (kind == kFacetModelTriangles ? " triangles" : " quads") + " seed " +
                   std::to_string(seed));
      const std::string path = write(f.file, f.bytes(tris));
      Model model(kind, 1.5);
      model.cutter.shaftDiameter = 5.0;  // half the shaft reaches farther than the radius
      ASSERT_EQ(facetModelLoad(&model.m, path.c_str()), kFacetLoadOk);
      ASSERT_EQ(facetModelBuildGrid(&model.m), 1);
      expectPrepared(model, 2.5);
      // Turned upside down, the order changes completely; preparing restores every invariant.
      facetModelShiftZ(&model.m, -100.0);
      for (std::int32_t i = 0; i < model.count(); ++i) {
        if (kind == kFacetModelTriangles) {
          auto& t = model.m.mesh->items[static_cast<std::size_t>(i)];
          for (int v = 0; v < 3; ++v) t[static_cast<std::size_t>(3 * v + 2)] *= -1.0;
        } else {
          for (int k = 0; k < 4; ++k) {
            double p[3];
            quadFacetCorner(model.m.quads[i], k, p);
            p[2] = -p[2];
            quadFacetSetCorner(model.m.quads[i], k, p);
          }
        }
      }
      ASSERT_EQ(facetModelPrepare(&model.m), 1);
      expectPrepared(model, 2.5);
    }
  }
}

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
  std::vector<TriangleCorners> a, b;
  bool flipFirst;  // the first model turned upside down in memory after its load: no longer sorted
};

TEST_F(FacetLoaderTest, MergeOrdersAsAStableSortOfBoth) {
  const std::vector<TriangleCorners> r = randomTriangles(11, 50, 0.0);
  std::vector<TriangleCorners> moved = r;  // the same tops beside the first: every key ties across models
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
    if (c.flipFirst)
      for (std::int32_t i = 0; i < merged.count(); ++i)
        for (int v = 0; v < 3; ++v) merged.m.mesh->items[static_cast<std::size_t>(i)][3 * v + 2] *= -1.0;
    std::vector<Triangle9> expected;
    for (const Model* m : {&merged, &other})
      for (std::int32_t i = 0; i < m->count(); ++i) expected.push_back(m->m.mesh->items[static_cast<std::size_t>(i)]);
    auto top = [](const Triangle9& t) { return std::max({t[2], t[5], t[8]}); };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Triangle9& x, const Triangle9& y) { return top(x) > top(y); });

    ASSERT_EQ(facetModelMerge(&merged.m, &other.m), 0);
    ASSERT_EQ(merged.count(), static_cast<std::int32_t>(expected.size()));
    Corner lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    for (std::int32_t i = 0; i < merged.count(); ++i) {
      const Triangle9& t = merged.m.mesh->items[static_cast<std::size_t>(i)];
      EXPECT_EQ(t, expected[static_cast<std::size_t>(i)]) << i;
      for (int a = 0; a < 3; ++a) {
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
  for (const std::int32_t k : {1, n * 5 / 12, n / 2, n * 11 / 12, n - 1}) {
    Model broken(kFacetModelTriangles);
    ASSERT_EQ(facetModelCopyFacets(&broken.m, &loaded.m), 0);
    auto& items = broken.m.mesh->items;
    ASSERT_GT(top(items[static_cast<std::size_t>(k - 1)]), top(items[static_cast<std::size_t>(k)]));
    std::swap(items[static_cast<std::size_t>(k - 1)], items[static_cast<std::size_t>(k)]);
    std::vector<Triangle9> expected(items.get(), items.get() + n);
    expected.insert(expected.end(), other.m.mesh->items.get(), other.m.mesh->items.get() + other.count());
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Triangle9& x, const Triangle9& y) { return top(x) > top(y); });
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(threads) + " threads, " + test::teamPlaceName(where));
        omp_set_num_threads(threads);
        Model merged(kFacetModelTriangles);
        ASSERT_EQ(facetModelCopyFacets(&merged.m, &broken.m), 0);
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
  omp_set_num_threads(saved);
}

// A model's facets, per-facet boxes and boxes, exactly.
void expectSameFacets(const Model& a, const Model& b) {
  ASSERT_EQ(a.count(), b.count());
  for (std::int32_t i = 0; i < a.count(); ++i) EXPECT_EQ(a.facet(i), b.facet(i)) << i;
  for (std::int32_t k = 0; k < 3 * a.count(); ++k) {
    EXPECT_EQ(a.m.facetMin[k], b.m.facetMin[k]) << k;
    EXPECT_EQ(a.m.facetMax[k], b.m.facetMax[k]) << k;
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a.m.boxMin[k], b.m.boxMin[k]);
    EXPECT_EQ(a.m.boxMax[k], b.m.boxMax[k]);
    if (a.m.mesh && b.m.mesh) {
      EXPECT_EQ(a.m.mesh->boxMin[k], b.m.mesh->boxMin[k]);
      EXPECT_EQ(a.m.mesh->boxMax[k], b.m.mesh->boxMax[k]);
    }
  }
}

TEST_F(FacetLoaderTest, CopiedFacetsEqualASecondLoad) {
  const std::string path = write("copy.stl", testing::binaryStl(randomTriangles(21, 80, 0.0)));
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    SCOPED_TRACE(kind);
    Model loaded(kind), again(kind), copied(kind);
    ASSERT_EQ(facetModelLoad(&loaded.m, path.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelLoad(&again.m, path.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelCopyFacets(&copied.m, &loaded.m), kFacetLoadOk);
    expectSameFacets(copied, again);
    Model other(kind == kFacetModelTriangles ? kFacetModelQuads : kFacetModelTriangles);
    EXPECT_EQ(facetModelCopyFacets(&other.m, &loaded.m), kFacetLoadNoFile) << "another kind";
    EXPECT_EQ(other.count(), 0);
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

// Enough triangles that the merge runs in pieces, their tops on a coarse ladder so that keys tie within
// and across the two models: the order of a stable sort, every box from the corners, at one thread and
// at six, alone and inside a running team.
TEST_F(FacetLoaderTest, SplitMergeEqualsAStableSortInEveryTeam) {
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
    Model ma(kFacetModelTriangles), mb(kFacetModelTriangles);
    ASSERT_EQ(facetModelLoad(&ma.m, a.c_str()), 0);
    ASSERT_EQ(facetModelLoad(&mb.m, b.c_str()), 0);
    for (const Model* m : {&ma, &mb})
      for (std::int32_t i = 0; i < m->count(); ++i) expected.push_back(m->m.mesh->items[static_cast<std::size_t>(i)]);
    std::stable_sort(expected.begin(), expected.end(), [](const Triangle9& x, const Triangle9& y) {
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
          wrong += merged.m.facetMin[3 * i + c] != fmin || merged.m.facetMax[3 * i + c] != fmax;
          lo[static_cast<std::size_t>(c)] = std::min(lo[static_cast<std::size_t>(c)], fmin);
          hi[static_cast<std::size_t>(c)] = std::max(hi[static_cast<std::size_t>(c)], fmax);
        }
      }
      EXPECT_EQ(wrong, 0);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(merged.m.boxMin[c], lo[static_cast<std::size_t>(c)]);
        EXPECT_EQ(merged.m.boxMax[c], hi[static_cast<std::size_t>(c)]);
        EXPECT_EQ(merged.m.mesh->boxMin[c], lo[static_cast<std::size_t>(c)]);
        EXPECT_EQ(merged.m.mesh->boxMax[c], hi[static_cast<std::size_t>(c)]);
      }
    }
  omp_set_num_threads(saved);
}

// Enough records that a binary file's triangles are placed in pieces: in every team, alone, inside a
// running team and inside a region of one thread, the facets and boxes are those of the same triangles
// read from an STL file.
TEST_F(FacetLoaderTest, BinaryFileLoadsAlikeInEveryTeam) {
  // A turned and shifted frame: placing moves every corner, and the box with them.
  const double origin[3] = {5, -3, 2}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), kFramesUpdated);
  const std::vector<TriangleCorners> tris = randomTriangles(57, 20000, 3.0);
  const std::string stl = write("same.STL", testing::binaryStl(tris));
  Model expected(kFacetModelTriangles);
  ASSERT_EQ(facetModelLoad(&expected.m, stl.c_str()), kFacetLoadOk);
  const std::string files[] = {write("same.bin", testing::binaryFacetFile(1, testing::asQuads(tris))),
                               write("same.3df", testing::binaryFacetFile(2, testing::asQuads(tris)))};
  const int saved = omp_get_max_threads();
  for (const std::string& file : files)
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        SCOPED_TRACE(file + ", " + std::to_string(threads) + " threads, " + test::teamPlaceName(where));
        omp_set_num_threads(threads);
        Model loaded(kFacetModelTriangles);
        int r = -9;
        test::runAt(where, [&] { r = facetModelLoad(&loaded.m, file.c_str()); });
        ASSERT_EQ(r, kFacetLoadOk);
        ASSERT_EQ(loaded.count(), expected.count());
        int wrong = 0;
        for (std::int32_t i = 0; i < loaded.count(); ++i)
          wrong +=
              loaded.m.mesh->items[static_cast<std::size_t>(i)] != expected.m.mesh->items[static_cast<std::size_t>(i)];
        EXPECT_EQ(wrong, 0);
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(loaded.m.boxMin[c], expected.m.boxMin[c]);
          EXPECT_EQ(loaded.m.boxMax[c], expected.m.boxMax[c]);
          EXPECT_EQ(loaded.m.mesh->boxMin[c], expected.m.mesh->boxMin[c]);
          EXPECT_EQ(loaded.m.mesh->boxMax[c], expected.m.mesh->boxMax[c]);
        }
      }
  omp_set_num_threads(saved);
}

// Quads of each collapse kind in turn: four distinct corners, p3 on p0, p2 within the corner
// tolerance of p1, p1 on p0.
std::vector<QuadCorners> mixedQuads(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<QuadCorners> out;
  for (int i = 0; i < n; ++i) {
    const double x = 80.0 * u(rng), y = 30.0 * u(rng), z = 20.0 * u(rng);
    QuadCorners q;
    for (Corner& c : q) c = {x + 4.0 * u(rng), y + 4.0 * u(rng), z + 3.0 * u(rng)};
    if (i % 4 == 1) q[3] = q[0];
    if (i % 4 == 2) q[2] = {q[1][0] + 5e-6, q[1][1], q[1][2]};
    if (i % 4 == 3) q[1] = q[0];
    out.push_back(q);
  }
  return out;
}

QuadCorners cornersOf(const QuadFacet& q) {
  QuadCorners c;
  for (int k = 0; k < 4; ++k) quadFacetCorner(q, k, c[static_cast<std::size_t>(k)].data());
  return c;
}

// The header count's records read one by one through the facet file layer's open file, mirrored when
// the mirror is on; false when the header or a record does not read or the count is not above 0.
bool readRecordsOneByOne(const std::string& path, int format, std::vector<QuadFacet>& out) {
  out.clear();
  if ((format == 1 ? facetFile1Open(path.c_str(), 1) : facetFile2Open(path.c_str(), 1)) != 1) return false;
  FacetFileHeader header;
  bool ok =
      (format == 1 ? facetFile1ReadHeader(1, &header) : facetFile2ReadHeader(1, &header)) == 0 && header.count > 0;
  for (std::int32_t i = 0; ok && i < header.count; ++i) {
    QuadFacet q;
    ok = (format == 1 ? facetFile1ReadRecord(1, &q) : facetFile2ReadRecord(1, &q)) == 0;
    if (!ok) break;
    if (mirrorFlag(1)) mirrorFacet(q);
    out.push_back(q);
  }
  if (format == 1)
    facetFile1Close(1);
  else
    facetFile2Close(1);
  return ok;
}

// Facets, per-facet boxes and boxes that differ between two models of one kind, bit for bit: -1 for
// another count.
int facetsDiffering(const Model& a, const Model& b) {
  const std::int32_t n = a.count();
  if (n != b.count()) return -1;
  const auto differ = [](const void* x, const void* y, std::size_t bytes) {
    return x && y ? std::memcmp(x, y, bytes) != 0 : x != y;
  };
  int wrong = 0;
  if (a.m.kind == kFacetModelTriangles) {
    for (std::int32_t i = 0; i < n; ++i)
      wrong += a.m.mesh->items[static_cast<std::size_t>(i)] != b.m.mesh->items[static_cast<std::size_t>(i)];
    wrong += differ(a.m.mesh->boxMin, b.m.mesh->boxMin, sizeof a.m.mesh->boxMin);
    wrong += differ(a.m.mesh->boxMax, b.m.mesh->boxMax, sizeof a.m.mesh->boxMax);
  } else {
    wrong += differ(a.m.quads, b.m.quads, sizeof(QuadFacet) * static_cast<std::size_t>(n));
  }
  wrong += differ(a.m.facetMin, b.m.facetMin, 3 * sizeof(double) * static_cast<std::size_t>(n));
  wrong += differ(a.m.facetMax, b.m.facetMax, 3 * sizeof(double) * static_cast<std::size_t>(n));
  wrong += differ(a.m.boxMin, b.m.boxMin, sizeof a.m.boxMin) + differ(a.m.boxMax, b.m.boxMax, sizeof a.m.boxMax);
  return wrong;
}

// The mirror in an oblique plane while alive.
struct Mirrored {
  explicit Mirrored(bool on) {
    const double P[3] = {10, 0, 0}, n[3] = {1, 0.25, 0}, none[3] = {0, 0, 0};
    if (on) mirrorTransformCreate(P, n, none, none);
  }
  ~Mirrored() { mirrorTransformFree(); }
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
    bytes.resize(bytes.size() - c.cutBytes);
    if (c.nanRecord >= 0) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      const std::size_t at = (c.format == 1 ? 256 : 1300) + 98 * static_cast<std::size_t>(c.nanRecord) + 2 + 8 * 7;
      std::memcpy(&bytes[at], &nan, sizeof nan);
    }
    const std::string path = write("pieces.bin", bytes);
    const Mirrored mirror(c.mirror);
    std::vector<QuadFacet> records;
    const bool readable = readRecordsOneByOne(path, c.format, records);
    ASSERT_EQ(readable, c.triangles == kFacetLoadOk);
    // What record by record gives, written as a file whose records are taken as they are.
    Model expected[2] = {Model(kFacetModelTriangles), Model(kFacetModelQuads)};
    if (readable) {
      std::vector<QuadCorners> triangles, quads;
      for (QuadFacet q : records) {
        quads.push_back(cornersOf(q));
        const bool one = quadCollapseToTriangle(q) == 1;
        const QuadCorners k = cornersOf(q);
        triangles.push_back({k[0], k[1], k[2], k[2]});
        if (!one) triangles.push_back({k[0], k[2], k[3], k[3]});
      }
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
  const std::string path = write("pieces.stl", testing::binaryStl(randomTriangles(61, 40000, -20.0)));
  const int saved = omp_get_max_threads();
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

TEST_F(FacetLoaderTest, CheckGridsStayWithinThirtyCells) {
  const std::vector<TriangleCorners> tris = randomTriangles(3, 200, 0.0);
  Model model(kFacetModelQuads, 0.5);
  ASSERT_EQ(facetModelLoad(&model.m, write("c.bin", testing::binaryFacetFile(1, testing::asQuads(tris))).c_str()), 0);
  struct Case {
    const char* name;
    double length, angle;
    int rows, columns;  // the model spans about 84 x 34
  };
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
  EXPECT_EQ(facetModelBuildCheckGrid(&empty.m, 1.0, 0.1), nullptr);
}

}  // namespace
}  // namespace kx
