/*
 * Exercises the growable containers: index pairs, 3D points, 2D segments, double and float
 * triangles, and an untyped array of fixed-size elements. Each is created with a requested
 * capacity and grows when an append finds it full. Each also keeps a bounding box that starts
 * inverted and widens with every stored vertex. Allocation hooks from the test helpers make
 * creation or growth fail on demand, and the tests check that such a failure leaves the container
 * as it was. The *Ptr types free a container at the end of its scope.
 */
#include "geom/containers.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "geom/alloc_hook.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

using test::AllocationBudget;
using test::FailingAllocations;

struct CreateCase {
  std::string name;
  std::function<int()> capacityOf;  // creates, reads the capacity, frees
  int capacity;
};

TEST(Containers, CreationCapacity) {
  auto pairs = [](int n) {
    return [n] {
      PairListPtr l(pairListCreate(n));
      int c = l->capacity;
      return c;
    };
  };
  auto points = [](int n) {
    return [n] {
      Point3ListPtr l(point3ListCreate(n));
      int c = l->capacity;
      return c;
    };
  };
  auto segments = [](int n) {
    return [n] {
      Segment2ListPtr l(segment2ListCreate(n));
      int c = l->capacity;
      return c;
    };
  };
  auto meshes = [](int n) {
    return [n] {
      TriangleMeshPtr l(triangleMeshCreate(n));
      int c = l->capacity;
      return c;
    };
  };
  auto floats = [](int n) {
    return [n] {
      FloatTriangleListPtr l(floatTriangleListCreate(n));
      int c = l->capacity;
      return c;
    };
  };
  auto elements = [](int n) {
    return [n] {
      ElementArrayPtr arr(elementArrayCreate(n, 12));
      int c = arr->capacity;
      return c;
    };
  };
  // The requested capacity is not always used as given. Pair and point lists turn 0, 1 or a
  // negative count into 3 but keep 2. Segment lists, float lists and element arrays raise 2 or 0
  // to 3. Meshes use 2 for both 0 and 1.
  const CreateCase cases[] = {
      {"pairs 0", pairs(0), 3},          {"pairs 1", pairs(1), 3},       {"pairs 2", pairs(2), 2},
      {"pairs -4", pairs(-4), 3},        {"points 1", points(1), 3},     {"points 2", points(2), 2},
      {"segments 2", segments(2), 3},    {"segments 7", segments(7), 7}, {"mesh 1", meshes(1), 2},
      {"mesh 0", meshes(0), 2},          {"floats 2", floats(2), 3},     {"elements 0", elements(0), 3},
      {"elements 10", elements(10), 10},
  };
  for (const CreateCase& c : cases) EXPECT_EQ(c.capacityOf(), c.capacity) << c.name;
}

TEST(Containers, GrowthByHalfKeepsElements) {
  PairListPtr pl(pairListCreate(0));
  // pairListAppend returns the index of the new element, so the fourth append, index 3, is the
  // first that must grow the list.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pairListAppend(pl.get(), {i, 10 * i}), i);
  EXPECT_EQ(pl->capacity, 3);
  EXPECT_EQ(pairListAppend(pl.get(), {3, 30}), 3);
  EXPECT_EQ(pl->capacity, 5);  // 1.5 * 3 + 1
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pl->items[i].first, i);
    EXPECT_EQ(pl->items[i].second, 10 * i);
  }

  TriangleMeshPtr mesh(triangleMeshCreate(2));
  double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // triangleMeshAppend returns the new count instead, which is 1 after the first triangle.
  EXPECT_EQ(triangleMeshAppend(mesh.get(), tri), 1);
  EXPECT_EQ(triangleMeshAppend(mesh.get(), tri), 2);
  // Changing the last coordinate marks the third triangle, so the check below shows that the grown
  // mesh stores this triangle and not a copy of the earlier ones.
  tri[8] = 7;
  EXPECT_EQ(triangleMeshAppend(mesh.get(), tri), 3);
  EXPECT_EQ(mesh->capacity, 3);  // 1.5 * 2
  EXPECT_EQ(mesh->items[2][8], 7);

  Point3ListPtr pts(point3ListCreate(3));
  for (int i = 0; i < 4; ++i) {
    const double p[3] = {double(i), 0, 0};
    // point3ListAppend returns 1 on success rather than an index; from a capacity of 3 it grows to
    // 5, like the pair list.
    ASSERT_EQ(point3ListAppend(pts.get(), p), 1);
  }
  EXPECT_EQ(pts->capacity, 5);
  EXPECT_EQ(pts->items[3][0], 3);

  ElementArrayPtr arr(elementArrayCreate(3, 4));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(elementArrayAppend(arr.get(), &i), 1);
  // From the same capacity the element array grows less than the pair list: 3 becomes 4, not 5.
  EXPECT_EQ(arr->capacity, 4);  // 1.5 * 3, truncated
  int last = -1;
  // Elements are raw bytes of the size given at creation, 4 here, so values are read back with
  // memcpy.
  std::memcpy(&last, elementArrayAt(arr.get(), 3), sizeof last);
  EXPECT_EQ(last, 3);
}

TEST(Containers, BoxesStartInvertedAndEncloseTheVertices) {
  Point3ListPtr pts(point3ListCreate(0));
  for (int i = 0; i < 3; ++i) {
    // Point and segment boxes start at DBL_MAX and -DBL_MAX, so the first vertex sets both ends of
    // the box at once.
    EXPECT_EQ(pts->boxMin[i], DBL_MAX);
    EXPECT_EQ(pts->boxMax[i], -DBL_MAX);
  }
  const double p[3] = {1, 2, 3};
  point3ListAppend(pts.get(), p);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pts->boxMin[i], p[i]);
    EXPECT_EQ(pts->boxMax[i], p[i]);
  }

  Segment2ListPtr segs(segment2ListCreate(0));
  EXPECT_EQ(segs->xmin, DBL_MAX);
  EXPECT_EQ(segs->ymax, -DBL_MAX);
  segment2ListAppend(segs.get(), Segment2D{3, -1, -2, 4});  // end below start in x, above in y
  EXPECT_EQ(segs->xmin, -2);
  EXPECT_EQ(segs->ymin, -1);
  EXPECT_EQ(segs->xmax, 3);
  EXPECT_EQ(segs->ymax, 4);

  TriangleMeshPtr mesh(triangleMeshCreate(0));
  FloatTriangleListPtr fl(floatTriangleListCreate(0));
  for (int i = 0; i < 3; ++i) {
    // Mesh and float-list boxes start at plus and minus 1e10 instead.
    EXPECT_EQ(mesh->boxMin[i], 1e10);
    EXPECT_EQ(mesh->boxMax[i], -1e10);
    EXPECT_EQ(fl->boxMin[i], 1e10f);
    EXPECT_EQ(fl->boxMax[i], -1e10f);
  }
  const double t1[9] = {0, 5, -1, 2, -3, 4, 1, 1, 8};
  const double t2[9] = {-6, 0, 0, 0, 0, 0, 0, 9, 0};
  triangleMeshAppend(mesh.get(), t1);
  triangleMeshAppend(mesh.get(), t2);
  float f1[9], f2[9];
  for (int i = 0; i < 9; ++i) {
    f1[i] = float(t1[i]);
    f2[i] = float(t2[i]);
  }
  floatTriangleListAppend(fl.get(), f1);
  // floatTriangleListAppend returns the new count, 2 here.
  EXPECT_EQ(floatTriangleListAppend(fl.get(), f2), 2);
  // Each bound comes from whichever triangle reaches furthest: x runs from -6 in t2 to 2 in t1, y
  // from -3 in t1 to 9 in t2, and z from -1 to 8, both in t1.
  const double lo[3] = {-6, -3, -1}, hi[3] = {2, 9, 8};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mesh->boxMin[i], lo[i]);
    EXPECT_EQ(mesh->boxMax[i], hi[i]);
    EXPECT_EQ(fl->boxMin[i], float(lo[i]));
    EXPECT_EQ(fl->boxMax[i], float(hi[i]));
  }
}

// A failed growth returns -1 and leaves elements, count, capacity and box as they were.
TEST(Containers, FailedGrowthLeavesContainerUnchanged) {
  PairListPtr pl(pairListCreate(1));
  for (int i = 0; i < 3; ++i) pairListAppend(pl.get(), {i, i});
  // The storage address is kept to check that the failed growth did not replace the block.
  const IndexPair* before = pl->items.get();
  {
    FailingAllocations fail;
    EXPECT_EQ(pairListAppend(pl.get(), {9, 9}), -1);
  }
  EXPECT_EQ(pl->count, 3);
  EXPECT_EQ(pl->capacity, 3);
  EXPECT_EQ(pl->items.get(), before);
  EXPECT_EQ(pl->items[2].first, 2);
  // The hook is gone once its scope ends, so the same append now grows the list and returns index
  // 3.
  EXPECT_EQ(pairListAppend(pl.get(), {9, 9}), 3);  // and it still works afterwards

  Point3ListPtr pts(point3ListCreate(0));
  const double a[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i) point3ListAppend(pts.get(), a);
  {
    FailingAllocations fail;
    // If the box widened before the growth failed, boxMax would read 100 afterwards.
    const double far[3] = {100, 100, 100};
    EXPECT_EQ(point3ListAppend(pts.get(), far), -1);
  }
  EXPECT_EQ(pts->count, 3);
  EXPECT_EQ(pts->boxMax[0], 1);

  TriangleMeshPtr mesh(triangleMeshCreate(2));
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  triangleMeshAppend(mesh.get(), t);
  triangleMeshAppend(mesh.get(), t);
  {
    FailingAllocations fail;
    const double big[9] = {50, 50, 50, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(triangleMeshAppend(mesh.get(), big), -1);
  }
  EXPECT_EQ(mesh->count, 2);
  EXPECT_EQ(mesh->capacity, 2);
  EXPECT_EQ(mesh->boxMax[0], 1);

  FloatTriangleListPtr fl(floatTriangleListCreate(3));
  const float ft[9] = {};
  for (int i = 0; i < 3; ++i) floatTriangleListAppend(fl.get(), ft);
  {
    FailingAllocations fail;
    EXPECT_EQ(floatTriangleListAppend(fl.get(), ft), -1);
  }
  EXPECT_EQ(fl->count, 3);
  EXPECT_EQ(fl->capacity, 3);

  Segment2ListPtr segs(segment2ListCreate(3));
  for (int i = 0; i < 3; ++i) segment2ListAppend(segs.get(), Segment2D{0, 0, 1, 1});
  {
    FailingAllocations fail;
    EXPECT_EQ(segment2ListAppend(segs.get(), Segment2D{-5, -5, 5, 5}), -1);
  }
  EXPECT_EQ(segs->count, 3);
  EXPECT_EQ(segs->xmin, 0);

  ElementArrayPtr arr(elementArrayCreate(3, 8));
  const double v = 1.5;
  for (int i = 0; i < 3; ++i) elementArrayAppend(arr.get(), &v);
  {
    FailingAllocations fail;
    EXPECT_EQ(elementArrayAppend(arr.get(), &v), -1);
  }
  EXPECT_EQ(arr->count, 3);
  EXPECT_EQ(arr->capacity, 3);
}

// Header first, storage second: either failing gives null, and nothing leaks (ASan checks).
TEST(Containers, FailedCreationReturnsNull) {
  // A budget of 0 fails the first allocation (the header) and a budget of 1 fails the second (the
  // storage); both must yield null.
  for (int allowed = 0; allowed < 2; ++allowed) {
    AllocationBudget budget(allowed);
    EXPECT_EQ(pairListCreate(4), nullptr) << allowed;
  }
  for (int allowed = 0; allowed < 2; ++allowed) {
    AllocationBudget budget(allowed);
    EXPECT_EQ(elementArrayCreate(4, 16), nullptr) << allowed;
  }
  // For the mesh, only the storage allocation is made to fail.
  AllocationBudget budget(1);
  EXPECT_EQ(triangleMeshCreate(4), nullptr);
}

TEST(Containers, NullAndStoragelessListsAreRejected) {
  const double p[9] = {};
  const float f[9] = {};
  EXPECT_EQ(pairListAppend(nullptr, {1, 2}), -1);
  EXPECT_EQ(point3ListAppend(nullptr, p), -1);
  EXPECT_EQ(segment2ListAppend(nullptr, Segment2D{}), -1);
  EXPECT_EQ(triangleMeshAppend(nullptr, p), -1);
  EXPECT_EQ(floatTriangleListAppend(nullptr, f), -1);
  EXPECT_EQ(elementArrayAppend(nullptr, p), -1);
  // Unlike the appends, which give -1, pairListReset reports a null list with 1.
  EXPECT_EQ(pairListReset(nullptr), 1);
  // A default-constructed list has no storage block, and an append to it is refused with -1.
  PairList empty;  // no storage
  EXPECT_EQ(pairListAppend(&empty, {1, 2}), -1);
  // Both free functions accept null.
  plainListFree<PairList>(nullptr);
  elementArrayFree(nullptr);
  // An element size of 0 makes creation fail.
  EXPECT_EQ(elementArrayCreate(3, 0), nullptr);
}

// Each list, full, appends one of its own elements: the growth releases the block the value
// lives in, so the value must be taken before it (ASan reports the read otherwise).
TEST(Containers, AppendOfOwnElementWhileGrowing) {
  {
    PairListPtr l(pairListCreate(3));
    for (int i = 0; i < 3; ++i) pairListAppend(l.get(), {i, 10 + i});
    // Count equal to capacity guarantees that the next append must grow, which is the case under
    // test.
    ASSERT_EQ(l->count, l->capacity);
    ASSERT_EQ(pairListAppend(l.get(), l->items[1]), 3);
    EXPECT_GT(l->capacity, 3);
    EXPECT_EQ(l->items[3].first, 1);
    EXPECT_EQ(l->items[3].second, 11);
  }
  {
    Point3ListPtr l(point3ListCreate(3));
    for (int i = 0; i < 3; ++i) {
      const double p[3] = {double(i), 10.0 + i, 20.0 + i};
      point3ListAppend(l.get(), p);
    }
    ASSERT_EQ(l->count, l->capacity);
    // The source pointer points into the block that the growth replaces.
    ASSERT_EQ(point3ListAppend(l.get(), l->items[1].data()), 1);
    ASSERT_EQ(l->count, 4);
    EXPECT_EQ(l->items[3], (std::array<double, 3>{1, 11, 21}));
  }
  {
    Segment2ListPtr l(segment2ListCreate(3));
    for (int i = 0; i < 3; ++i) segment2ListAppend(l.get(), Segment2D{double(i), 1, 2, 3.0 + i});
    ASSERT_EQ(l->count, l->capacity);
    ASSERT_EQ(segment2ListAppend(l.get(), l->items[1]), 1);
    ASSERT_EQ(l->count, 4);
    EXPECT_EQ(l->items[3].x1, 1);
    EXPECT_EQ(l->items[3].y2, 4);
    EXPECT_EQ(l->xmax, 2);  // the box still comes from the stored end points
  }
  {
    TriangleMeshPtr m(triangleMeshCreate(2));
    for (int i = 0; i < 2; ++i) {
      double t[9] = {double(i), 0, 0, 1, 0, 0, 0, 1, 5.0 + i};
      triangleMeshAppend(m.get(), t);
    }
    ASSERT_EQ(m->count, m->capacity);
    // The mesh is full at 2, so appending its second triangle moves the storage; the copy must
    // keep x = 1 and the last coordinate 6.
    ASSERT_EQ(triangleMeshAppend(m.get(), m->items[1].data()), 3);
    EXPECT_EQ(m->items[2][0], 1);
    EXPECT_EQ(m->items[2][8], 6);
  }
  {
    FloatTriangleListPtr l(floatTriangleListCreate(3));
    for (int i = 0; i < 3; ++i) {
      float t[9] = {float(i), 0, 0, 1, 0, 0, 0, 1, 5.0f + float(i)};
      floatTriangleListAppend(l.get(), t);
    }
    ASSERT_EQ(l->count, l->capacity);
    ASSERT_EQ(floatTriangleListAppend(l.get(), l->items[1].data()), 4);
    EXPECT_EQ(l->items[3][0], 1.0f);
    EXPECT_EQ(l->items[3][8], 6.0f);
  }
}

// An element taken from the array itself survives the move of the storage during growth.
TEST(ElementArray, AppendOfOwnElementWhileGrowing) {
  struct Rec {
    double a, b, c;
  };
  // The element size is sizeof(Rec), so each append copies three doubles.
  ElementArrayPtr arr(elementArrayCreate(3, sizeof(Rec)));
  for (int i = 0; i < 3; ++i) {
    const Rec r{double(i), 10.0 + i, 20.0 + i};
    elementArrayAppend(arr.get(), &r);
  }
  ASSERT_EQ(arr->count, arr->capacity);
  ASSERT_EQ(elementArrayAppend(arr.get(), elementArrayAt(arr.get(), 1)), 1);  // grows: the source moves
  ASSERT_EQ(elementArrayAppend(arr.get(), elementArrayAt(arr.get(), 0)), 1);  // no growth: plain copy
  Rec got[2];
  // Slot 3 holds the copy of element 1, {1, 11, 21}, and slot 4 holds the copy of element 0, {0,
  // 10, 20}.
  std::memcpy(&got[0], elementArrayAt(arr.get(), 3), sizeof(Rec));
  std::memcpy(&got[1], elementArrayAt(arr.get(), 4), sizeof(Rec));
  EXPECT_EQ(got[0].a, 1);
  EXPECT_EQ(got[0].c, 21);
  EXPECT_EQ(got[1].a, 0);
  EXPECT_EQ(got[1].b, 10);
}

TEST(ElementArray, StorageZeroFilledAndSizedAppendBounded) {
  ElementArrayPtr arr(elementArrayCreate(3, 6));
  const unsigned char* raw = static_cast<const unsigned char*>(elementArrayAt(arr.get(), 0));
  // There are three slots of 6 bytes each, so all 18 bytes must start as zero.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(raw[i], 0) << i;

  const unsigned char big[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Regression: a size larger than the slot used to write past it.
  EXPECT_EQ(elementArrayAppendSized(arr.get(), big, 16), -1);
  // A size of 0 is rejected as well, and neither rejected call changes the count.
  EXPECT_EQ(elementArrayAppendSized(arr.get(), big, 0), -1);
  EXPECT_EQ(arr->count, 0);

  const unsigned char junk[6] = {9, 9, 9, 9, 9, 9};
  elementArrayAppend(arr.get(), junk);
  // Rewinding the count leaves nines in slot 0, so the check below proves that a short append
  // clears the rest of the slot.
  arr->count = 0;  // reuse the dirty slot
  ASSERT_EQ(elementArrayAppendSized(arr.get(), big, 2), 1);
  const unsigned char* slot = static_cast<const unsigned char*>(elementArrayAt(arr.get(), 0));
  const unsigned char expect[6] = {1, 2, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(slot, expect, 6), 0);
}

TEST(Containers, FloatTriangleToDouble) {
  const float src[9] = {0.5f, -1.25f, 3, 4, 5, 6, 7, 8, 1e-3f};
  double dst[9];
  // triangleFloatToDouble returns its destination, and each float widens to double exactly.
  EXPECT_EQ(triangleFloatToDouble(dst, src), dst);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], double(src[i]));
}

}  // namespace
}  // namespace kx
