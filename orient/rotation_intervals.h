// Tilt angles at which a body of revolution, tilted about a horizontal axis through a centre point,
// touches the triangles of faceted obstacles, and the first free gap they leave in a window of tilts.
#pragma once

#include <cstdint>
#include <vector>

#include "collision/box_tree.h"
#include "orient/angle_intervals.h"

namespace kx {

// An obstacle with the body that is tilted against it. The profile runs from the centre outwards
// (height ascending); the derived arrays are filled by whoever builds the record (nothing in a run does).
struct RotationBody {
  const double* triangles = nullptr;  // 9 doubles per triangle (three corners); not owned
  const double* normals = nullptr;    // 3 doubles per triangle: its unit normal; not owned
  const BoxTreeNode* root = nullptr;  // box tree over the triangles; not owned
  std::vector<std::int32_t> items;    // triangle indices for the walk without the tree
  std::int32_t lastItem = -1;         // highest valid position in items
  std::int32_t profileCount = 0;      // m
  double coneAngle = 0.0;             // largest angle between the axis and a body point seen from the centre
  std::vector<double> height;         // h[k] along the axis from the centre
  std::vector<double> radius;         // r[k]; r[m-1] the largest
  std::vector<double> outerDist2;     // h^2 + r^2
  std::vector<double> heightSq;       // h^2
  std::vector<double> slope, offset;  // segment k: r = slope h + offset
  std::vector<double> quadP, quadQ, quadS, quadT;  // 1 + slope^2, slope offset, quadQ^2, offset^2
};

// Written by nothing in a run (the search stays off and every list empty); tests set it through the
// setters and put it back with resetRotationIntervalState. Read-only while a search runs.
struct RotationIntervalState {
  std::int32_t rotationIntervalSearchOn = 0;  // non-zero: the head avoidance narrows its windows
  const RotationBody* rotationBodyLists[3] = {nullptr, nullptr, nullptr};  // not owned
  std::int32_t rotationBodyTreeWalk = 1;  // 1 walks each body's box tree, 0 every entry of items
};
RotationIntervalState& rotationIntervalState();
void resetRotationIntervalState();  // tests only
void setRotationIntervalSearch(std::int32_t on);
void setRotationBodyList(int slot, const RotationBody* body);  // slot 0 .. 2
void setRotationBodyTreeWalk(std::int32_t on);

// Room of the interval list of one search.
inline constexpr int kAngleIntervalCapacity = 20000;

// The tilt frame: a the body's axis, u the horizontal tilt axis, w = u x a. A tilt t turns the axis to
// cos t a + sin t w about u through the centre c.
struct TiltFrame {
  double c[3], a[3], u[3], w[3];
};
// 1 with the frame; 0 when the axis lies within 1e-12 of vertical (no horizontal tilt axis).
int tiltFrameMake(const double centre[3], const double axis[3], TiltFrame* f);

// The blocked tilts of one triangle (corners tri, unit normal n) against the body, for tilts of at most
// tiltBound either way (the quick rejections rely on it). Replaces out with sorted, disjoint pieces in
// [-pi, pi]; tilts is scratch. 1 when contacts were computed, 0 when the quick tests rejected it.
int triangleRotationIntervals(const TiltFrame& f, const RotationBody& body, const double tri[9], const double n[3],
                              double tiltBound, std::vector<double>& tilts, std::vector<AngleInterval>& out);

// What a search did, for measurements: triangles that reached the triangle test (past the box tree) and
// those of them that the quick tests rejected.
struct RotationSearchCounts {
  std::int64_t reached = 0;
  std::int64_t quickRejected = 0;
};

// The merged blocked tilts of all bodies of the state, starting from [-pi, lo] and [hi, pi], into
// list (room for capacity). 1 with *count; 0 when the axis is vertical or the list ran full. counts, when
// given, is added to.
int rotationBlockedIntervals(const double centre[3], const double axis[3], double lo, double hi, AngleInterval* list,
                             int capacity, int* count, RotationSearchCounts* counts = nullptr);

// The first free gap of the tilt, counted from -pi, with small gaps (below 0.02) closed: 1 with the gap
// in *outLo, *outHi (exactly lo, hi when nothing is blocked); 0 when no free gap exists (everything
// blocked, more blocked pieces than the list holds, or a vertical axis), outputs untouched.
int rotationCollisionIntervals(const double centre[3], const double axis[3], double lo, double hi, double* outLo,
                               double* outHi);

// The tilts at which the body surface passes through point p, with the body angles of the contact
// (the angle about the axis, 0 in the tilt plane towards w): 1 with two tilts, 0 when it never does.
int circleCrossingAngles(const TiltFrame& f, const double p[3], double h, double r, double tilts[2],
                         double bodyAngles[2]);
// The same against the cone of segment k; also the height on the segment. The first tilt lies in
// [-pi, pi], the second at most 2 pi above it.
int coneCrossingAngles(const TiltFrame& f, const RotationBody& body, int k, const double p[3], double tilts[2],
                       double bodyAngles[2], double* heightOut);

}  // namespace kx
