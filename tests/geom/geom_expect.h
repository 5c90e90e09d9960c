// Shared helpers of the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include "geom/tolerances.h"

namespace kx::test {

using kx::kPi;

inline void expectVec(const double* v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

}  // namespace kx::test
