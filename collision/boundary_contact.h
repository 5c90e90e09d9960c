// The boundary against the guide curve in contact mode: the profile intervals inside a boundary region
// (outside the regions of its chained records) and the profile parameters near the contact curves there.
#pragma once

#include <cstdint>

#include "collision/contact_boundary.h"
#include "geom/polyline3d.h"
#include "region/contour_crossing.h"

namespace kx {

// The contact-mode data: the boundary with its chain, the contact curves and the records of the start test.
struct BoundaryContactData {
  const ContactBoundary* boundary = nullptr;
  const PolylineNode* curves = nullptr;
  const ContactBoundary* startChain = nullptr;
};

// Results of the interval functions below: a count where stated, else kIntervalsDone.
inline constexpr std::int32_t kIntervalsDone = 1;
inline constexpr std::int32_t kIntervalsFailed = -1;

// Appends (from, to), growing the list by doubling (from 20): kIntervalsDone, or kIntervalsFailed when
// memory runs out.
std::int32_t intervalListAppend(ParamIntervalList* list, double from, double to);

// Removes the cuts from the sorted intervals, splitting an interval a cut lies inside: the new count, or
// kIntervalsFailed (message 704) when memory runs out (the list unchanged).
std::int32_t intervalListSubtract(ParamIntervalList* list, const ParamInterval* cuts, std::int32_t cutCount);

// The profile parameter of a crossing on profile segment segA (1-based); -1.0 beyond the profile.
double profileParameterAtPoint(const Profile* profile, const ContourCrossing& crossing);

// 1 when a two-point profile runs along one segment of the boundary polygon (within 0.001 in plan), else 0.
std::int32_t twoPointProfileOnBoundary(const ContactBoundary* boundary, const Profile* profile);

// The intervals of the profile inside one record's region, appended: their count, or kIntervalsFailed (messages
// 702, 703).
std::int32_t profileInsideIntervals(const ContactBoundary* boundary, const Profile* profile, ParamIntervalList* out);

// The intervals inside the first record minus those inside each chained record, appended: the count or
// kIntervalsFailed.
std::int32_t boundaryIntervalsAlongProfile(const ContactBoundary* boundary, const Profile* profile,
                                           ParamIntervalList* out);

// Pairs (profile parameter, height of the nearest contact-curve point) at the interval ends that lie within
// tolerance of a contact curve in plan, and at the start when it lies on a record of the start chain:
// kIntervalsDone, or kIntervalsFailed when the intervals could not be computed.
std::int32_t boundaryContactParameters(const BoundaryContactData* data, const Profile* profile, double tolerance,
                                       ParamIntervalList* pairs);

}  // namespace kx
