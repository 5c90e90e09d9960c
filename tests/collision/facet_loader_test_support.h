// Models, sample facets and the fixture shared by the facet loader's tests: scratch files, the frames
// at their load-time state, and comparisons of loaded models.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_file.h"
#include "collision/facet_loader.h"
#include "geom/float_round.h"
#include "geom/work_frames.h"
#include "tests/collision/facet_test_files.h"
#include "tests/collision/poly_test_support.h"

namespace kx::facet_test {

using testing::Corner;
using testing::QuadCorners;
using testing::TriangleCorners;

// Float-exact triangles with distinct tops, no two corners of one within 0.0001 in z, the highest
// corner at varying places.
inline std::vector<TriangleCorners> sampleTriangles(int n) {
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
inline std::vector<Corner> cyclic(std::vector<Corner> f) {
  f.resize(3);
  std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
  return f;
}

inline std::vector<std::vector<Corner>> cyclicSet(const Model& model) {
  std::vector<std::vector<Corner>> out;
  for (std::int32_t i = 0; i < model.count(); ++i) out.push_back(cyclic(model.facet(i)));
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::vector<Corner>> cyclicSet(const std::vector<TriangleCorners>& tris) {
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

inline const Format kFormats[] = {
    {"Binary1", "part.bin", [](const auto& t) { return testing::binaryFacetFile(1, testing::asQuads(t)); }},
    {"Binary2", "part.3df", [](const auto& t) { return testing::binaryFacetFile(2, testing::asQuads(t)); }},
    {"AsciiStl", "part.stl", [](const auto& t) { return testing::asciiStl(t); }},
    {"BinaryStl", "part.STL", [](const auto& t) { return testing::binaryStl(t); }},
    {"Polyhedron", "part.tqd", [](const auto& t) { return testing::polyhedronFile(t); }},
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::vector<TriangleCorners> randomTriangles(unsigned seed, int n, double dx) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TriangleCorners> out;
  // Values a float holds exactly: the files store floats. A plain cast back and forth loses its rounding
  // to GCC 12.2's vectorizer.
  const auto asFloat = [](double v) { return static_cast<double>(nearestFloat(v)); };
  for (int i = 0; i < n; ++i) {
    const double x = dx + 80.0 * u(rng), y = 30.0 * u(rng), z = 20.0 * u(rng);
    TriangleCorners t;
    for (Corner& c : t) c = {asFloat(x + 4.0 * u(rng)), asFloat(y + 4.0 * u(rng)), asFloat(z + 3.0 * u(rng))};
    out.push_back(t);
  }
  return out;
}

// A model's facets, per-facet boxes and boxes, exactly.
inline void expectSameFacets(const Model& a, const Model& b) {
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

// Quads of each collapse kind in turn: four distinct corners, p3 on p0, p2 within the corner
// tolerance of p1, p1 on p0.
inline std::vector<QuadCorners> mixedQuads(unsigned seed, int n) {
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

// Facets, per-facet boxes and boxes that differ between two models of one kind, bit for bit: -1 for
// another count.
inline int facetsDiffering(const Model& a, const Model& b) {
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

}  // namespace kx::facet_test
