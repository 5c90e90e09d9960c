// Growable arrays of fixed-size elements: a small header with count and capacity,
// the elements in a separately owned block that grows by half when full. Appends
// return kAppendFailed and leave the container exactly as it was when the block cannot grow.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>

#include "geom/segment2d.h"

namespace kx {

// Results of the appends: an index or count where stated, else kAppendOk.
inline constexpr int kAppendOk = 1;
inline constexpr int kAppendFailed = -1;  // a null container or a block that cannot grow

struct IndexPair {
  std::int32_t first;
  std::int32_t second;
};

struct PairList {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::unique_ptr<IndexPair[]> items;
};

struct Point3List {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  double boxMin[3];  // +largest double while empty
  double boxMax[3];  // -largest double while empty
  std::unique_ptr<std::array<double, 3>[]> items;
};

struct Segment2List {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  double xmin, ymin, xmax, ymax;  // box of all end points; inverted (+-largest double) while empty
  std::unique_ptr<Segment2D[]> items;
};

// Elements of any size, stored as bytes; the block is zero-filled.
struct ElementArray {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int32_t elementSize = 0;
  std::unique_ptr<unsigned char[]> items;
};

// Triangles as three vertices of x, y, z.
struct TriangleMesh {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  double boxMin[3];  // 1e10 while empty
  double boxMax[3];  // -1e10 while empty
  std::unique_ptr<std::array<double, 9>[]> items;
};

struct FloatTriangleList {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  float boxMin[3];  // 1e10 while empty
  float boxMax[3];  // -1e10 while empty
  std::unique_ptr<std::array<float, 9>[]> items;
};

// Creates return null when memory is short; frees accept null.
PairList* pairListCreate(int n);                            // capacity n, 3 when n <= 1
int pairListAppend(PairList* list, const IndexPair& pair);  // index of the new pair, or kAppendFailed
int pairListReset(PairList* list);                          // count = 0; 1

// Frees every list whose header is count, capacity and the element block.
template <class List>
requires requires(List l) {
  l.count;
  l.capacity;
}
void plainListFree(List* list) { delete list; }

Point3List* point3ListCreate(int n);                          // capacity n, 3 when n <= 1
int point3ListAppend(Point3List* list, const double* point);  // kAppendOk, or kAppendFailed

Segment2List* segment2ListCreate(int n);                               // capacity at least 3
int segment2ListAppend(Segment2List* list, const Segment2D& segment);  // kAppendOk, or kAppendFailed
void segment2ListFree(Segment2List* list);

TriangleMesh* triangleMeshCreate(int n);                             // capacity at least 2
int triangleMeshAppend(TriangleMesh* mesh, const double* triangle);  // nine doubles; new count, or kAppendFailed
void boxedListFree(Point3List* list);
void boxedListFree(TriangleMesh* mesh);

FloatTriangleList* floatTriangleListCreate(int n);                            // capacity at least 3
int floatTriangleListAppend(FloatTriangleList* list, const float* triangle);  // new count, or kAppendFailed
void floatTriangleListFree(FloatTriangleList* list);
double* triangleFloatToDouble(double* dst, const float* src);  // nine values; dst

// elementSize must be positive; capacity at least 3.
ElementArray* elementArrayCreate(int n, int elementSize);
// Copies elementSize bytes; element may point into the array itself. kAppendOk, or kAppendFailed.
int elementArrayAppend(ElementArray* array, const void* element);
// Copies `size` bytes (1..elementSize) into a new slot, the rest of the slot zero. kAppendOk, or
// kAppendFailed.
int elementArrayAppendSized(ElementArray* array, const void* element, int size);
void* elementArrayAt(ElementArray* array, int i);  // no bounds check
const void* elementArrayAt(const ElementArray* array, int i);
void elementArrayFree(ElementArray* array);

// Owning pointers, each with its record's free function: wrap what a create function hands out.
struct ContainerDeleter {
  void operator()(PairList* l) const { plainListFree(l); }
  void operator()(Point3List* l) const { boxedListFree(l); }
  void operator()(Segment2List* l) const { segment2ListFree(l); }
  void operator()(TriangleMesh* m) const { boxedListFree(m); }
  void operator()(FloatTriangleList* l) const { floatTriangleListFree(l); }
  void operator()(ElementArray* a) const { elementArrayFree(a); }
};
using PairListPtr = std::unique_ptr<PairList, ContainerDeleter>;
using Point3ListPtr = std::unique_ptr<Point3List, ContainerDeleter>;
using Segment2ListPtr = std::unique_ptr<Segment2List, ContainerDeleter>;
using TriangleMeshPtr = std::unique_ptr<TriangleMesh, ContainerDeleter>;
using FloatTriangleListPtr = std::unique_ptr<FloatTriangleList, ContainerDeleter>;
using ElementArrayPtr = std::unique_ptr<ElementArray, ContainerDeleter>;

}  // namespace kx
