/*
 * Tests loading polyhedron text files into triangle and quad facet lists. The checks cover plain
 * and radix-coded input, the sort order, per-facet and model boxes, the tag and id, axis scales,
 * the mirror and tool-frame mapping, random round trips, turned quads, refused input, and z
 * snapping. Axis scale, work frames and the mirror are global settings read at load time; each
 * test changes them through their setters, and the fixture's TearDown puts them back. Lists come
 * from the load functions and are held in unique_ptrs whose deleters call the matching free
 * functions.
 */
#include "collision/facet_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision/facet_scale.h"
#include "geom/mirror_transform.h"
#include "geom/work_frames.h"
#include "tests/collision/poly_test_support.h"

namespace kx {
namespace {

using P3 = std::array<double, 3>;
using Tri = std::array<P3, 3>;
using Quad = std::array<P3, 4>;

// The deleters call the list's own free function, so a list is released even when an assertion
// ends the test early.
struct TriListFree {
  void operator()(TriFacetList* l) const { triFacetListFree(l); }
};
struct QuadListFree {
  void operator()(QuadFacetList* l) const { quadFacetListFree(l); }
};
using TriList = std::unique_ptr<TriFacetList, TriListFree>;
using QuadList = std::unique_ptr<QuadFacetList, QuadListFree>;

// Two polyhedra: a quad and a triangle on four points, and a triangle in another point set.
const std::string kPlainSample = R"(oPolyhedron[blade](nFace[3]) {
 oPset[1]() {
  oP[1](x[0] y[0] z[2.5])
  oP[2](x[4] y[0] z[1.25])
  oP[3](x[4] y[3] z[0.75])
  oP[4](x[0] y[3] z[3])
 }
 oFace(vx[1/1] vx[1/2] vx[1/3] vx[1/4])
 oFace(vx[1/2] vx[1/3] vx[1/1])
}
oPolyhedron[hub]() {
 oPset[7]() { oP[1](x[-1.5] y[2] z[-0.25]) oP[2](x[2] y[-1] z[0.5]) oP[3](x[1] y[1] z[4.75]) }
 oFace(vx[7/1] vx[7/2] vx[7/3])
}
)";

// The same geometry in quarters, radix-coded in decimal digits.
const std::string kCodedSample = R"(vchrTab(0123456789)
vscale(4)
oPolyhedron[blade]() {
 mP[1](+0+0+10 +16+0+5 +16+12+3 +0+12+12)
 mV(1/1/ /2/ /3/ /4)
 mV(1/2/1/3/1/1)
}
oPolyhedron[hub]() {
 mP[7](-6+8-1 +8-4+2 +4+4+19)
 mV(7/1/7/2/7/3)
}
)";

std::vector<Tri> trianglesOf(const TriFacetList& l) {
  std::vector<Tri> out;
  // Each mesh item holds 9 doubles, x y z per vertex in order.
  for (int i = 0; i < l.mesh->count; ++i) {
    const auto& t = l.mesh->items[static_cast<std::size_t>(i)];
    out.push_back({P3{t[0], t[1], t[2]}, P3{t[3], t[4], t[5]}, P3{t[6], t[7], t[8]}});
  }
  return out;
}

std::vector<Quad> quadsOf(const QuadFacetList& l) {
  std::vector<Quad> out;
  for (int i = 0; i < l.set->count; ++i) {
    Quad q;
    for (int k = 0; k < 4; ++k)
      quadFacetCorner(l.set->quads[static_cast<std::size_t>(i)], k, q[static_cast<std::size_t>(k)].data());
    out.push_back(q);
  }
  return out;
}

template <std::size_t N>
double topZ(const std::array<P3, N>& f) {
  // Starting from the first corner rather than a sentinel works because every facet has at least
  // one corner.
  double z = f[0][2];
  for (const P3& p : f) z = std::max(z, p[2]);
  return z;
}

// Facets highest first, boxes that hold exactly their corners, the model box that holds all.
template <std::size_t N>
void expectListInvariants(const std::vector<std::array<P3, N>>& facets, const double* fmin, const double* fmax,
                          const double* boxMin, const double* boxMax) {
  for (std::size_t i = 1; i < facets.size(); ++i) EXPECT_GE(topZ(facets[i - 1]), topZ(facets[i])) << "facet " << i;
  // An empty list passes, because the order check has nothing to compare and there is no box to
  // check.
  if (facets.empty()) return;
  P3 lo = facets[0][0], hi = lo;
  for (std::size_t i = 0; i < facets.size(); ++i)
    for (int a = 0; a < 3; ++a) {
      double mn = facets[i][0][static_cast<std::size_t>(a)], mx = mn;
      for (const P3& p : facets[i]) {
        mn = std::min(mn, p[static_cast<std::size_t>(a)]);
        mx = std::max(mx, p[static_cast<std::size_t>(a)]);
      }
      EXPECT_EQ(fmin[3 * i + static_cast<std::size_t>(a)], mn) << "facet " << i << " axis " << a;
      EXPECT_EQ(fmax[3 * i + static_cast<std::size_t>(a)], mx) << "facet " << i << " axis " << a;
      lo[static_cast<std::size_t>(a)] = std::min(lo[static_cast<std::size_t>(a)], mn);
      hi[static_cast<std::size_t>(a)] = std::max(hi[static_cast<std::size_t>(a)], mx);
    }
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(boxMin[a], lo[static_cast<std::size_t>(a)]);
    EXPECT_EQ(boxMax[a], hi[static_cast<std::size_t>(a)]);
  }
}

// The rotation of a triangle that starts at its smallest vertex: equal for the same cyclic triangle.
Tri canonical(Tri t) {
  // Rotating to the lexicographically smallest vertex keeps the cyclic order: {b, c, a} maps to
  // the same triangle as {a, b, c}, but the reversed {a, c, b} does not, so orientation is still
  // compared.
  const std::size_t k = static_cast<std::size_t>(std::min_element(t.begin(), t.end()) - t.begin());
  std::rotate(t.begin(), t.begin() + static_cast<long>(k), t.end());
  return t;
}

std::vector<Tri> canonicalSet(std::vector<Tri> v) {
  for (Tri& t : v) t = canonical(t);
  // Sorting makes the comparison ignore the order of the facets while keeping each triangle's
  // orientation.
  std::sort(v.begin(), v.end());
  return v;
}

class FacetListTest : public testing::PolyFileTest {
 protected:
  void TearDown() override {
    // Scale, frames and mirror are restored before the base TearDown, so later tests load with the
    // defaults.
    facetScaleSet(1.0, 1.0, 1.0);
    resetWorkFrames();
    mirrorTransformFree();
    PolyFileTest::TearDown();
  }
  // Every load uses tag "POLY" and id 17, which the lists must carry back.
  TriList triangles(const std::string& body) { return TriList(triFacetListLoad(file(body).c_str(), "POLY", 17)); }
  QuadList quads(const std::string& body, bool turned = false) {
    return QuadList(quadFacetListLoad(file(body).c_str(), "POLY", 17, turned));
  }
};

TEST_F(FacetListTest, PlainAndCodedSamplesGiveTheSameLists) {
  TriList plainT = triangles(kPlainSample), codedT = triangles(kCodedSample);
  QuadList plainQ = quads(kPlainSample), codedQ = quads(kCodedSample);
  ASSERT_TRUE(plainT && codedT && plainQ && codedQ);
  // The four-point face is two triangles but one quad.
  EXPECT_EQ(plainT->mesh->count, 4);
  EXPECT_EQ(plainQ->set->count, 3);
  EXPECT_EQ(trianglesOf(*plainT), trianglesOf(*codedT));
  EXPECT_EQ(quadsOf(*plainQ), quadsOf(*codedQ));
  // Highest first: the hub's triangle (top 4.75), then those of the blade with top 3 and 2.5.
  EXPECT_EQ(quadsOf(*plainQ)[0], (Quad{P3{-1.5, 2, -0.25}, P3{2, -1, 0.5}, P3{1, 1, 4.75}, P3{1, 1, 4.75}}));
  EXPECT_EQ(trianglesOf(*plainT)[0], (Tri{P3{1, 1, 4.75}, P3{-1.5, 2, -0.25}, P3{2, -1, 0.5}}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(FacetListTest, ListsAreSortedBoxedTaggedAndKeepOrientation) {
  TriList t = triangles(kPlainSample);
  QuadList q = quads(kPlainSample);
  ASSERT_TRUE(t && q);
  const std::vector<Tri> tris = trianglesOf(*t);
  expectListInvariants(tris, t->facetMin.get(), t->facetMax.get(), t->mesh->boxMin, t->mesh->boxMax);
  expectListInvariants(quadsOf(*q), q->facetMin.get(), q->facetMax.get(), q->set->boxMin, q->set->boxMax);
  // Each triangle is rotated so that its first vertex is its highest.
  for (const Tri& tri : tris) EXPECT_EQ(tri[0][2], topZ(tri));
  // The triangles of the file as cyclic triangles: the four-point face splits at its third corner.
  const P3 p1{0, 0, 2.5}, p2{4, 0, 1.25}, p3{4, 3, 0.75}, p4{0, 3, 3};
  EXPECT_EQ(
      canonicalSet(tris),
      canonicalSet({{p1, p2, p3}, {p3, p4, p1}, {p2, p3, p1}, {P3{-1.5, 2, -0.25}, P3{2, -1, 0.5}, P3{1, 1, 4.75}}}));
  for (const char* tag : {t->tag, q->tag}) EXPECT_STREQ(tag, "POLY");
  EXPECT_EQ(t->id, 17);
  EXPECT_EQ(q->id, 17);
  // Turned boxes exist only for lists loaded with turned = true.
  EXPECT_EQ(q->turnedMin, nullptr);
}

TEST_F(FacetListTest, AxisScalesFramesAndMirror) {
  resetWorkFrames();
  TriList base = triangles(kPlainSample);
  QuadList baseQ = quads(kPlainSample);
  ASSERT_TRUE(base && baseQ);
  const std::vector<Tri> original = trianglesOf(*base);

  // An x scale of 2 doubles only the x coordinates; y and z must come back unchanged.
  facetScaleSet(2.0, 1.0, 1.0);
  TriList scaled = triangles(kPlainSample);
  ASSERT_TRUE(scaled);
  std::vector<Tri> expected = original;
  for (Tri& tri : expected)
    for (P3& p : tri) p[0] *= 2.0;
  EXPECT_EQ(trianglesOf(*scaled), expected);
  facetScaleSet(1.0, 1.0, 1.0);

  // A mirror in the plane x = 0 and a tool frame at x = 10 act only while the frames are valid.
  const double origin[3] = {10, 0, 0}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  const double zero[3] = {0, 0, 0};
  ASSERT_TRUE(mirrorTransformCreate(zero, ex, zero, zero));
  mirrorSetFlag(1, 1);
  setToolFrame(origin, ex, ey, ez);
  // With the mirror flag and tool frame set but the frame matrices not yet updated, the load must
  // still give the original triangles.
  TriList notValid = triangles(kPlainSample);
  ASSERT_TRUE(notValid);
  EXPECT_EQ(trianglesOf(*notValid), original);
  ASSERT_EQ(updateFrameMatrices(), 1);
  TriList valid = triangles(kPlainSample);
  QuadList validQ = quads(kPlainSample);
  ASSERT_TRUE(valid && validQ);
  const std::vector<Tri> mapped = trianglesOf(*valid);
  ASSERT_EQ(mapped.size(), original.size());
  for (std::size_t i = 0; i < mapped.size(); ++i)
    for (std::size_t v = 0; v < 3; ++v) {
      // Mirror and tool frame together map x to -x - 10, for example x = 4 to -14, and leave y and
      // z alone.
      EXPECT_NEAR(mapped[i][v][0], -original[i][v][0] - 10.0, 1e-12);
      EXPECT_EQ(mapped[i][v][1], original[i][v][1]);
      EXPECT_EQ(mapped[i][v][2], original[i][v][2]);
    }
  const std::vector<Quad> quadsBefore = quadsOf(*baseQ), quadsAfter = quadsOf(*validQ);
  ASSERT_EQ(quadsAfter.size(), quadsBefore.size());
  for (std::size_t i = 0; i < quadsAfter.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(quadsAfter[i][k][0], -quadsBefore[i][k][0] - 10.0, 1e-12);
}

TEST_F(FacetListTest, WrittenTrianglesComeBackAsTheSameSet) {
  const unsigned seed = 48103;
  // The fixed seed is printed with each failure, so a failing set of triangles can be regenerated.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  std::vector<Tri> written;
  std::string body;
  char buf[200];
  for (int poly = 0; poly < 3; ++poly) {
    body += "oPolyhedron[p" + std::to_string(poly) + "]() {\n oPset[3]() {\n";
    const int n = 5 + poly * 7;
    for (int i = 0; i < 3 * n; ++i) {
      // %.17g prints enough digits to read each double back exactly, which lets the comparison
      // below use equality.
      std::snprintf(buf, sizeof buf, "  oP[%d](x[%.17g] y[%.17g] z[%.17g])\n", i + 1, coord(rng), coord(rng),
                    coord(rng));
      body += buf;
    }
    body += " }\n";
    for (int i = 0; i < n; ++i)
      body += " oFace(vx[3/" + std::to_string(3 * i + 1) + "] vx[/" + std::to_string(3 * i + 2) + "] vx[3/" +
              std::to_string(3 * i + 3) + "])\n";
    body += "}\n";
  }
  // The points as written, parsed back the same way the file gives them.
  for (std::size_t pos = 0; (pos = body.find("oPolyhedron", pos)) != std::string::npos; ++pos) {
    std::vector<P3> pts;
    const std::size_t end = body.find("oFace", pos);
    for (std::size_t at = body.find("x[", pos); at < end; at = body.find("x[", at + 1)) {
      P3 p;
      std::sscanf(body.c_str() + at, "x[%lf] y[%lf] z[%lf]", &p[0], &p[1], &p[2]);
      pts.push_back(p);
    }
    for (std::size_t i = 0; i + 2 < pts.size(); i += 3) written.push_back({pts[i], pts[i + 1], pts[i + 2]});
  }
  TriList t = triangles(body);
  ASSERT_TRUE(t) << "seed " << seed;
  const std::vector<Tri> read = trianglesOf(*t);
  EXPECT_EQ(canonicalSet(read), canonicalSet(written)) << "seed " << seed;
  expectListInvariants(read, t->facetMin.get(), t->facetMax.get(), t->mesh->boxMin, t->mesh->boxMax);
  QuadList q = quads(body);
  ASSERT_TRUE(q) << "seed " << seed;
  std::vector<Tri> quadTriangles;
  for (const Quad& quad : quadsOf(*q)) {
    // Three-corner faces come back as quads whose fourth corner repeats the third.
    EXPECT_EQ(quad[3], quad[2]);
    quadTriangles.push_back({quad[0], quad[1], quad[2]});
  }
  EXPECT_EQ(canonicalSet(quadTriangles), canonicalSet(written)) << "seed " << seed;
  expectListInvariants(quadsOf(*q), q->facetMin.get(), q->facetMax.get(), q->set->boxMin, q->set->boxMax);
}

TEST_F(FacetListTest, TurnedBoxesTurnQuadsCounterClockwise) {
  const std::string body = R"(oPolyhedron() {
 oPset[1]() {
  oP[1](x[0] y[0] z[3]) oP[2](x[0] y[1]) oP[3](x[1] y[1]) oP[4](x[1] y[0])
  oP[5](x[5] y[0] z[2]) oP[6](x[6]) oP[7](x[7]) oP[8](x[6] y[1])
 }
 oFace(vx[1/1] vx[1/2] vx[1/3] vx[1/4])
 oFace(vx[1/5] vx[1/6] vx[1/7] vx[1/8])
}
)";
  QuadList plain = quads(body, false);
  QuadList turned = quads(body, true);
  ASSERT_TRUE(plain && turned);
  // A coordinate left out of a point takes the previous point's value, so b gets z = 3, and f,
  // written as x[6] only, becomes {6, 0, 2}.
  const P3 a{0, 0, 3}, b{0, 1, 3}, c{1, 1, 3}, d{1, 0, 3};
  // The first square runs clockwise; the second quad's first corners are collinear and the next decide.
  const P3 e{5, 0, 2}, f{6, 0, 2}, g{7, 0, 2}, h{6, 1, 2};
  EXPECT_EQ(quadsOf(*plain), (std::vector<Quad>{{a, b, c, d}, {e, f, g, h}}));
  // Turning reverses the clockwise square a b c d into a d c b and leaves the second quad as it
  // is.
  EXPECT_EQ(quadsOf(*turned), (std::vector<Quad>{{a, d, c, b}, {e, f, g, h}}));
  const double r = std::sqrt(0.5);
  ASSERT_TRUE(turned->turnedMin && turned->turnedMax);
  // The expected boxes are in axes turned 45 degrees, u = (x - y) * r and v = (x + y) * r; h = (6,
  // 1), for example, gives (5r, 7r), so the second quad spans 5r to 7r on both axes.
  const double expectMin[2][2] = {{-r, 0}, {5 * r, 5 * r}};
  const double expectMax[2][2] = {{r, 2 * r}, {7 * r, 7 * r}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(turned->turnedMin[static_cast<std::size_t>(2 * i + k)], expectMin[i][k], 1e-7) << i << k;
      EXPECT_NEAR(turned->turnedMax[static_cast<std::size_t>(2 * i + k)], expectMax[i][k], 1e-7) << i << k;
    }
}

TEST_F(FacetListTest, RefusedFilesAndScales) {
  const std::string good = "oPolyhedron() { oPset[1]() { oP[1](x[0] y[0] z[0]) oP[2](x[1]) oP[3](y[1]) }\n";
  struct Case {
    const char* name;
    std::string body;
    double scales[3];
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case must reject the whole file with exactly one message: a bad face between two good
  // ones, a NaN coordinate, or a zero, NaN or infinite axis scale.
  const Case cases[] = {
      {"SyntaxErrorInTheMiddle",
       good + "oFace(vx[1/1] vx[1/2] vx[1/3])\noFace(vx[1/1] ] )\noFace(vx[1/3] vx[1/2] vx[1/1])\n}\n",
       {1, 1, 1}},
      {"NanCoordinate", good + "oPset[2]() { oP[1](x[nan]) }\noFace(vx[1/1] vx[1/2] vx[1/3])\n}\n", {1, 1, 1}},
      {"ScaleZero", good + "oFace(vx[1/1] vx[1/2] vx[1/3])\n}\n", {0, 1, 1}},
      {"ScaleNan", good + "oFace(vx[1/1] vx[1/2] vx[1/3])\n}\n", {nan, 1, 1}},
      {"ScaleInfinite", good + "oFace(vx[1/1] vx[1/2] vx[1/3])\n}\n", {1, 1, std::numeric_limits<double>::infinity()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    facetScaleSet(c.scales[0], c.scales[1], c.scales[2]);
    // Messages are cleared before each load, so each message count belongs to that load alone.
    clearMessages();
    EXPECT_EQ(triangles(c.body), nullptr);
    EXPECT_EQ(messages().size(), 1u);
    clearMessages();
    EXPECT_EQ(quads(c.body), nullptr);
    EXPECT_EQ(messages().size(), 1u);
  }
  facetScaleSet(1, 1, 1);
  // No polyhedron at all, or no file: nothing to hand out.
  EXPECT_EQ(triangles("oPset[1]() { oP[1](x[0]) }\n"), nullptr);
  EXPECT_EQ(TriList(triFacetListLoad((dir_.path / "none.tqd").c_str(), "POLY", 1)), nullptr);
  // A polyhedron without faces is an empty list.
  QuadList empty = quads("oPolyhedron() { }\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->set->count, 0);
}

TEST(PolyZSnap, SnapsNearlyEqualAndNearlyZeroHeights) {
  struct Case {
    const char* name;
    std::array<double, 3> z, expected;
  };
  const Case cases[] = {
      {"CloseTakeTheLarger", {1.0, 1.005, 3.0}, {1.005, 1.005, 3.0}},
      {"FarStay", {1.0, 1.02, 3.0}, {1.0, 1.02, 3.0}},
      {"NearZeroBecomesZero", {0.004, 2.0, -0.009}, {0.0, 2.0, 0.0}},
  };
  for (const Case& c : cases) {
    // The triangle is 9 doubles, x y z per vertex, so the heights sit at indices 2, 5 and 8.
    double t[9] = {0, 0, c.z[0], 1, 0, c.z[1], 0, 1, c.z[2]};
    polyTriangleZSnap(t);
    EXPECT_EQ((std::array<double, 3>{t[2], t[5], t[8]}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kx
