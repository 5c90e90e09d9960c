#include "examples/generator/sector_job.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <system_error>

namespace kx::sector_job {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Decimals of the exchange files: far below every tolerance the job is checked with.
constexpr int kDecimals = 12;
// Longest facet edge of the STL files, so that straight directions are split too.
constexpr double kMaxFacetEdge = 10.0;
// Finest split of one sheet direction.
constexpr int kMaxSegments = 4096;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::vector<double> clampedKnots(int order) {
  std::vector<double> k(static_cast<std::size_t>(2 * order), 0.0);
  std::fill(k.begin() + order, k.end(), 1.0);
  return k;
}

// A single patch: as many control points as the order each way, clamped knots; the points are the caller's.
Sheet bezierSheet(int orderU, int orderV) {
  Sheet s;
  s.orderU = s.countU = orderU;
  s.orderV = s.countV = orderV;
  s.knotsU = clampedKnots(orderU);
  s.knotsV = clampedKnots(orderV);
  return s;
}

// The span index i with knots[i] <= t < knots[i + 1] (the last non-empty span for t at the end).
int findSpan(const std::vector<double>& knots, int order, int count, double t) {
  if (t >= knots[static_cast<std::size_t>(count)]) return count - 1;
  int i = order - 1;
  while (i + 1 < count && t >= knots[static_cast<std::size_t>(i + 1)]) ++i;
  return i;
}

// The order non-zero basis functions at t over span i (Cox-de Boor).
std::vector<double> basis(const std::vector<double>& knots, int order, int span, double t) {
  std::vector<double> n(static_cast<std::size_t>(order), 0.0), left(n), right(n);
  n[0] = 1.0;
  for (int j = 1; j < order; ++j) {
    left[static_cast<std::size_t>(j)] = t - knots[static_cast<std::size_t>(span + 1 - j)];
    right[static_cast<std::size_t>(j)] = knots[static_cast<std::size_t>(span + j)] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[static_cast<std::size_t>(r + 1)] + left[static_cast<std::size_t>(j - r)];
      const double tmp = n[static_cast<std::size_t>(r)] / den;
      n[static_cast<std::size_t>(r)] = saved + right[static_cast<std::size_t>(r + 1)] * tmp;
      saved = left[static_cast<std::size_t>(j - r)] * tmp;
    }
    n[static_cast<std::size_t>(j)] = saved;
  }
  return n;
}

// A bicubic sheet with the given section control points (z, y) swept linearly from root to tip along +X.
Sheet extrudedSection(const std::array<std::array<double, 2>, 4>& section, double rootX, double tipX) {
  Sheet s = bezierSheet(4, 4);
  for (const auto& zy : section)
    for (int j = 0; j < 4; ++j) s.points.push_back({rootX + (tipX - rootX) * j / 3.0, zy[1], zy[0]});
  s.weights.assign(s.points.size(), 1.0);
  return s;
}

// The hub with a curved meridian as a polynomial bicubic sheet: around Z, n cubic Bezier arcs (triple inner knots)
// with the usual tangent length 4/3 tan(quarter span); along Z, the quadratic radius raised to a cubic, which is
// exact. The product of the two is the sheet, so its only error is the arcs', r(z) times their radial error. n
// doubles until that error, sampled densely, is within half the fit tolerance.
Sheet bezierArcHub(const JobTable& t, int n) {
  const double h = t.hubHalfAngleDeg * kDegree, z0 = t.hubZMin, z1 = t.hubZMax;
  Sheet s;
  s.orderU = s.orderV = 4;
  s.countU = 3 * n + 1;
  s.countV = 4;
  s.knotsU.assign(4, 0.0);
  for (int k = 1; k < n; ++k) s.knotsU.insert(s.knotsU.end(), 3, double(k) / n);
  s.knotsU.insert(s.knotsU.end(), 4, 1.0);
  s.knotsV = clampedKnots(4);
  std::vector<std::array<double, 2>> around;
  const double span = 2.0 * h / n, arm = 4.0 / 3.0 * std::tan(span / 4.0);
  for (int k = 0; k < n; ++k) {
    const double a0 = -h + span * k, a1 = a0 + span;
    if (k == 0) around.push_back({std::cos(a0), std::sin(a0)});
    around.push_back({std::cos(a0) - arm * std::sin(a0), std::sin(a0) + arm * std::cos(a0)});
    around.push_back({std::cos(a1) + arm * std::sin(a1), std::sin(a1) - arm * std::cos(a1)});
    around.push_back({std::cos(a1), std::sin(a1)});
  }
  // The radius over v in [0, 1] (z linear in v) as a quadratic Bezier, then raised to a cubic.
  const double r0 = hubRadiusAt(t, z0), r2 = hubRadiusAt(t, z1);
  const double r1 = 2.0 * hubRadiusAt(t, 0.5 * (z0 + z1)) - 0.5 * (r0 + r2);
  const double radii[4] = {r0, (r0 + 2.0 * r1) / 3.0, (2.0 * r1 + r2) / 3.0, r2};
  for (const auto& c : around)
    for (int j = 0; j < 4; ++j) s.points.push_back({radii[j] * c[0], radii[j] * c[1], z0 + (z1 - z0) * j / 3.0});
  s.weights.assign(s.points.size(), 1.0);
  return s;
}

// Largest distance of the sheet from the surface of revolution, on a dense grid (the z of a point is exact).
double hubFitError(const Sheet& s, const JobTable& t) {
  constexpr int kSamplesU = 2000, kSamplesV = 24;
  double worst = 0.0;
  for (int i = 0; i <= kSamplesU; ++i)
    for (int j = 0; j <= kSamplesV; ++j) {
      const Vec3 p = sheetPoint(s, double(i) / kSamplesU, double(j) / kSamplesV);
      worst = std::max(worst, std::fabs(std::hypot(p[0], p[1]) - hubRadiusAt(t, p[2])));
    }
  return worst;
}

Sheet fittedHubSheet(const JobTable& t) {
  for (int n = 1;; n *= 2) {
    Sheet s = bezierArcHub(t, n);
    if (n >= kMaxSegments || hubFitError(s, t) <= 0.5 * kHubFitTolerance) return s;
  }
}

// ---- writers ----

std::string number(double v) {
  if (std::fabs(v) < 0.5e-12) v = 0.0;  // no "-0.000..."
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, kDecimals);
  return std::string(buf, r.ptr);
}

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void appendKnots(std::string& out, char dir, const std::vector<double>& knots) {
  out += std::string("  oKnots[") + dir + "]( nco[" + std::to_string(knots.size()) + "] )\n  {\n";
  out += "    vmultiplicity(1)\n";
  for (double k : knots) out += "    vknot(" + number(k) + ")\n";
  out += "  }\n";
}

void appendSheet(std::string& out, const Sheet& s) {
  out += "oBsplSrf\n(\n  order[" + std::to_string(s.orderU) + "/" + std::to_string(s.orderV) + "]\n";
  out += s.rational ? "  rational[true]\n" : "  rational[false]\n";
  out += "  trimmed[false]\n  offset[0]\n  nco[" + std::to_string(s.countU) + "]\n)\n{\n";
  appendKnots(out, 'U', s.knotsU);
  appendKnots(out, 'V', s.knotsV);
  for (int i = 0; i < s.countU; ++i) {
    out += "  oPset[" + std::to_string(i) + "]( nco[" + std::to_string(s.countV) + "] )\n  {\n";
    for (int j = 0; j < s.countV; ++j) {
      const std::size_t k = static_cast<std::size_t>(i * s.countV + j);
      const Vec3& p = s.points[k];
      out += "    oP( x[" + number(p[0]) + "] y[" + number(p[1]) + "] z[" + number(p[2]) + "]";
      if (s.rational) out += " h[" + number(s.weights[k]) + "]";
      out += " )\n";
    }
    out += "  }\n";
  }
  out += "}\n";
}

std::string exchangeFile(const std::vector<Sheet>& sheets) {
  std::string out = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n\n";
  for (const Sheet& s : sheets) {
    appendSheet(out, s);
    out += "\n";
  }
  return out;
}

// Distance of p from the segment a-b.
double segmentDistance(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = sub(b, a);
  const double len2 = dot(ab, ab);
  double t = len2 > 0.0 ? dot(sub(p, a), ab) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Vec3 d = sub(p, add(a, scale(ab, t)));
  return std::sqrt(dot(d, d));
}

// Uniform segments along one direction of the sheet: the fewest (doubling) whose chords stay within the
// tolerance and below the longest edge, checked along three lines of the other direction.
int segmentsAlong(const Sheet& s, int dir, double tolerance) {
  const double lines[3] = {0.0, 0.5, 1.0};
  auto at = [&](double t, double other) { return dir == 0 ? sheetPoint(s, t, other) : sheetPoint(s, other, t); };
  for (int n = 1;; n *= 2) {
    bool fine = true;
    for (double other : lines) {
      for (int k = 0; k < n && fine; ++k) {
        const double t0 = double(k) / n, t1 = double(k + 1) / n;
        const Vec3 a = at(t0, other), b = at(t1, other);
        const Vec3 ab = sub(b, a);
        if (std::sqrt(dot(ab, ab)) > kMaxFacetEdge) fine = false;
        for (double f : {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875})
          if (segmentDistance(at(t0 + (t1 - t0) * f, other), a, b) > tolerance) fine = false;
      }
    }
    if (fine || n >= kMaxSegments) return n;
  }
}

struct Triangle {
  Vec3 v[3];
};

void appendTriangles(std::vector<Triangle>& out, const Sheet& s, double tolerance) {
  const int nu = segmentsAlong(s, 0, tolerance), nv = segmentsAlong(s, 1, tolerance);
  std::vector<Vec3> grid;
  for (int i = 0; i <= nu; ++i)
    for (int j = 0; j <= nv; ++j) grid.push_back(sheetPoint(s, double(i) / nu, double(j) / nv));
  auto g = [&](int i, int j) { return grid[static_cast<std::size_t>(i * (nv + 1) + j)]; };
  // Corners in the order that makes the facet normal dS/du x dS/dv.
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      out.push_back({{g(i, j), g(i + 1, j), g(i + 1, j + 1)}});
      out.push_back({{g(i, j), g(i + 1, j + 1), g(i, j + 1)}});
    }
}

void putU32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xffu));
}
void putFloat(std::string& out, double v) {
  const float f = static_cast<float>(v);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  putU32(out, bits);
}

// The triangles of the sheets, reflected vertex by vertex as reflectAxes says, with two corners exchanged when the
// reflections turn the orientation.
std::string binaryStl(const std::vector<Sheet>& sheets, const char* title, double tolerance, unsigned reflectAxes) {
  std::vector<Triangle> triangles;
  for (const Sheet& s : sheets) appendTriangles(triangles, s, tolerance);
  const bool turned = std::popcount(reflectAxes & 7u) % 2 == 1;
  for (Triangle& t : triangles) {
    for (Vec3& v : t.v) v = reflectedPoint(v, reflectAxes);
    if (turned) std::swap(t.v[1], t.v[2]);
  }
  // An 80-byte title that does not begin with "solid": the file is binary.
  std::string out(80, '\0');
  std::memcpy(out.data(), title, std::min<std::size_t>(std::strlen(title), 80));
  putU32(out, static_cast<std::uint32_t>(triangles.size()));
  for (const Triangle& t : triangles) {
    Vec3 n = cross(sub(t.v[1], t.v[0]), sub(t.v[2], t.v[0]));
    const double len = std::sqrt(dot(n, n));
    n = len > 0.0 ? scale(n, 1.0 / len) : Vec3{0.0, 0.0, 0.0};
    for (double c : n) putFloat(out, c);
    for (const Vec3& v : t.v)
      for (double c : v) putFloat(out, c);
    out.push_back('\0');
    out.push_back('\0');
  }
  return out;
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return static_cast<bool>(f);
}

}  // namespace

std::vector<std::array<double, 9>> sheetGridTriangles(const std::vector<Sheet>& sheets, int n) {
  std::vector<std::array<double, 9>> out;
  for (const Sheet& s : sheets) {
    const double u0 = s.knotsU[static_cast<std::size_t>(s.orderU - 1)];
    const double u1 = s.knotsU[static_cast<std::size_t>(s.countU)];
    const double v0 = s.knotsV[static_cast<std::size_t>(s.orderV - 1)];
    const double v1 = s.knotsV[static_cast<std::size_t>(s.countV)];
    auto at = [&](int i, int j) { return sheetPoint(s, u0 + (u1 - u0) * i / n, v0 + (v1 - v0) * j / n); };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        out.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
        out.push_back({a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
      }
  }
  return out;
}

Vec3 sheetPoint(const Sheet& s, double u, double v) {
  const int su = findSpan(s.knotsU, s.orderU, s.countU, u), sv = findSpan(s.knotsV, s.orderV, s.countV, v);
  const std::vector<double> bu = basis(s.knotsU, s.orderU, su, u), bv = basis(s.knotsV, s.orderV, sv, v);
  Vec3 sum{0.0, 0.0, 0.0};
  double w = 0.0;
  for (int a = 0; a < s.orderU; ++a)
    for (int b = 0; b < s.orderV; ++b) {
      const std::size_t k = static_cast<std::size_t>((su - s.orderU + 1 + a) * s.countV + (sv - s.orderV + 1 + b));
      const double f = bu[static_cast<std::size_t>(a)] * bv[static_cast<std::size_t>(b)] * s.weights[k];
      sum = add(sum, scale(s.points[k], f));
      w += f;
    }
  return scale(sum, 1.0 / w);
}

Sheet hubSheet(const JobTable& t) {
  if (t.hubCurve != 0.0) return fittedHubSheet(t);
  // A quadratic arc of 2 * half angle: its middle point at r / cos(half) with weight cos(half). The radius is
  // linear in z, so the ruled sheet between the arcs at both ends is the surface of revolution.
  const double h = t.hubHalfAngleDeg * kDegree;
  const Vec3 around[3] = {
      {std::cos(h), -std::sin(h), 0.0}, {1.0 / std::cos(h), 0.0, 0.0}, {std::cos(h), std::sin(h), 0.0}};
  const double weights[3] = {1.0, std::cos(h), 1.0};
  Sheet s = bezierSheet(3, 2);
  s.rational = true;
  for (int i = 0; i < 3; ++i)
    for (double z : {t.hubZMin, t.hubZMax}) {
      const double r = hubRadiusAt(t, z);
      s.points.push_back({r * around[i][0], r * around[i][1], z});
      s.weights.push_back(weights[i]);
    }
  return s;
}

namespace {

std::vector<Sheet> straightBladeSheets(const JobTable& t) {
  // Sides: y = y0 + 3 bow s(1 - s) reaches the half thickness in the middle. Caps leave the sides along their end
  // tangent and reach z = +-chordHalf half way: z = e + 3 k s(1 - s).
  const double e = t.sideEndZ, c = t.sideBow, y0 = t.thicknessHalf - 0.75 * c;
  const double k = (t.chordHalf - e) / 0.75;
  const double y1 = y0 - k * c / (2.0 * e / 3.0);
  using Section = std::array<std::array<double, 2>, 4>;
  const Section upper{{{-e, y0}, {-e / 3.0, y0 + c}, {e / 3.0, y0 + c}, {e, y0}}};
  const Section trailing{{{e, y0}, {e + k, y1}, {e + k, -y1}, {e, -y0}}};
  const Section lower{{{e, -y0}, {e / 3.0, -y0 - c}, {-e / 3.0, -y0 - c}, {-e, -y0}}};
  const Section leading{{{-e, -y0}, {-e - k, -y1}, {-e - k, y1}, {-e, y0}}};
  std::vector<Sheet> out;
  for (const Section* s : {&upper, &trailing, &lower, &leading})
    out.push_back(extrudedSection(*s, t.bladeRootX, t.bladeTipX));
  return out;
}

// Rows of the twisted blade from root to tip: its sheets are cubic from row to row.
constexpr int kTwistRows = 4;
// Control points of each side of a twisted-blade section.
constexpr int kSidePoints = 9;

// One section of the twisted blade in its own frame (a along the chord from nose to tail, b toward the pressure
// side), as the control points of its four pieces and the weights of the caps.
struct TwistSection {
  std::vector<std::array<double, 2>> upper, trailing, lower, leading;
};

TwistSection twistSection(const JobTable& t, double thickness) {
  // The camber arc: radius R through (+-c, 0), its middle at (0, -rise), its centre on the pressure side.
  const double c = t.chordHalf, rise = t.camberRise;
  const double R = (c * c + rise * rise) / (2.0 * rise), phi0 = std::asin(c / R);
  const auto camber = [&](double phi) {
    return std::array<double, 2>{R * std::sin(phi), R - rise - R * std::cos(phi)};
  };
  // The edge circles sit on the camber line, their radius in from the chord's ends.
  const double phiN = -phi0 + t.noseRadius / R, phiT = phi0 - t.tailRadius / R;
  // Half thickness from nose to tail: the edge radii with no slope at the ends, so the sides leave the edge
  // circles along their tangents, and the thickness asked for half way.
  const double rn = t.noseRadius, rt = t.tailRadius, bulge = 0.5 * thickness - 0.5 * (rn + rt);
  const auto side = [&](double sigma, double sign) {
    const double phi = phiN + (phiT - phiN) * sigma;
    const double s2 = sigma * sigma, m = sigma * (1.0 - sigma);
    const double h = rn + (rt - rn) * (3.0 * s2 - 2.0 * s2 * sigma) + 16.0 * bulge * m * m;
    const std::array<double, 2> p = camber(phi);
    return std::array<double, 2>{p[0] - sign * h * std::sin(phi), p[1] + sign * h * std::cos(phi)};
  };
  // Each side through its points at the knots' Greville abscissae, the second and the last but one point on the end
  // tangents (the camber's direction there).
  const auto sidePoints = [&](double sign) {
    std::vector<std::array<double, 2>> pts;
    const auto knot = [](int m) { return std::clamp(m - 3, 0, kSidePoints - 3); };
    for (int i = 0; i < kSidePoints; ++i)
      pts.push_back(side((knot(i + 1) + knot(i + 2) + knot(i + 3)) / (3.0 * (kSidePoints - 3)), sign));
    for (const int end : {0, 1}) {
      const std::size_t at = end == 0 ? 0 : kSidePoints - 1, next = end == 0 ? 1 : kSidePoints - 2;
      const double phi = end == 0 ? phiN : phiT, len = std::hypot(pts[next][0] - pts[at][0], pts[next][1] - pts[at][1]);
      const double dir = end == 0 ? 1.0 : -1.0;
      pts[next] = {pts[at][0] + dir * len * std::cos(phi), pts[at][1] + dir * len * std::sin(phi)};
    }
    return pts;
  };
  TwistSection out;
  out.upper = sidePoints(1.0);
  out.lower = sidePoints(-1.0);
  std::reverse(out.lower.begin(), out.lower.end());
  // The caps: half circles from one side to the other, two quarters each.
  const auto cap = [&](double phi, double r, double sign, const std::array<double, 2>& from,
                       const std::array<double, 2>& to) {
    const std::array<double, 2> centre = camber(phi), ahead{sign * r * std::cos(phi), sign * r * std::sin(phi)};
    return std::vector<std::array<double, 2>>{from,
                                              {from[0] + ahead[0], from[1] + ahead[1]},
                                              {centre[0] + ahead[0], centre[1] + ahead[1]},
                                              {to[0] + ahead[0], to[1] + ahead[1]},
                                              to};
  };
  out.trailing = cap(phiT, rt, 1.0, out.upper.back(), out.lower.front());
  out.leading = cap(phiN, rn, -1.0, out.lower.back(), out.upper.front());
  return out;
}

// A sheet of order (2, 2) through the four corners: c[i][j] at u = i, v = j.
Sheet bilinearSheet(const std::array<std::array<Vec3, 2>, 2>& c) {
  Sheet s = bezierSheet(2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) s.points.push_back(c[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
  s.weights.assign(4, 1.0);
  return s;
}

// The plane x = x0 + slope z over the hub's extent in Z and the width in Y, normal dS/du x dS/dv toward +X.
Sheet planeSheet(double x0, double slope, double halfWidth, double zMin, double zMax) {
  const auto at = [&](double y, double z) { return Vec3{x0 + slope * z, y, z}; };
  return bilinearSheet({{{at(-halfWidth, zMin), at(-halfWidth, zMax)}, {at(halfWidth, zMin), at(halfWidth, zMax)}}});
}

// Two boundaries of four Bezier points each, the first at -Y and both from the top down, joined by straight rulings
// and written in the order the bits pick: bit 0 swaps u and v, bit 1 runs the boundaries from the bottom up, bit 2
// writes the +Y boundary first.
Sheet ruledSheet(const std::array<std::array<Vec3, 4>, 2>& boundary, int order) {
  const bool swapped = (order & 1) != 0, upward = (order & 2) != 0, plusFirst = (order & 4) != 0;
  Sheet s = swapped ? bezierSheet(4, 2) : bezierSheet(2, 4);
  s.points.resize(8);
  s.weights.assign(8, 1.0);
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 4; ++k) {
      const Vec3& q =
          boundary[static_cast<std::size_t>(plusFirst ? 1 - side : side)][static_cast<std::size_t>(upward ? 3 - k : k)];
      const int i = swapped ? k : side, j = swapped ? side : k;
      s.points[static_cast<std::size_t>(i * s.countV + j)] = q;
    }
  return s;
}

Sheet ruledHubSheet(const JobTable& t) {
  // Four control points per boundary from the top down, on no circle: only the rulings are straight.
  const double r = t.hubRadius, w = t.ruledHalfWidth, z0 = t.hubZMax, z1 = t.hubZMin;
  const auto along = [&](double f) { return z0 + (z1 - z0) * f; };
  return ruledSheet({{
                        {{{r, -w, along(0.0)},
                          {r - 3.0, -w, along(1.0 / 3.0)},
                          {r - 2.0, -w, along(2.0 / 3.0)},
                          {r, -w, along(1.0)}}},
                        {{{r + 3.0, w, along(0.0)},
                          {r, w, along(1.0 / 3.0)},
                          {r + 1.0, w, along(2.0 / 3.0)},
                          {r + 2.0, w, along(1.0)}}},
                    }},
                    t.ruledOrder);
}

// The exact cubic Bezier of x = c(z) at y from the top (zMax) down: the quadratic's points degree-elevated.
std::array<Vec3, 4> polynomialBoundary(const std::array<double, 3>& c, double y, double zMin, double zMax) {
  const double h = zMin - zMax;
  // x over f in [0, 1], z = zMax + h f: its quadratic Bezier points p0, p1, p2.
  const double p0 = polynomialAt(c, zMax), p2 = polynomialAt(c, zMin);
  const double p1 = p0 + 0.5 * h * (c[1] + 2.0 * c[2] * zMax);
  const double x[4] = {p0, (p0 + 2.0 * p1) / 3.0, (2.0 * p1 + p2) / 3.0, p2};
  std::array<Vec3, 4> out;
  for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] = {x[k], y, zMax + h * k / 3.0};
  return out;
}

Sheet twistedRuledSheet(const std::array<double, 3>& low, const std::array<double, 3>& high, double halfWidth,
                        const JobTable& t, int order) {
  return ruledSheet({polynomialBoundary(low, -halfWidth, t.hubZMin, t.hubZMax),
                     polynomialBoundary(high, halfWidth, t.hubZMin, t.hubZMax)},
                    order);
}

Sheet obliqueHubSheet(const JobTable& t) {
  // Each boundary a quadratic arc of 2 * half angle (its middle point at r / cos(half), weight cos(half)); both
  // arcs have the same weights, so the rulings between points of equal parameter stay straight.
  const double h = t.hubHalfAngleDeg * kDegree;
  const std::array<Vec3, 3> around{
      {{std::cos(h), -std::sin(h), 0.0}, {1.0 / std::cos(h), 0.0, 0.0}, {std::cos(h), std::sin(h), 0.0}}};
  const std::array<double, 3> weights{1.0, std::cos(h), 1.0};
  const std::array<Vec3, 2> centre{{{0.0, 0.0, t.hubZMin}, {t.obliqueCentreX, t.obliqueCentreY, t.hubZMax}}};
  const std::array<double, 2> radius{t.obliqueLowRadius, t.obliqueHighRadius};
  const bool swapped = (t.ruledOrder & 1) != 0, fromPlusY = (t.ruledOrder & 2) != 0,
             upperFirst = (t.ruledOrder & 4) != 0;
  Sheet s = swapped ? bezierSheet(2, 3) : bezierSheet(3, 2);
  s.rational = true;
  s.points.resize(6);
  s.weights.resize(6);
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 3; ++k) {
      const std::size_t arc = static_cast<std::size_t>(upperFirst ? 1 - side : side);
      const std::size_t at = static_cast<std::size_t>(fromPlusY ? 2 - k : k);
      const int i = swapped ? side : k, j = swapped ? k : side;
      const std::size_t slot = static_cast<std::size_t>(i * s.countV + j);
      s.points[slot] = add(centre[arc], scale(around[at], radius[arc]));
      s.weights[slot] = weights[at];
    }
  return s;
}

std::vector<Sheet> twistedBladeSheets(const JobTable& t) {
  std::vector<TwistSection> rows;
  for (int j = 0; j < kTwistRows; ++j) {
    const double f = double(j) / (kTwistRows - 1);
    rows.push_back(twistSection(t, t.rootThickness + (t.tipThickness - t.rootThickness) * f));
  }
  const double w = std::sqrt(0.5);
  std::vector<Sheet> out;
  for (int piece = 0; piece < 4; ++piece) {
    const bool cap = piece % 2 == 1;
    Sheet s;
    s.orderU = cap ? 3 : 4;
    s.orderV = kTwistRows;
    s.countU = cap ? 5 : kSidePoints;
    s.countV = kTwistRows;
    if (cap) {
      s.knotsU = {0.0, 0.0, 0.0, 0.5, 0.5, 1.0, 1.0, 1.0};
    } else {
      s.knotsU = {0.0, 0.0, 0.0};
      for (int k = 0; k <= kSidePoints - 3; ++k) s.knotsU.push_back(double(k) / (kSidePoints - 3));
      s.knotsU.insert(s.knotsU.end(), {1.0, 1.0, 1.0});
    }
    s.knotsV = clampedKnots(kTwistRows);
    s.rational = cap;
    for (int i = 0; i < s.countU; ++i)
      for (int j = 0; j < kTwistRows; ++j) {
        const TwistSection& row = rows[static_cast<std::size_t>(j)];
        const auto& pts = piece == 0 ? row.upper : piece == 1 ? row.trailing : piece == 2 ? row.lower : row.leading;
        const std::array<double, 2>& ab = pts[static_cast<std::size_t>(i)];
        // The section's chord along Z and its pressure side toward +Y at the root, turned about X toward the tip.
        const double f = double(j) / (kTwistRows - 1), g = t.staggerTurnDeg * kDegree * f;
        const double z = ab[0] * std::cos(g) - ab[1] * std::sin(g), y = ab[0] * std::sin(g) + ab[1] * std::cos(g);
        s.points.push_back({t.bladeRootX + (t.bladeTipX - t.bladeRootX) * f, y, z});
        s.weights.push_back(cap && i % 2 == 1 ? w : 1.0);
      }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::vector<Sheet> bladeSheets(const JobTable& t) {
  return t.bladeShape == BladeShape::kTwisted ? twistedBladeSheets(t) : straightBladeSheets(t);
}

Sheet platformHubSheet(const JobTable& t) {
  if (t.hubShape == HubShape::kPlane)
    return planeSheet(t.hubRadius, 0.0, t.hubRadius * std::sin(t.hubHalfAngleDeg * kDegree), t.hubZMin, t.hubZMax);
  if (t.hubShape == HubShape::kRuled) return ruledHubSheet(t);
  if (t.hubShape == HubShape::kOblique) return obliqueHubSheet(t);
  if (t.hubShape == HubShape::kTwistedRuled)
    return twistedRuledSheet(t.twistedLow, t.twistedHigh, t.twistedHalfWidth, t, t.ruledOrder);
  return hubSheet(t);
}

std::vector<Sheet> shroudSheets(const JobTable& t) {
  // As wide as the hub; the slope only for the tilted plane.
  const double halfWidth = t.hubRadius * std::sin(t.hubHalfAngleDeg * kDegree);
  std::vector<Sheet> out;
  switch (t.shroudShape) {
    case ShroudShape::kPlane:
      out.push_back(planeSheet(t.shroudX, 0.0, halfWidth, t.hubZMin, t.hubZMax));
      break;
    case ShroudShape::kTiltedPlane:
      out.push_back(planeSheet(t.shroudX, t.shroudSlope, halfWidth, t.hubZMin, t.hubZMax));
      break;
    case ShroudShape::kRound: {
      JobTable round = t;
      round.hubRadius = t.shroudX;
      round.hubSlope = round.hubCurve = 0.0;
      round.hubHalfAngleDeg = std::asin(halfWidth / t.shroudX) / kDegree;
      out.push_back(hubSheet(round));
      break;
    }
    case ShroudShape::kTwistedRuled:
      out.push_back(twistedRuledSheet(t.shroudLow, t.shroudHigh, t.shroudHalfWidth, t, t.shroudOrder));
      break;
    case ShroudShape::kNone:
      break;
  }
  if (t.shroudReversed)
    for (Sheet& s : out) {
      // The rows of u in reverse order: the same surface, the other normal.
      std::vector<Vec3> points;
      std::vector<double> weights;
      for (int i = s.countU - 1; i >= 0; --i)
        for (int j = 0; j < s.countV; ++j) {
          points.push_back(s.points[static_cast<std::size_t>(i * s.countV + j)]);
          weights.push_back(s.weights[static_cast<std::size_t>(i * s.countV + j)]);
        }
      s.points = points;
      s.weights = weights;
    }
  return out;
}

Vec3 reflectedPoint(const Vec3& p, unsigned reflectAxes) {
  Vec3 out = p;
  // 0.0 - v, not -v: a coordinate 0 stays +0 and prints as "0".
  for (std::size_t a = 0; a < 3; ++a)
    if (reflectAxes & (1u << a)) out[a] = 0.0 - out[a];
  return out;
}

std::vector<Sheet> turnedAboutZ(const std::vector<Sheet>& sheets, double angleDeg) {
  const double c = std::cos(angleDeg * kDegree), s = std::sin(angleDeg * kDegree);
  std::vector<Sheet> out = sheets;
  for (Sheet& sheet : out)
    for (Vec3& p : sheet.points) p = {c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]};
  return out;
}

std::vector<Sheet> neighbourSheets(const JobTable& t) {
  const std::vector<Sheet> blade = bladeSheets(t);
  std::vector<Sheet> out = turnedAboutZ(blade, t.neighbourAngleDeg);
  const std::vector<Sheet> other = turnedAboutZ(blade, -t.neighbourAngleDeg);
  out.insert(out.end(), other.begin(), other.end());
  return out;
}

int writeSectorJob(const std::string& folder, const JobTable& t, double turnDeg, const char* sub) {
  const std::filesystem::path dir = std::filesystem::path(folder) / sub;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return -1;
  try {
    const auto turned = [turnDeg](const std::vector<Sheet>& sheets) {
      return turnDeg == 0.0 ? sheets : turnedAboutZ(sheets, turnDeg);
    };
    // The exchange files reflected control point by control point; the STL files triangulated first, as the part
    // is, and reflected vertex by vertex.
    const auto reflected = [&t](std::vector<Sheet> sheets) {
      for (Sheet& sheet : sheets)
        for (Vec3& p : sheet.points) p = reflectedPoint(p, t.reflectAxes);
      return sheets;
    };
    const Sheet hub = turned({platformHubSheet(t)}).front();
    const std::vector<Sheet> blade = turned(bladeSheets(t)), neighbours = turned(neighbourSheets(t));
    const std::vector<Sheet> shroud = turned(shroudSheets(t));
    std::vector<Sheet> part{hub};
    part.insert(part.end(), blade.begin(), blade.end());
    part.insert(part.end(), shroud.begin(), shroud.end());
    // One point near the root, on the hub.
    const double c = std::cos(turnDeg * kDegree), s = std::sin(turnDeg * kDegree);
    const double root = t.hubShape == HubShape::kTwistedRuled
                            ? 0.5 * (polynomialAt(t.twistedLow, 0.0) + polynomialAt(t.twistedHigh, 0.0))
                            : hubRadiusAt(t, 0.0);
    const Vec3 side = reflectedPoint({c * root, std::fabs(s) < 1e-12 ? 0.0 : s * root, 0.0}, t.reflectAxes);
    std::string profile;
    for (const auto& [axis, value] : {std::pair{"X", side[0]}, std::pair{" Y", side[1]}, std::pair{" Z", side[2]}}) {
      profile += axis;
      profile += shortest(value);
    }
    profile += "\n";
    // Half the chord error for the facets: the checks allow float rounding on top.
    const double tolerance = 0.5 * t.chordError;
    const unsigned m = t.reflectAxes;
    const bool ok =
        writeFile(dir / kHubFile, exchangeFile(reflected({hub}))) &&
        writeFile(dir / kBladeFile, exchangeFile(reflected(blade))) &&
        writeFile(dir / kNeighboursFile, exchangeFile(reflected(neighbours))) &&
        writeFile(dir / kPartStlFile, binaryStl(part, "sector job: hub patch and blade", tolerance, m)) &&
        writeFile(dir / kNeighboursStlFile, binaryStl(neighbours, "sector job: neighbours", tolerance, m)) &&
        writeFile(dir / kSideProfileFile, profile) &&
        (shroud.empty() || writeFile(dir / kShroudFile, exchangeFile(reflected(shroud))));
    return ok ? 0 : -2;
  } catch (const std::exception&) {
    return -2;
  }
}

}  // namespace kx::sector_job
