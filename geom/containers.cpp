/*
 * Growable lists of index pairs, 3D points, 2D segments, double and float triangles and raw
 * fixed-size elements. Each is created as a record by tryNew with an item block from the fallible
 * allocators, and appends go through appendItem (or its byte-wise twin for element arrays), which
 * grows the block to 1.5 times its capacity plus an extra count and swaps it in only after
 * copying. The point, segment and triangle lists start with an inverted box and widen it on every
 * successful append; a failure shows as null or kAppendFailed, never as an exception.
 */
#include "geom/containers.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>

#include "geom/alloc_hook.h"

namespace kx {

namespace {

// Triangle boxes start at plus and minus 1e10, where point and segment boxes start at plus and
// minus DBL_MAX; either way an empty list's box has its min above its max.
constexpr double kTriangleBoxInit = 1e10;

// Next capacity after `capacity` (1.5 capacity + extra, truncated); 0 when it would not fit an i32.
std::int32_t grownCapacity(std::int32_t capacity, double extra) {
  // Example: capacity 3 gives 5 with extra 1 and 4 with extra 0. With extra 0 a capacity of 1
  // would stay 1, which is why the lists grown with extra 0 are created with at least 2 or 3
  // slots.
  const double next = 1.5 * static_cast<double>(capacity) + extra;
  // Compared as a double before the cast, so an out-of-range value is never converted; the 0 then
  // makes the caller's next <= count test fail.
  if (next > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::int32_t>(next);
}

// Appends a copy of value, growing the block first when full. The old block is released only
// after everything is copied, so a failed growth changes nothing. Index of the new element, or kAppendFailed.
template <class T>
int appendItem(std::unique_ptr<T[]>& items, std::int32_t& count, std::int32_t& capacity, const T& value,
               double growthExtra) {
  if (!items) return kAppendFailed;
  // The value may be an element of this very block, which the growth below releases.
  const T copy = value;
  if (count >= capacity) {
    const std::int32_t next = grownCapacity(capacity, growthExtra);
    // Covers both the 0 from an overflow and a growth that yields no new slot; items, count and
    // capacity stay as they were.
    if (next <= count) return kAppendFailed;
    std::unique_ptr<T[]> fresh = tryAllocArray<T>(static_cast<std::size_t>(next));
    if (!fresh) return kAppendFailed;
    std::copy(items.get(), items.get() + count, fresh.get());
    items = std::move(fresh);
    capacity = next;
  }
  items[count] = copy;
  // Returns the slot's index, then counts it: the first append returns 0.
  return count++;
}

template <class List, class T>
List* createList(int n, int minimum, bool zeroFill) {
  // minimum is 0 for the pair and point lists, whose creators already turn n <= 1 into 3; a
  // negative n elsewhere falls to the minimum.
  const std::int32_t capacity = std::max(n, minimum);
  List* list = tryNew<List>();
  if (!list) return nullptr;
  list->items = zeroFill ? tryAllocArrayZeroed<T>(static_cast<std::size_t>(capacity))
                         : tryAllocArray<T>(static_cast<std::size_t>(capacity));
  if (!list->items) {
    // Without its block the record is released here, so the caller gets null and nothing stays
    // allocated.
    delete list;
    return nullptr;
  }
  list->capacity = capacity;
  return list;
}

// Strict comparisons on both sides, independently.
template <class B>
void widen(B* boxMin, B* boxMax, const double* p, int dim) {
  // Both sides are tested, unlike boxAddPoint, because boxes start inverted: the first point must
  // both lower the min and raise the max. For float boxes the value is cast to B.
  for (int i = 0; i < dim; ++i) {
    if (p[i] < static_cast<double>(boxMin[i])) boxMin[i] = static_cast<B>(p[i]);
    if (p[i] > static_cast<double>(boxMax[i])) boxMax[i] = static_cast<B>(p[i]);
  }
}

}  // namespace

PairList* pairListCreate(int n) { return createList<PairList, IndexPair>(n <= 1 ? 3 : n, 0, false); }

int pairListAppend(PairList* list, const IndexPair& pair) {
  if (!list) return kAppendFailed;
  // Returns the new pair's index from appendItem rather than kAppendOk.
  return appendItem(list->items, list->count, list->capacity, pair, 1.0);
}

int pairListReset(PairList* list) {
  // Only the count is cleared; the block and its capacity are kept for reuse. Always 1.
  if (list) list->count = 0;
  return 1;
}

Point3List* point3ListCreate(int n) {
  Point3List* list = createList<Point3List, std::array<double, 3>>(n <= 1 ? 3 : n, 0, false);
  if (!list) return nullptr;
  std::fill(list->boxMin, list->boxMin + 3, DBL_MAX);
  std::fill(list->boxMax, list->boxMax + 3, -DBL_MAX);
  return list;
}

int point3ListAppend(Point3List* list, const double* point) {
  if (!list || !point) return kAppendFailed;
  const std::array<double, 3> p = {point[0], point[1], point[2]};
  // The box is widened only after the append succeeded, so a failure leaves it as it was.
  if (appendItem(list->items, list->count, list->capacity, p, 1.0) < 0) return kAppendFailed;
  widen(list->boxMin, list->boxMax, p.data(), 3);
  return kAppendOk;
}

Segment2List* segment2ListCreate(int n) {
  Segment2List* list = createList<Segment2List, Segment2D>(n, 3, false);
  if (!list) return nullptr;
  list->xmin = list->ymin = DBL_MAX;
  list->xmax = list->ymax = -DBL_MAX;
  return list;
}

int segment2ListAppend(Segment2List* list, const Segment2D& segment) {
  if (!list) return kAppendFailed;
  const int at = appendItem(list->items, list->count, list->capacity, segment, 1.0);
  if (at < 0) return kAppendFailed;
  const Segment2D& s = list->items[at];
  // The box is kept as four scalars, so it is widened through local min and max arrays and written
  // back.
  double boxMin[2] = {list->xmin, list->ymin};
  double boxMax[2] = {list->xmax, list->ymax};
  const double start[2] = {s.x1, s.y1};
  const double end[2] = {s.x2, s.y2};
  widen(boxMin, boxMax, start, 2);
  widen(boxMin, boxMax, end, 2);
  list->xmin = boxMin[0];
  list->ymin = boxMin[1];
  list->xmax = boxMax[0];
  list->ymax = boxMax[1];
  return kAppendOk;
}

void segment2ListFree(Segment2List* list) { delete list; }

TriangleMesh* triangleMeshCreate(int n) {
  // At least 2 slots; growing with extra 0, the capacity goes 2, 3, 4, 6, 9.
  TriangleMesh* mesh = createList<TriangleMesh, std::array<double, 9>>(n, 2, false);
  if (!mesh) return nullptr;
  std::fill(mesh->boxMin, mesh->boxMin + 3, kTriangleBoxInit);
  std::fill(mesh->boxMax, mesh->boxMax + 3, -kTriangleBoxInit);
  return mesh;
}

int triangleMeshAppend(TriangleMesh* mesh, const double* triangle) {
  if (!mesh || !triangle) return kAppendFailed;
  std::array<double, 9> t;
  std::copy(triangle, triangle + 9, t.begin());
  if (appendItem(mesh->items, mesh->count, mesh->capacity, t, 0.0) < 0) return kAppendFailed;
  // Each of the three vertices, three doubles apiece, widens the box.
  for (int v = 0; v < 3; ++v) widen(mesh->boxMin, mesh->boxMax, t.data() + 3 * v, 3);
  // Returns the new count, one more than the index, unlike pairListAppend.
  return mesh->count;
}

void boxedListFree(Point3List* list) { delete list; }

void boxedListFree(TriangleMesh* mesh) { delete mesh; }

FloatTriangleList* floatTriangleListCreate(int n) {
  FloatTriangleList* list = createList<FloatTriangleList, std::array<float, 9>>(n, 3, false);
  if (!list) return nullptr;
  std::fill(list->boxMin, list->boxMin + 3, static_cast<float>(kTriangleBoxInit));
  std::fill(list->boxMax, list->boxMax + 3, static_cast<float>(-kTriangleBoxInit));
  return list;
}

int floatTriangleListAppend(FloatTriangleList* list, const float* triangle) {
  if (!list || !triangle) return kAppendFailed;
  std::array<float, 9> t;
  std::copy(triangle, triangle + 9, t.begin());
  if (appendItem(list->items, list->count, list->capacity, t, 0.0) < 0) return kAppendFailed;
  double d[9];
  // The stored float values are widened through a double copy and cast back into the float box.
  triangleFloatToDouble(d, t.data());
  for (int v = 0; v < 3; ++v) widen(list->boxMin, list->boxMax, d + 3 * v, 3);
  return list->count;
}

void floatTriangleListFree(FloatTriangleList* list) { delete list; }

double* triangleFloatToDouble(double* dst, const float* src) {
  for (int i = 0; i < 9; ++i) dst[i] = static_cast<double>(src[i]);
  return dst;
}

ElementArray* elementArrayCreate(int n, int elementSize) {
  // Slots are elementSize bytes and zero-filled; the byte count is formed in size_t from at least
  // 3 slots.
  if (elementSize < 1) return nullptr;
  const std::int32_t capacity = std::max(n, 3);
  const std::size_t bytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(elementSize);
  ElementArray* array = tryNew<ElementArray>();
  if (!array) return nullptr;
  array->items = tryAllocArrayZeroed<unsigned char>(bytes);
  if (!array->items) {
    delete array;
    return nullptr;
  }
  array->capacity = capacity;
  array->elementSize = elementSize;
  return array;
}

int elementArrayAppend(ElementArray* array, const void* element) {
  if (!array) return kAppendFailed;
  return elementArrayAppendSized(array, element, array->elementSize);
}

int elementArrayAppendSized(ElementArray* array, const void* element, int size) {
  // A size beyond the slot would overrun the block.
  if (!array || !array->items || !element || size < 1 || size > array->elementSize) return kAppendFailed;
  const std::size_t slot = static_cast<std::size_t>(array->elementSize);
  if (array->count >= array->capacity) {
    const std::int32_t next = grownCapacity(array->capacity, 0.0);
    if (next <= array->count) return kAppendFailed;
    // The fresh block is zero-filled, so the new slot's bytes past size are already zero; capacity
    // goes 3, 4, 6, 9.
    std::unique_ptr<unsigned char[]> fresh = tryAllocArrayZeroed<unsigned char>(static_cast<std::size_t>(next) * slot);
    if (!fresh) return kAppendFailed;
    std::memcpy(fresh.get(), array->items.get(), static_cast<std::size_t>(array->count) * slot);
    // The element may live in the old block: copy it before that block is released.
    unsigned char* dst = fresh.get() + static_cast<std::size_t>(array->count) * slot;
    std::memcpy(dst, element, static_cast<std::size_t>(size));
    array->items = std::move(fresh);
    array->capacity = next;
  } else {
    unsigned char* dst = array->items.get() + static_cast<std::size_t>(array->count) * slot;
    // memmove because element may lie inside this block and overlap the slot; the rest of the slot
    // is zeroed, e.g. bytes 10 .. 15 for size 10 in a 16-byte slot.
    std::memmove(dst, element, static_cast<std::size_t>(size));
    std::memset(dst + size, 0, slot - static_cast<std::size_t>(size));
  }
  ++array->count;
  return kAppendOk;
}

void* elementArrayAt(ElementArray* array, int i) {
  // i must lie in 0 .. count-1; the byte offset is i times elementSize, formed in size_t.
  return array->items.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(array->elementSize);
}

const void* elementArrayAt(const ElementArray* array, int i) {
  return array->items.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(array->elementSize);
}

// Deleting the record releases its item block with it, as items is a unique_ptr.
void elementArrayFree(ElementArray* array) { delete array; }

}  // namespace kx
