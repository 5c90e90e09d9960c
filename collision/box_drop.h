// Drop of a cutter onto axis-aligned facet boxes, and the scan that lists the boxes a cutter can
// rest on, highest first.
#pragma once

#include <cstdint>
#include <memory>

#include "collision/cutter_geometry.h"

namespace kx {

// Facet boxes: corners of three doubles per facet; optionally the plan boxes in a frame turned by
// 45 degrees about z, two doubles per facet. Not owned.
struct BoxSet {
  const double* maxCorners = nullptr;
  const double* minCorners = nullptr;
  const double* turnedMin = nullptr;
  const double* turnedMax = nullptr;
};

void boxSetClear(BoxSet* set);
void boxSetInit(BoxSet* set, const double* minCorners, const double* maxCorners, const double* turnedMin,
                const double* turnedMax);

struct BoxHit {
  std::int32_t box;
  double height;
};

struct BoxHitList {
  std::int32_t complete = 0;  // 1 when every hit was stored
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int32_t lastPosition = -1;  // last index-list position examined; -1 without a list
  std::int32_t lastBox = -1;
  std::unique_ptr<BoxHit[]> entries;
};

inline constexpr std::int32_t kBoxHitCapacity = 3000;

// Null when memory runs out.
BoxHitList* boxHitListCreate(std::int32_t capacity);
void boxHitListFree(BoxHitList* list);

// Raise p[2] to the height at which the cutter rests on the box's top: 1, or 0 when it cannot
// reach the box. Ball and flat take the radius, the torus radius and corner radius.
std::int32_t dropBallOnBox(const double* lo, const double* hi, double radius, double* p);
std::int32_t dropFlatOnBox(const double* lo, const double* hi, double radius, double* p);
std::int32_t dropTorusOnBox(const double* lo, const double* hi, double radius, double cornerRadius, double* p);

// A height the cutter (ball, flat or torus) dropped along -z at point (x, y) cannot rise above on anything
// inside the box: the box drop with the cutter's radii grown by a slack, raised by it. The slack (1e-6 mm and
// 1e-6 of the box's size) lies far above the rounding of the triangle kernels, whose contacts stay within
// 1e-8 of the facet's size of it, so a facet whose bound lies below a height never takes the cutter above it.
// -infinity when the cutter cannot reach the box; +infinity when there is no bound (another cutter kind,
// radii out of order, or a value that is not a finite number).
double cutterBoxBound(const double* lo, const double* hi, const CutterGeometry* cutter, const double* point);

// Scans n boxes (those of the index list, or 0..n-1 without one) under the cutter at point (x, y):
// the number of hits, sorted highest first (equal heights by box index), or -1 when the list
// overflowed.
std::int32_t dropCutterOnBoxes(const BoxSet* boxes, BoxHitList* hits, const std::int32_t* indexList, std::int32_t n,
                               const CutterGeometry* cutter, const double* point);

}  // namespace kx
