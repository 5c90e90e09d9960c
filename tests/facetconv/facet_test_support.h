// Exchange files of surfaces for the converter tests, and reading its facet files back.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "nurbs/surface_record.h"

namespace kx::testing {

using Vec3 = std::array<double, 3>;
using Triangle = std::array<Vec3, 3>;
using Polygon = std::vector<std::array<double, 2>>;  // closed implicitly

// The %.17g format keeps enough significant digits that a double read back from the text equals
// the one written.
inline std::string num(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

inline const char* kExchangeHeader =
    "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n\n";

// One "oBsplSrf" object in the writer's layout; faces[f][0] is face f's outer loop, the rest its holes.
inline std::string surfaceObject(const SurfaceRecordNet& n, const std::vector<std::vector<Polygon>>& faces = {},
                                 double offset = 0.0) {
  // The header marks the surface as trimmed exactly when faces are given, and its nco is countU,
  // the number of oPset blocks that follow.
  std::string o = "oBsplSrf\n(\n  order[" + std::to_string(n.orderU) + "/" + std::to_string(n.orderV) +
                  "]\n  rational[" + (n.isRational() ? "true" : "false") + "]\n  trimmed[" +
                  (faces.empty() ? "false" : "true") + "]\n  offset[" + num(offset) + "]\n  nco[" +
                  std::to_string(n.countU) + "]\n)\n{\n";
  // Every knot is written on its own line with multiplicity 1, so a repeated knot appears as
  // repeated vknot lines, and nco counts the full vector.
  auto knots = [&](char dir, const std::vector<double>& k) {
    o += std::string("  oKnots[") + dir + "]( nco[" + std::to_string(k.size()) + "] )\n  {\n    vmultiplicity(1)\n";
    for (double x : k) o += "    vknot(" + num(x) + ")\n";
    o += "  }\n";
  };
  knots('U', n.knotsU);
  knots('V', n.knotsV);
  // Control points go out one oPset per U index, each holding countV points; the h weight is added
  // only for rational nets.
  for (int i = 0; i < n.countU; ++i) {
    o += "  oPset[" + std::to_string(i) + "]( nco[" + std::to_string(n.countV) + "] )\n  {\n";
    for (int j = 0; j < n.countV; ++j) {
      const double* p = n.point(i, j);
      o += "    oP( x[" + num(p[0]) + "] y[" + num(p[1]) + "] z[" + num(p[2]) + "]";
      if (n.isRational()) o += " h[" + num(n.weight(i, j)) + "]";
      o += " )\n";
    }
    o += "  }\n";
  }
  for (std::size_t f = 0; f < faces.size(); ++f) {
    o += "  oTrim[" + std::to_string(f) + "]\n  (\n    type[surface]\n    nco[" + std::to_string(faces[f].size()) +
         "]\n  )\n  {\n";
    for (std::size_t l = 0; l < faces[f].size(); ++l) {
      const Polygon& p = faces[f][l];
      o += "    oContour[" + std::to_string(l) + "]( nco[" + std::to_string(p.size()) + "] )\n    {\n";
      // Each vertex becomes a segment to the next one, and the modulo wraps the last back to the
      // first, so a 4-vertex square writes 4 oL lines that close the loop.
      for (std::size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        o += "      oL( x[" + num(a[0]) + "/" + num(b[0]) + "] y[" + num(a[1]) + "/" + num(b[1]) + "] )\n";
      }
      o += "    }\n";
    }
    o += "  }\n";
  }
  return o + "}\n";
}

// A model of its own with a cutter; its facets as triangles (a quad record gives its first triangle
// when p3 repeats p2, else both).
struct LoadedModel {
  FacetModel m;
  CutterGeometry cutter;
  std::int32_t result;
  // The cutter is a member, so m.cutter stays valid for the model's whole life; that is also why
  // copying is deleted, since a copy's m.cutter would point into the source. result holds the
  // load's return code, and the destructor frees the data whatever that code was.
  LoadedModel(const std::string& file, std::int32_t kind) {
    facetModelInit(&m, kind);
    cutter.radius = cutter.cornerRadius = 1.0;
    m.cutter = &cutter;
    result = facetModelLoad(&m, file.c_str());
  }
  ~LoadedModel() { facetModelFreeData(&m); }
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;
  // A triangle model with a null mesh counts as zero facets; other kinds use quadCount.
  std::int32_t count() const { return m.kind == kFacetModelTriangles ? (m.mesh ? m.mesh->count : 0) : m.quadCount; }
  std::vector<Triangle> triangles() const {
    std::vector<Triangle> out;
    if (m.kind == kFacetModelTriangles) {
      for (std::int32_t i = 0; i < count(); ++i) {
        const auto& t = m.mesh->items[static_cast<std::size_t>(i)];
        // Each mesh item holds nine doubles, three per vertex.
        out.push_back({Vec3{t[0], t[1], t[2]}, Vec3{t[3], t[4], t[5]}, Vec3{t[6], t[7], t[8]}});
      }
      return out;
    }
    for (std::int32_t i = 0; i < count(); ++i) {
      Vec3 c[4];
      for (int k = 0; k < 4; ++k) quadFacetCorner(m.quads[i], k, c[k].data());
      out.push_back({c[0], c[1], c[2]});
      // The second triangle is added only when the fourth corner differs from the other three, so
      // a quad with c3 equal to c2 yields one triangle.
      if (c[3] != c[2] && c[3] != c[0] && c[3] != c[1]) out.push_back({c[0], c[2], c[3]});
    }
    return out;
  }
};

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Distance of p from a triangle: the foot on the plane when it falls inside (barycentric test),
// else the nearest of the three edges.
inline double distanceToTriangle(const Vec3& p, const Triangle& t) {
  // s and r solve the normal equations for d ≈ s e0 + r e1, and det is their Gram determinant. For
  // (0,0,0), (1,0,0), (0,1,0) and p = (0.2,0.3,5): det = 1, s = 0.2, r = 0.3, inside, distance 5.
  const Vec3 e0 = sub(t[1], t[0]), e1 = sub(t[2], t[0]), d = sub(p, t[0]);
  const double a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1), det = a * c - b * b;
  // A degenerate triangle has det near zero, so it skips the plane test and goes to the edge pass.
  if (det > 1e-30 * a * c) {
    const double s = (c * dot(d, e0) - b * dot(d, e1)) / det, r = (a * dot(d, e1) - b * dot(d, e0)) / det;
    if (s >= 0 && r >= 0 && s + r <= 1) {
      const Vec3 n = cross(e0, e1);
      return std::fabs(dot(d, n)) / norm(n);
    }
  }
  double best = 1e300;
  for (int k = 0; k < 3; ++k) {
    const Vec3& a0 = t[k];
    const Vec3 ab = sub(t[(k + 1) % 3], a0);
    const double len2 = dot(ab, ab);
    // The projection parameter is clamped to [0,1] to give the nearest point on the segment; a
    // zero-length edge uses its start point.
    double s = len2 > 0 ? dot(sub(p, a0), ab) / len2 : 0.0;
    s = std::fmin(1.0, std::fmax(0.0, s));
    const Vec3 q = {a0[0] + s * ab[0], a0[1] + s * ab[1], a0[2] + s * ab[2]};
    best = std::fmin(best, norm(sub(p, q)));
  }
  return best;
}

// Even-odd point-in-polygon by a ray towards +x.
inline bool insidePolygon(const Polygon& poly, double x, double y) {
  bool in = false;
  // j trails i and starts at the last vertex, so the closing edge is tested first; an empty
  // polygon gives false.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    // The half-open straddle test counts a vertex lying exactly at y only once, and it guarantees
    // yj != yi, so the division is defined.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

inline double distanceToPolygonEdges(const Polygon& poly, double x, double y) {
  double best = 1e300;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec3 a = {poly[i][0], poly[i][1], 0}, b = {poly[(i + 1) % poly.size()][0], poly[(i + 1) % poly.size()][1], 0};
    // The triangle {a, b, b} has det exactly 0, so distanceToTriangle takes its edge pass and
    // returns the distance to segment ab in the z = 0 plane.
    best = std::fmin(best, distanceToTriangle({x, y, 0}, {a, b, b}));
  }
  return best;
}

}  // namespace kx::testing
