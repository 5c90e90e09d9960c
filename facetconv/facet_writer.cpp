/*
 * Writes lists of facet triangles as a binary facet file of format 1.0. The file starts with a
 * header holding the triangles' bounding box (twice), its centre and an identity matrix, followed
 * by one quad record per triangle. facetFileWriteTriangles writes everything to a temporary file
 * named with the process id. Only when writing and closing both succeed is the old output removed
 * and the temporary renamed in its place; on any failure the temporary is removed instead. Records
 * are encoded by several threads into one reused block, and each filled block is written with a
 * single fwrite.
 */
#include "facetconv/facet_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "collision/facet_file.h"
#include "collision/le_bytes.h"
#include "collision/quad_facet.h"
#include "geom/task_split.h"
#include "platform/platform.h"

namespace kx {
namespace {

constexpr float kFormat1 = 1.0f;
// Records encoded per write call (1.6 MB).
constexpr std::size_t kRecordsPerWrite = 16384;
// Below this many records one thread encodes them: a team would cost more than it saves.
constexpr std::int64_t kMinRecordsPerTeam = 4096;

// Writes each of the three doubles as 8 little-endian bytes, so the vector takes 24 bytes.
void encode3(unsigned char* p, const double v[3]) {
  for (int a = 0; a < 3; ++a) writeF64LE(p + 8 * a, v[a]);
}

using Lists = std::vector<std::vector<FacetTriangle>>;

std::size_t triangleCount(const Lists& lists) {
  std::size_t n = 0;
  for (const std::vector<FacetTriangle>& list : lists) n += list.size();
  return n;
}

void encodeHeader(const Lists& lists, unsigned char* b) {
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  bool first = true;
  for (const std::vector<FacetTriangle>& triangles : lists)
    for (const FacetTriangle& t : triangles) {
      // The box starts from the first corner of the first triangle. With no triangles, the box and
      // its centre stay all zeros.
      if (first)
        for (int a = 0; a < 3; ++a) lo[a] = hi[a] = t.p[0][a];
      first = false;
      for (const auto& corner : t.p)
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], corner[a]);
          hi[a] = std::max(hi[a], corner[a]);
        }
    }
  double centre[3];
  for (int a = 0; a < 3; ++a) centre[a] = 0.5 * (lo[a] + hi[a]);
  std::fill(b, b + kFacetFile1HeaderBytes, static_cast<unsigned char>(0));
  writeF32LE(b + kFacetHeaderFormat, kFormat1);
  encode3(b + kFacetHeaderBoxMin, lo);
  encode3(b + kFacetHeaderBoxMax, hi);
  encode3(b + kFacetHeaderBox2Min, lo);
  encode3(b + kFacetHeaderBox2Max, hi);
  encode3(b + kFacetHeaderCentre, centre);
  // i % 5 == 0 is true for indices 0, 5, 10 and 15, the diagonal of a 4x4 matrix stored row by
  // row, so this writes the identity.
  for (int i = 0; i < 16; ++i) writeF64LE(b + kFacetHeaderMatrix + 8 * i, i % 5 == 0 ? 1.0 : 0.0);
  // The count fits in 32 bits, because facetFileWriteTriangles refuses any count above the int32
  // maximum.
  writeI32LE(b + kFacetHeaderCount, static_cast<std::int32_t>(triangleCount(lists)));
}

// The triangles' records, kRecordsPerWrite at a time through the block, encoded in pieces side by side.
bool writeList(std::FILE* f, const std::vector<FacetTriangle>& triangles, std::vector<unsigned char>& block) {
  for (std::size_t first = 0; first < triangles.size(); first += kRecordsPerWrite) {
    // The last block may be shorter: 20000 triangles give blocks of 16384 and 3616 records.
    const std::size_t n = std::min(kRecordsPerWrite, triangles.size() - first);
    forEachTaskRange(static_cast<std::int64_t>(n), kMinRecordsPerTeam, [&](std::int64_t from, std::int64_t end) {
      for (auto k = static_cast<std::size_t>(from); k < static_cast<std::size_t>(end); ++k) {
        const FacetTriangle& t = triangles[first + k];
        QuadFacet q{};
        q.attribute = 0;
        for (int c = 0; c < 3; ++c) quadFacetSetCorner(q, c, t.p[c]);
        quadFacetSetCorner(q, 3, t.p[2]);  // a triangle: p3 repeats p2
        // Record k goes to offset k times the record size in the block, so the threads' ranges
        // never write the same bytes.
        quadFacetEncode(q, block.data() + k * kQuadFacetRecordBytes);
      }
    });
    if (std::fwrite(block.data(), kQuadFacetRecordBytes, n, f) != n) return false;
  }
  return true;
}

bool writeAll(std::FILE* f, const Lists& lists) {
  unsigned char header[kFacetFile1HeaderBytes];
  encodeHeader(lists, header);
  if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
  // The block holds at most one write's worth of records and never fewer than one, so 100
  // triangles give a block of 100 records, and an empty list still gets a one-record block.
  const std::size_t blockRecords = std::min(kRecordsPerWrite, std::max<std::size_t>(triangleCount(lists), 1));
  std::vector<unsigned char> block(blockRecords * kQuadFacetRecordBytes);
  for (const std::vector<FacetTriangle>& triangles : lists)
    if (!writeList(f, triangles, block)) return false;
  return true;
}

}  // namespace

int facetFileWriteTriangles(const char* fileName, const Lists& lists) {
  if (!fileName || !fileName[0]) return kFacetConvNoOutput;
  if (triangleCount(lists) > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return kFacetConvNoOutput;
  // The process id keeps two converting processes off each other's temporary file.
  const std::string temporary = std::string(fileName) + "." + std::to_string(platform::processId()) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return kFacetConvNoOutput;
  const bool written = writeAll(f, lists);
  // Buffered data can fail to reach the file only at close, so a failing fclose counts as a failed
  // write.
  const bool closed = std::fclose(f) == 0;
  // An old output goes first: renamed over, it would make the file system write the new file out at once.
  if (written && closed) platform::removeFile(fileName);
  // If the rename fails, the old output has already been removed, so neither name is left holding
  // a file.
  if (!written || !closed || platform::renameFile(temporary.c_str(), fileName) != 0) {
    platform::removeFile(temporary.c_str());
    return kFacetConvNoOutput;
  }
  return kFacetConvOk;
}

}  // namespace kx
