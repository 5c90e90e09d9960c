// A stand-in for the collision services of the angle searches and fits: a rule answers for a position
// given by its point and its angles (C the direction of the axis's XY part, 0 for a vertical axis; B the
// tilt), and every call is recorded in order. Serial use only: the record is a plain vector.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "orient/orient_state.h"

namespace kx::testing {

struct AngleCall {
  double x, y, z;  // the point
  double c, b;
  int kind;  // 0 plain check, 1 check with contact, 2 tilt avoidance
};

struct AngleRule {
  // The code of a position; free when it answers 1.
  std::function<int(const double* p, double c, double b)> code = [](const double*, double, double) { return 1; };
  // The tilt avoidance: 0 for a free position, else this.
  int tiltCode = -2;
  std::vector<AngleCall> calls;

  static void angles(const double a[3], double* c, double* b) {
    *b = std::acos(std::fmin(1.0, std::fmax(-1.0, a[2])));
    *c = std::hypot(a[0], a[1]) > 1e-12 ? std::atan2(a[1], a[0]) : 0.0;
  }
  int answer(const double p[3], const double a[3], int kind) {
    double c = 0.0, b = 0.0;
    angles(a, &c, &b);
    calls.push_back({p[0], p[1], p[2], c, b, kind});
    return code(p, c, b);
  }
  // The B values of the calls of one kind, in order.
  std::vector<double> bs(int kind = 0) const {
    std::vector<double> out;
    for (const AngleCall& k : calls)
      if (k.kind == kind) out.push_back(k.b);
    return out;
  }
};

// Installs the rule for its lifetime (the contact of a check is never written); the collision layer's
// services are back afterwards.
class AngleRuleScope {
 public:
  explicit AngleRuleScope(AngleRule& rule) {
    current() = &rule;
    AssemblyChecks& c = orientState().checks;
    c.checkToolAssembly = [](const double p[3], const double a[3], int*) { return current()->answer(p, a, 0); };
    c.checkWithContact = [](const double p[3], const double a[3], double*, HolderHit*, std::int64_t) {
      return current()->answer(p, a, 1);
    };
    c.avoidByTilt = [](const double p[3], double a[3], int, int, HolderHit*, std::int64_t) {
      return current()->answer(p, a, 2) == 1 ? 0 : current()->tiltCode;
    };
  }
  ~AngleRuleScope() {
    resetOrientState();
    current() = nullptr;
  }
  AngleRuleScope(const AngleRuleScope&) = delete;
  AngleRuleScope& operator=(const AngleRuleScope&) = delete;

 private:
  static AngleRule*& current() {
    static AngleRule* r = nullptr;
    return r;
  }
};

// Free when B lies in one of the closed ranges.
inline std::function<int(const double*, double, double)> freeBIn(std::vector<std::pair<double, double>> ranges) {
  return [ranges](const double*, double, double b) {
    for (const auto& r : ranges)
      if (b >= r.first && b <= r.second) return 1;
    return -2;
  };
}

}  // namespace kx::testing
