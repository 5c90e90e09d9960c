// A stack of 2D point arrays (points as packed x, y pairs): the extra loops of a point-polygon offset.
#pragma once

#include <memory>

namespace kx {

struct PointArrayNode {
  int count = 0;
  std::unique_ptr<double[]> points;  // 2 * count doubles
  std::unique_ptr<PointArrayNode> next;
};

struct PointArrayStack {
  std::unique_ptr<PointArrayNode> top;
};

// Results of the stack operations: success is 1 here.
inline constexpr int kStackDone = 1;
inline constexpr int kStackNothing = 0;      // a null stack, or nothing to push
inline constexpr int kStackNoMemory = -1;    // the stack unchanged
inline constexpr int kStackEmpty = -1;       // nothing to pop
inline constexpr int kStackCopyFailed = -1;  // no memory, or a null stack

// Null when memory is short.
PointArrayStack* pointArrayStackCreate();
void pointArrayStackFree(PointArrayStack* stack);
// Copies count points onto a new top: kStackDone, kStackNoMemory, or kStackNothing for a null stack
// or count < 1.
int pointArrayStackPush(PointArrayStack* stack, const double* points, int count);
// Copies the top array into buffer (room for its count points), writes the count and removes it:
// kStackDone; kStackEmpty; kStackNothing for a null stack.
int pointArrayStackPop(PointArrayStack* stack, double* buffer, int* count);
// Clears the target and pushes copies of all arrays of the source, keeping their order: kStackDone
// or kStackCopyFailed.
int pointArrayStackCopy(PointArrayStack* target, const PointArrayStack* source);
// Point count of the top array; 0 when empty or null.
int pointArrayStackTopCount(const PointArrayStack* stack);
// 1 when the stack holds no array (or is null), else 0.
int pointArrayStackIsEmpty(const PointArrayStack* stack);

}  // namespace kx
