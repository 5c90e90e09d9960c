// The net of a surface-record fixture as a NURBS surface of the object model (homogeneous
// storage, knots stored).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/nurbs_surface.h"
#include "nurbs/surface_record.h"

namespace kx::test {

// Surface may be a test subclass of kx_SD3_nrb (one that counts or fails evaluations).
template <class Surface = kx_SD3_nrb>
std::unique_ptr<Surface> surfaceFromRecord(const SurfaceRecordNet& n) {
  auto emptyOf = [](const std::vector<double>& k, int count, int degree) {
    int nonEmpty = 0;
    for (int i = degree; i < count; ++i)
      if (k[static_cast<std::size_t>(i)] < k[static_cast<std::size_t>(i + 1)]) ++nonEmpty;
    return count - degree - nonEmpty;
  };
  const DirectionDescriptor u{n.countU, n.orderU - 1, 0, 0, emptyOf(n.knotsU, n.countU, n.orderU - 1)};
  const DirectionDescriptor v{n.countV, n.orderV - 1, 0, 0, emptyOf(n.knotsV, n.countV, n.orderV - 1)};
  auto s = std::make_unique<Surface>();
  EXPECT_EQ(s->setUpNet((n.isRational() ? 1u : 0u) | 6u, u, v), 0);
  for (int i = 0; i < n.countU; ++i)
    for (int j = 0; j < n.countV; ++j) {
      const double w = n.isRational() ? n.weight(i, j) : 1.0;
      const double* p = n.point(i, j);
      const double q[4] = {w * p[0], w * p[1], w * p[2], w};
      EXPECT_EQ(s->setStoredControlPoint(i, j, q), 0);
    }
  for (int k = 0; k < s->knotCountU(); ++k) s->setKnotU(k, n.knotsU[static_cast<std::size_t>(k)]);
  for (int k = 0; k < s->knotCountV(); ++k) s->setKnotV(k, n.knotsV[static_cast<std::size_t>(k)]);
  return s;
}

}  // namespace kx::test
