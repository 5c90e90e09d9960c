/*
 * Builds, widens, merges and tests axis-aligned boxes kept either as separate min and max arrays
 * or packed as the min corner followed by the max corner. The box builders seed both corners from
 * a first point and then widen with boxAddPoint, and the distance test reuses the outcode to pick,
 * per axis, the bound it measures to.
 */
#include "geom/box.h"

#include <cmath>

namespace kx {

int boxOfPointPtrs(const double* const* points, int n, int dim, double* minOut, double* maxOut) {
  if (n < 1 || dim < 1 || !points) return kBoxFailed;
  for (int i = 0; i < dim; ++i) {
    if (minOut) minOut[i] = points[0][i];
    if (maxOut) maxOut[i] = points[0][i];
  }
  // Seeding made min equal max on every axis, so with boxAddPoint's else-if a coordinate below the
  // min cannot also be above the max.
  for (int k = 1; k < n; ++k) boxAddPoint(minOut, maxOut, points[k], dim);
  return kBoxOk;
}

int boxInflate(double* min, double* max, int dim, double tol) {
  // fabs makes the sign of tol irrelevant: tol -0.5 and 0.5 both widen an axis [0, 1] to [-0.5,
  // 1.5].
  const double d = std::fabs(tol);
  for (int i = 0; i < dim; ++i) {
    min[i] -= d;
    max[i] += d;
  }
  return 0;
}

int boxAddPoint(double* min, double* max, const double* p, int dim) {
  for (int i = 0; i < dim; ++i) {
    if (min && min[i] > p[i]) {
      min[i] = p[i];
    } else if (max && max[i] < p[i]) {
      max[i] = p[i];
    }
  }
  return 0;
}

int boxAddPointPacked(double* box, const double* p, int dim) { return boxAddPoint(box, box + dim, p, dim); }

// In the packed layout the max corner sits dim entries in: for dim 2, index 2 is xmax and 3 is
// ymax.
int boxUnion(double* box, const double* other, int dim) {
  for (int i = 0; i < dim; ++i) {
    if (other[i] < box[i]) box[i] = other[i];
    if (other[dim + i] > box[dim + i]) box[dim + i] = other[dim + i];
  }
  return 0;
}

int box2Overlap(const double* const a[4], const double* const b[4]) {
  // Index 0 and 1 are xmin and ymin, 2 and 3 are xmax and ymax; equal bounds are not a gap, so
  // touching boxes count as overlapping.
  if (*b[2] < *a[0] || *b[0] > *a[2] || *b[3] < *a[1] || *b[1] > *a[3]) return 0;
  return 1;
}

double boxMaxAbs(const double* min, const double* max, int dim) {
  double m = 0.0;
  for (int i = 0; i < dim; ++i) {
    m = std::fmax(m, std::fabs(min[i]));
    m = std::fmax(m, std::fabs(max[i]));
  }
  return m;
}

namespace {

// One bit per axis index for the below and for the above side; dim may be at most 3.
constexpr std::uint32_t kBelow[3] = {kOutXBelow, kOutYBelow, kOutZBelow};
constexpr std::uint32_t kAbove[3] = {kOutXAbove, kOutYAbove, kOutZAbove};

std::uint32_t outcode(const double* box, const double* p, int dim) {
  std::uint32_t code = 0;
  for (int i = 0; i < dim; ++i) {
    if (p[i] < box[i]) {
      code |= kBelow[i];
    } else if (p[i] > box[dim + i]) {
      code |= kAbove[i];
    }
  }
  return code;
}

}  // namespace

std::uint32_t box2Outcode(const double* box, const double* p) { return outcode(box, p, 2); }

std::uint32_t box3Outcode(const double* box, const double* p) { return outcode(box, p, 3); }

std::uint32_t box3PointDistSq(const double* box, const double* p, double* distSqOut) {
  if (distSqOut) *distSqOut = 0.0;
  const std::uint32_t code = box3Outcode(box, p);
  // Inside, the distance stays at the 0 written above; without an output only the outcode is
  // returned.
  if (code == 0 || !distSqOut) return code;
  // The outside axes pick face, edge or corner; each contributes its gap to the violated bound.
  double sum = 0.0;
  // Example: box {0,0,0,1,1,1} and p (2, 0.5, -1) give gaps 1 on x and -1 on z, so 2; squaring
  // drops the sign.
  for (int i = 0; i < 3; ++i) {
    double gap = 0.0;
    if (code & kBelow[i]) {
      gap = p[i] - box[i];
    } else if (code & kAbove[i]) {
      gap = p[i] - box[3 + i];
    }
    sum += gap * gap;
  }
  *distSqOut = sum;
  return code;
}

int boxOfHomogeneousBox(const MinMaxBox& hbox, const MinMaxBox& out) {
  const double w0 = hbox.min[3];
  const double w1 = hbox.max[3];
  // A w range touching or spanning 0 projects to infinity: no finite box exists.
  if (!((w0 > 0.0 && w1 > 0.0) || (w0 < 0.0 && w1 < 0.0))) return kBoxFailed;
  const double* corner[2] = {hbox.min, hbox.max};
  bool first = true;
  // With w of one sign, x/w is monotone in x and in w separately, so its extremes lie at corners:
  // x in [1, 2] with w in [1, 2] gives 0.5 .. 2, from 1/2 and 2/1.
  for (int iw = 0; iw < 2; ++iw) {
    for (int iz = 0; iz < 2; ++iz) {
      for (int iy = 0; iy < 2; ++iy) {
        for (int ix = 0; ix < 2; ++ix) {
          const double w = corner[iw][3];
          const double q[3] = {corner[ix][0] / w, corner[iy][1] / w, corner[iz][2] / w};
          // The first corner seeds both corners of out, as boxAddPoint needs.
          if (first) {
            for (int i = 0; i < 3; ++i) out.min[i] = out.max[i] = q[i];
            first = false;
          } else {
            boxAddPoint(out.min, out.max, q, 3);
          }
        }
      }
    }
  }
  return kBoxOk;
}

}  // namespace kx
