/*
 * Finds the parameter ranges of a profile that lie inside a contact boundary, then pairs the ends
 * of those ranges with heights taken from nearby contact curves. profileInsideIntervals cuts the
 * profile at its crossings with the boundary, offsetting the boundary first when it asks for that,
 * and keeps the gaps whose midpoints lie inside. boundaryIntervalsAlongProfile removes from these
 * the ranges inside each later boundary of the chain. boundaryContactParameters then looks up the
 * nearest contact curve at each range end. Interval lists grow through intervalListAppend, and
 * each failure posts an error message and returns kIntervalsFailed.
 */
#include "collision/boundary_contact.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "region/contour_offset.h"
#include "region/contour_pair_crossing.h"

namespace kx {

namespace {

// Plan tolerance for matching the ends of a two-point profile to boundary vertices.
constexpr double kVertexMatch = 0.001;
// Gaps between neighbouring cut parameters that are shorter than this are dropped without a
// midpoint test.
constexpr double kShortestInterval = 0.002;
// First capacity of an interval list; after that it doubles: 20, 40, 80.
constexpr std::int32_t kFirstIntervals = 20;
// First capacity of the crossing buffer, which doubles on each overflow.
constexpr int kFirstCrossings = 4000;

// Posts the text as an error under id and returns kIntervalsFailed, so a caller can report and
// fail in one return.
std::int32_t failMessage(int id, const char* text) {
  messageNumberLong(message_level::kError, id, text, 0);
  return kIntervalsFailed;
}

std::int32_t noContour() {
  return failMessage(message_id::kBoundaryContact, "* Fehler: Boundary im Kontaktmodus nicht zu berechnen");
}

}  // namespace

// A full or unallocated list gets a new array (capacity 0 becomes 20, a full 20 becomes 40), and
// the old entries are copied over. On allocation failure the list is left as it was and
// kIntervalsFailed is returned.
std::int32_t intervalListAppend(ParamIntervalList* list, double from, double to) {
  if (list->count >= list->capacity || !list->intervals) {
    const std::int32_t cap = list->capacity > 0 ? 2 * list->capacity : kFirstIntervals;
    auto grown = tryAllocArray<ParamInterval>(static_cast<std::size_t>(cap));
    if (!grown) return kIntervalsFailed;
    std::copy(list->intervals.get(), list->intervals.get() + list->count, grown.get());
    list->intervals = std::move(grown);
    list->capacity = cap;
  }
  list->intervals[list->count++] = ParamInterval{from, to};
  return kIntervalsDone;
}

// Takes every cut from every interval in turn, so [0, 10] less [3, 5] leaves [0, 3] and [5, 10]. A
// cut that only touches an end leaves the piece whole, and a cut covering the piece removes it.
// The result replaces the list only when it is complete; on failure the list is unchanged. Returns
// the new count.
std::int32_t intervalListSubtract(ParamIntervalList* list, const ParamInterval* cuts, std::int32_t cutCount) try {
  ParamIntervalList result;
  for (std::int32_t i = 0; i < list->count; ++i) {
    std::vector<ParamInterval> pieces{list->intervals[i]};
    for (std::int32_t c = 0; c < cutCount; ++c) {
      std::vector<ParamInterval> next;
      for (const ParamInterval& p : pieces) {
        if (cuts[c].to <= p.from || cuts[c].from >= p.to) {
          next.push_back(p);
          continue;
        }
        if (cuts[c].from > p.from) next.push_back({p.from, cuts[c].from});
        if (cuts[c].to < p.to) next.push_back({cuts[c].to, p.to});
      }
      pieces.swap(next);
    }
    for (const ParamInterval& p : pieces)
      if (intervalListAppend(&result, p.from, p.to) < 0)
        return failMessage(message_id::kBoundaryCutMemory,
                           "* Kein Memory fuer Schnitt zwischen Boundary und Leitkurve");
  }
  *list = std::move(result);
  return list->count;
} catch (const std::bad_alloc&) {
  return failMessage(message_id::kBoundaryCutMemory, "* Kein Memory fuer Schnitt zwischen Boundary und Leitkurve");
}

// Parameter of a crossing on profile segment segA, which runs from point segA-1 to point segA,
// interpolated by plan distance: with params 2 and 4, length 10 and the crossing 5 from the start,
// it gives 3. Returns -1 for a segment index outside the profile, and the start parameter for a
// segment shorter than kGeomTol.
double profileParameterAtPoint(const Profile* profile, const ContourCrossing& crossing) {
  const int i = crossing.segA;
  if (i < 1 || i >= profile->count) return -1.0;
  const double* a = profile->points[i - 1].data();
  const double* b = profile->points[i].data();
  const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
  const double t0 = profile->params[i - 1];
  if (length < kGeomTol) return t0;
  const double along = std::hypot(crossing.x - a[0], crossing.y - a[1]);
  return t0 + along * (profile->params[i] - t0) / length;
}

// Returns 1 when a two-point profile runs along one boundary edge in either direction. Its first
// point must match a segment's start, and its second point must match that segment's end or the
// start of the segment before, which wraps to the last segment for the first one.
std::int32_t twoPointProfileOnBoundary(const ContactBoundary* boundary, const Profile* profile) {
  if (!boundary || profile->count != 2) return 0;
  const int n = boundary->segmentCount;
  auto near = [](double x, double y, const Point2& p) {
    return std::fabs(x - p[0]) < kVertexMatch && std::fabs(y - p[1]) < kVertexMatch;
  };
  for (int j = 0; j < n; ++j) {
    const Segment2D& s = boundary->segments[j];
    if (!near(s.x1, s.y1, profile->points[0])) continue;
    const Segment2D& prev = boundary->segments[(j + n - 1) % n];
    if (near(s.x2, s.y2, profile->points[1]) || near(prev.x1, prev.y1, profile->points[1])) return 1;
  }
  return 0;
}

// Appends to out the profile ranges inside the boundary and returns out's total count, so entries
// already in out are counted too.
std::int32_t profileInsideIntervals(const ContactBoundary* boundary, const Profile* profile,
                                    ParamIntervalList* out) try {
  // A profile that is the boundary itself or one of its edges lies wholly inside, so there are no
  // crossings to find.
  if (profileMatchBoundary(profile, *boundary) != 0 || twoPointProfileOnBoundary(boundary, profile)) {
    if (intervalListAppend(out, profile->paramStart, profile->paramEnd) < 0) return noContour();
    return out->count;
  }
  int nProfile = 0;
  auto path = profileToSegments(profile, 0, &nProfile);
  if (!path) return noContour();

  const Segment2D* polygon = boundary->segments.get();
  int nPolygon = boundary->segmentCount;
  std::unique_ptr<Segment2D[]> offset;
  // An offset smaller than kGeomTol leaves the boundary as given.
  if (std::fabs(boundary->offset) >= kGeomTol) {
    const int orientation = polygonOrientation2D(polygon, nPolygon);
    if (orientation == 0)
      return failMessage(message_id::kBoundaryOrientation, "* Fehler: Boundary Orientierung nicht bestimmbar");
    int side = orientation > 0 ? 2 : 1;  // away from the region: right of a counter-clockwise contour
    if (boundary->offsetOutside) side = side == 1 ? 2 : 1;
    // The offset contour gets room for at least 2000 segments, or three per boundary segment when
    // that is more.
    const int capacity = std::max(3 * nPolygon, 2000);
    offset = tryAllocArray<Segment2D>(static_cast<std::size_t>(capacity));
    if (!offset) return noContour();
    bool checksFailed = false;
    const int made = contourOffset(polygon, nPolygon, boundary->offset, offset.get(), capacity, side, &checksFailed);
    // A boundary closer to the original than its offset would let the path too near.
    if (made > 0 && checksFailed) {
      messageFormatDouble(9, "* Boundary offset by %g failed its checks: not used", boundary->offset);
      return noContour();
    }
    if (made < 1) return noContour();
    polygon = offset.get();
    nPolygon = made;
  }

  // Every crossing: the buffer grows until it holds them all.
  std::unique_ptr<ContourCrossing[]> crossings;
  int count = kContourCrossingsOverflow;
  for (int capacity = kFirstCrossings; count == kContourCrossingsOverflow; capacity *= 2) {
    crossings = tryAllocArray<ContourCrossing>(static_cast<std::size_t>(capacity));
    if (!crossings) return noContour();
    count = contourCrossings(path.get(), nProfile, polygon, nPolygon, crossings.get(), capacity);
  }
  if (count < 0) return noContour();

  // The start and end parameters bound the list. Clamping keeps a -1 parameter at the start, so
  // sorting only the middle keeps the list in order.
  std::vector<double> cuts{profile->paramStart};
  for (int i = 0; i < count; ++i)
    cuts.push_back(std::clamp(profileParameterAtPoint(profile, crossings[i]), profile->paramStart, profile->paramEnd));
  cuts.push_back(profile->paramEnd);
  std::sort(cuts.begin() + 1, cuts.end() - 1);
  // Each gap between neighbouring cuts is kept when its midpoint lies inside the polygon; a
  // midpoint the profile cannot evaluate drops the gap.
  for (std::size_t g = 0; g + 1 < cuts.size(); ++g) {
    const double a = cuts[g], b = cuts[g + 1];
    if (b - a < kShortestInterval) continue;
    double mid[2];
    if (profileEvaluate(profile, 0.5 * (a + b), mid, nullptr) < 0) continue;
    if (pointInPolygonByAngles(polygon, nPolygon, mid) == 0) continue;
    int index = 0;
    // With a single crossing, a gap whose midpoint lies on the polygon only touches it, so it is
    // left out.
    if (count == 1 && nearestSegment2D(mid, polygon, nPolygon, &index) < kGeomTol) continue;
    if (intervalListAppend(out, a, b) < 0) return noContour();
  }
  return out->count;
} catch (const std::bad_alloc&) {
  return noContour();
}

// Appends to out the ranges inside the first boundary, less those inside each later boundary of
// the chain, and returns out's count.
std::int32_t boundaryIntervalsAlongProfile(const ContactBoundary* boundary, const Profile* profile,
                                           ParamIntervalList* out) {
  ParamIntervalList inside;
  if (profileInsideIntervals(boundary, profile, &inside) < 0) return kIntervalsFailed;
  for (const ContactBoundary* cut = boundary->next.get(); cut; cut = cut->next.get()) {
    ParamIntervalList removed;
    if (profileInsideIntervals(cut, profile, &removed) < 0) return kIntervalsFailed;
    if (intervalListSubtract(&inside, removed.intervals.get(), removed.count) < 0) return kIntervalsFailed;
  }
  for (std::int32_t i = 0; i < inside.count; ++i)
    if (intervalListAppend(out, inside.intervals[i].from, inside.intervals[i].to) < 0) return noContour();
  return out->count;
}

namespace {

// The nearest contact-curve point in plan over the list (the first minimum): its distance, or -1.
double nearestContact(const PolylineNode* curves, const double* p, double* nearest) {
  // A negative distance from the closest-point query is skipped, so -1 remains only when no curve
  // gives a distance.
  double best = -1.0;
  for (const PolylineNode* node = curves; node; node = node->next) {
    double t, q[3];
    const double d = polylineClosestPointXY(node->polyline.get(), p, &t, q);
    if (d >= 0.0 && (best < 0.0 || d < best)) {
      best = d;
      std::copy(q, q + 3, nearest);
    }
  }
  return best;
}

}  // namespace

// Appends to pairs one entry per range end that lies within tolerance, in plan, of a contact
// curve: the parameter in from and that curve point's z in to. A null boundary gives no ranges, so
// only the start test below can add an entry.
std::int32_t boundaryContactParameters(const BoundaryContactData* data, const Profile* profile, double tolerance,
                                       ParamIntervalList* pairs) {
  ParamIntervalList intervals;
  if (data->boundary && boundaryIntervalsAlongProfile(data->boundary, profile, &intervals) < 0) return kIntervalsFailed;
  for (std::int32_t i = 0; i < intervals.count; ++i)
    for (const double t : {intervals.intervals[i].from, intervals.intervals[i].to}) {
      double p[3] = {0.0, 0.0, 0.0}, q[3] = {0.0, 0.0, 0.0};
      if (profileEvaluate(profile, t, p, nullptr) < 0) continue;
      const double d = nearestContact(data->curves, p, q);
      if (d >= 0.0 && d <= tolerance && intervalListAppend(pairs, t, q[2]) < 0) return kIntervalsFailed;
    }
  // When no range starts at the profile's start, the first point is tried against the start chain.
  // If it lies within tolerance of any boundary there and a contact curve is found, an entry is
  // added at parameter 0.0.
  if (intervals.count == 0 || intervals.intervals[0].from > profile->paramStart + tolerance) {
    const double first[3] = {profile->points[0][0], profile->points[0][1], 0.0};
    double closest = -1.0;
    for (const ContactBoundary* b = data->startChain; b; b = b->next.get()) {
      if (b->segmentCount < 1) continue;
      int index = 0;
      const double d = nearestSegment2D(first, b->segments.get(), b->segmentCount, &index);
      if (closest < 0.0 || d < closest) closest = d;
    }
    double q[3] = {0.0, 0.0, 0.0};
    if (closest >= 0.0 && closest <= tolerance && nearestContact(data->curves, first, q) >= 0.0 &&
        intervalListAppend(pairs, 0.0, q[2]) < 0)
      return kIntervalsFailed;
  }
  // Returns kIntervalsDone rather than a count; the entries are in pairs.
  return kIntervalsDone;
}

}  // namespace kx
