#include <cstddef>
#include <cstring>

#include "geom/alloc_hook.h"
#include "geom/vec3.h"
#include "model/nurbs_net_internal.h"
#include "model/nurbs_surface.h"
#include "nurbs/bspline_basis.h"
#include "nurbs/knot_vector.h"

namespace kx {

namespace {

constexpr double kDerivativeSqTol = 1e-20;
constexpr double kNormalTol = 1e-10;
constexpr int kMaxOrder = 4;

// Derivative orders (in u, in v) of result vectors 1 to 15.
constexpr int kVectorOrders[16][2] = {{-1, -1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {2, 1},
                                      {1, 2},   {3, 0}, {0, 3}, {3, 1}, {2, 2}, {1, 3}, {4, 0}, {0, 4}};

constexpr double kBinomial[5][5] = {
    {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

// Each row of the x, y, z, w window summed along u with the basis values bu. OU and OV fix the
// orders for the compiler (0: the run-time ones ou, ov); the sums run in the same order either way.
template <int OU, int OV>
void sumRowsAlongU(const double* win, const double* bu, int ouRt, int ovRt, double (*rows)[4]) {
  const int ou = OU > 0 ? OU : ouRt, ov = OV > 0 ? OV : ovRt;
  for (int j = 0; j < ov; ++j) {
    double row[4] = {0, 0, 0, 0};
    const double* cell = win + 4 * static_cast<std::size_t>(j * ou);
    for (int i = 0; i < ou; ++i, cell += 4)
      for (int q = 0; q < 4; ++q) row[q] += bu[i] * cell[q];
    for (int q = 0; q < 4; ++q) rows[j][q] = row[q];
  }
}

using BasisTable = double[kBasisTableSize][kBasisTableSize];

// Tensor sums of the result vectors named by f (closed under the quotient rule for a rational
// net) into the request, in knot scale.
template <int OU, int OV>
void tensorVectors(const double* win, const BasisTable& nu, const BasisTable& nv, int ouRt, int ovRt, std::uint32_t f,
                   bool rational, EvalRequest& request) {
  const int ou = OU > 0 ? OU : ouRt, ov = OV > 0 ? OV : ovRt;
  const int degreeU = ou - 1, degreeV = ov - 1;
  constexpr int kRows = OV > 0 ? OV : kBasisTableSize;
  // Quotient-rule terms: the closure computes every lower term before it is read.
  double s[kMaxOrder + 1][kMaxOrder + 1][3];
  double w[kMaxOrder + 1][kMaxOrder + 1];
  // rows[a][j]: the net row j summed along u with the a-th u-derivative basis, shared by every
  // vector of that u order; summing it along v then adds in the order of a double loop.
  double rows[kMaxOrder + 1][kRows][4];
  bool rowsReady[kMaxOrder + 1] = {};
  // The vectors run by increasing total order, so the quotient rule finds its lower terms.
  for (int k = 1; k < 16; ++k) {
    if (!(f & (1u << k))) continue;
    const int a = kVectorOrders[k][0], b = kVectorOrders[k][1];
    double acc[4] = {0, 0, 0, 0};
    if (a <= degreeU && b <= degreeV) {
      if (!rowsReady[a]) {
        sumRowsAlongU<OU, OV>(win, nu[a], ou, ov, rows[a]);
        rowsReady[a] = true;
      }
      for (int j = 0; j < ov; ++j) {
        const double bv = nv[b][j];
        if (bv == 0.0) continue;
        for (int q = 0; q < 4; ++q) acc[q] += bv * rows[a][j][q];
      }
    }
    double* out = request.result(k, 3);
    if (!rational) {
      for (int q = 0; q < 3; ++q) out[q] = acc[q];
      continue;
    }
    w[a][b] = acc[3];
    // Each coordinate subtracts the lower terms in the same (i, j) order; the coefficient is
    // shared by the three.
    double v[3] = {acc[0], acc[1], acc[2]};
    for (int i = 0; i <= a; ++i)
      for (int j = 0; j <= b; ++j) {
        if (i == 0 && j == 0) continue;
        const double c = kBinomial[a][i] * kBinomial[b][j] * w[i][j];
        for (int q = 0; q < 3; ++q) v[q] -= c * s[a - i][b - j][q];
      }
    for (int q = 0; q < 3; ++q) out[q] = s[a][b][q] = v[q] / w[0][0];
  }
}

using TensorFn = void (*)(const double*, const BasisTable&, const BasisTable&, int, int, std::uint32_t, bool,
                          EvalRequest&);

// Orders 2 to 4 in each direction (bilinear to bicubic nets) get their own unrolled sums.
constexpr TensorFn kTensorFns[3][3] = {
    {tensorVectors<2, 2>, tensorVectors<2, 3>, tensorVectors<2, 4>},
    {tensorVectors<3, 2>, tensorVectors<3, 3>, tensorVectors<3, 4>},
    {tensorVectors<4, 2>, tensorVectors<4, 3>, tensorVectors<4, 4>},
};

TensorFn tensorFnFor(int ou, int ov) {
  if (ou >= 2 && ou <= 4 && ov >= 2 && ov <= 4) return kTensorFns[ou - 2][ov - 2];
  return tensorVectors<0, 0>;
}

// Stored knots first..first + count - 1 straight from the array when they all lie in it, else
// one by one (uniform knots).
template <class Pointer, class Value>
void copyKnots(double* out, int first, int count, int knotCount, Pointer pointer, Value value) {
  const double* stored = first >= 0 && first + count <= knotCount ? pointer(first) : nullptr;
  if (stored) {
    std::memcpy(out, stored, sizeof(double) * static_cast<std::size_t>(count));
  } else {
    for (int k = 0; k < count; ++k) out[k] = value(first + k);
  }
}

double dot3(const double* d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }

}  // namespace

void nurbsDerivativeOrders(std::uint32_t flags, int* orders) {
  if (flags & kEvalNormal) flags |= kEvalSu | kEvalSv;
  int u = 0, v = 0;
  if (flags & 0x4000)
    u = 4;
  else if (flags & 0x0A00)
    u = 3;
  else if (flags & 0x10A0)
    u = 2;
  else if (flags & 0x2114)
    u = 1;
  if (flags & 0x8000)
    v = 4;
  else if (flags & 0x2400)
    v = 3;
  else if (flags & 0x1140)
    v = 2;
  else if (flags & 0x0898)
    v = 1;
  orders[0] = u;
  orders[1] = v;
}

std::uint32_t nurbsFlagClosure(std::uint32_t f) {
  if (f & 0x0800) f |= 0x0280;
  if (f & 0x1000) f |= 0x0180;
  if (f & 0x2000) f |= 0x0500;
  if (f & 0x4000) f |= 0x0200;
  if (f & 0x8000) f |= 0x0400;
  if (f & 0x0080) f |= 0x0030;
  if (f & 0x0100) f |= 0x0050;
  if (f & 0x0200) f |= 0x0020;
  if (f & 0x0400) f |= 0x0040;
  if (f & 0x0010) f |= 0x000C;
  if (f & 0x0020) f |= 0x0004;
  if (f & 0x0040) f |= 0x0008;
  f |= kEvalPoint;
  if (f & kEvalNormal) f |= 0x000E;
  return f;
}

int rescaleSpanDerivatives(EvalRequest& request, double su, double sv) {
  const std::uint32_t f = request.flags();
  if (f & ~kEvalAllFlags) return kEvalBadFlags;
  double pu[kMaxOrder + 1] = {1, su, su * su, su * su * su, su * su * su * su};
  double pv[kMaxOrder + 1] = {1, sv, sv * sv, sv * sv * sv, sv * sv * sv * sv};
  for (int k = 2; k < 16; ++k) {
    if (!(f & (1u << k))) continue;
    const double s = pu[kVectorOrders[k][0]] * pv[kVectorOrders[k][1]];
    double* r = request.result(k, 3);
    for (int i = 0; i < 3; ++i) r[i] *= s;
  }
  return kGeoOk;
}

int kx_SD3_nrb::evaluate(EvalRequest& request) {
  // The virtual bases' fields once into locals: every access goes through the base offset.
  const int degU = degreeU, degV = degreeV, nSpansU = spansU, nSpansV = spansV;
  if (nSpansU < 1 || nSpansV < 1 || degU < 1 || degV < 1 || degU >= kBasisTableSize - 1 || degV >= kBasisTableSize - 1)
    return kEvalFailed;
  const int ou = degU + 1, ov = degV + 1;
  const std::uint64_t id = objectId(), gen = generation();
  auto* cache = static_cast<NurbsEvalCache*>(request.cacheFor(id));
  if (!cache) {
    cache = tryNew<NurbsEvalCache>();
    if (!cache) return kEvalFailed;
    cache->ownerId = id;
    cache->generation = gen;
    request.setCache(cache);
  } else if (cache->generation != gen) {
    // The net, knots or structure changed since the window and the snapshot were taken.
    cache->invalid |= 1;
    cache->generation = gen;
  }
  if (!cache->net || cache->order[0] != ou || cache->order[1] != ov) {
    cache->net = tryAllocArray<double>(4 * static_cast<std::size_t>(ou * ov));
    cache->invalid |= 1;
    if (!cache->net) return kEvalFailed;
    cache->order[0] = ou;
    cache->order[1] = ov;
  }
  const std::uint32_t flags = request.flags();
  const std::uint32_t computed = (flags & kEvalNormal) ? flags | kEvalSu | kEvalSv : flags;
  int orders[2];
  nurbsDerivativeOrders(flags, orders);
  int span[2];
  double frac[2];
  const std::uint32_t mode = request.mode();
  paramToSpan(request.parameters()[0], nSpansU, (mode & kEvalModeLowerU) ? 1 : 0, &span[0], &frac[0]);
  paramToSpan(request.parameters()[1], nSpansV, (mode & kEvalModeLowerV) ? 1 : 0, &span[1], &frac[1]);

  const bool valid = !(cache->invalid & 1);
  const bool sameSpan = valid && cache->span[0] == span[0] && cache->span[1] == span[1];
  if (sameSpan && cache->fraction[0] == frac[0] && cache->fraction[1] == frac[1] &&
      (flags & ~cache->computedFlags) == 0) {
    // Status and every result are overwritten: no clearing needed first.
    request.statusBlock() = cache->status;
    std::memcpy(request.result(0, 3), cache->results, sizeof cache->results);
    return request.isDegenerate(flags) ? 1 : 0;
  }
  request.clearResults();
  auto fail = [&](int code) {
    cache->invalid |= 1;
    return code;
  };
  if (flags & ~kEvalAllFlags) return fail(kEvalBadFlags);
  const bool rational = isRational();
  double* win = cache->net.get();
  if (!sameSpan) {
    const int fu = firstControlIndexU(span[0]), fv = firstControlIndexV(span[1]);
    if (fu < 0 || fv < 0) return fail(kEvalFailed);
    copyKnots(
        cache->knotsU, fu, 2 * ou, knotCountU(), [this](int i) { return knotPointerU(i); },
        [this](int i) { return knotValueU(i); });
    copyKnots(
        cache->knotsV, fv, 2 * ov, knotCountV(), [this](int i) { return knotPointerV(i); },
        [this](int i) { return knotValueV(i); });
    const double* xs = x_.get();
    const double* ys = y_.get();
    const double* zs = z_.get();
    const double* ws = weights_.get();
    if (!xs || !ys || !zs || (rational && !ws)) return fail(kEvalFailed);
    int rowU[kBasisTableSize];
    for (int a = 0; a < ou; ++a)
      if ((rowU[a] = storedIndexU(fu + a)) < 0) return fail(kEvalFailed);
    for (int b = 0; b < ov; ++b) {
      const int sj = storedIndexV(fv + b);
      if (sj < 0) return fail(kEvalFailed);
      const std::size_t base = static_cast<std::size_t>(countU_) * static_cast<std::size_t>(sj);
      double* cell = win + 4 * static_cast<std::size_t>(b * ou);
      for (int a = 0; a < ou; ++a, cell += 4) {
        const std::size_t from = base + static_cast<std::size_t>(rowU[a]);
        cell[0] = xs[from];
        cell[1] = ys[from];
        cell[2] = zs[from];
        cell[3] = ws ? ws[from] : 1.0;
      }
    }
    cache->span[0] = span[0];
    cache->span[1] = span[1];
    cache->first[0] = fu;
    cache->first[1] = fv;
  }
  const double ku0 = cache->knotsU[degU], ku1 = cache->knotsU[degU + 1];
  const double kv0 = cache->knotsV[degV], kv1 = cache->knotsV[degV + 1];
  const double x = ku0 * (1.0 - frac[0]) + ku1 * frac[0];
  const double y = kv0 * (1.0 - frac[1]) + kv1 * frac[1];
  BasisTable nu, nv;
  if (bsplineBasisDerivsArray(cache->knotsU, ou, degU, orders[0], x, nu) != 0 ||
      bsplineBasisDerivsArray(cache->knotsV, ov, degV, orders[1], y, nv) != 0)
    return fail(kEvalFailed);
  ++cache->kernelCalls;

  // Tensor sums and, for a rational net, the quotient rule over the closed flags.
  const std::uint32_t f = rational ? nurbsFlagClosure(computed) : computed;
  tensorFnFor(ou, ov)(win, nu, nv, ou, ov, f, rational, request);

  int result = 0;
  EvalStatus& status = request.statusBlock();
  for (int k = 2; k < 16; ++k) {
    if (!(f & (1u << k))) continue;
    if (dot3(request.result(k, 3)) < kDerivativeSqTol) {
      status.degenerate |= 1u << k;
      status.flagged |= 1u << k;
      result = 1;
    }
  }
  if (f & kEvalNormal) {
    double* n = request.result(0, 3);
    vec3Cross(request.result(2, 3), request.result(3, 3), n);
    const double len = vec3Length(n);
    if (len <= kNormalTol) {
      n[0] = n[1] = n[2] = 0.0;
      status.degenerate |= kEvalNormal;
      status.flagged |= kEvalNormal;
      status.general |= 0x10;
      result = 1;
    } else {
      vec3Scale(1.0 / len, n, n);
    }
  }
  request.setFlags(computed);
  rescaleSpanDerivatives(request, ku1 - ku0, kv1 - kv0);
  request.setFlags(flags);
  cache->status = status;
  std::memcpy(cache->results, request.result(0, 3), sizeof cache->results);
  cache->computedFlags = computed;
  cache->fraction[0] = frac[0];
  cache->fraction[1] = frac[1];
  cache->invalid &= ~1u;
  return result;
}

}  // namespace kx
