/*
 * Tests the binary facet-file layer by building format 1.0 and 2.0 files byte by byte and reading
 * them back through it. The checks cover version probing, opening by mode, header and record
 * reads, the codes each close returns, and how the write modes rewrite the header. Each format
 * holds at most one open file, reached through handle 1, and a second open of the same format is
 * refused. The fixture resets the layer before and after each test, so a file left open by a
 * failed assertion cannot reach the next test.
 */
#include "collision/facet_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/cycle/scratch_files.h"

namespace kx {
namespace {

using testing::ScratchDir;

// Little-endian bytes written by hand, independent of the layer's codec.
void putBytes(std::string& out, std::uint64_t v, int n) {
  // Writes the least significant byte first; for example v = 0x102 with n = 2 gives 0x02 then
  // 0x01.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putF64(std::string& out, double v) {
  std::uint64_t u;
  // Copying the bit pattern, not converting the value, keeps NaN, infinities and -0.0 exact in the
  // output.
  std::memcpy(&u, &v, 8);
  putBytes(out, u, 8);
}
void putF32(std::string& out, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  putBytes(out, u, 4);
}

// Corner k of record i: x = i + k, y = -k, z = 10 i + 0.5 k.
double coord(int i, int k, int a) { return a == 0 ? i + k : a == 1 ? -k : 10.0 * i + 0.5 * k; }

// Each record is a 2-byte attribute followed by 4 corners of 3 doubles: 2 + 4 * 3 * 8 = 98 bytes,
// the record size the 2.0 header declares. Record 2, for example, carries attribute 0x102.
std::string record(int i) {
  std::string r;
  putBytes(r, static_cast<std::uint64_t>(0x100 + i), 2);
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) putF64(r, coord(i, k, a));
  return r;
}

// A file of `format` with N stored and `records` records, the last one cut by `cut` bytes.
std::string facetFile(float format, std::int32_t n, int records, int cut = 0) {
  // Header layout: 4-byte format float, 15 doubles, 16 matrix doubles and a 4-byte count, giving 4
  // + 120 + 128 + 4 = 256 bytes. Format 2.0 adds 8 bytes and 7 entries of 4 + 128 + 8 + 8 = 148
  // bytes, giving 256 + 8 + 1036 = 1300.
  std::string f;
  putF32(f, format);
  // The values run 1 to 15, so boxMin[0] reads 1.0 and the last double, centre[2], reads 15.0.
  for (int i = 0; i < 15; ++i) putF64(f, i + 1.0);  // boxes and centre
  // i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal of a row-major 4 x 4 identity.
  for (int i = 0; i < 16; ++i) putF64(f, i % 5 == 0 ? 1.0 : 0.0);
  putBytes(f, static_cast<std::uint32_t>(n), 4);
  // Only formats of 2.0 and above carry the extension, so a 1.5 file gets the 256-byte header.
  if (format >= 2.0f) {
    putBytes(f, 1300, 4);
    putBytes(f, 98, 4);
    for (int e = 0; e < 7; ++e) {
      // Entry e stores value 3e, text "entrye" padded with NULs to 128 bytes, then e + 0.25 and -e
      // - 0.5; entry 6 gives 18 and -6.5.
      putBytes(f, static_cast<std::uint32_t>(e * 3), 4);
      std::string text = "entry" + std::to_string(e);
      text.resize(128, '\0');
      f += text;
      putF64(f, e + 0.25);
      putF64(f, -e - 0.5);
    }
  }
  for (int i = 0; i < records; ++i) f += record(i);
  // Cutting drops trailing bytes of the last record: cut 1 leaves it 97 bytes long and cut 97
  // leaves 1 byte.
  f.resize(f.size() - static_cast<std::size_t>(cut));
  return f;
}

class FacetFile : public ::testing::Test {
 protected:
  void SetUp() override { facetFileReset(); }
  void TearDown() override { facetFileReset(); }
  ScratchDir dir;
};

void expectRecord(const QuadFacet& q, int i) {
  EXPECT_EQ(q.attribute, 0x100 + i);
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(quadFacetCoord(q, k, a), coord(i, k, a)) << i << " " << k << " " << a;
}

TEST_F(FacetFile, BothFormatsReadTheirRecords) {
  struct Case {
    float format;
    std::int32_t headerBytes;
    int expectedClose;  // 1.0 closes with 0, 2.0 with its N
  };
  // Format 1.5 goes through layer 1, because static_cast<int>(1.5) is 1.
  for (const Case c : {Case{1.0f, 256, 0}, Case{2.0f, 1300, 3}, Case{1.5f, 256, 0}}) {
    SCOPED_TRACE(c.format);
    const std::string path = dir.write("a.bin", facetFile(c.format, 3, 3));
    double version = 0.0;
    ASSERT_EQ(binaryFacetReadVersion(path.c_str(), &version), 1);
    EXPECT_EQ(version, static_cast<double>(c.format));
    const int layer = static_cast<int>(version);
    const bool two = layer == 2;
    ASSERT_EQ(two ? facetFile2Open(path.c_str(), 1) : facetFile1Open(path.c_str(), 1), 1);
    // The size counts the header plus 3 records: 256 + 294 = 550 for layer 1 and 1300 + 294 = 1594
    // for layer 2.
    EXPECT_EQ(facetFileOpenSize(layer), c.headerBytes + 3 * 98);
    FacetFileHeader h;
    ASSERT_EQ(two ? facetFile2ReadHeader(1, &h) : facetFile1ReadHeader(1, &h), 0);
    EXPECT_EQ(h.format, c.format);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.boxMin[0], 1.0);
    EXPECT_EQ(h.centre[2], 15.0);
    EXPECT_EQ(h.matrix[15], 1.0);
    if (two) {
      EXPECT_EQ(h.headerSize, 1300);
      EXPECT_EQ(h.recordSize, 98);
      EXPECT_EQ(h.entries[6].value, 18);
      EXPECT_STREQ(h.entries[2].text, "entry2");
      EXPECT_EQ(h.entries[6].b, -6.5);
    }
    for (int i = 0; i < 3; ++i) {
      QuadFacet q;
      ASSERT_EQ(two ? facetFile2ReadRecord(1, &q) : facetFile1ReadRecord(1, &q), 0);
      expectRecord(q, i);
    }
    QuadFacet q;
    // A read past the last record returns -2.
    EXPECT_EQ(two ? facetFile2ReadRecord(1, &q) : facetFile1ReadRecord(1, &q), -2);
    EXPECT_EQ(two ? facetFile2Close(1) : facetFile1Close(1), c.expectedClose);
    // Once the file is closed, the size query returns -1.
    EXPECT_EQ(facetFileOpenSize(layer), -1);
  }
}

TEST_F(FacetFile, ShortOrNonFiniteRecordFailsItsRead) {
  // Both cuts shorten only the third record, so the first two still read and the third fails with
  // -2.
  for (int cut : {1, 97}) {
    const std::string path = dir.write("short.bin", facetFile(1.0f, 3, 3, cut));
    ASSERT_EQ(facetFile1Open(path.c_str(), 1), 1);
    FacetFileHeader h;
    ASSERT_EQ(facetFile1ReadHeader(1, &h), 0);
    QuadFacet q;
    EXPECT_EQ(facetFile1ReadRecord(1, &q), 0);
    EXPECT_EQ(facetFile1ReadRecord(1, &q), 0);
    EXPECT_EQ(facetFile1ReadRecord(1, &q), -2);
    EXPECT_EQ(facetFile1Close(1), 0);
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    std::string bytes = facetFile(2.0f, 1, 1);
    std::string value;
    putF64(value, bad);
    // The last 8 bytes of a one-record file are the z of its fourth corner.
    bytes.replace(bytes.size() - 8, 8, value);  // z of p3
    const std::string path = dir.write("nan.bin", bytes);
    ASSERT_EQ(facetFile2Open(path.c_str(), 1), 1);
    FacetFileHeader h;
    ASSERT_EQ(facetFile2ReadHeader(1, &h), 0);
    QuadFacet q;
    // A non-finite coordinate fails the read with -2, like a short record, yet the close still
    // returns the stored count of 1.
    EXPECT_EQ(facetFile2ReadRecord(1, &q), -2);
    EXPECT_EQ(facetFile2Close(1), 1);
  }
}

TEST_F(FacetFile, HandlesModesAndSecondOpens) {
  const std::string one = dir.write("one.bin", facetFile(1.0f, 1, 1));
  const std::string two = dir.write("two.bin", facetFile(2.0f, 1, 1));
  // Mode 5 on layer 1 and mode 3 on layer 2 are refused with -1, and a missing file gives -2.
  EXPECT_EQ(facetFile1Open(one.c_str(), 5), -1);
  EXPECT_EQ(facetFile1Open((dir.path / "missing").c_str(), 1), -2);
  EXPECT_EQ(facetFile2Open(two.c_str(), 3), -1);
  EXPECT_EQ(binaryFacetReadVersion((dir.path / "missing").c_str(), nullptr), -1);
  // The version probe returns -1 for a missing file and -2 for a 3-byte file, which is shorter
  // than the 4-byte format field.
  EXPECT_EQ(binaryFacetReadVersion(dir.write("tiny", "abc").c_str(), nullptr), -2);

  ASSERT_EQ(facetFile1Open(one.c_str(), 1), 1);
  EXPECT_EQ(facetFile1Open(two.c_str(), 1), -3);  // the first stays open and readable
  FacetFileHeader h;
  // An unknown handle gives -3 on a header read but -1 on a close.
  EXPECT_EQ(facetFile1ReadHeader(2, &h), -3);
  EXPECT_EQ(facetFile1ReadHeader(1, &h), 0);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(facetFile1Close(2), -1);
  EXPECT_EQ(facetFile1Close(1), 0);
  EXPECT_EQ(facetFile1Close(1), -1);  // nothing open any more

  // The formats have a file each; a 2.0 header that is cut short fails with -1.
  const std::string cut = dir.write("cut.bin", facetFile(2.0f, 0, 0, 10));
  // The header is cut to 1290 of its 1300 bytes; the open still succeeds, and the header read and
  // the close then both return -1.
  ASSERT_EQ(facetFile2Open(cut.c_str(), 1), 1);
  // The format 2 file stays open, so layer 1 can open its own file at the same time.
  ASSERT_EQ(facetFile1Open(one.c_str(), 3), 1);
  EXPECT_EQ(facetFile1ReadHeader(1, &h), -1);  // update mode does not read
  EXPECT_EQ(facetFile2ReadHeader(1, &h), -1);
  EXPECT_EQ(facetFile2Close(1), -1);
  EXPECT_EQ(facetFile1Close(1), 0);
}

// Modes 2 and 4 rewrite the header on close: count from the size, identity matrix, the set box.
TEST_F(FacetFile, WriteModesRewriteTheHeader) {
  const std::string path = dir.write("w.bin", "");
  // An empty file opened in mode 2 closes with a record count of 0.
  ASSERT_EQ(facetFile1Open(path.c_str(), 2), 1);
  EXPECT_EQ(facetFile1Close(1), 0);  // an empty file holds no record

  std::string bytes = facetFile(1.0f, 0, 2);
  // Offset 124 is the matrix start (4 + 15 * 8); setting byte 7, the top byte of each
  // little-endian double, makes the stored matrix differ from the identity, so the check below
  // shows that it was rewritten.
  for (int i = 0; i < 16; ++i) bytes[124 + static_cast<std::size_t>(i) * 8 + 7] = 0x40;  // matrix of twos
  dir.write("w.bin", bytes);
  const double lo[3] = {-1.0, -2.0, -3.0}, hi[3] = {3.0, 4.0, 5.0};
  // The box is set before the open, and the mode 4 close writes it out along with its centre, for
  // example x: (-1 + 3) / 2 = 1.
  facetFileSetBox(lo, hi);
  ASSERT_EQ(facetFile1Open(path.c_str(), 4), 1);
  // The stored count was 0; the close returns 2, derived from the file size as (256 + 2 * 98 -
  // 256) / 98.
  EXPECT_EQ(facetFile1Close(1), 2);
  ASSERT_EQ(facetFile1Open(path.c_str(), 1), 1);
  FacetFileHeader h;
  ASSERT_EQ(facetFile1ReadHeader(1, &h), 0);
  EXPECT_EQ(h.count, 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(h.matrix[i], i % 5 == 0 ? 1.0 : 0.0) << i;
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(h.boxMin[a], lo[a]);
    EXPECT_EQ(h.box2Max[a], hi[a]);
    EXPECT_EQ(h.centre[a], 0.5 * (lo[a] + hi[a]));
  }
  QuadFacet q;
  ASSERT_EQ(facetFile1ReadRecord(1, &q), 0);
  // The rewrite touches only the header; the records still decode as written.
  expectRecord(q, 0);
  EXPECT_EQ(facetFile1Close(1), 0);
}

TEST(QuadFacetCodec, RoundTripsBitExactly) {
  // Signed zeros, a subnormal and a value near the largest double test that the round trip is
  // bit-exact. v++ % 7 cycles through them across the 12 coordinates.
  const double values[] = {-0.0, 0.0, 1.0 / 3.0, -1e308, 5e-324, 123456.789, -7.25};
  QuadFacet in{};
  in.attribute = 0xA55A;
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    double p[3];
    for (double& x : p) x = values[v++ % 7];
    quadFacetSetCorner(in, k, p);
  }
  unsigned char bytes[kQuadFacetRecordBytes];
  quadFacetEncode(in, bytes);
  // Independent look at the layout: attribute low byte first, p0.x = -0.0 has only its sign bit.
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[1], 0xA5);
  for (int i = 2; i < 9; ++i) EXPECT_EQ(bytes[i], 0);
  // Bytes 2 to 9 hold p0.x = -0.0 low byte first, so only the top byte carries the sign bit, 0x80.
  EXPECT_EQ(bytes[9], 0x80);
  QuadFacet out{};
  quadFacetDecode(bytes, &out);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  EXPECT_TRUE(quadFacetIsFinite(out));
}

}  // namespace
}  // namespace kx
