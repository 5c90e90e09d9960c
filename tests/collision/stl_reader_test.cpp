/*
 * Tests the STL mesh reader by writing binary and ASCII STL files into a scratch directory and
 * checking what `stlIsBinary`, `stlReadFile`, `stlReadBinary` and `stlReadAscii` return.
 * `binaryStl` and `asciiStl` build the file bytes, and `holdsTriangles` compares a read mesh with
 * the coordinates `vertexCoord` wrote. Each test is a table of named cases: each case gives a
 * triangle count, or -1 when the read must return null. The binary tests also run the read at 1
 * and 6 OpenMP threads at each place in `test::kTeamPlaces` and check the mesh bounding box. A
 * seeded random test feeds cut and scrambled bytes and checks any mesh that comes back.
 */
#include "collision/stl_reader.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/cycle/scratch_files.h"
#include "tests/team_places.h"

namespace kx {
namespace {

using testing::ScratchDir;

// Lets a unique_ptr free each mesh through boxedListFree, so a mesh is released even when an
// ASSERT leaves the test early.
struct MeshFree {
  void operator()(TriangleMesh* m) const { boxedListFree(m); }
};
using Mesh = std::unique_ptr<TriangleMesh, MeshFree>;

// Appends the four bytes of v, and with bigEndian reverses them by swapping the outer pair and the
// inner pair.
void putF32(std::string& out, float v, bool bigEndian) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);  // the test machine is little-endian
  if (bigEndian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
  out.append(reinterpret_cast<const char*>(b), 4);
}

// Vertex j of triangle i: distinct values exact in f32.
float vertexCoord(int i, int j) { return static_cast<float>(i) + 0.25f * static_cast<float>(j); }

struct Normal {
  float x, y, z;
};

// Lays out an 80-byte header (padded with spaces, or cut to 80), a 4-byte count, then n records of
// 50 bytes: a 12-byte normal, nine 4-byte coordinates and a 2-byte attribute. For n=4 that is
// 84+200=284 bytes, whatever storedCount says.
std::string binaryStl(int n, std::uint32_t storedCount, Normal first, bool bigEndian = false,
                      const char* header = "binary") {
  std::string f(header);
  f.resize(80, ' ');
  // The count is always written low byte first, even when bigEndian is set.
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((storedCount >> (8 * i)) & 0xFF));
  for (int i = 0; i < n; ++i) {
    // Only the first record takes the caller's normal; later records use the unit z normal.
    const Normal nm = i == 0 ? first : Normal{0, 0, 1};
    putF32(f, nm.x, bigEndian);
    putF32(f, nm.y, bigEndian);
    putF32(f, nm.z, bigEndian);
    for (int j = 0; j < 9; ++j) putF32(f, vertexCoord(i, j), bigEndian);
    // Writes the attribute value 7 in the chosen byte order.
    f.push_back(bigEndian ? 0 : 7);
    f.push_back(bigEndian ? 7 : 0);
  }
  return f;
}

// True when the mesh holds the n triangles of binaryStl.
bool holdsTriangles(const TriangleMesh* m, int n) {
  // An exact comparison works because every vertexCoord value is exact in float and widens to
  // double unchanged.
  if (!m || m->count != n) return false;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 9; ++j)
      if (m->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != static_cast<double>(vertexCoord(i, j)))
        return false;
  return true;
}

struct BinaryCase {
  const char* name;
  std::string bytes;
  int expected;  // triangles, -1 for null
};

TEST(StlBinary, CountsByteOrderAndTruncation) {
  const Normal up{0, 0, 1};
  // Counts of 0 or 2 for 4 records still read all 4, and 5 stored for 4 written fails. HeaderOnly
  // is the bare 84 bytes, and Short is 84 bytes plus 16 bytes of a record.
  const BinaryCase cases[] = {
      {"CountZero", binaryStl(4, 0, up), 4},
      {"CountSmaller", binaryStl(4, 2, up), 4},
      {"CountAboveFile", binaryStl(4, 5, up), -1},
      {"TrailingBytesIgnored", binaryStl(2, 2, up) + "xyz", 2},
      {"SolidHeader", binaryStl(3, 3, up, false, "solid from another program"), 3},
      {"ZeroNormal", binaryStl(2, 2, {0, 0, 0}), 2},
      {"UnnormalisedNormal", binaryStl(2, 2, {0, 0, 5}), 2},
      {"BigEndianTilted", binaryStl(3, 0, {0.8f, 0.6f, 0}, true), 3},
      {"HeaderOnly", binaryStl(0, 0, up), -1},
      {"Short", binaryStl(1, 0, up).substr(0, 100), -1},
  };
  ScratchDir dir;
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("b.stl", c.bytes);
    // Each case must be detected as binary, even the one whose header begins with "solid".
    EXPECT_EQ(stlIsBinary(path.c_str()), 1);
    Mesh m(stlReadFile(path.c_str()));
    if (c.expected < 0) {
      EXPECT_EQ(m, nullptr);
    } else {
      EXPECT_TRUE(holdsTriangles(m.get(), c.expected));
    }
  }
}

// A big-endian file whose first normal looks little-endian is read little-endian: the values
// come out byte-swapped, which the first triangle shows.
TEST(StlBinary, BigEndianUnitZNormalReadsLittleEndian) {
  ScratchDir dir;
  const std::string path = dir.write("b.stl", binaryStl(1, 1, {0, 0, 1}, true));
  Mesh m(stlReadBinary(path.c_str()));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->count, 1);
  // Coordinate 1 was written as 0.25f, and read in the wrong byte order it comes out as another
  // value.
  EXPECT_NE(m->items[0][1], static_cast<double>(vertexCoord(0, 1)));
}

TEST(StlBinary, NonFiniteCoordinateFails) {
  std::string bytes = binaryStl(2, 2, {0, 0, 1});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Skips the 84-byte header and count, all 50 bytes of record 0 and its 12-byte normal, then 4
  // more bytes, landing on y of the first vertex of record 1 (offset 150).
  std::memcpy(&bytes[84 + 50 + 12 + 4], &nan, 4);
  ScratchDir dir;
  EXPECT_EQ(stlReadFile(dir.write("n.stl", bytes).c_str()), nullptr);
}

// Enough records to be decoded in pieces: alone, in a running team and in a region of one, at 1 and 6
// threads, the triangles and their box are those of the file, and a cut or non-finite file fails
// wherever the fault is.
TEST(StlBinary, ReadAlikeInEveryTeam) {
  constexpr int kMany = 5000;
  const Normal up{0, 0, 1};
  const std::string whole = binaryStl(kMany, kMany, up);
  auto withValue = [&](int record, int coordinate, float value) {
    std::string bytes = whole;
    // Same layout as the NaN test: for record 2501 and coordinate 4 the offset is
    // 84+125050+12+16=125162.
    std::memcpy(&bytes[84 + 50 * static_cast<std::size_t>(record) + 12 + 4 * static_cast<std::size_t>(coordinate)],
                &value, 4);
    return bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const BinaryCase cases[] = {
      {"Whole", whole, kMany},
      {"PartOfARecordLeft", whole + std::string(49, 'x'), kMany},
      {"CutWithTheCountStored", whole.substr(0, whole.size() - 20), -1},
      {"CutWithoutACount", binaryStl(kMany, 0, up).substr(0, whole.size() - 20), kMany - 1},
      {"BigEndian", binaryStl(kMany, 0, {0.8f, 0.6f, 0}, true), kMany},
      {"NaNInAMiddleRecord", withValue(kMany / 2 + 1, 4, nan), -1},
      {"InfinityInTheLastRecord", withValue(kMany - 1, 8, -inf), -1},
      {"NaNInTheFirstRecord", withValue(0, 0, nan), -1},
  };
  ScratchDir dir;
  // omp_set_num_threads changes the default for later parallel regions, so the old value is
  // restored at the end.
  const int saved = omp_get_max_threads();
  for (const BinaryCase& c : cases) {
    const std::string path = dir.write("pieces.stl", c.bytes);
    for (const int threads : {1, 6})
      for (const test::TeamPlace where : test::kTeamPlaces) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads, " + test::teamPlaceName(where));
        omp_set_num_threads(threads);
        Mesh m;
        // The read runs inside the lambda at the team place named by where, and the result reaches
        // m by reference.
        test::runAt(where, [&] { m.reset(stlReadBinary(path.c_str())); });
        if (c.expected < 0) {
          EXPECT_EQ(m, nullptr);
          continue;
        }
        ASSERT_TRUE(holdsTriangles(m.get(), c.expected));
        // The box of every vertex: coordinate j of triangle i grows with i, so the first and last
        // triangles bound it.
        for (int a = 0; a < 3; ++a) {
          // vertexCoord(i,j)=i+0.25j, and coordinate a of the three vertices sits at j=a, 3+a and
          // 6+a. For a=0 and 5000 triangles the box is lo=0 and hi=4999+1.5=5000.5.
          float lo = vertexCoord(0, a), hi = vertexCoord(c.expected - 1, a);
          for (int v = 1; v < 3; ++v) {
            lo = std::min(lo, vertexCoord(0, 3 * v + a));
            hi = std::max(hi, vertexCoord(c.expected - 1, 3 * v + a));
          }
          EXPECT_EQ(m->boxMin[a], static_cast<double>(lo)) << a;
          EXPECT_EQ(m->boxMax[a], static_cast<double>(hi)) << a;
        }
      }
  }
  omp_set_num_threads(saved);
}

// One facet with vertices (0,0,0), (1,0,0) and (0,1,0), so only entries 3 and 7 of a triangle are
// 1.
const char* kFacet =
    "facet normal 0 0 1\n"
    "  outer loop\n"
    "    vertex 0 0 0\n"
    "    vertex 1 0 0\n"
    "    vertex 0 1 0\n"
    "  endloop\n"
    "endfacet\n";

// Adds tail after the facets; an empty tail leaves the text ending in a line feed after the last
// endfacet.
std::string asciiStl(int facets, const std::string& tail = "endsolid x\n") {
  std::string s = "solid x\n";
  for (int i = 0; i < facets; ++i) s += kFacet;
  return s + tail;
}

struct AsciiCase {
  const char* name;
  std::string text;
  int expected;  // -1 null
};

TEST(StlAscii, Table) {
  std::string noFinalFeed = asciiStl(2, "");
  // Drops that last line feed, so the final endfacet has none.
  noFinalFeed.pop_back();
  std::string crlf;
  for (char c : asciiStl(3)) {
    // Puts a carriage return before every line feed.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string cut = asciiStl(2, "");
  // The third facet stops after its first vertex.
  cut += "facet normal 0 0 1\n  outer loop\n    vertex 0 0 0\n";
  const AsciiCase cases[] = {
      {"ThreeFacets", asciiStl(3), 3},
      {"LastEndfacetWithoutLineFeed", noFinalFeed, 2},
      {"Crlf", crlf, 3},
      {"EndAloneStops", asciiStl(1, "end\n") + kFacet, 1},
      {"EndWithWordGoesOn", asciiStl(1, "end of part\n") + kFacet, 2},
      {"EndsolidSkipped", asciiStl(1, "endsolid x\nsolid y\n") + kFacet, 2},
      {"VertexTwoNumbers",
       "solid\nfacet normal 0 0 1\nouter loop\nvertex 1 2\nvertex 0 0 0\nvertex 0 0 0\n"
       "endloop\nendfacet\n",
       -1},
      {"VertexNan",
       "solid\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 0 0 0\nvertex 0 0 0\n"
       "endloop\nendfacet\n",
       -1},
      {"CutInsideFacet", cut, -1},
      {"CutBeforeEndfacet",
       asciiStl(1, "") + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 0 0 0\n"
                         "vertex 0 0 0\nendloop\n",
       -1},
      {"LongFirstWord", asciiStl(1, std::string(40, 'w') + "\n") + kFacet, 2},
  };
  ScratchDir dir;
  for (const AsciiCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("a.stl", c.text);
    Mesh m(stlReadAscii(path.c_str()));
    if (c.expected < 0) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->count, c.expected);
    for (int i = 0; i < c.expected; ++i) {
      const auto& t = m->items[static_cast<std::size_t>(i)];
      EXPECT_EQ(t[3], 1.0);
      EXPECT_EQ(t[7], 1.0);
      // The seven remaining coordinates of kFacet are 0, and their sum checks them together.
      EXPECT_EQ(t[0] + t[1] + t[2] + t[4] + t[5] + t[6] + t[8], 0.0);
    }
  }
}

TEST(StlAscii, DetectionAndNames) {
  ScratchDir dir;
  // The return is 0 for ASCII text and -1 for a missing file. "solid" text with no facet counts as
  // binary (1).
  EXPECT_EQ(stlIsBinary(dir.write("a.stl", asciiStl(1)).c_str()), 0);
  EXPECT_EQ(stlIsBinary(dir.write("b.stl", "solid but no facets here").c_str()), 1);
  EXPECT_EQ(stlIsBinary((dir.path / "missing.stl").c_str()), -1);
  EXPECT_EQ(stlReadFile((dir.path / "missing.stl").c_str()), nullptr);
  // An empty path and a null path both give no mesh.
  EXPECT_EQ(stlReadFile(""), nullptr);
  EXPECT_EQ(stlReadFile(nullptr), nullptr);
  Mesh m(stlReadFile(dir.write("a.stl", asciiStl(2)).c_str()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->count, 2);
}

// Random and truncated bytes: a failure or a well-formed mesh, never a crash (ASan watches).
TEST(StlReader, HostileInput) {
  // A fixed seed makes every round repeatable; the seed is printed with any failure.
  const unsigned seed = 4711;
  std::mt19937 rng(seed);
  ScratchDir dir;
  const std::string seeds[] = {asciiStl(3), binaryStl(3, 3, {0, 0, 1})};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = seeds[round % 2];
    // Cuts the seed file to a random length from 0 up to its full size.
    bytes.resize(rng() % (bytes.size() + 1));
    const int flips = static_cast<int>(rng() % 8);
    // Overwrites up to 7 random bytes; the empty check avoids taking a value modulo zero.
    for (int k = 0; k < flips && !bytes.empty(); ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    // Every tenth round replaces the bytes with up to 399 random ones.
    if (round % 10 == 9) {
      bytes.assign(rng() % 400, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
    }
    const std::string path = dir.write("h.stl", bytes);
    Mesh m(stlReadFile(path.c_str()));
    if (m) {
      // Only the count bound and finite coordinates are checked, since scrambled input can give
      // any triangle values.
      ASSERT_LE(m->count, m->capacity);
      for (int i = 0; i < m->count; ++i)
        for (double v : m->items[static_cast<std::size_t>(i)]) ASSERT_TRUE(std::isfinite(v)) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace kx
