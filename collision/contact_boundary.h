// The contact-mode boundary and the parameter-interval list of the tool-position engines, with
// what the profile operations read of them, and the inside tests the engines make against them.
#pragma once

#include <cstdint>
#include <memory>

#include "collision/cutter_geometry.h"
#include "geom/profile.h"
#include "geom/segment2d.h"

namespace kx {

// Intervals (from, to) along a drive profile's parameter, sorted by their start.
struct ParamIntervalList {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<ParamInterval[]> intervals;
};
using IntervalList = ParamIntervalList;

// One boundary record: the closed contour (segmentCount segments, each starting where the previous
// ends), the profile intervals that lie inside it, the offset applied to the contour before it is
// used, and further records whose regions are cut out of this one.
struct ContactBoundary {
  std::int32_t segmentCount = 0;
  std::unique_ptr<Segment2D[]> segments;
  ParamIntervalList intervals;
  std::int32_t flag = 0;
  double offset = 0.0;
  std::int32_t offsetOutside = 0;  // 1: the offset goes to the other side
  std::unique_ptr<ContactBoundary> next;
};

// 1 when the profile runs through the boundary's segment starts in order, -1 backwards, else 0.
inline int profileMatchBoundary(const Profile* profile, const ContactBoundary& boundary) {
  return profileMatchBoundary(profile, boundary.segments.get(), boundary.segmentCount);
}

// Bins of the profile over the span of the intervals (the whole profile for a null or empty list).
inline ProfileBins* profileBuildBins(const Profile* profile, double margin, const ParamIntervalList* intervals,
                                     double step) {
  return profileBuildBins(profile, margin, intervals ? intervals->intervals.get() : nullptr,
                          intervals ? intervals->count : 0, step);
}

// 1 without a boundary; 0 when it has no intervals; else 1 when t lies in one of its intervals widened by
// 1e-5 on both sides, 0 when not.
std::int32_t boundaryIntervalContains(const ContactBoundary* boundary, double t);

// 1 without a boundary; else pointInPolygonByAngles of the point against the contour (non-zero inside).
std::int32_t boundaryPolygonContains(const ContactBoundary* boundary, const double* point);

// 1 when the contact of the cutter at `position` lies inside the boundary. A contact off the cutter's
// axis is tested itself; one under the axis (a flat or torus bottom resting on a face) counts only when
// the bottom's footprint does: the profile points a footprint radius ahead and behind at parameter t and
// the two points that far across the profile from the contact must all lie inside. 0 for a footprint
// that cannot be tested (a ball, no flat part, a profile that cannot be evaluated there).
std::int32_t contactInsideBoundary(const ContactBoundary* boundary, const CutterGeometry* cutter, const double* contact,
                                   const double* position, double t, const Profile* profile);

}  // namespace kx
