// Analytic surfaces in space as test doubles of the object model: closed-form points,
// derivatives up to third order and unit normals in span parameters, with degree fields set as
// a net of that shape would have them.
#pragma once

#include <cmath>
#include <functional>

#include "geom/vec3.h"
#include "model/geo_object.h"

namespace kx::test {

// Derivative table of a surface point, indexed like the request vectors: 1 S, 2 Su, 3 Sv,
// 4 Suv, 5 Suu, 6 Svv, 7 Suuv, 8 Suvv, 9 Suuu, 10 Svvv (0 unused).
struct SurfaceJet {
  double v[11][3] = {};
};

class AnalyticSurface : public kx_S_D3 {
 public:
  using Formula = std::function<void(double u, double v, SurfaceJet& jet)>;
  AnalyticSurface(Formula f, int spans, int degreeInU, int degreeInV, bool rational, int* destroyed = nullptr)
      : formula_(std::move(f)), destroyed_(destroyed) {
    spansU = spans;
    spansV = spans;
    degreeU = degreeInU;
    degreeV = degreeInV;
    if (rational) stateWord() |= kGeoRational;
  }
  ~AnalyticSurface() override {
    if (destroyed_) ++*destroyed_;
  }
  void destroy() override { delete this; }

  int evaluate(EvalRequest& request) override {
    ++calls;
    request.clearResults();
    SurfaceJet jet;
    formula_(request.parameters()[0], request.parameters()[1], jet);
    for (int k = 1; k <= 10; ++k) vec3Copy(request.result(k, 3), jet.v[k]);
    double n[3];
    vec3Cross(jet.v[2], jet.v[3], n);
    if (vec3NormalizeTol(n, 1e-10) == 0.0) {
      request.statusBlock().general |= 0x10;
      request.statusBlock().degenerate |= kEvalNormal;
      request.statusBlock().flagged |= kEvalNormal;
      return (request.flags() & kEvalNormal) ? 1 : 0;
    }
    vec3Copy(request.result(0, 3), n);
    return 0;
  }

  int calls = 0;

 private:
  Formula formula_;
  int* destroyed_;
};

// Plane z = 0 through the origin with Su = (a, 0, 0), Sv = (0, b, 0).
inline AnalyticSurface* makePlane(double a, double b, int* destroyed = nullptr) {
  return new AnalyticSurface(
      [a, b](double u, double v, SurfaceJet& j) {
        j.v[1][0] = a * u;
        j.v[1][1] = b * v;
        j.v[2][0] = a;
        j.v[3][1] = b;
      },
      4, 1, 1, false, destroyed);
}

// Cylinder of radius r about the z axis: angle k u, height h v.
inline AnalyticSurface* makeCylinder(double r, double k, double h, int* destroyed = nullptr) {
  return new AnalyticSurface(
      [r, k, h](double u, double v, SurfaceJet& j) {
        const double c = std::cos(k * u), s = std::sin(k * u);
        const double p[3] = {r * c, r * s, h * v};
        vec3Copy(j.v[1], p);
        const double su[3] = {-r * k * s, r * k * c, 0};
        vec3Copy(j.v[2], su);
        j.v[3][2] = h;
        const double suu[3] = {-r * k * k * c, -r * k * k * s, 0};
        vec3Copy(j.v[5], suu);
        const double suuu[3] = {r * k * k * k * s, -r * k * k * k * c, 0};
        vec3Copy(j.v[9], suuu);
      },
      4, 2, 1, true, destroyed);
}

// Hyperbolic paraboloid (u, v, u v): a bilinear patch whose mixed derivative is (0, 0, 1).
inline AnalyticSurface* makeSaddle(int* destroyed = nullptr) {
  return new AnalyticSurface(
      [](double u, double v, SurfaceJet& j) {
        const double p[3] = {u, v, u * v};
        vec3Copy(j.v[1], p);
        const double su[3] = {1, 0, v}, sv[3] = {0, 1, u};
        vec3Copy(j.v[2], su);
        vec3Copy(j.v[3], sv);
        j.v[4][2] = 1;
      },
      1, 1, 1, false, destroyed);
}

}  // namespace kx::test
