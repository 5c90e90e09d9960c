// A stand-in for the collision services of the holder check and the path emission: it answers
// analytically (a tilt limit growing along x, a forbidden band of C, a floor height) or with a chosen code
// at chosen path indices, counts its calls and is safe from parallel loops (the rules are read-only while
// it is installed; the counters are atomic). Tests lay point i at x = i: the index of a point is its x.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "collision/tool_length.h"
#include "orient/orient_state.h"

namespace kx::testing {

struct FakeAssembly {
  // A position collides when the axis's tilt exceeds maxTilt0 + maxTiltSlope * x, when a tilted axis
  // points into [cLow, cHigh], or when the point lies below floorZ.
  double maxTilt0 = 10.0, maxTiltSlope = 0.0;
  double cLow = 1.0, cHigh = 0.0;  // empty
  double floorZ = -1e300;
  int analyticCode = -2;
  std::map<int, int> codeAt;  // index -> code, in place of the rules (no tilt frees it)
  // When set, answers after codeAt in place of the analytic rules; called from parallel loops.
  std::function<int(const double p[3], const double a[3])> rule;
  // The tool-length analysis: off passes the code on; on, a collision is cleared or stays -2.
  bool lengthActive = false;
  bool lengthClears = false;

  // Extra arithmetic in the checks of these indices (index -> rounds), so that a team finishes the
  // positions out of path order.
  std::map<int, int> workAt;
  // Every position the tool-length analysis was fed, as it came: index and axis.
  std::vector<std::vector<double>> lengthFed;
  std::mutex lengthFedMutex;

  std::atomic<int> checks{0}, tilts{0}, translated{0}, heights{0}, lengthRecords{0};
  std::atomic<int> tiltedAxes{0};  // checks called with an axis other than (0, 0, 1)

  static int indexOf(const double p[3]) { return static_cast<int>(std::lround(p[0])); }
  double tiltLimit(const double p[3]) const { return maxTilt0 + maxTiltSlope * p[0]; }

  int answer(const double p[3], const double a[3]) const {
    const auto it = codeAt.find(indexOf(p));
    if (it != codeAt.end()) return it->second;
    if (rule) return rule(p, a);
    if (p[2] < floorZ) return analyticCode;
    const double b = std::acos(std::fmin(1.0, std::fmax(-1.0, a[2])));
    if (b > tiltLimit(p)) return analyticCode;
    if (std::hypot(a[0], a[1]) > 1e-9) {
      const double c = std::atan2(a[1], a[0]);
      if (c >= cLow && c <= cHigh) return analyticCode;
    }
    return 1;
  }
  int check(const double p[3], const double a[3]) {
    ++checks;
    if (const auto it = workAt.find(indexOf(p)); it != workAt.end()) {
      volatile double sink = 0.0;
      for (int k = 0; k < it->second; ++k) sink = sink + std::sqrt(static_cast<double>(k));
    }
    if (a[0] != 0.0 || a[1] != 0.0 || a[2] != 1.0) ++tiltedAxes;
    return answer(p, a);
  }
  // Tilts a free axis at 0.9 of the limit, keeping its azimuth; a chosen code and the floor stay.
  int tilt(const double p[3], double a[3], int allow, HolderHit* hit, std::int64_t index) {
    ++tilts;
    if (check(p, a) == 1) return 0;
    const double b = 0.9 * tiltLimit(p);
    const double c = std::atan2(a[1], a[0]);
    const double t[3] = {std::cos(c) * std::sin(b), std::sin(c) * std::sin(b), std::cos(b)};
    if (allow && b > 0.0 && answer(p, t) == 1) {
      a[0] = t[0];
      a[1] = t[1];
      a[2] = t[2];
      return 1;
    }
    holderHitStore(hit, index, p);
    return -2;
  }
  int length(const double p[3], const double a[3], int code) {
    ++lengthRecords;
    {
      const std::lock_guard<std::mutex> lock(lengthFedMutex);
      lengthFed.push_back({static_cast<double>(indexOf(p)), a[0], a[1], a[2]});
    }
    if (!lengthActive) return code;
    return code >= 0 || lengthClears ? 1 : -2;
  }
};

// Installs the fake for its lifetime; the collision layer's services are back afterwards.
class FakeAssemblyScope {
 public:
  explicit FakeAssemblyScope(FakeAssembly& fake) {
    current() = &fake;
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double p[3], const double a[3], int*) { return current()->check(p, a); };
    c.checkWithContact = [](const double p[3], const double a[3], double*, HolderHit*, std::int64_t) {
      return current()->check(p, a);
    };
    c.avoidByTilt = [](const double p[3], double a[3], int allow, int, HolderHit* hit, std::int64_t index) {
      return current()->tilt(p, a, allow, hit, index);
    };
    c.checkTranslated = [](const double p[3], int, int* cls) {
      ++current()->translated;
      const double up[3] = {0.0, 0.0, 1.0};
      const int code = current()->answer(p, up) == 1 ? 1 : -2;
      if (cls) *cls = 0;
      return code;
    };
    c.findFreeHeight = [](const double p[3], double* dz) {
      ++current()->heights;
      const double z = current()->floorZ - p[2];
      if (z > *dz) *dz = z;
      return 1;
    };
    c.toolLengthRecord = [](const double* p, const double* a, int, int code) { return current()->length(p, a, code); };
  }
  ~FakeAssemblyScope() {
    orientState().checks = defaultAssemblyChecks();
    current() = nullptr;
  }
  FakeAssemblyScope(const FakeAssemblyScope&) = delete;
  FakeAssemblyScope& operator=(const FakeAssemblyScope&) = delete;

 private:
  static FakeAssembly*& current() {
    static FakeAssembly* f = nullptr;
    return f;
  }
};

}  // namespace kx::testing
