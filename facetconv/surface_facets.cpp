#include "facetconv/surface_facets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "geom/task_split.h"
#include "geom/vec3.h"
#include "model/geo_object.h"
#include "nurbs/surface_eval.h"
#include "region/region_handle.h"

namespace kx {
namespace {

// Grid lines closer than this fraction of the domain are one line: a sliver column gains nothing,
// and a trim edge that no longer lies on a line is then met by quartering instead.
constexpr double kLineMergeFraction = 1e-9;
// Quartering stops here whatever the diagonals: the pieces are then near the parameters' resolution.
constexpr int kMaxQuarterDepth = 40;
// Pieces the quartering may visit per facet of the ceiling, so that an unreachable tolerance ends.
constexpr std::size_t kPiecesPerFacet = 4;
// Grid points or cells below which one thread evaluates them: a team would cost more than it saves
// (a cell costs eight points).
constexpr std::int64_t kMinPointsPerTeam = 256;
constexpr std::int64_t kMinCellsPerTeam = 32;
// Facets of reach a surface gathers before telling the surfaces alongside: seldom enough that they do
// not wait on each other, often enough that together they pass the ceiling by little.
constexpr double kReachStep = 16384.0;
// A cell's marks after its check.
constexpr unsigned char kCellSplitU = 1;
constexpr unsigned char kCellSplitV = 2;
constexpr unsigned char kCellFailed = 4;

bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

struct Point3 {
  double x[3];
};

// Evaluates the record; false on a refused evaluation or a value that is not finite.
bool evalPoint(const SurfaceRecord& record, double u, double v, Point3& out) {
  return surfaceRecordEvalPoint(record, u, v, out.x) >= 0 && finite3(out.x);
}

double segmentDistance(const double* p, const double* a, const double* b) {
  double d[3], ap[3];
  vec3Sub(b, a, d);
  vec3Sub(p, a, ap);
  const double dd = vec3Dot(d, d);
  double t = dd > 0.0 ? vec3Dot(ap, d) / dd : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  double q[3];
  vec3AddScaled(a, t, d, q);
  return pointDist3(p, q);
}

// A parameter axis: the base lines (domain ends, knots, trim vertices), the number of equal parts
// each interval between them is split into, and the fine lines that follow.
struct GridAxis {
  std::vector<double> lines;
  std::vector<std::size_t> splits;
  std::vector<double> values;
  std::vector<std::size_t> owner;  // base interval of each fine interval

  std::size_t fineCount() const {
    std::size_t n = 0;
    for (std::size_t s : splits) n += s;
    return n;
  }
  void build() {
    values.clear();
    owner.clear();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const double a = lines[i], b = lines[i + 1];
      for (std::size_t k = 0; k < splits[i]; ++k) {
        values.push_back(k == 0 ? a : a + (b - a) * static_cast<double>(k) / static_cast<double>(splits[i]));
        owner.push_back(i);
      }
    }
    values.push_back(lines.back());
  }
};

// Sorted distinct lines in [lo, hi], both ends included exactly.
std::vector<double> baseLines(std::vector<double> candidates, double lo, double hi) {
  const double merge = (hi - lo) * kLineMergeFraction;
  std::sort(candidates.begin(), candidates.end());
  std::vector<double> out{lo};
  for (double c : candidates)
    if (c > out.back() + merge && c < hi - merge) out.push_back(c);
  out.push_back(hi);
  return out;
}

struct TrimEdge {
  double a[2];
  double b[2];
};

// True when the segment meets the open box (u0, u1) x (v0, v1). The segment is clipped to the closed
// box; the clipped chord lies on the box's border exactly when its midpoint does.
bool segmentCrossesOpenBox(const TrimEdge& e, double u0, double u1, double v0, double v1) {
  double t0 = 0.0, t1 = 1.0;
  const double d[2] = {e.b[0] - e.a[0], e.b[1] - e.a[1]};
  const double lo[2] = {u0, v0}, hi[2] = {u1, v1};
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0.0) {
      if (e.a[k] < lo[k] || e.a[k] > hi[k]) return false;
      continue;
    }
    double ta = (lo[k] - e.a[k]) / d[k], tb = (hi[k] - e.a[k]) / d[k];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  const double t = 0.5 * (t0 + t1);
  const double m[2] = {d[0] == 0.0 ? e.a[0] : e.a[0] + t * d[0], d[1] == 0.0 ? e.a[1] : e.a[1] + t * d[1]};
  return m[0] > u0 && m[0] < u1 && m[1] > v0 && m[1] < v1;
}

class RecordFacets {
 public:
  RecordFacets(const SurfaceRecord& record, const FacetSettings& settings, std::vector<FacetTriangle>& out)
      : record_(record), settings_(settings), out_(out) {}

  int run() {
    const SurfaceRecordNet& net = record_.net;
    const double u0 = net.knotsU[static_cast<std::size_t>(net.orderU - 1)];
    const double u1 = net.knotsU[static_cast<std::size_t>(net.countU)];
    const double v0 = net.knotsV[static_cast<std::size_t>(net.orderV - 1)];
    const double v1 = net.knotsV[static_cast<std::size_t>(net.countV)];
    std::vector<double> cu(net.knotsU.begin(), net.knotsU.end()), cv(net.knotsV.begin(), net.knotsV.end());
    for (const TrimLoop& loop : record_.loops) {
      for (int k = 0; k < loop.pointCount(); ++k) {
        cu.push_back(loop.points[2 * static_cast<std::size_t>(k)]);
        cv.push_back(loop.points[2 * static_cast<std::size_t>(k) + 1]);
      }
    }
    u_.lines = baseLines(std::move(cu), u0, u1);
    v_.lines = baseLines(std::move(cv), v0, v1);
    u_.splits.assign(u_.lines.size() - 1, 1);
    v_.splits.assign(v_.lines.size() - 1, 1);
    if (int rc = buildTrim(); rc != kFacetConvOk) return rc;
    if (int rc = refineGrid(); rc != kFacetConvOk) return rc;
    return emit();
  }

 private:
  // ---- trim ----

  int buildTrim() {
    if (record_.loops.empty()) return kFacetConvOk;
    std::vector<const double*> points;
    std::vector<int> counts;
    for (const TrimLoop& loop : record_.loops) {
      points.push_back(loop.points.data());
      counts.push_back(loop.pointCount());
      const int n = loop.pointCount();
      for (int k = 0; k < n; ++k) {
        const double* a = &loop.points[2 * static_cast<std::size_t>(k)];
        const double* b = &loop.points[2 * static_cast<std::size_t>((k + 1) % n)];
        if (a[0] != b[0] || a[1] != b[1]) edges_.push_back({{a[0], a[1]}, {b[0], b[1]}});
      }
    }
    int status = 0;
    region_ = trimRegionFromPolygons(points.data(), counts.data(), static_cast<int>(points.size()), &status);
    return region_ ? kFacetConvOk : kFacetConvBadInput;
  }

  // Keep decision at a parameter point: inside or on the trim boundary; 1 keep, 0 drop, -1 failure.
  int keepAt(double u, double v) const {
    if (!region_) return 1;
    const double p[2] = {u, v};
    const int c = region_->classifyPoint(p);
    if (c == 2 || c == -2) return -1;
    return c >= 0 ? 1 : 0;
  }

  // ---- grid refinement ----

  std::size_t made() const { return settings_.madeBefore + out_.size(); }
  std::size_t budget() const { return settings_.maxFacets - std::min(settings_.maxFacets, made()); }

 public:
  double reach() const { return reach_; }

 private:
  // A check of the ceiling that fails when madeBefore + facets > maxFacets: remembered, and the reach
  // so far told to the surfaces alongside (in steps, the last one always). kFacetConvGaveUp once they
  // pass the ceiling together.
  int reaching(double facets, bool tell) {
    reach_ = std::max(reach_, facets);
    if (!settings_.reachAlongside || !(tell || reach_ - told_ >= kReachStep)) return kFacetConvOk;
    const auto grown = static_cast<std::size_t>(reach_ - told_);
    told_ += static_cast<double>(grown);
    const std::size_t together = settings_.reachAlongside->fetch_add(grown) + grown;
    return together > settings_.maxFacets ? kFacetConvGaveUp : kFacetConvOk;
  }

  Point3& at(std::size_t a, std::size_t b) { return grid_[b * (u_.values.size()) + a]; }
  const Point3& at(std::size_t a, std::size_t b) const { return grid_[b * (u_.values.size()) + a]; }

  int refineGrid() {
    for (;;) {
      const std::size_t nu = u_.fineCount(), nv = v_.fineCount();
      const double out = static_cast<double>(out_.size());
      const double cells = 2.0 * static_cast<double>(nu) * static_cast<double>(nv);
      if (int rc = reaching(out + std::max({static_cast<double>(nu), static_cast<double>(nv), cells}), true);
          rc != kFacetConvOk)
        return rc;
      if (nu > budget() || nv > budget() ||
          2.0 * static_cast<double>(nu) * static_cast<double>(nv) > static_cast<double>(budget()))
        return kFacetConvTooMany;
      u_.build();
      v_.build();
      // Points and cells are evaluated side by side, each into its own slot; every failure is the same
      // failure, so which one comes first does not matter.
      const std::size_t points = (nu + 1) * (nv + 1);
      grid_.clear();  // no copy of the last round's points
      grid_.resize(points);
      pointFailed_.assign(points, 0);
      forEachTaskRange(static_cast<std::int64_t>(points), kMinPointsPerTeam, [&](std::int64_t first, std::int64_t end) {
        for (auto k = static_cast<std::size_t>(first); k < static_cast<std::size_t>(end); ++k)
          pointFailed_[k] = !evalPoint(record_, u_.values[k % (nu + 1)], v_.values[k / (nu + 1)], grid_[k]);
      });
      if (std::find(pointFailed_.begin(), pointFailed_.end(), 1) != pointFailed_.end()) return kFacetConvBadSurface;
      cellMarks_.assign(nu * nv, 0);
      forEachTaskRange(static_cast<std::int64_t>(nu * nv), kMinCellsPerTeam, [&](std::int64_t first, std::int64_t end) {
        for (auto k = static_cast<std::size_t>(first); k < static_cast<std::size_t>(end); ++k) {
          bool su = false, sv = false;
          const bool checked = checkCell(k % nu, k / nu, su, sv);
          cellMarks_[k] =
              static_cast<unsigned char>((checked ? 0 : kCellFailed) | (su ? kCellSplitU : 0) | (sv ? kCellSplitV : 0));
        }
      });
      std::vector<char> splitU(u_.splits.size(), 0), splitV(v_.splits.size(), 0);
      bool any = false;
      for (std::size_t k = 0; k < nu * nv; ++k) {
        const unsigned char mark = cellMarks_[k];
        if (mark & kCellFailed) return kFacetConvBadSurface;
        if (mark & kCellSplitU) splitU[u_.owner[k % nu]] = 1;
        if (mark & kCellSplitV) splitV[v_.owner[k / nu]] = 1;
        any = any || mark != 0;
      }
      if (!any) return kFacetConvOk;
      for (std::size_t i = 0; i < splitU.size(); ++i)
        if (splitU[i]) u_.splits[i] *= 2;
      for (std::size_t j = 0; j < splitV.size(); ++j)
        if (splitV[j]) v_.splits[j] *= 2;
    }
  }

  // Whether the cell's triangles A (P00, P10, P11) and B (P00, P11, P01) stay within the tolerance at
  // the edge midpoints, the centre and the centroids, and within the facet length. su / sv: the cell
  // wants its column / row split. False when a point cannot be evaluated.
  bool checkCell(std::size_t a, std::size_t b, bool& su, bool& sv) const {
    const double ua = u_.values[a], ub = u_.values[a + 1], va = v_.values[b], vb = v_.values[b + 1];
    const double du = ub - ua, dv = vb - va;
    const double* p00 = at(a, b).x;
    const double* p10 = at(a + 1, b).x;
    const double* p01 = at(a, b + 1).x;
    const double* p11 = at(a + 1, b + 1).x;
    const double tol = settings_.tolerance;
    Point3 s;
    auto off = [&](double u, double v, const double* t0, const double* t1, const double* t2, bool& bad) {
      if (!evalPoint(record_, u, v, s)) return false;
      bad = bad || pointTriangleDistance(s.x, t0, t1, t2) > tol;
      return true;
    };
    bool both = false;
    if (!off(ua + 0.5 * du, va, p00, p10, p11, su) || !off(ua + 0.5 * du, vb, p00, p11, p01, su) ||
        !off(ua, va + 0.5 * dv, p00, p11, p01, sv) || !off(ub, va + 0.5 * dv, p00, p10, p11, sv) ||
        !off(ua + 0.5 * du, va + 0.5 * dv, p00, p10, p11, both) ||
        !off(ua + 0.5 * du, va + 0.5 * dv, p00, p11, p01, both) ||
        !off(ua + du * 2.0 / 3.0, va + dv / 3.0, p00, p10, p11, both) ||
        !off(ua + du / 3.0, va + dv * 2.0 / 3.0, p00, p11, p01, both))
      return false;
    const double eu = std::max(pointDist3(p00, p10), pointDist3(p01, p11));
    const double ev = std::max(pointDist3(p00, p01), pointDist3(p10, p11));
    // A bulge inside the cell alone (a twist): the longer side is split; with a bulging edge, that
    // edge's split comes first and the next round looks again.
    if (both && !su && !sv) (eu >= ev ? su : sv) = true;
    const double length = settings_.facetLength;
    if (length > 0.0) {
      if (eu > length) su = true;
      if (ev > length) sv = true;
      if (pointDist3(p00, p11) > length) (eu >= ev ? su : sv) = true;
    }
    return true;
  }

  // ---- trim crossings and output ----

  // Pairs (fine cell, trim edge) of every edge that meets the cell's open box, sorted.
  std::vector<std::pair<std::size_t, std::size_t>> crossedCells() const {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const std::vector<double>& us = u_.values;
    const std::vector<double>& vs = v_.values;
    const std::size_t nu = us.size() - 1, nv = vs.size() - 1;
    auto firstAbove = [](const std::vector<double>& xs, double x) {
      return static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    };
    for (std::size_t k = 0; k < edges_.size(); ++k) {
      const TrimEdge& e = edges_[k];
      const double vlo = std::min(e.a[1], e.b[1]), vhi = std::max(e.a[1], e.b[1]);
      std::size_t b0 = firstAbove(vs, vlo);
      b0 = b0 > 1 ? b0 - 2 : 0;
      const std::size_t b1 = std::min(nv, firstAbove(vs, vhi) + 1);
      for (std::size_t b = b0; b < b1; ++b) {
        // The edge's u range within the row's band, widened by a cell on each side for rounding.
        double t0 = 0.0, t1 = 1.0;
        const double dv = e.b[1] - e.a[1];
        if (dv != 0.0) {
          double ta = (vs[b] - e.a[1]) / dv, tb = (vs[b + 1] - e.a[1]) / dv;
          if (ta > tb) std::swap(ta, tb);
          t0 = std::max(t0, ta);
          t1 = std::min(t1, tb);
          if (t0 > t1) continue;
        }
        const double ua = e.a[0] + t0 * (e.b[0] - e.a[0]), ub = e.a[0] + t1 * (e.b[0] - e.a[0]);
        std::size_t a0 = firstAbove(us, std::min(ua, ub));
        a0 = a0 > 1 ? a0 - 2 : 0;
        const std::size_t a1 = std::min(nu, firstAbove(us, std::max(ua, ub)) + 1);
        for (std::size_t a = a0; a < a1; ++a)
          if (segmentCrossesOpenBox(e, us[a], us[a + 1], vs[b], vs[b + 1])) pairs.emplace_back(b * nu + a, k);
      }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }

  int emitTriangle(const double* p0, const double* p1, const double* p2) {
    double n[3], e1[3], e2[3];
    vec3Sub(p1, p0, e1);
    vec3Sub(p2, p0, e2);
    vec3Cross(e1, e2, n);
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return kFacetConvOk;  // no area, no direction
    if (int rc = reaching(static_cast<double>(out_.size()) + 1.0, false); rc != kFacetConvOk) return rc;
    if (made() >= settings_.maxFacets) return kFacetConvTooMany;
    FacetTriangle t;
    vec3Copy(t.p[0], p0);
    vec3Copy(t.p[1], p1);
    vec3Copy(t.p[2], p2);
    out_.push_back(t);
    return kFacetConvOk;
  }

  // Both triangles of a piece whose box no trim edge meets: one decision at its centre.
  int emitWhole(double ua, double ub, double va, double vb, const double* p00, const double* p10, const double* p01,
                const double* p11) {
    const int keep = keepAt(0.5 * (ua + ub), 0.5 * (va + vb));
    if (keep < 0) return kFacetConvBadInput;
    if (keep == 0) return kFacetConvOk;
    if (int rc = emitTriangle(p00, p10, p11); rc != kFacetConvOk) return rc;
    return emitTriangle(p00, p11, p01);
  }

  // A piece that trim edges meet: quartered until its diagonals are within the tolerance, then each
  // triangle kept by its parameter centroid.
  int quarter(double ua, double ub, double va, double vb, const Point3& p00, const Point3& p10, const Point3& p01,
              const Point3& p11, const std::vector<std::size_t>& edges, int depth) {
    if (++pieces_ > kPiecesPerFacet * settings_.maxFacets) return kFacetConvTooMany;
    std::vector<std::size_t> meeting;
    for (std::size_t k : edges)
      if (segmentCrossesOpenBox(edges_[k], ua, ub, va, vb)) meeting.push_back(k);
    if (meeting.empty()) return emitWhole(ua, ub, va, vb, p00.x, p10.x, p01.x, p11.x);
    const double tol = settings_.tolerance;
    if (depth >= kMaxQuarterDepth || (pointDist3(p00.x, p11.x) <= tol && pointDist3(p10.x, p01.x) <= tol)) {
      const int keepA = keepAt(ua + (ub - ua) * 2.0 / 3.0, va + (vb - va) / 3.0);
      const int keepB = keepAt(ua + (ub - ua) / 3.0, va + (vb - va) * 2.0 / 3.0);
      if (keepA < 0 || keepB < 0) return kFacetConvBadInput;
      if (keepA)
        if (int rc = emitTriangle(p00.x, p10.x, p11.x); rc != kFacetConvOk) return rc;
      if (keepB)
        if (int rc = emitTriangle(p00.x, p11.x, p01.x); rc != kFacetConvOk) return rc;
      return kFacetConvOk;
    }
    const double um = 0.5 * (ua + ub), vm = 0.5 * (va + vb);
    Point3 mb, ml, mc, mr, mt;
    if (!evalPoint(record_, um, va, mb) || !evalPoint(record_, ua, vm, ml) || !evalPoint(record_, um, vm, mc) ||
        !evalPoint(record_, ub, vm, mr) || !evalPoint(record_, um, vb, mt))
      return kFacetConvBadSurface;
    int rc = quarter(ua, um, va, vm, p00, mb, ml, mc, meeting, depth + 1);
    if (rc == kFacetConvOk) rc = quarter(um, ub, va, vm, mb, p10, mc, mr, meeting, depth + 1);
    if (rc == kFacetConvOk) rc = quarter(ua, um, vm, vb, ml, mc, p01, mt, meeting, depth + 1);
    if (rc == kFacetConvOk) rc = quarter(um, ub, vm, vb, mc, mr, mt, p11, meeting, depth + 1);
    return rc;
  }

  int emit() {
    const std::vector<std::pair<std::size_t, std::size_t>> crossed = crossedCells();
    const std::size_t nu = u_.values.size() - 1, nv = v_.values.size() - 1;
    // Room for two triangles a cell at once (the refinement kept that within the ceiling), growing as
    // the list would: pushed one by one, the list is copied again and again.
    const std::size_t wanted = out_.size() + 2 * nu * nv;
    if (wanted > out_.capacity()) out_.reserve(std::max(wanted, 2 * out_.capacity()));
    std::size_t next = 0;  // first pair of the current cell
    std::vector<std::size_t> edges;
    for (std::size_t b = 0; b < nv; ++b) {
      for (std::size_t a = 0; a < nu; ++a) {
        const std::size_t cell = b * nu + a;
        edges.clear();
        for (; next < crossed.size() && crossed[next].first == cell; ++next) edges.push_back(crossed[next].second);
        const double ua = u_.values[a], ub = u_.values[a + 1], va = v_.values[b], vb = v_.values[b + 1];
        const int rc = edges.empty()
                           ? emitWhole(ua, ub, va, vb, at(a, b).x, at(a + 1, b).x, at(a, b + 1).x, at(a + 1, b + 1).x)
                           : quarter(ua, ub, va, vb, at(a, b), at(a + 1, b), at(a, b + 1), at(a + 1, b + 1), edges, 0);
        if (rc != kFacetConvOk) return rc;
      }
    }
    return kFacetConvOk;
  }

  const SurfaceRecord& record_;
  const FacetSettings& settings_;
  std::vector<FacetTriangle>& out_;
  GridAxis u_, v_;
  std::vector<Point3> grid_;                // (fine u count + 1) points per fine v line
  std::vector<unsigned char> pointFailed_;  // per grid point of the current round
  std::vector<unsigned char> cellMarks_;    // kCell... per fine cell of the current round
  std::vector<TrimEdge> edges_;
  std::unique_ptr<RegionHandle> region_;  // null: untrimmed
  std::size_t pieces_ = 0;
  double reach_ = 0.0;  // see surfaceRecordFacets
  double told_ = 0.0;   // of reach_, added to settings_.reachAlongside
};

}  // namespace

double pointTriangleDistance(const double* p, const double* a, const double* b, const double* c) {
  double ab[3], ac[3], n[3];
  vec3Sub(b, a, ab);
  vec3Sub(c, a, ac);
  vec3Cross(ab, ac, n);
  const double nn = vec3Dot(n, n);
  if (nn > 0.0) {
    // Inside when p lies on the inner side of all three edges, seen along the normal.
    const double* corners[3] = {a, b, c};
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
      double edge[3], toP[3], side[3];
      vec3Sub(corners[(k + 1) % 3], corners[k], edge);
      vec3Sub(p, corners[k], toP);
      vec3Cross(edge, toP, side);
      inside = vec3Dot(side, n) >= 0.0;
    }
    if (inside) {
      double ap[3];
      vec3Sub(p, a, ap);
      return std::fabs(vec3Dot(ap, n)) / std::sqrt(nn);
    }
  }
  return std::min({segmentDistance(p, a, b), segmentDistance(p, b, c), segmentDistance(p, c, a)});
}

int surfaceRecordFacets(const SurfaceRecord& record, const FacetSettings& settings, std::vector<FacetTriangle>& out,
                        double* reach) {
  if (reach) *reach = 0.0;
  if (!surfaceRecordIsValid(record)) return kFacetConvBadSurface;
  RecordFacets facets(record, settings, out);
  const int rc = facets.run();
  if (reach) *reach = facets.reach();
  return rc;
}

}  // namespace kx
