/*
 * Checks that pathListFromPointRecord turns a macro point record into a path list. Mode 2 keeps
 * the point order, with parameters by plan length and a z axis at point 1. Mode 1 reads the points
 * and axes back to front. A null or inconsistent record gives null, while an empty record gives an
 * empty list.
 */
#include "macro/macro_path.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace kx {
namespace {

// The heights in list order show which way round the record was read.
std::vector<double> zs(const PathPointList* l) {
  std::vector<double> v;
  for (int i = 0; i < l->count; ++i) v.push_back(l->point(i)[2]);
  return v;
}

std::vector<double> params(const PathPointList* l) {
  return std::vector<double>(l->params.get(), l->params.get() + l->count);
}

TEST(MacroPath, PathListFromPointRecord) {
  MacroPath rec;
  rec.capacity = 3;
  rec.count = 3;
  rec.points.reset(new std::array<double, 3>[3] {
    {0, 0, 5}, {3, 4, 7}, { 3, 8, 0 }
  });
  rec.mode = 2;
  PathListPtr l(pathListFromPointRecord(&rec));
  ASSERT_TRUE(l);
  ASSERT_TRUE(l->hasAxes());
  // (0,0) to (3,4) is 5 in plan, then (3,4) to (3,8) adds 4, giving 9.
  EXPECT_EQ(params(l.get()), (std::vector<double>{0, 5, 9}));  // XY lengths
  EXPECT_EQ(l->axis(1)[2], 1.0);
  EXPECT_EQ(l->flags[0], 1);

  // Mode 1 reverses the record: heights 0, 7, 5, plan steps 4 then 5, and the record's last axis
  // (z) comes first.
  rec.mode = 1;
  rec.axes.reset(new std::array<double, 3>[3] {
    {1, 0, 0}, {0, 1, 0}, { 0, 0, 1 }
  });
  PathListPtr r(pathListFromPointRecord(&rec));
  ASSERT_TRUE(r);
  EXPECT_EQ(zs(r.get()), (std::vector<double>{0, 7, 5}));
  EXPECT_EQ(params(r.get()), (std::vector<double>{0, 4, 9}));
  EXPECT_EQ(r->axis(0)[2], 1.0);
  EXPECT_EQ(r->axis(2)[0], 1.0);
}

TEST(MacroPath, InconsistentRecordsGiveNoList) {
  EXPECT_EQ(pathListFromPointRecord(nullptr), nullptr);
  MacroPath negative;
  negative.count = -1;
  EXPECT_EQ(pathListFromPointRecord(&negative), nullptr);
  // A count with no point array is refused.
  MacroPath noPoints;
  noPoints.capacity = noPoints.count = 2;
  EXPECT_EQ(pathListFromPointRecord(&noPoints), nullptr);
  // A count beyond the places would read past the point array.
  MacroPath overfull;
  overfull.capacity = 2;
  overfull.count = 3;
  overfull.points = std::make_unique<std::array<double, 3>[]>(2);
  EXPECT_EQ(pathListFromPointRecord(&overfull), nullptr);
  EXPECT_EQ(profileFromPointRecord(&overfull), nullptr);
  // A default record counts as empty and still yields a list.
  MacroPath empty;
  PathListPtr l(pathListFromPointRecord(&empty));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 0);
}

}  // namespace
}  // namespace kx
