// Axis-aligned boxes in the shapes their callers keep them, outcodes and the
// point-to-box distance. Coordinates are plain arrays of doubles; nothing here allocates.
#pragma once

#include <cstdint>

namespace kx {

// A box given by references to its corners, each `dim` doubles (dim chosen by the caller).
struct MinMaxBox {
  double* min;
  double* max;
};

// Outcode bits of a point against a box; a coordinate equal to a bound is inside.
inline constexpr std::uint32_t kOutXBelow = 0x1;
inline constexpr std::uint32_t kOutXAbove = 0x10;
inline constexpr std::uint32_t kOutYBelow = 0x100;
inline constexpr std::uint32_t kOutYAbove = 0x1000;
inline constexpr std::uint32_t kOutZBelow = 0x10000;
inline constexpr std::uint32_t kOutZAbove = 0x100000;

// Results of the box functions that can fail: success is 0 here, not 1.
inline constexpr int kBoxOk = 0;
inline constexpr int kBoxFailed = -1;

// Box of n points given by reference; either corner may be null. kBoxOk, or kBoxFailed when n < 1
// or dim < 1.
int boxOfPointPtrs(const double* const* points, int n, int dim, double* minOut, double* maxOut);
// Lowers every min and raises every max by |tol|. 0.
int boxInflate(double* min, double* max, int dim, double tol);
// Widens the box to contain p; a coordinate that lowers the minimum leaves the maximum unexamined,
// so boxes are seeded from their first point. Either corner may be null. 0.
int boxAddPoint(double* min, double* max, const double* p, int dim);
// boxAddPoint on a packed box (min corner followed by max corner). 0.
int boxAddPointPacked(double* box, const double* p, int dim);
// Widens the packed box to contain the packed box `other`. 0.
int boxUnion(double* box, const double* other, int dim);
// Boxes as four references {xmin, ymin, xmax, ymax}. 1 when they overlap or touch, else 0.
int box2Overlap(const double* const a[4], const double* const b[4]);
// Largest absolute coordinate of both corners (0 for an all-zero box).
double boxMaxAbs(const double* min, const double* max, int dim);
// Outcode of p against a flat 2D box {xmin, ymin, xmax, ymax}.
std::uint32_t box2Outcode(const double* box, const double* p);
// Outcode of p against a flat 3D box {xmin, ymin, zmin, xmax, ymax, zmax}.
std::uint32_t box3Outcode(const double* box, const double* p);
// Outcode of p against a flat 3D box; *distSqOut (may be null) = squared distance to the box, 0 inside.
std::uint32_t box3PointDistSq(const double* box, const double* p, double* distSqOut);
// out (dim 3) = box of the 16 corners of the 4D box hbox (x, y, z, w), each divided by its w.
// kBoxOk; kBoxFailed when the w range is not of one sign (touches or spans 0), out then untouched.
int boxOfHomogeneousBox(const MinMaxBox& hbox, const MinMaxBox& out);

}  // namespace kx
