// The contact-mode boundary and the parameter-interval list of the tool-position engines, with
// what the profile operations read of them. The engines complete these records.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/profile.h"
#include "geom/segment2d.h"

namespace kx {

// The closed boundary contour: segmentCount segments, each starting where the previous ends.
struct ContactBoundary {
  std::int32_t segmentCount = 0;
  std::unique_ptr<Segment2D[]> segments;
};

// Intervals (from, to) along a drive profile's parameter.
struct ParamIntervalList {
  std::int32_t count = 0;
  std::unique_ptr<ParamInterval[]> intervals;
};
using IntervalList = ParamIntervalList;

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

}  // namespace kx
