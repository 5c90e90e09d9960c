// Small scenes for the rotation-angle interval tests: a body of revolution from a profile, triangles
// placed in the tilt frame, and an independent contact test by distance (brute force).
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "orient/rotation_intervals.h"

namespace kx::testing {

using Profile = std::vector<std::pair<double, double>>;  // (height, radius) from the centre outwards

inline RotationBody bodyFromProfile(const Profile& p) {
  RotationBody b;
  const std::size_t m = p.size();
  b.profileCount = static_cast<std::int32_t>(m);
  for (const auto& [h, r] : p) {
    b.height.push_back(h);
    b.radius.push_back(r);
    b.outerDist2.push_back(h * h + r * r);
    b.heightSq.push_back(h * h);
    b.coneAngle = std::max(b.coneAngle, std::atan2(r, h));
  }
  for (std::size_t k = 0; k < m; ++k) {
    double s = 0.0, o = p[k].second;
    if (k + 1 < m && p[k + 1].first != p[k].first) {
      s = (p[k + 1].second - p[k].second) / (p[k + 1].first - p[k].first);
      o = p[k].second - s * p[k].first;
    }
    b.slope.push_back(s);
    b.offset.push_back(o);
    b.quadP.push_back(1.0 + s * s);
    b.quadQ.push_back(s * o);
    b.quadS.push_back(s * o * s * o);
    b.quadT.push_back(o * o);
  }
  return b;
}

// Frame coordinates (along a, along w, along u) to a world point.
inline void frameToWorld(const TiltFrame& f, const double x[3], double* out) {
  for (int i = 0; i < 3; ++i) out[i] = f.c[i] + x[0] * f.a[i] + x[1] * f.w[i] + x[2] * f.u[i];
}

inline void unitNormal(const double* t, double* n) {
  const double e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]}, e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int i = 0; i < 3; ++i) n[i] /= l;
}

// Distance in the meridian half-plane from (h, rho) to the trapezoid (h0, 0), (h1, 0), (h1, r1), (h0, r0):
// the distance of a point from the solid frustum.
inline double meridianDistance(double h, double rho, double h0, double r0, double h1, double r1) {
  const double rAt = r0 + (r1 - r0) * (h - h0) / (h1 - h0);
  if (h >= h0 && h <= h1 && rho <= rAt) return 0.0;
  const double px[4] = {h0, h1, h1, h0}, py[4] = {0.0, 0.0, r1, r0};
  double best = 1e300;
  for (int i = 0; i < 4; ++i) {
    const double ax = px[i], ay = py[i], bx = px[(i + 1) % 4], by = py[(i + 1) % 4];
    const double dx = bx - ax, dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    const double s = l2 > 0.0 ? std::clamp(((h - ax) * dx + (rho - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(h - ax - s * dx, rho - ay - s * dy));
  }
  return best;
}

template <typename F>
double goldenMinimum(F f, double lo, double hi, int iterations) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  for (int i = 0; i < iterations; ++i) {
    if (f1 <= f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = f(x2);
    }
  }
  return std::min({f1, f2, f(lo), f(hi)});
}

// Does the body, tilted by t, meet the triangle? Each frustum of the profile is convex and so is the
// triangle: the distance between them is a convex function over the triangle, minimised by nested
// golden-section searches.
inline bool bruteForceContact(const TiltFrame& f, const Profile& prof, const double* tri, double t) {
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = std::cos(t) * f.a[i] + std::sin(t) * f.w[i];
  for (std::size_t k = 0; k + 1 < prof.size(); ++k) {
    // Plain variables: not every compiler lets the lambda below capture structured bindings.
    const double h0 = prof[k].first, r0 = prof[k].second;
    const double h1 = prof[k + 1].first, r1 = prof[k + 1].second;
    if (h1 - h0 < 1e-3) continue;
    const auto dist = [&](double s, double u) {
      double v[3];
      for (int i = 0; i < 3; ++i) v[i] = tri[i] + s * (tri[3 + i] - tri[i]) + u * (tri[6 + i] - tri[i]) - f.c[i];
      const double h = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
      const double rho = std::sqrt(std::max(0.0, v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - h * h));
      return meridianDistance(h, rho, h0, r0, h1, r1);
    };
    const double best = goldenMinimum(
        [&](double s) { return goldenMinimum([&](double u) { return dist(s, u); }, 0.0, 1.0 - s, 32); }, 0.0, 1.0, 32);
    if (best <= 1e-7) return true;
  }
  return false;
}

inline bool inIntervals(const std::vector<AngleInterval>& v, double t) {
  for (const AngleInterval& i : v)
    if (i.start <= t && t <= i.end) return true;
  return false;
}

}  // namespace kx::testing
