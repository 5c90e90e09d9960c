#include "freeform/polyline_check.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "freeform/freeform_debug.h"
#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// How far a polyline end may miss the first or last sample's parameter and still count as lying on it.
constexpr double kEndSnap = 1e-4;

// The polyline with its ends moved onto the checked samples, read without changing the caller's array.
class Polyline {
 public:
  Polyline(const double* p, std::int32_t m) : p_(p), m_(m), first_(p[0]), last_(p[3 * (m - 1)]) {}

  double x(std::int32_t k) const {
    return k == 0 ? first_ : k == m_ - 1 ? last_ : p_[3 * static_cast<std::ptrdiff_t>(k)];
  }
  double y(std::int32_t k) const { return p_[3 * static_cast<std::ptrdiff_t>(k) + 1]; }
  std::int32_t size() const { return m_; }
  double& first() { return first_; }
  double& last() { return last_; }

  // A segment without extent in x (a vertical step) has no value between its ends: its end stands for it.
  double valueOn(std::int32_t k, double at) const {
    const double dx = x(k + 1) - x(k);
    if (!(dx > 0.0)) return y(k + 1);
    return y(k) + (y(k + 1) - y(k)) * (at - x(k)) / dx;
  }
  // The first segment whose x range holds `at`; the last one when none does.
  std::int32_t segmentHolding(double at) const {
    for (std::int32_t k = 0; k < m_ - 1; ++k)
      if (x(k) <= at && at <= x(k + 1)) return k;
    return m_ - 2;
  }

 private:
  const double* p_;
  std::int32_t m_;
  double first_, last_;
};

// Linear interpolation of a limit over the corridor interval [ta, tb]; a zero-length interval gives
// the value at the end nearer to `at`.
double limitAt(double ta, double tb, double va, double vb, double at) {
  const double dt = tb - ta;
  if (!(dt > 0.0)) return at <= ta ? va : vb;
  return va + (vb - va) * (at - ta) / dt;
}

void dumpPolyline(const Polyline& line, const char* name) {
  try {
    std::vector<double> xs, ys;
    for (std::int32_t k = 0; k < line.size(); ++k) {
      xs.push_back(line.x(k));
      ys.push_back(line.y(k));
    }
    fitterDumpHook(name ? name : "", xs.data(), ys.data(), line.size(), 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
  } catch (const std::bad_alloc&) {
    // A dump that cannot be prepared is skipped: it changes nothing in the check.
  }
}

}  // namespace

std::int16_t corridorCheckPolyline(const FreeLineCorridor& corridor, const double* polyline, std::int32_t m,
                                   std::int32_t i0, std::int32_t i1, CorridorViolations* violations,
                                   const char* dumpName) {
  if (violations) *violations = CorridorViolations{};
  if (i0 < 0 || i1 >= corridor.count || i1 < i0 || m < 2 || polyline == nullptr) return 0;
  const double* t = corridor.param.get();
  const double* lower = corridor.lower.get();
  const double* upper = corridor.upper.get();

  Polyline line(polyline, m);
  if (t[i0] < line.first() - kEndSnap || t[i1] > line.last() + kEndSnap) return 0;
  if (t[i0] < line.first()) line.first() = t[i0];
  if (t[i1] > line.last()) line.last() = t[i1];

  if (freeFormDebugSwitches().iterationDumps) dumpPolyline(line, dumpName);

  // Recording stops when the list cannot grow; the result is 0 then in any case.
  bool recordable = violations != nullptr;
  auto record = [&](double x, double y, std::int32_t kind) {
    if (!recordable) return;
    try {
      violations->points.push_back(x);
      violations->points.push_back(y);
      violations->kinds.push_back(kind);
    } catch (const std::bad_alloc&) {
      violations->points.resize(2 * violations->kinds.size());
      recordable = false;
    }
  };
  bool recorded = false;

  const double v0 = line.valueOn(line.segmentHolding(t[i0]), t[i0]);
  if (v0 >= upper[i0] || v0 <= lower[i0]) {
    if (!violations) return 0;
    record(t[i0], v0, v0 < upper[i0] ? 1 : 2);
    recorded = true;
  }

  std::int32_t k = 0;
  for (std::int32_t i = i0; i < i1; ++i) {
    const double ta = t[i], tb = t[i + 1];
    while (k < m - 2 && line.x(k + 1) < ta) ++k;
    for (std::int32_t j = k; j <= m - 2 && line.x(j) <= tb; ++j) {
      const double xa = line.x(j), xb = line.x(j + 1);
      const double a = std::max(ta, xa), b = std::min(tb, xb);
      if (a > b) continue;
      const bool vertical = !(xb > xa);
      // A segment touching the interval in one point: the neighbouring overlap tests that point. A
      // vertical step on a sample's parameter belongs to the interval that ends there.
      if (a == b && (!vertical || (a == ta && i > i0))) continue;
      const double pa = vertical ? line.y(j) : line.valueOn(j, a);
      const double pb = vertical ? line.y(j + 1) : line.valueOn(j, b);
      const double la = limitAt(ta, tb, lower[i], lower[i + 1], a), lb = limitAt(ta, tb, lower[i], lower[i + 1], b);
      const double ua = limitAt(ta, tb, upper[i], upper[i + 1], a), ub = limitAt(ta, tb, upper[i], upper[i + 1], b);
      if (!violations) {
        if (pa <= la || pa >= ua || pb <= lb || pb >= ub) return 0;
        continue;
      }
      const bool crossesLower = (pa >= la) != (pb >= lb);
      const bool crossesUpper = (pa <= ua) != (pb <= ub);
      if (crossesLower || crossesUpper) {
        record(0.5 * (a + b), 0.5 * (pa + pb), pa < ua && pb < ub ? 1 : 2);
        recorded = true;
      }
    }
  }
  if (!violations) return 1;

  if (violations->count() % 2 == 1) {
    const std::int32_t last = line.segmentHolding(t[i1]);
    record(t[i1], line.y(last + 1), violations->kinds.back());
  }
  return recorded ? 0 : 1;
}

}  // namespace kx
