// How far a cubic segment or a circular arc departs from its chord.
#pragma once

#include "geom/vec3.h"

namespace kx {

struct CurveDeviation {
  double t;       // curve parameter of the largest deviation
  double distSq;  // its squared distance from the reference line
  double e[3];    // offset from the reference line to the curve point
};

// Results of the cubic deviation: success is 0 here, not 1.
inline constexpr int kDeviationOk = 0;
inline constexpr int kDeviationNoDirection = -1;  // |d|^2 <= 1e-20, out untouched

// C(t) = c1 t + c2 t^2 + c3 t^3 relative to its start; d is the reference direction.
// kDeviationOk with out filled, or kDeviationNoDirection.
int cubicMaxDeviationPower(const double* c1, const double* c2, const double* c3, const double* d, CurveDeviation* out);
// Hermite segment from origin (null: the zero point) to p1 with end derivatives t0, t1.
int cubicMaxDeviation(const double* origin, const double* t0, const double* p1, const double* t1, CurveDeviation* out);

// u = p1 - p0, w = p2 - p0, v = p1 - p2; each may be given precomputed (with its squared
// length in w of CachedVec3) or null to be computed here.
int circleThrough3Points(const CachedVec3* u, const CachedVec3* w, const double* p0, const double* p1, const double* p2,
                         double* centreOut, double* radiusOut);
int circleRadius3Points(const CachedVec3* u, const CachedVec3* w, const CachedVec3* v, const double* p0,
                        const double* p1, const double* p2, double* radiusOut);
double arcSagitta3Points(const CachedVec3* u, const CachedVec3* w, const CachedVec3* v, const double* p0,
                         const double* p1, const double* p2);
// The third reference is accepted for symmetry with the others and not read.
double arcDeviationAlongDir(const CachedVec3* u, const CachedVec3* w, const CachedVec3* unused, const double* p0,
                            const double* p1, const double* p2, const double* dir);

}  // namespace kx
