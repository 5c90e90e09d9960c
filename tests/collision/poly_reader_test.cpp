/*
 * Tests the polyhedron file reader, which turns point tables and face statements into a linked
 * list of quad or triangle facet nodes. Most tests write a body through the fixture's file helper,
 * read it with polyhedronReadQuads or polyhedronReadTriangles, flatten the node list with quadsOf
 * or trianglesOf, compare corners and free it with polyFacetNodeListFree. A refused file is
 * recognised by result 2 and exactly one message, so the message log is cleared before each such
 * read. Allocation hooks and budgets wrap single reads to measure or limit what the reader
 * requests, and are removed before the checks.
 */
#include "collision/poly_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"
#include "tests/collision/poly_test_support.h"

namespace kx {
namespace {

using P3 = std::array<double, 3>;
using Quad = std::array<P3, 4>;
using Tri = std::array<P3, 3>;

// Quads of all nodes, in list order (the last polyhedron of the file first).
std::vector<Quad> quadsOf(const PolyQuadNode* nodes) {
  // Walks the nodes by next and each node's first used facets, so the order of the result is the
  // list order and comparisons are order-sensitive.
  std::vector<Quad> out;
  for (const PolyQuadNode* n = nodes; n; n = n->next)
    for (int i = 0; i < n->used; ++i) {
      Quad q;
      for (int k = 0; k < 4; ++k)
        quadFacetCorner(n->facets[static_cast<std::size_t>(i)], k, q[static_cast<std::size_t>(k)].data());
      // Every facet read by these tests must carry attribute 0; a facet with any other attribute
      // fails here rather than in the caller's comparison.
      EXPECT_EQ(n->facets[static_cast<std::size_t>(i)].attribute, 0);
      out.push_back(q);
    }
  return out;
}

std::vector<Tri> trianglesOf(const PolyTriangleNode* nodes) {
  std::vector<Tri> out;
  for (const PolyTriangleNode* n = nodes; n; n = n->next)
    for (int i = 0; i < n->used; ++i) {
      // A Triangle9 holds nine doubles, the three corners one after another as x, y, z.
      const Triangle9& t = n->facets[static_cast<std::size_t>(i)];
      out.push_back({P3{t[0], t[1], t[2]}, P3{t[3], t[4], t[5]}, P3{t[6], t[7], t[8]}});
    }
  return out;
}

// Used only as failure text, so a mismatch prints the quads actually read.
std::string show(const std::vector<Quad>& quads) {
  std::string s;
  char buf[64];
  for (const Quad& q : quads) {
    s += "[";
    for (const P3& p : q) {
      std::snprintf(buf, sizeof buf, "(%g %g %g)", p[0], p[1], p[2]);
      s += buf;
    }
    s += "] ";
  }
  return s;
}

// The four points kPset defines as labels 1 to 4; D is the only one off the z = 0 plane.
const P3 A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{1, 1, 0.5};

// Points 1..4 = A, B, C, D in set 1; unset coordinates carry over from the previous point.
const std::string kPset =
    "oPset[1]() {\n oP[1](x[0] y[0] z[0]) oP[2](x[1]) oP[3](x[0] y[1]) oP[4](x[1] y[1] z[0.5/9])\n}\n";

// Every block declares nFace[2]; the default name "part" is what the triangle test reads back from
// the node.
std::string polyhedron(const std::string& inside, const char* name = "part") {
  return std::string("oPolyhedron[") + name + "](nFace[2]) {\n" + inside + "}\n";
}

// With result 0 the quads must match exactly and no message may be logged; with 2 the quads are
// ignored and one message is expected.
struct ReadCase {
  const char* name;
  std::string body;
  std::int16_t result;  // 0 read, 2 refused with one message
  std::vector<Quad> quads;
};

using testing::PolyFileTest;
using PolyReaderTest = PolyFileTest;

TEST_F(PolyReaderTest, GrammarOfPointsAndFaces) {
  // A face whose references name only two distinct points, or one, yields no facet, while three
  // distinct points yield a quad whose fourth corner repeats the third, as {A, B, C, C}.
  const ReadCase cases[] = {
      {"PlainFaces",
       polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\noFace(vx[1/2] vx[1/4] vx[1/3])\n"),
       0,
       {{A, B, C, C}, {B, D, C, C}}},
      {"RadixScaled",
       "vchrTab(0123456789)\nvbase(10)\nvscale(100)\n" +
           polyhedron("mP[1](+1234-50+7 +100+200+300 *+100*)\nmV(1/1/ /2/ /3)\n"),
       0,
       {{P3{12.34, -0.5, 0.07}, P3{1, 2, 3}, P3{0, 1, 0}, P3{0, 1, 0}}}},
      {"Increment",
       "vincrement(TRUE)\n" + polyhedron("mP[1](+1+1+1 +1+1+1\n**+1)\nmV(1/1/1/2/1/3)\n"),
       0,
       {{P3{1, 1, 1}, P3{2, 2, 2}, P3{2, 2, 3}, P3{2, 2, 3}}}},
      {"IncrementOffAbsolute",
       polyhedron("mP[1](+1+1+1 +1+1+1 **+1)\nmV(1/1/1/2/1/3)\n"),
       0,
       {{P3{1, 1, 1}, P3{1, 1, 1}, P3{0, 0, 1}, P3{0, 0, 1}}}},
      {"DefaultAlphabetBase10",
       polyhedron("mP[2](+A+12-9 +0+0+0 -1+1+1)\nmV(2/1/2/2/2/3)\n"),
       0,
       {{P3{10, 12, -9}, P3{0, 0, 0}, P3{-1, 1, 1}, P3{-1, 1, 1}}}},
      {"RepeatedReferencesCollapse", polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[/3] vx[1/2])\n"), 0, {{A, B, C, C}}},
      {"VMethodRepeatsSet",
       polyhedron("mP[1](+0+0+0 +0+0+0 +0+0+0 +0+0+0 +1+0+0 +0+1+0 +1+1+1)\nmV(1/5/ /6/ /7)\n"),
       0,
       {{P3{1, 0, 0}, P3{0, 1, 0}, P3{1, 1, 1}, P3{1, 1, 1}}}},
      {"FourReferencesOneQuad", polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/4] vx[1/3])\n"), 0, {{A, B, D, C}}},
      {"AllEqualIgnored", polyhedron(kPset + "oFace(vx[1/1] vx[1/1] vx[1/1])\n"), 0, {}},
      {"TwoDistinctIgnored", polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/1])\n"), 0, {}},
      {"UnknownStatementsIgnored",
       polyhedron(kPset + "oColor(r[1])\nmNote(x)\noFace(vx[1/1] vx[1/2] vx[1/3])\n"),
       0,
       {{A, B, C, C}}},
      {"NewestPolyhedronFirst",
       polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\n", "one") +
           polyhedron(kPset + "oFace(vx[1/2] vx[1/4] vx[1/3])\n", "two"),
       0,
       {{B, D, C, C}, {A, B, C, C}}},
      // Faces after a polyhedron's block go to it, with points of the run's own table.
      {"FaceAfterPolyhedronUsesOuterPoints",
       kPset + polyhedron("oPset[1]() { oP[1](x[7] y[7] z[7]) }\n") + "oFace(vx[1/1] vx[1/2] vx[1/3])\n",
       0,
       {{A, B, C, C}}},
      {"FiveReferencesRefused",
       polyhedron(kPset + "oPset[2]() { oP[1](x[3]) }\noFace(vx[1/1] vx[1/2] vx[1/4] vx[1/3] vx[2/1])\n"),
       2,
       {}},
      {"FaceBeforePolyhedronRefused", kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\n", 2, {}},
      {"MissingPointRefused", polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/5])\n"), 2, {}},
      // A point object outside every point set stores nothing.
      {"PointOutsideSetStoresNothing",
       polyhedron("oP[9](x[0] y[0] z[0])\noPset[1]() { oP[1](x[1]) oP[2](x[0] y[1]) }\noP[4](x[5])\n"
                  "oFace(vx[1/1] vx[1/2] vx[1/9])\n"),
       2,
       {}},
      // A set opened outside every block takes its points only inside its block.
      {"PointOutsideBlockStoresNothing",
       "oPset[1]()\noP[3](x[0] y[1] z[0])\n{ oP[1](x[0] y[0] z[0]) oP[2](x[1]) }\n" + polyhedron("") +
           "oFace(vx[1/1] vx[1/2] vx[1/3])\n",
       2,
       {}},
      {"PointAfterSetEndedStoresNothing",
       polyhedron(
           "oPset[1]() { oP[1](x[0] y[0] z[0]) oP[2](x[1]) }\noP[3](x[0] y[1])\noFace(vx[1/1] vx[1/2] vx[1/3])\n"),
       2,
       {}},
      {"PointTableEndsWithPolyhedron",
       polyhedron(kPset) + polyhedron("oFace(vx[1/1] vx[1/2] vx[1/3])\n", "second"),
       2,
       {}},
      {"ReferenceWithoutSlashRefused", polyhedron(kPset + "oFace(vx[1/1] vx[2] vx[1/3])\n"), 2, {}},
      {"SyntaxErrorRefused", polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\noFace(vx[1/1] ( )\n"), 2, {}},
      {"NanCoordinateRefused", polyhedron("oPset[1]() { oP[1](x[nan] y[0] z[0]) }\n"), 2, {}},
      {"HugeCoordinateRefused", polyhedron("oPset[1]() { oP[1](x[1e999] y[0] z[0]) }\n"), 2, {}},
      {"RadixOverflowRefused", polyhedron("mP[1](+" + std::string(400, '9') + "+0+0)\n"), 2, {}},
      {"LongAlphabetRefused", "vchrTab(" + std::string(128, 'a') + ")\n" + polyhedron(kPset), 2, {}},
      {"NegativeLabelRefused", polyhedron("oPset[-1]() { oP[1](x[0]) }\n"), 2, {}},
      {"LabelBeyondFileRefused", polyhedron("oPset[1]() { oP[5000](x[0]) }\n"), 2, {}},
      {"HugeLabelRefused", polyhedron("mP[2000000000](+1+1+1)\n"), 2, {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so the single expected message belongs to this read alone.
    clearMessages();
    PolyQuadNode* nodes = nullptr;
    EXPECT_EQ(polyhedronReadQuads(file(c.body).c_str(), &nodes), c.result);
    if (c.result == 0) {
      // The second operand of << runs quadsOf again only to print the read quads on failure.
      EXPECT_EQ(quadsOf(nodes), c.quads) << show(quadsOf(nodes));
      EXPECT_TRUE(messages().empty());
    } else {
      EXPECT_EQ(messages().size(), 1u);
    }
    polyFacetNodeListFree(nodes);
  }
}

TEST_F(PolyReaderTest, TriangleReaderSplitsFourReferencesAtTheThirdCorner) {
  PolyTriangleNode* nodes = nullptr;
  ASSERT_EQ(
      polyhedronReadTriangles(file(polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/4] vx[1/3])\n")).c_str(), &nodes), 0);
  // Four references A, B, D, C split at the third corner: A, B, D and then D, C, A.
  EXPECT_EQ(trianglesOf(nodes), (std::vector<Tri>{{A, B, D}, {D, C, A}}));
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->name, "part");
  // The polyhedron's end shrinks the array to what it holds.
  EXPECT_EQ(nodes->capacity, nodes->used);
  polyFacetNodeListFree(nodes);
}

TEST_F(PolyReaderTest, LabelsUpToTheFileSizeAreTaken) {
  // The file is well above 300 bytes: label 300 is no larger than the file.
  const std::string body = polyhedron(
                               "oPset[300]() { oP[1](x[0] y[0] z[0]) oP[2](x[1]) oP[300](x[0] y[1]) }\n"
                               "oFace(vx[300/1] vx[300/2] vx[300/300])\n") +
                           "; " + std::string(200, 'c') + "\n";
  // oP[2] sets only x and takes y and z from point 1, and oP[300] takes z from point 2, giving A,
  // B and C.
  PolyQuadNode* nodes = nullptr;
  EXPECT_EQ(polyhedronReadQuads(file(body).c_str(), &nodes), 0);
  EXPECT_EQ(quadsOf(nodes), (std::vector<Quad>{{A, B, C, C}}));
  polyFacetNodeListFree(nodes);
}

// Largest single request seen by the allocation hook.
std::size_t& largestRequest() {
  // A function-local static, so the hook lambda, which captures nothing, can update it.
  static std::size_t n = 0;
  return n;
}

// Polyhedron b declares two billion faces and c a negative count; the read must still succeed with
// a's one face while no single request reaches 1 MiB.
TEST_F(PolyReaderTest, CountsBeyondTheFileAllocateNothingLarge) {
  largestRequest() = 0;
  setAllocationHook([](std::size_t bytes) {
    largestRequest() = std::max(largestRequest(), bytes);
    return true;
  });
  PolyQuadNode* nodes = nullptr;
  const std::int16_t r =
      polyhedronReadQuads(file(polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\n", "a") +
                               "oPolyhedron[b](nFace[2000000000]) { }\n" + "oPolyhedron[c](nFace[-5]) { }\n")
                              .c_str(),
                          &nodes);
  // Removed right after the read so allocations made by the checks are not counted.
  setAllocationHook(nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(quadsOf(nodes), (std::vector<Quad>{{A, B, C, C}}));
  EXPECT_LT(largestRequest(), std::size_t{1} << 20);
  polyFacetNodeListFree(nodes);
}

// Bytes asked of the allocation hook since the last reset.
std::size_t& requestedBytes() {
  static std::size_t n = 0;
  return n;
}

// Every count fits the file alone, but together they ask for many times what its bytes can hold:
// the reservations of one file stay within the faces its bytes can state (12 bytes each at least).
TEST_F(PolyReaderTest, DeclaredCountsTogetherReserveNoMoreThanTheFileHolds) {
  // 30000 bytes at 12 bytes a face allow 2500 faces, while the 50 empty polyhedra declare 50000
  // together, twenty times that.
  constexpr std::size_t kBytes = 30000;
  std::string body = polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\n", "a");
  for (int k = 0; k < 50; ++k) body += "oPolyhedron[p" + std::to_string(k) + "](nFace[1000]) { }\n";
  // Padded with newlines so that, with the header the fixture prepends, the file is exactly
  // kBytes, which the next assertion confirms.
  body.resize(kBytes - testing::kPolyHeader.size(), '\n');
  const std::string path = file(body);
  ASSERT_EQ(std::filesystem::file_size(path), kBytes);
  const std::size_t faces = kBytes / 12;
  setAllocationHook([](std::size_t bytes) {
    requestedBytes() += bytes;
    return true;
  });
  PolyQuadNode* quads = nullptr;
  PolyTriangleNode* triangles = nullptr;
  // Reset before each reader so quadBytes and triangleBytes each count one read.
  requestedBytes() = 0;
  const std::int16_t rq = polyhedronReadQuads(path.c_str(), &quads);
  const std::size_t quadBytes = requestedBytes();
  requestedBytes() = 0;
  const std::int16_t rt = polyhedronReadTriangles(path.c_str(), &triangles);
  const std::size_t triangleBytes = requestedBytes();
  setAllocationHook(nullptr);
  EXPECT_EQ(rq, 0);
  EXPECT_EQ(rt, 0);
  // Room for the small point tables and nodes beside the facets.
  constexpr std::size_t kSlack = 64 * 1024;
  EXPECT_LE(quadBytes, faces * sizeof(QuadFacet) + kSlack);
  EXPECT_LE(triangleBytes, faces * sizeof(Triangle9) + kSlack);
  EXPECT_EQ(quadsOf(quads), (std::vector<Quad>{{A, B, C, C}}));
  polyFacetNodeListFree(quads);
  polyFacetNodeListFree(triangles);
}

// The first file scales by 4 and increments: +4+4+4 gives (1, 1, 1), then +4+0+0 adds (1, 0, 0) to
// give (2, 1, 1), then +0+4+0 gives (2, 2, 1). The second file, with neither setting, must read
// the raw values.
TEST_F(PolyReaderTest, SettingsDoNotCarryOverToTheNextFile) {
  PolyQuadNode* nodes = nullptr;
  ASSERT_EQ(
      polyhedronReadQuads(
          file("vscale(4)\nvincrement(true)\n" + polyhedron("mP[1](+4+4+4 +4+0+0 +0+4+0)\nmV(1/1/1/2/1/3)\n")).c_str(),
          &nodes),
      0);
  EXPECT_EQ(quadsOf(nodes), (std::vector<Quad>{{P3{1, 1, 1}, P3{2, 1, 1}, P3{2, 2, 1}, P3{2, 2, 1}}}));
  polyFacetNodeListFree(nodes);
  ASSERT_EQ(polyhedronReadQuads(file(polyhedron("mP[1](+4+4+4 +4+0+0 +0+4+0)\nmV(1/1/1/2/1/3)\n")).c_str(), &nodes), 0);
  EXPECT_EQ(quadsOf(nodes), (std::vector<Quad>{{P3{4, 4, 4}, P3{4, 0, 0}, P3{0, 4, 0}, P3{0, 4, 0}}}));
  polyFacetNodeListFree(nodes);
}

// Point 602 is the last of the 600 appended, with i = 599, so the expected third corner is (599,
// 5, 5).
TEST_F(PolyReaderTest, LongMethodTextsAreReadFromTheFile) {
  // Two points and then 600 points on a line: far beyond what a statement holds.
  std::string points = "+0+0+0 +1+0+0";
  for (int i = 0; i < 600; ++i) points += " +" + std::to_string(i) + "+5+5";
  const std::string body = polyhedron("mP[1](" + points + ")\nmV(1/1/1/2/1/602)\n");
  PolyQuadNode* nodes = nullptr;
  ASSERT_EQ(polyhedronReadQuads(file(body).c_str(), &nodes), 0);
  EXPECT_EQ(quadsOf(nodes), (std::vector<Quad>{{P3{0, 0, 0}, P3{1, 0, 0}, P3{599, 5, 5}, P3{599, 5, 5}}}));
  polyFacetNodeListFree(nodes);
}

TEST_F(PolyReaderTest, MissingFileAndLackOfMemory) {
  PolyQuadNode* nodes = nullptr;
  // A missing file is refused and leaves the output list null.
  EXPECT_EQ(polyhedronReadQuads((dir_.path / "none.tqd").c_str(), &nodes), 2);
  EXPECT_EQ(nodes, nullptr);
  const std::string path = file(polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/3])\n"));
  // Budgets 0 and 1 starve the node or its first facet array and must give 2 with one "no memory"
  // message; from budget 2 the read succeeds silently.
  for (int budget = 0; budget < 3; ++budget) {
    SCOPED_TRACE(budget);
    clearMessages();
    std::int16_t r;
    {
      // Scoped so the budget ends before the checks and the free.
      test::AllocationBudget limit(budget);
      r = polyhedronReadQuads(path.c_str(), &nodes);
    }
    // Without the node or its first array the face has nowhere to go: the file is refused.
    EXPECT_EQ(r, budget < 2 ? 2 : 0);
    EXPECT_EQ(messages().size(), budget < 2 ? 1u : 0u);
    if (budget < 2) {
      EXPECT_NE(messages().at(0).find("no memory"), std::string::npos);
    }
    polyFacetNodeListFree(nodes);
  }
}

TEST_F(PolyReaderTest, DamagedFilesNeverCrash) {
  const std::string good =
      "vchrTab(0123456789)\nvscale(10)\n" +
      polyhedron(kPset + "oFace(vx[1/1] vx[1/2] vx[1/4] vx[1/3])\nmP[2](+10+0+0 +0+10+0 +0+0+10)\nmV(2/1/ /2/ /3)\n");
  // A fixed seed makes the mutated files the same on every run, so a failure can be repeated.
  std::mt19937 rng(20261214);
  const std::string alphabet = "oOmMvP[]()/{}+-*; \n0123456789xyzV";
  // Every prefix of the good file is read by both readers; results are not checked, the reads only
  // have to return.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    PolyTriangleNode* t = nullptr;
    PolyQuadNode* q = nullptr;
    const std::string path = file(good.substr(0, cut));
    polyhedronReadTriangles(path.c_str(), &t);
    polyhedronReadQuads(path.c_str(), &q);
    polyFacetNodeListFree(t);
    polyFacetNodeListFree(q);
  }
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < changes; ++k)
      bytes[rng() % bytes.size()] = rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    // Prints the mutated file with any failure in this round.
    SCOPED_TRACE(bytes);
    PolyTriangleNode* t = nullptr;
    PolyQuadNode* q = nullptr;
    const std::string path = file(bytes);
    const std::int16_t rt = polyhedronReadTriangles(path.c_str(), &t);
    const std::int16_t rq = polyhedronReadQuads(path.c_str(), &q);
    // Both readers accept and refuse the same files.
    EXPECT_EQ(rt, rq);
    polyFacetNodeListFree(t);
    polyFacetNodeListFree(q);
  }
}

}  // namespace
}  // namespace kx
