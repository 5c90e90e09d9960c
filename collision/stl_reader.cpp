#include "collision/stl_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "collision/le_bytes.h"
#include "geom/alloc_hook.h"
#include "geom/task_split.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

constexpr long kBinaryHeaderBytes = 84;
constexpr long kBinaryFacetBytes = 50;
constexpr std::size_t kProbeBytes = 1024;
// Records below which one piece decodes them all.
constexpr std::int64_t kParallelDecodeMin = 4096;
// Records a piece reads at a time.
constexpr std::int64_t kBlockRecords = 256;
constexpr int kCountPiece = 127;  // line count: longer lines count as several
constexpr int kLineLimit = 80;    // outside a facet
constexpr int kFacetLineLimit = 128;
constexpr std::size_t kWordLimit = 23;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct MeshDeleter {
  void operator()(TriangleMesh* m) const { boxedListFree(m); }
};
using MeshPtr = std::unique_ptr<TriangleMesh, MeshDeleter>;

bool contains(const unsigned char* b, std::size_t n, const char* word) {
  const std::size_t len = std::strlen(word);
  return std::search(b, b + n, word, word + len) != b + n;
}

float readF32BE(const unsigned char* p) {
  const unsigned char r[4] = {p[3], p[2], p[1], p[0]};
  return readF32LE(r);
}

using F32Reader = float (*)(const unsigned char*);

// Lowers min and raises max to p where it passes them, as appending a point does (a NaN never enters).
void widenBox(const double* p, double* min, double* max) {
  for (int a = 0; a < 3; ++a) {
    if (p[a] < min[a]) min[a] = p[a];
    if (p[a] > max[a]) max[a] = p[a];
  }
}

// A normal counts as unit-like when no component exceeds 2 and its squared length is 0.25 to 2.
bool unitLike(const float n[3]) {
  float sq = 0.0f;
  for (int a = 0; a < 3; ++a) {
    if (!(std::fabs(n[a]) <= 2.0f)) return false;
    sq += n[a] * n[a];
  }
  return sq >= 0.25f && sq <= 2.0f;
}

// The plain little-endian test: no component above 2 and squared length at most 2.
bool plausibleLE(const float n[3]) {
  float sq = 0.0f;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(n[a]) > 2.0f) return false;
    sq += n[a] * n[a];
  }
  return !(sq > 2.0f);
}

// Reads one line of at most `limit` characters (carriage returns dropped); a longer line goes on
// as the next one. False at the end of the file when nothing was read.
bool readLine(std::FILE* f, char* buf, int limit) {
  int n = 0;
  bool any = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    buf[n++] = static_cast<char>(c);
    if (n == limit) {
      const int next = std::fgetc(f);
      if (next != '\n' && next != EOF) std::ungetc(next, f);
      break;
    }
  }
  buf[n] = '\0';
  return any;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The first word of `line`, cut to 23 characters; empty when there is none.
void firstWord(const char* line, char* word) {
  while (isSpace(*line)) ++line;
  std::size_t n = 0;
  while (line[n] && !isSpace(line[n])) {
    if (n < kWordLimit) word[n] = line[n];
    ++n;
  }
  word[std::min(n, kWordLimit)] = '\0';
}

// 'word x y z' with three finite numbers.
bool parseVertex(const char* line, double* out) {
  while (isSpace(*line)) ++line;
  if (!*line) return false;
  while (*line && !isSpace(*line)) ++line;
  for (int a = 0; a < 3; ++a) {
    const char* end = nullptr;
    out[a] = parseDoubleC(line, &end);
    if (!end || end == line || !std::isfinite(out[a])) return false;
    line = end;
  }
  return true;
}

long countLines(std::FILE* f) {
  long lines = 0;
  long inPiece = 0;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      ++lines;
      inPiece = 0;
    } else if (++inPiece == kCountPiece) {
      ++lines;
      inPiece = 0;
    }
  }
  return lines + (inPiece > 0 ? 1 : 0);
}

int clampCount(long n) {
  if (n < 0) return 0;
  return static_cast<int>(std::min<long>(n, std::numeric_limits<int>::max()));
}

// One facet after its "facet" line: false when the file ends inside it or a vertex is bad.
bool readFacet(std::FILE* f, double* triangle) {
  char line[kFacetLineLimit + 1];
  if (!readLine(f, line, kFacetLineLimit)) return false;  // outer loop
  for (int v = 0; v < 3; ++v)
    if (!readLine(f, line, kFacetLineLimit) || !parseVertex(line, triangle + 3 * v)) return false;
  if (!readLine(f, line, kFacetLineLimit)) return false;  // endloop
  return readLine(f, line, kFacetLineLimit);              // endfacet
}

// Records first .. end - 1 of a binary file into out, read in blocks with a FILE of their own, the box
// widened by their vertices; false when they do not read or a coordinate is not finite.
bool readRecords(const char* fileName, std::int64_t first, std::int64_t end, F32Reader read, std::array<double, 9>* out,
                 double* boxMin, double* boxMax) {
  File f(std::fopen(fileName, "rb"));
  if (!f || std::fseek(f.get(), static_cast<long>(kBinaryHeaderBytes + first * kBinaryFacetBytes), SEEK_SET) != 0)
    return false;
  unsigned char block[kBlockRecords * kBinaryFacetBytes];
  for (std::int64_t k = first; k < end;) {
    const auto m = static_cast<std::size_t>(std::min(kBlockRecords, end - k));
    if (std::fread(block, kBinaryFacetBytes, m, f.get()) != m) return false;
    for (std::size_t r = 0; r < m; ++r, ++k, ++out) {
      double* triangle = out->data();
      for (int i = 0; i < 9; ++i) {
        triangle[i] = static_cast<double>(read(block + r * kBinaryFacetBytes + 12 + 4 * i));
        if (!std::isfinite(triangle[i])) return false;
      }
      for (int v = 0; v < 3; ++v) widenBox(triangle + 3 * v, boxMin, boxMax);
    }
  }
  return true;
}

}  // namespace

std::int16_t stlIsBinary(const char* fileName) {
  File f(fileName ? std::fopen(fileName, "rb") : nullptr);
  if (!f) return kStlNoFile;
  unsigned char b[kProbeBytes];
  const std::size_t n = std::fread(b, 1, sizeof b, f.get());
  const bool ascii = n >= 5 && std::memcmp(b, "solid", 5) == 0 && contains(b, n, "facet") && contains(b, n, "normal");
  return ascii ? 0 : 1;
}

TriangleMesh* stlReadBinary(const char* fileName) {
  File f(fileName ? std::fopen(fileName, "rb") : nullptr);
  if (!f) return nullptr;
  unsigned char header[kBinaryHeaderBytes];
  if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) return nullptr;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return nullptr;
  const long size = std::ftell(f.get());
  if (size < kBinaryHeaderBytes + kBinaryFacetBytes || std::fseek(f.get(), kBinaryHeaderBytes, SEEK_SET) != 0)
    return nullptr;
  const long facets = (size - kBinaryHeaderBytes) / kBinaryFacetBytes;
  // A smaller stored count is common (0 from some writers); a larger one means a cut file.
  if (static_cast<long>(readU32LE(header + 80)) > facets || facets > std::numeric_limits<int>::max()) return nullptr;
  MeshPtr mesh(triangleMeshCreate(static_cast<int>(facets)));
  if (!mesh) return nullptr;

  unsigned char b[kBinaryFacetBytes];
  if (std::fread(b, 1, sizeof b, f.get()) != sizeof b) return nullptr;
  f.reset();
  F32Reader read = readF32LE;
  float normal[3];
  for (int a = 0; a < 3; ++a) normal[a] = readF32LE(b + 4 * a);
  if (!plausibleLE(normal)) {
    float swapped[3];
    for (int a = 0; a < 3; ++a) swapped[a] = readF32BE(b + 4 * a);
    if (unitLike(swapped)) read = readF32BE;
  }
  // Read and decoded in pieces side by side, each with a FILE of its own and its part of the box.
  const int pieces = taskPieces(facets, kParallelDecodeMin);
  std::unique_ptr<double[]> pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  std::unique_ptr<char[]> pieceFailed = tryAllocArray<char>(static_cast<std::size_t>(pieces));
  if (!pieceBoxes || !pieceFailed) return nullptr;
  TriangleMesh& m = *mesh;
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = facets * p / pieces, end = facets * (p + 1) / pieces;
    double* lo = pieceBoxes.get() + 6 * p;
    double* hi = lo + 3;
    std::copy(m.boxMin, m.boxMin + 3, lo);  // the empty mesh's box
    std::copy(m.boxMax, m.boxMax + 3, hi);
    pieceFailed[static_cast<std::size_t>(p)] =
        readRecords(fileName, first, end, read, m.items.get() + first, lo, hi) ? 0 : 1;
  });
  for (int p = 0; p < pieces; ++p) {
    if (pieceFailed[static_cast<std::size_t>(p)]) return nullptr;
    widenBox(pieceBoxes.get() + 6 * p, m.boxMin, m.boxMax);
    widenBox(pieceBoxes.get() + 6 * p + 3, m.boxMin, m.boxMax);
  }
  m.count = static_cast<int>(facets);
  return mesh.release();
}

TriangleMesh* stlReadAscii(const char* fileName) {
  File f(fileName ? std::fopen(fileName, "rb") : nullptr);
  if (!f) return nullptr;
  MeshPtr mesh(triangleMeshCreate(clampCount(countLines(f.get()) / 7)));
  if (!mesh || std::fseek(f.get(), 0, SEEK_SET) != 0) return nullptr;
  char line[kLineLimit + 1];
  char word[kWordLimit + 1];
  while (readLine(f.get(), line, kLineLimit)) {
    firstWord(line, word);
    if (!word[0]) break;
    if (std::strcmp(word, "end") == 0) {
      char rest[kWordLimit + 1] = "";
      if (std::strlen(line) > 4) firstWord(line + 4, rest);
      if (!rest[0]) break;
      continue;
    }
    if (std::strcmp(word, "facet") != 0) continue;
    double triangle[9];
    if (!readFacet(f.get(), triangle)) return nullptr;
    if (triangleMeshAppend(mesh.get(), triangle) < 0) return nullptr;
  }
  return mesh.release();
}

TriangleMesh* stlReadFile(const char* fileName) {
  if (!fileName || !fileName[0]) return nullptr;
  return stlIsBinary(fileName) == 1 ? stlReadBinary(fileName) : stlReadAscii(fileName);
}

}  // namespace kx
