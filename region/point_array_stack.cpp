/*
 * Keeps a last-in-first-out stack of point arrays, each node owning its own copy of 2 * count
 * doubles, so a push copies the caller's points in and a pop copies them back out. Nodes are
 * chained through unique_ptr from the top down, and every bulk release walks that chain one node
 * at a time.
 */
#include "region/point_array_stack.h"

#include <algorithm>

#include "geom/alloc_hook.h"

namespace kx {

namespace {
// Unlinks node by node: a long stack must not recurse through its destructors.
void clear(PointArrayStack* stack) {
  std::unique_ptr<PointArrayNode> node = std::move(stack->top);
  while (node) node = std::move(node->next);
}

std::unique_ptr<PointArrayNode> makeNode(const double* points, int count) {
  std::unique_ptr<PointArrayNode> node(tryNew<PointArrayNode>());
  if (!node) return nullptr;
  // Room for count x, y pairs; if this fails, the half-built node is freed when node goes out of
  // scope.
  node->points = tryAllocArray<double>(2 * static_cast<std::size_t>(count));
  if (!node->points) return nullptr;
  std::copy(points, points + 2 * static_cast<std::size_t>(count), node->points.get());
  node->count = count;
  return node;
}
}  // namespace

PointArrayStack* pointArrayStackCreate() { return tryNew<PointArrayStack>(); }

void pointArrayStackFree(PointArrayStack* stack) {
  if (!stack) return;
  clear(stack);
  delete stack;
}

int pointArrayStackPush(PointArrayStack* stack, const double* points, int count) {
  if (!stack || !points || count < 1) return kStackNothing;
  std::unique_ptr<PointArrayNode> node = makeNode(points, count);
  if (!node) return kStackNoMemory;
  node->next = std::move(stack->top);
  stack->top = std::move(node);
  return kStackDone;
}

int pointArrayStackPop(PointArrayStack* stack, double* buffer, int* count) {
  if (!stack) return kStackNothing;
  if (!stack->top) return kStackEmpty;
  std::unique_ptr<PointArrayNode> node = std::move(stack->top);
  // buffer needs room for 2 * node->count doubles, the size pointArrayStackTopCount reports before
  // the pop.
  std::copy(node->points.get(), node->points.get() + 2 * static_cast<std::size_t>(node->count), buffer);
  *count = node->count;
  // The popped node is freed when node leaves scope, after its successor has become the top.
  stack->top = std::move(node->next);
  return kStackDone;
}

int pointArrayStackCopy(PointArrayStack* target, const PointArrayStack* source) {
  if (!target || !source) return kStackCopyFailed;
  // Clearing first means a failed copy leaves the target empty, not as it was.
  clear(target);
  // Built bottom up so that the copy keeps the source's order.
  std::unique_ptr<PointArrayNode> head;
  PointArrayNode* tail = nullptr;
  for (const PointArrayNode* n = source->top.get(); n; n = n->next.get()) {
    std::unique_ptr<PointArrayNode> copy = makeNode(n->points.get(), n->count);
    if (!copy) {
      while (head) head = std::move(head->next);
      return kStackCopyFailed;
    }
    // Taken before the move, which leaves copy null.
    PointArrayNode* raw = copy.get();
    if (tail)
      tail->next = std::move(copy);
    else
      head = std::move(copy);
    tail = raw;
  }
  target->top = std::move(head);
  return kStackDone;
}

int pointArrayStackTopCount(const PointArrayStack* stack) { return stack && stack->top ? stack->top->count : 0; }

int pointArrayStackIsEmpty(const PointArrayStack* stack) { return stack && stack->top ? 0 : 1; }

}  // namespace kx
