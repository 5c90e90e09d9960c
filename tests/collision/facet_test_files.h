// Writers of facet files for tests and benchmarks: binary facet files 1.0 and 2.0, ASCII and binary
// STL and polyhedron files, from triangles or quads given as corner lists.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kx::testing {

using Corner = std::array<double, 3>;
using TriangleCorners = std::array<Corner, 3>;
using QuadCorners = std::array<Corner, 4>;

// The test machines are little-endian: the bytes as they are in memory.
template <class T>
void putLE(std::string& out, T v) {
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

// The header count of binaryFacetFile that is the number of records written.
inline constexpr std::int64_t kCountOfRecords = std::numeric_limits<std::int64_t>::min();

// A binary facet file of format 1 or 2 with the given header count.
inline std::string binaryFacetFile(int format, const std::vector<QuadCorners>& quads,
                                   std::int64_t headerCount = kCountOfRecords) {
  const std::size_t headerBytes = format == 1 ? 256 : 1300;
  std::string out;
  putLE(out, static_cast<float>(format));
  out.resize(252, '\0');
  putLE(out, static_cast<std::int32_t>(headerCount == kCountOfRecords ? static_cast<std::int64_t>(quads.size())
                                                                      : headerCount));
  if (format == 2) {
    putLE(out, std::int32_t{1300});
    putLE(out, std::int32_t{98});
  }
  out.resize(headerBytes, '\0');
  for (const QuadCorners& q : quads) {
    putLE(out, std::uint16_t{0});
    for (const Corner& c : q)
      for (double v : c) putLE(out, v);
  }
  return out;
}

inline QuadCorners asQuad(const TriangleCorners& t) { return {t[0], t[1], t[2], t[2]}; }

inline std::vector<QuadCorners> asQuads(const std::vector<TriangleCorners>& tris) {
  std::vector<QuadCorners> out;
  for (const TriangleCorners& t : tris) out.push_back(asQuad(t));
  return out;
}

// Coordinates exact in f32 print exactly with %.9g.
inline std::string asciiStl(const std::vector<TriangleCorners>& tris) {
  std::string out = "solid test\n";
  char line[160];
  for (const TriangleCorners& t : tris) {
    out += " facet normal 0 0 1\n  outer loop\n";
    for (const Corner& c : t) {
      std::snprintf(line, sizeof line, "   vertex %.9g %.9g %.9g\n", c[0], c[1], c[2]);
      out += line;
    }
    out += "  endloop\n endfacet\n";
  }
  return out + "endsolid test\n";
}

inline std::string binaryStl(const std::vector<TriangleCorners>& tris) {
  std::string out(80, ' ');
  putLE(out, static_cast<std::uint32_t>(tris.size()));
  for (const TriangleCorners& t : tris) {
    for (float n : {0.0f, 0.0f, 1.0f}) putLE(out, n);
    for (const Corner& c : t)
      for (double v : c) putLE(out, static_cast<float>(v));
    putLE(out, std::uint16_t{0});
  }
  return out;
}

inline const char* const kPolyFileHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nPolyhedron\nTest writer\n";

// One polyhedron, each triangle on points of its own, coordinates with 17 significant digits.
inline std::string polyhedronFile(const std::vector<TriangleCorners>& tris) {
  std::string out = std::string(kPolyFileHeader) + "oPolyhedron[part]() {\n oPset[1]() {\n";
  char line[200];
  int k = 0;
  for (const TriangleCorners& t : tris)
    for (const Corner& c : t) {
      std::snprintf(line, sizeof line, "  oP[%d](x[%.17g] y[%.17g] z[%.17g])\n", ++k, c[0], c[1], c[2]);
      out += line;
    }
  out += " }\n";
  for (std::size_t i = 0; i < tris.size(); ++i) {
    std::snprintf(line, sizeof line, " oFace(vx[1/%zu] vx[1/%zu] vx[1/%zu])\n", 3 * i + 1, 3 * i + 2, 3 * i + 3);
    out += line;
  }
  return out + "}\n";
}

}  // namespace kx::testing
