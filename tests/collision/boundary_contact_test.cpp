/*
 * Tests how contact boundaries turn a straight two-point profile into parameter intervals, against
 * square and comb polygons whose crossings are known in advance. Other cases subtract cut
 * intervals from a list, check the failure paths on a degenerate boundary and on a refused
 * allocation through the captured messages, and check the pairs of profile parameter and contact
 * height that boundaryContactParameters takes from polyline contact curves. Smart pointers hold
 * each test's objects, except one polyline node that is freed by hand.
 */
#include "collision/boundary_contact.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "tests/nurbs/message_capture.h"

namespace kx {
namespace {

// Joins each corner to the next and the last back to the first, so the segments form a closed
// loop; two corners give one segment out and the same segment back.
ContactBoundary polygonOf(const std::vector<Point2>& corners) {
  ContactBoundary b;
  const int n = static_cast<int>(corners.size());
  b.segmentCount = n;
  b.segments = std::make_unique<Segment2D[]>(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Point2& a = corners[static_cast<std::size_t>(i)];
    const Point2& c = corners[static_cast<std::size_t>((i + 1) % n)];
    b.segments[i] = Segment2D{a[0], a[1], c[0], c[1]};
  }
  return b;
}

ContactBoundary square(double x0, double y0, double x1, double y1) {
  return polygonOf({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The profile is made over the array's points and then takes the array itself, so the points last
// as long as the profile rather than ending with pts. As the expected values show, the parameter
// is the distance from the first point.
ProfilePtr lineProfile(Point2 from, Point2 to) {
  auto pts = std::make_unique<Point2[]>(2);
  pts[0] = from;
  pts[1] = to;
  ProfilePtr p(profileCreate(pts.get(), 2, 'p'));
  profileAdoptPoints(p.get(), std::move(pts));
  return p;
}

std::vector<ParamInterval> intervalsOf(const ParamIntervalList& list) {
  return {list.intervals.get(), list.intervals.get() + list.count};
}

void expectIntervals(const ParamIntervalList& list, const std::vector<ParamInterval>& expect) {
  ASSERT_EQ(list.count, static_cast<std::int32_t>(expect.size()));
  for (std::size_t i = 0; i < expect.size(); ++i) {
    EXPECT_NEAR(list.intervals[i].from, expect[i].from, 1e-9) << i;
    EXPECT_NEAR(list.intervals[i].to, expect[i].to, 1e-9) << i;
  }
}

// A straight profile across a square (parameter x + 5) enters at x = 0 and leaves at x = 10; a chained
// record's region is cut out of it; a profile along a side is inside as a whole.
TEST(BoundaryContact, IntervalsAcrossASquare) {
  ProfilePtr across = lineProfile({-5.0, 5.0}, {15.0, 5.0});
  ContactBoundary b = square(0, 0, 10, 10);
  ParamIntervalList list;
  EXPECT_EQ(boundaryIntervalsAlongProfile(&b, across.get(), &list), 1);
  expectIntervals(list, {{5.0, 15.0}});

  // The chained square spans x 4 to 6 and reaches past the top and bottom, so the profile's
  // parameters 9 to 11 are cut out of the interval 5 to 15.
  b.next = std::make_unique<ContactBoundary>(square(4, -1, 6, 11));
  ParamIntervalList cut;
  EXPECT_EQ(boundaryIntervalsAlongProfile(&b, across.get(), &cut), 2);
  expectIntervals(cut, {{5.0, 9.0}, {11.0, 15.0}});

  // b still carries the chained record here, yet the whole side from parameter 0 to 10 comes back
  // as one interval.
  ProfilePtr side = lineProfile({0.0, 0.0}, {10.0, 0.0});
  ParamIntervalList along;
  EXPECT_EQ(profileInsideIntervals(&b, side.get(), &along), 1);
  expectIntervals(along, {{0.0, 10.0}});
}

// A comb whose teeth the profile crosses 4,200 times: every crossing is found.
TEST(BoundaryContact, MoreThanFourThousandCrossings) {
  // Tooth k is inside from x = 2k to 2k + 1 up to y = 1; the gaps between teeth are closed only
  // below y = -1, and the loop closes along y = -2. The line at y = 0 enters and leaves once per
  // tooth, and with parameter x + 1 it gives the interval 2k + 1 to 2k + 2.
  const int teeth = 2100;
  std::vector<Point2> corners{{0.0, -2.0}};
  for (int k = 0; k < teeth; ++k) {
    const double x = 2.0 * k;
    corners.insert(corners.end(), {{x, 1.0}, {x + 1.0, 1.0}, {x + 1.0, -1.0}});
    if (k + 1 < teeth) corners.push_back({x + 2.0, -1.0});
  }
  corners.push_back({2.0 * teeth - 1.0, -2.0});
  ContactBoundary comb = polygonOf(corners);
  ProfilePtr line = lineProfile({-1.0, 0.0}, {2.0 * teeth, 0.0});
  ParamIntervalList list;
  EXPECT_EQ(profileInsideIntervals(&comb, line.get(), &list), teeth);
  ASSERT_EQ(list.count, teeth);
  for (int k = 0; k < teeth; k += 523) {
    EXPECT_NEAR(list.intervals[k].from, 2.0 * k + 1.0, 1e-9);
    EXPECT_NEAR(list.intervals[k].to, 2.0 * k + 2.0, 1e-9);
  }
}

TEST(BoundaryContact, OffsetWithoutOrientationFails) {
  test::MessageCapture messages(false);
  // Two corners give a segment out and the same one back, which encloses nothing; with a nonzero
  // offset the call returns -1 and reports exactly one message.
  ContactBoundary flat = polygonOf({{0.0, 0.0}, {10.0, 0.0}});
  flat.offset = 1.0;
  ProfilePtr line = lineProfile({-5.0, 0.0}, {15.0, 0.0});
  ParamIntervalList list;
  EXPECT_EQ(profileInsideIntervals(&flat, line.get(), &list), -1);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"702,0"});
}

TEST(BoundaryContact, SubtractWithoutMemoryKeepsTheList) {
  test::MessageCapture messages(false);
  ParamIntervalList list;
  intervalListAppend(&list, 0.0, 10.0);
  const ParamInterval cut{3.0, 4.0};
  // The hook refuses every allocation until it is cleared, and it is cleared before the checks so
  // their own allocations can proceed. The list must keep its one interval.
  setAllocationHook([](std::size_t) { return false; });
  const std::int32_t r = intervalListSubtract(&list, &cut, 1);
  setAllocationHook(nullptr);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"704,0"});
  expectIntervals(list, {{0.0, 10.0}});
}

TEST(BoundaryContact, SubtractSplitsAndRemoves) {
  // no_overlap shows that a cut touching an interval only at an end leaves the interval whole;
  // remove_whole shows that 5 to 6 inside the cut 4 to 7 is dropped while 0 to 2 stays. The return
  // value is the number of intervals left.
  const struct {
    const char* name;
    std::vector<ParamInterval> from, cuts, expect;
  } cases[] = {
      {"split", {{0, 10}}, {{3, 4}}, {{0, 3}, {4, 10}}},
      {"remove_whole", {{0, 2}, {5, 6}}, {{4, 7}}, {{0, 2}}},
      {"trim_ends", {{0, 10}}, {{-1, 1}, {9, 11}}, {{1, 9}}},
      {"no_overlap", {{0, 1}}, {{1, 2}}, {{0, 1}}},
  };
  for (const auto& c : cases) {
    ParamIntervalList list;
    for (const ParamInterval& iv : c.from) intervalListAppend(&list, iv.from, iv.to);
    EXPECT_EQ(intervalListSubtract(&list, c.cuts.data(), static_cast<std::int32_t>(c.cuts.size())),
              static_cast<std::int32_t>(c.expect.size()))
        << c.name;
    const auto got = intervalsOf(list);
    ASSERT_EQ(got.size(), c.expect.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].from, c.expect[i].from) << c.name;
      EXPECT_EQ(got[i].to, c.expect[i].to) << c.name;
    }
  }
}

// Contact parameters: the entry at x = 0 lies on a contact curve at height 7; the exit has none near.
TEST(BoundaryContact, ContactParametersAtIntervalEnds) {
  ProfilePtr across = lineProfile({-5.0, 5.0}, {15.0, 5.0});
  ContactBoundary b = square(0, 0, 10, 10);
  PolylineNode* node = polylineNodeCreate(2);
  ASSERT_NE(node, nullptr);
  // The curve runs along x = 0 at height 7 through the profile's entry at parameter 5, and nothing
  // lies near the exit at x = 10. Each pair holds the parameter in from and the height in to.
  const double p0[3] = {0.0, -5.0, 7.0}, p1[3] = {0.0, 15.0, 7.0};
  polylineAppendPoint(node->polyline.get(), p0);
  polylineAppendPoint(node->polyline.get(), p1);
  BoundaryContactData data;
  data.boundary = &b;
  data.curves = node;
  ParamIntervalList pairs;
  EXPECT_EQ(boundaryContactParameters(&data, across.get(), 0.01, &pairs), 1);
  expectIntervals(pairs, {{5.0, 7.0}});
  // data holds only a raw pointer, so the node is freed here by hand.
  polylineListFree(node);
}

// A profile that starts on a record of the start chain, without an interval near its start, gets the
// parameter 0 with the height of the contact point nearest to its first point.
TEST(BoundaryContact, ContactParameterAtAStartOnTheChain) {
  PolylineListPtr curves(polylineNodeCreate(2));
  ASSERT_NE(curves, nullptr);
  const double p0[3] = {20.0, -5.0, 3.0}, p1[3] = {20.0, 15.0, 3.0};
  polylineAppendPoint(curves->polyline.get(), p0);
  polylineAppendPoint(curves->polyline.get(), p1);
  ContactBoundary region = square(0, 0, 10, 10);
  ContactBoundary chain = square(20, 0, 25, 10);
  BoundaryContactData data;
  data.boundary = &region;
  data.curves = curves.get();
  data.startChain = &chain;
  const struct {
    const char* name;
    Point2 from, to;
    std::vector<ParamInterval> expect;
  } cases[] = {
      {"on_the_chain_outside_the_boundary", {20.0, 5.0}, {30.0, 5.0}, {{0.0, 3.0}}},
      {"off_the_chain", {20.02, 5.0}, {30.0, 5.0}, {}},
      {"interval_at_the_start", {5.0, 5.0}, {20.0, 5.0}, {}},
  };
  // Every case returns 1, even with no pair. A start on the chain's side at x = 20 gives parameter
  // 0 at height 3. A start 0.02 off it, beyond the 0.01 tolerance, gives nothing. A start inside
  // the region opens with an interval, and that interval's exit at x = 10 has no curve near it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfilePtr profile = lineProfile(c.from, c.to);
    ParamIntervalList pairs;
    EXPECT_EQ(boundaryContactParameters(&data, profile.get(), 0.01, &pairs), 1);
    expectIntervals(pairs, c.expect);
  }
}

}  // namespace
}  // namespace kx
